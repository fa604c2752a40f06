#include "batch/batch_run.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "text/replace.h"
#include "win/code_page.h"
#include "win/file_access.h"
#include "win/long_path.h"
#include "win/name_fold.h"
#include "win/undo_store.h"

namespace batch {

using win::ChangeFailure;
using win::ChangeFault;
using win::ChangePlan;
using win::FileChange;
using win::JournalSlot;
using win::TargetFile;
using win::WriteSetup;
using text::Encoding;

namespace {

using win::kPiece;
using win::SeekTo;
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
Listed Look(const text::WideText& path) {
  Listed listed;
  if (path.empty()) return listed;
  listed.wide = win::LongPath(path);
  listed.attributes = GetFileAttributesW(listed.wide.c_str());
  if (listed.attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    if (!NamesNoFile(e)) listed.error = e;
  }
  const bool plainName = path.find_first_of(u"*?") == text::WideText::npos &&
                         path.find(u':', 2) == text::WideText::npos && path.back() != u'\\' &&
                         path.back() != u'/';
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

// A run's progress: counted by both workers, told on the calling thread.
class RunProgress {
 public:
  RunProgress(const ProgressSink& sink, std::size_t files)
      : sink_(sink), files_(files), caller_(std::this_thread::get_id()) {}
  void Opened(std::uint64_t size) {
    if (files_ != 1) return;
    bytesTotal_ = size;
    bytesDone_ = 0;
  }
  void Read(std::uint64_t bytes) {
    if (files_ != 1) return;
    bytesDone_ += bytes;
    TellOnCaller();
  }
  void FileDone() {
    filesDone_.fetch_add(1, std::memory_order_relaxed);
    TellOnCaller();
  }
  void Tell() const {
    if (sink_)
      sink_(Progress{filesDone_.load(std::memory_order_relaxed), files_, bytesDone_, bytesTotal_});
  }

 private:
  void TellOnCaller() const {
    if (std::this_thread::get_id() == caller_) Tell();
  }
  const ProgressSink& sink_;
  const std::size_t files_;
  const std::thread::id caller_;
  std::atomic<std::size_t> filesDone_{0};
  std::uint64_t bytesDone_ = 0, bytesTotal_ = 0;  // a single file is read on one thread
};

// The progress of the run that this thread works for, if any.
thread_local RunProgress* runProgress = nullptr;

// Reads up to `want` bytes at the current position: the count read, or -1.
std::int64_t ReadSome(HANDLE file, char* buffer, std::size_t want) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, static_cast<DWORD>(want), &got, nullptr)) return -1;
  if (runProgress != nullptr) runProgress->Read(got);
  return got;
}

DWORD ErrorOr(DWORD error, DWORD otherwise) { return error != 0 ? error : otherwise; }

JobResult Done() { return {}; }
JobResult Failed(DWORD error) {
  return error == 0 ? JobResult{} : JobResult{Reason::kSystemError, error};
}
JobResult NotHeld() { return {Reason::kTextNotHeld, 0}; }
JobResult FailedChange(const ChangeFailure& failure) {
  switch (failure.fault) {
    case ChangeFault::kNone: return Done();
    case ChangeFault::kSystemError: return Failed(ErrorOr(failure.error, ERROR_WRITE_FAULT));
    case ChangeFault::kNoJournal: return {Reason::kNoJournal, failure.error};
    case ChangeFault::kChangedMeanwhile: return {Reason::kChangedMeanwhile, 0};
  }
  return Failed(failure.error);
}
JobResult ReadFailed() { return Failed(ErrorOr(GetLastError(), ERROR_READ_FAULT)); }

// Same bytes as before: the file is not rewritten, only its time of last
// writing moves, as a rewrite with the same bytes would have moved it.
void TouchWriteTime(HANDLE file) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SetFileTime(file, nullptr, nullptr, &now);
}

// A text of the user's in each encoding that a file can have; nothing where
// the encoding cannot hold it.
class TextForms {
 public:
  explicit TextForms(const text::WideText& text) : empty_(text.empty()) {
    forms_[static_cast<int>(Encoding::kCodePage)] = win::ToCodePage(text);
    forms_[static_cast<int>(Encoding::kUtf8)] = text::ToUtf8(text);
    forms_[static_cast<int>(Encoding::kUtf16Le)] = text::ToUtf16(text, false);
    forms_[static_cast<int>(Encoding::kUtf16Be)] = text::ToUtf16(text, true);
  }
  const std::optional<std::string>& In(Encoding encoding) const {
    return forms_[static_cast<int>(encoding)];
  }
  bool empty() const { return empty_; }

