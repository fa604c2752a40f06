// Bytes of the system ANSI code page, as files in the code page hold them.
//
// Nothing here decodes or converts a text. Where the engine must know where
// characters begin in such bytes (search.h, replace.h) it follows one fixed
// rule, the same for every code page: a byte below 0x80 is a character by
// itself; a byte of 0x80 or above starts a double-byte character and the
// byte after it belongs to that character, whatever its value.
#pragma once

#include <string>
#include <vector>

namespace text {

// Bytes of the ANSI code page without a NUL byte. Absent and empty are the
// same value, so the empty string serves for both.
using AnsiText = std::string;

// Bytes of explicit length; NUL bytes are ordinary here.
using ByteBlock = std::vector<char>;

// The bytes before the first NUL, or the whole block.
AnsiText BytesToText(const ByteBlock& block);

}  // namespace text
