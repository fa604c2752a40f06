#include "text/replace.h"

#include <algorithm>

namespace text {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

// Replaces occurrences in data[begin, size), `begin` being a character start.
// Appends the output for data[begin, cut) and answers cut: the whole size when
// `final`, otherwise the character start from which an occurrence could still
// run past the end of `data`.
std::size_t ReplaceScan(std::string_view data, std::size_t begin, bool final,
                        const Finder& finder, std::string_view replacement, std::string& out,
                        bool& replaced) {
  const std::size_t f = finder.size();
  std::size_t emitted = begin;  // output is written up to here
  std::size_t anchor = begin;   // known character start, no earlier than `emitted`
  for (std::size_t pos = begin;;) {
    const std::size_t i = finder.Next(data, pos);
    if (i == kNpos) break;
    if (!StartsCharacter(data, anchor, i)) {
      anchor = pos = i + 1;
      continue;
    }
    out.append(data.data() + emitted, i - emitted);
    out.append(replacement);
    replaced = true;
    emitted = anchor = pos = i + f;
  }
  std::size_t cut = data.size();
  if (!final) {
    // Every start before size - f + 1 has been examined.
    const std::size_t examined = data.size() >= f ? data.size() - f + 1 : 0;
    const std::size_t q = std::max(examined, anchor);
    // If q is a second byte, its lead byte just before it is a character start.
    cut = StartsCharacter(data, anchor, q) ? q : q - 1;
  }
  out.append(data.data() + emitted, cut - emitted);
  return cut;
}

}  // namespace

AnsiText ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                    bool ignoreCase) {
  if (find.empty()) return AnsiText(text);
  AnsiText out;
  out.reserve(text.size());
  bool replaced = false;
  ReplaceScan(text, 0, true, Finder(find, ignoreCase), replacement, out, replaced);
  return out;
}

AnsiText EscapeSectionName(std::string_view name) {
  return ReplaceAll(ReplaceAll(name, "[", "<", true), "]", ">", true);
}

AnsiText UnescapeSectionName(std::string_view name) {
  return ReplaceAll(ReplaceAll(name, "<", "[", true), ">", "]", true);
}

StreamReplacer::StreamReplacer(std::string_view find, std::string_view replacement, bool ignoreCase)
    : find_(find), replacement_(replacement), finder_(find_, ignoreCase) {}

std::size_t StreamReplacer::Scan(std::string_view data, std::size_t begin, bool final,
                                 std::string& out) {
  return ReplaceScan(data, begin, final, finder_, replacement_, out, replaced_);
}

void StreamReplacer::Feed(std::string_view piece, std::string& out) {
  std::size_t begin = 0;
  if (!carry_.empty()) {
    const std::size_t f = find_.size();
    if (piece.size() < f) {
      // Too short to settle the carried bytes: keep gathering.
      junction_ = carry_;
      junction_.append(piece);
      const std::size_t cut = Scan(junction_, 0, false, out);
      carry_.assign(junction_, cut);
      return;
    }
    // Settle the carried bytes with just enough of the piece behind them; the
    // cut then lies inside the piece, and the rest is scanned in place.
    junction_ = carry_;
    junction_.append(piece.substr(0, f));
    const std::size_t cut = Scan(junction_, 0, false, out);
    begin = cut - carry_.size();
    carry_.clear();
  }
  const std::size_t cut = Scan(piece, begin, false, out);
  carry_.assign(piece.substr(cut));
}

void StreamReplacer::Finish(std::string& out) {
  Scan(carry_, 0, true, out);
  carry_.clear();
}

}  // namespace text
