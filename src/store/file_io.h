// The few file operations the stores need: rewriting a remembered-text file,
// reading a file whole, and swapping a profile file's new content in only
// when it is complete. They behave as the shared batch file access does, and
// the stores can move over to it once it is part of the build.
#pragma once

#include <windows.h>

#include <string_view>

#include "text/ansi_text.h"

namespace store::fileio {

// Owns a Win32 file handle; closes it when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  explicit operator bool() const { return valid(); }
  HANDLE get() const { return handle_; }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A file for writing only, created or cut to zero length; others may read and
// write it. Fails for an existing read-only, hidden or system file.
Handle OpenForRewrite(std::string_view path);

// Writes every byte at the handle's current position.
bool WriteAll(HANDLE file, std::string_view bytes);

struct WholeFile {
  text::ByteBlock content;
  bool complete = false;  // opened and read to its end
};
// Opened for reading and writing as the batch jobs open their files, so a
// read-only or missing file gives an empty, incomplete answer.
WholeFile ReadWholeFile(std::string_view path);

// Makes the file hold exactly `content`: written to a new file beside it that
// replaces the old one only when complete, keeping its attributes. A missing
// file is created; a read-only one is left as it is.
bool ReplaceContentWhole(std::string_view path, std::string_view content);

}  // namespace store::fileio
