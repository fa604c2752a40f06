/*
 * Puts the ini stores, the file collector and the batch runs behind the commands' Stores and Runs
 * interfaces, converting the batch and win results into the model's types. ProgramStores is at
 * once the collector's controls, reading types and options from the model, and its file sink. As
 * the sink, it queues escaped paths until Flush writes them to the file store in one call.
 * BatchRuns wraps each run in an undo log when the write setup names a journal folder, and then
 * offers the undo from the log's counts.
 */
#include "ui/program/program_stores.h"

#include "text/names.h"
#include "win/code_page.h"
#include "win/long_path.h"
#include "win/recovery.h"
#include "win/undo_store.h"

#include <algorithm>

namespace ui {
namespace {

// kNone and kSystemError both become kSystemError, and so does any value the switch does not name.
Reason Converted(batch::Reason reason) {
  switch (reason) {
    case batch::Reason::kTextNotHeld: return Reason::kTextNotHeld;
    case batch::Reason::kNoJournal: return Reason::kNoJournal;
    case batch::Reason::kChangedMeanwhile: return Reason::kChangedMeanwhile;
    case batch::Reason::kWaiting: return Reason::kWaiting;
    case batch::Reason::kNone:
    case batch::Reason::kSystemError: break;
  }
  return Reason::kSystemError;
}

// An outcome the switch does not name is shown as waiting.
RecoveredFile::Outcome Converted(win::RecoveredFile::Outcome outcome) {
  switch (outcome) {
    case win::RecoveredFile::Outcome::kPutBack: return RecoveredFile::Outcome::kPutBack;
    case win::RecoveredFile::Outcome::kKeptAside: return RecoveredFile::Outcome::kKeptAside;
    case win::RecoveredFile::Outcome::kWaiting: return RecoveredFile::Outcome::kWaiting;
    case win::RecoveredFile::Outcome::kVolumeMissing: return RecoveredFile::Outcome::kVolumeMissing;
  }
  return RecoveredFile::Outcome::kWaiting;
}

// Both the path and keptIn pass through win::Units, and the error is copied as it is.
std::vector<RecoveredFile> Converted(const std::vector<win::RecoveredFile>& files) {
  std::vector<RecoveredFile> converted;
  converted.reserve(files.size());
  for (const win::RecoveredFile& file : files)
    converted.push_back({win::Units(file.path), Converted(file.outcome), win::Units(file.keptIn), file.error});
  return converted;
}

// The report is taken by value so that the unchanged paths can be moved out rather than copied.
RunResult Converted(batch::RunReport report) {
  RunResult result;
  result.unchanged.reserve(report.unchanged.size());
  for (batch::Unchanged& file : report.unchanged)
    result.unchanged.push_back({std::move(file.path), Converted(file.reason), file.error});
  result.recovered = Converted(report.recovered);
  return result;
}

}  // namespace

// The collector gets this object twice, as its controls and as its file sink. It is declared after
// the stores, so they are built before it.
ProgramStores::ProgramStores(const text::WideText& directory, const WindowModel& model,
                             std::function<void()> pump)
    : model_(model),
      pump_(std::move(pump)),
      fileStore_(directory),
      typeStore_(directory),
      optionStore_(directory),
      collector_(*this, *this) {}

// The rows are rebuilt in the model alone; the view draws them once.
void ProgramStores::ReloadFiles(WindowModel& model) {
  // Paths still queued from a scan reach set.ini before the reload reads it. The Refill comes
  // after this and is destroyed at the end of the scope, so the view redraws once, after
  // ReloadFileList.
  Flush();
  WindowModel::Refill refill(model);
  fileStore_.ReloadFileList(model);
}

void ProgramStores::AddFile(const text::WideText& path) {
  // Stored under its escaped section name, with an empty value.
  fileStore_.AddFileEntry(text::EscapeSectionName(path), u"");
}

void ProgramStores::DeleteFiles(const std::vector<text::WideText>& paths) {
  fileStore_.DeleteFileEntries(paths);
}

void ProgramStores::ClearFiles(WindowModel& model) { fileStore_.ClearFileEntries(model); }

void ProgramStores::TakeTypeFilter() { collector_.BuildTypeFilter(); }

bool ProgramStores::AcceptsFile(const text::WideText& path) {
  return collector_.PassesTypeFilter(path);
}

// Every name matches "*.*"; which files are kept is left to the collector's type filter.
void ProgramStores::AddFolder(const text::WideText& folder) { collector_.ScanFolder(folder, u"*.*"); }

bool ProgramStores::IsFolder(const text::WideText& path) { return batch::PathIsDirectory(path); }

void ProgramStores::ReloadTypes(WindowModel& model) { typeStore_.ReloadTypeList(model); }

void ProgramStores::AddType(const text::WideText& type) { typeStore_.AddTypeEntry(type); }

void ProgramStores::DeleteTypes(const std::vector<text::WideText>& types) {
  typeStore_.DeleteTypeEntries(types);
}

void ProgramStores::SaveTypeTick(const text::WideText& type, bool ticked) {
  typeStore_.SetTypeChecked(type, ticked);
}

void ProgramStores::LoadOptions(WindowModel& model) { optionStore_.LoadOptions(model); }

void ProgramStores::SaveOption(Option option, bool ticked) {
  optionStore_.SaveOption(OptionSection(option), ticked);
}

text::WideText ProgramStores::LoadText(TextBox box) {
  return optionStore_.LoadRememberedText(TipFile(box));
}

void ProgramStores::SaveText(TextBox box, std::u16string_view text) {
  optionStore_.SaveRememberedText(TipFile(box), text);
}

// The sink's paths arrive already escaped and wait here for Flush.
void ProgramStores::AddFile(std::u16string_view escapedPath) {
  pendingFiles_.emplace_back(escapedPath);
}

void ProgramStores::Flush() {
  if (pendingFiles_.empty()) return;
  fileStore_.AddFileEntries(pendingFiles_, u"");
  pendingFiles_.clear();
}

std::vector<RecoveredFile> BatchRuns::Recover() {
  return Converted(win::RecoverJournal(setup_.journalFolder).files);
}

namespace {

// An empty progress gives an empty sink. The returned sink refers to `progress`, and is used only
// inside the run call of Replace or Add, while `progress` is still alive.
batch::ProgressSink Passed(const ProgressSink& progress) {
  if (!progress) return {};
  return [&progress](const batch::Progress& p) {
    progress(RunProgress{p.filesDone, p.filesTotal, p.bytesDone, p.bytesTotal});
  };
}

}  // namespace

template <typename Run>
RunResult BatchRuns::WithUndo(Run run) {
  // Without a journal folder no undo log is made and no undo is offered.
  if (setup_.journalFolder.empty()) return Converted(run(setup_));
  // The limit given at construction wins; otherwise the default for the journal folder's space is
  // used.
  win::UndoLog log(UndoFolder(), undoLimit_ ? *undoLimit_ : win::DefaultUndoLimit(setup_.journalFolder));
  // Copied so that setup_ stays untouched and the log is reached only during this run.
  win::WriteSetup setup = setup_;
  setup.undo = &log;
  RunResult result = Converted(run(setup));
  // The offer is made only when files were changed. A log that kept 3 of 5 changed files offers
  // {3, 5}.
  if (log.changed() > 0) result.undo = UndoOffer{log.kept(), log.changed()};
  return result;
}

RunResult BatchRuns::Replace(const std::vector<text::WideText>& paths, const text::WideText& find,
                             const text::WideText& replacement, bool exactCase,
                             const ProgressSink& progress) {
  return WithUndo([&](const win::WriteSetup& setup) {
    return batch::RunReplaceBatch(paths, find, replacement, exactCase, setup, Passed(progress));
  });
}

RunResult BatchRuns::Add(const std::vector<text::WideText>& paths, const text::WideText& head,
                         const text::WideText& tail, const ProgressSink& progress) {
  return WithUndo([&](const win::WriteSetup& setup) {
    return batch::RunAddBatch(paths, head, tail, setup, Passed(progress));
  });
}

// Counts the files held for undo; none held means no offer. Changed is at least the held count: 4
// held with no recorded total gives {4, 4}, and 4 held of 6 gives {4, 6}.
UndoOffer BatchRuns::Undoable() {
  if (setup_.journalFolder.empty()) return {};
  const win::UndoStore store(UndoFolder());
  UndoOffer offer;
  offer.undoable = store.Held().size();
  if (offer.undoable == 0) return {};
  offer.changed = std::max(offer.undoable, store.Changed().value_or(0));
  return offer;
}

UndoResult BatchRuns::Undo() {
  UndoResult result;
  if (setup_.journalFolder.empty()) return result;
  win::UndoStore store(UndoFolder());
  // Restored files are only counted. Every other outcome lists the file with its reason, and only
  // a failure carries the error code.
  for (const win::UndoStore::Undone& each : store.UndoAll(setup_)) {
    // The stored path is shown in its plain form, as characters.
    const text::WideText path = win::Units(win::PlainForm(each.entry.path));
    switch (each.outcome) {
      case win::UndoOutcome::kRestored: ++result.restored; break;
      case win::UndoOutcome::kChangedSinceRun:
        result.notRestored.push_back({path, NotUndoneFile::Why::kChangedSinceRun, 0});
        break;
      case win::UndoOutcome::kGone: result.notRestored.push_back({path, NotUndoneFile::Why::kGone, 0}); break;
      case win::UndoOutcome::kFailed:
        result.notRestored.push_back({path, NotUndoneFile::Why::kSystemError, each.error});
        break;
    }
  }
  // Listed in the order of the run.
  std::reverse(result.notRestored.begin(), result.notRestored.end());
  return result;
}

}  // namespace ui
