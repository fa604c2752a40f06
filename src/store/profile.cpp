#include "store/profile.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "win/file_access.h"
#include "win/file_change.h"
#include "win/long_path.h"

namespace store {

namespace {

using text::AnsiText;

// The blanks that the format ignores around lines, names and values.
bool IsBlank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\x1a' || c == ' '; }
// Each CR and each LF ends a line.
bool IsBreak(char c) { return c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A NUL byte ends a name or a value.
std::string_view CutAtNul(std::string_view s) {
  const auto nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// The form in which names are compared: ASCII letters that begin a character
// folded to lower case; the bytes of double-byte characters stay as they are.
std::string Fold(std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (text::IsLeadByte(c)) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// Index of the first / last byte `wanted` that begins a character.
std::size_t FindFirstChar(std::string_view s, char wanted) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == wanted) return i;
    if (text::IsLeadByte(static_cast<unsigned char>(s[i]))) ++i;
  }
  return std::string_view::npos;
}
std::size_t FindLastChar(std::string_view s, char wanted) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == wanted) found = i;
    if (text::IsLeadByte(static_cast<unsigned char>(s[i]))) ++i;
  }
  return found;
}

struct Key {
  std::string name;
  std::string folded;
  std::string value;
  bool hasValue = false;
  std::size_t lineBegin = 0;  // the line's bytes, without its line break
  std::size_t lineEnd = 0;
};

struct Section {
  std::string name;
  std::size_t begin = 0;       // start of the header line
  std::size_t contentEnd = 0;  // end of the last non-blank line, without its break
  std::vector<Key> keys;
};

// A file's bytes and their reading. sections[0] holds the lines above the
// first header; it has no name and is never found.
struct Profile {
  std::string content;
  std::vector<Section> sections;
  std::unordered_map<std::string, std::size_t> firstSection;  // folded name -> index
};

// Reads the lines from `pos`, which begins a line, to the end, continuing the
// last section.
void ParseFrom(Profile& profile, std::size_t pos) {
  if (profile.sections.empty()) profile.sections.push_back(Section{});
  const std::string& content = profile.content;
  const std::size_t size = content.size();
  while (pos < size) {
    const std::size_t lineBegin = pos;
    std::size_t lineEnd = pos;
    while (lineEnd < size && !IsBreak(content[lineEnd])) ++lineEnd;
    pos = lineEnd < size ? lineEnd + 1 : size;
    const std::string_view line =
        Trim(std::string_view(content).substr(lineBegin, lineEnd - lineBegin));
    if (line.empty()) continue;
    if (line.front() == '[') {
      const std::size_t close = FindLastChar(line.substr(1), ']');
      if (close != std::string_view::npos) {
        Section section;
        section.name = std::string(CutAtNul(Trim(line.substr(1, close))));
        section.begin = lineBegin;
        section.contentEnd = lineEnd;
        if (!section.name.empty()) {
          profile.firstSection.try_emplace(Fold(section.name), profile.sections.size());
        }
        profile.sections.push_back(std::move(section));
        continue;
      }
    }
    Key key;
    const std::size_t equals = FindFirstChar(line, '=');
    if (equals != std::string_view::npos) {
      key.name = std::string(CutAtNul(Trim(line.substr(0, equals))));
      key.value = std::string(CutAtNul(Trim(line.substr(equals + 1))));
      key.hasValue = true;
    } else {
      key.name = std::string(CutAtNul(line));
    }
    key.folded = Fold(key.name);
    key.lineBegin = lineBegin;
    key.lineEnd = lineEnd;
    Section& current = profile.sections.back();
    current.keys.push_back(std::move(key));
    current.contentEnd = lineEnd;
  }
}

Profile Parse(std::string content) {
  Profile profile;
  profile.content = std::move(content);
  ParseFrom(profile, 0);
  return profile;
}

const Section* FindSection(const Profile& profile, std::string_view name) {
  if (name.empty()) return nullptr;
  const auto found = profile.firstSection.find(Fold(name));
  return found == profile.firstSection.end() ? nullptr : &profile.sections[found->second];
}

const Key* FindKey(const Section& section, std::string_view name) {
  const std::string folded = Fold(name);
  for (const Key& key : section.keys) {
    if (key.folded == folded) return &key;
  }
  return nullptr;
}

