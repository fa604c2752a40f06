// The file list: adding files, folders and drops, ticking, removing, moving
// rows and showing a file in the file manager.
#include "text/names.h"
#include "ui/commands/commands.h"

namespace ui {

void FileListCommands::Reload() { stores_.ReloadFiles(model_); }

void FileListCommands::Browse() {
  switch (desktop_.ShowMenu(Menu::kAdd)) {
    case MenuItem::kAddFile: AddFile(); break;
    case MenuItem::kAddFolder: AddFolder(); break;
    default: break;
  }
}

void FileListCommands::AddFile() {
  const auto chosen = desktop_.ChooseFile(lastChosenFile_);
  if (!chosen) return;
  lastChosenFile_ = *chosen;
  const text::WideText& path = *chosen;
  if (path.empty()) return;
  stores_.TakeTypeFilter();
  // An unaccepted file leaves the list as it is, ticks and selection included.
  if (!stores_.AcceptsFile(path)) return;
  stores_.AddFile(path);
  Reload();
}

void FileListCommands::AddFolder() {
  const text::WideText folder = desktop_.ChooseFolder();
  if (folder.empty()) return;
  stores_.TakeTypeFilter();
  stores_.AddFolder(folder);
  Reload();
}

void FileListCommands::FilesDropped(const text::WideText& paths) {
  const std::vector<text::WideText> items = text::SplitText(paths, u"\r\n");
  stores_.TakeTypeFilter();
  for (const text::WideText& item : items) {
    if (stores_.IsFolder(item)) {
      stores_.AddFolder(item);
    } else if (stores_.AcceptsFile(item)) {
      stores_.AddFile(item);
    }
  }
  Reload();
}

void FileListCommands::TickAll() {
  const int rows = model_.RowCount();
  for (int row = 0; row < rows; ++row) {
    if (!model_.RowTicked(row)) model_.SetRowTicked(row, true);
    desktop_.KeepResponsive();
  }
}

void FileListCommands::InvertTicks() {
  const int rows = model_.RowCount();
  for (int row = 0; row < rows; ++row) {
    model_.SetRowTicked(row, !model_.RowTicked(row));
    desktop_.KeepResponsive();
  }
}

void FileListCommands::DeleteTicked() {
  const std::vector<text::WideText> ticked = model_.TickedPaths();
  if (ticked.empty()) return;  // the list keeps its rows, ticks and selection
  stores_.DeleteFiles(ticked);
  Reload();
}

void FileListCommands::Clear() { stores_.ClearFiles(model_); }

// The arrows swap two paths in the list only; numbers and ticks keep their
// rows, and set.ini keeps its order.
void FileListCommands::MoveUp() { MoveCurrentRow(-1); }

void FileListCommands::MoveDown() { MoveCurrentRow(1); }

void FileListCommands::MoveCurrentRow(int step) {
  const int current = model_.CurrentRow();
  const int target = current + step;
  if (current < 0 || target < 0 || target >= model_.RowCount()) return;
  const text::WideText here = model_.RowPath(current);
  model_.SetRowPath(current, model_.RowPath(target));
  model_.SetRowPath(target, here);
  model_.SetCurrentRow(target);
}

void FileListCommands::ToggleTick(int row) { model_.SetRowTicked(row, !model_.RowTicked(row)); }

void FileListCommands::SetTick(int row, bool ticked) {
  if (row != -1) {
    model_.SetRowTicked(row, ticked);
    return;
  }
  for (int each = 0; each < model_.RowCount(); ++each) model_.SetRowTicked(each, ticked);
}

void FileListCommands::Clicked(bool onTickBox) {
  if (onTickBox) return;
  const int current = model_.CurrentRow();
  if (current == -1) return;
  ToggleTick(current);
}

// No file name holds a double quote; a row with one (set.ini edited by hand)
// would end the file manager's quoted argument early, so it names no file to
// show.
void FileListCommands::DoubleClicked() {
  if (model_.RowCount() == 0) return;
  const int current = model_.CurrentRow();
  if (current == -1) return;
  const text::WideText path = model_.RowPath(current);
  if (path.find(u'"') != text::WideText::npos) return;
  desktop_.ShowInFileManager(path);
}

}  // namespace ui
