// The two batch runs and their per-file jobs. A file that a run should have
// changed and could not is left exactly as it was, and named in the run's
// answer with the reason.
//
// The texts come as the user sees them and go into each file in that file's
// own encoding (text/encoding.h): the code page (without best-fit
// look-alikes), UTF-8, or UTF-16 in the file's byte order. A find text that
// the encoding cannot hold has no occurrence there; a replacement, head or
// tail that it cannot hold leaves the file as it was, attributes included.
// A head goes after a byte-order mark.
//
// Each run first resolves what interrupted changes left in the journal
// (win/recovery.h), and again at its end; a file whose entry still waits is
// not changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "text/encoding.h"
#include "win/file_change.h"
#include "win/journal.h"
#include "win/recovery.h"

namespace batch {

// Why a job left a file as it was.
enum class Reason {
  kNone,              // it did not: the job is done
  kSystemError,       // the platform's error code says why
  kTextNotHeld,       // the file's encoding cannot hold the replacement, head or tail
  kNoJournal,         // what undoes a change in place could not be saved beside the program
  kChangedMeanwhile,  // another program changed the file while the job worked on it
  kWaiting,           // an interrupted change of it is still to be put right
};

struct JobResult {
  Reason reason = Reason::kNone;
  std::uint32_t error = 0;  // with kSystemError, and where known with kNoJournal
  bool done() const { return reason == Reason::kNone; }
};

// A listed file left unchanged, and why.
struct Unchanged {
  text::WideText path;
  Reason reason = Reason::kSystemError;
  std::uint32_t error = 0;
};

// What a run did besides its job: the files it left unchanged, in list
// order, and what the journal's entries that it resolved, at its start and
// its end, did to the files they concern.
struct RunReport {
  std::vector<Unchanged> unchanged;
  std::vector<win::RecoveredFile> recovered;
};

// How far a run is.
struct Progress {
  std::size_t filesDone = 0, filesTotal = 0;  // listed rows worked through, of all
  // Of a run over a single listed row: the bytes of its file read so far,
  // of its size (which a second read of the file may pass).
  std::uint64_t bytesDone = 0, bytesTotal = 0;
};
// Told on the thread that called the run, after each file and each piece of
// a file read, and while it waits for the other worker; the caller decides
// how much of that to show.
using ProgressSink = std::function<void(const Progress&)>;

// Replaces every occurrence of `find` in each listed file that exists.
// `exact` set: characters must match; clear: ASCII letters match either case.
// An empty find text touches no file.
RunReport RunReplaceBatch(const std::vector<text::WideText>& paths, const text::WideText& find,
                          const text::WideText& replacement, bool exact,
                          const win::WriteSetup& setup, const ProgressSink& progress = {});
// Inserts `head` at the start and appends `tail` at the end of each listed
// file that exists. Both empty: touches no file.
RunReport RunAddBatch(const std::vector<text::WideText>& paths, const text::WideText& head,
                      const text::WideText& tail, const win::WriteSetup& setup,
                      const ProgressSink& progress = {});

// The jobs for one existing file.
JobResult ReplaceInFile(std::u16string_view path, const text::WideText& find,
                        const text::WideText& replacement, bool ignoreCase,
                        const win::WriteSetup& setup, win::JournalSlot& slot);
JobResult AddHeadAndTail(std::u16string_view path, const text::WideText& head,
                         const text::WideText& tail, const win::WriteSetup& setup,
                         win::JournalSlot& slot);

}  // namespace batch
