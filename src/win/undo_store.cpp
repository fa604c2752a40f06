#include "win/undo_store.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "win/code_page.h"
#include "win/file_access.h"
#include "win/file_faults.h"
#include "win/journal.h"
#include "win/long_path.h"

namespace win {
namespace {

constexpr wchar_t kEntriesName[] = L"entries.ovu";
constexpr std::uint32_t kMostEntry = 1u << 20;
constexpr std::size_t kPiece = 1u << 20;
constexpr std::size_t kGathered = 256u << 10;

void WriteTime(FieldWriter& w, const FILETIME& t) {
  w.Number(t.dwLowDateTime, 4);
  w.Number(t.dwHighDateTime, 4);
}
FILETIME ReadTime(FieldReader& r) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(r.Number(4));
  t.dwHighDateTime = static_cast<DWORD>(r.Number(4));
  return t;
}

std::string EntryFields(const UndoEntry& e) {
  FieldWriter w;
  w.Path(e.path);
  w.Number(static_cast<std::uint8_t>(e.kept), 1);
  w.Path(e.data);
  w.Number(e.at, 8);
  w.Number(e.size, 8);
  w.Number(e.sum, 8);
  w.Number(e.from, 8);
  w.Number(e.restored ? 1 : 0, 1);
  w.Number(e.attributes, 4);
  WriteTime(w, e.created);
  WriteTime(w, e.written);
  w.Number(e.identity.volume, 4);
  w.Number(e.identity.indexHigh, 4);
  w.Number(e.identity.indexLow, 4);
  w.Number(e.sizeAfter, 8);
  WriteTime(w, e.writtenAfter);
  w.Number(e.begun ? 1 : 0, 1);
  w.Number(e.afterSum, 8);
  return w.Take();
}

std::optional<UndoEntry> ReadEntry(std::string_view fields) {
  FieldReader r(fields);
  UndoEntry e;
  e.path = r.Path();
  const std::uint64_t kept = r.Number(1);
  e.data = r.Path();
  e.at = r.Number(8);
  e.size = r.Number(8);
  e.sum = r.Number(8);
  e.from = r.Number(8);
  e.restored = r.Number(1) != 0;
  e.attributes = static_cast<DWORD>(r.Number(4));
  e.created = ReadTime(r);
  e.written = ReadTime(r);
  e.identity.volume = static_cast<std::uint32_t>(r.Number(4));
  e.identity.indexHigh = static_cast<std::uint32_t>(r.Number(4));
  e.identity.indexLow = static_cast<std::uint32_t>(r.Number(4));
  e.sizeAfter = r.Number(8);
  e.writtenAfter = ReadTime(r);
  e.begun = r.Number(1) != 0;
  e.afterSum = r.Number(8);
  // The store's own names are plain: no path may lead out of it.
  if (!r.AtEnd() || kept < 1 || kept > 3 || !IsPlainFullPath(e.path) || e.data.empty() ||
      e.data.find_first_of(L"\\/:") != std::wstring::npos)
    return std::nullopt;
  e.kept = static_cast<UndoEntry::Kept>(kept);
  return e;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Reads the bytes of `file` from `from` to its end into `sum`, and copies
// them to `to` where one is given, through a buffer no larger than what
// there is to read.
bool ReadRest(HANDLE file, std::uint64_t from, Checksum& sum, HANDLE to = nullptr) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || !SeekTo(file, from)) return false;
  const std::size_t room = static_cast<std::size_t>(std::clamp<std::int64_t>(
      size.QuadPart - static_cast<std::int64_t>(from) + 1, 1, static_cast<std::int64_t>(kPiece)));
  std::unique_ptr<char[]> buffer(new char[room]);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.get(), static_cast<DWORD>(room), &got, nullptr)) return false;
    if (got == 0) return true;
    sum.Add(std::string_view(buffer.get(), got));
    if (to != nullptr && !WriteAll(to, std::string_view(buffer.get(), got))) return false;
  }
}

// The checksum of the bytes of `file` from `from` to its end.
std::optional<std::uint64_t> SumOfRest(HANDLE file, std::uint64_t from) {
  Checksum sum;
  if (!ReadRest(file, from, sum)) return std::nullopt;
  return sum.Value();
}

// The attributes of before the run (those the run cleared among them).
bool PutBackAttributes(const UndoEntry& entry) {
  return SetFileAttributesW(entry.path.c_str(), entry.attributes ? entry.attributes : FILE_ATTRIBUTE_NORMAL) != FALSE;
}