 private:
  std::optional<std::string> forms_[text::kEncodingCount];
  bool empty_;
};

// A file's encoding while a job reads its content: final once the content has
// been seen whole, or once an invalid sequence leaves only the code page; the
// likeliest from what has been seen before that.
class Decision {
 public:
  explicit Decision(std::optional<Encoding> known) : final_(known) {}
  bool final() const { return final_.has_value(); }
  Encoding encoding() const { return final_ ? *final_ : sniffer_.SoFar(); }
  // The content's next bytes, in order.
  void Feed(std::string_view bytes) {
    if (final_) return;
    sniffer_.Feed(bytes);
    if (sniffer_.Settled()) final_ = Encoding::kCodePage;
  }
  // The content has been fed whole.
  void End() {
    if (!final_) final_ = sniffer_.Finish();
  }
  // Reads the content from `offset`, where feeding stopped, to its end
  // through `file`, which is left at the position it had. False when reading
  // fails.
  bool ReadRest(HANDLE file, std::uint64_t offset) {
    if (final_) return true;
    LARGE_INTEGER here{}, zero{};
    if (!SetFilePointerEx(file, zero, &here, FILE_CURRENT) || !SeekTo(file, offset)) return false;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (std::int64_t got; !final_ && (got = ReadSome(file, buffer.get(), kPiece)) != 0;) {
      if (got < 0) return false;
      Feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    }
    End();
    return SetFilePointerEx(file, here, nullptr, FILE_BEGIN) != 0;
  }

 private:
  text::EncodingSniffer sniffer_;
  std::optional<Encoding> final_;
};

// The encoding of a file read whole through a handle of its own, which
// changes nothing of it; nothing when it cannot be read.
std::optional<Encoding> DecideByReading(const std::wstring& path) {
  win::FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  Decision decision(std::nullopt);
  if (!file || !decision.ReadRest(file.get(), 0)) return std::nullopt;
  return decision.encoding();
}

// What a batch run does to one file.
class FileJob {
 public:
  virtual ~FileJob() = default;
  // Whether the job's texts go into a file of this encoding. Every Unicode
  // encoding holds the same texts.
  virtual bool Holds(Encoding encoding) const = 0;
  // The job on an open file, whose encoding is `known` or read from it;
  // with `deferral`, its swap may be held back.
  virtual JobResult Run(TargetFile& target, std::optional<Encoding> known, JournalSlot& slot,
                        win::Deferral* deferral) const = 0;
};

class ReplaceJob final : public FileJob {
 public:
  // A file without an occurrence only has its time moved; one that this run
  // changed before keeps its undo.
  void Touch(TargetFile& target) const {
    TouchWriteTime(target.handle());
    if (setup_.undo != nullptr) setup_.undo->Touched(target.identity(), target.handle());
  }

  ReplaceJob(const text::WideText& find, const text::WideText& replacement, bool ignoreCase,
             const WriteSetup& setup)
      : find_(find), replacement_(replacement), ignoreCase_(ignoreCase), setup_(setup) {}

  // A file that cannot hold the find text has no occurrence to replace.
  bool Holds(Encoding encoding) const override {
    return !find_.In(encoding) || replacement_.In(encoding);
  }

  // The file's content is read once, in the encoding it most likely has,
  // and that read decides which it has: no separate read to tell. A swap
  // changes nothing of the file before its end, and an in-place change
  // reads the rest before its first write; where the guess proves wrong the
  // file is still as it was, and a second pass takes the right encoding.
  JobResult Run(TargetFile& target, std::optional<Encoding> known, JournalSlot& slot,
                win::Deferral* deferral) const override {
    Decision decision(known);
    const std::size_t pieceSize = PieceSizeFor(target.size());
    std::unique_ptr<char[]> buffer(new char[pieceSize]);
    // Where a journal can hold them, a replacement as long as the find text
    // changes the occurrences alone, in place; too many, or no journal, and
    // the file is replaced through as any other.
    bool mayPatch = !setup_.journalFolder.empty();
    for (;;) {
      if (const std::optional<JobResult> result =
              Pass(target, decision, buffer.get(), pieceSize, slot, deferral, mayPatch))
        return *result;
      if (!SeekTo(target.handle(), 0)) return ReadFailed();
    }
  }

