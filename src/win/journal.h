// What undoes an interrupted change, kept beside the program.
//
// Each worker of a run owns one slot: a file in the journal folder that it
// holds open without sharing for as long as it lives. Before a file is
// changed in place, the slot saves the bytes that will be overwritten, with
// what identifies the file and how the change derives its new bytes from
// them, and flushes that to disk; only then is the file written, and the
// entry is released (and that flushed too) once the new bytes are on disk.
// Before a temporary file is made beside a file, the slot notes its name.
// A slot whose process ended normally is removed; one left by a killed
// process or a power cut is read at the next start by RecoverJournal
// (recovery.h). The slot's one record is for the change at hand: each note
// or saving takes the place of the one before.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/file_access.h"
#include "win/journal_record.h"

namespace win {

// Shown bytes in order as they are read, for a caller that needs them too.
using SeenBytes = std::function<void(std::string_view)>;

enum class SaveOutcome {
  kSaved,
  kJournalFailed,  // the journal could not be written: the platform's error says why
  kTargetFailed,   // the file could not be read
};

// What WritePatches writes over each patch.
enum class PatchBytes { kReplacement, kOld };
// Writes the first `count` patches of `record` into the file: the
// replacement over each, or each patch's old bytes. Patches near one another
// go in one write of the span between them (the bytes between read from the
// file and written back as they are): a call costs far more than the bytes
// it carries.
bool WritePatches(HANDLE file, const PatchedRecord& record, PatchBytes bytes, std::size_t count);

class JournalSlot {
 public:
  // The folder is made when the slot is first written to.
  explicit JournalSlot(std::wstring folder);
  // Removes the slot's file unless an in-place change in it could not be
  // undone: that is left for the next start.
  ~JournalSlot();
  JournalSlot(const JournalSlot&) = delete;
  JournalSlot& operator=(const JournalSlot&) = delete;

  // Notes a temporary file about to be made, so that a kill before it is
  // swapped in or removed does not leave it for good; the note names every
  // temporary file of the slot that is not yet forgotten. Nothing is
  // flushed: a lost note costs at most a left-over temporary file of the
  // program's own name.
  void NoteTemporary(const TemporaryRecord& record);
  // The temporary file is gone, swapped in or removed: the next note leaves
  // it out.
  void ForgetTemporary(std::wstring_view temporary);
  // Sends the notes to the disk, so that the temporary files they name are
  // never there after a power cut without them.
  void FlushNotes();

  // Whether the slot can hold a record: asked where a change would go in
  // place only because that writes less, so that a journal that cannot be
  // written leaves it to the swap. A slot that could not be opened is not
  // tried again.
  bool CanSave();

  // Saves the bytes of `target` from `record.from` to `record.oldSize` with
  // the record, which names the target and its identity, and flushes them to
  // disk; `seen` is shown the bytes as they are read. Anything but kSaved
  // (with the platform's error set) means the target must stay unchanged.
  SaveOutcome SaveOldBytes(HANDLE target, SavedRecord record, const SeenBytes& seen = {});
  // Saves a change that writes one replacement over ranges of a file, whose
  // old bytes the record holds, and flushes it. False (with the platform's
  // error) means the file must stay unchanged.
  bool SavePatches(const PatchedRecord& record);
  // Saves the changes of a group, whose records hold everything, and
  // flushes them. False (with the platform's error) when it cannot.
  bool SaveGroup(const std::vector<GroupEntry>& entries);
  // Leaves `entries`, changes of the group that could not be put back, on
  // disk for the next start as a group of their own; the slot goes on in a
  // file of its own.
  void LeaveGroup(const std::vector<GroupEntry>& entries);

  // Up to `want` saved bytes from `offset` (counted from `from`): the count
  // read, or -1.
  std::int64_t ReadOld(std::uint64_t offset, char* buffer, std::size_t want);
  // Writes the saved bytes back (each patch's, for patches) and cuts the
  // target to its old size; the saved entry goes when that has reached the
  // disk. Where this fails, the entry is left for the next start and the
  // slot takes a new file.
  bool RestoreInto(HANDLE target);
  // The change is complete on disk: the saved entry is marked done, and that
  // mark flushed. False when it could not be: the entry still stands.
  bool Release();

 private:
  bool Open();
  // Before a record is saved: leaves a stuck entry behind, and opens.
  bool MaySave();
  bool WriteRecord(const std::string& record);
  // One write of a whole record with its header, then a flush.
  bool WriteFlushed(RecordKind kind, const std::string& fields, std::string_view saved);
  void LeaveStuckEntry();

  std::wstring folder_;
  std::wstring name_;
  FileHandle file_;
  std::uint64_t from_ = 0, oldSize_ = 0, bytesAt_ = 0;  // of the saved entry
  std::vector<TemporaryRecord> temporaries_;  // noted and not yet gone
  PatchedRecord patched_;  // of the saved entry, where it is one of patches
  bool patches_ = false;
  std::string held_;       // the saved bytes, when few enough to keep
  bool inMemory_ = false;  // served from held_
  bool holdsEntry_ = false;
  bool cannotOpen_ = false;  // CanSave found that the slot cannot be opened
};

}  // namespace win
