// Texts between the characters the user sees and the bytes of the system's
// ANSI code page (936 for the people this program is for).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/encoding.h"

namespace win {

// The characters of code page bytes, byte for byte: every sequence that the
// code page maps to a character and back unchanged goes as that character,
// every other byte (a lead byte alone, a byte the code page leaves unmapped)
// as text::ByteUnit of it.
text::WideText FromCodePage(std::string_view bytes);

// The code page bytes of a text: each character in its exact form, each
// byte unit as its byte. Nothing where a character has no exact form: no
// best-fit look-alike (the full-width ￥ for ¥) and no substitute stands in.
std::optional<std::string> ToCodePage(std::u16string_view text);

// The platform's wide form of a text, and back.
inline std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
inline text::WideText Units(std::wstring_view text) { return text::WideText(text.begin(), text.end()); }

}  // namespace win
