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

namespace win {
namespace {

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

bool SeekTo(HANDLE file, std::uint64_t position) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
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
    if (early_.joinable()) early_.join();
    file_.reset();
    if (name_.empty()) return;
    if (!keep_ && !RemoveFile(name_)) return;  // still there: still noted
    slot_.ForgetTemporary(name_);
  }
  NewFileBeside(const NewFileBeside&) = delete;
  NewFileBeside& operator=(const NewFileBeside&) = delete;

  bool valid() const { return file_.valid(); }
  HANDLE handle() const { return file_.get(); }
  bool Write(std::string_view bytes) {
    if (!file_.valid() || !WriteAll(file_.get(), bytes)) return false;
    // A large file starts going to the disk while the rest is written, so
    // that the flush before the swap has little left to wait for.
    unflushed_ += bytes.size();
    if (unflushed_ >= kEarlyFlush) {
      unflushed_ = 0;
      if (early_.joinable()) early_.join();
      HANDLE file = file_.get();
      try {
        early_ = std::thread([file] { FlushFileBuffers(file); });
      } catch (const std::system_error&) {
      }
    }
    return true;
  }

  // Sends the new file's bytes to the disk: a swap must never put a name on
  // bytes that a power cut can still take away.
  bool Flush() {
    if (early_.joinable()) early_.join();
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

  static constexpr std::uint64_t kEarlyFlush = 32u << 20;

  SwapMethod method_;
  std::wstring target_;
  JournalSlot& slot_;
  std::wstring name_;
  FileHandle file_;
  std::uint64_t unflushed_ = 0;  // written since the last early flush began
  std::thread early_;            // an early flush under way
  bool keep_ = false;            // swapped in, or the only copy left
};

TargetFile::TargetFile(std::wstring path) : path_(std::move(path)) {
  if (path_.empty()) {
    error_ = ERROR_PATH_NOT_FOUND;
    return;
  }
  if (!Open(kShare, error_)) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_.get(), &info)) {
    error_ = GetLastError();
    handle_.reset();
    return;
  }
  stamp_.path = path_;
  stamp_.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp_.lastWrite = info.ftLastWriteTime;
  identity_ = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  mayBeSwapped_ = mayBeSwapped_ && info.nNumberOfLinks == 1 &&
                  !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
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

bool TargetFile::ChangedSinceOpened() const {
  if (!handle_.valid()) return stamp_.ChangedSince();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_.get(), &info)) return true;
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return size != stamp_.size || !SameTime(info.ftLastWriteTime, stamp_.lastWrite);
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
  SwapChange(SwapMethod method, TargetFile& target, JournalSlot& slot, Deferral* deferral)
      : target_(target),
        next_(std::make_unique<NewFileBeside>(method, target.JournalName(), slot)),
        deferral_(deferral) {}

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
    target_.Close();  // the swap needs the file closed
    if (deferral_ != nullptr && deferral_->batch != nullptr) {
      deferral_->batch->Hold(std::move(next_), target_.stamp(), target_.identity(), written_,
                             std::move(deferral_->swapped));
      deferral_->held = true;
      return true;
    }
    if (!next_->Flush()) return Fail();
    // Just before the swap: what another program wrote meanwhile is not
    // swapped away.
    if (target_.ChangedSinceOpened()) return Fail(ChangeFault::kChangedMeanwhile);
    return next_->SwapIn() || Fail();
  }

 private:
  TargetFile& target_;
  std::unique_ptr<NewFileBeside> next_;
  Deferral* deferral_;
  std::uint64_t written_ = 0;
  bool done_ = false;
};

