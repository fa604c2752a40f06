// How a changed file's new content goes in.
//
// A new file written beside the old one and swapped in when complete leaves
// the file wholly old or wholly new, whatever happens; but the swap puts a new
// file in the old one's place, and so it is used only where that new file
// keeps everything the old one had: a single name (no other hard link, not
// reached through a link), nobody else holding it open, and the same owner
// and access rights. Anywhere else the new bytes are written into the file
// itself, after the bytes they overwrite have been saved to the journal and
// flushed to disk, so that a failure or a kill still ends wholly old.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "win/file_access.h"
#include "win/journal.h"

namespace win {

// How a new file is swapped in; chosen once at start-up.
enum class SwapMethod {
  kReplaceFile,  // the platform's ReplaceFileW, one step keeping streams and rights
  kRename,       // a write-through rename, attributes, times and rights carried over
  kNone,         // no swap keeps a file's permissions here: every change goes in place
};

struct WriteSetup {
  SwapMethod swap = SwapMethod::kRename;
  // Where in-place changes keep what undoes them; empty: none can be made.
  std::wstring journalFolder;
};

// A file that a job changes, open for reading and writing with the sharing
// the program promises others.
class TargetFile {
 public:
  // `path` as LongPath gives it. Check valid(); error() tells why not.
  explicit TargetFile(std::wstring path);
  bool valid() const { return handle_.valid(); }
  DWORD error() const { return error_; }
  HANDLE handle() const { return handle_.get(); }
  const std::wstring& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // The volume and index that tell this file from any other.
  std::uint64_t identity() const { return identity_; }
  // Whether a new file swapped into its place would be this file still for
  // everyone who uses it. Asked only of a file about to change.
  bool swappable() const;
  void Close() { handle_.reset(); }

 private:
  std::wstring path_;
  FileHandle handle_;
  DWORD error_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t identity_ = 0;
  bool mayBeSwapped_ = false;  // by what opening it told
};

class NewFileBeside;

// The bytes of a target from one offset on being replaced.
class FileChange {
 public:
  // Starts replacing the bytes of `target` from `from` on. The job has read
  // the old bytes up to `readTo` (at least `from`) through the target's
  // handle; ReadOld goes on from there. In place, where the old bytes are
  // read whole before anything is written, `seeRest` is shown those from
  // `readTo` on as they are read. Check valid().
  FileChange(const WriteSetup& setup, JournalSlot& slot, TargetFile& target, std::uint64_t from,
             std::uint64_t readTo, const SeenBytes& seeRest = {});
  // An uncommitted change is undone: the target keeps its old bytes.
  ~FileChange();
  FileChange(const FileChange&) = delete;
  FileChange& operator=(const FileChange&) = delete;

  bool valid() const { return valid_; }
  DWORD error() const { return error_; }
  bool inPlace() const { return inPlace_; }

  // The next old bytes: the count read (0 at the end), or -1.
  std::int64_t ReadOld(char* buffer, std::size_t want);
  // Appends new bytes; false on failure (the change is then lost).
  bool Write(std::string_view bytes);
  // Puts the change in; false (with error()) leaves the old bytes.
  bool Commit();

 private:
  bool Fail();

  JournalSlot& slot_;
  TargetFile& target_;
  std::unique_ptr<NewFileBeside> next_;  // the swap's new file
  std::uint64_t readAt_ = 0;             // in place: offset into the saved bytes
  DWORD error_ = 0;
  bool valid_ = false;
  bool inPlace_ = false;
  bool done_ = false;
};

// Makes the file at `path` hold exactly `content`, by a swap or in place as
// above; a missing file is created. On failure the file keeps its content.
bool ReplaceContentWhole(const WriteSetup& setup, std::u16string_view path, std::string_view content);

}  // namespace win
