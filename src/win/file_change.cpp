#include "win/file_change.h"

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "win/file_faults.h"
#include "win/journal_record.h"
#include "win/long_path.h"
#include "win/undo_store.h"

namespace win {
namespace {

// What an undo needs of a file before its content changes: where the run
// keeps its old content, and its attributes and times.
struct KeptOld {
  std::optional<std::wstring> data;  // none: past the limit, not kept
  std::uint64_t at = 0, size = 0;    // kOldBytes: where in `data`
  std::uint64_t sum = 0;
  UndoEntry::Kept kept = UndoEntry::Kept::kOldFile;
  std::uint64_t from = 0;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  FILETIME created{}, written{};
};

// The file's attributes before the run and its times, before its content
// changes: what an undo puts back with it (nothing is read without a log).
OldState OldStateOf(UndoLog* undo, const TargetFile& target) {
  OldState old{undo, target.attributesBefore()};
  if (undo != nullptr) GetFileTime(target.handle(), &old.created, nullptr, &old.written);
  return old;
}

KeptOld KeptFrom(const OldState& old) {
  KeptOld kept;
  kept.attributes = old.attributes;
  kept.created = old.created;
  kept.written = old.written;
  return kept;
}

void Hold(KeptOld& old, const UndoStore::Place& place) {
  old.data = place.data;
  old.at = place.at;
  old.size = place.size;
  old.sum = place.sum;
}

// Keeps the old content of `target`, open and not yet changed: the old
// bytes from `from`, or (`swapped`) the old file itself.
KeptOld KeepOld(UndoLog& undo, TargetFile& target, HANDLE file, bool swapped, std::uint64_t from) {
  KeptOld old;
  old.attributes = target.attributesBefore();
  if (!GetFileTime(file, &old.created, nullptr, &old.written)) return old;
  if (swapped) {
    old.data = undo.KeepOldFile(target.JournalName());
  } else {
    old.kept = UndoEntry::Kept::kOldBytes;
    old.from = from;
    if (const auto place = undo.KeepOldBytes(file, from, target.size())) Hold(old, *place);
  }
  return old;
}

// Keeps, for an undo, what a change that keeps the size writes over: each
// range's old bytes, with the replacement, as the journal records them
// (not the file's rest, which may be far larger).
void KeepPatches(UndoLog& undo, const PatchedRecord& record, KeptOld& old) {
  old.kept = UndoEntry::Kept::kOldPatches;
  old.from = record.patches.empty() ? record.size : record.patches.front().offset;
  if (const auto place = undo.KeepBytes(PatchedFields(record))) Hold(old, *place);
}

// Tells the log of a file whose new content is in, as `file` (or, where
// none is given, the file at `path`) now is. `before` is the file's identity
// before the change: a change in place keeps it, a swap keeps its volume
// (the volume's number is a costly question under the compatibility layer).
void TellChanged(UndoLog& undo, const KeptOld& old, const std::wstring& path, const FileIdentity& before,
                 HANDLE file = nullptr) {
  FileHandle opened;
  if (file == nullptr) {
    opened = FileHandle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    file = opened.get();
  }
  std::optional<UndoEntry> entry;
  LARGE_INTEGER size{};
  std::optional<FileIdentity> identity = before;
  if (opened) {
    const std::optional<std::uint64_t> index = FileIndexOf(file);
    if (index) {
      identity->indexHigh = static_cast<std::uint32_t>(*index >> 32);
      identity->indexLow = static_cast<std::uint32_t>(*index);
    } else {
      identity.reset();
    }
  }
  if (old.data && file != INVALID_HANDLE_VALUE && identity && GetFileSizeEx(file, &size)) {
    entry.emplace();
    entry->path = path;
    entry->kept = old.kept;
    entry->data = *old.data;
    entry->at = old.at;
    entry->size = old.size;
    entry->sum = old.sum;
    entry->from = old.from;
    entry->attributes = old.attributes;
    entry->created = old.created;
    entry->written = old.written;
    entry->identity = *identity;
    entry->sizeAfter = static_cast<std::uint64_t>(size.QuadPart);
    if (!GetFileTime(file, nullptr, nullptr, &entry->writtenAfter)) entry.reset();
  }
  undo.Changed(entry);
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MoveOnto(const std::wstring& from, const std::wstring& to) {
  if (DWORD e = faults::Check(faults::Step::kMove)) {
    SetLastError(e);
    return false;
  }
  return RenameFile(from, to, true);
}

// Errors by which another process holding the target says no: the file must
// then stay as it is, so no other way of swapping is tried.
bool HeldByOther(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE;
}

// A full path without the prefix of the long form, for comparing names.
std::wstring PlainFullPath(const std::wstring& path) {
  std::wstring full = path;
  if (DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr)) {
    full.assign(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(n < full.size() ? n : 0);
  }
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + full.substr(8);
  if (full.rfind(L"\\\\?\\", 0) == 0) return full.substr(4);
  return full;
}

// Whether the open file is the file the path names itself, and not one
// reached through a link on the way.
bool NamedDirectly(HANDLE file, const std::wstring& path) {
  const std::wstring final = FinalPathOf(file);
  if (final.empty()) return false;
  const std::wstring a = PlainFullPath(final), b = PlainFullPath(path);
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The owner and access rights of a file.
struct Security {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  explicit Security(HANDLE file) {
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
      descriptor = nullptr;
  }
  ~Security() {
    if (descriptor) LocalFree(descriptor);
  }
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;
  bool valid() const { return descriptor != nullptr; }
  bool Protected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(descriptor, &control, &revision) &&
           (control & SE_DACL_PROTECTED);
  }
};

bool SameAcl(const ACL* a, const ACL* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->AclSize == b->AclSize && std::memcmp(a, b, a->AclSize) == 0;
}

bool SameOwnerAndRights(const Security& a, const Security& b) {
  return a.valid() && b.valid() && a.owner && b.owner && EqualSid(a.owner, b.owner) &&
         SameAcl(a.dacl, b.dacl);
}

// Gives `to` the access rights of `from` and checks that it now has the same
// owner and rights; false when it cannot be made the same.
bool CarrySecurity(HANDLE from, HANDLE to) {
  const Security old(from);
  if (!old.valid()) return false;
  {
    const Security now(to);
    if (SameOwnerAndRights(old, now)) return true;
  }
  const SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION |
      (old.Protected() ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, old.dacl, nullptr) != ERROR_SUCCESS)
    return false;
  const Security now(to);
  return SameOwnerAndRights(old, now);
}

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

DWORD ErrorOr(DWORD error) { return error != 0 ? error : ERROR_WRITE_FAULT; }
constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | READ_CONTROL;

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

WriteSetup ShippedWriteSetup(std::wstring journalFolder) {
  // Windows swaps a new file in with ReplaceFileW, in one step that keeps the
  // old file's streams and rights. The compatibility layer that runs Windows
  // programs on other systems emulates that call by removing the old file
  // before moving the new one in, and any new file there takes the process's
  // default permission bits, which its view of a file's rights cannot show:
  // there no swap keeps a file as it was, so every change goes in place.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const bool emulated = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return WriteSetup{emulated ? SwapMethod::kNone : SwapMethod::kReplaceFile, std::move(journalFolder)};
}

// A file's next content, written to a new file in the same folder and swapped
// in only when complete and on disk.
class NewFileBeside {
 public:
  // `target` full, in the long form.
  NewFileBeside(SwapMethod method, std::wstring target, JournalSlot& slot)
      : method_(method), target_(std::move(target)), slot_(slot) {
    if (!IsPlainFullPath(target_)) {
      SetLastError(ERROR_BAD_PATHNAME);
      return;
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::wstring name = TemporaryBeside(target_);
      if (DWORD e = faults::Check(faults::Step::kCreateTemp)) {
        SetLastError(e);
        return;
      }
      // Noted before it exists, so that no kill leaves it unnoted. The name
      // holds this process's id and a number it never gave before: a file
      // of that name that is already there was left by an earlier run of a
      // process with the same id, and is the program's own as well.
      slot.NoteTemporary({target_, name});
      HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        file_ = FileHandle(h);
        behind_ = std::make_unique<WriteBehind>(h);
        name_ = std::move(name);
        NoteCreated(name_);
        return;
      }
      const DWORD e = GetLastError();
      if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return;
    }
  }
  // Removes the new file unless it has been swapped in.
  ~NewFileBeside() {
    behind_.reset();
    file_.reset();
    if (name_.empty()) return;
    if (!keep_ && !RemoveFile(name_)) return;  // still there: still noted
    slot_.ForgetTemporary(name_);
  }
  NewFileBeside(const NewFileBeside&) = delete;
  NewFileBeside& operator=(const NewFileBeside&) = delete;

