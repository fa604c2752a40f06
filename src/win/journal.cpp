#include "win/journal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "win/file_faults.h"
#include "win/long_path.h"

namespace win {
namespace {

constexpr char kMagic[8] = {'O', 'V', 'J', 'O', 'U', 'R', 'N', '1'};

enum Kind : std::uint32_t { kFree = 0, kTemporary = 1, kInPlace = 2 };

// The fixed start of a slot's one record; the name follows it, and for an
// in-place change the saved bytes follow the name.
struct Header {
  char magic[8];
  std::uint32_t kind;
  std::uint32_t nameChars;
  std::uint64_t from;
  std::uint64_t oldSize;
  std::uint32_t volume;  // identity of the changed file
  std::uint32_t indexHigh;
  std::uint32_t indexLow;
  std::uint32_t reserved;
  std::uint64_t checksum;  // of everything after the header, and of the fields above
};

// A fast 64-bit checksum over bytes that arrive in pieces of any size.
class Checksum {
 public:
  void Add(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      word_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * filled_);
      if (++filled_ == 8) Mix();
    }
  }
  void AddNumber(std::uint64_t v) { Add(reinterpret_cast<const char*>(&v), sizeof v); }
  std::uint64_t Value() {
    if (filled_ != 0) Mix();
    std::uint64_t h = hash_ ^ length_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
  }

 private:
  void Mix() {
    hash_ = (hash_ ^ word_) * 0x9E3779B97F4A7C15ull;
    hash_ ^= hash_ >> 29;
    length_ += filled_;
    word_ = 0;
    filled_ = 0;
  }
  std::uint64_t hash_ = 0x243F6A8885A308D3ull, word_ = 0, length_ = 0;
  unsigned filled_ = 0;
};

void HeaderFields(Checksum& sum, const Header& h) {
  sum.AddNumber(h.kind);
  sum.AddNumber(h.from);
  sum.AddNumber(h.oldSize);
  sum.AddNumber((static_cast<std::uint64_t>(h.volume) << 32) ^ h.indexHigh);
  sum.AddNumber(h.indexLow);
}

bool SeekTo(HANDLE file, std::uint64_t position) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

bool ReadExactly(HANDLE file, void* buffer, std::size_t n) {
  char* p = static_cast<char*>(buffer);
  while (n > 0) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, kPiece));
    if (!ReadFile(file, p, want, &got, nullptr) || got == 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

bool WriteHeader(HANDLE file, const Header& header) {
  return SeekTo(file, 0) &&
         WriteAll(file, std::string_view(reinterpret_cast<const char*>(&header), sizeof header));
}

Header MakeHeader(Kind kind, std::size_t nameChars) {
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.kind = kind;
  h.nameChars = static_cast<std::uint32_t>(nameChars);
  return h;
}

std::uint64_t NameBytes(const Header& h) { return std::uint64_t{h.nameChars} * sizeof(wchar_t); }

// Copies `count` bytes from the current position of `from` to that of `to`,
// adding them to `sum` and showing them to `seen` when given.
bool CopyBytes(HANDLE from, HANDLE to, std::uint64_t count, Checksum* sum,
               const SeenBytes* seen = nullptr) {
  if (count == 0) return true;
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
  std::unique_ptr<char[]> buffer(new char[size]);
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, size));
    if (!ReadExactly(from, buffer.get(), want)) return false;
    if (sum) sum->Add(buffer.get(), want);
    if (seen && *seen) (*seen)(std::string_view(buffer.get(), want));
    if (!WriteAll(to, std::string_view(buffer.get(), want))) return false;
    count -= want;
  }
  return true;
}

bool Identity(HANDLE file, Header& h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  h.volume = info.dwVolumeSerialNumber;
  h.indexHigh = info.nFileIndexHigh;
  h.indexLow = info.nFileIndexLow;
  return true;
}

}  // namespace

JournalSlot::JournalSlot(std::wstring folder) : folder_(std::move(folder)) {}

JournalSlot::~JournalSlot() {
  file_.reset();
  if (!name_.empty() && !holdsEntry_) DeleteFileW(name_.c_str());
}

