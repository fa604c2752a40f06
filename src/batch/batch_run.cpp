#include "batch/batch_run.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "text/replace.h"
#include "win/file_access.h"
#include "win/long_path.h"

namespace batch {

using win::FileChange;
using win::JournalSlot;
using win::TargetFile;
using win::WriteSetup;

namespace {

using win::kPiece;
constexpr std::size_t kFlushAt = 1u << 20;  // output gathered before writing it

// The attributes that keep a file from being rewritten. The rewrite that the
// jobs stand for leaves a file with these cleared and the archive bit set.
constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Room for one piece: a small file needs no more than its size and one byte
// to see its end, which spares a large allocation for each of many small files.
std::size_t PieceSizeFor(std::uint64_t size) {
  if (size >= kPiece) return kPiece;
  return std::max<std::size_t>(static_cast<std::size_t>(size) + 1, 4096);
}

// Errors by which a listed path names no file at all: such a row is passed
// over, as a row whose file has gone is.
bool NamesNoFile(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME || error == ERROR_DIRECTORY;
}

// What a run needs to know of a listed path before its job.
struct Listed {
  bool exists = false;   // what PathExists answers
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  DWORD error = 0;       // a path the platform refuses outright
  std::wstring wide;
};

// The answer of PathExists for a listed path, without its directory search
// where a cheaper query gives the same answer: an existing plain file named
// without pattern characters, stream names or a trailing separator is found
// by both, and a name that is neither found nor a pattern is found by none.
// Everything else is left to PathExists itself.
Listed Look(const text::AnsiText& path) {
  Listed listed;
  if (path.empty()) return listed;
  listed.wide = win::WidePath(path);
  listed.attributes = GetFileAttributesW(listed.wide.c_str());
  if (listed.attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    if (!NamesNoFile(e)) listed.error = e;
  }
  const bool plainName = path.find_first_of("*?") == std::string::npos &&
                         path.find(':', 2) == std::string::npos && path.back() != '\\' &&
                         path.back() != '/';
  const bool found = listed.attributes != INVALID_FILE_ATTRIBUTES;
  if (plainName && !(found && (listed.attributes & FILE_ATTRIBUTE_DIRECTORY)))
    listed.exists = found;
  else
    listed.exists = win::PathExists(path);
  return listed;
}

// Clears what keeps the file from being changed and sets the archive bit,
// with no call where nothing needs changing.
void PrepareAttributes(const Listed& listed) {
  if (listed.attributes == INVALID_FILE_ATTRIBUTES) return;
  DWORD want = listed.attributes & ~(kInTheWay | FILE_ATTRIBUTE_NORMAL);
  if (!(listed.attributes & FILE_ATTRIBUTE_DIRECTORY)) want |= FILE_ATTRIBUTE_ARCHIVE;
  if (want != listed.attributes) SetFileAttributesW(listed.wide.c_str(), want ? want : FILE_ATTRIBUTE_NORMAL);
}

// Reads up to `want` bytes at the current position: the count read, or -1.
std::int64_t ReadSome(HANDLE file, char* buffer, std::size_t want) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, static_cast<DWORD>(want), &got, nullptr)) return -1;
  return got;
}

DWORD ErrorOr(DWORD error, DWORD otherwise) { return error != 0 ? error : otherwise; }

