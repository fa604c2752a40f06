#include "text/search.h"

#include <cstring>

namespace text {
namespace {

struct FoldTables {
  unsigned char identity[256];
  unsigned char ascii[256];
  FoldTables() {
    for (int i = 0; i < 256; ++i) {
      identity[i] = static_cast<unsigned char>(i);
      ascii[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 0x20 : i);
    }
  }
};

const FoldTables& Folds() {
  static const FoldTables tables;
  return tables;
}

}  // namespace

Finder::Finder(std::string_view needle, bool ignoreCase)
    : needle_(needle), fold_(ignoreCase ? Folds().ascii : Folds().identity) {
  const std::size_t n = needle_.size();
  shift_.fill(n == 0 ? 1 : n);
  for (std::size_t i = 0; i + 1 < n; ++i)
    shift_[fold_[static_cast<unsigned char>(needle_[i])]] = n - 1 - i;
}

bool Finder::MatchesAt(std::string_view h, std::size_t pos) const {
  const std::size_t n = needle_.size();
  if (fold_ == Folds().identity) return std::memcmp(h.data() + pos, needle_.data(), n) == 0;
  for (std::size_t k = 0; k < n; ++k)
    if (fold_[static_cast<unsigned char>(h[pos + k])] !=
        fold_[static_cast<unsigned char>(needle_[k])])
      return false;
  return true;
}

std::size_t Finder::Next(std::string_view h, std::size_t from) const {
  const std::size_t n = needle_.size();
  if (n == 0 || h.size() < n || from > h.size() - n) return std::string_view::npos;
  const auto* data = reinterpret_cast<const unsigned char*>(h.data());
  if (n == 1 && fold_ == Folds().identity) {
    const void* hit = std::memchr(data + from, static_cast<unsigned char>(needle_[0]), h.size() - from);
    return hit ? static_cast<const unsigned char*>(hit) - data : std::string_view::npos;
  }
  const unsigned char last = fold_[static_cast<unsigned char>(needle_[n - 1])];
  const std::size_t end = h.size() - n;  // last possible start
  for (std::size_t pos = from; pos <= end;) {
    const unsigned char c = fold_[data[pos + n - 1]];
    if (c == last && MatchesAt(h, pos)) return pos;
    pos += shift_[c];
  }
  return std::string_view::npos;
}

std::size_t FindAtCharacterStart(std::string_view h, std::size_t from, const Finder& finder) {
  std::size_t anchor = from;
  for (std::size_t pos = from;;) {
    const std::size_t i = finder.Next(h, pos);
    if (i == std::string_view::npos) return i;
    if (StartsCharacter(h, anchor, i)) return i;
    // i is the second byte of a pair, so the byte after it starts a character.
    anchor = pos = i + 1;
  }
}

}  // namespace text
