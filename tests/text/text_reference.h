// Plain transcriptions of the text rules, slow and obviously right, that the
// fast engine is checked against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/ansi_text.h"

namespace reference {

inline unsigned char Fold(unsigned char c, bool ignoreCase) {
  return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

// Walks character by character from max(start, 1).
inline std::int32_t FindText(std::string_view t, std::string_view s, std::int32_t start,
                             bool ignoreCase) {
  if (s.empty()) return -1;
  std::size_t pos = static_cast<std::size_t>((start < 1 ? 1 : start) - 1);
  while (pos < t.size()) {
    if (pos + s.size() <= t.size()) {
      bool same = true;
      for (std::size_t k = 0; k < s.size() && same; ++k)
        same = Fold(static_cast<unsigned char>(t[pos + k]), ignoreCase) ==
               Fold(static_cast<unsigned char>(s[k]), ignoreCase);
      if (same) return static_cast<std::int32_t>(pos + 1);
    }
    pos += static_cast<unsigned char>(t[pos]) >= 0x80 ? 2 : 1;
  }
  return -1;
}

// The replace-all loop: search, replace at the hit, resume after the
// inserted replacement.
inline std::string ReplaceAll(std::string_view text, std::string_view find,
                              std::string_view replacement, bool ignoreCase) {
  std::string current(text);
  std::int32_t start = 0;
  for (;;) {
    const std::int32_t p = FindText(current, find, start, ignoreCase);
    if (p == -1) return current;
    current.replace(static_cast<std::size_t>(p - 1), find.size(), replacement);
    start = p + static_cast<std::int32_t>(replacement.size());
  }
}

// Whether bytes are UTF-8 by the definition: each sequence's length from its
// lead byte's high bits, continuations 10xxxxxx, the shortest form, no
// surrogate, nothing past U+10FFFF.
inline bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    int length = 0;
    while (length < 8 && (lead & (0x80 >> length))) ++length;
    if (length == 0) {
      ++i;
      continue;
    }
    if (length == 1 || length > 4 || i + static_cast<std::size_t>(length) > s.size()) return false;
    std::uint32_t code = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

// Replace-all as one left-to-right pass that accepts a match at every
// position: bytes of UTF-8 content, or the code units of UTF-16, the ASCII
// letters folding with the case option.
template <typename Char>
std::basic_string<Char> ReplaceEach(std::basic_string_view<Char> text,
                                    std::basic_string_view<Char> find,
                                    std::basic_string_view<Char> replacement, bool ignoreCase) {
  const auto fold = [&](Char c) {
    const auto code = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    return ignoreCase && code >= 'A' && code <= 'Z' ? code + 0x20 : code;
  };
  std::basic_string<Char> out;
  for (std::size_t i = 0; i < text.size();) {
    bool same = i + find.size() <= text.size();
    for (std::size_t k = 0; k < find.size() && same; ++k) same = fold(text[i + k]) == fold(find[k]);
    if (same) {
      out += replacement;
      i += find.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

inline std::string ReplaceBytes(std::string_view text, std::string_view find,
                                std::string_view replacement, bool ignoreCase) {
  return ReplaceEach(text, find, replacement, ignoreCase);
}
inline std::u16string ReplaceUnits(std::u16string_view text, std::u16string_view find,
                                   std::u16string_view replacement, bool ignoreCase) {
  return ReplaceEach(text, find, replacement, ignoreCase);
}

}  // namespace reference
