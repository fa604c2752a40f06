// The controls hold UTF-16; the program's texts are bytes of the ANSI code
// page. These two conversions take a text through a control and back byte for
// byte: every byte sequence that the code page maps to a character and back
// unchanged goes as that character, and every other byte (a lone lead byte, a
// byte the code page leaves unmapped) goes as U+DC80 + byte, a code unit that
// no code page conversion produces. Only a lone one is read back as a byte:
// the same unit after a high surrogate is the low half of a character beyond
// the 16-bit range, which converts as the platform converts it.
#pragma once

#include <string>
#include <string_view>

#include "text/ansi_text.h"

namespace ui {

std::wstring ToWide(std::string_view ansi);
text::AnsiText ToAnsi(std::wstring_view wide);

}  // namespace ui
