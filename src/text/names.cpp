/*
 * Turns paths and type names into section names and back by swapping brackets, splits and trims
 * texts, and counts a text's length as the code page does. The functions keep no state.
 */
#include "text/names.h"

#include <string>

namespace text {
namespace {

// Works on a copy in one pass; a unit that matches from1 is not tested against from2, so the two
// swaps cannot chain.
WideText Swapped(std::u16string_view name, char16_t from1, char16_t to1, char16_t from2,
                 char16_t to2) {
  WideText out(name);
  for (char16_t& c : out) {
    if (c == from1) c = to1;
    else if (c == from2) c = to2;
  }
  return out;
}

bool Blank(char16_t c) { return c == u' ' || c == u'\u3000'; }

}  // namespace

WideText EscapeSectionName(std::u16string_view name) { return Swapped(name, u'[', u'<', u']', u'>'); }

WideText UnescapeSectionName(std::u16string_view name) {
  return Swapped(name, u'<', u'[', u'>', u']');
}

std::vector<WideText> SplitText(std::u16string_view text, std::u16string_view separator) {
  std::vector<WideText> parts;
  // An empty text gives no parts even when the separator is empty; an empty separator would match
  // at every point, so the whole text becomes one part.
  if (text.empty()) return parts;
  if (separator.empty()) {
    parts.emplace_back(text);
    return parts;
  }
  std::size_t cut = 0;
  for (std::size_t hit; (hit = text.find(separator, cut)) != std::u16string_view::npos;) {
    parts.emplace_back(text.substr(cut, hit - cut));
    cut = hit + separator.size();
  }
  // A trailing separator leaves cut at the end and adds nothing, but leading and doubled ones give
  // empty parts: ";a;;" split by ";" gives "", "a", "".
  if (cut < text.size()) parts.emplace_back(text.substr(cut));
  return parts;
}

WideText TrimSpaces(std::u16string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return WideText(text);
}

WideText NumberText(std::int32_t value) { return Ascii(std::to_string(value)); }

WideText Ascii(std::string_view ascii) { return WideText(ascii.begin(), ascii.end()); }

std::size_t CodePageLength(std::u16string_view text) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A low surrogate that IsByteUnit rejects adds nothing; after a high surrogate the pair has
    // already counted 2. For example, "a中" counts 1 + 2 = 3.
    if (c >= 0xDC00 && c <= 0xDFFF && !IsByteUnit(text, i)) continue;  // the pair counted it
    length += c < 0x80 || IsByteUnit(text, i) ? 1 : 2;
  }
  return length;
}

}  // namespace text
