// A narrow seam for tests. A hook lets a test make one step of writing a
// file fail the way the platform would (a full disk, a refused swap, a file
// taken by another process at the wrong moment) and look at what is left on
// disk; a recorder hears every operation that changes what is on disk, so
// that a test can rebuild the disk a power cut would leave at any moment.
// Product code never sets either; with none set every step runs as it is.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace win::faults {

enum class Step {
  kCreateTemp,    // creating the new file beside the target
  kWrite,         // one WriteAll call (any file); half its bytes land first
  kClose,         // closing the new file before it is swapped in
  kSwap,          // ReplaceFileW of the new file onto the target
  kMove,          // MoveFileExW of the new file onto the target
  kJournal,       // saving the bytes an in-place change overwrites
  kWriteInPlace,  // one write of new bytes into the file itself; half land first
  kRestore,       // putting saved bytes back after a failed in-place change
  kCut,           // cutting a file changed in place to its new length
  kFlush,         // flushing a file changed in place before its saved bytes go
  kFlushNew,      // flushing the new file before it is swapped in
  kRelease,       // marking a journal entry done
};

// Runs before each step. Answering 0 lets the step run; any other value makes
// the step fail with that error code instead. The hook may change files
// itself (for instance delete the target before answering
// ERROR_UNABLE_TO_MOVE_REPLACEMENT) to stand for what the platform did.
using Hook = std::function<DWORD(Step)>;

// Sets or (with an empty hook) removes the hook. Not for use while a job runs.
void SetHook(Hook hook);

// Used by the file writer: 0 or the error the step must fail with.
DWORD Check(Step step);

// What a file operation did to the disk. Paths are full and plain.
struct Event {
  enum class Kind {
    kCreate,  // a new, empty file at `path`
    kWrite,   // `bytes` written at `offset` of `path`
    kCut,     // `path` cut (or extended) to `offset` bytes
    kFlush,   // `path`'s bytes reached the disk
    kRename,  // `path` moved over `to`; `durable` with write-through
    kDelete,  // `path` removed
  };
  Kind kind;
  std::wstring path;
  std::wstring to;
  std::uint64_t offset = 0;
  std::string bytes;
  bool durable = false;
};
using Recorder = std::function<void(const Event&)>;

// Sets or (with an empty one) removes the recorder. Not while a job runs.
void SetRecorder(Recorder recorder);
bool Recording();
// Used by the file code after each operation that succeeded.
void Note(const Event& event);
// The plain full path of an open file, for a note.
std::wstring PathOf(HANDLE file);

}  // namespace win::faults
