// Times the batch jobs on prepared data and reports peak memory. Run by hand
// (bench/run-batch.sh), never as a test. Each mode runs in its own process so
// that the peak memory is that of the one job.
//   batch_bench replace FILE        ReplaceInFile foobar -> bazqux, after a CopyFileA of it
//   batch_bench replace-only FILE   ReplaceInFile alone
//   batch_bench headtail FILE       AddHeadAndTail
//   batch_bench tree FOLDER         RunReplaceBatch over every file below FOLDER
//   batch_bench pair FILE FILE2 M   ReplaceInFile on fresh copies of the two
//                                   files in turn, seven rounds in this one
//                                   process (method M); the copies, flushed to
//                                   disk before each run, stay as FILE.run and
//                                   FILE2.run
//   batch_bench durable FILE [M]    seven rounds in turn of ReplaceInFile on a
//                                   fresh copy (flushed before the timing) and
//                                   of CopyFileA onto a copy followed by
//                                   FlushFileBuffers of it: the floor of a
//                                   durable change (the copy stays as
//                                   FILE.flushed)
//   batch_bench longer FILE [M]     as durable, foobar -> bazqux!! (longer)
//   batch_bench tail FILE [M]       as durable, AddHeadAndTail of an ASCII
//                                   tail alone
//   batch_bench flushes FOLDER [M]  RunReplaceBatch over every file below
//                                   FOLDER, counting the flushes of the
//                                   changed files and of the journal (not
//                                   timed: every step is recorded)
//   batch_bench undo FILE [M]       seven rounds in turn of RunReplaceBatch
//                                   over a fresh copy of FILE (flushed before
//                                   the timing) without undo data and with it,
//                                   as the program's runs keep it: foobar ->
//                                   bazqux!! (longer), or with "same" after M
//                                   foobar -> bazqux (of the same length)
//   batch_bench treeundo FOLDER [M] RunReplaceBatch over every file below
//                                   FOLDER, five rounds each without undo
//                                   data and with it, in turn: foobar ->
//                                   bazqux, then back, the one kind first in
//                                   one round and the other in the next
// A third argument chooses how changes go in: swap (a rename, the default),
// replacefile, or inplace (every change in place through the journal, which
// is kept in a folder beside FILE or FOLDER, and the undo data in a folder
// in it, as the program keeps them).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "win/undo_store.h"
#include "bench_paths.h"
#include "win/file_faults.h"
#include "win/long_path.h"

namespace {

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void ReportMemory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    std::printf("peak_working_set_mib %.1f\npeak_pagefile_mib %.1f\n",
                counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0);
}

// The least and the middle of some timings.
void ReportRuns(const char* name, std::vector<double> seconds) {
  std::printf("%s_s", name);
  for (double s : seconds) std::printf(" %.3f", s);
  std::sort(seconds.begin(), seconds.end());
  std::printf("\n%s_min %.3f\n%s_median %.3f\n", name, seconds.front(), name,
              seconds[seconds.size() / 2]);
}

text::WideText Chars(const std::string& path) { return bench::Path(path); }

// CopyFileA of `from` onto a copy of it already on disk, then
// FlushFileBuffers of the copy: the least a change that must reach the disk
// does, freeing the old blocks as replacing a file's content always must.
double TimedFlushedCopy(const std::string& from) {
  const std::string copy = from + ".flushed";
  if (GetFileAttributesA(copy.c_str()) == INVALID_FILE_ATTRIBUTES) {
    CopyFileA(from.c_str(), copy.c_str(), FALSE);
    HANDLE h = CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FlushFileBuffers(h);
    CloseHandle(h);
  }
  const double t0 = Seconds();
  if (!CopyFileA(from.c_str(), copy.c_str(), FALSE)) return -1;
  HANDLE h = CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FlushFileBuffers(h);
  CloseHandle(h);
  return Seconds() - t0;
}

// A copy of `from` beside it as FILE.run, on disk.
std::string FreshCopy(const std::string& from) {
  const std::string copy = from + ".run";
  CopyFileA(from.c_str(), copy.c_str(), FALSE);
  HANDLE h = CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FlushFileBuffers(h);
  CloseHandle(h);
  return copy;
}