bool JournalSlot::Open() {
  if (file_) return true;
  if (folder_.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  CreateDirectoryW(folder_.c_str(), nullptr);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::wstring name = UniqueName(folder_ + L"\\", L"", L".ovj");
    // No sharing: the next start's recovery must not take a live slot.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file_ = FileHandle(h);
      name_ = std::move(name);
      return true;
    }
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

void JournalSlot::LeaveStuckEntry() {
  if (!holdsEntry_) return;
  // An entry that could not be put back stays on disk for the next start;
  // this slot goes on in a file of its own.
  file_.reset();
  name_.clear();
  holdsEntry_ = false;
}

void JournalSlot::NoteTemporary(std::wstring_view name) {
  LeaveStuckEntry();
  if (!Open()) return;
  Header h = MakeHeader(kTemporary, name.size());
  Checksum sum;
  HeaderFields(sum, h);
  const std::string_view bytes(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t));
  sum.Add(bytes.data(), bytes.size());
  h.checksum = sum.Value();
  // One write: a torn one fails its checksum and is passed over.
  std::string record(reinterpret_cast<const char*>(&h), sizeof h);
  record += bytes;
  if (SeekTo(file_.get(), 0)) WriteAll(file_.get(), record);
}

bool JournalSlot::SaveOldBytes(HANDLE target, std::wstring_view name, std::uint64_t from,
                               std::uint64_t oldSize, const SeenBytes& seen) {
  LeaveStuckEntry();
  if (DWORD e = faults::Check(faults::Step::kJournal)) {
    SetLastError(e);
    return false;
  }
  if (!Open()) return false;
  Header h = MakeHeader(kInPlace, name.size());
  h.from = from;
  h.oldSize = oldSize;
  if (!Identity(target, h)) return false;
  Checksum sum;
  HeaderFields(sum, h);
  const std::string_view nameBytes(reinterpret_cast<const char*>(name.data()),
                                   name.size() * sizeof(wchar_t));
  sum.Add(nameBytes.data(), nameBytes.size());
  const std::uint64_t count = oldSize - from;
  held_.clear();
  if (count <= kPiece) {
    // Small enough to keep: one write of the whole record, and the bytes are
    // read back from memory.
    held_.resize(static_cast<std::size_t>(count));
    if (!SeekTo(target, from) || (count > 0 && !ReadExactly(target, held_.data(), held_.size())))
      return false;
    sum.Add(held_.data(), held_.size());
    if (seen) seen(held_);
    h.checksum = sum.Value();
    std::string record(reinterpret_cast<const char*>(&h), sizeof h);
    record += nameBytes;
    record += held_;
    if (!SeekTo(file_.get(), 0) || !WriteAll(file_.get(), record)) return false;
  } else {
    if (!SeekTo(file_.get(), sizeof(Header)) || !WriteAll(file_.get(), nameBytes)) return false;
    if (!SeekTo(target, from) || !CopyBytes(target, file_.get(), count, &sum, &seen)) return false;
    h.checksum = sum.Value();
    if (!WriteHeader(file_.get(), h)) return false;
  }
  if (!FlushFileBuffers(file_.get())) return false;
  inMemory_ = count <= kPiece;
  from_ = from;
  oldSize_ = oldSize;
  bytesAt_ = sizeof(Header) + NameBytes(h);
  holdsEntry_ = true;
  return true;
}

std::int64_t JournalSlot::ReadOld(std::uint64_t offset, char* buffer, std::size_t want) {
  if (!holdsEntry_ || offset >= oldSize_ - from_) return holdsEntry_ ? 0 : -1;
  want = static_cast<std::size_t>(std::min<std::uint64_t>(want, oldSize_ - from_ - offset));
  if (inMemory_) {
    std::memcpy(buffer, held_.data() + offset, want);
    return static_cast<std::int64_t>(want);
  }
  if (!SeekTo(file_.get(), bytesAt_ + offset)) return -1;
  DWORD got = 0;
  if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(want), &got, nullptr)) return -1;
  return got;
}

