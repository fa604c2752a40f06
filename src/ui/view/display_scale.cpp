/*
 * Converts between the 96-dpi layout and the real display scale: the per-monitor user32 functions
 * are looked up once each, on first use, and where one is missing the code falls back to the
 * screen's system dpi or to AdjustWindowRectEx. ScaledFont makes a font of its own only when the
 * scaled height differs from the stock one.
 */
#include "ui/view/display_scale.h"

namespace ui {
namespace {

// user32 as the system loaded it; the program links it, so it is there.
template <typename Function>
Function User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  // A null result tells the caller to use the older, system-wide call instead.
  return user32 == nullptr ? nullptr
                           : reinterpret_cast<Function>(
                                 reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

}  // namespace

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  // A zero or failing answer from the device context falls back to the layout's 96.
  return dpi > 0 ? dpi : kLayoutDpi;
}

int WindowDpi(HWND window) {
  // Static, so GetProcAddress runs only on the first call; later calls reuse the pointer, null or
  // not.
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    // A zero dpi, as for a window handle that is not valid, falls back to the system dpi.
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return SystemDpi();
}

SIZE OuterSize(SIZE client, DWORD style, DWORD exStyle, int dpi) {
  static const auto adjustForDpi =
      User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
  RECT area{0, 0, client.cx, client.cy};
  if (adjustForDpi != nullptr)
    adjustForDpi(&area, style, FALSE, exStyle, static_cast<UINT>(dpi));
  else
    AdjustWindowRectEx(&area, style, FALSE, exStyle);
  return {area.right - area.left, area.bottom - area.top};
}

ScaledFont::ScaledFont(int dpi) : stock_(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))) {
  LOGFONTW face{};
  // If the stock font cannot be read, owned_ stays empty and get() hands out the stock font.
  if (GetObjectW(stock_, sizeof face, &face) != sizeof face) return;
  // For example, an lfHeight of -12 with a system dpi of 96 and a window dpi of 144 gives -18; at
  // the system's own dpi the height is unchanged and the stock font serves.
  const int height = MulDiv(face.lfHeight, dpi, SystemDpi());
  if (height == face.lfHeight) return;
  face.lfHeight = height;
  owned_.reset(CreateFontIndirectW(&face));
}

}  // namespace ui
