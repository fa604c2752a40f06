/*
 * Finds byte-level matches of a needle, optionally folding ASCII A–Z to lower case. Where SSE2 is
 * available, Next first tests sixteen starts at a time by the needle's first and last bytes and
 * confirms each candidate with MatchesAt. Fewer than sixteen remaining starts go to memchr for an
 * exact one-byte needle, or otherwise to a Horspool scan. The fold tables are built once and
 * shared, and the identity table's address marks a finder that does not fold.
 */
#include "text/search.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TEXT_SEARCH_SSE2 1
#endif

namespace text {
namespace {

// ascii lowers A–Z only; every byte of 0x80 or above stays as it is.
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

// Built once on first use. MatchesAt and Next compare against this address to take the exact
// paths.
const FoldTables& Folds() {
  static const FoldTables tables;
  return tables;
}

}  // namespace

Finder::Finder(std::string_view needle, bool ignoreCase)
    : needle_(needle), fold_(ignoreCase ? Folds().ascii : Folds().identity) {
  const std::size_t n = needle_.size();
  // A byte not among the first n-1 needle bytes shifts by the whole length; later occurrences
  // overwrite earlier ones. For "abca": a→3, b→2, c→1, every other byte→4.
  shift_.fill(n == 0 ? 1 : n);
  for (std::size_t i = 0; i + 1 < n; ++i)
    shift_[fold_[static_cast<unsigned char>(needle_[i])]] = n - 1 - i;
  if (n == 0) return;
  const auto filter = [&](unsigned char c, unsigned char& value, unsigned char& orMask) {
    // For a folded letter, value is the lower case and the mask sets bit 0x20, so either case ORs
    // to it. For the needle 'K', first_ is 'k' and 0x4B|0x20 is 0x6B. Any other byte gets mask 0
    // and compares exactly.
    const unsigned char lower = static_cast<unsigned char>(c | 0x20);
    const bool letter = ignoreCase && lower >= 'a' && lower <= 'z';
    value = fold_[c];
    orMask = letter ? 0x20 : 0;
  };
  filter(static_cast<unsigned char>(needle_.front()), first_, orFirst_);
  filter(static_cast<unsigned char>(needle_.back()), last_, orLast_);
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

std::size_t Finder::Scan(std::string_view h, std::size_t from, std::size_t last) const {
  const std::size_t n = needle_.size();
  const auto* data = reinterpret_cast<const unsigned char*>(h.data());
  const unsigned char lastByte = fold_[static_cast<unsigned char>(needle_[n - 1])];
  for (std::size_t pos = from; pos <= last;) {
    // The window's last byte, folded, chooses the shift whether or not the full comparison failed.
    const unsigned char c = fold_[data[pos + n - 1]];
    if (c == lastByte && MatchesAt(h, pos)) return pos;
    pos += shift_[c];
  }
  return std::string_view::npos;
}

std::size_t Finder::Next(std::string_view h, std::size_t from) const {
  const std::size_t n = needle_.size();
  // The order of these tests keeps h.size() - n from wrapping when the haystack is shorter than
  // the needle.
  if (n == 0 || h.size() < n || from > h.size() - n) return std::string_view::npos;
  const std::size_t end = h.size() - n;  // last possible start
  std::size_t pos = from;
#ifdef TEXT_SEARCH_SSE2
  // Sixteen starts at a time: a start is a candidate where both the first and
  // the last byte of the needle stand; candidates are then compared whole.
  // This skips runs of text in bulk, whatever their bytes.
  const auto* data = reinterpret_cast<const char*>(h.data());
  const __m128i first = _mm_set1_epi8(static_cast<char>(first_));
  const __m128i orFirst = _mm_set1_epi8(static_cast<char>(orFirst_));
  const __m128i last = _mm_set1_epi8(static_cast<char>(last_));
  const __m128i orLast = _mm_set1_epi8(static_cast<char>(orLast_));
  // The loop stops once pos+15 would pass the last start, so the second load ends at pos+15+n-1 <=
  // h.size()-1.
  for (; pos + 16 <= end + 1; pos += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + n - 1));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, orFirst), first),
                                      _mm_cmpeq_epi8(_mm_or_si128(b, orLast), last));
    // Lowest bit first, so the earliest match in the block wins; mask &= mask - 1 clears the bit
    // just tried.
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
      const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(mask));
      if (MatchesAt(h, at)) return at;
    }
  }
  // Fewer than sixteen starts remain for the scalar paths below.
  if (pos > end) return std::string_view::npos;
#endif
  // With one byte and no folding, any occurrence of that byte is a match, so memchr over the rest
  // answers directly.
  if (n == 1 && fold_ == Folds().identity) {
    const void* hit = std::memchr(h.data() + pos, static_cast<unsigned char>(needle_[0]), h.size() - pos);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - h.data()) : std::string_view::npos;
  }
  return Scan(h, pos, end);
}

}  // namespace text
