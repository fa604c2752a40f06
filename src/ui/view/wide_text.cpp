/*
 * ToWide turns code-page bytes into UTF-16 through win::FromCodePage and win::Wide. ToAnsi walks
 * back: each unit text::IsByteUnit marks becomes its byte, and each run between them goes through
 * WideCharToMultiByte into the ANSI code page.
 */
#include "ui/view/wide_text.h"

#include <windows.h>

#include "win/code_page.h"

namespace ui {

std::wstring ToWide(std::string_view ansi) { return win::Wide(win::FromCodePage(ansi)); }

text::AnsiText ToAnsi(std::wstring_view wide) {
  const text::WideText units = win::Units(wide);
  text::AnsiText ansi;
  size_t i = 0;
  while (i < wide.size()) {
    if (text::IsByteUnit(units, i)) {
      // The unit minus 0xDC00 is the byte: U+DC93 becomes 0x93.
      ansi += static_cast<char>(wide[i] - 0xDC00);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < wide.size() && !text::IsByteUnit(units, end)) ++end;
    const int count = static_cast<int>(end - i);
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data() + i, count, nullptr, 0, nullptr,
                                      nullptr);
    if (n > 0) {
      const size_t at = ansi.size();
      ansi.resize(at + static_cast<size_t>(n));
      WideCharToMultiByte(CP_ACP, 0, wide.data() + i, count, ansi.data() + at, n, nullptr,
                          nullptr);
    }
    i = end;
  }
  return ansi;
}

}  // namespace ui
