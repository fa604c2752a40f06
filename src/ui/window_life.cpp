// Creation, closing, the tray icon, the exit and the two batch buttons.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <iterator>

#include "batch/batch_run.h"
#include "ui/main_window.h"
#include "ui/unchanged_notice.h"
#include "ui/res/resource.h"

namespace ui {
namespace {

constexpr const char* kTipFiles[] = {"tip1.txt", "tip2.txt", "tip3.txt", "tip4.txt"};
constexpr TextBox kBoxes[] = {TextBox::kFind, TextBox::kReplace, TextBox::kHead, TextBox::kTail};

// The tray event value of a mouse message over the icon; 0 for the others.
int TrayEventValue(LPARAM mouseMessage) {
  switch (static_cast<UINT>(mouseMessage)) {
    case WM_LBUTTONUP:
      return 1;
    case WM_LBUTTONDBLCLK:
      return 2;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

MainWindow::MainWindow(text::AnsiText runDirectory, Platform& platform,
                       win::WriteSetup writeSetup)
    : platform_(platform),
      writeSetup_(std::move(writeSetup)),
      fileStore_(runDirectory),
      typeStore_(runDirectory),
      optionStore_(runDirectory),
      collector_(*this, *this) {}

MainWindow::~MainWindow() {
  if (window_ == nullptr) return;
  if (trayIconShown_) RemoveTrayIcon();
  dropRegistration_.reset();
  DestroyWindow(window_);
}

void MainWindow::Show() {
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
}

int MainWindow::RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
  return static_cast<int>(message.wParam);
}

void MainWindow::PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // leave it for the main loop
      return;
    }
    Dispatch(message);
  }
}

