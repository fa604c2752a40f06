#include "text/ansi_text.h"

#include <algorithm>
#include <cstring>

#include "text/search.h"

namespace text {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

// Length in bytes of the character that starts at `pos`.
std::size_t CharacterLength(std::string_view s, std::size_t pos) {
  return IsLeadByte(static_cast<unsigned char>(s[pos])) && pos + 1 < s.size() ? 2 : 1;
}

bool BlankAt(std::string_view s, std::size_t pos) {
  if (s[pos] == ' ') return true;
  return s.compare(pos, 2, "\xA1\xA1") == 0;
}

std::int32_t ToPosition(std::size_t index) {
  return index == kNpos ? -1 : static_cast<std::int32_t>(index + 1);
}

}  // namespace

std::int32_t TextLength(std::string_view text) { return static_cast<std::int32_t>(text.size()); }

AnsiText ConcatTexts(std::initializer_list<std::string_view> parts) {
  std::size_t total = 0;
  for (auto p : parts) total += p.size();
  AnsiText out;
  out.reserve(total);
  for (auto p : parts) out.append(p);
  return out;
}

int CompareTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n != 0) {
    if (int c = std::memcmp(a.data(), b.data(), n)) return c < 0 ? -1 : 1;  // memcmp is unsigned
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::int32_t FindText(std::string_view text, std::string_view sought, std::int32_t start,
                      bool ignoreCase) {
  const std::size_t from = static_cast<std::size_t>(std::max(start, 1) - 1);
  if (sought.empty() || from >= text.size()) return -1;
  return ToPosition(FindAtCharacterStart(text, from, Finder(sought, ignoreCase)));
}

std::int32_t FindTextReverse(std::string_view text, std::string_view sought) {
  if (sought.empty()) return -1;
  const Finder finder(sought, false);
  std::size_t last = kNpos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t hit = FindAtCharacterStart(text, pos, finder);
    if (hit == kNpos) break;
    last = hit;
    pos = hit + CharacterLength(text, hit);  // overlapping occurrences count
  }
  return ToPosition(last);
}

AnsiText TakeRight(std::string_view text, std::int32_t n) {
  if (n <= 0) return {};
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), text.size());
  return AnsiText(text.substr(text.size() - take));
}

AnsiText TrimSpaces(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && BlankAt(text, begin)) begin += text[begin] == ' ' ? 1 : 2;
  // The trailing run must also be found by walking characters: A1 A1 counts
  // only where its first byte starts a character.
  std::size_t end = text.size();
  bool inRun = false;
  for (std::size_t pos = begin; pos < text.size(); pos += CharacterLength(text, pos)) {
    if (BlankAt(text, pos)) {
      if (!inRun) end = pos;
      inRun = true;
    } else {
      inRun = false;
    }
  }
  if (!inRun) end = text.size();
  return AnsiText(text.substr(begin, end - begin));
}

std::vector<AnsiText> SplitText(std::string_view text, std::string_view separator) {
  std::vector<AnsiText> parts;
  if (text.empty()) return parts;
  if (separator.empty()) {
    parts.emplace_back(text);
    return parts;
  }
  const Finder finder(separator, false);
  std::size_t cut = 0;
  for (std::size_t hit; (hit = FindAtCharacterStart(text, cut, finder)) != kNpos;) {
    parts.emplace_back(text.substr(cut, hit - cut));
    cut = hit + separator.size();
  }
  if (cut < text.size()) parts.emplace_back(text.substr(cut));
  return parts;
}

AnsiText BytesToText(const ByteBlock& block) {
  const auto nul = std::find(block.begin(), block.end(), '\0');
  return AnsiText(block.begin(), nul);
}

AnsiText NumberToText(std::int32_t value) { return std::to_string(value); }

}  // namespace text
