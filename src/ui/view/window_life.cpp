// The window's life: creation, the message loop and its dispatch, the focus
// on activation, and the tray icon's messages.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <iterator>

#include "ui/view/main_window.h"

namespace ui {

MainWindow::MainWindow(WindowModel& model, Commands& commands, WindowDesktop& desktop)
    : model_(model), commands_(commands), desktop_(desktop) {
  model_.SetObserver(this);
}

MainWindow::~MainWindow() {
  model_.SetObserver(nullptr);
  if (window_ == nullptr) return;
  desktop_.Detach();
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
      kFileList,       kAddFilesButton,  kTickAllButton,   kInvertTicksButton,
      kDeleteTickedButton, kClearListButton, kTypeBox,     kAddTypeButton,
      kAllTypesBox,    kDeleteTypesButton, kFindBox,       kClearFindButton,
      kReplaceBox,     kClearReplaceButton, kHeadBox,      kClearHeadButton,
      kTailBox,        kClearTailButton, kExactCaseBox,    kSubfoldersBox,
      kReplaceButton,  kAddButton,       kExitButton};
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
      desktop_.Attach(window_);
      CreateControls();
      dropRegistration_ = std::make_unique<DropRegistration>(
          control(kFileList),
          [this](const text::WideText& paths) { commands_.files.FilesDropped(paths); });
      commands_.life.Start();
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
    // Moved to a monitor of another scale: the system asks the size for the
    // new scale first, then suggests the place and size to take.
    case WM_GETDPISCALEDSIZE:
      *reinterpret_cast<SIZE*>(l) = OuterSizeAt(static_cast<int>(LOWORD(w)));
      return TRUE;
    // The window's size is its layout's: at a large scale on a small screen
    // it stays whole rather than being cut to the screen's size.
    case WM_GETMINMAXINFO: {
      auto& limits = *reinterpret_cast<MINMAXINFO*>(l);
      const SIZE outer = OuterSizeAt(dpi_);
      limits.ptMaxTrackSize.x = std::max<LONG>(limits.ptMaxTrackSize.x, outer.cx);
      limits.ptMaxTrackSize.y = std::max<LONG>(limits.ptMaxTrackSize.y, outer.cy);
      return 0;
    }
    case WM_DPICHANGED: {
      dpi_ = static_cast<int>(LOWORD(w));
      const RECT& suggested = *reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      ApplyScale();
      return 0;
    }
    case WM_ACTIVATE:
      OnActivate(LOWORD(w) != WA_INACTIVE);
      return 0;
    case WM_CLOSE:
      commands_.life.Close();
      return 0;
    case WM_QUERYENDSESSION:
      // Everything is saved the moment it changes, so the session may end.
      return TRUE;
    case WM_ENDSESSION:
      if (w) commands_.life.Exit();
      return 0;
    case kTrayCallbackMessage:
      OnTrayEvent(l);
      return 0;
    default:
      if (message == taskbarCreatedMessage_ && taskbarCreatedMessage_ != 0) {
        // The shell restarted and forgot the icon.
        desktop_.AddTrayIcon();
        return 0;
      }
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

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

// A left click on the icon opens its menu; a click on its notification lists
// the files a run left unchanged.
void MainWindow::OnTrayEvent(LPARAM mouseMessage) {
  NoteSelections();
  switch (static_cast<UINT>(mouseMessage)) {
    case WM_LBUTTONUP: commands_.life.TrayClicked(); break;
    case NIN_BALLOONUSERCLICK: commands_.life.BalloonClicked(); break;
    default: break;
  }
}

}  // namespace ui
