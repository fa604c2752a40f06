#include "text/replace.h"

#include <algorithm>

namespace text {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

bool IsUtf16(Encoding encoding) {
  return encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf16Be;
}

// Where an occurrence may begin, beyond the bytes that the finder matches.
struct StartRule {
  Encoding encoding;
  std::string_view find;
  bool foldUnits;        // UTF-16 with the case option: letters fold as whole units
  std::uint64_t offset;  // of data[0] in the content

  std::uint16_t UnitAt(std::string_view s, std::size_t i) const {
    const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    return static_cast<std::uint16_t>(encoding == Encoding::kUtf16Be ? (a << 8) | b : a | (b << 8));
  }
  static std::uint16_t Fold(std::uint16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<std::uint16_t>(unit + 0x20) : unit;
  }

  // Whether the finder's match at `i` is an occurrence, `anchor` <= i being
  // a character start of the code page.
  bool Accepts(std::string_view data, std::size_t anchor, std::size_t i) const {
    switch (encoding) {
      case Encoding::kCodePage:
        return StartsCharacter(data, anchor, i);
      case Encoding::kUtf8:
        return true;
      case Encoding::kUtf16Le:
      case Encoding::kUtf16Be:
        if (((offset + i) & 1) != 0) return false;
        if (!foldUnits) return true;
        // The byte match folded the bytes; units fold only where the other
        // byte of the unit is zero.
        for (std::size_t k = 0; k + 1 < find.size(); k += 2)
          if (Fold(UnitAt(data, i + k)) != Fold(UnitAt(find, k))) return false;
        return true;
    }
    return false;
  }
};

// Replaces occurrences in data[begin, size), `begin` being a character start.
// Appends the output for data[begin, cut) (where `out` is given) and answers
// cut: the whole size when `final`, otherwise the point from which an
// occurrence could still run past the end of `data` (in the code page, a
// character start). Each occurrence goes to `found`, where given.
std::size_t ReplaceScan(std::string_view data, std::size_t begin, bool final,
                        const Finder& finder, const StartRule& rule, std::string_view replacement,
                        std::string* out, bool& replaced, Found* found = nullptr) {
  const std::size_t f = finder.size();
  const bool doubleByte = rule.encoding == Encoding::kCodePage;
  std::size_t emitted = begin;  // output is written up to here
  std::size_t anchor = begin;   // known character start, no earlier than `emitted`
  for (std::size_t pos = begin;;) {
    const std::size_t i = finder.Next(data, pos);
    if (i == kNpos) break;
    if (!rule.Accepts(data, anchor, i)) {
      // In the code page, i is the second byte of a pair, so the byte after
      // it starts a character.
      pos = i + 1;
      if (doubleByte) anchor = pos;
      continue;
    }
    if (out != nullptr) {
      out->append(data.data() + emitted, i - emitted);
      out->append(replacement);
    }
    replaced = true;
    if (found != nullptr) {
      found->starts.push_back(rule.offset + i);
      found->bytes.append(data.data() + i, f);
    }
    emitted = anchor = pos = i + f;
  }
  std::size_t cut = data.size();
  if (!final) {
    // Every start before size - f + 1 has been examined.
    const std::size_t examined = data.size() >= f ? data.size() - f + 1 : 0;
    const std::size_t q = std::max(examined, anchor);
    // If q is a second byte, its lead byte just before it is a character
    // start. The other encodings need no character start here: UTF-8 matches
    // only at one anyway, and UTF-16 counts units from the content's start.
    cut = !doubleByte || StartsCharacter(data, anchor, q) ? q : q - 1;
  }
  if (out != nullptr) out->append(data.data() + emitted, cut - emitted);
  return cut;
}

}  // namespace

AnsiText ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                    bool ignoreCase, Encoding encoding) {
  if (find.empty()) return AnsiText(text);
  AnsiText out;
  out.reserve(text.size());
  bool replaced = false;
  const StartRule rule{encoding, find, ignoreCase && IsUtf16(encoding), 0};
  ReplaceScan(text, 0, true, Finder(find, ignoreCase), rule, replacement, &out, replaced);
  return out;
}

StreamReplacer::StreamReplacer(std::string_view find, std::string_view replacement, bool ignoreCase,
                               Encoding encoding, std::uint64_t offset)
    : find_(find),
      replacement_(replacement),
      finder_(find_, ignoreCase),
      ignoreCase_(ignoreCase),
      encoding_(encoding),
      fed_(offset) {}

std::size_t StreamReplacer::Scan(std::string_view data, std::size_t begin, std::uint64_t offset,
                                 bool final, std::string& out) {
  const StartRule rule{encoding_, find_, ignoreCase_ && IsUtf16(encoding_), offset};
  return ReplaceScan(data, begin, final, finder_, rule, replacement_, findOnly_ ? nullptr : &out, replaced_,
                     found_);
}

void StreamReplacer::Feed(std::string_view piece, std::string& out) {
  std::size_t begin = 0;
  if (!carry_.empty()) {
    const std::size_t f = find_.size();
    const std::uint64_t carriedFrom = fed_ - carry_.size();
    if (piece.size() < f) {
      // Too short to settle the carried bytes: keep gathering.
      junction_ = carry_;
      junction_.append(piece);
      const std::size_t cut = Scan(junction_, 0, carriedFrom, false, out);
      carry_.assign(junction_, cut);
      fed_ += piece.size();
      return;
    }
    // Settle the carried bytes with just enough of the piece behind them; the
    // cut then lies inside the piece, and the rest is scanned in place.
    junction_ = carry_;
    junction_.append(piece.substr(0, f));
    const std::size_t cut = Scan(junction_, 0, carriedFrom, false, out);
    begin = cut - carry_.size();
    carry_.clear();
  }
  const std::size_t cut = Scan(piece, begin, fed_, false, out);
  carry_.assign(piece.substr(cut));
  fed_ += piece.size();
}

void StreamReplacer::Finish(std::string& out) {
  Scan(carry_, 0, fed_ - carry_.size(), true, out);
  carry_.clear();
}

}  // namespace text