  bool valid() const { return file_.valid(); }
  HANDLE handle() const { return file_.get(); }
  const std::wstring& target() const { return target_; }
  bool Write(std::string_view bytes) {
    if (!file_.valid() || !WriteAll(file_.get(), bytes)) return false;
    if (behind_) behind_->Wrote(bytes.size());
    return true;
  }

  // Sends the new file's bytes to the disk: a swap must never put a name on
  // bytes that a power cut can still take away.
  bool Flush() {
    if (behind_) behind_->Finish();
    if (DWORD e = faults::Check(faults::Step::kFlushNew)) {
      SetLastError(e);
      return false;
    }
    return file_.valid() && FlushFile(file_.get());
  }

  // Closes the flushed new file and puts it in the target's place. Every
  // handle to the target must be closed. On failure the target keeps its
  // former content and the new file is removed, except when the platform has
  // already taken the target away and the new file cannot be moved in
  // either: then it stays, being the only copy.
  bool SwapIn() {
    if (!file_.valid()) return false;
    WIN32_FILE_ATTRIBUTE_DATA old;
    const bool targetWasThere =
        GetFileAttributesExW(target_.c_str(), GetFileExInfoStandard, &old) != 0;
    const bool rename = method_ != SwapMethod::kReplaceFile;
    if (targetWasThere && rename) {
      // What ReplaceFileW would have kept: it refuses a read-only target,
      // and carries over the creation time and the attributes.
      if (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      SetFileTime(file_.get(), &old.ftCreationTime, nullptr, nullptr);
    }
    behind_.reset();  // no flush may be under way on a closed handle
    if (DWORD e = faults::Check(faults::Step::kClose)) {
      file_.reset();
      SetLastError(e);
      return false;
    }
    // Closing reports write errors that some file systems defer to it.
    if (!CloseHandle(file_.release())) return false;
    if (!targetWasThere) {  // a file made anew: nothing old to keep
      keep_ = MoveOnto(name_, target_);
      return keep_;
    }
    auto carryAttributes = [&] {
      // The archive bit needs no carrying: a new file has it.
      const DWORD kept = old.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
      if (kept != 0) SetFileAttributesW(name_.c_str(), kept | FILE_ATTRIBUTE_ARCHIVE);
    };

    if (rename) {
      // A single rename over the target: all or nothing.
      carryAttributes();
      if (!MoveOnto(name_, target_)) return false;
      keep_ = true;
      return true;
    }
    DWORD error = faults::Check(faults::Step::kSwap);
    if (error == 0) {
      if (SwapFile(target_, name_)) {
        keep_ = true;
        FlushSwappedIn();
        return true;
      }
      error = GetLastError();
    }
    if (!Exists(target_)) {
      // The platform took the old file away and could not move the new one
      // in (ERROR_UNABLE_TO_MOVE_REPLACEMENT and _2): finish the swap by
      // hand. If even that fails the new file is the only copy and stays.
      carryAttributes();
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (MoveOnto(name_, target_)) break;
        Sleep(10);
      }
      keep_ = true;
      return !Exists(name_);
    }
    if (HeldByOther(error)) {
      SetLastError(error);
      return false;
    }
    // Refused (a file system without the call, a merge it cannot do): a
    // plain rename over the target is still all or nothing.
    carryAttributes();
    if (!MoveOnto(name_, target_)) return false;
    keep_ = true;
    return true;
  }