// The change written into the target itself over its old bytes, which the
// journal holds until the new ones are on disk.
class InPlaceChange final : public FileChange {
 public:
  InPlaceChange(TargetFile& target, JournalSlot& slot) : target_(target), slot_(slot) {}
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
    if (!SeekTo(target_.handle(), plan.from)) {
      Fail();
      slot_.Release();  // nothing was written
      return false;
    }
    saved_ = true;
    readAt_ = plan.readTo - plan.from;
    return true;
  }

  bool inPlace() const override { return true; }

  std::int64_t ReadOld(char* buffer, std::size_t want) override {
    const std::int64_t got = slot_.ReadOld(readAt_, buffer, want);
    if (got > 0) readAt_ += static_cast<std::uint64_t>(got);
    return got;
  }

  bool Write(std::string_view bytes) override {
    written_ = true;
    if (DWORD e = faults::Check(faults::Step::kWriteInPlace)) {
      WriteAll(target_.handle(), bytes.substr(0, bytes.size() / 2));
      return Fail(ChangeFault::kSystemError, e);
    }
    return WriteAll(target_.handle(), bytes) || Fail();
  }

  bool Commit() override {
    if (done_) return false;
    if (DWORD e = faults::Check(faults::Step::kCut)) return Fail(ChangeFault::kSystemError, e);
    if (!CutFile(target_.handle())) return Fail();
    if (DWORD e = faults::Check(faults::Step::kFlush)) return Fail(ChangeFault::kSystemError, e);
    // The saved bytes may go only once the new ones are on disk.
    if (!FlushFile(target_.handle())) return Fail();
    // A change counts once its entry is released; where that mark cannot be
    // written, the file goes back to its old bytes, as the journal says.
    if (!slot_.Release()) return Fail(ChangeFault::kNoJournal);
    done_ = true;
    return true;
  }

 private:
  TargetFile& target_;
  JournalSlot& slot_;
  std::uint64_t readAt_ = 0;  // offset into the saved bytes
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
  if (setup.swap != SwapMethod::kNone) {
    switch (target.SwapKeepsFile()) {
      case TargetFile::Swap::kKeepsFile: {
        auto swap = std::make_unique<SwapChange>(setup.swap, target, slot, plan.deferral);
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
  // The slot's one record is about to hold this change: the temporary files
  // of the held swaps must be gone first.
  if (plan.deferral != nullptr && plan.deferral->batch != nullptr) plan.deferral->batch->Commit();
  auto inPlace = std::make_unique<InPlaceChange>(target, slot);
  if (inPlace->Begin(std::move(plan))) return inPlace;
  failure = inPlace->failure();
  return nullptr;
}

struct SwapBatch::Held {
  std::unique_ptr<NewFileBeside> next;
  FileStamp target;
  FileIdentity identity;
  Swapped swapped;
};

SwapBatch::SwapBatch() = default;

SwapBatch::~SwapBatch() { Commit(); }

bool SwapBatch::full() const {
  constexpr std::size_t kMostFiles = 64;
  constexpr std::uint64_t kMostBytes = 32u << 20;
  return held_.size() >= kMostFiles || bytes_ >= kMostBytes;
}

bool SwapBatch::Holds(const FileIdentity& file) const {
  return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.identity == file; });
}

void SwapBatch::Hold(std::unique_ptr<NewFileBeside> next, FileStamp target, FileIdentity identity,
                     std::uint64_t bytes, Swapped swapped) {
  held_.push_back({std::move(next), std::move(target), identity, std::move(swapped)});
  bytes_ += bytes;
}

void SwapBatch::Commit() {
  std::vector<Held> held = std::move(held_);
  held_.clear();
  bytes_ = 0;
  std::vector<ChangeFailure> outcome(held.size());
  // Every new file to the disk first: the first flush commits what the
  // others need, and theirs then have little left to do.
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!held[i].next->Flush()) outcome[i] = {ChangeFault::kSystemError, ErrorOr(GetLastError())};
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (outcome[i].fault == ChangeFault::kNone) {
      if (held[i].target.ChangedSince()) outcome[i] = {ChangeFault::kChangedMeanwhile, 0};
      else if (!held[i].next->SwapIn()) outcome[i] = {ChangeFault::kSystemError, ErrorOr(GetLastError())};
    }
    held[i].next.reset();  // removes the new file where it was not swapped in
    if (held[i].swapped) held[i].swapped(outcome[i]);
  }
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
  record.from = record.oldSize = at;
  record.recipe.suffix = std::string(bytes);
  if (slot.SaveOldBytes(file, std::move(record)) != SaveOutcome::kSaved) return false;
  if (SeekTo(file, at) && WriteAll(file, bytes) && CutFile(file) && FlushFile(file) && slot.Release())
    return true;
  slot.RestoreInto(file);
  return false;
}

}  // namespace win
