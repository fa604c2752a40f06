// Finds a visible top-level window by its caption and a control in it by its
// caption, then either clicks the control's centre as a user would (through
// SendInput, so the click comes from the mouse and not from a message) or
// prints the control's place inside the window. With --at it clicks a point
// of the window's client area instead (a tray icon has no control).
//
//   press_button.exe WINDOW-CAPTION CONTROL-CAPTION [--rect]
//   press_button.exe WINDOW-CAPTION --at X Y
//
// Exit codes: 0 done, 2 usage, 3 no such window within a minute, 4 no such
// control, 5 the input was refused.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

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

HWND WaitForWindow(const wchar_t* caption) {
  for (int i = 0; i < 600; ++i) {
    HWND window = FindWindowW(nullptr, caption);
    if (window != nullptr && IsWindowVisible(window)) return window;
    Sleep(100);
  }
  return nullptr;
}

LONG Normalised(int pixel, int extent) {
  return MulDiv(pixel, 65535, extent > 1 ? extent - 1 : 1);
}

}  // namespace

int main() {
  int argc = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &argc),
                                                       &LocalFree);
  if (argv == nullptr || argc < 3) {
    std::fprintf(stderr, "usage: press_button WINDOW-CAPTION (CONTROL-CAPTION [--rect] | --at X Y)\n");
    return 2;
  }
  const std::wstring mode = argc > 3 ? argv.get()[3] : L"";
  const bool at = std::wstring(argv.get()[2]) == L"--at";
  if (at && argc < 5) return 2;

  HWND window = WaitForWindow(argv.get()[1]);
  if (window == nullptr) {
    std::fprintf(stderr, "press_button: the window did not appear\n");
    return 3;
  }
  POINT target{};
  if (at) {
    target = {_wtoi(argv.get()[3]), _wtoi(argv.get()[4])};
    ClientToScreen(window, &target);
  } else {
    Search search{argv.get()[2], nullptr};
    EnumChildWindows(window, MatchCaption, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
      std::fprintf(stderr, "press_button: the window has no such control\n");
      return 4;
    }
    RECT outer{}, place{};
    GetWindowRect(window, &outer);
    GetWindowRect(search.found, &place);
    if (mode == L"--rect") {
      std::printf("%ld %ld %ld %ld\n", place.left - outer.left, place.top - outer.top,
                  place.right - place.left, place.bottom - place.top);
      return 0;
    }
    target = {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
  }

  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const int x = target.x;
  const int y = target.y;
  INPUT inputs[3] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_MOUSE;
    input.mi.dx = Normalised(x, width);
    input.mi.dy = Normalised(y, height);
  }
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  if (SendInput(3, inputs, sizeof(INPUT)) != 3) {
    std::fprintf(stderr, "press_button: the input was refused\n");
    return 5;
  }
  return 0;
}