 private:
  // ReplaceFileW cannot be asked to reach the disk before it returns; a
  // flush of the file it put in place commits the file system's log, which
  // holds the swap.
  void FlushSwappedIn() {
    FileHandle swapped(CreateFileW(target_.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (swapped) FlushFile(swapped.get());
  }

  SwapMethod method_;
  std::wstring target_;
  JournalSlot& slot_;
  std::wstring name_;
  FileHandle file_;
  std::unique_ptr<WriteBehind> behind_;
  bool keep_ = false;  // swapped in, or the only copy left
};

std::optional<std::uint32_t> FolderVolume::SerialOf(const std::wstring& path, HANDLE file) {
  const std::wstring_view folder = std::wstring_view(path).substr(0, path.find_last_of(L'\\') + 1);
  if (folder_.empty() || folder != folder_) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
    folder_ = folder;
    serial_ = info.dwVolumeSerialNumber;
  }
  return serial_;
}

std::optional<FileIdentity> TargetFile::IdentityNow(FolderVolume* volume) const {
  if (volume == nullptr) return IdentityOf(handle_.get());
  const std::optional<std::uint32_t> serial = volume->SerialOf(path_, handle_.get());
  const std::optional<std::uint64_t> index = FileIndexOf(handle_.get());
  if (!serial || !index) return IdentityOf(handle_.get());
  return FileIdentity{*serial, static_cast<std::uint32_t>(*index >> 32), static_cast<std::uint32_t>(*index)};
}

TargetFile::TargetFile(std::wstring path, FolderVolume* volume) : path_(std::move(path)) {
  if (path_.empty()) {
    error_ = ERROR_PATH_NOT_FOUND;
    return;
  }
  if (!Open(kShare, error_)) return;
  FILE_STANDARD_INFO standard;
  FILE_BASIC_INFO basic;
  const std::optional<FileIdentity> identity = IdentityNow(volume);
  if (!identity || !GetFileInformationByHandleEx(handle_.get(), FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &basic, sizeof basic)) {
    error_ = GetLastError();
    handle_.reset();
    return;
  }
  stamp_.path = path_;
  stamp_.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  stamp_.lastWrite.dwLowDateTime = static_cast<DWORD>(basic.LastWriteTime.QuadPart);
  stamp_.lastWrite.dwHighDateTime = static_cast<DWORD>(basic.LastWriteTime.QuadPart >> 32);
  identity_ = *identity;
  mayBeSwapped_ = mayBeSwapped_ && standard.NumberOfLinks == 1 &&
                  !(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool TargetFile::Open(DWORD share, DWORD& error) {
  // With the right to remove it, which a swap needs, and which another
  // program holding the file without sharing its removal refuses.
  HANDLE h = CreateFileW(path_.c_str(), kAccess | DELETE, share | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  mayBeSwapped_ = h != INVALID_HANDLE_VALUE;
  if (!mayBeSwapped_) {
    const DWORD e = GetLastError();
    if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) {
      error = e;
      return false;
    }
    h = CreateFileW(path_.c_str(), kAccess, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      return false;
    }
  }
  handle_ = FileHandle(h);
  return true;
}

std::uint64_t TargetFile::identityKey() const {
  return (std::uint64_t{identity_.volume} << 32) ^
         ((std::uint64_t{identity_.indexHigh} << 32) | identity_.indexLow);
}

bool FileStamp::ChangedSince() const {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return true;
  const std::uint64_t now = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return now != size || !SameTime(data.ftLastWriteTime, lastWrite);
}

bool FileStamp::ChangedSince(HANDLE file) const {
  // Size and time alone: asking for the identity too costs a query of the
  // volume, which under the compatibility layer is a round trip to a service.
  LARGE_INTEGER now;
  FILETIME written;
  if (!GetFileSizeEx(file, &now) || !GetFileTime(file, nullptr, nullptr, &written)) return true;
  return static_cast<std::uint64_t>(now.QuadPart) != size || !SameTime(written, lastWrite);
}

bool TargetFile::ChangedSinceOpened() const {
  return handle_.valid() ? stamp_.ChangedSince(handle_.get()) : stamp_.ChangedSince();
}

std::wstring TargetFile::JournalName() const {
  std::wstring name = handle_.valid() ? FinalPathOf(handle_.get()) : std::wstring();
  return name.empty() ? FullLongPath(path_) : name;
}

TargetFile::Swap TargetFile::SwapKeepsFile() {
  if (!mayBeSwapped_ || !NamedDirectly(handle_.get(), path_)) return Swap::kNot;
  // A holder that shares even the file's removal lets a swap go ahead and
  // then goes on with the old file, unseen: with the program's own handle
  // closed, a file nobody else holds opens without sharing.
  handle_.reset();
  bool heldByOther;
  {
    FileHandle alone(CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    heldByOther = !alone && HeldByOther(GetLastError());
  }
  if (!Open(kShare, error_)) return Swap::kChanged;
  if (IdentityOf(handle_.get()) != std::optional<FileIdentity>(identity_) || ChangedSinceOpened())
    return Swap::kChanged;
  return heldByOther ? Swap::kNot : Swap::kKeepsFile;
}

bool FileChange::Fail(ChangeFault fault, DWORD error) {
  if (failure_.fault != ChangeFault::kNone) return false;
  if (error == 0 && fault == ChangeFault::kSystemError) error = GetLastError();
  if (error == 0 && fault == ChangeFault::kSystemError) error = ERROR_WRITE_FAULT;
  failure_ = ChangeFailure{fault, error};
  return false;
}

namespace {

// The change written to a new file beside the target and swapped in.
class SwapChange final : public FileChange {
 public:
  SwapChange(SwapMethod method, TargetFile& target, JournalSlot& slot, Deferral* deferral, UndoLog* undo)
      : target_(target),
        next_(std::make_unique<NewFileBeside>(method, target.JournalName(), slot)),
        deferral_(deferral),
        undo_(undo) {}

  // The new file with the owner and rights of the target and its bytes
  // before `from`; false where it cannot be made so.
  bool Begin(const ChangePlan& plan) {
    if (!next_->valid() || !CarrySecurity(target_.handle(), next_->handle()) ||
        !SeekTo(target_.handle(), 0))
      return false;
    std::unique_ptr<char[]> buffer(
        new char[static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(plan.from, 1), kPiece))]);
    for (std::uint64_t left = plan.from; left > 0;) {
      const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(left, kPiece));
      DWORD got = 0;
      if (!ReadFile(target_.handle(), buffer.get(), want, &got, nullptr) || got == 0 ||
          !next_->Write(std::string_view(buffer.get(), got)))
        return false;
      left -= got;
      written_ += got;
    }
    return SeekTo(target_.handle(), plan.readTo);
  }

  bool inPlace() const override { return false; }

  std::int64_t ReadOld(char* buffer, std::size_t want) override {
    DWORD got = 0;
    if (!ReadFile(target_.handle(), buffer, static_cast<DWORD>(want), &got, nullptr)) return -1;
    return got;
  }

  bool Write(std::string_view bytes) override {
    written_ += bytes.size();
    return next_->Write(bytes) || Fail();
  }

  bool Commit() override {
    if (done_) return false;
    done_ = true;
    // The old file's times, before it is closed.
    const OldState before = OldStateOf(undo_, target_);
    KeptOld old = KeptFrom(before);
    target_.Close();  // the swap needs the file closed
    if (deferral_ != nullptr && deferral_->batch != nullptr) {
      deferral_->batch->HoldSwap(std::move(next_), target_.stamp(), target_.identity(), written_,
                                 std::move(deferral_->done), before);
      deferral_->held = true;
      return true;
    }
    if (!next_->Flush()) return Fail();
    // Just before the swap: what another program wrote meanwhile is not
    // swapped away.
    if (target_.ChangedSinceOpened()) return Fail(ChangeFault::kChangedMeanwhile);
    const std::wstring path = target_.JournalName();
    if (undo_ != nullptr) old.data = undo_->KeepOldFile(path);
    if (!next_->SwapIn()) {
      if (old.data) undo_->Forget(*old.data);
      return Fail();
    }
    if (undo_ != nullptr) TellChanged(*undo_, old, path, target_.identity());
    return true;
  }

 private:
  TargetFile& target_;
  std::unique_ptr<NewFileBeside> next_;
  Deferral* deferral_;
  UndoLog* undo_;
  std::uint64_t written_ = 0;
  bool done_ = false;
};

// Writes a put-in-place fault the way a full disk fails a write: half the
// bytes land, then the failure.
bool WriteInPlace(HANDLE file, std::string_view bytes, DWORD& error) {
  if (DWORD e = faults::Check(faults::Step::kWriteInPlace)) {
    WriteAll(file, bytes.substr(0, bytes.size() / 2));
    error = e;
    return false;
  }
  if (WriteAll(file, bytes)) return true;
  error = GetLastError();
  return false;
}

// Writes the replacement over every patch; a put-in-place fault lands half
// the patches, then fails.
bool PatchFile(HANDLE file, const PatchedRecord& record, DWORD& error) {
  const std::size_t count = record.patches.size();
  if (DWORD e = faults::Check(faults::Step::kWriteInPlace)) {
    WritePatches(file, record, PatchBytes::kReplacement, count / 2);
    error = e;
    return false;
  }
  if (WritePatches(file, record, PatchBytes::kReplacement, count)) return true;
  error = ErrorOr(GetLastError());
  return false;
}

// The change written into the target itself over its old bytes, which the
// journal holds until the new ones are on disk. A small file's change may
// instead be held back whole, old and new bytes in memory, and go in with a
// batch of others.
class InPlaceChange final : public FileChange {
 public:
  InPlaceChange(TargetFile& target, JournalSlot& slot, Deferral* deferral, UndoLog* undo)
      : target_(target), slot_(slot), deferral_(deferral), undo_(undo) {}
  ~InPlaceChange() override {
    if (!saved_ || done_) return;
    // Nothing written, nothing to put back: the file stays exactly as it
    // was, its time of last writing included.
    if (written_) slot_.RestoreInto(target_.handle());
    else slot_.Release();
  }

  bool Begin(ChangePlan plan) {
    SavedRecord record;
    record.target = target_.JournalName();
    // The journal must be able to name the file again at the next start.
    if (!IsPlainFullPath(record.target)) return Fail(ChangeFault::kNoJournal, ERROR_BAD_PATHNAME);
    record.identity = target_.identity();
    record.from = plan.from;
    record.oldSize = target_.size();
    record.recipe = std::move(plan.recipe);
    // The bytes the job has read already are not shown again.
    std::uint64_t skip = plan.readTo - plan.from;
    const SeenBytes seen = [&](std::string_view bytes) {
      const std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(skip, bytes.size()));
      skip -= drop;
      if (drop < bytes.size() && plan.seeRest) plan.seeRest(bytes.substr(drop));
    };
    readAt_ = plan.readTo - plan.from;
    if (deferral_ != nullptr && deferral_->batch != nullptr && target_.size() <= ChangeBatch::kSmallFile)
      return BeginHeld(std::move(record), seen);
    // The slot's one record is about to hold this change: what the batch
    // holds goes in first.
    if (deferral_ != nullptr && deferral_->batch != nullptr) deferral_->batch->Commit();
    switch (slot_.SaveOldBytes(target_.handle(), std::move(record), seen)) {
      case SaveOutcome::kSaved: break;
      case SaveOutcome::kJournalFailed: return Fail(ChangeFault::kNoJournal, GetLastError());
      case SaveOutcome::kTargetFailed: return Fail();
    }
    // Before the first byte is written: what another program wrote while
    // the job read is not overwritten.
    if (target_.ChangedSinceOpened()) {
      slot_.Release();
      return Fail(ChangeFault::kChangedMeanwhile);
    }
    if (undo_ != nullptr) old_ = KeepOld(*undo_, target_, target_.handle(), false, plan.from);
    if (!SeekTo(target_.handle(), plan.from)) {
      Fail();
      slot_.Release();  // nothing was written
      return false;
    }
    saved_ = true;
    behind_ = std::make_unique<WriteBehind>(target_.handle());
    return true;
  }

  bool inPlace() const override { return true; }

  std::int64_t ReadOld(char* buffer, std::size_t want) override {
    if (held_) {
      const std::string& old = entry_.savedBytes;
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(want, old.size() - std::min<std::uint64_t>(readAt_, old.size())));
      if (n > 0) std::memcpy(buffer, old.data() + readAt_, n);
      readAt_ += n;
      return static_cast<std::int64_t>(n);
    }
    const std::int64_t got = slot_.ReadOld(readAt_, buffer, want);
    if (got > 0) readAt_ += static_cast<std::uint64_t>(got);
    return got;
  }

