#include "win/recovery.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "text/encoding.h"
#include "text/recipe.h"
#include "win/code_page.h"
#include "win/file_access.h"
#include "win/handles.h"
#include "win/journal.h"
#include "win/long_path.h"

namespace win {
namespace {

// The unit in which a power cut may leave a file's bytes old or new: the
// page the system caches and writes as one.
constexpr std::uint64_t kPage = 4096;
constexpr std::size_t kOldPiece = 1u << 16;

// Reads up to `n` bytes at `position`: the count read, or -1.
std::int64_t ReadAt(HANDLE file, std::uint64_t position, char* buffer, std::size_t n) {
  if (!SeekTo(file, position)) return -1;
  std::size_t done = 0;
  while (done < n) {
    DWORD got = 0;
    if (!ReadFile(file, buffer + done, static_cast<DWORD>(n - done), &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

bool ReadString(HANDLE file, std::uint64_t position, std::size_t n, std::string& out) {
  out.resize(n);
  return ReadAt(file, position, out.data(), n) == static_cast<std::int64_t>(n);
}

// Saved old bytes, read in order from where they begin: in a slot file
// after its record's fields, or in memory for an entry of a group.
class SavedBytes {
 public:
  SavedBytes(HANDLE slot, std::uint64_t at, std::uint64_t size) : slot_(slot), at_(at), left_(size) {}
  explicit SavedBytes(std::string_view held) : held_(held), left_(held.size()) {}
  // The next bytes, up to `n`; empty at the end. False on a read error.
  bool Next(std::size_t n, std::string& out) {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    if (slot_ == nullptr) {
      out.assign(held_.substr(static_cast<std::size_t>(at_), n));
    } else if (!ReadString(slot_, at_, n, out)) {
      return false;
    }
    at_ += n;
    left_ -= n;
    return true;
  }

 private:
  HANDLE slot_ = nullptr;
  std::string_view held_;
  std::uint64_t at_ = 0, left_;
};

// Bytes taken from a source in order, any count at a time.
class Stream {
 public:
  virtual ~Stream() = default;
  // Appends up to `n` next bytes to `out`; fewer only at the end. False on
  // a read error.
  bool Take(std::size_t n, std::string& out) {
    while (buffer_.size() - used_ < n && !ended_) {
      buffer_.erase(0, used_);
      used_ = 0;
      if (!More(buffer_)) return false;
    }
    const std::size_t k = std::min(n, buffer_.size() - used_);
    out.append(buffer_, used_, k);
    used_ += k;
    return true;
  }

 protected:
  // Appends more bytes, or sets ended_.
  virtual bool More(std::string& into) = 0;
  bool ended_ = false;

 private:
  std::string buffer_;
  std::size_t used_ = 0;
};

class OldStream final : public Stream {
 public:
  explicit OldStream(SavedBytes saved) : saved_(saved) {}

 private:
  bool More(std::string& into) override {
    std::string piece;
    if (!saved_.Next(kOldPiece, piece)) return false;
    if (piece.empty()) ended_ = true;
    into += piece;
    return true;
  }
  SavedBytes saved_;
};

// The change's new bytes, derived again from the old ones.
class NewStream final : public Stream {
 public:
  NewStream(SavedBytes saved, const text::Recipe& recipe) : saved_(saved), output_(recipe) {}

 private:
  bool More(std::string& into) override {
    std::string piece;
    if (!saved_.Next(kOldPiece, piece)) return false;
    if (piece.empty()) {
      output_.Finish(into);
      ended_ = true;
    } else {
      output_.Feed(piece, into);
    }
    return true;
  }
  SavedBytes saved_;
  text::RecipeOutput output_;
};

class FileStream final : public Stream {
 public:
  explicit FileStream(HANDLE file) : file_(file) {}

 private:
  bool More(std::string& into) override {
    char buffer[kOldPiece];
    DWORD got = 0;
    if (!ReadFile(file_, buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) ended_ = true;
    into.append(buffer, got);
    return true;
  }
  HANDLE file_;
};

enum class State { kOld, kLeftByTheChange, kOther, kUnreadable };

// What the bytes of the open target are, against the change the record
// describes (see recovery.h for the rule).
State JudgeTarget(HANDLE target, std::uint64_t length, const SavedBytes& saved,
                  const SavedRecord& record) {
  if (length < record.from) return State::kOther;
  const std::uint64_t oldEnd = record.oldSize;
  OldStream old(saved);
  NewStream changed(saved, record.recipe);
  if (!SeekTo(target, record.from)) return State::kUnreadable;
  FileStream now(target);
  std::uint64_t newEnd = ~std::uint64_t{0};  // known once the new bytes end
  bool allOld = length == oldEnd;
  std::string o, n, c;
  for (std::uint64_t p = record.from; p < length;) {
    const std::uint64_t end = std::min(length, (p / kPage + 1) * kPage);
    const std::size_t size = static_cast<std::size_t>(end - p);
    o.clear();
    n.clear();
    c.clear();
    if (!old.Take(size, o) || !changed.Take(size, n) || !now.Take(size, c)) return State::kUnreadable;
    if (c.size() != size) return State::kOther;  // the file ended early: changed meanwhile
    if (n.size() < size && newEnd == ~std::uint64_t{0}) newEnd = p + n.size();
    // New bytes for as long as they match, then the old ones (zeros past
    // the old end) to the page's end.
    std::size_t newRun = 0;
    while (newRun < n.size() && c[newRun] == n[newRun]) ++newRun;
    std::size_t oldRun = 0;
    while (oldRun < size) {
      const std::size_t i = size - 1 - oldRun;
      const char want = i < o.size() ? o[i] : '\0';
      if (c[i] != want) break;
      ++oldRun;
    }
    if (newRun + oldRun < size) return State::kOther;
    allOld = allOld && oldRun == size;
    p = end;
  }
  if (newEnd == ~std::uint64_t{0}) {
    // The new bytes run at least as far as the file: count the rest.
    std::string rest;
    std::uint64_t more = 0;
    do {
      rest.clear();
      if (!changed.Take(kOldPiece, rest)) return State::kUnreadable;
      more += rest.size();
    } while (!rest.empty());
    newEnd = length + more;
  }
  if (allOld) return State::kOld;
  const std::uint64_t most = std::max(oldEnd, newEnd);
  const bool lengthFits = length == newEnd || (length >= oldEnd && length <= most);
  return lengthFits ? State::kLeftByTheChange : State::kOther;
}

// Copies the saved old bytes to `to` at its current position.
bool CopySaved(SavedBytes saved, HANDLE to) {
  for (std::string piece;;) {
    if (!saved.Next(1u << 20, piece)) return false;
    if (piece.empty()) return true;
    if (!WriteAll(to, piece)) return false;
  }
}

bool RollBack(HANDLE target, const SavedBytes& saved, const SavedRecord& record) {
  return SeekTo(target, record.from) && CopySaved(saved, target) && SeekTo(target, record.oldSize) &&
         CutFile(target) && FlushFile(target);
}

// What the bytes of the open target are, against the patches the record
// describes: each page's part of a patch wholly old or wholly new, and the
// size kept.
State JudgePatches(HANDLE target, std::uint64_t length, const PatchedRecord& record) {
  if (length != record.size) return State::kOther;
  bool allOld = true;
  std::string now;
  for (const Patch& patch : record.patches) {
    if (!ReadString(target, patch.offset, patch.old.size(), now)) return State::kUnreadable;
    for (std::size_t at = 0; at < now.size();) {
      const std::size_t end = std::min<std::size_t>(
          now.size(), static_cast<std::size_t>((patch.offset + at) / kPage + 1) * kPage - patch.offset);
      const bool isOld = now.compare(at, end - at, patch.old, at, end - at) == 0;
      const bool isNew = now.compare(at, end - at, record.replacement, at, end - at) == 0;
      if (!isOld && !isNew) return State::kOther;
      allOld = allOld && isOld;
      at = end;
    }
  }
  return allOld ? State::kOld : State::kLeftByTheChange;
}

bool RollBackPatches(HANDLE target, const PatchedRecord& record) {
  return WritePatches(target, record, PatchBytes::kOld, record.patches.size()) && FlushFile(target);
}

// The root a path lies under: "C:\" or "\\server\share\".
std::wstring RootOf(const std::wstring& path) {
  const std::wstring plain = PlainForm(path);
  if (plain.rfind(L"\\\\", 0) == 0) {
    const std::size_t server = plain.find(L'\\', 2);
    const std::size_t share = server == std::wstring::npos ? server : plain.find(L'\\', server + 1);
    return share == std::wstring::npos ? plain : plain.substr(0, share + 1);
  }
  return plain.substr(0, 3);
}

// Whether the drive or share a path lies on can be reached: its root is a
// folder that is there.
bool VolumeThere(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(RootOf(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The dated folder inside the journal folder where one recovery keeps the
// old bytes of files it left alone, made at its first use.
class AsideFolder {
 public:
  explicit AsideFolder(const std::wstring& journal) : journal_(journal) {}

  // Keeps the saved bytes of `record`; the folder, or empty on failure.
  std::wstring Keep(const SavedBytes& saved, const SavedRecord& record) {
    const std::wstring name = NewName(record.target);
    if (name.empty() || !Write(name, [&](HANDLE file) { return CopySaved(saved, file); })) return {};
    const std::wstring shown = PlainForm(record.target);
    wchar_t line[160];
    std::swprintf(line, sizeof line / sizeof line[0],
                  L"%ls：上面文件自第 %llu 字节起（从 0 数起）的原有内容，共 %llu 字节。\r\n\r\n",
                  name.c_str(), static_cast<unsigned long long>(record.from),
                  static_cast<unsigned long long>(record.SavedSize()));
    notes_ += shown + L"\r\n" + line;
    return WriteNotes() ? folder_ : std::wstring();
  }

  // Keeps the old bytes of each patch of `record`, one after another.
  std::wstring Keep(const PatchedRecord& record) {
    const std::wstring name = NewName(record.target);
    if (name.empty() || !Write(name, [&](HANDLE file) {
          for (const Patch& patch : record.patches)
            if (!WriteAll(file, patch.old)) return false;
          return true;
        }))
      return {};
    std::wstring line = name + L"：上面文件中下列各处（从 0 数起的字节位置）的原有内容，每处 " +
                        std::to_wstring(record.replacement.size()) + L" 字节，依次相连：";
    for (const Patch& patch : record.patches) line += L" " + std::to_wstring(patch.offset);
    notes_ += PlainForm(record.target) + L"\r\n" + line + L"\r\n\r\n";
    return WriteNotes() ? folder_ : std::wstring();
  }

 private:
  bool Make() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    for (int n = 1; n < 100; ++n) {
      std::wstring folder = journal_ + L"\\" + stamp;
      if (n > 1) folder += L"-" + std::to_wstring(n);
      if (CreateDirectoryW(folder.c_str(), nullptr)) {
        folder_ = std::move(folder);
        return true;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
  }

  // A new name in the folder for the old bytes of `target`; empty when the
  // folder cannot be made.
  std::wstring NewName(const std::wstring& target) {
    if (folder_.empty() && !Make()) return {};
    const std::wstring shown = PlainForm(target);
    return std::to_wstring(++count_) + L" " + shown.substr(shown.find_last_of(L'\\') + 1) + L".old";
  }

  template <typename Fill>
  bool Write(const std::wstring& name, Fill fill) {
    FileHandle file(CreateFileW((folder_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && fill(file.get()) && FlushFile(file.get());
  }

  bool WriteNotes() {
    const std::wstring text =
        L"程序上次中断时正在修改下列文件。中断之后这些文件又被修改过，为免覆盖新的修改，"
        L"程序没有还原它们，而把修改前的内容保存在本文件夹中。如需还原，请把内容放回文件中所注明的位置。"
        L"程序不会删除本文件夹。\r\n\r\n" +
        notes_;
    const std::string bytes = "\xEF\xBB\xBF" + text::ToUtf8Kept(Units(text));
    FileHandle file(CreateFileW((folder_ + L"\\说明.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && WriteAll(file.get(), bytes) && FlushFile(file.get());
  }

  std::wstring journal_;
  std::wstring folder_;
  std::wstring notes_;
  int count_ = 0;
};

// Errors by which a path names no file because its volume is gone.
bool VolumeGone(DWORD error) {
  return error == ERROR_INVALID_DRIVE || error == ERROR_NOT_READY || error == ERROR_BAD_NETPATH ||
         error == ERROR_BAD_NET_NAME || error == ERROR_DEV_NOT_EXIST || error == ERROR_NETNAME_DELETED;
}

// What became of one change of the journal.
struct Verdict {
  bool waits = false;  // its entry must stay for a later start
  std::optional<RecoveredFile> told;
};

// Resolves the change of one file: opens it, judges its bytes by `judge`,
// and rolls it back by `rollBack` or keeps its old bytes aside by `keep`.
template <typename Judge, typename RollBackFn, typename Keep>
Verdict Resolve(const std::wstring& path, const FileIdentity& identity, Judge judge,
                RollBackFn rollBack, Keep keep, Recovery& done) {
  Verdict verdict;
  RecoveredFile file;
  file.path = PlainForm(path);
  const auto wait = [&](RecoveredFile::Outcome outcome, DWORD error) {
    file.outcome = outcome;
    file.error = error;
    done.waiting.push_back(identity);
    verdict.waits = true;
    verdict.told = file;
    return verdict;
  };
  const auto keepAside = [&]() {
    file.keptIn = keep();
    if (file.keptIn.empty()) return wait(RecoveredFile::Outcome::kWaiting, GetLastError());
    file.outcome = RecoveredFile::Outcome::kKeptAside;
    verdict.told = file;
    return verdict;
  };

  FileHandle target(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target) {
    const DWORD e = GetLastError();
    if (VolumeGone(e) ||
        ((e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND) && !VolumeThere(path)))
      return wait(RecoveredFile::Outcome::kVolumeMissing, e);
    // Moved or deleted since: the old bytes are all that is left of it here.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return keepAside();
    return wait(RecoveredFile::Outcome::kWaiting, e);
  }
  LARGE_INTEGER size;
  if (GetFileType(target.get()) != FILE_TYPE_DISK || !GetFileSizeEx(target.get(), &size))
    return wait(RecoveredFile::Outcome::kWaiting, GetLastError());
  if (IdentityOf(target.get()) != std::optional<FileIdentity>(identity)) return keepAside();
  switch (judge(target.get(), static_cast<std::uint64_t>(size.QuadPart))) {
    case State::kOld:
      return verdict;  // the change never began: nothing to tell
    case State::kLeftByTheChange:
      if (!rollBack(target.get())) return wait(RecoveredFile::Outcome::kWaiting, GetLastError());
      file.outcome = RecoveredFile::Outcome::kPutBack;
      verdict.told = file;
      return verdict;
    case State::kOther:
      return keepAside();
    case State::kUnreadable:
      break;
  }
  return wait(RecoveredFile::Outcome::kWaiting, GetLastError());
}

Verdict ResolveSaved(const SavedBytes& saved, const SavedRecord& record, AsideFolder& aside,
                     Recovery& done) {
  return Resolve(
      record.target, record.identity,
      [&](HANDLE target, std::uint64_t length) { return JudgeTarget(target, length, saved, record); },
      [&](HANDLE target) { return RollBack(target, saved, record); },
      [&] { return aside.Keep(saved, record); }, done);
}

Verdict ResolvePatched(const PatchedRecord& record, AsideFolder& aside, Recovery& done) {
  return Resolve(
      record.target, record.identity,
      [&](HANDLE target, std::uint64_t length) { return JudgePatches(target, length, record); },
      [&](HANDLE target) { return RollBackPatches(target, record); },
      [&] { return aside.Keep(record); }, done);
}

// Writes a slot of its own, flushed, for the changes of a group that must
// wait.
bool LeaveWaiting(const std::wstring& folder, const std::vector<GroupEntry>& entries) {
  const std::string fields = GroupFields(entries);
  Checksum sum;
  sum.Add(fields);
  const RecordHeader header = MakeHeader(RecordKind::kGroup, fields.size(), 0, sum);
  std::string bytes(reinterpret_cast<const char*>(&header), kHeaderSize);
  bytes += fields;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::wstring name = UniqueName(folder + L"\\", L"", L".ovj");
    FileHandle slot(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (slot) return WriteAll(slot.get(), bytes) && FlushFile(slot.get());
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

// Resolves one slot that no running program holds; false when it must stay.
bool ResolveSlot(HANDLE slot, const std::wstring& folder, AsideFolder& aside, Recovery& done) {
  std::string bytes;
  if (!ReadString(slot, 0, kHeaderSize, bytes)) return true;  // empty or short: never a record
  const std::optional<RecordHeader> header = ReadHeader(bytes);
  if (!header || header->kind == static_cast<std::uint32_t>(RecordKind::kFree)) return true;
  std::string fields;
  if (!ReadString(slot, kHeaderSize, header->fieldsSize, fields)) return true;
  // A record whose checksum fails was torn before the file it names changed.
  Checksum sum;
  sum.Add(fields);
  const std::uint64_t savedAt = kHeaderSize + header->fieldsSize;
  const std::uint64_t savedSize = header->bodySize - header->fieldsSize;
  SavedBytes saved(slot, savedAt, savedSize);
  for (std::string piece;;) {
    if (!saved.Next(1u << 20, piece)) return true;
    if (piece.empty()) break;
    sum.Add(piece);
  }
  if (!Sums(*header, sum)) return true;

  const auto tell = [&](const Verdict& verdict) {
    if (verdict.told) done.files.push_back(*verdict.told);
    return !verdict.waits;
  };
  switch (static_cast<RecordKind>(header->kind)) {
    case RecordKind::kFree:
      return true;
    case RecordKind::kTemporary:
      if (const std::optional<std::vector<TemporaryRecord>> records = ReadTemporaries(fields)) {
        for (const TemporaryRecord& record : *records) {
          // Only a plain file, never a folder or a link, of the program's own name.
          const DWORD attributes = GetFileAttributesW(record.temporary.c_str());
          if (attributes != INVALID_FILE_ATTRIBUTES &&
              !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
              RemoveFile(record.temporary))
            ++done.temporariesRemoved;
        }
      }
      return true;
    case RecordKind::kSaved: {
      const std::optional<SavedRecord> record = ReadSaved(fields, savedSize);
      // A record that names nothing the program would change is dropped.
      return !record || tell(ResolveSaved(SavedBytes(slot, savedAt, savedSize), *record, aside, done));
    }
    case RecordKind::kPatched: {
      const std::optional<PatchedRecord> record = ReadPatched(fields);
      return !record || tell(ResolvePatched(*record, aside, done));
    }
    case RecordKind::kGroup: {
      const std::optional<std::vector<GroupEntry>> entries = ReadGroup(fields);
      if (!entries) return true;
      std::vector<GroupEntry> waiting;
      for (const GroupEntry& entry : *entries) {
        const bool settled = tell(entry.kind == RecordKind::kPatched
                                      ? ResolvePatched(entry.patched, aside, done)
                                      : ResolveSaved(SavedBytes(entry.savedBytes), entry.saved, aside, done));
        if (!settled) waiting.push_back(entry);
      }
      // The entries that wait go on in a slot of their own; the group goes.
      return waiting.empty() || LeaveWaiting(folder, waiting);
    }
  }
  return true;
}

}  // namespace

Recovery RecoverJournal(const std::wstring& folder) {
  Recovery done;
  if (folder.empty()) return done;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*.ovj").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return done;
  std::vector<std::wstring> slots;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      slots.push_back(folder + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);

  AsideFolder aside(folder);
  for (const std::wstring& path : slots) {
    bool remove;
    {
      // A slot that a running program holds cannot be opened without sharing.
      FileHandle slot(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!slot) continue;
      remove = ResolveSlot(slot.get(), folder, aside, done);
    }
    if (remove) RemoveFile(path);
  }
  return done;
}

}  // namespace win