bool JournalSlot::RestoreInto(HANDLE target) {
  if (!holdsEntry_) return false;
  if (DWORD e = faults::Check(faults::Step::kRestore)) {
    SetLastError(e);
    return false;
  }
  const bool putBack = inMemory_ ? SeekTo(target, from_) && WriteAll(target, held_)
                                : SeekTo(file_.get(), bytesAt_) && SeekTo(target, from_) &&
                                      CopyBytes(file_.get(), target, oldSize_ - from_, nullptr);
  if (!putBack || !SeekTo(target, oldSize_) || !SetEndOfFile(target) || !FlushFileBuffers(target))
    return false;
  Release();
  return true;
}

void JournalSlot::Release() {
  if (!holdsEntry_) return;
  holdsEntry_ = false;
  WriteHeader(file_.get(), MakeHeader(kFree, 0));
}

namespace {

// Undoes the in-place change recorded in an open slot whose header is `h`.
// Answers false when the slot must stay for a later start.
bool RecoverInPlace(HANDLE slot, const Header& h, const std::wstring& target, Recovery& done) {
  // The record must be whole: a torn one was written before the file changed.
  Checksum sum;
  HeaderFields(sum, h);
  std::vector<char> name(NameBytes(h));
  if (!ReadExactly(slot, name.data(), name.size())) return true;
  sum.Add(name.data(), name.size());
  const std::uint64_t saved = h.oldSize - h.from;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  for (std::uint64_t left = saved; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
    if (!ReadExactly(slot, buffer.get(), n)) return true;
    sum.Add(buffer.get(), n);
    left -= n;
  }
  if (sum.Value() != h.checksum) return true;

  FileHandle file(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
      ++done.leftAlone;
      return true;
    }
    return false;  // held or denied now: try again at the next start
  }
  Header now = h;
  LARGE_INTEGER size;
  if (!Identity(file.get(), now) || !GetFileSizeEx(file.get(), &size)) return false;
  const auto current = static_cast<std::uint64_t>(size.QuadPart);
  // Another file under the name, or one shorter than the part the change
  // never touches: it was changed otherwise since, and is left as it is.
  if (now.volume != h.volume || now.indexHigh != h.indexHigh || now.indexLow != h.indexLow ||
      current < h.from) {
    ++done.leftAlone;
    return true;
  }
  const std::uint64_t bytesAt = sizeof(Header) + NameBytes(h);
  if (!SeekTo(slot, bytesAt) || !SeekTo(file.get(), h.from) ||
      !CopyBytes(slot, file.get(), saved, nullptr) || !SeekTo(file.get(), h.oldSize) ||
      !SetEndOfFile(file.get()) || !FlushFileBuffers(file.get()))
    return false;
  ++done.rolledBack;
  return true;
}

}  // namespace

Recovery RecoverJournal(const std::wstring& folder) {
  Recovery done;
  if (folder.empty()) return done;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*.ovj").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return done;
  std::vector<std::wstring> slots;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      slots.push_back(folder + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);

  for (const std::wstring& path : slots) {
    bool remove = true;
    {
      // A slot that a running program holds cannot be opened without sharing.
      FileHandle slot(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!slot) continue;
      Header h{};
      if (ReadExactly(slot.get(), &h, sizeof h) && std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 &&
          h.nameChars > 0 && h.nameChars <= 32768) {
        if (h.kind == kInPlace && h.from <= h.oldSize) {
          std::wstring target(h.nameChars, L'\0');
          if (ReadExactly(slot.get(), target.data(), NameBytes(h)) && SeekTo(slot.get(), sizeof h))
            remove = RecoverInPlace(slot.get(), h, target, done);
        } else if (h.kind == kTemporary) {
          std::wstring name(h.nameChars, L'\0');
          Checksum sum;
          HeaderFields(sum, h);
          if (ReadExactly(slot.get(), name.data(), NameBytes(h))) {
            sum.Add(reinterpret_cast<const char*>(name.data()), NameBytes(h));
            // Only the very name the program made, unique to its process.
            if (sum.Value() == h.checksum && DeleteFileW(name.c_str())) ++done.temporariesRemoved;
          }
        }
      }
    }
    if (remove) DeleteFileW(path.c_str());
  }
  return done;
}

}  // namespace win
