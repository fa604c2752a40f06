// Names of files and types as characters, and the section names that keep
// them in the profile files.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/encoding.h"

namespace text {

// "[" to "<" and "]" to ">": a path or a type as a section name. The
// conversion is reversible for every name without "<" and ">", which no file
// name holds.
WideText EscapeSectionName(std::u16string_view name);
// "<" to "[" and ">" to "]".
WideText UnescapeSectionName(std::u16string_view name);

// Elements between separators; a trailing separator adds no empty element,
// and the empty text gives none.
std::vector<WideText> SplitText(std::u16string_view text, std::u16string_view separator);

// Without its leading and trailing blanks: U+0020 and the full-width space
// U+3000, the code page's A1 A1.
WideText TrimSpaces(std::u16string_view text);

// A number in decimal digits, with a leading "-" when negative.
WideText NumberText(std::int32_t value);

// ASCII bytes as the characters they are.
WideText Ascii(std::string_view ascii);

// The length of a text as the code page counts it: one for each ASCII
// character and each unit that stands for a code page byte, two for every
// other character.
std::size_t CodePageLength(std::u16string_view text);

}  // namespace text
