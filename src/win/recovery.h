// What the next start (and each run, at its start and end) does with the
// journal entries that an interrupted change left.
//
// A file is rolled back only when its bytes are a state the interrupted
// change itself could have left, by a kill or by a power cut: from where the
// change began, each page of the file holds the new bytes up to some point
// and the old bytes after it (zeros where the file grew past its old end),
// and its length lies between what the change began and ended with. Any
// other state means someone wrote to the file after the interruption: it is
// left as it is, and the saved old bytes are kept in a dated folder inside
// the journal folder, with a text naming the file and the byte they start
// at; the program never deletes such a folder. An entry whose file cannot be
// reached now (held by another program, its drive missing) stays for later;
// until it is resolved, no run changes that file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win/journal_record.h"

namespace win {

struct RecoveredFile {
  enum class Outcome {
    kPutBack,        // rolled back to its content before the interrupted change
    kKeptAside,      // changed since: left alone, its old bytes kept in `keptIn`
    kWaiting,        // could not be opened now (`error`): tried again later
    kVolumeMissing,  // its drive or share is not there: tried again later
  };
  std::wstring path;  // as the journal names it, without the long form's prefix
  Outcome outcome = Outcome::kPutBack;
  std::wstring keptIn;  // with kKeptAside: the folder holding the old bytes
  DWORD error = 0;      // with kWaiting
};

struct Recovery {
  std::vector<RecoveredFile> files;  // every entry that concerned a file
  // The files whose entries still wait: no change may touch them.
  std::vector<FileIdentity> waiting;
  int temporariesRemoved = 0;
};

// Reads every slot in `folder` that no running program holds, resolves what
// it records, and removes it unless it must wait.
Recovery RecoverJournal(const std::wstring& folder);

}  // namespace win