 private:
  // Replaces through the file in the encoding the decision takes it to
  // have. Nothing where that proves wrong: the file is then as it was.
  std::optional<JobResult> Pass(TargetFile& target, Decision& decision, char* buffer,
                                std::size_t pieceSize, JournalSlot& slot, win::Deferral* deferral,
                                bool& mayPatch) const {
    const std::int64_t firstGot = ReadSome(target.handle(), buffer, pieceSize);
    if (firstGot < 0) return ReadFailed();
    const std::string_view first(buffer, static_cast<std::size_t>(firstGot));
    decision.Feed(first);
    if (first.size() < pieceSize) decision.End();  // a small file, read whole
    // Where a text has no form in the likeliest encoding, what the job does
    // hangs on the guess: the rest is read first.
    if (!decision.final() && (!find_.In(decision.encoding()) || !replacement_.In(decision.encoding())) &&
        !decision.ReadRest(target.handle(), first.size()))
      return ReadFailed();
    const Encoding encoding = decision.encoding();
    const std::optional<std::string>& find = find_.In(encoding);
    if (!find) {
      Touch(target);
      return Done();
    }
    const std::optional<std::string>& replacement = replacement_.In(encoding);
    if (!replacement) return NotHeld();
    // The mark is never part of an occurrence; in the code page there is none.
    const std::size_t mark = encoding == Encoding::kCodePage ? 0 : text::MarkOf(first).size;
    if (mayPatch && replacement->size() == find->size())
      return Patches(target, decision, buffer, pieceSize, first.substr(mark), mark, *find, *replacement,
                     encoding, slot, deferral, mayPatch);

    // Output bytes stay equal to the input until the first occurrence: up to
    // then nothing is written, and a file without one is never rewritten. A
    // long replacement could make the output of one piece many times its
    // size, so the input is then fed in smaller parts.
    std::size_t feedSize = kPiece;
    if (replacement->size() > find->size())
      feedSize = std::max<std::size_t>(find->size(), kPiece / (replacement->size() / find->size() + 1));

    text::StreamReplacer replacer(*find, *replacement, ignoreCase_, encoding);
    std::unique_ptr<FileChange> change;     // begun at the first occurrence
    ChangeFailure why;
    std::uint64_t consumed = first.size();  // input bytes read
    std::uint64_t unchanged = mark;         // output bytes dropped before the first occurrence
    std::string out;
    bool wrongEncoding = false;

    // Takes this step's output: counts it while it equals the input, begins
    // the change at the first occurrence, writes it out in large runs.
    auto settle = [&](bool last) -> bool {
      if (!change) {
        if (!replacer.Replaced()) {
          unchanged += out.size();
          out.clear();
          return true;
        }
        // Before the first byte goes into the file itself the encoding must be
        // certain: an in-place change reads the rest of the file to save it,
        // and the decision sees it then. The journal derives the new bytes
        // again from where the change begins, a point where a scan may begin.
        ChangePlan plan;
        plan.from = unchanged;
        plan.readTo = consumed;
        plan.recipe.old = text::Recipe::Old::kReplaced;
        plan.recipe.find = *find;
        plan.recipe.replacement = *replacement;
        plan.recipe.ignoreCase = ignoreCase_;
        plan.recipe.encoding = encoding;
        plan.recipe.offset = unchanged - mark;
        plan.seeRest = [&](std::string_view rest) { decision.Feed(rest); };
        plan.deferral = deferral;
        change = win::BeginChange(setup_, slot, target, std::move(plan), why);
        if (!change) return false;
        if (change->inPlace()) decision.End();
        if (decision.final() && decision.encoding() != encoding) {
          wrongEncoding = true;
          return false;
        }
      }
      if (out.size() >= kFlushAt || last) {
        if (!change->Write(out)) {
          why = change->failure();
          return false;
        }
        out.clear();
      }
      return true;
    };
    auto feed = [&](std::string_view piece) -> bool {
      while (!piece.empty()) {
        const std::size_t n = std::min(piece.size(), feedSize);
        replacer.Feed(piece.substr(0, n), out);
        piece.remove_prefix(n);
        if (!settle(false)) return false;
      }
      return true;
    };
    auto failure = [&]() -> std::optional<JobResult> {
      if (wrongEncoding) return std::nullopt;
      return why.fault != ChangeFault::kNone ? FailedChange(why) : ReadFailed();
    };

    if (!feed(first.substr(mark))) return failure();
    for (;;) {
      const std::int64_t got = change ? change->ReadOld(buffer, pieceSize)
                                      : ReadSome(target.handle(), buffer, pieceSize);
      if (got < 0) return ReadFailed();  // the file stays as it was
      if (got == 0) break;
      consumed += static_cast<std::uint64_t>(got);
      const std::string_view piece(buffer, static_cast<std::size_t>(got));
      decision.Feed(piece);
      if (decision.final() && decision.encoding() != encoding) return std::nullopt;
      if (!feed(piece)) return failure();
    }
    decision.End();
    if (decision.encoding() != encoding) return std::nullopt;
    replacer.Finish(out);
    if (!change && !replacer.Replaced()) {
      Touch(target);
      return Done();
    }
    if (!settle(true)) return failure();
    return change->Commit() ? Done() : FailedChange(change->failure());
  }

