// The two batch runs, and what the user learns of the files they leave
// unchanged.
#include <utility>

#include "ui/commands/commands.h"

namespace ui {

void RunCommands::Replace() {
  if (model_.RowCount() == 0) return;
  desktop_.ShowWindow(false);
  Ended(runs_.Replace(model_.Paths(), model_.Text(TextBox::kFind), model_.Text(TextBox::kReplace),
                      model_.OptionTicked(Option::kExactCase)));
}

void RunCommands::Add() {
  if (model_.RowCount() == 0) return;
  desktop_.ShowWindow(false);
  Ended(runs_.Add(model_.Paths(), model_.Text(TextBox::kHead), model_.Text(TextBox::kTail)));
}

// A run that changed every file stays quiet. One that left files unchanged
// says so once, from the tray icon, and the list stays for the tray menu
// until the next run.
void RunCommands::Ended(std::vector<UnchangedFile> unchanged) {
  desktop_.ShowWindow(true);
  model_.SetUnchanged(std::move(unchanged));
  if (!model_.unchanged().empty()) desktop_.TellUnchanged(model_.unchanged().size());
}

void RunCommands::ShowUnchanged() {
  if (model_.unchanged().empty()) return;
  desktop_.ShowUnchanged(model_.unchanged());
}

}  // namespace ui