  bool Write(std::string_view bytes) override {
    if (bytes.empty()) return true;
    if (held_) {
      newBytes_ += bytes;
      return true;
    }
    written_ = true;
    DWORD error = 0;
    if (!WriteInPlace(target_.handle(), bytes, error)) return Fail(ChangeFault::kSystemError, error);
    behind_->Wrote(bytes.size());
    return true;
  }

  bool Commit() override {
    if (done_) return false;
    if (held_) {
      done_ = true;
      const OldState old = OldStateOf(undo_, target_);
      deferral_->batch->HoldInPlace(std::move(entry_), std::move(newBytes_), target_.TakeHandle(),
                                    target_.stamp(), std::move(deferral_->done), old);
      deferral_->held = true;
      return true;
    }
    if (DWORD e = faults::Check(faults::Step::kCut)) return Fail(ChangeFault::kSystemError, e);
    if (!CutFile(target_.handle())) return Fail();
    if (DWORD e = faults::Check(faults::Step::kFlush)) return Fail(ChangeFault::kSystemError, e);
    behind_->Finish();
    // The saved bytes may go only once the new ones are on disk.
    if (!FlushFile(target_.handle())) return Fail();
    // A change counts once its entry is released; where that mark cannot be
    // written, the file goes back to its old bytes, as the journal says.
    if (!slot_.Release()) return Fail(ChangeFault::kNoJournal);
    done_ = true;
    if (undo_ != nullptr) TellChanged(*undo_, old_, target_.JournalName(), target_.identity(), target_.handle());
    return true;
  }

