// What undoes an interrupted change, kept beside the program.
//
// Each worker of a run owns one slot: a file in the journal folder that it
// holds open without sharing for as long as it lives. Before a file is
// changed in place, the slot saves the bytes that will be overwritten with
// what identifies the file, and flushes them to disk; before a temporary file
// is made beside a file, the slot notes its name. A slot whose process ended
// normally is removed; one left by a killed process is read at the next start
// by RecoverJournal, which rolls the in-place change back and removes the
// temporary file, never touching a file that the program did not write.
// The slot's one record is for the change at hand: each note or saving
// takes the place of the one before.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "win/file_access.h"

namespace win {

// Shown bytes in order as they are read, for a caller that needs them too.
using SeenBytes = std::function<void(std::string_view)>;

class JournalSlot {
 public:
  // The folder is made when the slot is first written to.
  explicit JournalSlot(std::wstring folder);
  // Removes the slot's file unless an in-place change in it could not be
  // undone: that is left for the next start.
  ~JournalSlot();
  JournalSlot(const JournalSlot&) = delete;
  JournalSlot& operator=(const JournalSlot&) = delete;

  // Notes the name of a temporary file about to be made, so that a kill
  // before it is swapped in or removed does not leave it for good. Nothing is
  // flushed: a lost note costs at most a left-over temporary file.
  void NoteTemporary(std::wstring_view name);

  // Saves the bytes of `target` from `from` to `oldSize`, with its name and
  // identity, and flushes them to disk; `seen` is shown them as they are
  // read. False (and the platform's error set) when that fails: the target
  // must then stay unchanged.
  bool SaveOldBytes(HANDLE target, std::wstring_view name, std::uint64_t from,
                    std::uint64_t oldSize, const SeenBytes& seen = {});
  // Up to `want` saved bytes from `offset` (counted from `from`): the count
  // read, or -1.
  std::int64_t ReadOld(std::uint64_t offset, char* buffer, std::size_t want);
  // Writes the saved bytes back and cuts the target to its old size; the
  // saved entry goes when that has reached the disk. Where this fails, the
  // entry is left for the next start and the slot takes a new file.
  bool RestoreInto(HANDLE target);
  // The change is complete on disk: the saved entry is no longer needed.
  void Release();

 private:
  bool Open();
  void LeaveStuckEntry();

  std::wstring folder_;
  std::wstring name_;
  FileHandle file_;
  std::uint64_t from_ = 0, oldSize_ = 0, bytesAt_ = 0;  // of the saved entry
  std::string held_;       // the saved bytes, when few enough to keep
  bool inMemory_ = false;  // served from held_
  bool holdsEntry_ = false;
};

// What the next start found in the journal folder.
struct Recovery {
  int rolledBack = 0;         // files changed in place, put back as they were
  int leftAlone = 0;          // files that changed otherwise since: not touched
  int temporariesRemoved = 0;
};

// Reads every slot that no running program holds, undoes what it records and
// removes it.
Recovery RecoverJournal(const std::wstring& folder);

}  // namespace win