  // A pass that finds every occurrence first, and then writes the
  // replacement over each in place. Nothing where the encoding proves wrong,
  // nor (with mayPatch cleared) where the occurrences are too many to keep.
  std::optional<JobResult> Patches(TargetFile& target, Decision& decision, char* buffer,
                                   std::size_t pieceSize, std::string_view first, std::size_t mark,
                                   const std::string& find, const std::string& replacement,
                                   Encoding encoding, JournalSlot& slot, win::Deferral* deferral,
                                   bool& mayPatch) const {
    // What one file's occurrences may take in memory and in the journal;
    // beyond it the change saves the old bytes whole.
    constexpr std::uint64_t kMostPatchBytes = 64u << 20;
    const std::uint64_t mostFound = kMostPatchBytes / (sizeof(win::Patch) + 8 + find.size());
    text::StreamReplacer replacer(find, replacement, ignoreCase_, encoding);
    text::Found found;
    replacer.ReportFound(&found, true);
    std::string none;  // no output is made
    replacer.Feed(first, none);
    for (;;) {
      if (found.starts.size() > mostFound) {
        mayPatch = false;
        return std::nullopt;
      }
      const std::int64_t got = ReadSome(target.handle(), buffer, pieceSize);
      if (got < 0) return ReadFailed();
      if (got == 0) break;
      const std::string_view piece(buffer, static_cast<std::size_t>(got));
      decision.Feed(piece);
      if (decision.final() && decision.encoding() != encoding) return std::nullopt;
      replacer.Feed(piece, none);
    }
    decision.End();
    if (decision.encoding() != encoding) return std::nullopt;
    replacer.Finish(none);
    if (found.starts.empty()) {
      Touch(target);
      return Done();
    }
    if (!slot.CanSave()) {
      mayPatch = false;
      return std::nullopt;
    }
    std::vector<win::Patch> patches(found.starts.size());
    for (std::size_t i = 0; i < patches.size(); ++i) {
      patches[i].offset = found.starts[i] + mark;
      patches[i].old.assign(found.bytes, i * find.size(), find.size());
    }
    return FailedChange(win::PatchInPlace(setup_, slot, target, replacement, std::move(patches), deferral));
  }

  TextForms find_, replacement_;
  bool ignoreCase_;
  const WriteSetup& setup_;
};

class AddJob final : public FileJob {
 public:
  AddJob(const text::WideText& head, const text::WideText& tail, const WriteSetup& setup)
      : head_(head), tail_(tail), setup_(setup) {}

  bool Holds(Encoding encoding) const override {
    return (head_.empty() || head_.In(encoding)) && (tail_.empty() || tail_.In(encoding));
  }