 private:
  // Reads the old bytes into memory; nothing goes to the journal or the
  // file until the batch commits.
  bool BeginHeld(SavedRecord record, const SeenBytes& seen) {
    record.identity = target_.identity();
    std::string old(static_cast<std::size_t>(record.SavedSize()), '\0');
    if (!SeekTo(target_.handle(), record.from) || !ReadExactly(target_.handle(), old.data(), old.size()))
      return Fail();
    seen(old);
    entry_.kind = RecordKind::kSaved;
    entry_.saved = std::move(record);
    entry_.savedBytes = std::move(old);
    held_ = true;
    return true;
  }

  TargetFile& target_;
  JournalSlot& slot_;
  Deferral* deferral_;
  UndoLog* undo_;
  KeptOld old_;  // for the undo
  std::unique_ptr<WriteBehind> behind_;
  std::uint64_t readAt_ = 0;  // offset into the saved bytes
  GroupEntry entry_;          // held: the record and the old bytes
  std::string newBytes_;      // held: the new bytes
  bool held_ = false;
  bool saved_ = false;
  bool written_ = false;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<FileChange> BeginChange(const WriteSetup& setup, JournalSlot& slot,
                                        TargetFile& target, ChangePlan plan, ChangeFailure& failure) {
  failure = ChangeFailure{};
  if (!target.valid()) {
    failure = ChangeFailure{ChangeFault::kSystemError, target.error()};
    return nullptr;
  }
  // Where both ways keep the file what it is, the one that writes fewer
  // bytes: a swap writes the whole file, a change in place what changes,
  // twice (the journal's copy and the file).
  const bool inPlaceWritesLess = 2 * (target.size() - plan.from) < target.size() && slot.CanSave();
  if (setup.swap != SwapMethod::kNone && !inPlaceWritesLess) {
    switch (target.SwapKeepsFile()) {
      case TargetFile::Swap::kKeepsFile: {
        auto swap = std::make_unique<SwapChange>(setup.swap, target, slot, plan.deferral, setup.undo);
        if (swap->Begin(plan)) return swap;
        // Where the new file cannot keep what the old one has, in place.
        break;
      }
      case TargetFile::Swap::kNot:
        break;
      case TargetFile::Swap::kChanged:
        failure = target.valid() ? ChangeFailure{ChangeFault::kChangedMeanwhile, 0}
                                 : ChangeFailure{ChangeFault::kSystemError, target.error()};
        return nullptr;
    }
  }
  if (setup.journalFolder.empty()) {
    failure = ChangeFailure{ChangeFault::kNoJournal, ERROR_CANNOT_MAKE};
    return nullptr;
  }
  auto inPlace = std::make_unique<InPlaceChange>(target, slot, plan.deferral, setup.undo);
  if (inPlace->Begin(std::move(plan))) return inPlace;
  failure = inPlace->failure();
  return nullptr;
}

ChangeFailure PatchInPlace(const WriteSetup& setup, JournalSlot& slot, TargetFile& target,
                           const std::string& replacement, std::vector<Patch> patches, Deferral* deferral) {
  if (!target.valid()) return {ChangeFault::kSystemError, target.error()};
  if (setup.journalFolder.empty()) return {ChangeFault::kNoJournal, ERROR_CANNOT_MAKE};
  PatchedRecord record;
  record.target = target.JournalName();
  if (!IsPlainFullPath(record.target)) return {ChangeFault::kNoJournal, ERROR_BAD_PATHNAME};
  record.identity = target.identity();
  record.size = target.size();
  record.replacement = replacement;
  record.patches = std::move(patches);
  ChangeBatch* batch = deferral != nullptr ? deferral->batch : nullptr;
  if (batch != nullptr && target.size() <= ChangeBatch::kSmallFile) {
    GroupEntry entry;
    entry.kind = RecordKind::kPatched;
    entry.patched = std::move(record);
    const OldState old = OldStateOf(setup.undo, target);
    batch->HoldInPlace(std::move(entry), {}, target.TakeHandle(), target.stamp(), std::move(deferral->done), old);
    deferral->held = true;
    return {};
  }
  if (batch != nullptr) batch->Commit();
  if (!slot.SavePatches(record)) return {ChangeFault::kNoJournal, GetLastError()};
  if (target.ChangedSinceOpened()) {
    slot.Release();
    return {ChangeFault::kChangedMeanwhile, 0};
  }
  KeptOld old;
  if (setup.undo != nullptr) {
    old.attributes = target.attributesBefore();
    if (GetFileTime(target.handle(), &old.created, nullptr, &old.written)) KeepPatches(*setup.undo, record, old);
  }
  DWORD error = 0;
  if (PatchFile(target.handle(), record, error)) {
    if (DWORD e = faults::Check(faults::Step::kFlush)) error = e;
    else if (!FlushFile(target.handle())) error = ErrorOr(GetLastError());
    else if (!slot.Release()) {
      slot.RestoreInto(target.handle());
      return {ChangeFault::kNoJournal, GetLastError()};
    } else {
      if (setup.undo != nullptr) TellChanged(*setup.undo, old, target.JournalName(), target.identity(), target.handle());
      return {};
    }
  }
  slot.RestoreInto(target.handle());
  return {ChangeFault::kSystemError, error};
}

struct ChangeBatch::HeldSwap {
  std::unique_ptr<NewFileBeside> next;
  FileStamp target;
  FileIdentity identity;
  Done done;
  OldState old;
};

struct ChangeBatch::HeldInPlace {
  GroupEntry entry;
  std::string newBytes;
  FileHandle file;  // open since the job read it
  FileStamp target;
  Done done;
  OldState old;
};

ChangeBatch::ChangeBatch(JournalSlot& slot) : slot_(slot) {}

ChangeBatch::~ChangeBatch() { Commit(); }

bool ChangeBatch::full() const {
  // A batch is bounded so that what waits to go in, and what a kill leaves
  // to put right, stays small.
  constexpr std::size_t kMostSwaps = 64;
  constexpr std::uint64_t kMostSwapBytes = 32u << 20;
  constexpr std::size_t kMostInPlace = 64;
  constexpr std::uint64_t kMostInPlaceBytes = 4u << 20;
  return swaps_.size() >= kMostSwaps || swapBytes_ >= kMostSwapBytes ||
         inPlace_.size() >= kMostInPlace || inPlaceBytes_ >= kMostInPlaceBytes;
}

bool ChangeBatch::Holds(const FileIdentity& file) const {
  return std::any_of(swaps_.begin(), swaps_.end(), [&](const HeldSwap& h) { return h.identity == file; }) ||
         std::any_of(inPlace_.begin(), inPlace_.end(),
                     [&](const HeldInPlace& h) { return h.entry.identity() == file; });
}

void ChangeBatch::HoldSwap(std::unique_ptr<NewFileBeside> next, FileStamp target, FileIdentity identity,
                           std::uint64_t bytes, Done done, OldState old) {
  swaps_.push_back({std::move(next), std::move(target), identity, std::move(done), old});
  swapBytes_ += bytes;
}

void ChangeBatch::HoldInPlace(GroupEntry entry, std::string newBytes, FileHandle file, FileStamp target,
                              Done done, OldState old) {
  inPlaceBytes_ += entry.savedBytes.size() + newBytes.size() +
                   entry.patched.patches.size() * (8 + entry.patched.replacement.size());
  inPlace_.push_back(
      {std::move(entry), std::move(newBytes), std::move(file), std::move(target), std::move(done), old});
}

void ChangeBatch::Commit() {
  // The swaps first: their new files' notes leave the slot free for the
  // record of the changes in place.
  CommitSwaps();
  CommitInPlace();
}

void ChangeBatch::CommitSwaps() {
  std::vector<HeldSwap> held = std::move(swaps_);
  swaps_.clear();
  swapBytes_ = 0;
  std::vector<ChangeFailure> outcome(held.size());
  if (held.empty()) return;
  // The notes of the new files reach the disk with, or before, the files.
  slot_.FlushNotes();
  // Every new file to the disk first: the first flush commits what the
  // others need, and theirs then have little left to do.
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!held[i].next->Flush()) outcome[i] = {ChangeFault::kSystemError, ErrorOr(GetLastError())};
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (outcome[i].fault == ChangeFault::kNone) {
      UndoLog* undo = held[i].old.log;
      KeptOld kept = KeptFrom(held[i].old);
      const std::wstring path = held[i].next->target();
      if (held[i].target.ChangedSince()) {
        outcome[i] = {ChangeFault::kChangedMeanwhile, 0};
      } else {
        if (undo != nullptr) kept.data = undo->KeepOldFile(path);
        if (!held[i].next->SwapIn()) {
          outcome[i] = {ChangeFault::kSystemError, ErrorOr(GetLastError())};
          if (kept.data) undo->Forget(*kept.data);
        } else if (undo != nullptr) {
          TellChanged(*undo, kept, path, held[i].identity);
        }
      }
    }
    held[i].next.reset();  // removes the new file where it was not swapped in
    if (held[i].done) held[i].done(outcome[i]);
  }
}

