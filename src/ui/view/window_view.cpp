// Drawing the model: the view hears each change of the model and shows it in
// its control.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "ui/view/main_window.h"
#include "win/code_page.h"

namespace ui {

// ---- The file list: a virtual list view that keeps only the row count, the
// selection and the focus, and asks for texts and ticks when it paints.

void MainWindow::RowsCleared() {
  // Also drops the selection and the focus, as a fresh list has none.
  SendMessageW(control(kFileList), LVM_DELETEALLITEMS, 0, 0);
}

void MainWindow::RowCountChanged() {
  SendMessageW(control(kFileList), LVM_SETITEMCOUNT, model_.rows().size(), 0);
}

void MainWindow::RowChanged(int row) {
  SendMessageW(control(kFileList), LVM_REDRAWITEMS, row, row);
}

void MainWindow::CurrentRowSet(int row) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(control(kFileList), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// Texts are converted when the view paints or reads a row, so only the rows
// in sight cost a conversion.
void MainWindow::FileListDisplayInfo(NMLVDISPINFOW& info) const {
  LVITEMW& item = info.item;
  if (item.iItem < 0 || item.iItem >= static_cast<int>(model_.rows().size())) return;
  const FileRow& row = model_.rows()[static_cast<size_t>(item.iItem)];
  if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
    const std::u16string_view caption =
        item.iSubItem == 0 ? row.number : item.iSubItem == 1 ? row.path : std::u16string_view();
    const size_t length = std::min(caption.size(), static_cast<size_t>(item.cchTextMax) - 1);
    std::copy_n(caption.begin(), length, item.pszText);
    item.pszText[length] = L'\0';
  }
  if ((item.mask & LVIF_STATE) != 0) {
    item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(row.ticked ? 2 : 1);
    item.stateMask |= LVIS_STATEIMAGEMASK;
  }
}

// Typing in the list finds the next row whose number begins with the typed
// text, as the view does with rows of its own.
int MainWindow::FindFileListRow(const NMLVFINDITEMW& find) const {
  const LVFINDINFOW& what = find.lvfi;
  if ((what.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || what.psz == nullptr) return -1;
  const std::wstring_view wanted(what.psz);
  const bool partial = (what.flags & LVFI_PARTIAL) != 0;
  const int count = static_cast<int>(model_.rows().size());
  const int start = find.iStart < 0 || find.iStart >= count ? 0 : find.iStart;
  const int span = (what.flags & LVFI_WRAP) != 0 ? count : count - start;
  for (int step = 0; step < span; ++step) {
    const int row = (start + step) % count;
    const std::wstring number = win::Wide(model_.rows()[static_cast<size_t>(row)].number);
    if (partial ? number.size() < wanted.size() : number.size() != wanted.size()) continue;
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, number.data(),
                       static_cast<int>(wanted.size()), wanted.data(),
                       static_cast<int>(wanted.size())) == CSTR_EQUAL)
      return row;
  }
  return -1;
}

// ---- The type box: the list box keeps the texts (for its own type-ahead),
// the model the ticks.

void MainWindow::TypesCleared() { SendMessageW(control(kTypeBox), LB_RESETCONTENT, 0, 0); }

void MainWindow::TypeInserted(int index) {
  const std::wstring caption = win::Wide(model_.ItemText(index));
  SendMessageW(control(kTypeBox), LB_INSERTSTRING, index,
               reinterpret_cast<LPARAM>(caption.c_str()));
}

void MainWindow::TypeChanged(int index) {
  HWND box = control(kTypeBox);
  RECT area;
  if (SendMessageW(box, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&area)) != LB_ERR)
    InvalidateRect(box, &area, FALSE);
}

void MainWindow::DrawTypeItem(const DRAWITEMSTRUCT& item) {
  if (item.itemID == static_cast<UINT>(-1)) return;
  const int index = static_cast<int>(item.itemID);
  HDC dc = item.hDC;
  RECT area = item.rcItem;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &area, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const int side = area.bottom - area.top - 2;
  RECT tick{area.left + 1, area.top + 1, area.left + 1 + side, area.top + 1 + side};
  DrawFrameControl(dc, &tick, DFC_BUTTON,
                   DFCS_BUTTONCHECK | DFCS_FLAT | (model_.ItemTicked(index) ? DFCS_CHECKED : 0));
  const std::wstring caption = win::Wide(model_.ItemText(index));
  RECT words{tick.right + 3, area.top, area.right, area.bottom};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &words,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &area);
}

// ---- Options, texts and the tray menu ---------------------------------------

void MainWindow::OptionChanged(Option option) {
  for (const auto& box : kOptionControls)
    if (box.option == option)
      SendMessageW(control(box.check), BM_SETCHECK,
                   model_.OptionTicked(option) ? BST_CHECKED : BST_UNCHECKED, 0);
}

void MainWindow::TextChanged(TextBox box) {
  if (readingEdit_) return;  // the box shows it already
  for (const auto& each : kTextBoxControls) {
    if (each.box != box) continue;
    settingText_ = true;
    SetWindowTextW(control(each.edit), win::Wide(model_.Text(box)).c_str());
    settingText_ = false;
  }
}

void MainWindow::UnchangedChanged() { desktop_.OfferUnchangedList(!model_.unchanged().empty()); }
void MainWindow::RecoveredChanged() { desktop_.OfferRecoveredList(!model_.recovered().empty()); }
void MainWindow::UndoOfferChanged() { desktop_.OfferUndo(model_.undoOffer()); }

}  // namespace ui