// The attributes and times of before the run, on a file holding its old bytes.
bool PutBackAttributesAndTimes(HANDLE file, const UndoEntry& entry) {
  return SetFileTime(file, &entry.created, nullptr, &entry.written) && PutBackAttributes(entry);
}

}  // namespace

UndoStore::UndoStore(std::wstring folder) : folder_(std::move(folder)) {}

bool UndoStore::Clear() {
  entries_.reset();
  pack_.reset();
  packName_.clear();
  packSize_ = 0;
  pendingPack_.clear();
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
  bool cleared = true;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder_ + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      cleared = DeleteFileW(path.c_str()) && cleared;
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  return cleared;
}

std::wstring UndoStore::NewName(const wchar_t* extension) {
  CreateDirectoryW(folder_.c_str(), nullptr);
  return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter_) + extension;
}

std::optional<std::wstring> UndoStore::KeepOldFile(const std::wstring& path) {
  const std::wstring name = NewName(L".old");
  const std::wstring kept = folder_ + L"\\" + name;
  if (CreateHardLinkW(kept.c_str(), path.c_str(), nullptr)) return name;
  if (CopyFileW(path.c_str(), kept.c_str(), TRUE)) return name;
  return std::nullopt;
}

bool UndoStore::OpenPack() {
  if (pack_) return true;
  packName_ = NewName(L".pack");
  pack_ = FileHandle(CreateFileW((folder_ + L"\\" + packName_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  packSize_ = 0;
  return static_cast<bool>(pack_);
}

std::optional<UndoStore::Place> UndoStore::KeepBytes(std::string_view bytes) {
  if (!OpenPack()) return std::nullopt;
  Place place{packName_, packSize_, bytes.size()};
  Checksum sum;
  sum.Add(bytes);
  place.sum = sum.Value();
  if (bytes.size() <= kGathered) {
    pendingPack_ += bytes;
  } else if (!(WritePending() && SeekTo(pack_.get(), packSize_) && WriteAll(pack_.get(), bytes))) {
    return std::nullopt;
  }
  packSize_ += bytes.size();
  if (pendingPack_.size() >= kGathered && !WritePending()) return std::nullopt;
  return place;
}

std::optional<UndoStore::Place> UndoStore::KeepOldBytes(HANDLE file, std::uint64_t from) {
  LARGE_INTEGER here{}, zero{};
  if (!SetFilePointerEx(file, zero, &here, FILE_CURRENT) || !OpenPack()) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) < from) return std::nullopt;
  const std::uint64_t count = static_cast<std::uint64_t>(size.QuadPart) - from;
  Place place{packName_, packSize_, count};
  Checksum sum;
  bool copied;
  if (count <= kGathered) {
    const std::size_t at = pendingPack_.size();
    pendingPack_.resize(at + static_cast<std::size_t>(count));
    copied = SeekTo(file, from) && ReadExactly(file, pendingPack_.data() + at, static_cast<std::size_t>(count));
    if (copied) sum.Add(std::string_view(pendingPack_.data() + at, static_cast<std::size_t>(count)));
    else pendingPack_.resize(at);
  } else {
    copied = WritePending() && SeekTo(pack_.get(), packSize_) && ReadRest(file, from, sum, pack_.get());
  }
  place.sum = sum.Value();
  const bool back = SetFilePointerEx(file, here, nullptr, FILE_BEGIN) != 0;
  if (!copied || !back) return std::nullopt;  // the next goes over what this left
  packSize_ += count;
  if (pendingPack_.size() >= kGathered && !WritePending()) return std::nullopt;
  return place;
}

bool UndoStore::Add(const UndoEntry& entry) {
  if (!entries_) {
    CreateDirectoryW(folder_.c_str(), nullptr);
    entries_ = FileHandle(CreateFileW((folder_ + L"\\" + kEntriesName).c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!entries_) return false;
  }
  const std::string fields = EntryFields(entry);
  Checksum sum;
  sum.Add(fields);
  FieldWriter head;
  head.Number(fields.size(), 4);
  head.Number(sum.Value(), 8);
  // To the system at once, after the old bytes it names: a kill of the
  // program then loses none of a change that has gone in.
  return WritePending() && WriteAll(entries_.get(), head.Take() + fields);
}

// Small old bytes are gathered and written many at a time: a write each
// would cost more than they carry.
bool UndoStore::WritePending() {
  if (pendingPack_.empty()) return true;
  const bool written =
      pack_ && SeekTo(pack_.get(), packSize_ - pendingPack_.size()) && WriteAll(pack_.get(), pendingPack_);
  pendingPack_.clear();
  return written;
}

UndoStore::~UndoStore() { WritePending(); }

bool UndoStore::Flush() {
  return WritePending() && (!pack_ || FlushFile(pack_.get())) && (!entries_ || FlushFile(entries_.get()));
}

bool UndoStore::SaveChanged(std::size_t changed) {
  FieldWriter w;
  w.Number(changed, 8);
  Checksum sum;
  sum.AddNumber(changed);
  w.Number(sum.Value(), 8);
  const std::wstring path = folder_ + L"\\run.ovu";
  FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && WriteAll(file.get(), w.Take()) && FlushFile(file.get());
}

std::optional<std::size_t> UndoStore::Changed() const {
  const WholeFile file = ReadWholeFile(Units(folder_ + L"\\run.ovu"));
  if (!file.complete || file.content.size() != 16) return std::nullopt;
  FieldReader r(std::string_view(file.content.data(), file.content.size()));
  const std::uint64_t changed = r.Number(8), sum = r.Number(8);
  Checksum check;
  check.AddNumber(changed);
  if (check.Value() != sum) return std::nullopt;
  return static_cast<std::size_t>(changed);
}

std::vector<UndoEntry> UndoStore::Held() const {
  // One listing of the store, not a question for each entry.
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do names.insert(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
  }
  std::vector<UndoEntry> held = Entries();
  std::erase_if(held, [&](const UndoEntry& e) { return e.restored || names.count(e.data) == 0; });
  return held;
}

std::vector<UndoEntry> UndoStore::Entries() const {
  std::vector<UndoEntry> entries;
  // Read while this store may still be appending to it.
  FileHandle file(CreateFileW((folder_ + L"\\" + kEntriesName).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  std::string bytes;
  if (file) {
    char buffer[1 << 16];
    for (DWORD got = 0; ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0;)
      bytes.append(buffer, got);
  }
  std::map<std::pair<std::wstring, std::uint64_t>, std::size_t> where;  // by what they keep
  std::string_view rest = bytes;
  while (rest.size() >= 12) {
    FieldReader head(rest.substr(0, 12));
    const std::uint64_t size = head.Number(4), sum = head.Number(8);
    if (size > kMostEntry || rest.size() - 12 < size) break;  // torn
    const std::string_view fields = rest.substr(12, static_cast<std::size_t>(size));
    Checksum check;
    check.Add(fields);
    if (check.Value() != sum) break;
    std::optional<UndoEntry> entry = ReadEntry(fields);
    if (!entry) break;
    const auto [at, first] = where.try_emplace({entry->data, entry->at}, entries.size());
    if (first) entries.push_back(std::move(*entry));
    else entries[at->second] = std::move(*entry);
    rest.remove_prefix(12 + static_cast<std::size_t>(size));
  }
  return entries;
}

UndoOutcome UndoStore::Undo(const UndoEntry& entry, const WriteSetup& setup) {
  const std::wstring kept = folder_ + L"\\" + entry.data;
  FileHandle file(CreateFileW(entry.path.c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return UndoOutcome::kGone;
    SetLastError(e);
    return UndoOutcome::kFailed;
  }
  const std::optional<FileIdentity> identity = IdentityOf(file.get());
  LARGE_INTEGER size{};
  FILETIME written{};
  if (!identity || !GetFileSizeEx(file.get(), &size) || !GetFileTime(file.get(), nullptr, nullptr, &written))
    return UndoOutcome::kFailed;
  const std::uint64_t length = static_cast<std::uint64_t>(size.QuadPart);
  const bool asLeft =
      *identity == entry.identity && length == entry.sizeAfter && SameTime(written, entry.writtenAfter);

  if (entry.kept == UndoEntry::Kept::kOldFile) {
    if (!asLeft) return UndoOutcome::kChangedSinceRun;
    // The old file goes back under its name in one rename; its bytes and
    // times are its own, its attributes were cleared for the run.
    file.reset();
    if (DWORD e = faults::Check(faults::Step::kMove)) {
      SetLastError(e);
      return UndoOutcome::kFailed;
    }
    if (!RenameFile(kept, entry.path, true)) return UndoOutcome::kFailed;
    PutBackAttributes(entry);
    return UndoOutcome::kRestored;
  }

  // What was kept, read whole. Kept bytes that did not all reach the disk (a
  // power cut during the run) are never written into the file.
  std::string old(static_cast<std::size_t>(entry.size), '\0');
  {
    FileHandle pack(CreateFileW(kept.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    if (!pack || !SeekTo(pack.get(), entry.at) || !ReadExactly(pack.get(), old.data(), old.size()))
      return UndoOutcome::kFailed;
  }
  Checksum sum;
  sum.Add(old);
  if (sum.Value() != entry.sum) {
    SetLastError(ERROR_CRC);
    return UndoOutcome::kFailed;
  }
  if (setup.journalFolder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return UndoOutcome::kFailed;
  }
  if (entry.kept == UndoEntry::Kept::kOldPatches)
    return UndoPatches(entry, file.get(), *identity, length, asLeft, old, setup);

  if (!asLeft) {
    // After a way back cut short, the next start left the file as the run
    // left it, or the way back had ended and only its note was missing:
    // its bytes tell which, and anything else is a change since the run.
    if (!entry.begun || !(*identity == entry.identity)) return UndoOutcome::kChangedSinceRun;
    const std::optional<std::uint64_t> now = SumOfRest(file.get(), entry.from);
    if (!now) return UndoOutcome::kFailed;
    if (length == entry.from + entry.size && *now == entry.sum)
      return PutBackAttributesAndTimes(file.get(), entry) ? UndoOutcome::kRestored : UndoOutcome::kFailed;
    if (length != entry.sizeAfter || *now != entry.afterSum) return UndoOutcome::kChangedSinceRun;
  } else if (!entry.begun) {
    const std::optional<std::uint64_t> after = SumOfRest(file.get(), entry.from);
    if (!after || !NoteBegun(entry, *after)) return UndoOutcome::kFailed;
  }

  // The old bytes go back from `from` on as a change in place of its own,
  // journaled as any.
  JournalSlot slot(setup.journalFolder);
  SavedRecord record;
  record.target = entry.path;
  record.identity = *identity;
  record.from = entry.from;
  record.oldSize = length;
  record.recipe.old = text::Recipe::Old::kDropped;
  record.recipe.prefix = old;
  if (slot.SaveOldBytes(file.get(), std::move(record)) != SaveOutcome::kSaved) return UndoOutcome::kFailed;
  if (!(SeekTo(file.get(), entry.from) && WriteAll(file.get(), old) && CutFile(file.get()) &&
        SetFileTime(file.get(), &entry.created, nullptr, &entry.written) && FlushFile(file.get()) &&
        slot.Release())) {
    slot.RestoreInto(file.get());
    return UndoOutcome::kFailed;
  }
  file.reset();
  PutBackAttributes(entry);
  return UndoOutcome::kRestored;
}

// The ranges' old bytes go back over the run's replacement, journaled as a
// change of patches whose old bytes are the ones before the run: a kill
// amid it leaves the next start to write them all, which finishes the way
// back rather than undoing it.
UndoOutcome UndoStore::UndoPatches(const UndoEntry& entry, HANDLE file, const FileIdentity& identity,
                                   std::uint64_t length, bool asLeft, std::string_view fields,
                                   const WriteSetup& setup) {
  std::optional<PatchedRecord> record = ReadPatched(fields);
  if (!record || record->size != entry.sizeAfter) {
    SetLastError(ERROR_INVALID_DATA);
    return UndoOutcome::kFailed;
  }
  if (!asLeft) {
    // After a way back cut short and finished by the next start, every
    // range holds its old bytes again; anything else is a change since the run.
    if (!entry.begun || !(identity == entry.identity) || length != record->size)
      return UndoOutcome::kChangedSinceRun;
    std::string now;
    for (const Patch& patch : record->patches) {
      now.resize(patch.old.size());
      if (!SeekTo(file, patch.offset) || !ReadExactly(file, now.data(), now.size())) return UndoOutcome::kFailed;
      if (now != patch.old) return UndoOutcome::kChangedSinceRun;
    }
    return PutBackAttributesAndTimes(file, entry) ? UndoOutcome::kRestored : UndoOutcome::kFailed;
  }
  if (!entry.begun && !NoteBegun(entry, 0)) return UndoOutcome::kFailed;
  record->target = entry.path;
  record->identity = identity;
  JournalSlot slot(setup.journalFolder);
  if (!slot.SavePatches(*record)) return UndoOutcome::kFailed;
  if (!(WritePatches(file, *record, PatchBytes::kOld, record->patches.size()) &&
        SetFileTime(file, &entry.created, nullptr, &entry.written) && FlushFile(file) && slot.Release())) {
    const DWORD error = GetLastError();
    slot.RestoreInto(file);
    SetLastError(error);
    return UndoOutcome::kFailed;
  }
  return PutBackAttributes(entry) ? UndoOutcome::kRestored : UndoOutcome::kFailed;
}

bool UndoStore::NoteBegun(const UndoEntry& entry, std::uint64_t afterSum) {
  UndoEntry begun = entry;
  begun.begun = true;
  begun.afterSum = afterSum;
  return Add(begun) && Flush();
}

std::vector<UndoStore::Undone> UndoStore::UndoAll(const WriteSetup& setup) {
  std::vector<Undone> undone;
  // Not those put back by an undo cut short.
  const std::vector<UndoEntry> entries = Held();
  for (auto each = entries.rbegin(); each != entries.rend(); ++each) {
    const UndoOutcome outcome = Undo(*each, setup);
    const DWORD error = outcome == UndoOutcome::kFailed ? GetLastError() : 0;
    if (outcome == UndoOutcome::kRestored && each->kept != UndoEntry::Kept::kOldFile) {
      // An undo cut short and done again passes it over (an old file put
      // back by its rename is no longer in the store).
      UndoEntry restored = *each;
      restored.restored = true;
      Add(restored);
      Flush();
    }
    undone.push_back({*each, outcome, error});
  }
  Clear();
  return undone;
}

UndoLog::UndoLog(std::wstring folder, std::uint64_t limit) : store_(std::move(folder)), limit_(limit) {}

bool UndoLog::Begin() {
  if (begun_) return true;
  begun_ = store_.Clear();
  return begun_;
}

std::optional<std::wstring> UndoLog::KeepOldFile(const std::wstring& path) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!Begin()) return std::nullopt;
  // A second name copies nothing, but the old file's room stays taken until
  // the next run, where the swap would have freed it: it counts in full, as
  // a copy (another volume) does.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  if (used_ + size > limit_) return std::nullopt;
  std::optional<std::wstring> name = store_.KeepOldFile(path);
  if (name) used_ += size;
  return name;
}

std::optional<UndoStore::Place> UndoLog::KeepOldBytes(HANDLE file, std::uint64_t from, std::uint64_t to) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!Begin() || to < from || to - from > kMostInPlace || used_ + (to - from) > limit_) return std::nullopt;
  std::optional<UndoStore::Place> place = store_.KeepOldBytes(file, from);
  if (place) used_ += place->size;
  return place;
}

std::optional<UndoStore::Place> UndoLog::KeepBytes(std::string_view bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!Begin() || bytes.size() > kMostInPlace || used_ + bytes.size() > limit_) return std::nullopt;
  std::optional<UndoStore::Place> place = store_.KeepBytes(bytes);
  if (place) used_ += place->size;
  return place;
}

void UndoLog::Changed(const std::optional<UndoEntry>& entry) {
  std::lock_guard<std::mutex> hold(lock_);
  ++changed_;
  // A change kept or not ends the offer of the run before.
  const bool begun = Begin();
  if (!entry || !begun || !store_.Add(*entry)) return;
  ++kept_;
  latest_.insert_or_assign(KeyOf(entry->identity), *entry);
}

void UndoLog::Touched(const FileIdentity& identity, HANDLE file) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = latest_.find(KeyOf(identity));
  if (found == latest_.end()) return;
  UndoEntry& entry = found->second;
  if (GetFileTime(file, nullptr, nullptr, &entry.writtenAfter)) store_.Add(entry);
}

void UndoLog::Forget(const std::wstring& data) {
  std::lock_guard<std::mutex> hold(lock_);
  DeleteFileW((store_.folder() + L"\\" + data).c_str());
}

bool UndoLog::Finish() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!begun_) return true;
  return store_.Flush() && store_.SaveChanged(changed_);
}

std::size_t UndoLog::changed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return changed_;
}

std::size_t UndoLog::kept() const {
  std::lock_guard<std::mutex> hold(lock_);
  return kept_;
}

std::uint64_t DefaultUndoLimit(const std::wstring& folder) {
  constexpr std::uint64_t kMost = std::uint64_t{2} << 30;
  ULARGE_INTEGER free{};
  std::wstring root = folder;
  // The folder may not be there yet: its parent's volume is the same.
  while (!GetDiskFreeSpaceExW(root.c_str(), &free, nullptr, nullptr)) {
    const std::size_t cut = root.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut < 3) return 0;
    root.resize(cut);
  }
  return std::min(kMost, free.QuadPart / 10);
}

}  // namespace win