// An undo log for a run, as the program makes one: in the journal's folder,
// up to the default limit.
std::unique_ptr<win::UndoLog> UndoLogFor(const win::WriteSetup& setup) {
  return std::make_unique<win::UndoLog>(setup.journalFolder + L"\\undo", win::DefaultUndoLimit(setup.journalFolder));
}

// A fresh copy of `from`, on disk before the timing starts, replaced as the
// program's run replaces it, keeping undo data or not.
double TimedRunOnCopy(const std::string& from, win::WriteSetup setup, bool keepUndo, bool sameLength) {
  const std::string copy = FreshCopy(from);
  const double t0 = Seconds();
  std::unique_ptr<win::UndoLog> undo = keepUndo ? UndoLogFor(setup) : nullptr;
  setup.undo = undo.get();
  batch::RunReplaceBatch({Chars(copy)}, u"foobar", sameLength ? u"bazqux" : u"bazqux!!", true, setup);
  if (undo) std::printf("undo_kept %zu\n", undo->kept());
  return Seconds() - t0;
}

// The job a timing runs on one file.
enum class Job { kReplace, kLonger, kTail };

// A fresh copy of `from`, on disk before the timing starts, changed by the job.
double TimedJobOnCopy(const std::string& from, const win::WriteSetup& setup, win::JournalSlot& slot,
                      Job job = Job::kReplace) {
  const std::string copy = FreshCopy(from);
  const double t0 = Seconds();
  switch (job) {
    case Job::kReplace: batch::ReplaceInFile(Chars(copy), u"foobar", u"bazqux", false, setup, slot); break;
    case Job::kLonger: batch::ReplaceInFile(Chars(copy), u"foobar", u"bazqux!!", false, setup, slot); break;
    case Job::kTail: batch::AddHeadAndTail(Chars(copy), u"", u"\r\nTAIL", setup, slot); break;
  }
  return Seconds() - t0;
}

void ListFiles(const std::string& folder, std::vector<text::WideText>& out) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListFiles(folder + "\\" + name, out);
    else
      out.push_back(Chars(folder + "\\" + name));
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

}  // namespace

