// Scratch folders and file bytes for the tests that work on real files,
// written with plain platform calls, independent of the code under test.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/encoding.h"

namespace test_files {

// The key of every row in the file list's store, 状态 in the code page.
inline constexpr char kStateKey[] = "\xd7\xb4\xcc\xac";

// A path of the code page's characters as the program takes paths, and as
// the platform's wide calls take them.
text::WideText Wide(std::string_view path);
std::wstring Widen(const std::string& path);
// A wide path in the code page, for messages (characters it lacks become "?").
std::string Narrow(const std::wstring& path);

// A fresh folder under the temporary folder, removed with everything in it
// at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder, without a final "\".
  const std::string& path() const { return path_; }
  // The path of a file or folder inside: the folder, "\" and `relative`.
  std::string File(std::string_view relative) const { return path_ + "\\" + std::string(relative); }
  // The same for a name of any characters.
  text::WideText File(std::u16string_view relative) const;
  // Makes a folder or an empty file inside with the given attributes; throws
  // when the platform refuses.
  void MakeFolder(std::string_view relative, DWORD attributes = 0) const;
  void MakeFile(std::string_view relative, DWORD attributes = 0) const;
  // Names of the entries in the folder (not "." and "..").
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// An entry of a folder as the platform lists it ("." and ".." left out).
struct Entry {
  std::wstring name;
  bool folder;
};
// The entries of a folder whose names match `pattern` ("*" for all), in the
// platform's order; none where the folder cannot be read.
std::vector<Entry> ListFolder(const std::wstring& folder, const wchar_t* pattern = L"*");

// Writes the bytes as the whole file; throws when it cannot.
void WriteBytes(const std::string& path, std::string_view bytes);
void WriteBytes(const text::WideText& path, std::string_view bytes);
// The bytes of a file, or "<missing>" when it cannot be opened.
std::string ReadBytes(const std::string& path);
std::string ReadBytes(const text::WideText& path);
bool Exists(const std::string& path);
bool Exists(const text::WideText& path);
DWORD Attributes(const std::string& path);
ULONGLONG LastWriteTime(const std::string& path);
void SetReadOnly(const std::string& path, bool readOnly);
void SetReadOnly(const text::WideText& path, bool readOnly);

}  // namespace test_files
