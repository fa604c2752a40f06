/*
 * Win32 file helpers for the stores: a truncating open for writing, a full-buffer writer, a
 * whole-file reader and a whole-file replacement. ReplaceContentWhole writes through WriteAll into
 * a temporary file beside the target, flushes it, and only then swaps it over the target.
 */
#include "store/file_io.h"

#include <string>

namespace store::fileio {

namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The directory part of a path, "." when it has none.
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

}  // namespace

Handle OpenForRewrite(std::string_view path) {
  if (path.empty()) return Handle();
  const std::string name = std::string(path);
  return Handle(CreateFileA(name.c_str(), GENERIC_WRITE, kShareReadWrite, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so 3 GiB goes as three 1 GiB calls.
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    // A zero-byte write would loop forever, so it counts as failure.
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

WholeFile ReadWholeFile(std::string_view path) {
  WholeFile result;
  if (path.empty()) return result;
  const std::string name = std::string(path);
  // Asking for write access makes a read-only file fail to open.
  Handle file(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareReadWrite, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return result;
  constexpr DWORD kPiece = 1048576;
  std::vector<char> piece(kPiece);
  for (;;) {
    DWORD got = 0;
    // A read error returns the part read so far, still incomplete.
    if (!ReadFile(file.get(), piece.data(), kPiece, &got, nullptr)) return result;
    if (got == 0) break;
    result.content.insert(result.content.end(), piece.data(), piece.data() + got);
  }
  result.complete = true;
  return result;
}

bool ReplaceContentWhole(std::string_view path, std::string_view content) {
  if (path.empty()) return false;
  const std::string target = std::string(path);
  const DWORD attributes = GetFileAttributesA(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) return false;

  char temp[MAX_PATH + 16];
  // With 0 as the unique number the call creates the empty file, hence TRUNCATE_EXISTING below.
  if (!GetTempFileNameA(DirectoryOf(target).c_str(), "ost", 0, temp)) return false;
  bool written = false;
  {
    Handle file(CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    // Flushed so the content is on disk before it takes the target's name.
    written = file && WriteAll(file.get(), content) && FlushFileBuffers(file.get());
  }
  if (written) {
    if (exists) {
      written = ReplaceFileA(target.c_str(), temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                             nullptr, nullptr) != 0;
    } else {
      written = MoveFileExA(temp, target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    }
  }
  // After any failure, a failed swap included, the temporary file is removed.
  if (!written) DeleteFileA(temp);
  return written;
}

}  // namespace store::fileio
