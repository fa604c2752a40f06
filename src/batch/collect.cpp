#include "batch/collect.h"

#include <string>
#include <utility>

#include <windows.h>

#include "batch/collect_enum.h"
#include "text/replace.h"

namespace batch {

namespace {

// "无类型": the type of a path without any ".".
constexpr std::string_view kNoType = "\xCE\xDE\xC0\xE0\xD0\xCD";

constexpr std::uint32_t kDirectoryBit = FILE_ATTRIBUTE_DIRECTORY;  // 16
constexpr std::uint32_t kKnownBits = 0x37;  // read-only, hidden, system, directory, archive

bool Accepts(std::uint32_t attributes, std::uint32_t mask, bool filesOnly) {
  if (filesOnly) return (attributes & kDirectoryBit) == 0;
  const std::uint32_t m = mask & kKnownBits;
  if (m != 0) return (attributes & m) != 0;
  return (attributes & kKnownBits) == 0;
}

using PathIsDirectoryFn = BOOL(WINAPI*)(LPCSTR);

// shlwapi.dll, loaded from the system folder only: a copy planted beside the
// program or on the search path must never run in its place. The module stays
// loaded for the life of the process.
class ShlwapiBinding {
 public:
  ShlwapiBinding() {
    module_ = LoadLibraryExA("shlwapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module_ != nullptr) {
      function_ = reinterpret_cast<PathIsDirectoryFn>(
          reinterpret_cast<void*>(GetProcAddress(module_, "PathIsDirectoryA")));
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

text::AnsiText NextFolderEntry(std::string_view pattern, std::uint32_t mask, bool filesOnly,
                               FolderEnumeration& enumeration) {
  WIN32_FIND_DATAA entry{};
  if (!pattern.empty()) {
    enumeration.Close();
    const std::string patternText(pattern);
    enumeration.handle_ = FindFirstFileA(patternText.c_str(), &entry);
    if (!enumeration.IsOpen()) return {};
  } else {
    if (!enumeration.IsOpen()) return {};
    if (!FindNextFileA(enumeration.handle_, &entry)) {
      enumeration.Close();
      return {};
    }
  }
  for (;;) {
    if (Accepts(entry.dwFileAttributes, mask, filesOnly)) return text::AnsiText(entry.cFileName);
    if (!FindNextFileA(enumeration.handle_, &entry)) {
      enumeration.Close();
      return {};
    }
  }
}

text::AnsiText ExtensionOf(text::AnsiText& path) {
  path = text::TrimSpaces(path);
  const std::int32_t dot = text::FindTextReverse(path, ".");
  if (dot == -1) return text::AnsiText(kNoType);
  return text::TakeRight(path, text::TextLength(path) - dot);
}

void OnPathTestUnbound(std::function<void()> handler) { UnboundHandler() = std::move(handler); }

bool PathIsDirectory(std::string_view path) {
  static const ShlwapiBinding binding;
  if (binding.function() == nullptr) {
    // Without the directory test no collection can be trusted.
    if (UnboundHandler()) UnboundHandler()();
    return false;
  }
  const std::string pathText(path);
  return binding.function()(pathText.c_str()) != FALSE;
}

Collector::Collector(CollectionControls& controls, FileSink& sink)
    : controls_(controls), sink_(sink) {}

void Collector::BuildTypeFilter() {
  text::AnsiText filter;
  const int count = controls_.TypeCount();
  for (int i = 0; i < count; ++i) {
    if (controls_.TypeTicked(i)) {
      filter += '<';
      filter += controls_.TypeText(i);
      filter += '>';
    }
  }
  typeFilter_ = std::move(filter);
}

bool Collector::PassesTypeFilter(text::AnsiText& path) {
  if (controls_.AllTypesTicked()) return true;
  const text::AnsiText extension = ExtensionOf(path);
  return text::FindText(typeFilter_, text::ConcatTexts({"*.", extension}), 1, false) != -1;
}

void Collector::ScanFolder(text::AnsiText& folder, std::string_view pattern) {
  // Other commands may run here, and what they change (ticks, the filter,
  // the list) applies from this folder on.
  sink_.Flush();
  controls_.PumpMessages();
  if (folder.empty() || folder.back() != '\\') folder += '\\';

  FolderEnumeration enumeration;
  text::AnsiText name =
      NextFolderEntry(text::ConcatTexts({folder, pattern}), 0, true, enumeration);
  while (!name.empty()) {
    text::AnsiText path = text::ConcatTexts({folder, name});
    if (!PathIsDirectory(path) && PassesTypeFilter(path)) {
      sink_.AddFile(text::EscapeSectionName(path));
    }
    name = NextFolderEntry({}, 0, true, enumeration);
  }
  sink_.Flush();

  if (controls_.SubfoldersTicked()) {
    name = NextFolderEntry(text::ConcatTexts({folder, "*.*"}), kDirectoryBit, false, enumeration);
    while (!name.empty()) {
      if (name.front() != '.') {
        text::AnsiText subfolder = text::ConcatTexts({folder, name});
        ScanFolder(subfolder, pattern);
      }
      name = NextFolderEntry({}, kDirectoryBit, false, enumeration);
    }
  }
}

}  // namespace batch