  JobResult Run(TargetFile& target, std::optional<Encoding> known, JournalSlot& slot,
                win::Deferral* deferral) const override {
    // The mark, from the file's first bytes.
    char start[text::kMarkProbe];
    std::size_t read = 0;
    for (std::int64_t got; read < sizeof start; read += static_cast<std::size_t>(got)) {
      got = ReadSome(target.handle(), start + read, sizeof start - read);
      if (got < 0) return ReadFailed();
      if (got == 0) break;
    }
    const text::Mark mark = text::MarkOf(std::string_view(start, read));
    // The file is in the code page or in the encoding its mark names (UTF-8
    // without one); only where the two would differ is it read through to
    // tell which.
    Decision decision(known);
    const Encoding other = mark.size != 0 ? mark.encoding : Encoding::kUtf8;
    if (!decision.final() && !Same(Encoding::kCodePage, other, mark)) {
      decision.Feed(std::string_view(start, read));
      if (!decision.ReadRest(target.handle(), read)) return ReadFailed();
    }
    const Encoding encoding = decision.final() ? decision.encoding() : Encoding::kCodePage;
    if (!Holds(encoding)) return NotHeld();
    const std::string head = head_.In(encoding).value_or(std::string());
    const std::string tail = tail_.In(encoding).value_or(std::string());
    // A head moves every byte after the mark; a tail alone changes nothing
    // before the end.
    const std::uint64_t from = head.empty() ? target.size() : HeadAt(encoding, mark);
    ChangePlan plan;
    plan.from = plan.readTo = from;
    plan.recipe.prefix = head;
    plan.recipe.suffix = tail;
    plan.deferral = deferral;
    ChangeFailure why;
    const std::unique_ptr<FileChange> change = win::BeginChange(setup_, slot, target, std::move(plan), why);
    if (!change) return FailedChange(why);
    if (!change->Write(head)) return FailedChange(change->failure());
    const std::size_t pieceSize = PieceSizeFor(target.size() - from);
    std::unique_ptr<char[]> buffer(new char[pieceSize]);
    for (;;) {
      const std::int64_t got = change->ReadOld(buffer.get(), pieceSize);
      if (got < 0) return ReadFailed();
      if (got == 0) break;
      if (!change->Write(std::string_view(buffer.get(), static_cast<std::size_t>(got))))
        return FailedChange(change->failure());
    }
    if (!change->Write(tail)) return FailedChange(change->failure());
    return change->Commit() ? Done() : FailedChange(change->failure());
  }

 private:
  // Where the head goes in a file of `encoding` that begins with `mark`.
  static std::uint64_t HeadAt(Encoding encoding, text::Mark mark) {
    return encoding != Encoding::kCodePage && mark.encoding == encoding ? mark.size : 0;
  }
  // Whether the job does the same to the file in either encoding.
  bool Same(Encoding a, Encoding b, text::Mark mark) const {
    return head_.In(a) == head_.In(b) && tail_.In(a) == tail_.In(b) &&
           (head_.empty() || HeadAt(a, mark) == HeadAt(b, mark));
  }

  TextForms head_, tail_;
  const WriteSetup& setup_;
};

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

// The files that interrupted changes left for later: none of them changes.
using Waiting = std::vector<win::FileIdentity>;

// Whether the file at the path is one of `waiting`, asked without opening
// it for its content.
bool IsWaiting(const std::wstring& path, const Waiting& waiting) {
  if (waiting.empty()) return false;
  win::FileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::optional<win::FileIdentity> identity = file ? win::IdentityOf(file.get()) : std::nullopt;
  return identity && std::find(waiting.begin(), waiting.end(), *identity) != waiting.end();
}

// Where a worker keeps the outcome of one listed file: the job's result, or,
// where its swap was held back, that swap's outcome once it is made.
struct FileOutcome {
  JobResult& result;
  win::ChangeBatch* batch = nullptr;    // where changes may be held back
  win::FolderVolume* volume = nullptr;  // the worker's, for each file's identity
};

