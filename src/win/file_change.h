// How a changed file's new content goes in.
//
// A new file written beside the old one, flushed to disk and swapped in when
// complete leaves the file wholly old or wholly new, whatever happens; but
// the swap puts a new file in the old one's place, and so it is used only
// where that new file keeps everything the old one had: a single name (no
// other hard link, not reached through a link), nobody else holding it open
// (not even with deletion shared), and the same owner and access rights.
// Anywhere else the new bytes are written into the file itself, after the
// bytes they overwrite have been saved to the journal with what derives the
// new bytes from them and flushed to disk, so that a failure, a kill or a
// power cut still ends wholly old or wholly new. Either way, a file that
// another program changes while the job works on it is left as it was.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/recipe.h"
#include "win/file_access.h"
#include "win/journal.h"
#include "win/journal_record.h"

namespace win {

// How a new file is swapped in; chosen once at start-up.
enum class SwapMethod {
  kReplaceFile,  // the platform's ReplaceFileW, one step keeping streams and rights
  kRename,       // a write-through rename, attributes, times and rights carried over
  kNone,         // no swap keeps a file's permissions here: every change goes in place
};

class UndoLog;

struct WriteSetup {
  SwapMethod swap = SwapMethod::kRename;
  // Where in-place changes keep what undoes them; empty: none can be made.
  std::wstring journalFolder;
  // Where a run keeps what undoes it as a whole, if anywhere.
  UndoLog* undo = nullptr;
};

// The setup the program runs with on the platform it finds itself on, with
// its journal in `journalFolder`.
WriteSetup ShippedWriteSetup(std::wstring journalFolder);

enum class ChangeFault {
  kNone,
  kSystemError,       // the platform's error code says why
  kNoJournal,         // what undoes a change in place could not be saved
  kChangedMeanwhile,  // another program changed the file while the job worked on it
};
struct ChangeFailure {
  ChangeFault fault = ChangeFault::kNone;
  DWORD error = 0;
};

// What a file was when a job opened it, so that a later look by its path
// tells whether another program has written to it since.
struct FileStamp {
  std::wstring path;
  std::uint64_t size = 0;
  FILETIME lastWrite{};
  bool ChangedSince() const;
  // The same asked through an open handle of the file.
  bool ChangedSince(HANDLE file) const;
};

// The volume serial number of the folder last met, for a worker that opens
// many files folder by folder: the number is asked of the volume, which
// under the compatibility layer is a round trip to a service, and every
// file of a folder lies on the folder's volume. Kept for one run.
class FolderVolume {
 public:
  // The serial number of the volume of `file`, opened at `path`.
  std::optional<std::uint32_t> SerialOf(const std::wstring& path, HANDLE file);

 private:
  std::wstring folder_;
  std::uint32_t serial_ = 0;
};

// A file that a job changes, open for reading and writing with the sharing
// the program promises others.
class TargetFile {
 public:
  // `path` as LongPath gives it. Check valid(); error() tells why not.
  // `volume`, where given, answers for the volume of the file's folder.
  explicit TargetFile(std::wstring path, FolderVolume* volume = nullptr);
  bool valid() const { return handle_.valid(); }
  DWORD error() const { return error_; }
  HANDLE handle() const { return handle_.get(); }
  const std::wstring& path() const { return path_; }
  // The size it had when opened, which the job reads.
  std::uint64_t size() const { return stamp_.size; }
  const FileStamp& stamp() const { return stamp_; }
  // The volume and index that tell this file from any other.
  const FileIdentity& identity() const { return identity_; }
  std::uint64_t identityKey() const;
  // Whether its size or last-write time is no longer what it was when
  // opened: another program has written to it. Asked through the handle, or
  // by the path when the handle has been closed.
  bool ChangedSinceOpened() const;
  // The full path the file system knows the file by, in the long form, to
  // name it in the journal.
  std::wstring JournalName() const;
  void Close() { handle_.reset(); }
  // The open handle, for a change that goes on after the job.
  FileHandle TakeHandle() { return std::move(handle_); }
  // Its attributes before the run made it changeable, for an undo.
  void NoteAttributesBefore(DWORD attributes) { attributesBefore_ = attributes; }
  DWORD attributesBefore() const { return attributesBefore_; }

  enum class Swap { kKeepsFile, kNot, kChanged };
  // Whether a new file swapped into its place would be this file still for
  // everyone who uses it. Asked only of a file about to change: it closes
  // the file and opens it again to see whether another program holds it,
  // and answers kChanged (or leaves the target invalid) where what it then
  // finds is no longer the file the job read.
  Swap SwapKeepsFile();

 private:
  // Opens the path with the program's access and `share`; false with `error`.
  bool Open(DWORD share, DWORD& error);
  // The identity of the open file, as IdentityOf gives it.
  std::optional<FileIdentity> IdentityNow(FolderVolume* volume) const;

