// Small helpers for tests that work on real files in a private folder.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace batch_test {

// A fresh folder under the temporary folder, removed with its files at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // The folder with a trailing "\".
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + std::string(name); }
  // Names of the entries in the folder (not "." and "..").
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// Writes the bytes with plain platform calls, independent of the code under test.
void WriteBytes(const std::string& path, std::string_view bytes);
// The bytes of a file, or "<missing>" when it cannot be opened.
std::string ReadBytes(const std::string& path);
DWORD Attributes(const std::string& path);
ULONGLONG LastWriteTime(const std::string& path);

}  // namespace batch_test
