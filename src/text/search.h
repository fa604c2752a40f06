// Byte search with the character rule applied after the fact.
//
// A fast byte search proposes candidates; a candidate starts a character
// exactly when the run of lead-range bytes (>= 0x80) just before it, back to
// the last byte below 0x80 or to a position known to start a character, has
// even length. That check looks back over a short run instead of walking the
// whole text character by character.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace text {

class Finder {
 public:
  // `needle` must outlive the finder.
  Finder(std::string_view needle, bool ignoreCase);

  // First byte-level match at or after `from`, or npos. No character rule.
  std::size_t Next(std::string_view haystack, std::size_t from) const;
  // Whether the needle's bytes stand at `pos` (which must leave room for them).
  bool MatchesAt(std::string_view haystack, std::size_t pos) const;

  std::size_t size() const { return needle_.size(); }

 private:
  // Horspool over the positions from `from` up to `last` (inclusive).
  std::size_t Scan(std::string_view haystack, std::size_t from, std::size_t last) const;

  std::string_view needle_;
  const unsigned char* fold_;                 // identity or ASCII case fold
  std::array<std::size_t, 256> shift_{};      // Horspool shifts, by folded byte
  // A haystack byte x can equal the needle's first (last) byte only where
  // (x | orFirst_) == first_: with case folded, a letter's two cases differ
  // in bit 0x20 alone.
  unsigned char first_ = 0, orFirst_ = 0, last_ = 0, orLast_ = 0;
};

// Whether `pos` starts a character, given that `anchor` <= pos does.
inline bool StartsCharacter(std::string_view s, std::size_t anchor, std::size_t pos) {
  std::size_t j = pos;
  while (j > anchor && static_cast<unsigned char>(s[j - 1]) >= 0x80) --j;
  return ((pos - j) & 1) == 0;
}

}  // namespace text
