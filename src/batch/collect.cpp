/*
 * Fills the file list from folders: ScanFolder walks one folder's entries that match the pattern
 * and hands each accepted file, escaped, to the sink, then optionally recurses into subfolders.
 * Entries come one at a time from NextFolderEntry, which filters by attribute bits and owns the
 * find handle through FolderEnumeration. A file is accepted when it is not a directory and its
 * type appears in the filter text that BuildTypeFilter last built. The directory test binds
 * PathIsDirectoryW once, from the system folder, and falls back to file attributes for long paths.
 */
#include "batch/collect.h"

#include <string>
#include <utility>

#include <windows.h>

#include "batch/collect_enum.h"
#include "text/names.h"
#include "win/long_path.h"

namespace batch {

namespace {

// The type of a path without any ".".
constexpr std::u16string_view kNoType = u"无类型";

constexpr std::uint32_t kDirectoryBit = FILE_ATTRIBUTE_DIRECTORY;  // 16
constexpr std::uint32_t kKnownBits = 0x37;  // read-only, hidden, system, directory, archive

// With filesOnly set only the directory bit matters; otherwise a mask such as 16 accepts
// attributes 0x30 (shares 16), while mask 0 accepts 0x80 (0x80 & 0x37 is 0) but rejects 0x20.
bool Accepts(std::uint32_t attributes, std::uint32_t mask, bool filesOnly) {
  if (filesOnly) return (attributes & kDirectoryBit) == 0;
  const std::uint32_t m = mask & kKnownBits;
  if (m != 0) return (attributes & m) != 0;
  return (attributes & kKnownBits) == 0;
}

using PathIsDirectoryFn = BOOL(WINAPI*)(LPCWSTR);

// shlwapi.dll, loaded from the system folder only: a copy planted beside the
// program or on the search path must never run in its place. The module stays
// loaded for the life of the process.
class ShlwapiBinding {
 public:
  ShlwapiBinding() {
    module_ = LoadLibraryExW(L"shlwapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module_ != nullptr) {
      function_ = reinterpret_cast<PathIsDirectoryFn>(
          reinterpret_cast<void*>(GetProcAddress(module_, "PathIsDirectoryW")));
    }
  }
  ~ShlwapiBinding() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  ShlwapiBinding(const ShlwapiBinding&) = delete;
  ShlwapiBinding& operator=(const ShlwapiBinding&) = delete;

  PathIsDirectoryFn function() const { return function_; }

 private:
  HMODULE module_ = nullptr;
  PathIsDirectoryFn function_ = nullptr;
};

// A function-local static, so the handler exists on first use whatever order the file's statics
// are built in.
std::function<void()>& UnboundHandler() {
  static std::function<void()> handler;
  return handler;
}

}  // namespace

void FolderEnumeration::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    FindClose(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
}

text::WideText NextFolderEntry(std::u16string_view pattern, std::uint32_t mask, bool filesOnly,
                               FolderEnumeration& enumeration) {
  WIN32_FIND_DATAW entry{};
  if (!pattern.empty()) {
    // Starting a new enumeration always releases the one held, so one object can serve several
    // scans in turn.
    enumeration.Close();
    enumeration.handle_ = FindFirstFileW(win::LongPath(pattern).c_str(), &entry);
    if (!enumeration.IsOpen()) return {};
  } else {
    if (!enumeration.IsOpen()) return {};
    if (!FindNextFileW(enumeration.handle_, &entry)) {
      enumeration.Close();
      return {};
    }
  }
  // Rejected entries are skipped here; reaching the end closes the handle, so later calls with an
  // empty pattern return empty.
  for (;;) {
    if (Accepts(entry.dwFileAttributes, mask, filesOnly)) {
      const std::wstring_view name(entry.cFileName);
      return text::WideText(name.begin(), name.end());
    }
    if (!FindNextFileW(enumeration.handle_, &entry)) {
      enumeration.Close();
      return {};
    }
  }
}

// Trailing blanks are trimmed before the search, so "a.txt " gives "txt", and "a.b.txt" gives
// "txt" from the last dot.
text::WideText ExtensionOf(std::u16string_view path) {
  const text::WideText trimmed = text::TrimSpaces(path);
  const std::size_t dot = trimmed.rfind(u'.');
  if (dot == text::WideText::npos) return text::WideText(kNoType);
  return trimmed.substr(dot + 1);
}

void OnPathTestUnbound(std::function<void()> handler) { UnboundHandler() = std::move(handler); }

bool PathIsDirectory(std::u16string_view path) {
  // Built once, on the first call; later calls reuse the bound function.
  static const ShlwapiBinding binding;
  if (binding.function() == nullptr) {
    // Without the directory test no collection can be trusted.
    if (UnboundHandler()) UnboundHandler()();
    return false;
  }
  const std::wstring platformPath = win::LongPath(path);
  // Only a short path without the "\\?\" prefix goes to the shell function; every other path uses
  // attributes.
  if (platformPath.size() < MAX_PATH && platformPath.rfind(L"\\\\?\\", 0) != 0)
    return binding.function()(platformPath.c_str()) != FALSE;
  // The shell's test takes no longer path.
  const DWORD attributes = GetFileAttributesW(platformPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Collector::Collector(CollectionControls& controls, FileSink& sink)
    : controls_(controls), sink_(sink) {}

void Collector::BuildTypeFilter() {
  text::WideText filter;
  const int count = controls_.TypeCount();
  for (int i = 0; i < count; ++i) {
    if (controls_.TypeTicked(i)) {
      filter += u'<';
      filter += controls_.TypeText(i);
      filter += u'>';
    }
  }
  typeFilter_ = std::move(filter);
}

bool Collector::PassesTypeFilter(std::u16string_view path) {
  if (controls_.AllTypesTicked()) return true;
  // Filter entries are whole type texts in angle brackets, so a ticked "*.txt" gives "<*.txt>",
  // and path "a.txt" searches for "*.txt" and passes.
  return typeFilter_.find(u"*." + ExtensionOf(path)) != text::WideText::npos;
}

void Collector::ScanFolder(text::WideText folder, std::u16string_view pattern) {
  // Other commands may run here, and what they change (ticks, the filter,
  // the list) applies from this folder on.
  sink_.Flush();
  controls_.PumpMessages();
  // A trailing backslash lets each entry name be appended directly.
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';

  FolderEnumeration enumeration;
  text::WideText name = NextFolderEntry(folder + text::WideText(pattern), 0, true, enumeration);
  while (!name.empty()) {
    const text::WideText path = folder + name;
    if (!PathIsDirectory(path) && PassesTypeFilter(path)) {
      sink_.AddFile(text::EscapeSectionName(path));
    }
    name = NextFolderEntry({}, 0, true, enumeration);
  }
  sink_.Flush();

  if (controls_.SubfoldersTicked()) {
    // This second pass restarts the same enumeration object with a directory mask; the files pass
    // above has already closed it.
    name = NextFolderEntry(folder + u"*.*", kDirectoryBit, false, enumeration);
    while (!name.empty()) {
      // Names starting with "." are skipped, which keeps "." and ".." from recursing forever.
      if (name.front() != u'.') ScanFolder(folder + name, pattern);
      name = NextFolderEntry({}, kDirectoryBit, false, enumeration);
    }
  }
}

}  // namespace batch