int main(int argc, char** argv) {
  const bool pair = argc == 5 && std::string(argv[1]) == "pair";
  const bool sameLength = argc == 5 && std::string(argv[1]) == "undo" && std::string(argv[4]) == "same";
  // Every mode but "pair" takes PATH and an optional method.
  if (argc != 3 && argc != 4 && !pair && !sameLength) {
    std::fprintf(stderr, "usage: batch_bench replace|replace-only|headtail|tree|durable|longer|tail|flushes|undo PATH [swap|replacefile|inplace]\n"
                         "       batch_bench pair FILE FILE2 swap|replacefile|inplace\n");
    return 2;
  }
  const std::string method = pair ? argv[4] : argc >= 4 ? argv[3] : "swap";
  win::WriteSetup setup;
  setup.swap = method == "inplace"       ? win::SwapMethod::kNone
               : method == "replacefile" ? win::SwapMethod::kReplaceFile
                                         : win::SwapMethod::kRename;
  setup.journalFolder = bench::Widen(std::string(argv[2]) + ".journal");
  win::JournalSlot slot(setup.journalFolder);
  const std::string mode = argv[1];
  const std::string path = argv[2];
  if (mode == "replace" || mode == "replace-only") {
    if (mode == "replace") {
      const std::string copy = path + ".copy";
      // Onto a new file, then onto that copy: the second also frees the old
      // blocks, as replacing a file's content always must.
      const double t0 = Seconds();
      const BOOL copied = CopyFileA(path.c_str(), copy.c_str(), FALSE);
      const double t1 = Seconds();
      const BOOL again = CopyFileA(path.c_str(), copy.c_str(), FALSE);
      const double t2 = Seconds();
      DeleteFileA(copy.c_str());
      if (!copied || !again) return 1;
      std::printf("copyfile_s %.3f\ncopyfile_over_s %.3f\n", t1 - t0, t2 - t1);
      std::printf("copyfile_flushed_s %.3f\n", TimedFlushedCopy(path));
      DeleteFileA((path + ".flushed").c_str());
    }
    const double t0 = Seconds();
    batch::ReplaceInFile(Chars(path), u"foobar", u"bazqux", false, setup, slot);
    std::printf("replace_s %.3f\n", Seconds() - t0);
  } else if (mode == "pair") {
    std::vector<double> first, second;
    for (int round = 0; round < 7; ++round) {
      first.push_back(TimedJobOnCopy(argv[2], setup, slot));
      second.push_back(TimedJobOnCopy(argv[3], setup, slot));
    }
    ReportRuns("first", first);
    ReportRuns("second", second);
  } else if (mode == "durable" || mode == "longer" || mode == "tail") {
    const Job job = mode == "longer" ? Job::kLonger : mode == "tail" ? Job::kTail : Job::kReplace;
    std::vector<double> replaced, copied;
    for (int round = 0; round < 7; ++round) {
      replaced.push_back(TimedJobOnCopy(path, setup, slot, job));
      copied.push_back(TimedFlushedCopy(path));
    }
    ReportRuns("replace", replaced);
    ReportRuns("flushed_copy", copied);
    DeleteFileA((path + ".flushed").c_str());
  } else if (mode == "undo") {
    std::vector<double> plain, kept;
    for (int round = 0; round < 7; ++round) {
      plain.push_back(TimedRunOnCopy(path, setup, false, sameLength));
      kept.push_back(TimedRunOnCopy(path, setup, true, sameLength));
    }
    ReportRuns("plain", plain);
    ReportRuns("undo", kept);
  } else if (mode == "treeundo") {
    std::vector<text::WideText> paths;
    ListFiles(path, paths);
    std::vector<double> plain, kept;
    std::size_t keptFiles = 0;
    bool forth = true;
    const auto timedRun = [&](bool keepUndo) {
      std::unique_ptr<win::UndoLog> undo = keepUndo ? UndoLogFor(setup) : nullptr;
      win::WriteSetup run = setup;
      run.undo = undo.get();
      const double t0 = Seconds();
      batch::RunReplaceBatch(paths, forth ? u"foobar" : u"bazqux", forth ? u"bazqux" : u"foobar", true, run);
      (keepUndo ? kept : plain).push_back(Seconds() - t0);
      if (undo) keptFiles = undo->kept();
      forth = !forth;
    };
    for (int round = 0; round < 5; ++round) {
      timedRun(round % 2 == 1);
      timedRun(round % 2 == 0);
    }
    ReportRuns("plain", plain);
    ReportRuns("undo", kept);
    std::printf("undo_kept %zu\ntree_files %zu\n", keptFiles, paths.size());
  } else if (mode == "headtail") {
    const double t0 = Seconds();
    batch::AddHeadAndTail(Chars(path), u"HEAD\r\n", u"\r\nTAIL", setup, slot);
    std::printf("headtail_s %.3f\n", Seconds() - t0);
  } else if (mode == "tree") {
    std::vector<text::WideText> paths;
    ListFiles(path, paths);
    // Progress told as the program tells it: the clock read at every word
    // of the run, a tip made at most every 250 ms.
    std::size_t tips = 0;
    ULONGLONG last = GetTickCount64();
    const batch::ProgressSink progress = [&](const batch::Progress& p) {
      const ULONGLONG now = GetTickCount64();
      if (now - last < 250) return;
      last = now;
      wchar_t tip[128];
      std::swprintf(tip, 128, L"%zu / %zu", p.filesDone, p.filesTotal);
      tips += tip[0] != 0;
    };
    const double t0 = Seconds();
    batch::RunReplaceBatch(paths, u"foobar", u"bazqux", true, setup, progress);
    std::printf("tree_files %zu\ntree_s %.3f\ntree_tips %zu\n", paths.size(), Seconds() - t0, tips);
  } else if (mode == "flushes") {
    std::vector<text::WideText> paths;
    ListFiles(path, paths);
    std::size_t files = 0, journal_flushes = 0;
    win::faults::SetRecorder([&](const win::faults::Event& e) {
      if (e.kind != win::faults::Event::Kind::kFlush) return;
      const bool slot = e.path.size() > 4 && e.path.compare(e.path.size() - 4, 4, L".ovj") == 0;
      ++(slot ? journal_flushes : files);
    });
    batch::RunReplaceBatch(paths, u"foobar", u"bazqux", true, setup);
    win::faults::SetRecorder({});
    std::printf("flushes_files %zu\nflushes_of_files %zu\nflushes_of_journal %zu\n", paths.size(), files,
                journal_flushes);
  } else {
    return 2;
  }
  ReportMemory();
  return 0;
}
