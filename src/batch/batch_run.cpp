#include "batch/batch_run.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/file_access.h"
#include "batch/new_file.h"
#include "text/replace.h"

namespace batch {
namespace {

constexpr std::size_t kPiece = 1u << 20;  // bytes read per call
constexpr std::size_t kFlushAt = 1u << 20;  // output gathered before writing it

// Reads up to `want` bytes at the current position: the count read, or -1.
std::int64_t ReadSome(HANDLE file, char* buffer, std::size_t want) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, static_cast<DWORD>(want), &got, nullptr)) return -1;
  return got;
}

bool SeekTo(HANDLE file, std::uint64_t position) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

// Copies `count` bytes from the start of `source` into `out`, then leaves the
// source positioned at `resumeAt`.
bool CopyPrefix(HANDLE source, std::uint64_t count, std::uint64_t resumeAt, NewFileBeside& out) {
  if (count == 0) return true;
  if (!SeekTo(source, 0)) return false;
  // Its own buffer: the caller's still holds the piece being replaced.
  const std::size_t bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
  std::unique_ptr<char[]> buffer(new char[bufferSize]);
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, bufferSize));
    const std::int64_t got = ReadSome(source, buffer.get(), want);
    if (got <= 0) return false;
    if (!out.Write(std::string_view(buffer.get(), static_cast<std::size_t>(got)))) return false;
    count -= static_cast<std::uint64_t>(got);
  }
  return SeekTo(source, resumeAt);
}

// Room for one piece: a small file needs no more than its size and one byte
// to see its end, which spares a large allocation for each of many small files.
std::size_t PieceSizeFor(HANDLE file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) >= kPiece)
    return kPiece;
  return std::max<std::size_t>(static_cast<std::size_t>(size.QuadPart) + 1, 4096);
}

// Copies the rest of `source` into `out`.
bool CopyRest(HANDLE source, char* buffer, std::size_t bufferSize, NewFileBeside& out) {
  for (;;) {
    const std::int64_t got = ReadSome(source, buffer, bufferSize);
    if (got < 0) return false;
    if (got == 0) return true;
    if (!out.Write(std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
  }
}

void ClearAttributes(const std::string& path) { SetFileAttributesA(path.c_str(), 0); }

// Appends `tail` in place; a failed append is cut back to the former length.
void AppendInPlace(HANDLE file, std::string_view tail) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return;
  const std::uint64_t former = static_cast<std::uint64_t>(size.QuadPart);
  if (!SeekTo(file, former)) return;
  if (WriteAll(file, tail)) return;
  if (SeekTo(file, former)) SetEndOfFile(file);
}

// The answer of PathExists for a listed path, without its directory search
// where a cheaper query gives the same answer: an existing plain file named
// without pattern characters, stream names or a trailing separator is found
// by both, and a name that is neither found nor a pattern is found by none.
// Everything else is left to PathExists itself.
bool ListedPathExists(const text::AnsiText& path) {
  if (path.empty()) return false;
  const bool plainName = path.find_first_of("*?") == std::string::npos &&
                         path.find(':', 2) == std::string::npos && path.back() != '\\' &&
                         path.back() != '/';
  if (!plainName) return PathExists(path);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathExists(path);
  return true;
}

// The last part of a path, or empty where that part could name the same
// file as a differently spelled one: a possible short name ("~"), trailing
// dots or blanks (dropped by the platform), stream or pattern syntax.
std::string_view PlainLastPart(const text::AnsiText& path) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == '\\' || c == '/') begin = i + 1;
    i += text::IsLeadByte(c) ? 2 : 1;
  }
  const std::string_view last = std::string_view(path).substr(begin);
  if (last.empty() || last.back() == '.' || last.back() == ' ' ||
      last.find_first_of("~*?") != std::string_view::npos ||
      path.find(':', 2) != std::string::npos)
    return {};
  return last;
}

// Which of two workers takes a path: the same for every spelling of one
// name that differs in the case of ASCII letters. Names with double-byte
// characters, whose letters may have case too, all go to the first.
std::size_t WorkerFor(std::string_view lastPart) {
  std::size_t key = 1469598103934665603ull;
  for (char ch : lastPart) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (text::IsLeadByte(c)) return 0;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 0x20);
    key = (key ^ c) * 1099511628211ull;
  }
  return (key >> 7) & 1;
}

