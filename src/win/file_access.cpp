/*
 * Opens, reads and changes files, and tells the test seam's recorder of each change to the disk.
 * Paths pass through LongPath before reaching the platform. Changes go through WriteAll,
 * FlushFile, CutFile, RenameFile, RemoveFile, SwapFile and NoteCreated, which note an event only
 * while faults::Recording() holds, and only after the platform call succeeded. Recorded paths lose
 * their long-form prefix through Plain. WriteBehind keeps at most one flush running on a helper
 * thread, because each new flush first waits for the last one through Finish.
 */
#include "win/file_access.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "win/file_faults.h"
#include "win/long_path.h"

namespace win {

FileHandle OpenForUpdate(std::u16string_view path) {
  if (path.empty()) return FileHandle();
  return FileHandle(CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle OpenForRewrite(std::u16string_view path) {
  if (path.empty()) return FileHandle();
  const std::wstring wide = LongPath(path);
  FileHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Noted only when the file opened, under its full long name, so the recorder sees the same name
  // that Plain later strips.
  if (file) NoteCreated(FullLongPath(wide));
  return file;
}

bool PathExists(std::u16string_view path) {
  if (path.empty()) return false;
  WIN32_FIND_DATAW data;
  // Only whether an entry exists matters, so the search handle is closed at once.
  HANDLE find = FindFirstFileW(LongPath(path).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

WholeFile ReadWholeFile(std::u16string_view path) {
  WholeFile result;
  FileHandle file = OpenForUpdate(path);
  if (!file) return result;
  LARGE_INTEGER size;
  // The room is reserved only for a positive size below max_size; a failed size query or an empty
  // file starts with no room and grows through `spill`.
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
      static_cast<unsigned long long>(size.QuadPart) < result.content.max_size())
    result.content.reserve(static_cast<std::size_t>(size.QuadPart));
  // Read to the end of the file as it is now, whatever length it had; the
  // reserved room is filled first so a file read whole is not copied again.
  text::ByteBlock spill;
  // Reads into the reserved room while any is left, then in kPiece pieces through `spill`. For a 3
  // MiB file with exactly 3 MiB reserved, three 1 MiB reads fill the room, and a fourth read into
  // `spill` gets 0 and ends the loop.
  for (;;) {
    text::ByteBlock& content = result.content;
    const std::size_t used = content.size();
    const std::size_t room = content.capacity() - used;
    DWORD got = 0;
    BOOL ok;
    if (room > 0) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(room, kPiece));
      content.resize(used + want);
      ok = ReadFile(file.get(), content.data() + used, want, &got, nullptr);
      content.resize(used + got);
    } else {
      spill.resize(kPiece);
      ok = ReadFile(file.get(), spill.data(), static_cast<DWORD>(kPiece), &got, nullptr);
      content.insert(content.end(), spill.begin(), spill.begin() + got);
    }
    // A failed read returns the bytes read so far, with `complete` still false.
    if (!ok) return result;
    if (got == 0) break;
  }
  result.complete = true;
  return result;
}

namespace {

// "\\?\UNC\srv\share\a" becomes "\\srv\share\a" and "\\?\C:\a" becomes "C:\a"; any other path is
// returned as it is.
std::wstring Plain(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

std::uint64_t Position(HANDLE file) {
  LARGE_INTEGER here{}, zero{};
  // A zero move from the current position yields that position; if the call fails, `here` stays
  // zero.
  SetFilePointerEx(file, zero, &here, FILE_CURRENT);
  return static_cast<std::uint64_t>(here.QuadPart);
}

}  // namespace

bool SeekTo(HANDLE file, std::uint64_t position) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

bool ReadExactly(HANDLE file, char* p, std::size_t n) {
  constexpr std::size_t kMostPerCall = 1u << 26;
  while (n > 0) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(n, kMostPerCall));
    // Each call asks for at most 64 MiB, so the DWORD cast never truncates; a read of 0 bytes is
    // the end of the file and counts as failure.
    if (!ReadFile(file, p, want, &got, nullptr) || got == 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  constexpr std::size_t kMostPerCall = 1u << 26;
  const bool noting = faults::Recording();
  // Taken before any byte is written, so the event names where the bytes began.
  const std::uint64_t at = noting ? Position(file) : 0;
  const auto note = [&](std::string_view written) {
    if (noting && !written.empty())
      faults::Note({faults::Event::Kind::kWrite, faults::PathOf(file), {}, at, std::string(written)});
  };
  // An injected fault writes half the bytes, capped at 64 MiB, and notes what landed: 10 bytes put
  // 5 on disk, then the call fails with the injected error.
  if (DWORD e = faults::Check(faults::Step::kWrite)) {
    // As a disk that fills up partway: half the bytes land, then the failure.
    DWORD written = 0;
    const DWORD half = static_cast<DWORD>(std::min(bytes.size() / 2, kMostPerCall));
    if (half > 0 && WriteFile(file, bytes.data(), half, &written, nullptr)) note(bytes.substr(0, written));
    SetLastError(e);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD n = static_cast<DWORD>(std::min(bytes.size() - done, kMostPerCall));
    DWORD written = 0;
    // A write of 0 bytes is treated as failure, so the loop cannot spin; the recorder still gets
    // the prefix already written.
    if (!WriteFile(file, bytes.data() + done, n, &written, nullptr) || written == 0) {
      note(bytes.substr(0, done));
      return false;
    }
    done += written;
  }
  note(bytes);
  return true;
}

bool FlushFile(HANDLE file) {
  if (!FlushFileBuffers(file)) return false;
  if (faults::Recording()) faults::Note({faults::Event::Kind::kFlush, faults::PathOf(file)});
  return true;
}

bool CutFile(HANDLE file) {
  if (!SetEndOfFile(file)) return false;
  if (faults::Recording())
    faults::Note({faults::Event::Kind::kCut, faults::PathOf(file), {}, Position(file)});
  return true;
}

bool RenameFile(const std::wstring& from, const std::wstring& to, bool writeThrough) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (writeThrough ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(from.c_str(), to.c_str(), flags)) return false;
  if (faults::Recording()) {
    faults::Event event{faults::Event::Kind::kRename, Plain(from), Plain(to)};
    // Only a write-through rename is noted as durable.
    event.durable = writeThrough;
    faults::Note(event);
  }
  return true;
}

bool RemoveFile(const std::wstring& path) {
  if (!DeleteFileW(path.c_str())) return false;
  if (faults::Recording()) faults::Note({faults::Event::Kind::kDelete, Plain(path)});
  return true;
}

void WriteBehind::Wrote(std::uint64_t bytes) {
  // With 1 MiB writes, the 32nd write brings the count to 32 MiB, resets it and starts a flush
  // after the previous one has ended.
  constexpr std::uint64_t kEvery = 32u << 20;
  unflushed_ += bytes;
  if (unflushed_ < kEvery) return;
  unflushed_ = 0;
  Finish();
  HANDLE file = file_;
  try {
    flushing_ = std::thread([file] { FlushFileBuffers(file); });
  } catch (const std::system_error&) {
    // Without a helper the final flush does it all.
  }
}

void WriteBehind::Finish() {
  if (flushing_.joinable()) flushing_.join();
}

bool SwapFile(const std::wstring& target, const std::wstring& replacement) {
  if (!ReplaceFileW(target.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                    nullptr, nullptr))
    return false;
  // Noted as a rename of the replacement onto the target, never as durable.
  if (faults::Recording()) faults::Note({faults::Event::Kind::kRename, Plain(replacement), Plain(target)});
  return true;
}

std::optional<std::uint64_t> FileIndexOf(HANDLE file) {
  // NtQueryInformationFile with FileInternalInformation: the one query of a
  // file's index that does not ask its volume too. ntdll is in every
  // process, so it is looked up there, never loaded.
  struct IoStatus {
    union {
      LONG status;
      void* pointer;
    };
    ULONG_PTR information;
  };
  using Query = LONG(NTAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  // Looked up once, on the first call; where the lookup fails every call returns nullopt.
  static const Query query = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr ? reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")))
                            : nullptr;
  }();
  constexpr int kFileInternalInformation = 6;
  LARGE_INTEGER index{};
  IoStatus status{};
  // A negative status is a failed query.
  if (query == nullptr || query(file, &status, &index, sizeof index, kFileInternalInformation) < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(index.QuadPart);
}

std::wstring FinalPathOf(HANDLE file) {
  std::wstring path(512, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  // A result at least the buffer size is the length needed, terminator included, so the retry
  // allocates one more than that.
  if (n >= path.size()) {
    path.assign(n + 1, L'\0');
    n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  // Zero is failure, and a result still too large means the path grew between the two calls; both
  // give the empty path.
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return path;
}

std::wstring FullLongPath(const std::wstring& path) {
  // The first call returns the size needed with the terminator; the second returns the length
  // without it.
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  // Forms already long or device forms stay; "\\srv\share\a" becomes "\\?\UNC\srv\share\a" and
  // "C:\a" becomes "\\?\C:\a".
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

void NoteCreated(const std::wstring& path) {
  if (faults::Recording()) faults::Note({faults::Event::Kind::kCreate, Plain(path)});
}

}  // namespace win
