#include "win/code_page.h"

#include <windows.h>

namespace win {
namespace {

// The code page's own reading of `bytes`, where it reads every byte and
// writes the characters back as the same bytes.
bool ReadExactly(std::string_view bytes, text::WideText& out) {
  if (bytes.empty()) return true;
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring read(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                      read.data(), n);
  const text::WideText units = Units(read);
  for (std::size_t i = 0; i < units.size(); ++i)
    if (text::IsByteUnit(units, i)) return false;  // would read back as a byte
  const std::optional<std::string> back = ToCodePage(units);
  if (!back || *back != bytes) return false;
  out += units;
  return true;
}

// The exact code page form of characters that hold no byte unit.
std::optional<std::string> WriteExactly(std::u16string_view units) {
  if (units.empty()) return std::string();
  const std::wstring wide = Wide(units);
  BOOL substituted = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                    static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    &substituted);
  if (n <= 0 || substituted) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      bytes.data(), n, nullptr, &substituted);
  if (substituted) return std::nullopt;
  // The bytes must read back as the very characters.
  const int m = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
  std::wstring back(static_cast<std::size_t>(m > 0 ? m : 0), L'\0');
  if (m <= 0 || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), n, back.data(), m) != m ||
      back != wide)
    return std::nullopt;
  return bytes;
}

}  // namespace

text::WideText FromCodePage(std::string_view bytes) {
  text::WideText units;
  if (ReadExactly(bytes, units)) return units;
  // Character by character: a lead byte with its follower, else the byte alone.
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      units += static_cast<char16_t>(byte);
      ++i;
    } else if (i + 1 < bytes.size() && ReadExactly(bytes.substr(i, 2), units)) {
      i += 2;
    } else if (ReadExactly(bytes.substr(i, 1), units)) {
      ++i;
    } else {
      units += text::ByteUnit(byte);
      ++i;
    }
  }
  return units;
}

std::optional<std::string> ToCodePage(std::u16string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size();) {
    if (text::IsByteUnit(text, i)) {
      bytes += static_cast<char>(text[i] - 0xDC00);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !text::IsByteUnit(text, end)) ++end;
    const std::optional<std::string> run = WriteExactly(text.substr(i, end - i));
    if (!run) return std::nullopt;
    bytes += *run;
    i = end;
  }
  return bytes;
}

}  // namespace win
