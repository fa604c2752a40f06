#include "win/journal.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "win/file_faults.h"
#include "win/long_path.h"

namespace win {
namespace {

std::string_view HeaderBytes(const RecordHeader& header) {
  return std::string_view(reinterpret_cast<const char*>(&header), kHeaderSize);
}

// Calls `each(first, last, from, length)` for runs of the first `count`
// patches that lie near one another: patches [first, last), a span of
// `length` bytes from `from`.
template <typename Each>
bool ForEachSpan(const PatchedRecord& record, std::size_t count, Each each) {
  // Bytes between two patches that still go in one call: copying this many
  // costs less than one more call (measured under the compatibility layer).
  // A span stays small enough to hold at once.
  constexpr std::uint64_t kMostGap = 32u << 10;
  constexpr std::uint64_t kMostSpan = 1u << 20;
  const std::vector<Patch>& patches = record.patches;
  const std::uint64_t length = record.replacement.size();
  for (std::size_t first = 0; first < count;) {
    const std::uint64_t from = patches[first].offset;
    std::size_t last = first + 1;
    while (last < count && patches[last].offset - (patches[last - 1].offset + length) <= kMostGap &&
           patches[last].offset + length - from <= kMostSpan)
      ++last;
    if (!each(first, last, from, static_cast<std::size_t>(patches[last - 1].offset + length - from)))
      return false;
    first = last;
  }
  return true;
}

}  // namespace

bool WritePatches(HANDLE file, const PatchedRecord& record, PatchBytes bytes, std::size_t count) {
  const std::size_t length = record.replacement.size();
  const auto bytesOf = [&](std::size_t i) -> const std::string& {
    return bytes == PatchBytes::kOld ? record.patches[i].old : record.replacement;
  };
  std::string span;
  return ForEachSpan(record, count,
                     [&](std::size_t first, std::size_t last, std::uint64_t from, std::size_t size) {
                       if (last - first == 1) return SeekTo(file, from) && WriteAll(file, bytesOf(first));
                       // The bytes between the patches are written back as they are.
                       span.resize(size);
                       if (!SeekTo(file, from) || !ReadExactly(file, span.data(), size)) return false;
                       for (std::size_t i = first; i < last; ++i)
                         span.replace(static_cast<std::size_t>(record.patches[i].offset - from), length, bytesOf(i));
                       return SeekTo(file, from) && WriteAll(file, span);
                     });
}

JournalSlot::JournalSlot(std::wstring folder) : folder_(std::move(folder)) {}

JournalSlot::~JournalSlot() {
  file_.reset();
  if (!name_.empty() && !holdsEntry_) RemoveFile(name_);
}

bool JournalSlot::Open() {
  if (file_) return true;
  if (folder_.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  CreateDirectoryW(folder_.c_str(), nullptr);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::wstring name = UniqueName(folder_ + L"\\", L"", L".ovj");
    // No sharing: the next start's recovery must not take a live slot.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file_ = FileHandle(h);
      name_ = std::move(name);
      NoteCreated(name_);
      return true;
    }
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool JournalSlot::WriteRecord(const std::string& record) {
  return SeekTo(file_.get(), 0) && WriteAll(file_.get(), record);
}

void JournalSlot::LeaveStuckEntry() {
  if (!holdsEntry_) return;
  // An entry that could not be put back stays on disk for the next start;
  // this slot goes on in a file of its own.
  file_.reset();
  name_.clear();
  holdsEntry_ = false;
}

void JournalSlot::NoteTemporary(const TemporaryRecord& record) {
  LeaveStuckEntry();
  temporaries_.push_back(record);
  if (!Open()) return;
  const std::string fields = TemporaryFields(temporaries_);
  Checksum sum;
  sum.Add(fields);
  // One write: a torn one fails its checksum and is passed over.
  std::string bytes(HeaderBytes(MakeHeader(RecordKind::kTemporary, fields.size(), 0, sum)));
  WriteRecord(bytes + fields);
}

void JournalSlot::ForgetTemporary(std::wstring_view temporary) {
  std::erase_if(temporaries_, [&](const TemporaryRecord& r) { return r.temporary == temporary; });
}

void JournalSlot::FlushNotes() {
  if (file_ && !temporaries_.empty()) FlushFile(file_.get());
}

bool JournalSlot::CanSave() {
  if (file_) return true;
  if (cannotOpen_) return false;
  cannotOpen_ = !Open();
  return !cannotOpen_;
}

bool JournalSlot::MaySave() {
  LeaveStuckEntry();
  if (DWORD e = faults::Check(faults::Step::kJournal)) {
    SetLastError(e);
    return false;
  }
  return Open();
}

SaveOutcome JournalSlot::SaveOldBytes(HANDLE target, SavedRecord record, const SeenBytes& seen) {
  if (!MaySave()) return SaveOutcome::kJournalFailed;
  const std::string fields = SavedFields(record);
  Checksum sum;
  sum.Add(fields);
  const std::uint64_t count = record.SavedSize();
  held_.clear();
  inMemory_ = count <= kPiece;
  if (!SeekTo(target, record.from)) return SaveOutcome::kTargetFailed;
  if (inMemory_) {
    // Small enough to keep: one write of the whole record, and the bytes are
    // read back from memory.
    held_.resize(static_cast<std::size_t>(count));
    if (!ReadExactly(target, held_.data(), held_.size())) return SaveOutcome::kTargetFailed;
    sum.Add(held_);
    if (seen) seen(held_);
    std::string bytes(HeaderBytes(MakeHeader(RecordKind::kSaved, fields.size(), count, sum)));
    bytes += fields;
    bytes += held_;
    if (!WriteRecord(bytes)) return SaveOutcome::kJournalFailed;
  } else {
    // The header goes last: until it does, the slot holds no record.
    if (!SeekTo(file_.get(), kHeaderSize) || !WriteAll(file_.get(), fields))
      return SaveOutcome::kJournalFailed;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    WriteBehind behind(file_.get());
    for (std::uint64_t left = count; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
      if (!ReadExactly(target, buffer.get(), n)) return SaveOutcome::kTargetFailed;
      const std::string_view piece(buffer.get(), n);
      sum.Add(piece);
      if (seen) seen(piece);
      if (!WriteAll(file_.get(), piece)) return SaveOutcome::kJournalFailed;
      behind.Wrote(n);
      left -= n;
    }
    const RecordHeader header = MakeHeader(RecordKind::kSaved, fields.size(), count, sum);
    if (!WriteRecord(std::string(HeaderBytes(header)))) return SaveOutcome::kJournalFailed;
  }
  if (!FlushFile(file_.get())) return SaveOutcome::kJournalFailed;
  from_ = record.from;
  oldSize_ = record.oldSize;
  bytesAt_ = kHeaderSize + fields.size();
  patches_ = false;
  holdsEntry_ = true;
  return SaveOutcome::kSaved;
}

bool JournalSlot::WriteFlushed(RecordKind kind, const std::string& fields, std::string_view saved) {
  Checksum sum;
  sum.Add(fields);
  sum.Add(saved);
  std::string bytes(HeaderBytes(MakeHeader(kind, fields.size(), saved.size(), sum)));
  bytes += fields;
  bytes += saved;
  return WriteRecord(bytes) && FlushFile(file_.get());
}

bool JournalSlot::SavePatches(const PatchedRecord& record) {
  if (!MaySave() || !WriteFlushed(RecordKind::kPatched, PatchedFields(record), {})) return false;
  patched_ = record;
  patches_ = true;
  holdsEntry_ = true;
  return true;
}

bool JournalSlot::SaveGroup(const std::vector<GroupEntry>& entries) {
  if (!MaySave() || !WriteFlushed(RecordKind::kGroup, GroupFields(entries), {})) return false;
  patches_ = false;
  holdsEntry_ = true;
  return true;
}

void JournalSlot::LeaveGroup(const std::vector<GroupEntry>& entries) {
  // Written over the group it came from: a torn write leaves the group as
  // it was, which says no less.
  if (holdsEntry_ && WriteFlushed(RecordKind::kGroup, GroupFields(entries), {})) {
    LeaveStuckEntry();
    return;
  }
  LeaveStuckEntry();
}

std::int64_t JournalSlot::ReadOld(std::uint64_t offset, char* buffer, std::size_t want) {
  if (!holdsEntry_) return -1;
  if (offset >= oldSize_ - from_) return 0;
  want = static_cast<std::size_t>(std::min<std::uint64_t>(want, oldSize_ - from_ - offset));
  if (inMemory_) {
    std::memcpy(buffer, held_.data() + offset, want);
    return static_cast<std::int64_t>(want);
  }
  if (!SeekTo(file_.get(), bytesAt_ + offset)) return -1;
  DWORD got = 0;
  if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(want), &got, nullptr)) return -1;
  return got;
}

