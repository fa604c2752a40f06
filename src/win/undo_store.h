// What the last run keeps so that it can be undone, in a folder of its own
// beside the journal.
//
// For each file whose content the run changed: the old content (the old
// file itself, kept by a second name in the store, where the change swapped
// a new file into its place; else the old bytes from where the change
// began), the file's attributes and times before the run, and what the file
// was when the run left it, by which an undo tells whether anyone has
// written to it since. Entries are appended as the run goes and read back
// whole: a power cut may tear the last one, which is then left out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "win/file_change.h"
#include "win/journal_record.h"

namespace win {

struct UndoEntry {
  enum class Kept : std::uint8_t {
    kOldFile = 1,   // `data` is the old file itself
    kOldBytes = 2,  // `data` holds at `at` the old bytes from `from` to the old end
    // `data` holds at `at` the journal's fields of a change that kept the
    // size: the replacement the run wrote over ranges, and each range's old
    // bytes (`from` is where the first begins).
    kOldPatches = 3,
  };
  std::wstring path;  // the file's full final path, in the long form
  Kept kept = Kept::kOldFile;
  std::wstring data;  // the name of the file in the store that keeps it
  std::uint64_t at = 0, size = 0;  // kOldBytes: where in `data`, how many
  std::uint64_t sum = 0;           // kOldBytes: their checksum
  std::uint64_t from = 0;
  bool restored = false;  // put back by an undo cut short
  // An undo began to put the old bytes back. kOldBytes: when the file's
  // bytes from `from` on, as the run left them, had the checksum `afterSum`;
  // a kill amid it leaves the next start to roll the file back to them with
  // a time of its own, and the bytes still tell the file as the run left it.
  // kOldPatches: a kill amid it leaves the next start to finish it.
  bool begun = false;
  std::uint64_t afterSum = 0;
  // Before the run.
  DWORD attributes = 0;
  FILETIME created{}, written{};
  // As the run left it.
  FileIdentity identity;
  std::uint64_t sizeAfter = 0;
  FILETIME writtenAfter{};
};

enum class UndoOutcome {
  kRestored,         // the file holds its bytes, attributes and times of before the run
  kChangedSinceRun,  // someone wrote to it after the run: left alone
  kGone,             // there is no file at its path any more
  kFailed,           // the platform refused (`GetLastError` says why): left as the run left it
};

class UndoStore {
 public:
  explicit UndoStore(std::wstring folder);
  // Writes what is gathered (not to the disk: Flush does).
  ~UndoStore();
  UndoStore(const UndoStore&) = delete;
  UndoStore& operator=(const UndoStore&) = delete;

  // Removes what an earlier run kept; false when some of it stays.
  bool Clear();
  // Keeps the file at `path` by a second name in the store, so that a new
  // file swapped into its place leaves the old one whole; a copy where the
  // store lies on another volume. The name in the store, or none. Only for
  // a file whose swap has been chosen: a change in place would change the
  // kept file with it (and a second name makes the writer choose in place).
  std::optional<std::wstring> KeepOldFile(const std::wstring& path);
  // Copies the bytes of the open `file` from `from` to its end to the end of
  // the store's pack (one file for all: a file each would cost more than
  // the bytes), leaving the file's position as it was. Where they are, or none.
  struct Place {
    std::wstring data;
    std::uint64_t at = 0, size = 0;
    std::uint64_t sum = 0;
  };
  std::optional<Place> KeepOldBytes(HANDLE file, std::uint64_t from);
  // Appends `bytes` to the pack, as KeepOldBytes does.
  std::optional<Place> KeepBytes(std::string_view bytes);
  // Appends an entry, handed to the system at once with the old bytes it
  // names; false when it could not be written whole.
  bool Add(const UndoEntry& entry);
  // Sends everything kept to the disk.
  bool Flush();
  // How many files the run changed, kept or not: saved at its end, and none
  // where it did not reach its end.
  bool SaveChanged(std::size_t changed);
  std::optional<std::size_t> Changed() const;
  // The whole entries, in the order added; an entry added again for the
  // same kept content stands in the place of the first.
  std::vector<UndoEntry> Entries() const;
  // The entries whose old content the store still keeps: not those put back
  // by an undo that was cut short.
  std::vector<UndoEntry> Held() const;
  // Puts the file of `entry` back as it was before the run, where it is
  // still as the run left it; a change of its own, which a kill leaves
  // wholly undone or done (through the journal of `setup`). Notes in the
  // store that the way back in place has begun before it writes.
  UndoOutcome Undo(const UndoEntry& entry, const WriteSetup& setup);
  // Undoes every entry the store still holds, the last change first (a
  // file changed twice goes back through the state between), then empties
  // the store: an undo is not undone. Each entry with its outcome, and the
  // platform's error with kFailed.
  struct Undone {
    UndoEntry entry;
    UndoOutcome outcome;
    DWORD error;
  };
  std::vector<Undone> UndoAll(const WriteSetup& setup);