// Runs `job` for every path as one pass in list order would. Most of a
// file's time goes to waiting on the file system, so a long list is shared by
// two workers, each keeping list order. Every path whose last part could name
// the same file as another's goes to the same worker, so that no file is
// worked on twice at once; where a spelling leaves that open, one pass does
// all. Only for the replace job, which never changes a file in place and so
// gives the same result for files reached by two names (links) in any order.
template <typename Job>
void ForEachListedFile(const std::vector<text::AnsiText>& paths, const Job& job) {
  constexpr std::size_t kWorthAWorker = 16;
  std::vector<const text::AnsiText*> lists[2];
  bool split = paths.size() >= kWorthAWorker;
  for (std::size_t i = 0; split && i < paths.size(); ++i) {
    if (paths[i].empty()) continue;  // names no file
    const std::string_view last = PlainLastPart(paths[i]);
    if (last.empty()) split = false;
    else lists[WorkerFor(last)].push_back(&paths[i]);
  }
  auto runList = [&job](const std::vector<const text::AnsiText*>& list) {
    for (const text::AnsiText* path : list) job(*path);
  };
  std::thread second;
  if (split) {
    try {
      second = std::thread(runList, std::cref(lists[1]));
    } catch (const std::system_error&) {
      split = false;
    }
  }
  if (!split) {
    for (const auto& path : paths) job(path);
    return;
  }
  runList(lists[0]);
  second.join();
}

}  // namespace

void ReplaceInFile(std::string_view path, std::string_view find, std::string_view replacement,
                   bool ignoreCase) {
  if (find.empty()) return;
  const std::string name(path);
  ClearAttributes(name);
  FileHandle source = OpenForUpdate(path);
  if (!source) return;

  // Output bytes stay equal to the input until the first occurrence: up to
  // then nothing is written, and a file without one is never rewritten. A
  // long replacement could make the output of one piece many times its size,
  // so the input is then fed in smaller parts.
  std::size_t feedSize = kPiece;
  if (replacement.size() > find.size())
    feedSize = std::max<std::size_t>(find.size(), kPiece / (replacement.size() / find.size() + 1));

  text::StreamReplacer replacer(find, replacement, ignoreCase);
  const std::size_t pieceSize = PieceSizeFor(source.get());
  std::unique_ptr<char[]> buffer(new char[pieceSize]);
  std::optional<NewFileBeside> next;  // made at the first occurrence
  std::uint64_t consumed = 0;         // input bytes read
  std::uint64_t unchanged = 0;        // output bytes dropped before the first occurrence
  std::string out;

  // Takes this step's output: counts it while it equals the input, starts
  // the new file at the first occurrence, writes it out in large runs.
  auto settle = [&](bool last) -> bool {
    if (!next) {
      if (!replacer.Replaced()) {
        unchanged += out.size();
        out.clear();
        return true;
      }
      next.emplace(path);
      if (!next->valid() || !CopyPrefix(source.get(), unchanged, consumed, *next))
        return false;
    }
    if (out.size() >= kFlushAt || last) {
      if (!next->Write(out)) return false;
      out.clear();
    }
    return true;
  };

  for (;;) {
    const std::int64_t got = ReadSome(source.get(), buffer.get(), pieceSize);
    if (got < 0) return;  // the file stays as it was
    if (got == 0) break;
    consumed += static_cast<std::uint64_t>(got);
    std::string_view piece(buffer.get(), static_cast<std::size_t>(got));
    while (!piece.empty()) {
      const std::size_t n = std::min(piece.size(), feedSize);
      replacer.Feed(piece.substr(0, n), out);
      piece.remove_prefix(n);
      if (!settle(false)) return;
    }
  }
  replacer.Finish(out);
  if (!next && !replacer.Replaced()) {
    // Same bytes as before: the file is not rewritten, only its time of last
    // writing moves, as a rewrite with the same bytes would have moved it.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(source.get(), nullptr, nullptr, &now);
    return;
  }
  if (!settle(true)) return;
  source.reset();  // the swap needs the file closed
  next->SwapIn();
}

void AddHeadAndTail(std::string_view path, std::string_view head, std::string_view tail) {
  if (head.empty() && tail.empty()) return;
  const std::string name(path);
  ClearAttributes(name);
  FileHandle source = OpenForUpdate(path);
  if (!source) return;
  if (head.empty()) {
    AppendInPlace(source.get(), tail);
    return;
  }
  // A head moves every byte: the new content goes to a new file first.
  NewFileBeside next(path);
  if (!next.valid() || !next.Write(head)) return;
  const std::size_t pieceSize = PieceSizeFor(source.get());
  std::unique_ptr<char[]> buffer(new char[pieceSize]);
  if (!CopyRest(source.get(), buffer.get(), pieceSize, next)) return;
  if (!tail.empty() && !next.Write(tail)) return;
  source.reset();
  next.SwapIn();
}

void RunReplaceBatch(const std::vector<text::AnsiText>& paths, std::string_view find,
                     std::string_view replacement, bool exact) {
  if (find.empty()) return;
  ForEachListedFile(paths, [&](const text::AnsiText& path) {
    if (ListedPathExists(path)) ReplaceInFile(path, find, replacement, !exact);
  });
}

void RunAddBatch(const std::vector<text::AnsiText>& paths, std::string_view head,
                 std::string_view tail) {
  if (head.empty() && tail.empty()) return;
  for (const auto& path : paths)
    if (ListedPathExists(path)) AddHeadAndTail(path, head, tail);
}

}  // namespace batch
