#include "win/name_fold.h"

#include <windows.h>

#include <string>

namespace win {

namespace {

// Characters that no case table folds: the ideographs, kana and Hangul that
// most names here are made of, their punctuation, and the halves of pairs
// (the file system's table has no characters beyond U+FFFF).
bool Caseless(char16_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

text::WideText FoldCase(std::u16string_view name) {
  text::WideText folded(name);
  bool plain = true;  // only ASCII and caseless characters
  for (char16_t& c : folded) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    else if (c >= 0x80 && !Caseless(c)) plain = false;
  }
  if (plain) return folded;
  // One unit for one unit, the same for every user: the invariant locale's
  // upper case, as the file system's table has it.
  std::wstring wide(name.begin(), name.end());
  std::wstring upper(wide.size(), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                    upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0) !=
      static_cast<int>(upper.size()))
    return folded;
  return text::WideText(upper.begin(), upper.end());
}

}  // namespace win
