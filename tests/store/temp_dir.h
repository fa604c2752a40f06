// A fresh folder per test, removed with its files afterwards, and byte-level
// file helpers.
#pragma once

#include <windows.h>

#include <string>

#include "store/profile.h"

namespace store_test {

// Owns one newly made folder under the system temp path for its lifetime, and when destroyed
// deletes the files directly inside it and then the folder.
class TempDir {
 public:
  TempDir() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    // The number starts from the tick count mixed with the process id and goes up by one until
    // CreateDirectoryA succeeds, so a name already in use moves on to the next number.
    for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
      path_ = std::string(base) + "ostavel_store_" + std::to_string(n);
      if (CreateDirectoryA(path_.c_str(), nullptr)) break;
    }
    // Runs only after the folder exists, once for each TempDir made.
    store::ProfileForgetCache();
  }
  ~TempDir() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = path_ + "\\" + found.cFileName;
        // FindFirstFileA also lists the "." and ".." entries, which are not files to delete.
        if (found.cFileName[0] == '.') continue;
        // DeleteFileA fails on a read-only file, so the attribute that SetReadOnly may have set is
        // cleared first.
        SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(name.c_str());
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    RemoveDirectoryA(path_.c_str());
  }
  // Copies are refused because each copy's destructor would delete the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS replaces any existing file, and share mode 0 keeps other handles out while the
  // bytes are written in a single call.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string ReadBytes(const std::string& path) {
  // Read and write sharing lets a file still held open elsewhere be read.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char piece[65536];
  DWORD got = 0;
  while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
  CloseHandle(file);
  return bytes;
}

inline bool Exists(const std::string& path) {
  // Also true for a folder, since any path that has attributes counts.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void SetReadOnly(const std::string& path, bool readOnly) {
  // Sets the attribute word to exactly one flag, dropping any other attribute the file had.
  SetFileAttributesA(path.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace store_test
