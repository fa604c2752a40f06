// Plain transcriptions of the text rules, slow and obviously right, that the
// fast engine is checked against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace reference
