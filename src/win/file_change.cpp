#include "win/file_change.h"

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "win/file_faults.h"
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
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Errors by which another process holding the target says no: the file must
// then stay as it is, so no other way of swapping is tried.
bool HeldByOther(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE;
}

// The folder part of a wide path including its last separator.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return std::wstring();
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
  std::wstring final(512, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  if (n >= final.size()) {
    final.assign(n + 1, L'\0');
    n = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  }
  if (n == 0 || n >= final.size()) return false;
  final.resize(n);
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

}  // namespace

// A file's next content, written to a new file in the same folder and swapped
// in only when complete.
class NewFileBeside {
 public:
  NewFileBeside(SwapMethod method, std::wstring target, JournalSlot& slot)
      : method_(method), target_(std::move(target)) {
    if (target_.empty()) return;
    const std::wstring folder = FolderOf(target_);
    // Short names: a long target name must not make the new name too long.
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::wstring name = UniqueName(folder, L"~ov", L".tmp");
      if (DWORD e = faults::Check(faults::Step::kCreateTemp)) {
        SetLastError(e);
        return;
      }
      // Noted before it exists, so that no kill leaves it unnoted. The name
      // holds this process's id and a number it never gave before: a file
      // of that name that is already there was left by an earlier run of a
      // process with the same id, and is the program's own as well.
      slot.NoteTemporary(name);
      HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        file_ = FileHandle(h);
        name_ = std::move(name);
        return;
      }
      const DWORD e = GetLastError();
      if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return;
    }
  }
  // Removes the new file unless it has been swapped in.
  ~NewFileBeside() {
    file_.reset();
    if (!name_.empty() && !keep_) DeleteFileW(name_.c_str());
  }
  NewFileBeside(const NewFileBeside&) = delete;
  NewFileBeside& operator=(const NewFileBeside&) = delete;

  bool valid() const { return file_.valid(); }
  HANDLE handle() const { return file_.get(); }
  bool Write(std::string_view bytes) { return file_.valid() && WriteAll(file_.get(), bytes); }

  // Flushes and closes the new file and puts it in the target's place. Every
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
      if (ReplaceFileW(target_.c_str(), name_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr)) {
        keep_ = true;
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
  SwapMethod method_;
  std::wstring target_;
  std::wstring name_;
  FileHandle file_;
  bool keep_ = false;  // swapped in, or the only copy left
};

TargetFile::TargetFile(std::wstring path) : path_(std::move(path)) {
  if (path_.empty()) {
    error_ = ERROR_PATH_NOT_FOUND;
    return;
  }
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | READ_CONTROL;
  // With the right to remove it, which a swap needs, and which another
  // program holding the file without sharing its removal refuses.
  HANDLE h = CreateFileW(path_.c_str(), kAccess | DELETE, kShare | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool mayRemove = h != INVALID_HANDLE_VALUE;
  if (!mayRemove) {
    const DWORD e = GetLastError();
    if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) {
      error_ = e;
      return;
    }
    h = CreateFileW(path_.c_str(), kAccess, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error_ = GetLastError();
      return;
    }
  }
  handle_ = FileHandle(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    error_ = GetLastError();
    handle_.reset();
    return;
  }
  size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity_ = (std::uint64_t{info.dwVolumeSerialNumber} << 32) ^
              ((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
  mayBeSwapped_ = mayRemove && info.nNumberOfLinks == 1 &&
                  !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool TargetFile::swappable() const { return mayBeSwapped_ && NamedDirectly(handle(), path_); }

FileChange::FileChange(const WriteSetup& setup, JournalSlot& slot, TargetFile& target,
                       std::uint64_t from, std::uint64_t readTo, const SeenBytes& seeRest)
    : slot_(slot), target_(target) {
  if (!target.valid()) {
    error_ = target.error();
    return;
  }
  if (setup.swap != SwapMethod::kNone && target.swappable()) {
    next_ = std::make_unique<NewFileBeside>(setup.swap, target.path(), slot);
    // The new file must keep the owner and rights, and hold the bytes before
    // the change; where it cannot, the change goes in place.
    bool ready = next_->valid() && CarrySecurity(target.handle(), next_->handle()) &&
                 SeekTo(target.handle(), 0);
    if (ready && from > 0) {
      std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(std::min<std::uint64_t>(from, kPiece))]);
      for (std::uint64_t left = from; ready && left > 0;) {
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(left, kPiece));
        DWORD got = 0;
        ready = ReadFile(target.handle(), buffer.get(), want, &got, nullptr) && got > 0 &&
                next_->Write(std::string_view(buffer.get(), got));
        left -= got;
      }
    }
    if (ready && SeekTo(target.handle(), readTo)) {
      valid_ = true;
      return;
    }
    next_.reset();
  }
  if (setup.journalFolder.empty()) {
    error_ = ERROR_CANNOT_MAKE;
    return;
  }
  // The bytes the job has read already are not shown again.
  std::uint64_t skip = readTo - from;
  const SeenBytes seen = [&](std::string_view bytes) {
    const std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(skip, bytes.size()));
    skip -= drop;
    if (drop < bytes.size() && seeRest) seeRest(bytes.substr(drop));
  };
  if (!slot.SaveOldBytes(target.handle(), target.path(), from, target.size(), seen)) {
    Fail();
    return;
  }
  if (!SeekTo(target.handle(), from)) {
    Fail();
    slot.Release();  // nothing was written
    return;
  }
  readAt_ = readTo - from;
  inPlace_ = true;
  valid_ = true;
}