// What tells a changed file: its size and time of last writing.
struct FileStamp {
  bool exists = false;
  ULONGLONG size = 0;
  FILETIME written{};
  bool operator==(const FileStamp& other) const {
    return exists == other.exists && size == other.size &&
           CompareFileTime(&written, &other.written) == 0;
  }
};

FileStamp StampOfPath(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  FileStamp stamp;
  if (!GetFileAttributesExW(win::WidePath(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return stamp;
  }
  stamp.exists = true;
  stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.written = data.ftLastWriteTime;
  return stamp;
}

// Size and time from an open handle; far cheaper than the whole information
// record, which matters once per addition.
FileStamp StampOfHandle(HANDLE file) {
  FileStamp stamp;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || !GetFileTime(file, nullptr, nullptr, &stamp.written)) {
    return stamp;
  }
  stamp.exists = true;
  stamp.size = static_cast<ULONGLONG>(size.QuadPart);
  return stamp;
}

struct CacheEntry {
  bool trusted = false;   // the profile is the file's content at `stamp`
  bool readable = false;  // missing files count as readable and empty
  FileStamp stamp;
  Profile profile;
};

std::mutex cacheLock;
win::WriteSetup writeSetup;  // under cacheLock
std::unordered_map<std::string, CacheEntry> cache;

// Reads the whole file from the start through an open handle; false when it
// changed meanwhile.
bool ReadThrough(HANDLE file, std::string& content, FileStamp& stamp) {
  stamp = StampOfHandle(file);
  if (!stamp.exists) return false;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  content.clear();
  content.resize(static_cast<std::size_t>(stamp.size));
  std::size_t got = 0;
  while (got < content.size()) {
    DWORD piece = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - got, 1u << 24));
    if (!ReadFile(file, content.data() + got, want, &piece, nullptr)) return false;
    if (piece == 0) break;
    got += piece;
  }
  char extra = 0;
  DWORD more = 0;
  const bool atEnd = ReadFile(file, &extra, 1, &more, nullptr) && more == 0;
  return got == content.size() && atEnd && StampOfHandle(file) == stamp;
}

