// Drives the program's window from outside as a user does, through the
// system's input (SendInput), never through messages to a control.
//
//   press_button.exe WINDOW-CAPTION CONTROL-CAPTION
//       Waits until the window is shown and in the foreground and a press at
//       the control's centre would reach the control, then presses it once.
//   press_button.exe WINDOW-CAPTION --menu ITEM
//       Tells the window its tray icon was clicked, as the notification area
//       does, waits for the pop-up menu the program opens and chooses ITEM
//       with the arrow keys and Enter.
//   press_button.exe WINDOW-CAPTION --open-menu
//       Tells the window its tray icon was clicked and waits for the pop-up
//       menu to open, leaving it open (for a picture of it).
//   press_button.exe WINDOW-CAPTION CONTROL-CAPTION --rect
//       Prints the control's place in the window: left, top, width, height.
//   press_button.exe WINDOW-CAPTION --shown
//       Waits up to 10 s for the window to show; exit code 0 if it does.
//   press_button.exe WINDOW-CAPTION --hidden
//       Waits up to 10 s for the window to hide; exit code 0 if it does.
//
// Exit codes: 0 done, 2 usage, 3 no such window within a minute, 4 no such
// control or item, 5 the input was refused, 6 the press would not reach its
// target within a minute (it is never retried: a lost press is a fault), 7
// the window did not show or hide.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ui/view/desktop.h"
#include "ui/view/res/resource.h"

