// A narrow seam for tests: lets a test make one step of writing a file fail
// the way the platform would (a full disk, a refused swap, a file taken by
// another process at the wrong moment) and look at what is left on disk.
// Product code never sets a hook; with none set every step runs as it is.
#pragma once

#include <windows.h>

#include <functional>

namespace win::faults {

enum class Step {
  kCreateTemp,  // creating the new file beside the target
  kWrite,       // one WriteAll call (any file); half its bytes land first
  kClose,       // closing the new file before it is swapped in
  kSwap,        // ReplaceFileW of the new file onto the target
  kMove,        // MoveFileExW of the new file onto the target
  kJournal,     // saving the bytes an in-place change overwrites
  kWriteInPlace,  // one write of new bytes into the file itself; half land first
  kRestore,     // putting saved bytes back after a failed in-place change
  kCut,         // cutting a file changed in place to its new length
  kFlush,       // flushing a file changed in place before its saved bytes go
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

}  // namespace win::faults