void MainWindow::Dispatch(MSG& message) {
  if (window_ != nullptr) {
    if (TabPressed(message)) return;
    if (IsDialogMessageW(window_, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// Tab and Shift+Tab walk the controls in the order in which they are read,
// top to bottom and left to right, each "清空内容" button after its box (two
// of them are not children of the frame, so the dialog manager's own walk
// through the frame would leave them to the end). Ctrl+Tab stays with the
// control.
bool MainWindow::TabPressed(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) return false;
  if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  static constexpr ControlId kOrder[] = {
      kFileList,   kBrowseButton, kButton10,   kButton13,     kButton12,      kButton2,
      kTypeBox,    kButton7,      kAllTypesBox, kButton8,     kFindBox,       kButton1,
      kReplaceBox, kButton4,      kHeadBox,    kButton5,      kTailBox,       kButton3,
      kExactCaseBox, kSubfoldersBox, kReplaceButton, kAddButton, kButton6};
  constexpr int count = static_cast<int>(std::size(kOrder));
  const bool back = GetKeyState(VK_SHIFT) < 0;
  HWND focus = GetFocus();
  int at = -1;
  for (int i = 0; i < count; ++i) {
    HWND candidate = control(kOrder[i]);
    if (candidate == focus || IsChild(candidate, focus)) at = i;
  }
  for (int step = 1; step <= count; ++step) {
    const int i = at < 0 ? (back ? count - step : step - 1)
                         : ((at + (back ? -step : step)) % count + count) % count;
    HWND next = control(kOrder[i]);
    if (!IsWindowVisible(next) || !IsWindowEnabled(next)) continue;
    SetFocus(next);
    // As in a dialog box, a text box is entered with its whole text selected.
    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
      SendMessageW(next, EM_SETSEL, 0, -1);
    return true;
  }
  return true;
}

LRESULT CALLBACK MainWindow::WndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(window, message, w, l);
  }
  return self->HandleMessage(message, w, l);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE:
      taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarCreated");
      CreateControls();
      CreateMenus();
      OnCreate();
      return 0;
    case WM_COMMAND:
      Command(LOWORD(w), HIWORD(w));
      return 0;
    case WM_NOTIFY:
      return Notify(*reinterpret_cast<NMHDR*>(l));
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      if (measure->CtlID != kTypeBox) break;
      measure->itemHeight = static_cast<UINT>(typeItemHeight_);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      if (item->CtlID != kTypeBox) break;
      DrawTypeItem(*item);
      return TRUE;
    }
    case WM_ACTIVATE:
      OnActivate(LOWORD(w) != WA_INACTIVE);
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_QUERYENDSESSION:
      // Everything is saved the moment it changes, so the session may end.
      return TRUE;
    case WM_ENDSESSION:
      if (w) Exit();
      return 0;
    case kTrayCallbackMessage:
      OnTrayEvent(l);
      return 0;
    default:
      if (message == taskbarCreatedMessage_ && taskbarCreatedMessage_ != 0) {
        // The shell restarted and forgot the icon.
        AddTrayIcon();
        return 0;
      }
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

void MainWindow::Command(int id, int notification) {
  switch (id) {
    case kBrowseButton: BrowseClicked(); break;
    case kButton10: TickAllClicked(); break;
    case kButton13: InvertTicksClicked(); break;
    case kButton12: DeleteTickedClicked(); break;
    case kButton2: ClearListClicked(); break;
    case kPicture1: UpArrowReleased(); break;
    case kPicture2: DownArrowReleased(); break;
    case kButton7: AddTypeClicked(); break;
    case kButton8: DeleteTypesClicked(); break;
    case kAllTypesBox:
    case kSubfoldersBox:
    case kExactCaseBox:
      if (notification == BN_CLICKED) OptionClicked(static_cast<ControlId>(id));
      break;
    case kButton1: ClearTextClicked(TextBox::kFind); break;
    case kButton4: ClearTextClicked(TextBox::kReplace); break;
    case kButton5: ClearTextClicked(TextBox::kHead); break;
    case kButton3: ClearTextClicked(TextBox::kTail); break;
    case kFindBox:
    case kReplaceBox:
    case kHeadBox:
    case kTailBox:
      // The program's own settings report through SetBoxText.
      if (notification == EN_CHANGE && !settingText_)
        TextChanged(static_cast<TextBox>(id == kFindBox      ? 0
                                         : id == kReplaceBox ? 1
                                         : id == kHeadBox    ? 2
                                                             : 3));
      break;
    case kReplaceButton: ReplaceClicked(); break;
    case kAddButton: AddClicked(); break;
    case kButton6: Exit(); break;
    default: break;
  }
}

LRESULT MainWindow::Notify(NMHDR& header) {
  if (header.idFrom != kFileList) return 0;
  switch (header.code) {
    case NM_CLICK:
      FileListClicked(reinterpret_cast<const NMITEMACTIVATE&>(header).ptAction);
      return 0;
    case NM_DBLCLK:
      FileListDoubleClicked();
      return 0;
    case LVN_GETDISPINFOW:
      FileListDisplayInfo(reinterpret_cast<NMLVDISPINFOW&>(header));
      return 0;
    case LVN_ODFINDITEMW:
      return FindFileListRow(reinterpret_cast<const NMLVFINDITEMW&>(header));
    default:
      return 0;
  }
}

// ---- Life ------------------------------------------------------------------

void MainWindow::OnCreate() {
  AddTrayIcon();
  dropRegistration_ = std::make_unique<DropRegistration>(
      control(kFileList), [this](const text::AnsiText& paths) { FilesDropped(paths); });
  // Each text goes back to its file through the box's change handler
  // before the next file is read.
  for (int i = 0; i < 4; ++i)
    SetBoxText(kBoxes[i], optionStore_.LoadRememberedText(kTipFiles[i]));
  ReloadFileList();
  ReloadTypeList();
  optionStore_.LoadOptions(*this);
}

void MainWindow::OnClose() { ShowWindow(window_, SW_HIDE); }

// As in a dialog box, the control that held the focus when the window was
// left (or hidden) has it again when the window is active again; the first
// time, the first control in the tab order has it.
void MainWindow::OnActivate(bool active) {
  HWND focus = GetFocus();
  if (!active) {
    if (focus != nullptr && IsChild(window_, focus)) lastFocus_ = focus;
    return;
  }
  if (focus != nullptr && IsChild(window_, focus)) return;
  HWND next = lastFocus_ != nullptr && IsChild(window_, lastFocus_) && IsWindowEnabled(lastFocus_)
                  ? lastFocus_
                  : control(kFileList);
  SetFocus(next);
}

void MainWindow::AddTrayIcon() {
  if (!trayIconImage_)
    trayIconImage_.reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                       MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON, 0,
                                                       0, LR_DEFAULTCOLOR)));
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = trayIconImage_.get();
  wcsncpy(data.szTip, L"文本替换工具Ostavel", std::size(data.szTip) - 1);
  trayIconShown_ = platform_.NotifyIcon(NIM_ADD, data);
}

