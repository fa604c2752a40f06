// The two batch runs, and what the user learns of the files they leave
// unchanged.
#include <utility>

#include "ui/commands/commands.h"

namespace ui {

ProgressShown::ProgressShown(Desktop& desktop, RunKind kind)
    : desktop_(desktop), kind_(kind), last_(desktop.Milliseconds()) {}

ProgressShown::~ProgressShown() {
  if (shown_) desktop_.EndProgress();
}

void ProgressShown::Told(const RunProgress& progress) {
  const std::uint64_t now = desktop_.Milliseconds();
  if (now - last_ < kProgressPace) return;
  last_ = now;
  shown_ = true;
  desktop_.ShowProgress(kind_, progress);
}

void RunCommands::Replace() {
  Run(RunKind::kReplace, [this](const ProgressSink& progress) {
    return runs_.Replace(model_.Paths(), model_.Text(TextBox::kFind), model_.Text(TextBox::kReplace),
                         model_.OptionTicked(Option::kExactCase), progress);
  });
}

void RunCommands::Add() {
  Run(RunKind::kAdd, [this](const ProgressSink& progress) {
    return runs_.Add(model_.Paths(), model_.Text(TextBox::kHead), model_.Text(TextBox::kTail), progress);
  });
}

// A run over the listed rows with the window hidden and its progress in the
// tray icon's tip, which is given back before the window shows again.
void RunCommands::Run(RunKind kind, const std::function<RunResult(const ProgressSink&)>& run) {
  if (model_.RowCount() == 0) return;
  desktop_.ShowWindow(false);
  RunResult result;
  {
    ProgressShown progress(desktop_, kind);
    result = run(progress.sink());
  }
  Ended(std::move(result));
}

void RunCommands::Recover() { Recovered(runs_.Recover()); }

void RunCommands::LoadUndo() { model_.SetUndoOffer(runs_.Undoable()); }

// The window hides while the files go back, as during a run; the undo is
// told once, and what it could not put back stays listed until the next.
void RunCommands::Undo() {
  if (model_.undoOffer().undoable == 0) return;
  desktop_.ShowWindow(false);
  UndoResult result = runs_.Undo();
  model_.SetUndoOffer({});
  desktop_.ShowWindow(true);
  desktop_.TellUndone(result.restored, result.notRestored.size());
  model_.SetNotUndone(std::move(result.notRestored));
  model_.SetTold(model_.notUndone().empty() ? Told::kNothing : Told::kNotUndone);
}

// A run that changed every file stays quiet. One that left files unchanged
// says so once, from the tray icon, and the list stays for the tray menu
// until the next run; so does one that put right what an interrupted change
// left, when it left no file unchanged.
void RunCommands::Ended(RunResult result) {
  desktop_.ShowWindow(true);
  if (result.undo) model_.SetUndoOffer(*result.undo);
  model_.SetUnchanged(std::move(result.unchanged));
  if (!result.recovered.empty()) Recovered(std::move(result.recovered));
  if (!model_.unchanged().empty()) {
    desktop_.TellUnchanged(model_.unchanged().size());
    model_.SetTold(Told::kUnchanged);
  }
}

// A recovery that found nothing to tell stays quiet and keeps what the last
// one told.
void RunCommands::Recovered(std::vector<RecoveredFile> files) {
  if (files.empty()) return;
  model_.SetRecovered(std::move(files));
  desktop_.TellRecovered(model_.recovered().size());
  model_.SetTold(Told::kRecovered);
}

void RunCommands::ShowUnchanged() {
  if (model_.unchanged().empty()) return;
  desktop_.ShowUnchanged(model_.unchanged());
}

void RunCommands::ShowRecovered() {
  if (model_.recovered().empty()) return;
  desktop_.ShowRecovered(model_.recovered());
}

void RunCommands::BalloonClicked() {
  switch (model_.told()) {
    case Told::kUnchanged: ShowUnchanged(); break;
    case Told::kRecovered: ShowRecovered(); break;
    case Told::kNotUndone: desktop_.ShowNotUndone(model_.notUndone()); break;
    case Told::kNothing: break;
  }
}

}  // namespace ui
