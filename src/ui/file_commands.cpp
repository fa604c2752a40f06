// The file list: adding files, folders and drops, ticking, removing, moving
// rows and showing a file in the file manager.
#include <windows.h>
#include <commctrl.h>

#include "batch/collect.h"
#include "text/replace.h"
#include "ui/main_window.h"

namespace ui {

// The rows are rebuilt in rows_ alone; the view then learns their count in
// one message and repaints once.
void MainWindow::ReloadFileList() {
  Flush();
  struct Reloading {
    bool& flag;
    explicit Reloading(bool& f) : flag(f) { flag = true; }
    ~Reloading() { flag = false; }
  };
  {
    Reloading reloading(reloadingRows_);
    fileStore_.ReloadFileList(*this);
  }
  SendMessageW(control(kFileList), LVM_SETITEMCOUNT, rows_.size(), 0);
}

void MainWindow::AddFile(std::string_view escapedPath) {
  pendingFiles_.emplace_back(escapedPath);
}

void MainWindow::Flush() {
  if (pendingFiles_.empty()) return;
  fileStore_.AddFileEntries(pendingFiles_, "");
  pendingFiles_.clear();
}

void MainWindow::BrowseClicked() {
  const POINT at = platform_.CursorPos();
  OnMenuCommand(platform_.PopUpMenu(addMenu_.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON,
                                    at, window_));
}

void MainWindow::AddFileChosen() {
  const auto chosen = platform_.ChooseFile(window_, lastChosenFile_);
  if (!chosen) return;
  lastChosenFile_ = *chosen;
  text::AnsiText path = *chosen;
  if (path.empty()) return;
  collector_.BuildTypeFilter();
  // An unaccepted file leaves the list as it is, ticks and selection included.
  if (!collector_.PassesTypeFilter(path)) return;
  fileStore_.AddFileEntry(text::EscapeSectionName(path), "");
  ReloadFileList();
}

void MainWindow::AddFolderChosen() {
  text::AnsiText folder = platform_.ChooseFolder();
  if (folder.empty()) return;
  collector_.BuildTypeFilter();
  collector_.ScanFolder(folder, "*.*");
  ReloadFileList();
}

void MainWindow::FilesDropped(const text::AnsiText& paths) {
  std::vector<text::AnsiText> items = text::SplitText(paths, "\r\n");
  collector_.BuildTypeFilter();
  for (text::AnsiText& item : items) {
    if (batch::PathIsDirectory(item)) {
      collector_.ScanFolder(item, "*.*");
    } else if (collector_.PassesTypeFilter(item)) {
      fileStore_.AddFileEntry(text::EscapeSectionName(item), "");
    }
  }
  ReloadFileList();
}

void MainWindow::TickAllClicked() {
  const int rows = RowCount();
  for (int row = 0; row < rows; ++row) {
    if (!RowTicked(row)) SetRowTicked(row, true);
    PumpMessages();
  }
}

void MainWindow::InvertTicksClicked() {
  const int rows = RowCount();
  for (int row = 0; row < rows; ++row) {
    SetRowTicked(row, !RowTicked(row));
    PumpMessages();
  }
}

void MainWindow::DeleteTickedClicked() {
  const int rows = RowCount();
  std::vector<text::AnsiText> ticked;
  for (int row = 0; row < rows; ++row)
    if (RowTicked(row)) ticked.push_back(RowText(row, 1));
  if (ticked.empty()) return;  // the list keeps its rows, ticks and selection
  fileStore_.DeleteFileEntries(ticked);
  ReloadFileList();
}

void MainWindow::ClearListClicked() { fileStore_.ClearFileEntries(*this); }

// The arrows swap two paths in the view only; numbers and ticks keep their
// rows, and set.ini keeps its order.
void MainWindow::UpArrowReleased() {
  const int rows = RowCount();
  const int current = CurrentRow();
  if (rows == 0 || current <= 0) return;
  const text::AnsiText above = RowText(current - 1, 1);
  const text::AnsiText here = RowText(current, 1);
  SetRowText(current - 1, 1, here);
  SetRowText(current, 1, above);
  SetCurrentRow(current - 1);
}

void MainWindow::DownArrowReleased() {
  const int rows = RowCount();
  const int current = CurrentRow();
  if (rows == 0 || current == -1 || current >= rows - 1) return;
  const text::AnsiText here = RowText(current, 1);
  const text::AnsiText below = RowText(current + 1, 1);
  SetRowText(current, 1, below);
  SetRowText(current + 1, 1, here);
  SetCurrentRow(current + 1);
}

// A click on a tick box has already inverted that row's tick (the press did,
// see FileListMouseDown); any other click inverts the current row's tick.
void MainWindow::FileListClicked(POINT at) {
  LVHITTESTINFO hit{};
  hit.pt = at;
  SendMessageW(control(kFileList), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) != 0) return;
  const int current = CurrentRow();
  if (current == -1) return;
  SetRowTicked(current, !RowTicked(current));
}

std::string MainWindow::ExplorerCommandLine(std::string_view path) {
  return "explorer.exe /select,\"" + std::string(path) + "\"";
}

// The file manager is started from the Windows folder by its full path, never
// looked up along the search path, and the path is quoted so that commas and
// blanks in it stay part of it. No file name holds a double quote; a row with
// one (set.ini edited by hand) would end the quotes early, so it names no file
// to show.
void MainWindow::FileListDoubleClicked() {
  if (RowCount() == 0) return;
  const int current = CurrentRow();
  if (current == -1) return;
  const text::AnsiText path = RowText(current, 1);
  if (path.find('"') != text::AnsiText::npos) return;
  char folder[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::string application(folder, length);
  if (application.back() != '\\') application += '\\';
  application += "explorer.exe";
  platform_.StartProcess(application, ExplorerCommandLine(path));
}

}  // namespace ui