  const std::wstring& folder() const { return folder_; }

 private:
  std::wstring NewName(const wchar_t* extension);
  bool OpenPack();
  UndoOutcome UndoPatches(const UndoEntry& entry, HANDLE file, const FileIdentity& identity, std::uint64_t length,
                          bool asLeft, std::string_view fields, const WriteSetup& setup);
  // Notes that the way back of `entry` begins, with its bytes as the run
  // left them, on the disk before the first byte is written.
  bool NoteBegun(const UndoEntry& entry, std::uint64_t afterSum);
  bool WritePending();
  std::wstring folder_;
  FileHandle entries_;
  FileHandle pack_;
  std::wstring packName_;
  std::uint64_t packSize_ = 0;  // with what is gathered
  std::string pendingPack_;
  std::uint64_t counter_ = 0;
};

// What one run keeps, told by its workers at once. The first file kept
// clears what the run before kept; beyond `limit` bytes kept (old bytes
// copied, and old files kept, linked or copied), or more than
// kMostInPlace of one file changed in place (an undo reads them whole),
// files are changed without being kept, and counted.
class UndoLog {
 public:
  static constexpr std::uint64_t kMostInPlace = 64u << 20;
  UndoLog(std::wstring folder, std::uint64_t limit);
  // As UndoStore's, within the limit: none past it (the file is then
  // changed without being kept).
  std::optional<std::wstring> KeepOldFile(const std::wstring& path);
  std::optional<UndoStore::Place> KeepOldBytes(HANDLE file, std::uint64_t from, std::uint64_t to);
  std::optional<UndoStore::Place> KeepBytes(std::string_view bytes);
  // A file whose content the run changed: kept as `entry` says, or (none)
  // not kept.
  void Changed(const std::optional<UndoEntry>& entry);
  // Removes the old file kept for a swap that did not go in.
  void Forget(const std::wstring& data);
  // The run moved the time of the open `file` (listed again, with nothing
  // left to change): where the run changed it before, its entry takes the
  // new time, so that the undo still knows it as the run left it.
  void Touched(const FileIdentity& identity, HANDLE file);
  // Sends what was kept to the disk, at the run's end.
  bool Finish();
  std::size_t changed() const;
  std::size_t kept() const;

 private:
  bool Begin();  // under the lock
  mutable std::mutex lock_;
  UndoStore store_;
  std::uint64_t limit_, used_ = 0;
  bool begun_ = false;
  std::size_t changed_ = 0, kept_ = 0;
  using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
  static Key KeyOf(const FileIdentity& id) { return {id.volume, id.indexHigh, id.indexLow}; }
  std::map<Key, UndoEntry> latest_;  // added by this run, the latest of each file
};

// The default limit of a run's undo data: the smaller of 2 GiB and a tenth
// of the space free where `folder` lies.
std::uint64_t DefaultUndoLimit(const std::wstring& folder);

}  // namespace win