void MainWindow::RemoveTrayIcon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  platform_.NotifyIcon(NIM_DELETE, data);
  trayIconImage_.reset();
  trayIconShown_ = false;
}

void MainWindow::OnTrayEvent(LPARAM mouseMessage) {
  if (static_cast<UINT>(mouseMessage) == NIN_BALLOONUSERCLICK) {
    ShowUnchangedFiles();
    return;
  }
  if (TrayEventValue(mouseMessage) != 1) return;
  POINT at = platform_.CursorPos();
  at.x += 3;
  at.y += 3;
  // The platform's rule for menus of the notification area: without the
  // foreground the menu stays open when the user clicks elsewhere, and the
  // message after it lets the next opening work.
  SetForegroundWindow(window_);
  const UINT chosen = platform_.PopUpMenu(trayMenu_.get(), TPM_RIGHTBUTTON, at, window_);
  PostMessageW(window_, WM_NULL, 0, 0);
  OnMenuCommand(chosen);
}

void MainWindow::OnMenuCommand(UINT item) {
  switch (item) {
    case kMenuAddFile: AddFileChosen(); break;
    case kMenuAddFolder: AddFolderChosen(); break;
    case kMenuHide: HideClicked(); break;
    case kMenuShow: ShowClicked(); break;
    case kMenuExit: Exit(); break;
    case kMenuUnchanged: ShowUnchangedFiles(); break;
    default: break;  // the title line, or nothing chosen
  }
}

void MainWindow::HideClicked() {
  if (IsWindowVisible(window_)) ShowWindow(window_, SW_HIDE);
}

void MainWindow::ShowClicked() {
  if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOW);
}

void MainWindow::Exit() {
  RemoveTrayIcon();
  platform_.EndProgram(0);
}

// ---- The batch buttons ------------------------------------------------------

std::vector<text::AnsiText> MainWindow::ListedPaths() const {
  std::vector<text::AnsiText> paths;
  const int rows = RowCount();
  paths.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) paths.push_back(RowText(row, 1));
  return paths;
}

void MainWindow::ReplaceClicked() {
  if (RowCount() == 0) return;
  ShowWindow(window_, SW_HIDE);
  RunEnded(batch::RunReplaceBatch(ListedPaths(), BoxText(TextBox::kFind),
                                  BoxText(TextBox::kReplace), BoxTicked(kExactCaseBox), writeSetup_));
}

void MainWindow::AddClicked() {
  if (RowCount() == 0) return;
  ShowWindow(window_, SW_HIDE);
  RunEnded(batch::RunAddBatch(ListedPaths(), BoxText(TextBox::kHead), BoxText(TextBox::kTail),
                              writeSetup_));
}

// A run that changed every file stays quiet. One that left files unchanged
// says so once, from the tray icon, and keeps the list for the tray menu
// until the next run.
void MainWindow::RunEnded(std::vector<batch::Unchanged> unchanged) {
  ShowWindow(window_, SW_SHOW);
  unchanged_ = std::move(unchanged);
  DeleteMenu(trayMenu_.get(), kMenuUnchanged, MF_BYCOMMAND);
  if (unchanged_.empty()) return;
  InsertMenuW(trayMenu_.get(), kMenuExit, MF_BYCOMMAND | MF_STRING, kMenuUnchanged,
              L"查看未修改的文件");
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_WARNING;
  wcsncpy(data.szInfoTitle, kUnchangedTitle, std::size(data.szInfoTitle) - 1);
  wcsncpy(data.szInfo, UnchangedSummary(unchanged_.size()).c_str(), std::size(data.szInfo) - 1);
  platform_.NotifyIcon(NIM_MODIFY, data);
}

void MainWindow::ShowUnchangedFiles() {
  if (unchanged_.empty()) return;
  platform_.ShowMessage(window_, kUnchangedTitle, UnchangedList(unchanged_));
}

}  // namespace ui