FileChange::~FileChange() {
  if (valid_ && !done_ && inPlace_) slot_.RestoreInto(target_.handle());
}

std::int64_t FileChange::ReadOld(char* buffer, std::size_t want) {
  if (!valid_) return -1;
  if (inPlace_) {
    const std::int64_t got = slot_.ReadOld(readAt_, buffer, want);
    if (got > 0) readAt_ += static_cast<std::uint64_t>(got);
    return got;
  }
  DWORD got = 0;
  if (!ReadFile(target_.handle(), buffer, static_cast<DWORD>(want), &got, nullptr)) return -1;
  return got;
}

bool FileChange::Write(std::string_view bytes) {
  if (!valid_) return false;
  if (inPlace_) {
    if (DWORD e = faults::Check(faults::Step::kWriteInPlace)) {
      WriteAll(target_.handle(), bytes.substr(0, bytes.size() / 2));
      SetLastError(e);
      return Fail();
    }
    return WriteAll(target_.handle(), bytes) || Fail();
  }
  return next_->Write(bytes) || Fail();
}

bool FileChange::Fail() {
  if (error_ == 0) error_ = GetLastError();
  if (error_ == 0) error_ = ERROR_WRITE_FAULT;
  return false;
}

bool FileChange::Commit() {
  if (!valid_ || done_) return false;
  if (!inPlace_) {
    target_.Close();  // the swap needs the file closed
    done_ = true;
    return next_->SwapIn() || Fail();
  }
  if (DWORD e = faults::Check(faults::Step::kCut)) {
    SetLastError(e);
    return Fail();
  }
  if (!SetEndOfFile(target_.handle())) return Fail();
  if (DWORD e = faults::Check(faults::Step::kFlush)) {
    SetLastError(e);
    return Fail();
  }
  // The saved bytes may go only once the new ones are on disk.
  if (!FlushFileBuffers(target_.handle())) return Fail();
  slot_.Release();
  done_ = true;
  return true;
}

bool ReplaceContentWhole(const WriteSetup& setup, std::u16string_view path, std::string_view content) {
  if (path.empty()) return false;
  const std::wstring wide = LongPath(path);
  JournalSlot slot(setup.journalFolder);
  if (!Exists(wide)) {
    NewFileBeside made(setup.swap == SwapMethod::kReplaceFile ? SwapMethod::kReplaceFile
                                                             : SwapMethod::kRename,
                       wide, slot);
    return made.valid() && made.Write(content) && made.SwapIn();
  }
  TargetFile target(wide);
  FileChange change(setup, slot, target, 0, 0);
  return change.valid() && change.Write(content) && change.Commit();
}

}  // namespace win