bool JournalSlot::RestoreInto(HANDLE target) {
  if (!holdsEntry_) return false;
  if (patches_) {
    const bool putBack = faults::Check(faults::Step::kRestore) == 0 &&
                         WritePatches(target, patched_, PatchBytes::kOld, patched_.patches.size());
    if (putBack && FlushFile(target) && Release()) return true;
    LeaveStuckEntry();
    return false;
  }
  bool putBack = faults::Check(faults::Step::kRestore) == 0 && SeekTo(target, from_);
  if (putBack && inMemory_) {
    putBack = WriteAll(target, held_);
  } else if (putBack) {
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (std::uint64_t done = 0; putBack && done < oldSize_ - from_;) {
      const std::int64_t got = ReadOld(done, buffer.get(), kPiece);
      putBack = got > 0 && WriteAll(target, std::string_view(buffer.get(), static_cast<std::size_t>(got)));
      done += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    }
  }
  if (putBack && SeekTo(target, oldSize_) && CutFile(target) && FlushFile(target) && Release())
    return true;
  LeaveStuckEntry();
  return false;
}

bool JournalSlot::Release() {
  if (!holdsEntry_) return true;
  if (DWORD e = faults::Check(faults::Step::kRelease)) {
    SetLastError(e);
    return false;
  }
  // Flushed: a change reported done must not be rolled back after a power cut.
  if (!WriteRecord(std::string(HeaderBytes(FreeHeader()))) || !FlushFile(file_.get())) return false;
  holdsEntry_ = false;
  return true;
}

}  // namespace win