namespace {

// Writes a held change in place into its open file.
bool WriteHeld(HANDLE file, const GroupEntry& entry, const std::string& newBytes, DWORD& error) {
  if (entry.kind == RecordKind::kPatched) return PatchFile(file, entry.patched, error);
  return SeekTo(file, entry.saved.from) && WriteInPlace(file, newBytes, error) &&
         SeekTo(file, entry.saved.from + newBytes.size()) && CutFile(file);
}

// Puts a held change's old bytes back, and on the disk.
bool PutBackHeld(HANDLE file, const GroupEntry& entry) {
  if (faults::Check(faults::Step::kRestore) != 0) return false;
  if (entry.kind == RecordKind::kPatched)
    return WritePatches(file, entry.patched, PatchBytes::kOld, entry.patched.patches.size()) && FlushFile(file);
  return SeekTo(file, entry.saved.from) && WriteAll(file, entry.savedBytes) &&
         SeekTo(file, entry.saved.oldSize) && CutFile(file) && FlushFile(file);
}

}  // namespace

void ChangeBatch::CommitInPlace() {
  std::vector<HeldInPlace> held = std::move(inPlace_);
  inPlace_.clear();
  inPlaceBytes_ = 0;
  if (held.empty()) return;
  std::vector<ChangeFailure> outcome(held.size());
  std::vector<GroupEntry> records;
  records.reserve(held.size());
  for (HeldInPlace& h : held) records.push_back(std::move(h.entry));
  // One record for all, on the disk before any file is written.
  if (!slot_.SaveGroup(records)) {
    const DWORD error = GetLastError();
    for (HeldInPlace& h : held)
      if (h.done) h.done({ChangeFault::kNoJournal, error});
    return;
  }
  std::vector<bool> written(held.size(), false);
  std::vector<KeptOld> kept(held.size());  // for the undo
  for (std::size_t i = 0; i < held.size(); ++i) {
    const HANDLE file = held[i].file.get();
    // Before its first byte is written: the file as the job read it.
    if (held[i].target.ChangedSince(file)) {
      outcome[i] = {ChangeFault::kChangedMeanwhile, 0};
      held[i].file.reset();
      continue;
    }
    // The record holds what an undo needs: the old bytes are not read again.
    if (UndoLog* undo = held[i].old.log) {
      const GroupEntry& r = records[i];
      kept[i] = KeptFrom(held[i].old);
      if (r.kind == RecordKind::kPatched) {
        KeepPatches(*undo, r.patched, kept[i]);
      } else {
        kept[i].kept = UndoEntry::Kept::kOldBytes;
        kept[i].from = r.saved.from;
        if (const auto place = undo->KeepBytes(r.savedBytes)) Hold(kept[i], *place);
      }
    }
    written[i] = true;
    DWORD error = 0;
    if (!WriteHeld(file, records[i], held[i].newBytes, error))
      outcome[i] = {ChangeFault::kSystemError, error != 0 ? error : ErrorOr(GetLastError())};
  }
  // Flushed together: after the first, each has little left to do.
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!written[i] || outcome[i].fault != ChangeFault::kNone) continue;
    if (DWORD e = faults::Check(faults::Step::kFlush)) outcome[i] = {ChangeFault::kSystemError, e};
    else if (!FlushFile(held[i].file.get())) outcome[i] = {ChangeFault::kSystemError, ErrorOr(GetLastError())};
  }
  // A file that failed goes back alone; one that cannot stays in the journal.
  std::vector<GroupEntry> stuck;
  const auto putBack = [&](std::size_t i) {
    if (!PutBackHeld(held[i].file.get(), records[i])) stuck.push_back(records[i]);
  };
  for (std::size_t i = 0; i < held.size(); ++i)
    if (written[i] && outcome[i].fault != ChangeFault::kNone) putBack(i);
  if (stuck.empty() && !slot_.Release()) {
    // The release is what makes the changes count: without it, every file
    // goes back to what the journal says.
    const DWORD error = GetLastError();
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (!written[i] || outcome[i].fault != ChangeFault::kNone) continue;
      outcome[i] = {ChangeFault::kNoJournal, error};
      putBack(i);
    }
  }
  if (!stuck.empty()) slot_.LeaveGroup(stuck);
  for (std::size_t i = 0; i < held.size(); ++i) {
    UndoLog* undo = held[i].old.log;
    if (undo == nullptr || !written[i]) continue;
    if (outcome[i].fault == ChangeFault::kNone)
      TellChanged(*undo, kept[i], records[i].target(), records[i].identity(), held[i].file.get());
    // Old bytes kept for a change that did not go in stay in the pack, unused.
  }
  for (HeldInPlace& h : held) h.file.reset();
  for (std::size_t i = 0; i < held.size(); ++i)
    if (held[i].done) held[i].done(outcome[i]);
}