DWORD ReplaceInTarget(TargetFile& target, std::string_view find, std::string_view replacement,
                      bool ignoreCase, const WriteSetup& setup, JournalSlot& slot) {
  // Output bytes stay equal to the input until the first occurrence: up to
  // then nothing is written, and a file without one is never rewritten. A
  // long replacement could make the output of one piece many times its size,
  // so the input is then fed in smaller parts.
  std::size_t feedSize = kPiece;
  if (replacement.size() > find.size())
    feedSize = std::max<std::size_t>(find.size(), kPiece / (replacement.size() / find.size() + 1));

  text::StreamReplacer replacer(find, replacement, ignoreCase);
  const std::size_t pieceSize = PieceSizeFor(target.size());
  std::unique_ptr<char[]> buffer(new char[pieceSize]);
  std::optional<FileChange> change;  // begun at the first occurrence
  std::uint64_t consumed = 0;        // input bytes read
  std::uint64_t unchanged = 0;       // output bytes dropped before the first occurrence
  std::string out;

  // Takes this step's output: counts it while it equals the input, begins
  // the change at the first occurrence, writes it out in large runs.
  auto settle = [&](bool last) -> bool {
    if (!change) {
      if (!replacer.Replaced()) {
        unchanged += out.size();
        out.clear();
        return true;
      }
      change.emplace(setup, slot, target, unchanged, consumed);
      if (!change->valid()) return false;
    }
    if (out.size() >= kFlushAt || last) {
      if (!change->Write(out)) return false;
      out.clear();
    }
    return true;
  };
  auto failure = [&] { return change ? change->error() : ErrorOr(GetLastError(), ERROR_READ_FAULT); };

  for (;;) {
    const std::int64_t got = change ? change->ReadOld(buffer.get(), pieceSize)
                                    : ReadSome(target.handle(), buffer.get(), pieceSize);
    if (got < 0) return ErrorOr(GetLastError(), ERROR_READ_FAULT);  // the file stays as it was
    if (got == 0) break;
    consumed += static_cast<std::uint64_t>(got);
    std::string_view piece(buffer.get(), static_cast<std::size_t>(got));
    while (!piece.empty()) {
      const std::size_t n = std::min(piece.size(), feedSize);
      replacer.Feed(piece.substr(0, n), out);
      piece.remove_prefix(n);
      if (!settle(false)) return failure();
    }
  }
  replacer.Finish(out);
  if (!change && !replacer.Replaced()) {
    // Same bytes as before: the file is not rewritten, only its time of last
    // writing moves, as a rewrite with the same bytes would have moved it.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(target.handle(), nullptr, nullptr, &now);
    return 0;
  }
  if (!settle(true)) return failure();
  return change->Commit() ? 0 : change->error();
}

DWORD AddToTarget(TargetFile& target, std::string_view head, std::string_view tail,
                  const WriteSetup& setup, JournalSlot& slot) {
  // A head moves every byte; a tail alone changes nothing before the end.
  const std::uint64_t from = head.empty() ? target.size() : 0;
  FileChange change(setup, slot, target, from, from);
  if (!change.valid()) return change.error();
  if (!change.Write(head)) return change.error();
  const std::size_t pieceSize = PieceSizeFor(target.size() - from);
  std::unique_ptr<char[]> buffer(new char[pieceSize]);
  for (;;) {
    const std::int64_t got = change.ReadOld(buffer.get(), pieceSize);
    if (got < 0) return ErrorOr(GetLastError(), ERROR_READ_FAULT);
    if (got == 0) break;
    if (!change.Write(std::string_view(buffer.get(), static_cast<std::size_t>(got))))
      return change.error();
  }
  if (!change.Write(tail)) return change.error();
  return change.Commit() ? 0 : change.error();
}

// The identities of the files that workers have open for a job, so that no
// file is worked on by two at once, whatever names reach it.
class BusyFiles {
 public:
  bool TryTake(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_.insert(id).second;
  }
  void WaitWhileTaken(std::uint64_t id) {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return taken_.count(id) == 0; });
  }
  void Give(std::uint64_t id) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken_.erase(id);
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::set<std::uint64_t> taken_;
};

using TargetJob = std::function<DWORD(TargetFile&, JournalSlot&)>;