bool ReadStable(const std::string& path, std::string& content, FileStamp& stamp) {
  win::FileHandle file(CreateFileW(win::WidePath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && ReadThrough(file.get(), content, stamp);
}

// The entry for the file as it is on disk now.
CacheEntry& Current(const std::string& path) {
  CacheEntry& entry = cache[path];
  for (int attempt = 0; attempt < 3; ++attempt) {
    const FileStamp now = StampOfPath(path);
    if (entry.trusted && entry.stamp == now) return entry;
    if (!now.exists) {
      entry = CacheEntry{true, true, now, Parse(std::string())};
      if (StampOfPath(path).exists) continue;
      return entry;
    }
    std::string content;
    FileStamp stamp;
    if (ReadStable(path, content, stamp)) {
      entry = CacheEntry{true, true, stamp, Parse(std::move(content))};
      return entry;
    }
  }
  entry = CacheEntry{};
  entry.profile = Parse(std::string());
  return entry;
}

// The entry for the file open as `file`, read through that handle when the
// kept content is not the file's.
CacheEntry& CurrentThrough(const std::string& path, HANDLE file) {
  CacheEntry& entry = cache[path];
  if (entry.trusted && entry.stamp == StampOfHandle(file)) return entry;
  std::string content;
  FileStamp stamp;
  if (ReadThrough(file, content, stamp)) {
    entry = CacheEntry{true, true, stamp, Parse(std::move(content))};
  } else {
    entry = CacheEntry{};
    entry.profile = Parse(std::string());
  }
  return entry;
}

void Remember(const std::string& path, std::string content) {
  CacheEntry& entry = cache[path];
  entry = CacheEntry{true, true, StampOfPath(path), Parse(std::move(content))};
}

enum class Outcome { kDone, kFailed, kStale };

// The lines of a new section holding one key.
std::string SectionLines(std::string_view section, std::string_view key, std::string_view value) {
  return text::ConcatTexts({"[", section, "]\r\n", key, "=", value, "\r\n"});
}

// Appends new sections through the open file, writing only the new bytes.
Outcome AppendSections(HANDLE file, CacheEntry& entry, std::string_view lines) {
  const std::string& content = entry.profile.content;
  std::string added;
  if (!content.empty() && !IsBreak(content.back())) added = "\r\n";
  added += lines;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(content.size());
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) return Outcome::kFailed;
  if (!win::WriteAll(file, added)) {
    // Leave no part of the new sections behind.
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    entry.trusted = false;
    return Outcome::kFailed;
  }
  const std::size_t oldSize = content.size();
  entry.profile.content += added;
  ParseFrom(entry.profile, oldSize);
  entry.stamp = StampOfHandle(file);
  entry.trusted = entry.stamp.exists && entry.stamp.size == entry.profile.content.size();
  return Outcome::kDone;
}

// Writes the value with the file open as `file`; a change other than an
// appended section closes it and swaps in the whole new content.
Outcome WriteValue(const std::string& path, win::FileHandle& file, CacheEntry& entry,
                   std::string_view section, std::string_view key, std::string_view value) {
  const Profile& profile = entry.profile;
  const Section* found = FindSection(profile, section);
  if (found == nullptr) return AppendSections(file.get(), entry, SectionLines(section, key, value));
  std::string_view content = profile.content;
  std::string updated;
  if (const Key* existing = FindKey(*found, key)) {
    if (existing->hasValue && existing->value == value) return Outcome::kDone;
    updated = text::ConcatTexts({content.substr(0, existing->lineBegin), existing->name, "=",
                                 value, content.substr(existing->lineEnd)});
  } else {
    const std::size_t at = found->contentEnd;
    updated = text::ConcatTexts({content.substr(0, at), "\r\n", key, "=", value,
                                 at == content.size() ? "\r\n" : "", content.substr(at)});
  }
  file.reset();
  if (!(StampOfPath(path) == entry.stamp)) return Outcome::kStale;
  if (!win::ReplaceContentWhole(writeSetup, path, updated)) return Outcome::kFailed;
  Remember(path, std::move(updated));
  return Outcome::kDone;
}

// Opens the file for writing, creating it when missing.
win::FileHandle OpenForWriting(const std::string& path) {
  return win::FileHandle(CreateFileW(win::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

// ProfileWrite with the names trimmed and the cache locked.
bool WriteLocked(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Opened first: a file that cannot be written is not read either, and
    // an addition needs no other call on the path.
    win::FileHandle opened = OpenForWriting(path);
    if (!opened) return false;
    CacheEntry& entry = CurrentThrough(path, opened.get());
    if (!entry.trusted) return false;
    switch (WriteValue(path, opened, entry, section, key, value)) {
      case Outcome::kDone:
        return true;
      case Outcome::kFailed:
        return false;
      case Outcome::kStale:
        entry.trusted = false;
        break;
    }
  }
  return false;
}

}  // namespace

std::vector<AnsiText> ProfileSectionNames(std::string_view file) {
  std::lock_guard<std::mutex> lock(cacheLock);
  const CacheEntry& entry = Current(std::string(file));
  std::vector<AnsiText> names;
  names.reserve(entry.profile.sections.size());
  for (const Section& section : entry.profile.sections) {
    if (!section.name.empty()) names.push_back(section.name);
  }
  return names;
}

bool ProfileWrite(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value) {
  section = CutAtNul(Trim(section));
  key = CutAtNul(Trim(key));
  value = CutAtNul(Trim(value));
  // A nameless section or key has no line of its own in the format.
  if (file.empty() || section.empty() || key.empty()) return false;
  std::lock_guard<std::mutex> lock(cacheLock);
  return WriteLocked(std::string(file), section, key, value);
}

bool ProfileWriteEach(std::string_view file, const std::vector<AnsiText>& sections,
                      std::string_view key, std::string_view value) {
  key = CutAtNul(Trim(key));
  value = CutAtNul(Trim(value));
  if (file.empty() || key.empty()) return false;
  const std::string path(file);
  std::lock_guard<std::mutex> lock(cacheLock);
  std::vector<std::string_view> existing;  // sections whose key may need a rewrite
  {
    win::FileHandle opened = OpenForWriting(path);
    if (!opened) return false;
    CacheEntry& entry = CurrentThrough(path, opened.get());
    if (!entry.trusted) return false;
    std::string lines;
    std::unordered_set<std::string> appended;
    for (const AnsiText& name : sections) {
      const std::string_view section = CutAtNul(Trim(name));
      if (section.empty()) continue;
      if (const Section* found = FindSection(entry.profile, section)) {
        const Key* current = FindKey(*found, key);
        if (!current || !current->hasValue || current->value != value) existing.push_back(section);
        continue;
      }
      // A name given twice (in any letter case) is one section.
      if (!appended.insert(Fold(section)).second) continue;
      lines += SectionLines(section, key, value);
    }
    if (!lines.empty() && AppendSections(opened.get(), entry, lines) != Outcome::kDone) return false;
  }
  bool written = true;
  for (const std::string_view section : existing) written = WriteLocked(path, section, key, value) && written;
  return written;
}

bool ProfileDeleteSections(std::string_view file, const std::vector<AnsiText>& sections) {
  if (file.empty()) return false;
  const std::string path(file);
  std::lock_guard<std::mutex> lock(cacheLock);
  for (int attempt = 0; attempt < 3; ++attempt) {
    CacheEntry& entry = Current(path);
    if (!entry.readable) return false;
    const Profile& profile = entry.profile;
    std::vector<bool> removed(profile.sections.size(), false);
    bool any = false;
    for (const AnsiText& name : sections) {
      const std::string_view wanted = CutAtNul(name);
      if (wanted.empty()) continue;
      const auto first = profile.firstSection.find(Fold(wanted));
      if (first == profile.firstSection.end()) continue;
      // A name given twice takes the next section of that name.
      std::size_t index = first->second;
      const std::string folded = first->first;
      while (index < profile.sections.size() &&
             (removed[index] || Fold(profile.sections[index].name) != folded)) {
        ++index;
      }
      if (index < profile.sections.size()) {
        removed[index] = true;
        any = true;
      }
    }
    if (!any) return true;
    std::string updated;
    updated.reserve(profile.content.size());
    std::string_view content = profile.content;
    std::size_t kept = 0;
    for (std::size_t i = 1; i < profile.sections.size(); ++i) {
      if (!removed[i]) continue;
      const std::size_t begin = profile.sections[i].begin;
      const std::size_t end =
          i + 1 < profile.sections.size() ? profile.sections[i + 1].begin : content.size();
      updated.append(content.substr(kept, begin - kept));
      kept = end;
    }
    updated.append(content.substr(kept));
    if (!(StampOfPath(path) == entry.stamp)) {
      entry.trusted = false;
      continue;
    }
    if (!win::ReplaceContentWhole(writeSetup, path, updated)) return false;
    Remember(path, std::move(updated));
    return true;
  }
  return false;
}

bool ProfileDeleteSection(std::string_view file, std::string_view section) {
  return ProfileDeleteSections(file, {AnsiText(section)});
}

AnsiText ProfileRead(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view defaultValue) {
  const auto skipLeading = [](std::string_view s) {
    while (!s.empty() && s.front() >= 0x01 && s.front() <= 0x20) s.remove_prefix(1);
    return s;
  };
  file = skipLeading(file);
  section = skipLeading(section);
  key = skipLeading(key);
  if (file.empty() || section.empty() || key.empty()) return AnsiText();
  // A default comes back without its trailing spaces, as the platform gives it.
  while (!defaultValue.empty() && defaultValue.back() == ' ') defaultValue.remove_suffix(1);

  std::lock_guard<std::mutex> lock(cacheLock);
  const CacheEntry& entry = Current(std::string(file));
  const Section* found = FindSection(entry.profile, CutAtNul(Trim(section)));
  const Key* value = found ? FindKey(*found, CutAtNul(Trim(key))) : nullptr;
  if (value == nullptr || !value->hasValue) return AnsiText(CutAtNul(defaultValue));
  std::string_view result = value->value;
  // A value in a pair of equal quotes comes without them.
  if (result.size() >= 2 && (result.front() == '"' || result.front() == '\'') &&
      result.back() == result.front()) {
    result = result.substr(1, result.size() - 2);
  }
  return AnsiText(result);
}

void ProfileUseWriteSetup(const win::WriteSetup& setup) {
  std::lock_guard<std::mutex> lock(cacheLock);
  writeSetup = setup;
}

void ProfileForgetCache() {
  std::lock_guard<std::mutex> lock(cacheLock);
  cache.clear();
}

}  // namespace store
