/*
 * Makes and removes scratch folders and reads and writes file bytes with direct platform calls,
 * converting paths between the active code page and wide text. Narrow paths go either to the
 * code-page calls or through Widen, and wide paths go through Platform, which adds the long-form
 * prefix when a path nears the length limit. A ScratchFolder makes its own numbered folder when it
 * is built and removes the whole tree under it when it is destroyed, so whatever a test makes
 * inside goes with it.
 */
#include "test_files.h"

#include <atomic>
#include <stdexcept>

namespace test_files {
namespace {

// Shared by every ScratchFolder in the process and atomic, so two folders made on different
// threads never take the same number.
std::atomic<int> folderCounter{0};

}  // namespace

std::wstring Widen(const std::string& ansi) {
  // The first call asks for the length including the terminating null: for "ab", n is 3, the
  // buffer is 3 long and the resize leaves 2. When conversion fails, n is 0, the buffer holds one
  // null and the result is empty.
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi.data(), n, nullptr, nullptr);
  ansi.resize(ansi.size() - 1);
  return ansi;
}

std::vector<Entry> ListFolder(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  // A folder that does not exist or cannot be read gives an empty list, not an error.
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..")
      entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return entries;
}

namespace {

// Wide, so that names a test made outside the code page go as well.
void RemoveTree(const std::wstring& folder) {
  for (const Entry& entry : ListFolder(folder)) {
    const std::wstring path = folder + L"\\" + entry.name;
    // Clearing the attributes first lets read-only entries be deleted. Failures here are ignored,
    // so anything that cannot be removed stays.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (entry.folder)
      RemoveTree(path);
    else
      DeleteFileW(path.c_str());
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(folder.c_str());
}

void SetAttributes(const std::string& path, DWORD attributes) {
  if (attributes == 0) return;
  // The read-only bit last: Wine keeps the other bits in the file's extended
  // attributes, which a read-only file no longer takes.
  if ((attributes & ~FILE_ATTRIBUTE_READONLY) != 0 &&
      !SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
    throw std::runtime_error("cannot set the attributes of " + path);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !SetFileAttributesA(path.c_str(), attributes))
    throw std::runtime_error("cannot set the attributes of " + path);
}

}  // namespace

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string base(temp);
  // The temporary path ends in a backslash, which would double the separator in the name built
  // below.
  if (!base.empty() && base.back() == '\\') base.pop_back();
  // A run that was stopped may have left folders behind under a process id
  // that comes again: take the next free name.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    path_ = base + "\\ostavel-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++folderCounter);
    if (CreateDirectoryA(path_.c_str(), nullptr)) return;
    // Only a name that is already taken moves on to the next number. Any other failure stops at
    // once and throws, as do 1000 taken names in a row.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("no scratch folder");
}

// In the long form, so that deep folders a test made go as well.
ScratchFolder::~ScratchFolder() { RemoveTree(L"\\\\?\\" + Widen(path_)); }

void ScratchFolder::MakeFolder(std::string_view relative, DWORD attributes) const {
  const std::string path = File(relative);
  // CreateDirectoryA makes one level only, so the parent of `relative` must already exist.
  if (!CreateDirectoryA(path.c_str(), nullptr)) throw std::runtime_error("cannot make " + path);
  SetAttributes(path, attributes);
}

void ScratchFolder::MakeFile(std::string_view relative, DWORD attributes) const {
  const std::string path = File(relative);
  // CREATE_NEW fails, and so throws, when the name already exists. Attributes of 0 leave the new
  // file as it was made.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make " + path);
  CloseHandle(file);
  SetAttributes(path, attributes);
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const Entry& entry : ListFolder(Widen(path_))) names.push_back(Narrow(entry.name));
  return names;
}

namespace {

// The platform's form of a test's path: the long form where the plain one
// would be too long.
std::wstring Platform(const text::WideText& path) {
  std::wstring wide(path.begin(), path.end());
  // MAX_PATH - 12 is 248, so a 250-character drive path gets the long-form prefix. A path that
  // already starts with two backslashes, long form or network, is left alone.
  if (wide.size() >= MAX_PATH - 12 && wide.rfind(L"\\\\", 0) != 0) return L"\\\\?\\" + wide;
  return wide;
}

}  // namespace

text::WideText Wide(std::string_view path) {
  const std::wstring wide = Widen(std::string(path));
  return text::WideText(wide.begin(), wide.end());
}

text::WideText ScratchFolder::File(std::u16string_view relative) const {
  return Wide(path_) + u"\\" + text::WideText(relative);
}

void WriteBytes(const std::string& path, std::string_view bytes) { WriteBytes(Wide(path), bytes); }

void WriteBytes(const text::WideText& path, std::string_view bytes) {
  // CREATE_ALWAYS empties an existing file, so the bytes become its whole content.
  HANDLE h = CreateFileW(Platform(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write a file");
  DWORD written = 0;
  const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  if (!ok || written != bytes.size()) throw std::runtime_error("short write");
}

std::string ReadBytes(const std::string& path) { return ReadBytes(Wide(path)); }

std::string ReadBytes(const text::WideText& path) {
  // Sharing everything, so that looking at a file never stops a job's swap.
  HANDLE h = CreateFileW(Platform(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened reads as the text <missing>, so a comparison with expected bytes
  // fails visibly instead of throwing.
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

bool Exists(const std::string& path) { return Exists(Wide(path)); }

bool Exists(const text::WideText& path) {
  return GetFileAttributesW(Platform(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

ULONGLONG LastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Gives 0 where the attributes cannot be read. Otherwise it joins the two 32-bit halves of the
  // file time into one 64-bit count.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

void SetReadOnly(const std::string& path, bool readOnly) { SetReadOnly(Wide(path), readOnly); }

void SetReadOnly(const text::WideText& path, bool readOnly) {
  // Replaces every attribute, not just the read-only bit: clearing it leaves only
  // FILE_ATTRIBUTE_NORMAL.
  SetFileAttributesW(Platform(path).c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace test_files