// Runs the job on one listed path: 0, or why the file stays unchanged.
DWORD RunOne(const text::AnsiText& path, const TargetJob& job, JournalSlot& slot, BusyFiles* busy) {
  const Listed listed = Look(path);
  if (!listed.exists) return listed.error;
  PrepareAttributes(listed);
  // A folder passes the existence check; it only loses its attributes.
  if (listed.attributes != INVALID_FILE_ATTRIBUTES && (listed.attributes & FILE_ATTRIBUTE_DIRECTORY))
    return 0;
  for (;;) {
    TargetFile target(listed.wide);
    if (!target.valid()) return NamesNoFile(target.error()) ? 0 : target.error();
    if (busy == nullptr) return job(target, slot);
    const std::uint64_t id = target.identity();
    if (busy->TryTake(id)) {
      const DWORD result = job(target, slot);
      target.Close();
      busy->Give(id);
      return result;
    }
    // Another name of the same file is being worked on: open it again once
    // that is done, since a swap may have put a new file in its place.
    target.Close();
    busy->WaitWhileTaken(id);
  }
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

// Runs `job` for every path as one pass in list order would, and names each
// file left unchanged, in list order. Most of a file's time goes to waiting
// on the file system, so a long list may be shared by two workers, each
// keeping list order. Every spelling of one name goes to the same worker,
// and a file reached by two different names (links) is never worked on by
// both at once; where a spelling leaves that open, one pass does all. Only
// for a job whose result does not depend on the order in which two names of
// one file are taken.
std::vector<Unchanged> ForEachListedFile(const std::vector<text::AnsiText>& paths,
                                         const WriteSetup& setup, const TargetJob& job,
                                         bool mayShare) {
  constexpr std::size_t kWorthAWorker = 16;
  std::vector<DWORD> results(paths.size(), 0);
  std::vector<std::size_t> lists[2];
  bool split = mayShare && paths.size() >= kWorthAWorker;
  for (std::size_t i = 0; split && i < paths.size(); ++i) {
    if (paths[i].empty()) continue;  // names no file
    const std::string_view last = PlainLastPart(paths[i]);
    if (last.empty()) split = false;
    else lists[WorkerFor(last)].push_back(i);
  }
  BusyFiles busy;
  auto runList = [&](const std::vector<std::size_t>& list) {
    JournalSlot slot(setup.journalFolder);
    for (std::size_t i : list) results[i] = RunOne(paths[i], job, slot, &busy);
  };
  std::thread second;
  if (split) {
    try {
      second = std::thread(runList, std::cref(lists[1]));
    } catch (const std::system_error&) {
      split = false;
    }
  }
  if (split) {
    runList(lists[0]);
    second.join();
  } else {
    JournalSlot slot(setup.journalFolder);
    for (std::size_t i = 0; i < paths.size(); ++i) results[i] = RunOne(paths[i], job, slot, nullptr);
  }
  std::vector<Unchanged> unchanged;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (results[i] != 0) unchanged.push_back({paths[i], results[i]});
  return unchanged;
}

}  // namespace

std::uint32_t ReplaceInFile(std::string_view path, std::string_view find,
                            std::string_view replacement, bool ignoreCase,
                            const WriteSetup& setup, JournalSlot& slot) {
  if (find.empty()) return 0;
  const TargetJob job = [&](TargetFile& target, JournalSlot& s) {
    return ReplaceInTarget(target, find, replacement, ignoreCase, setup, s);
  };
  return RunOne(text::AnsiText(path), job, slot, nullptr);
}

std::uint32_t AddHeadAndTail(std::string_view path, std::string_view head, std::string_view tail,
                             const WriteSetup& setup, JournalSlot& slot) {
  if (head.empty() && tail.empty()) return 0;
  const TargetJob job = [&](TargetFile& target, JournalSlot& s) {
    return AddToTarget(target, head, tail, setup, s);
  };
  return RunOne(text::AnsiText(path), job, slot, nullptr);
}

std::vector<Unchanged> RunReplaceBatch(const std::vector<text::AnsiText>& paths,
                                       std::string_view find, std::string_view replacement,
                                       bool exact, const WriteSetup& setup) {
  if (find.empty()) return {};
  // Replacing twice gives the same bytes whichever name of a file goes first.
  return ForEachListedFile(
      paths, setup,
      [&](TargetFile& target, JournalSlot& slot) {
        return ReplaceInTarget(target, find, replacement, !exact, setup, slot);
      },
      true);
}

std::vector<Unchanged> RunAddBatch(const std::vector<text::AnsiText>& paths, std::string_view head,
                                   std::string_view tail, const WriteSetup& setup) {
  if (head.empty() && tail.empty()) return {};
  return ForEachListedFile(
      paths, setup,
      [&](TargetFile& target, JournalSlot& slot) { return AddToTarget(target, head, tail, setup, slot); },
      false);
}

}  // namespace batch