// Runs the job on one listed path.
JobResult RunOne(const text::WideText& path, const FileJob& job, JournalSlot& slot,
                 BusyFiles* busy, const Waiting& waiting, FileOutcome* outcome) {
  const Listed listed = Look(path);
  if (!listed.exists) return Failed(listed.error);
  if (IsWaiting(listed.wide, waiting)) return {Reason::kWaiting, 0};
  // A folder passes the existence check; it only loses its attributes.
  if (listed.attributes != INVALID_FILE_ATTRIBUTES &&
      (listed.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    PrepareAttributes(listed);
    return Done();
  }
  // Where the texts fit one kind of file and not the other, the file's
  // encoding is read before anything of it changes, its attributes included.
  std::optional<Encoding> known;
  const bool inCodePage = job.Holds(Encoding::kCodePage);
  const bool inUnicode = job.Holds(Encoding::kUtf8);
  if (!inCodePage && !inUnicode) return NotHeld();
  if (inCodePage != inUnicode) {
    known = DecideByReading(listed.wide);
    if (known && !job.Holds(*known)) return NotHeld();
  }
  PrepareAttributes(listed);
  win::ChangeBatch* batch = outcome != nullptr ? outcome->batch : nullptr;
  for (;;) {
    TargetFile target(listed.wide, outcome != nullptr ? outcome->volume : nullptr);
    if (!target.valid()) return NamesNoFile(target.error()) ? Done() : Failed(target.error());
    if (runProgress != nullptr) runProgress->Opened(target.size());
    target.NoteAttributesBefore(listed.attributes);
    const std::uint64_t id = target.identityKey();
    // A file whose new content waits in this worker's batch is read only
    // once that content is in.
    if (batch != nullptr && batch->Holds(target.identity())) {
      target.Close();
      batch->Commit();
      continue;
    }
    if (busy != nullptr && !busy->TryTake(id)) {
      // Another name of the same file is being worked on: open it again
      // once that is done, since a swap may have put a new file in its
      // place. What this worker holds goes in first, so that no two
      // workers wait for each other.
      target.Close();
      if (batch != nullptr) batch->Commit();
      busy->WaitWhileTaken(id);
      continue;
    }
    win::Deferral deferral;
    if (batch != nullptr) {
      deferral.batch = batch;
      JobResult* result = &outcome->result;
      deferral.done = [result, busy, id](const ChangeFailure& failure) {
        if (failure.fault != ChangeFault::kNone) *result = FailedChange(failure);
        if (busy != nullptr) busy->Give(id);
      };
    }
    const JobResult result = job.Run(target, known, slot, batch != nullptr ? &deferral : nullptr);
    target.Close();
    // A held change gives the file back once it is made.
    if (busy != nullptr && !deferral.held) busy->Give(id);
    return result;
  }
}

// The last part of a path, or empty where that part could name the same
// file as a differently spelled one: a possible short name ("~"), trailing
// dots or blanks (dropped by the platform), stream or pattern syntax.
std::u16string_view PlainLastPart(const text::WideText& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::u16string_view last =
      std::u16string_view(path).substr(slash == text::WideText::npos ? 0 : slash + 1);
  if (last.empty() || last.back() == u'.' || last.back() == u' ' ||
      last.find_first_of(u"~*?") != std::u16string_view::npos ||
      path.find(u':', 2) != text::WideText::npos)
    return {};
  return last;
}

// Which of two workers takes a path: the same for every spelling of one
// name that the file system takes for the same, letter case folded.
std::size_t WorkerFor(std::u16string_view lastPart) {
  std::size_t key = 1469598103934665603ull;
  for (char16_t c : win::FoldCase(lastPart)) key = (key ^ c) * 1099511628211ull;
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
std::vector<Unchanged> ForEachListedFile(const std::vector<text::WideText>& paths,
                                         const WriteSetup& setup, const FileJob& job,
                                         bool mayShare, const Waiting& waiting,
                                         RunProgress& progress) {
  constexpr std::size_t kWorthAWorker = 16;
  std::vector<JobResult> results(paths.size());
  std::vector<std::size_t> lists[2];
  bool split = mayShare && paths.size() >= kWorthAWorker;
  for (std::size_t i = 0; split && i < paths.size(); ++i) {
    if (paths[i].empty()) continue;  // names no file
    const std::u16string_view last = PlainLastPart(paths[i]);
    if (last.empty()) split = false;
    else lists[WorkerFor(last)].push_back(i);
  }
  BusyFiles busy;
  // Each worker holds its changes back in a batch of its own, committed
  // when it is full, before the worker waits, and at its end.
  auto runList = [&](const std::vector<std::size_t>& list, BusyFiles* sharing) {
    struct Counted {  // this thread's reads count for the run while it works on it
      explicit Counted(RunProgress& p) { runProgress = &p; }
      ~Counted() { runProgress = nullptr; }
    } counted(progress);
    JournalSlot slot(setup.journalFolder);
    win::ChangeBatch batch(slot);
    win::FolderVolume volume;
    for (std::size_t i : list) {
      FileOutcome outcome{results[i], &batch, &volume};
      // A held change tells its outcome at a later commit, into results[i].
      results[i] = RunOne(paths[i], job, slot, sharing, waiting, &outcome);
      progress.FileDone();
      if (batch.full()) batch.Commit();
    }
    batch.Commit();
  };
  std::thread second;
  std::mutex secondLock;
  std::condition_variable secondEnded;
  bool secondDone = false;
  if (split) {
    try {
      second = std::thread([&] {
        runList(lists[1], &busy);
        std::lock_guard<std::mutex> lock(secondLock);
        secondDone = true;
        secondEnded.notify_one();
      });
    } catch (const std::system_error&) {
      split = false;
    }
  }
  if (split) {
    runList(lists[0], &busy);
    // The other worker's files still count while this one waits.
    std::unique_lock<std::mutex> lock(secondLock);
    while (!secondEnded.wait_for(lock, std::chrono::milliseconds(100), [&] { return secondDone; })) {
      lock.unlock();
      progress.Tell();
      lock.lock();
    }
    lock.unlock();
    second.join();
  } else {
    std::vector<std::size_t> all(paths.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    runList(all, nullptr);
  }
  progress.Tell();  // every row done
  std::vector<Unchanged> unchanged;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (!results[i].done()) unchanged.push_back({paths[i], results[i].reason, results[i].error});
  return unchanged;
}

// A batch run between two recoveries of the journal.
RunReport RunBetweenRecoveries(const std::vector<text::WideText>& paths, const WriteSetup& setup,
                               const FileJob& job, bool mayShare, const ProgressSink& sink) {
  RunReport report;
  win::Recovery before = win::RecoverJournal(setup.journalFolder);
  RunProgress progress(sink, paths.size());
  report.unchanged = ForEachListedFile(paths, setup, job, mayShare, before.waiting, progress);
  if (setup.undo != nullptr) setup.undo->Finish();
  win::Recovery after = win::RecoverJournal(setup.journalFolder);
  // An entry that still waits is told by the files it keeps unchanged; the
  // ones resolved are told once.
  for (win::Recovery* recovery : {&before, &after})
    for (win::RecoveredFile& file : recovery->files)
      if (file.outcome == win::RecoveredFile::Outcome::kPutBack ||
          file.outcome == win::RecoveredFile::Outcome::kKeptAside)
        report.recovered.push_back(std::move(file));
  return report;
}

}  // namespace

JobResult ReplaceInFile(std::u16string_view path, const text::WideText& find,
                        const text::WideText& replacement, bool ignoreCase,
                        const WriteSetup& setup, JournalSlot& slot) {
  if (find.empty()) return Done();
  const ReplaceJob job(find, replacement, ignoreCase, setup);
  return RunOne(text::WideText(path), job, slot, nullptr, {}, nullptr);
}

JobResult AddHeadAndTail(std::u16string_view path, const text::WideText& head,
                         const text::WideText& tail, const WriteSetup& setup, JournalSlot& slot) {
  if (head.empty() && tail.empty()) return Done();
  const AddJob job(head, tail, setup);
  return RunOne(text::WideText(path), job, slot, nullptr, {}, nullptr);
}

RunReport RunReplaceBatch(const std::vector<text::WideText>& paths, const text::WideText& find,
                          const text::WideText& replacement, bool exact, const WriteSetup& setup,
                          const ProgressSink& progress) {
  if (find.empty()) return {};
  // Replacing twice gives the same bytes whichever name of a file goes first.
  const ReplaceJob job(find, replacement, !exact, setup);
  return RunBetweenRecoveries(paths, setup, job, true, progress);
}

RunReport RunAddBatch(const std::vector<text::WideText>& paths, const text::WideText& head,
                      const text::WideText& tail, const WriteSetup& setup, const ProgressSink& progress) {
  if (head.empty() && tail.empty()) return {};
  const AddJob job(head, tail, setup);
  return RunBetweenRecoveries(paths, setup, job, false, progress);
}

}  // namespace batch
