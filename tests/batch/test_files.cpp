/*
 * Gives tests a private folder under the system temporary folder, plus plain Win32 helpers to
 * write, read and inspect files. ScratchFolder's constructor names its folder from the process id
 * and a process-wide counter, and retries past names already taken. Its destructor deletes the
 * folder and everything beneath it.
 */
#include "test_files.h"

#include <atomic>
#include <stdexcept>

namespace batch_test {
namespace {
// Shared by all ScratchFolder instances and atomic, so folders made at the same time in one
// process get different numbers.
std::atomic<int> folderCounter{0};

// Expects a trailing backslash, because it appends "*" and the entry names straight onto the
// folder path.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      const std::string full = folder + name;
      // Clearing the attributes first lets read-only files be deleted.
      SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(full + "\\");
      else
        DeleteFileA(full.c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  // Runs last, once the entries are gone, because a folder that still holds anything is not
  // removed.
  RemoveDirectoryA(folder.c_str());
}
}  // namespace

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // A run that was stopped may have left folders behind under a process id
  // that comes again: take the next free name.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // With temp "C:\Temp\", process 4242 and counter 3 this gives "C:\Temp\ostavel-batch-4242-3\".
    path_ = std::string(temp) + "ostavel-batch-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++folderCounter) + "\\";
    if (CreateDirectoryA(path_.c_str(), nullptr)) return;
    // Any failure other than a name already taken ends the retries and throws.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("no scratch folder");
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((path_ + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
  DWORD written = 0;
  const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  if (!ok || written != bytes.size()) throw std::runtime_error("short write " + path);
}

std::string ReadBytes(const std::string& path) {
  // Sharing everything, so that looking at a file never stops a job's swap.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // Returns a marker instead of throwing, so tests can compare it directly.
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

ULONGLONG LastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // Joins the two 32-bit halves into one 64-bit count; high 1 and low 2 give 0x100000002.
  return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

}  // namespace batch_test
