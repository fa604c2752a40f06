#include "ui/view/wide_text.h"

#include <windows.h>

namespace ui {
namespace {

constexpr wchar_t kEscapeBase = 0xDC00;

bool IsEscape(wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Unit i of `wide` stands for an escaped byte: an escape that is not the low
// half of a surrogate pair, which is a character beyond the 16-bit range.
bool IsEscapeAt(std::wstring_view wide, size_t i) {
  return IsEscape(wide[i]) && (i == 0 || wide[i - 1] < 0xD800 || wide[i - 1] > 0xDBFF);
}

// The code page's own conversion of a whole text, or nothing when it is not
// exact both ways.
bool ConvertExact(std::string_view ansi, std::wstring& wide) {
  if (ansi.empty()) return true;
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(),
                                    static_cast<int>(ansi.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring converted(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), static_cast<int>(ansi.size()),
                      converted.data(), n);
  for (wchar_t c : converted)
    if (IsEscape(c)) return false;
  if (ToAnsi(converted) != ansi) return false;
  wide += converted;
  return true;
}

}  // namespace

std::wstring ToWide(std::string_view ansi) {
  std::wstring wide;
  if (ConvertExact(ansi, wide)) return wide;
  // Character by character: a lead byte with its follower, else the byte alone.
  size_t i = 0;
  while (i < ansi.size()) {
    const auto byte = static_cast<unsigned char>(ansi[i]);
    if (byte < 0x80) {
      wide += static_cast<wchar_t>(byte);
      ++i;
      continue;
    }
    if (i + 1 < ansi.size() && ConvertExact(ansi.substr(i, 2), wide)) {
      i += 2;
      continue;
    }
    if (ConvertExact(ansi.substr(i, 1), wide)) {
      ++i;
      continue;
    }
    wide += static_cast<wchar_t>(kEscapeBase + byte);
    ++i;
  }
  return wide;
}

text::AnsiText ToAnsi(std::wstring_view wide) {
  text::AnsiText ansi;
  size_t i = 0;
  while (i < wide.size()) {
    if (IsEscapeAt(wide, i)) {
      ansi += static_cast<char>(wide[i] - kEscapeBase);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < wide.size() && !IsEscapeAt(wide, end)) ++end;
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
