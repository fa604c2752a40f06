// Text values of the system ANSI code page, handled as bytes.
//
// Nothing here decodes or converts a text. Where an operation must know where
// characters begin it follows one fixed rule, the same for every code page:
// a byte below 0x80 is a character by itself; a byte of 0x80 or above starts a
// double-byte character and the byte after it belongs to that character,
// whatever its value. Positions are 1-based and count bytes; a search that
// finds nothing answers -1.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Bytes of the ANSI code page without a NUL byte. Absent and empty are the
// same value, so the empty string serves for both.
using AnsiText = std::string;

// Bytes of explicit length; NUL bytes are ordinary here.
using ByteBlock = std::vector<char>;

std::int32_t TextLength(std::string_view text);
AnsiText ConcatTexts(std::initializer_list<std::string_view> parts);
// 0 when equal; otherwise the sign of the first unsigned byte difference,
// a text sorting before any longer text that it begins.
int CompareTexts(std::string_view a, std::string_view b);

// Position of the first occurrence of `sought` that begins at a character
// start, walking by characters from max(start, 1). With ignoreCase the ASCII
// letters match either case, second bytes of double-byte characters included.
// An empty sought text is never found.
std::int32_t FindText(std::string_view text, std::string_view sought,
                      std::int32_t start = 1, bool ignoreCase = false);
// Position of the last occurrence (occurrences may overlap), or -1.
std::int32_t FindTextReverse(std::string_view text, std::string_view sought);

AnsiText TakeRight(std::string_view text, std::int32_t n);
// Drops leading and trailing blanks: 0x20 and the full-width space A1 A1
// where it starts a character.
AnsiText TrimSpaces(std::string_view text);
// Elements between separators; a trailing separator adds no empty element.
std::vector<AnsiText> SplitText(std::string_view text, std::string_view separator);

// The bytes before the first NUL, or the whole block.
AnsiText BytesToText(const ByteBlock& block);
AnsiText NumberToText(std::int32_t value);

// Whether a byte starts a double-byte character under the fixed rule.
constexpr bool IsLeadByte(unsigned char byte) { return byte >= 0x80; }

}  // namespace text
