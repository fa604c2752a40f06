// File access shared by the batch jobs and the stores: opening with the
// sharing the program relies on, and reading whole files. Paths are
// characters, any the file system holds, of any length the platform accepts
// (see long_path.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

// Moves the handle's position to `position` bytes from the start.
bool SeekTo(HANDLE file, std::uint64_t position);
// Reads exactly `n` bytes at the handle's position; false at an error or
// the end of the file.
bool ReadExactly(HANDLE file, char* p, std::size_t n);

// The operations by which the file code changes what is on disk, each told
// to the test seam's recorder (file_faults.h).
// Writes every byte at the handle's current position.
bool WriteAll(HANDLE file, std::string_view bytes);
// Sends the file's bytes to the disk.
bool FlushFile(HANDLE file);
// Ends the file at the handle's current position.
bool CutFile(HANDLE file);
// Moves `from` over `to`; with `writeThrough` only once it is on the disk.
bool RenameFile(const std::wstring& from, const std::wstring& to, bool writeThrough);
bool RemoveFile(const std::wstring& path);
// Puts `replacement` in the place of `target` with ReplaceFileW, which keeps
// the target's streams and rights. The platform cannot be asked to put it on
// the disk at once: it reaches the disk with the volume's next flush.
bool SwapFile(const std::wstring& target, const std::wstring& replacement);
// Tells the recorder of a file just made empty at `path`.
void NoteCreated(const std::wstring& path);

// Starts a large file's bytes going to the disk while more are written: once
// every so many bytes a flush begins on a helper thread, so that the flush
// that must end the writing has little left to wait for. Does not stand for
// that flush.
class WriteBehind {
 public:
  explicit WriteBehind(HANDLE file) : file_(file) {}
  ~WriteBehind() { Finish(); }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  void Wrote(std::uint64_t bytes);
  // Waits for a flush under way.
  void Finish();

 private:
  HANDLE file_;
  std::uint64_t unflushed_ = 0;
  std::thread flushing_;
};

// The full path of an open file as the file system names it, links
// resolved, in the long form ("\\?\C:\..." or "\\?\UNC\..."); empty
// where the platform cannot tell.
std::wstring FinalPathOf(HANDLE file);

// The file's index on its volume, asked of the file alone (the numbers
// GetFileInformationByHandle gives as nFileIndexHigh and nFileIndexLow).
std::optional<std::uint64_t> FileIndexOf(HANDLE file);
// `path` made full, in the long form.
std::wstring FullLongPath(const std::wstring& path);

}  // namespace win