bool ReplaceContentWhole(const WriteSetup& setup, std::u16string_view path, std::string_view content) {
  if (path.empty()) return false;
  const std::wstring wide = LongPath(path);
  JournalSlot slot(setup.journalFolder);
  if (!Exists(wide)) {
    NewFileBeside made(setup.swap == SwapMethod::kReplaceFile ? SwapMethod::kReplaceFile
                                                             : SwapMethod::kRename,
                       FullLongPath(wide), slot);
    return made.valid() && made.Write(content) && made.Flush() && made.SwapIn();
  }
  TargetFile target(wide);
  ChangePlan plan;
  plan.recipe.old = text::Recipe::Old::kDropped;
  plan.recipe.prefix = std::string(content);
  ChangeFailure failure;
  std::unique_ptr<FileChange> change = BeginChange(setup, slot, target, std::move(plan), failure);
  return change && change->Write(content) && change->Commit();
}

bool AppendDurably(const WriteSetup& setup, HANDLE file, const std::wstring& path,
                   std::uint64_t at, std::string_view bytes) {
  if (setup.journalFolder.empty()) {
    if (SeekTo(file, at) && WriteAll(file, bytes)) return true;
    // Leave no part of the new bytes behind.
    SeekTo(file, at);
    CutFile(file);
    return false;
  }
  JournalSlot slot(setup.journalFolder);
  SavedRecord record;
  record.target = FinalPathOf(file);
  if (record.target.empty()) record.target = FullLongPath(path);
  if (!IsPlainFullPath(record.target)) return false;
  const std::optional<FileIdentity> identity = IdentityOf(file);
  if (!identity) return false;
  record.identity = *identity;
  record.from = record.oldSize = at;
  record.recipe.suffix = std::string(bytes);
  if (slot.SaveOldBytes(file, std::move(record)) != SaveOutcome::kSaved) return false;
  if (SeekTo(file, at) && WriteAll(file, bytes) && CutFile(file) && FlushFile(file) && slot.Release())
    return true;
  slot.RestoreInto(file);
  return false;
}

}  // namespace win
