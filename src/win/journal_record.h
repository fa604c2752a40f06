// The records a journal slot holds, written in one place and read in one
// place. A record is read as possibly damaged or foreign: whoever can write
// beside the program can replace the program itself, so the journal is as
// trusted as the program, but a torn record, or one that another program
// left, must do no harm. Every length is bounded, a record's checksum covers
// it whole, and a record names only an absolute path (drive letter or UNC)
// of a plain file and, for a temporary file, only a name of the program's
// own form in the folder of its target.
//
// A slot file: the header, then the record's fields, then (for a change in
// place) the old bytes the change overwrites.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/recipe.h"

namespace win {

// What tells one file from every other: its volume and index.
struct FileIdentity {
  std::uint32_t volume = 0;
  std::uint32_t indexHigh = 0;
  std::uint32_t indexLow = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(HANDLE file);

enum class RecordKind : std::uint32_t {
  kFree = 0,       // nothing to do
  kTemporary = 1,  // temporary files that may have been made beside their targets
  kSaved = 2,      // a change in place, with the old bytes it overwrites
  kPatched = 3,    // a change in place of ranges of one length, with their old bytes
  kGroup = 4,      // changes in place of many small files, saved and patched
};

// A temporary file about to be made beside `target`.
struct TemporaryRecord {
  std::wstring target;
  std::wstring temporary;
};

// A change in place of `target` from `from` on: the old bytes up to
// `oldSize` follow the fields in the slot, and `recipe` derives the new
// bytes from them.
struct SavedRecord {
  std::wstring target;  // the file's full final path
  FileIdentity identity;
  std::uint64_t from = 0;
  std::uint64_t oldSize = 0;
  text::Recipe recipe;
  std::uint64_t SavedSize() const { return oldSize - from; }
};

// A change in place that writes one replacement over ranges of the file's
// bytes of the same length, keeping its size: each range's old bytes.
struct Patch {
  std::uint64_t offset = 0;
  std::string old;
};
struct PatchedRecord {
  std::wstring target;  // the file's full final path
  FileIdentity identity;
  std::uint64_t size = 0;
  std::string replacement;
  std::vector<Patch> patches;  // apart, in order, each as long as the replacement
};

// One change of a group: a saved record with its old bytes, or a patched one.
struct GroupEntry {
  RecordKind kind = RecordKind::kSaved;
  SavedRecord saved;
  std::string savedBytes;
  PatchedRecord patched;
  const std::wstring& target() const { return kind == RecordKind::kPatched ? patched.target : saved.target; }
  const FileIdentity& identity() const {
    return kind == RecordKind::kPatched ? patched.identity : saved.identity;
  }
};

// The fixed start of every record.
struct RecordHeader {
  char magic[8];
  std::uint32_t kind;
  std::uint32_t fieldsSize;
  std::uint64_t bodySize;  // the fields and the old bytes after them
  std::uint64_t checksum;  // of the body, then the other fields here
};
inline constexpr std::size_t kHeaderSize = sizeof(RecordHeader);
// No record's fields are larger: a header that says more is not one of ours.
inline constexpr std::uint32_t kMostFields = 1u << 28;

// The longest path a record may name, in characters.
inline constexpr std::size_t kMostPathChars = 32767;

// Fields are little-endian numbers and counted strings.
class FieldWriter {
 public:
  void Number(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void Bytes(std::string_view s) {
    Number(s.size(), 4);
    out_ += s;
  }
  void Raw(std::string_view s) { out_ += s; }
  void Path(std::wstring_view s) {
    Number(s.size(), 4);
    for (wchar_t c : s) Number(static_cast<std::uint16_t>(c), 2);
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class FieldReader {
 public:
  explicit FieldReader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && in_.empty(); }
  std::uint64_t Number(int bytes) {
    if (!Have(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    in_.remove_prefix(static_cast<std::size_t>(bytes));
    return v;
  }
  std::string Bytes() { return Raw(Number(4)); }
  std::string Raw(std::uint64_t n) {
    if (!Have(n)) return {};
    std::string s(in_.substr(0, static_cast<std::size_t>(n)));
    in_.remove_prefix(static_cast<std::size_t>(n));
    return s;
  }
  std::wstring Path() {
    const std::uint64_t n = Number(4);
    if (n > kMostPathChars || !Have(2 * n)) {
      ok_ = false;
      return {};
    }
    std::wstring s(static_cast<std::size_t>(n), L'\0');
    for (wchar_t& c : s) c = static_cast<wchar_t>(Number(2));
    return s;
  }

 private:
  bool Have(std::uint64_t n) {
    if (ok_ && n <= in_.size()) return true;
    ok_ = false;
    return false;
  }
  std::string_view in_;
  bool ok_ = true;
};

// A fast 64-bit checksum over bytes that arrive in pieces of any size.
class Checksum {
 public:
  void Add(std::string_view bytes);
  void AddNumber(std::uint64_t v);
  std::uint64_t Value() const;

 private:
  std::uint64_t hash_ = 0x243F6A8885A308D3ull, word_ = 0, length_ = 0;
  unsigned filled_ = 0;
};

// Writing: a record's fields, and the header for them and `savedSize` old
// bytes after them, whose checksum (fields first) is `bodySum`.
std::string TemporaryFields(const std::vector<TemporaryRecord>& records);
std::string SavedFields(const SavedRecord& record);
std::string PatchedFields(const PatchedRecord& record);
std::string GroupFields(const std::vector<GroupEntry>& entries);
RecordHeader MakeHeader(RecordKind kind, std::size_t fieldsSize, std::uint64_t savedSize,
                        const Checksum& bodySum);
RecordHeader FreeHeader();

// Reading: the header, if it is one of this program's with sizes in bounds;
// then the fields, if they are whole and well formed, and name only what a
// record may name.
std::optional<RecordHeader> ReadHeader(std::string_view bytes);
// Temporary records name at most this many files.
inline constexpr std::size_t kMostTemporaries = 4096;
std::optional<std::vector<TemporaryRecord>> ReadTemporaries(std::string_view fields);
std::optional<SavedRecord> ReadSaved(std::string_view fields, std::uint64_t savedSize);
std::optional<PatchedRecord> ReadPatched(std::string_view fields);
// Groups hold at most this many changes.
inline constexpr std::size_t kMostGroupEntries = 4096;
std::optional<std::vector<GroupEntry>> ReadGroup(std::string_view fields);
// Whether `bodySum`, over the body as read, is the one the header holds.
bool Sums(const RecordHeader& header, const Checksum& bodySum);

// Whether a recorded path may be worked on at all: a full path on a drive
// letter or a share, naming no device, pipe or stream.
bool IsPlainFullPath(std::wstring_view path);
// Whether `temporary` is a name the program makes beside `target`.
bool IsOwnTemporaryOf(std::wstring_view temporary, std::wstring_view target);
// A new name of the program's form for a temporary file beside `target`.
std::wstring TemporaryBeside(std::wstring_view target);

}  // namespace win
