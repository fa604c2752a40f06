/*
 * Builds and parses journal records. FieldWriter lays out each kind's fields, and MakeHeader binds
 * a Checksum of the whole body, fields first, into the header. Reading runs in the same order:
 * ReadHeader checks the magic, the kind and the sizes, Sums compares the checksum, and then a
 * kind's reader takes the fields. Every reader rejects the record if it has trailing bytes, any
 * count or value is out of bounds, or it names a path that is not plain. Each writer's field order
 * must match its reader's exactly.
 */
#include "win/journal_record.h"

#include <cstring>

#include "win/long_path.h"

namespace win {
namespace {

// ReadHeader refuses any header whose first eight bytes differ from these.
constexpr char kMagic[8] = {'O', 'V', 'J', 'O', 'U', 'R', 'N', '2'};

bool StartsWith(std::wstring_view s, std::wstring_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Folds ASCII letters only, so device names are matched in their ASCII spelling.
wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// Names the platform takes for a device in any folder, with any extension.
bool IsDeviceName(std::wstring_view part) {
  // The name is cut at its first dot and then trimmed of trailing spaces. For example, "aux .log"
  // becomes "aux ", then "aux", then "AUX", which is a device.
  std::wstring base(part.substr(0, part.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) c = Upper(c);
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
      base == L"CONOUT$")
    return true;
  // "LPT7" matches, but "COM10" does not, because its size is 5.
  return base.size() == 4 && (StartsWith(base, L"COM") || StartsWith(base, L"LPT")) &&
         base[3] >= L'0' && base[3] <= L'9';
}

// Whether every part of a path below its root is a plain name.
bool PlainParts(std::wstring_view rest, std::size_t leastParts) {
  std::size_t parts = 0;
  for (;;) {
    const std::size_t slash = rest.find(L'\\');
    const std::wstring_view part = rest.substr(0, slash);
    // An empty part, from a doubled or trailing backslash, is refused, as are "." and "..", so a
    // path cannot step up out of its folder.
    if (part.empty() || part == L"." || part == L".." || IsDeviceName(part)) return false;
    for (wchar_t c : part)
      if (c < 0x20 || std::wstring_view(L"<>:\"/|?*").find(c) != std::wstring_view::npos) return false;
    ++parts;
    if (slash == std::wstring_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return parts >= leastParts;
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool PlainDrivePath(std::wstring_view path) {
  // Size above 3 requires at least one character after "C:\", so a bare root is refused.
  return path.size() > 3 && IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\' &&
         PlainParts(path.substr(3), 1);
}

// A share's server and name, then at least the file's own name.
bool PlainSharePath(std::wstring_view path) { return PlainParts(path, 3); }

// Takes lowercase digits only, from 1 to `most` of them, which is the form AppendHex writes.
bool IsHex(std::wstring_view s, std::size_t most) {
  if (s.empty() || s.size() > most) return false;
  for (wchar_t c : s)
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  return true;
}

// Keeps the trailing backslash: "C:\a\b.txt" gives "C:\a\". A path with no backslash gives an
// empty result.
std::wstring_view FolderPart(std::wstring_view path) {
  const std::size_t slash = path.rfind(L'\\');
  return slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash + 1);
}

}  // namespace

std::optional<FileIdentity> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Bytes are packed little-endian into word_, and each full eight are folded into hash_. Because
// the partial word survives between calls, Add("abc") followed by Add("defgh") gives the same
// state as Add("abcdefgh").
void Checksum::Add(std::string_view bytes) {
  for (char b : bytes) {
    word_ |= std::uint64_t{static_cast<unsigned char>(b)} << (8 * filled_);
    if (++filled_ == 8) {
      hash_ = (hash_ ^ word_) * 0x9E3779B97F4A7C15ull;
      hash_ ^= hash_ >> 29;
      // length_ counts only full words; Value adds the pending filled_ bytes.
      length_ += 8;
      word_ = 0;
      filled_ = 0;
    }
  }
}

// Takes the same eight little-endian bytes that FieldWriter::Number(v, 8) writes.
void Checksum::AddNumber(std::uint64_t v) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  Add(std::string_view(bytes, 8));
}

// Works on a copy, so Add may still follow. Mixing in the length keeps "ab" and "ab\0" apart: both
// leave the same word_, but their lengths are 2 and 3.
std::uint64_t Checksum::Value() const {
  std::uint64_t h = hash_;
  if (filled_ != 0) {
    h = (h ^ word_) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  h ^= length_ + filled_;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Writes a 4-byte count, then a target and temporary path for each entry, in the order
// ReadTemporaries reads them.
std::string TemporaryFields(const std::vector<TemporaryRecord>& records) {
  FieldWriter w;
  w.Number(records.size(), 4);
  for (const TemporaryRecord& record : records) {
    w.Path(record.target);
    w.Path(record.temporary);
  }
  return w.Take();
}

namespace {

// The file a change is of, first in the fields of a saved and a patched record.
void WriteTarget(FieldWriter& w, const std::wstring& target, const FileIdentity& identity) {
  // Must stay in step with ReadTarget.
  w.Path(target);
  w.Number(identity.volume, 4);
  w.Number(identity.indexHigh, 4);
  w.Number(identity.indexLow, 4);
}

void ReadTarget(FieldReader& r, std::wstring& target, FileIdentity& identity) {
  target = r.Path();
  identity.volume = static_cast<std::uint32_t>(r.Number(4));
  identity.indexHigh = static_cast<std::uint32_t>(r.Number(4));
  identity.indexLow = static_cast<std::uint32_t>(r.Number(4));
}

}  // namespace

std::string SavedFields(const SavedRecord& record) {
  FieldWriter w;
  WriteTarget(w, record.target, record.identity);
  w.Number(record.from, 8);
  w.Number(record.oldSize, 8);
  const text::Recipe& r = record.recipe;
  // Enums are stored in one byte each; ReadSaved range-checks them before casting back.
  w.Number(static_cast<std::uint8_t>(r.old), 1);
  w.Number(r.ignoreCase ? 1 : 0, 1);
  w.Number(static_cast<std::uint8_t>(r.encoding), 1);
  w.Number(r.offset, 8);
  w.Bytes(r.prefix);
  w.Bytes(r.suffix);
  w.Bytes(r.find);
  w.Bytes(r.replacement);
  return w.Take();
}

std::string PatchedFields(const PatchedRecord& record) {
  FieldWriter w;
  WriteTarget(w, record.target, record.identity);
  w.Number(record.size, 8);
  w.Bytes(record.replacement);
  // A patch's old bytes are written raw, with no length prefix, because each is as long as the
  // replacement.
  w.Number(record.patches.size(), 8);
  for (const Patch& patch : record.patches) {
    w.Number(patch.offset, 8);
    w.Raw(patch.old);
  }
  return w.Take();
}

std::string GroupFields(const std::vector<GroupEntry>& entries) {
  FieldWriter w;
  w.Number(entries.size(), 4);
  for (const GroupEntry& entry : entries) {
    // Each entry is a kind byte, its record's fields as counted bytes, then its saved bytes. The
    // saved bytes are always empty for a patched entry, and ReadGroup insists on that.
    w.Number(static_cast<std::uint32_t>(entry.kind), 1);
    w.Bytes(entry.kind == RecordKind::kPatched ? PatchedFields(entry.patched) : SavedFields(entry.saved));
    w.Bytes(entry.kind == RecordKind::kPatched ? std::string_view() : std::string_view(entry.savedBytes));
  }
  return w.Take();
}

namespace {
// Hashing the kind and sizes along with the body sum means a header with an altered kind or size
// fails Sums even when the body is intact.
std::uint64_t HeaderSum(std::uint32_t kind, std::uint32_t fieldsSize, std::uint64_t bodySize,
                        const Checksum& bodySum) {
  Checksum sum;
  sum.AddNumber(bodySum.Value());
  sum.AddNumber(kind);
  sum.AddNumber(fieldsSize);
  sum.AddNumber(bodySize);
  return sum.Value();
}
}  // namespace

RecordHeader MakeHeader(RecordKind kind, std::size_t fieldsSize, std::uint64_t savedSize,
                        const Checksum& bodySum) {
  RecordHeader h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.kind = static_cast<std::uint32_t>(kind);
  h.fieldsSize = static_cast<std::uint32_t>(fieldsSize);
  // Covers the fields plus the old bytes: 120 bytes of fields and 4096 saved bytes give 4216. A
  // reader gets the saved size back as bodySize minus fieldsSize.
  h.bodySize = fieldsSize + savedSize;
  h.checksum = HeaderSum(h.kind, h.fieldsSize, h.bodySize, bodySum);
  return h;
}

// Kind 0 with empty sizes; the checksum is of an empty body.
RecordHeader FreeHeader() { return MakeHeader(RecordKind::kFree, 0, 0, Checksum()); }

std::optional<RecordHeader> ReadHeader(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  RecordHeader h;
  std::memcpy(&h, bytes.data(), kHeaderSize);
  // Requiring bodySize >= fieldsSize keeps the reader's bodySize - fieldsSize from wrapping below
  // zero.
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 ||
      h.kind > static_cast<std::uint32_t>(RecordKind::kGroup) || h.fieldsSize > kMostFields ||
      h.bodySize < h.fieldsSize)
    return std::nullopt;
  return h;
}

std::optional<std::vector<TemporaryRecord>> ReadTemporaries(std::string_view fields) {
  FieldReader r(fields);
  // Bounding the count first stops a damaged count from driving a long loop. The loop also stops
  // as soon as the reader fails.
  const std::uint64_t count = r.Number(4);
  if (count > kMostTemporaries) return std::nullopt;
  std::vector<TemporaryRecord> records;
  for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
    TemporaryRecord record;
    record.target = r.Path();
    record.temporary = r.Path();
    // One name that is not the program's own makes the whole record foreign.
    if (!IsOwnTemporaryOf(record.temporary, record.target)) return std::nullopt;
    records.push_back(std::move(record));
  }
  // AtEnd is false both after a failed read and when bytes are left over.
  if (!r.AtEnd()) return std::nullopt;
  return records;
}

std::optional<SavedRecord> ReadSaved(std::string_view fields, std::uint64_t savedSize) {
  FieldReader r(fields);
  SavedRecord record;
  ReadTarget(r, record.target, record.identity);
  record.from = r.Number(8);
  record.oldSize = r.Number(8);
  text::Recipe& recipe = record.recipe;
  // Read into wide integers and range-checked before casting, so no enum ever holds a value
  // outside its list.
  const std::uint64_t old = r.Number(1), ignoreCase = r.Number(1), encoding = r.Number(1);
  recipe.offset = r.Number(8);
  recipe.prefix = r.Bytes();
  recipe.suffix = r.Bytes();
  recipe.find = r.Bytes();
  recipe.replacement = r.Bytes();
  // from <= oldSize keeps SavedSize from wrapping. SavedSize must then equal the count of old
  // bytes that actually follow in the slot.
  if (!r.AtEnd() || old > 2 || ignoreCase > 1 || encoding >= text::kEncodingCount ||
      record.from > record.oldSize || record.SavedSize() != savedSize ||
      !IsPlainFullPath(record.target))
    return std::nullopt;
  recipe.old = static_cast<text::Recipe::Old>(old);
  recipe.ignoreCase = ignoreCase != 0;
  recipe.encoding = static_cast<text::Encoding>(encoding);
  return record;
}

std::optional<PatchedRecord> ReadPatched(std::string_view fields) {
  FieldReader r(fields);
  PatchedRecord record;
  ReadTarget(r, record.target, record.identity);
  record.size = r.Number(8);
  record.replacement = r.Bytes();
  const std::uint64_t count = r.Number(8);
  const std::size_t length = record.replacement.size();
  // Each patch takes its offset and its old bytes: no more than the fields hold.
  if (!r.ok() || length == 0 || count > fields.size() / (8 + length)) return std::nullopt;
  record.patches.reserve(static_cast<std::size_t>(count));
  std::uint64_t end = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    Patch patch;
    patch.offset = r.Number(8);
    patch.old = r.Raw(length);
    // Patches must be in order without overlap and end within size. Writing the check as size -
    // offset < length avoids overflowing offset + length.
    if (!r.ok() || patch.offset < end || patch.offset > record.size || record.size - patch.offset < length)
      return std::nullopt;
    end = patch.offset + length;
    record.patches.push_back(std::move(patch));
  }
  if (!r.AtEnd() || !IsPlainFullPath(record.target)) return std::nullopt;
  return record;
}

std::optional<std::vector<GroupEntry>> ReadGroup(std::string_view fields) {
  FieldReader r(fields);
  const std::uint64_t count = r.Number(4);
  if (count > kMostGroupEntries) return std::nullopt;
  std::vector<GroupEntry> entries;
  for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
    GroupEntry entry;
    const std::uint64_t kind = r.Number(1);
    const std::string entryFields = r.Bytes();
    entry.savedBytes = r.Bytes();
    if (!r.ok()) return std::nullopt;
    // A saved entry keeps the default kind kSaved.
    if (kind == static_cast<std::uint32_t>(RecordKind::kSaved)) {
      std::optional<SavedRecord> saved = ReadSaved(entryFields, entry.savedBytes.size());
      if (!saved) return std::nullopt;
      entry.saved = std::move(*saved);
    } else if (kind == static_cast<std::uint32_t>(RecordKind::kPatched)) {
      std::optional<PatchedRecord> patched = ReadPatched(entryFields);
      // A patched entry must carry no saved bytes.
      if (!patched || !entry.savedBytes.empty()) return std::nullopt;
      entry.kind = RecordKind::kPatched;
      entry.patched = std::move(*patched);
    } else {
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  if (!r.AtEnd()) return std::nullopt;
  return entries;
}

bool Sums(const RecordHeader& header, const Checksum& bodySum) {
  return header.checksum == HeaderSum(header.kind, header.fieldsSize, header.bodySize, bodySum);
}

// The longer prefixes are checked first because each also starts with the shorter ones.
// "\\?\UNC\srv\share\f.txt" is checked as "srv\share\f.txt", three parts. A "\\.\" path falls to
// the share case and fails on its "." part.
bool IsPlainFullPath(std::wstring_view path) {
  if (StartsWith(path, L"\\\\?\\UNC\\")) return PlainSharePath(path.substr(8));
  if (StartsWith(path, L"\\\\?\\")) return PlainDrivePath(path.substr(4));
  if (StartsWith(path, L"\\\\")) return PlainSharePath(path.substr(2));
  return PlainDrivePath(path);
}

bool IsOwnTemporaryOf(std::wstring_view temporary, std::wstring_view target) {
  if (!IsPlainFullPath(temporary) || !IsPlainFullPath(target)) return false;
  const std::wstring_view folder = FolderPart(temporary);
  // The folders are compared as plain strings, so "\\?\C:\x\" and "C:\x\" do not match.
  if (folder.empty() || folder != FolderPart(target)) return false;
  std::wstring_view name = temporary.substr(folder.size());
  // A minimum size of 8 leaves room for "~ov", at least one character and ".tmp".
  if (!StartsWith(name, L"~ov") || name.size() < 8 || name.substr(name.size() - 4) != L".tmp")
    return false;
  // Strips "~ov" and ".tmp". For example, "~ov1a4-3.tmp" leaves "1a4-3", which splits into "1a4"
  // and "3".
  name = name.substr(3, name.size() - 7);
  const std::size_t dash = name.find(L'-');
  // The first dash splits the name; any further dash fails IsHex on the second part.
  return dash != std::wstring_view::npos && IsHex(name.substr(0, dash), 8) &&
         IsHex(name.substr(dash + 1), 16);
}

std::wstring TemporaryBeside(std::wstring_view target) {
  // UniqueName appends the hex process id, a dash and a hex counter, which is the form
  // IsOwnTemporaryOf accepts.
  return UniqueName(FolderPart(target), L"~ov", L".tmp");
}

}  // namespace win
