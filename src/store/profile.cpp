#include "store/profile.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "win/code_page.h"
#include "win/file_access.h"
#include "win/file_change.h"
#include "win/long_path.h"
#include "win/name_fold.h"

namespace store {

namespace {

using text::WideText;
using Chars = std::u16string_view;

// What begins a profile file kept as UTF-8.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The blanks that the format ignores around lines, names and values.
bool IsBlank(char16_t c) { return c == u'\t' || c == u'\v' || c == u'\f' || c == 0x1A || c == u' '; }
// Each CR and each LF ends a line.
bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

Chars Trim(Chars s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A NUL ends a name or a value.
Chars CutAtNul(Chars s) {
  const auto nul = s.find(u'\0');
  return nul == Chars::npos ? s : s.substr(0, nul);
}

struct Key {
  WideText name;
  WideText folded;
  WideText value;
  bool hasValue = false;
  std::size_t lineBegin = 0;  // the line's characters, without its line break
  std::size_t lineEnd = 0;
};

struct Section {
  WideText name;
  std::size_t begin = 0;       // start of the header line
  std::size_t contentEnd = 0;  // end of the last non-blank line, without its break
  std::vector<Key> keys;
};

// How a file is kept on disk: the code page's bytes, as the platform's
// functions keep it, wherever every character has its exact form there;
// otherwise UTF-8 after a byte-order mark. Only the mark tells the second.
enum class Form { kCodePage, kUtf8 };

// A file's characters and their reading. sections[0] holds the lines above
// the first header; it has no name and is never found.
struct Profile {
  WideText content;
  Form form = Form::kCodePage;
  bool fitsCodePage = true;  // every character of content has a code page form
  std::vector<Section> sections;
  std::unordered_map<WideText, std::size_t> firstSection;  // folded name -> index
};

WideText Fold(Chars name) { return win::FoldCase(name); }

// Reads the lines from `pos`, which begins a line, to the end, continuing the
// last section.
void ParseFrom(Profile& profile, std::size_t pos) {
  if (profile.sections.empty()) profile.sections.push_back(Section{});
  const WideText& content = profile.content;
  const std::size_t size = content.size();
  while (pos < size) {
    const std::size_t lineBegin = pos;
    std::size_t lineEnd = pos;
    while (lineEnd < size && !IsBreak(content[lineEnd])) ++lineEnd;
    pos = lineEnd < size ? lineEnd + 1 : size;
    const Chars line = Trim(Chars(content).substr(lineBegin, lineEnd - lineBegin));
    if (line.empty()) continue;
    if (line.front() == u'[') {
      const std::size_t close = line.rfind(u']');
      if (close != Chars::npos && close > 0) {
        Section section;
        section.name = WideText(CutAtNul(Trim(line.substr(1, close - 1))));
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
    const std::size_t equals = line.find(u'=');
    if (equals != Chars::npos) {
      key.name = WideText(CutAtNul(Trim(line.substr(0, equals))));
      key.value = WideText(CutAtNul(Trim(line.substr(equals + 1))));
      key.hasValue = true;
    } else {
      key.name = WideText(CutAtNul(line));
    }
    key.folded = Fold(key.name);
    key.lineBegin = lineBegin;
    key.lineEnd = lineEnd;
    Section& current = profile.sections.back();
    current.keys.push_back(std::move(key));
    current.contentEnd = lineEnd;
  }
}

Profile Parse(WideText content, Form form, bool fitsCodePage) {
  Profile profile;
  profile.content = std::move(content);
  profile.form = form;
  profile.fitsCodePage = fitsCodePage;
  ParseFrom(profile, 0);
  return profile;
}

// The characters of a file's bytes, by the form its start tells.
Profile Decode(std::string_view bytes) {
  if (bytes.rfind(kUtf8Mark, 0) == 0) {
    WideText content = text::FromUtf8Kept(bytes.substr(kUtf8Mark.size()));
    const bool fits = win::ToCodePage(content).has_value();
    return Parse(std::move(content), Form::kUtf8, fits);
  }
  return Parse(win::FromCodePage(bytes), Form::kCodePage, true);
}

const Section* FindSection(const Profile& profile, Chars name) {
  if (name.empty()) return nullptr;
  const auto found = profile.firstSection.find(Fold(name));
  return found == profile.firstSection.end() ? nullptr : &profile.sections[found->second];
}

const Key* FindKey(const Section& section, Chars name) {
  const WideText folded = Fold(name);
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

FileStamp StampOfPath(const WideText& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  FileStamp stamp;
  if (!GetFileAttributesExW(win::LongPath(path).c_str(), GetFileExInfoStandard, &data) ||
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
std::unordered_map<WideText, CacheEntry> cache;

CacheEntry Unreadable() {
  CacheEntry entry;
  entry.profile = Parse(WideText(), Form::kCodePage, true);
  return entry;
}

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

bool ReadStable(const WideText& path, std::string& content, FileStamp& stamp) {
  win::FileHandle file(CreateFileW(win::LongPath(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && ReadThrough(file.get(), content, stamp);
}

// The entry for the file as it is on disk now.
CacheEntry& Current(const WideText& path) {
  CacheEntry& entry = cache[path];
  for (int attempt = 0; attempt < 3; ++attempt) {
    const FileStamp now = StampOfPath(path);
    if (entry.trusted && entry.stamp == now) return entry;
    if (!now.exists) {
      entry = CacheEntry{true, true, now, Parse(WideText(), Form::kCodePage, true)};
      if (StampOfPath(path).exists) continue;
      return entry;
    }
    std::string content;
    FileStamp stamp;
    if (ReadStable(path, content, stamp)) {
      entry = CacheEntry{true, true, stamp, Decode(content)};
      return entry;
    }
  }
  entry = Unreadable();
  return entry;
}

// The entry for the file open as `file`, read through that handle when the
// kept content is not the file's.
CacheEntry& CurrentThrough(const WideText& path, HANDLE file) {
  CacheEntry& entry = cache[path];
  if (entry.trusted && entry.stamp == StampOfHandle(file)) return entry;
  std::string content;
  FileStamp stamp;
  if (ReadThrough(file, content, stamp)) {
    entry = CacheEntry{true, true, stamp, Decode(content)};
  } else {
    entry = Unreadable();
  }
  return entry;
}

enum class Outcome { kDone, kFailed, kStale };

// What an outcome says of a write: done, failed, or to be tried again with
// the file read anew.
std::optional<bool> Settled(Outcome outcome, CacheEntry& entry) {
  switch (outcome) {
    case Outcome::kDone:
      return true;
    case Outcome::kFailed:
      return false;
    case Outcome::kStale:
      break;
  }
  entry.trusted = false;
  return std::nullopt;
}

// A write tried again where the file changed between its reading and its
// writing, three times at most.
template <typename Attempt>
bool Retried(Attempt attempt) {
  for (int tries = 0; tries < 3; ++tries)
    if (const std::optional<bool> done = attempt()) return *done;
  return false;
}

// Puts `updated` in as the file's whole content, in the form it takes, with
// the file closed. The file must still be as the entry knows it.
Outcome Rewrite(const WideText& path, CacheEntry& entry, WideText updated) {
  if (!(StampOfPath(path) == entry.stamp)) return Outcome::kStale;
  const std::optional<std::string> inCodePage = win::ToCodePage(updated);
  const bool fits = inCodePage.has_value();
  const std::string bytes = fits ? *inCodePage : std::string(kUtf8Mark) + text::ToUtf8Kept(updated);
  if (!win::ReplaceContentWhole(writeSetup, path, bytes)) return Outcome::kFailed;
  entry = CacheEntry{true, true, StampOfPath(path),
                     Parse(std::move(updated), fits ? Form::kCodePage : Form::kUtf8, fits)};
  return Outcome::kDone;
}

// The lines of a new section holding one key.
WideText SectionLines(Chars section, Chars key, Chars value) {
  WideText lines = u"[";
  lines.append(section).append(u"]\r\n").append(key).append(u"=").append(value).append(u"\r\n");
  return lines;
}

// Appends new sections through the open file, writing only the new bytes
// where the file keeps its form; where the new lines change the form it
// takes, the whole file is put in anew.
Outcome AppendSections(const WideText& path, win::FileHandle& file, CacheEntry& entry,
                       Chars lines) {
  const Profile& profile = entry.profile;
  WideText added;
  if (!profile.content.empty() && !IsBreak(profile.content.back())) added = u"\r\n";
  added.append(lines);
  const std::optional<std::string> inCodePage = win::ToCodePage(added);
  const bool fits = profile.fitsCodePage && inCodePage.has_value();
  if ((profile.form == Form::kCodePage) != fits) {
    file.reset();
    return Rewrite(path, entry, profile.content + added);
  }
  const std::string bytes = fits ? *inCodePage : text::ToUtf8Kept(added);
  // Journaled: a kill or a power cut leaves no part of a line behind.
  if (!win::AppendDurably(writeSetup, file.get(), win::LongPath(path), entry.stamp.size, bytes)) {
    entry.trusted = false;
    return Outcome::kFailed;
  }
  const std::size_t oldSize = profile.content.size();
  entry.profile.content += added;
  ParseFrom(entry.profile, oldSize);
  const ULONGLONG expected = entry.stamp.size + bytes.size();
  entry.stamp = StampOfHandle(file.get());
  entry.trusted = entry.stamp.exists && entry.stamp.size == expected;
  return Outcome::kDone;
}

// Writes the value with the file open as `file`; a change other than an
// appended section closes it and swaps in the whole new content.
Outcome WriteValue(const WideText& path, win::FileHandle& file, CacheEntry& entry, Chars section,
                   Chars key, Chars value) {
  const Profile& profile = entry.profile;
  const Section* found = FindSection(profile, section);
  if (found == nullptr) return AppendSections(path, file, entry, SectionLines(section, key, value));
  const Chars content = profile.content;
  WideText updated;
  if (const Key* existing = FindKey(*found, key)) {
    if (existing->hasValue && existing->value == value) return Outcome::kDone;
    updated.append(content.substr(0, existing->lineBegin)).append(existing->name).append(u"=");
    updated.append(value).append(content.substr(existing->lineEnd));
  } else {
    const std::size_t at = found->contentEnd;
    updated.append(content.substr(0, at)).append(u"\r\n").append(key).append(u"=").append(value);
    if (at == content.size()) updated.append(u"\r\n");
    updated.append(content.substr(at));
  }
  file.reset();
  return Rewrite(path, entry, std::move(updated));
}

// Opens the file for writing, creating it when missing.
win::FileHandle OpenForWriting(const WideText& path) {
  const std::wstring wide = win::LongPath(path);
  win::FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file && GetLastError() != ERROR_ALREADY_EXISTS) win::NoteCreated(win::FullLongPath(wide));
  return file;
}

// ProfileWrite with the names trimmed and the cache locked.
bool WriteLocked(const WideText& path, Chars section, Chars key, Chars value) {
  return Retried([&]() -> std::optional<bool> {
    // Opened first: a file that cannot be written is not read either, and
    // an addition needs no other call on the path.
    win::FileHandle opened = OpenForWriting(path);
    if (!opened) return false;
    CacheEntry& entry = CurrentThrough(path, opened.get());
    if (!entry.trusted) return false;
    return Settled(WriteValue(path, opened, entry, section, key, value), entry);
  });
}

}  // namespace

std::vector<WideText> ProfileSectionNames(std::u16string_view file) {
  std::lock_guard<std::mutex> lock(cacheLock);
  const CacheEntry& entry = Current(WideText(file));
  std::vector<WideText> names;
  names.reserve(entry.profile.sections.size());
  for (const Section& section : entry.profile.sections) {
    if (!section.name.empty()) names.push_back(section.name);
  }
  return names;
}

bool ProfileWrite(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                  std::u16string_view value) {
  section = CutAtNul(Trim(section));
  key = CutAtNul(Trim(key));
  value = CutAtNul(Trim(value));
  // A nameless section or key has no line of its own in the format.
  if (file.empty() || section.empty() || key.empty()) return false;
  std::lock_guard<std::mutex> lock(cacheLock);
  return WriteLocked(WideText(file), section, key, value);
}

bool ProfileWriteEach(std::u16string_view file, const std::vector<WideText>& sections,
                      std::u16string_view key, std::u16string_view value) {
  key = CutAtNul(Trim(key));
  value = CutAtNul(Trim(value));
  if (file.empty() || key.empty()) return false;
  const WideText path(file);
  std::lock_guard<std::mutex> lock(cacheLock);
  std::vector<Chars> existing;  // sections whose key may need a rewrite
  {
    win::FileHandle opened = OpenForWriting(path);
    if (!opened) return false;
    CacheEntry& entry = CurrentThrough(path, opened.get());
    if (!entry.trusted) return false;
    WideText lines;
    std::unordered_set<WideText> appended;
    for (const WideText& name : sections) {
      const Chars section = CutAtNul(Trim(name));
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
    if (!lines.empty() && AppendSections(path, opened, entry, lines) != Outcome::kDone) return false;
  }
  bool written = true;
  for (const Chars section : existing) written = WriteLocked(path, section, key, value) && written;
  return written;
}

bool ProfileDeleteSections(std::u16string_view file, const std::vector<WideText>& sections) {
  if (file.empty()) return false;
  const WideText path(file);
  std::lock_guard<std::mutex> lock(cacheLock);
  return Retried([&]() -> std::optional<bool> {
    CacheEntry& entry = Current(path);
    if (!entry.readable) return false;
    const Profile& profile = entry.profile;
    std::vector<bool> removed(profile.sections.size(), false);
    bool any = false;
    for (const WideText& name : sections) {
      const Chars wanted = CutAtNul(name);
      if (wanted.empty()) continue;
      const auto first = profile.firstSection.find(Fold(wanted));
      if (first == profile.firstSection.end()) continue;
      // A name given twice takes the next section of that name.
      std::size_t index = first->second;
      const WideText& folded = first->first;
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
    WideText updated;
    updated.reserve(profile.content.size());
    const Chars content = profile.content;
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
    return Settled(Rewrite(path, entry, std::move(updated)), entry);
  });
}

bool ProfileDeleteSection(std::u16string_view file, std::u16string_view section) {
  return ProfileDeleteSections(file, {WideText(section)});
}

WideText ProfileRead(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                     std::u16string_view defaultValue) {
  const auto skipLeading = [](Chars s) {
    while (!s.empty() && s.front() >= 0x01 && s.front() <= 0x20) s.remove_prefix(1);
    return s;
  };
  file = skipLeading(file);
  section = skipLeading(section);
  key = skipLeading(key);
  if (file.empty() || section.empty() || key.empty()) return WideText();
  // A default comes back without its trailing spaces, as the platform gives it.
  while (!defaultValue.empty() && defaultValue.back() == u' ') defaultValue.remove_suffix(1);

  std::lock_guard<std::mutex> lock(cacheLock);
  const CacheEntry& entry = Current(WideText(file));
  const Section* found = FindSection(entry.profile, CutAtNul(Trim(section)));
  const Key* value = found ? FindKey(*found, CutAtNul(Trim(key))) : nullptr;
  if (value == nullptr || !value->hasValue) return WideText(CutAtNul(defaultValue));
  Chars result = value->value;
  // A value in a pair of equal quotes comes without them.
  if (result.size() >= 2 && (result.front() == u'"' || result.front() == u'\'') &&
      result.back() == result.front()) {
    result = result.substr(1, result.size() - 2);
  }
  return WideText(result);
}

void ProfileUseWriteSetup(const win::WriteSetup& setup) {
  std::lock_guard<std::mutex> lock(cacheLock);
  writeSetup = setup;
}

win::WriteSetup ProfileWriteSetup() {
  std::lock_guard<std::mutex> lock(cacheLock);
  return writeSetup;
}

void ProfileForgetCache() {
  std::lock_guard<std::mutex> lock(cacheLock);
  cache.clear();
}

}  // namespace store
