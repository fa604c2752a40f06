#include "win/file_access.h"

#include <algorithm>
#include <string>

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
  return FileHandle(CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool PathExists(std::u16string_view path) {
  if (path.empty()) return false;
  WIN32_FIND_DATAW data;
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
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
      static_cast<unsigned long long>(size.QuadPart) < result.content.max_size())
    result.content.reserve(static_cast<std::size_t>(size.QuadPart));
  // Read to the end of the file as it is now, whatever length it had; the
  // reserved room is filled first so a file read whole is not copied again.
  text::ByteBlock spill;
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
    if (!ok) return result;
    if (got == 0) break;
  }
  result.complete = true;
  return result;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  constexpr std::size_t kMostPerCall = 1u << 26;
  if (DWORD e = faults::Check(faults::Step::kWrite)) {
    // As a disk that fills up partway: half the bytes land, then the failure.
    DWORD written = 0;
    const DWORD half = static_cast<DWORD>(std::min(bytes.size() / 2, kMostPerCall));
    if (half > 0) WriteFile(file, bytes.data(), half, &written, nullptr);
    SetLastError(e);
    return false;
  }
  while (!bytes.empty()) {
    const DWORD n = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), n, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace win
