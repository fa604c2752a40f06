#include "batch/new_file.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "batch/file_faults.h"
#include "text/ansi_text.h"

namespace batch {
namespace faults {
namespace {
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
Hook& CurrentHook() {
  static Hook hook;
  return hook;
}
std::atomic<bool> hookSet{false};
}  // namespace

void SetHook(Hook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  hookSet = static_cast<bool>(hook);
  CurrentHook() = std::move(hook);
}

DWORD Check(Step step) {
  if (!hookSet.load(std::memory_order_relaxed)) return 0;
  std::lock_guard<std::mutex> lock(HookMutex());
  return CurrentHook() ? CurrentHook()(step) : 0;
}
}  // namespace faults

namespace {

// Hex digits, enough to keep names short.
void AppendHex(std::string& out, unsigned long long value) {
  char digits[17];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

std::atomic<unsigned long> nameCounter{0};

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MoveOnto(const std::string& from, const std::string& to) {
  if (DWORD e = faults::Check(faults::Step::kMove)) {
    SetLastError(e);
    return false;
  }
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Errors by which another process holding the target says no: the file must
// then stay as it is, so no other way of swapping is tried.
bool HeldByOther(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE;
}

// Whether ReplaceFileA swaps in one step. Where it is emulated by renaming
// the old file away, deleting it and then renaming the new one in (as in the
// compatibility layer the tests run on), a stop between those steps would
// lose the file, and it keeps no attribute either: a single rename over the
// old file, which is all or nothing, is then the better swap.
bool ReplaceFileIsAllOrNothing() {
  static const bool emulated = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return !emulated;
}

}  // namespace

std::string FolderOf(std::string_view path) {
  std::size_t end = 0;  // one past the last separator at a character start
  for (std::size_t i = 0; i < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == '\\' || c == '/') end = i + 1;
    i += text::IsLeadByte(c) ? 2 : 1;
  }
  if (end == 0 && path.size() >= 2 && path[1] == ':' &&
      !text::IsLeadByte(static_cast<unsigned char>(path[0])))
    end = 2;
  return std::string(path.substr(0, end));
}

NewFileBeside::NewFileBeside(std::string_view target) : target_(target) {
  if (target_.empty()) return;
  const std::string folder = FolderOf(target_);
  const DWORD pid = GetCurrentProcessId();
  // Short names: a long target name must not make the new name too long.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = folder;
    name += "~ov";
    AppendHex(name, pid);
    name += '-';
    AppendHex(name, nameCounter.fetch_add(1) + 1);
    name += ".tmp";
    if (DWORD e = faults::Check(faults::Step::kCreateTemp)) {
      SetLastError(e);
      return;
    }
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file_ = FileHandle(h);
      name_ = std::move(name);
      return;
    }
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return;
  }
}

NewFileBeside::~NewFileBeside() {
  file_.reset();
  if (!name_.empty() && !keep_) DeleteFileA(name_.c_str());
}

bool NewFileBeside::Write(std::string_view bytes) {
  return file_.valid() && WriteAll(file_.get(), bytes);
}

bool NewFileBeside::SwapIn() {
  if (!file_.valid()) return false;
  WIN32_FILE_ATTRIBUTE_DATA old;
  const bool targetWasThere =
      GetFileAttributesExA(target_.c_str(), GetFileExInfoStandard, &old) != 0;
  const bool rename = !ReplaceFileIsAllOrNothing();
  if (targetWasThere && rename) {
    // What ReplaceFileA would have kept: it refuses a read-only target, and
    // carries over the creation time and the attributes.
    if (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return false;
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
    if (kept != 0) SetFileAttributesA(name_.c_str(), kept);
  };

  DWORD error = faults::Check(faults::Step::kSwap);
  if (rename) {
    error = error != 0 ? error : ERROR_NOT_SUPPORTED;
  } else if (error == 0) {
    if (ReplaceFileA(target_.c_str(), name_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
      keep_ = true;
      return true;
    }
    error = GetLastError();
  }
  if (!Exists(target_)) {
    // The platform took the old file away and could not move the new one in
    // (ERROR_UNABLE_TO_MOVE_REPLACEMENT and _2): finish the swap by hand. If
    // even that fails the new file is the only copy and must stay.
    carryAttributes();
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (MoveOnto(name_, target_)) break;
      Sleep(10);
    }
    keep_ = true;
    return !Exists(name_);
  }
  if (HeldByOther(error)) return false;
  // Refused (a file system without the call, a merge it cannot do): a plain
  // rename over the target is still all or nothing.
  carryAttributes();
  if (!MoveOnto(name_, target_)) return false;
  keep_ = true;
  return true;
}

}  // namespace batch
