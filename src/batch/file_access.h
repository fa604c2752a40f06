// File access shared by the batch jobs and the stores: opening with the
// sharing the program relies on, and reading whole files. Paths are ANSI
// bytes; any length the platform accepts is taken (see long_path.h).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "text/ansi_text.h"

namespace batch {

// Owns a Win32 file handle; closes it when it goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { reset(); }
  FileHandle(FileHandle&& other) noexcept : handle_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  explicit operator bool() const { return valid(); }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// An existing file for reading and writing, others may read and write it.
// Fails for a missing file, a read-only file, a directory, a file held
// without sharing, and the empty path.
FileHandle OpenForUpdate(std::string_view path);
// A file for writing only, created or cut to zero length. Fails for an
// existing read-only, hidden or system file, and the empty path.
FileHandle OpenForRewrite(std::string_view path);
// Whether FindFirstFileA finds an entry for the path (file or directory).
bool PathExists(std::string_view path);

struct WholeFile {
  text::ByteBlock content;
  bool complete = false;  // opened and read to its end
};
WholeFile ReadWholeFile(std::string_view path);

// Writes every byte at the handle's current position.
bool WriteAll(HANDLE file, std::string_view bytes);

}  // namespace batch