  std::wstring path_;
  FileHandle handle_;
  DWORD error_ = 0;
  FileStamp stamp_;
  FileIdentity identity_;
  bool mayBeSwapped_ = false;  // by what opening it told
  DWORD attributesBefore_ = FILE_ATTRIBUTE_NORMAL;
};

class NewFileBeside;

// What an undo needs of a file whose change is held, as it was before the
// run: the log that keeps it (none: no undo), its attributes and times.
struct OldState {
  UndoLog* log = nullptr;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  FILETIME created{}, written{};
};

// Changes held back so that they reach the disk together: on many file
// systems a flush of many small files at once costs little more than the
// flush of one. Swaps: at Commit every held new file is flushed, and then
// each is swapped in, in the order held. Small changes in place: their
// records go to the journal in one flushed write, every file is written,
// then flushed, and one write releases them all; a file that fails is put
// back alone. A held change whose file another program wrote to meanwhile
// is not made. Each held change's outcome goes to the callback it was held
// with. What is held when the batch goes is committed.
class ChangeBatch {
 public:
  // The slot holds the notes of the held swaps' new files and the record of
  // the held changes in place.
  explicit ChangeBatch(JournalSlot& slot);
  ~ChangeBatch();
  ChangeBatch(const ChangeBatch&) = delete;
  ChangeBatch& operator=(const ChangeBatch&) = delete;

  bool empty() const { return swaps_.empty() && inPlace_.empty(); }
  // Holds enough to be worth committing now.
  bool full() const;
  // Whether a change of that file is held.
  bool Holds(const FileIdentity& file) const;
  void Commit();

  // Called once a held change is in (a failure of kNone) or has failed.
  using Done = std::function<void(const ChangeFailure&)>;
  void HoldSwap(std::unique_ptr<NewFileBeside> next, FileStamp target, FileIdentity identity,
                std::uint64_t bytes, Done done, OldState old = {});
  // A change in place of a small file, open as `file`: its record (a saved
  // one with its old bytes, or patches) and, for a saved one, the new bytes
  // from `from` on.
  void HoldInPlace(GroupEntry entry, std::string newBytes, FileHandle file, FileStamp target, Done done,
                   OldState old = {});

  // A file no larger than this may have its change in place held.
  static constexpr std::uint64_t kSmallFile = 64u << 10;

 private:
  struct HeldSwap;
  struct HeldInPlace;
  void CommitSwaps();
  void CommitInPlace();

  JournalSlot& slot_;
  std::vector<HeldSwap> swaps_;
  std::vector<HeldInPlace> inPlace_;
  std::uint64_t swapBytes_ = 0, inPlaceBytes_ = 0;
};

// Whether a change may be held back in a batch.
struct Deferral {
  ChangeBatch* batch = nullptr;
  ChangeBatch::Done done;
  bool held = false;  // set once the change has been handed to the batch
};

// What a change from `from` on is.
struct ChangePlan {
  std::uint64_t from = 0;    // the first byte that changes
  std::uint64_t readTo = 0;  // the job has read this far through the target's handle
  text::Recipe recipe;       // how the new bytes follow from the old ones from `from` on
  // In place, where the old bytes are read whole before anything is
  // written, shown those from `readTo` on as they are read.
  SeenBytes seeRest;
  // Where given, a swap's Commit, and a small change in place's, hands it
  // to the batch and answers at once; the outcome comes later. A change in
  // place that is not held commits the batch first.
  Deferral* deferral = nullptr;
};

// The bytes of a target from one offset on being replaced: by a new file
// swapped in, or in place.
class FileChange {
 public:
  virtual ~FileChange() = default;
  virtual bool inPlace() const = 0;
  // The next old bytes: the count read (0 at the end), or -1.
  virtual std::int64_t ReadOld(char* buffer, std::size_t want) = 0;
  // Appends new bytes; false on failure (the change is then lost).
  virtual bool Write(std::string_view bytes) = 0;
  // Puts the change in; false (with failure()) leaves the old bytes. An
  // uncommitted change is undone when it goes.
  virtual bool Commit() = 0;
  const ChangeFailure& failure() const { return failure_; }

 protected:
  // Notes why the change fails, the platform's last error with kSystemError;
  // false.
  bool Fail(ChangeFault fault = ChangeFault::kSystemError, DWORD error = 0);
  ChangeFailure failure_;
};

// Starts the change that `plan` describes, in whichever way keeps the file
// what it is; nothing (and why in `failure`) where it cannot begin.
std::unique_ptr<FileChange> BeginChange(const WriteSetup& setup, JournalSlot& slot,
                                        TargetFile& target, ChangePlan plan, ChangeFailure& failure);

// Writes `replacement` over each patch of the open target (apart, in order,
// each with the bytes it holds now, as long as the replacement), in place:
// the journal holds only those bytes. Held back in the deferral's batch
// where the file is small. A failure leaves the target unchanged.
ChangeFailure PatchInPlace(const WriteSetup& setup, JournalSlot& slot, TargetFile& target,
                           const std::string& replacement, std::vector<Patch> patches, Deferral* deferral);

// Makes the file at `path` hold exactly `content`, by a swap or in place as
// above; a missing file is created. On failure the file keeps its content.
bool ReplaceContentWhole(const WriteSetup& setup, std::u16string_view path, std::string_view content);

// Writes `bytes` at `at`, the end of the open `file` as its writer read it,
// journaled so that an interruption at any point leaves, after recovery,
// the file as it was. Where no journal is set up the bytes are written
// plainly and cut back on failure.
bool AppendDurably(const WriteSetup& setup, HANDLE file, const std::wstring& path,
                   std::uint64_t at, std::string_view bytes);

}  // namespace win
