// File access shared by the batch jobs and the stores: opening with the
// sharing the program relies on, and reading whole files. Paths are
// characters, any the file system holds, of any length the platform accepts
// (see long_path.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "text/ansi_text.h"
#include "text/encoding.h"
#include "win/handles.h"

namespace win {

// Bytes read, written or copied per call by the file code.
inline constexpr std::size_t kPiece = 1u << 20;

// An existing file for reading and writing, others may read and write it.
// Fails for a missing file, a read-only file, a directory, a file held
// without sharing, and the empty path.
FileHandle OpenForUpdate(std::u16string_view path);
// A file for writing only, created or cut to zero length. Fails for an
// existing read-only, hidden or system file, and the empty path.
FileHandle OpenForRewrite(std::u16string_view path);
// Whether FindFirstFileW finds an entry for the path (file or directory).
bool PathExists(std::u16string_view path);

struct WholeFile {
  text::ByteBlock content;
  bool complete = false;  // opened and read to its end
};
WholeFile ReadWholeFile(std::u16string_view path);

// Writes every byte at the handle's current position.
bool WriteAll(HANDLE file, std::string_view bytes);

}  // namespace win