namespace {

struct Search {
  const wchar_t* caption;
  HWND found;
};

BOOL CALLBACK MatchCaption(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  if (IsWindowVisible(child) && std::wstring(text) == search->caption) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

// Waits up to `tenths` tenths of a second for `ready`.
template <typename Ready>
bool WaitFor(int tenths, Ready ready) {
  for (int i = 0; i < tenths; ++i) {
    if (ready()) return true;
    Sleep(100);
  }
  return ready();
}

HWND WaitForWindow(const wchar_t* caption) {
  HWND window = nullptr;
  WaitFor(600, [&] {
    window = FindWindowW(nullptr, caption);
    return window != nullptr && IsWindowVisible(window);
  });
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

LONG Normalised(int pixel, int extent) {
  return MulDiv(pixel, 65535, extent > 1 ? extent - 1 : 1);
}

bool Press(POINT at) {
  INPUT inputs[3] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_MOUSE;
    input.mi.dx = Normalised(at.x, GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = Normalised(at.y, GetSystemMetrics(SM_CYSCREEN));
  }
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  return SendInput(3, inputs, sizeof(INPUT)) == 3;
}

POINT CentreOf(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

HWND FindControl(HWND window, const wchar_t* caption) {
  Search search{caption, nullptr};
  EnumChildWindows(window, MatchCaption, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) std::fprintf(stderr, "press_button: the window has no such control\n");
  return search.found;
}

int PrintPlace(HWND window, const wchar_t* caption) {
  HWND control = FindControl(window, caption);
  if (control == nullptr) return 4;
  RECT outer{}, place{};
  GetWindowRect(window, &outer);
  GetWindowRect(control, &place);
  std::printf("%ld %ld %ld %ld\n", place.left - outer.left, place.top - outer.top, place.right - place.left,
              place.bottom - place.top);
  return 0;
}

int PressControl(HWND window, const wchar_t* caption) {
  HWND control = FindControl(window, caption);
  if (control == nullptr) return 4;
  RECT place{};
  GetWindowRect(control, &place);
  const POINT at = CentreOf(place);
  // Ready as a user sees it: shown, in front and active, nothing over the
  // button, and so for a whole second, as long as a person takes to move
  // the mouse there; a window still being put on the screen is not ready.
  int steady = 0;
  const bool ready = WaitFor(600, [&] {
    const bool now =
        IsWindowVisible(window) && GetForegroundWindow() == window && WindowFromPoint(at) == control;
    steady = now ? steady + 1 : 0;
    return steady >= 10;
  });
  if (!ready) {
    wchar_t front[256] = L"(none)";
    if (HWND other = GetForegroundWindow()) GetClassNameW(other, front, 256);
    std::fprintf(stderr, "press_button: after a minute the press would not reach the control (visible %d, foreground %d: %ls)\n",
                 IsWindowVisible(window) ? 1 : 0, GetForegroundWindow() == window ? 1 : 0, front);
    return 6;
  }
  return Press(at) ? 0 : 5;
}

bool PopUpMenuOpen() {
  HWND popup = FindWindowW(L"#32768", nullptr);
  return popup != nullptr && IsWindowVisible(popup);
}

// Where ITEM stands in the tray menu as the window's program defines it.
// Items the program adds while it runs go after "显示", so "隐藏" and "显示"
// keep their places; "撤销上次修改" (the program's own words for it) is
// found where the program puts it, before "退出", while it is the only item
// added. -1 if the program's menu has no such item.
int TrayMenuIndex(HWND window, const wchar_t* item) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return -1;
  wchar_t path[32768];
  DWORD size = 32768;
  const BOOL named = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!named) return -1;
  HMODULE image = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) return -1;
  int index = -1;
  wchar_t undo[256] = {};
  LoadStringW(image, IDS_UNDO_ITEM, undo, 256);
  const std::wstring wanted = std::wstring(item) == undo ? L"退出" : item;
  if (HMENU menu = LoadMenuW(image, MAKEINTRESOURCEW(IDR_TRAY_MENU))) {
    HMENU items = GetSubMenu(menu, 0);
    for (int i = 0, n = items != nullptr ? GetMenuItemCount(items) : 0; i < n && index < 0; ++i) {
      wchar_t text[256] = {};
      GetMenuStringW(items, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
      if (std::wstring(text) == wanted) index = i;
    }
    DestroyMenu(menu);
  }
  FreeLibrary(image);
  return index;
}

bool PressKey(WORD key) {
  INPUT inputs[2] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  return SendInput(2, inputs, sizeof(INPUT)) == 2;
}

// Opens the tray menu and chooses the item with the keyboard, as a user can:
// the down arrow once for each item up to it, then Enter. (The menu belongs
// to the program's process, whose menus another process cannot read here.)
int OpenTrayMenu(HWND window) {
  PostMessageW(window, ui::kTrayCallbackMessage, ui::kTrayIconId, WM_LBUTTONUP);
  if (WaitFor(600, PopUpMenuOpen)) return 0;
  std::fprintf(stderr, "press_button: no pop-up menu opened\n");
  return 6;
}

int PressMenuItem(HWND window, const wchar_t* item) {
  const int index = TrayMenuIndex(window, item);
  if (index < 0) {
    std::fprintf(stderr, "press_button: the program's tray menu has no such item\n");
    return 4;
  }
  if (const int opened = OpenTrayMenu(window)) return opened;
  for (int i = 0; i <= index; ++i)
    if (!PressKey(VK_DOWN)) return 5;
  if (!PressKey(VK_RETURN)) return 5;
  if (!WaitFor(100, [] { return !PopUpMenuOpen(); })) {
    std::fprintf(stderr, "press_button: the pop-up menu stayed open\n");
    return 6;
  }
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &argc),
                                                       &LocalFree);
  if (argv == nullptr || argc < 3) {
    std::fprintf(stderr,
                 "usage: press_button WINDOW-CAPTION (CONTROL-CAPTION [--rect] | --menu ITEM | --open-menu | "
                 "--shown | --hidden)\n");
    return 2;
  }
  const wchar_t* caption = argv.get()[1];
  const std::wstring what = argv.get()[2];
  if (what == L"--shown" || what == L"--hidden") {
    const bool shown = what == L"--shown";
    return WaitFor(100, [&] {
             HWND window = FindWindowW(nullptr, caption);
             return window != nullptr && (IsWindowVisible(window) != FALSE) == shown;
           })
               ? 0
               : 7;
  }
  if (what == L"--menu" || what == L"--open-menu") {
    if (what == L"--menu" && argc < 4) return 2;
    HWND window = FindWindowW(nullptr, caption);
    if (window == nullptr) return 3;
    return what == L"--menu" ? PressMenuItem(window, argv.get()[3]) : OpenTrayMenu(window);
  }
  HWND window = WaitForWindow(caption);
  if (window == nullptr) {
    std::fprintf(stderr, "press_button: the window did not appear\n");
    return 3;
  }
  if (argc > 3 && std::wstring(argv.get()[3]) == L"--rect") return PrintPlace(window, argv.get()[2]);
  return PressControl(window, argv.get()[2]);
}
