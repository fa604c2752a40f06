// The display scale: the layout is drawn for 96 dots per inch, and every
// place, size, font and image is scaled by the window's dots per inch over
// that, rounded the one way (MulDiv, to the nearest).
//
// The per-monitor functions of user32 are looked up when first used: older
// systems, and the Wine the tests run under, may lack some of them; without
// them the system's one scale serves every window.
#pragma once

#include <windows.h>

#include "win/handles.h"

namespace ui {

inline constexpr int kLayoutDpi = 96;

inline int Scaled(int value, int dpi) { return MulDiv(value, dpi, kLayoutDpi); }

// The dots per inch of the screen as the system gives them to every window
// when it knows no per-monitor scale.
int SystemDpi();
// The dots per inch of the monitor the window is on.
int WindowDpi(HWND window);
// The outer size of a window of this style whose client area has the given
// size at the given dots per inch.
SIZE OuterSize(SIZE client, DWORD style, DWORD exStyle, int dpi);

// The GUI font at a scale: the stock font itself where it was made for that
// scale (the system's), else a font of its face at the scaled height.
class ScaledFont {
 public:
  explicit ScaledFont(int dpi);
  HFONT get() const { return owned_ ? owned_.get() : stock_; }

 private:
  HFONT stock_;
  win::UniqueFont owned_;
};

}  // namespace ui
