// Ends a batch run as a kill ends it, at chosen steps of the file writer,
// starts it again as the program starts, and finds every file wholly as
// before or wholly as after, with nothing of the run left behind. The helper
// ends itself just before the step it is told, so no timing decides where.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "processes.h"
#include "test_files.h"
#include "text/encoding.h"
#include "text/replace.h"
#include "win/file_faults.h"

using test_files::ReadBytes;
using test_files::ScratchFolder;
using test_files::WriteBytes;
using win::faults::Step;
using namespace test_processes;

namespace {

constexpr int kFiles = 6;

// Large files take several writes each; small ones go in place as a group.
std::string Content(int i, bool small = false) {
  std::string content = "foobar " + std::to_string(i) + "\r\n";
  while (content.size() < (small ? 2000u : 3u << 19)) content += "\xB0\xA1 some text foobar and more text\r\n";
  return content;
}

struct KillJob {
  const char* name;  // as the helper takes it
  std::string (*after)(const std::string&);
};

const KillJob kReplace{"replace", [](const std::string& c) { return text::ReplaceAll(c, "foobar", "bazqux!!", false); }};
const KillJob kAdd{"add", [](const std::string& c) { return "HEAD\r\n" + c + "\r\nTAIL"; }};
const KillJob kSameLength{"same", [](const std::string& c) { return text::ReplaceAll(c, "foobar", "bazqux", false); }};
const KillJob kTail{"tail", [](const std::string& c) { return c + "\r\nTAIL"; }};

struct KillCase {
  const char* method;  // as the helper takes it
  const KillJob* job;
  Step step;
  int nth;  // the helper ends just before this call of the step
  bool small = false;
  // Whether the kill leaves a file half written: where a file takes several
  // writes of its own and the kill falls between two of them.
  bool halfWritten = true;
};

std::vector<KillCase> Cases() {
  struct At {
    Step step;
    int nth;
  };
  // A change in place: before its entry, amid the entry's bytes, amid the
  // file's, before the cut, the flush, and the entry's release.
  const std::vector<At> inPlace = {{Step::kJournal, 2}, {Step::kWrite, 3}, {Step::kWriteInPlace, 2},
                                   {Step::kCut, 2},     {Step::kFlush, 1}, {Step::kRelease, 3}};
  // A swap: before the new file is made, amid its bytes, before its flush,
  // its closing, and the swap itself.
  const std::vector<At> swap = {{Step::kCreateTemp, 2}, {Step::kWrite, 3}, {Step::kFlushNew, 2},
                                {Step::kClose, 1}};
  std::vector<KillCase> cases;
  for (const KillJob* job : {&kReplace, &kAdd}) {
    for (const char* method : {"inplace", "shipped"})
      for (const At& at : inPlace) cases.push_back({method, job, at.step, at.nth});
    for (const At& at : swap) {
      cases.push_back({"rename", job, at.step, at.nth});
      cases.push_back({"replacefile", job, at.step, at.nth});
    }
    cases.push_back({"rename", job, Step::kMove, 2});
    cases.push_back({"replacefile", job, Step::kSwap, 2});
  }
  // Changes that write little in place: the occurrences alone, a tail
  // alone, and small files whose changes go in as one group. Each file is
  // one write, so a kill before the second leaves none half written.
  const std::vector<At> little = {{Step::kJournal, 2}, {Step::kWriteInPlace, 2}, {Step::kFlush, 1},
                                  {Step::kRelease, 3}};
  for (const KillJob* job : {&kSameLength, &kTail})
    for (const char* method : {"inplace", "rename"})
      for (const At& at : little) cases.push_back({method, job, at.step, at.nth, false, false});
  // The group's record is the run's first: the kills come after it.
  const std::vector<At> group = {{Step::kWriteInPlace, 1}, {Step::kWriteInPlace, 4}, {Step::kFlush, 2},
                                 {Step::kRelease, 1}};
  for (const KillJob* job : {&kReplace, &kSameLength, &kAdd})
    for (const At& at : group) cases.push_back({"inplace", job, at.step, at.nth, true, false});
  return cases;
}

const char* StepName(Step step) {
  switch (step) {
    case Step::kCreateTemp: return "making the new file";
    case Step::kWrite: return "a write";
    case Step::kClose: return "closing the new file";
    case Step::kSwap: return "ReplaceFileW";
    case Step::kMove: return "the rename";
    case Step::kJournal: return "saving the old bytes";
    case Step::kWriteInPlace: return "a write in place";
    case Step::kRestore: return "putting back";
    case Step::kCut: return "the cut";
    case Step::kFlush: return "flushing the file";
    case Step::kFlushNew: return "flushing the new file";
    case Step::kRelease: return "releasing the entry";
  }
  return "?";
}

std::wstring Quoted(const std::string& s) { return L"\"" + test_files::Widen(s) + L"\""; }

// The files of a run, listed one a line in a file of their folder, and the
// folder of the program and its journal.
struct ListedFiles {
  explicit ListedFiles(bool small = false) {
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
      paths.push_back(folder.File("f" + std::to_string(i) + ".txt"));
      before.push_back(Content(i, small));
      WriteBytes(paths.back(), before.back());
      list += paths.back() + "\r\n";
    }
    WriteBytes(listPath, list);
  }
  // The kill helper's command line for `job` over these files, run to its
  // end or ended just before the nth call of `step`.
  std::wstring Helper(const char* job, const char* method) const {
    return L"\"" + Sibling(L"batch_kill_helper.exe") + L"\" " + test_files::Widen(job) + L" " + Quoted(listPath) +
           L" " + Quoted(journal) + L" " + test_files::Widen(method);
  }
  std::wstring Helper(const char* job, const char* method, Step step, int nth) const {
    return Helper(job, method) + L" " + std::to_wstring(static_cast<int>(step)) + L" " + std::to_wstring(nth);
  }
  // Runs a helper's command line in the files' folder: its exit code, or
  // none where it did not start or end within two minutes.
  std::optional<DWORD> Run(const std::wstring& commandLine) const {
    Started helper(commandLine, test_files::Widen(folder.path()));
    return helper.ok() ? helper.Wait(120000) : std::nullopt;
  }
  ScratchFolder folder, programFolder;
  std::vector<std::string> paths, before;
  const std::string listPath = folder.File("list.lst");
  const std::string journal = programFolder.File("journal");
};

// Starts the program from `folder` (a copy of it placed there), as a user
// starts it after the kill, and ends it once its window shows: what an
// earlier run left is put right before the window shows.
bool RestartProgramIn(const std::string& folder) {
  const std::wstring exe = test_files::Widen(folder) + L"\\ostavel.exe";
  if (!CopyFileW(Wide(test_files::Wide(OSTAVEL_PROGRAM)).c_str(), exe.c_str(), FALSE)) return false;
  Started program(L"\"" + exe + L"\"", test_files::Widen(folder));
  return program.ok() && WindowOf(program.id()) != nullptr;
}

TEST(KilledRun, EveryFileIsWhollyOldOrWhollyNewAfterTheNextStart) {
  const std::vector<KillCase> cases = Cases();
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const KillCase& c = cases[n];
    const std::string what = std::string(c.method) + " " + c.job->name + (c.small ? " of small files" : "") +
                             ", ended before " + StepName(c.step) + " #" + std::to_string(c.nth);
    const ListedFiles f(c.small);
    const std::wstring where = Quoted(f.listPath) + L" " + Quoted(f.journal) + L" " +
                               test_files::Widen(c.method);
    {
      Started helper(f.Helper(c.job->name, c.method, c.step, c.nth), test_files::Widen(f.folder.path()));
      ASSERT_TRUE(helper.ok()) << what << ": the helper did not start, error " << helper.error();
      EXPECT_EQ(helper.Wait(120000), std::optional<DWORD>(9)) << what << ": the run never reached the step";
    }
    // The kill left what the next start must find: an entry in the journal
    // or a new file beside the files.
    const bool leftSomething =
        SlotsIn(test_files::Widen(f.journal)) > 0 || f.folder.Entries().size() > kFiles + 1u;
    EXPECT_TRUE(leftSomething) << what;
    // Amid the writes in place a file is half new: the next start must
    // mend it, not merely find it untouched.
    if (c.step == Step::kWriteInPlace) {
      int halfNew = 0, written = 0;
      for (int i = 0; i < kFiles; ++i) {
        const std::string now = ReadBytes(f.paths[i]);
        halfNew += now != f.before[i] && now != c.job->after(f.before[i]);
        written += now != f.before[i];
      }
      EXPECT_EQ(halfNew, c.halfWritten ? 1 : 0) << what;
      if (c.nth > 1) {
        EXPECT_GE(written, 1) << what << ": nothing written before the kill";
      }
    }

    // The next start: the program itself for every other case, the helper's
    // own start for the rest.
    if (n % 2 == 0) {
      EXPECT_TRUE(RestartProgramIn(f.programFolder.path())) << what << ": the program did not start";
    } else {
      Started recover(L"\"" + Sibling(L"batch_kill_helper.exe") + L"\" recover " + where,
                      test_files::Widen(f.folder.path()));
      EXPECT_EQ(recover.Wait(120000), std::optional<DWORD>(0)) << what;
    }

    int olds = 0, news = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string now = ReadBytes(f.paths[i]);
      const bool isOld = now == f.before[i];
      const bool isNew = now == c.job->after(f.before[i]);
      EXPECT_TRUE(isOld || isNew) << what << ": " << f.paths[i] << " holds " << now.size()
                                  << " bytes, neither old nor new";
      olds += isOld;
      news += isNew;
    }
    std::printf("%s: %d new, %d old\n", what.c_str(), news, olds);
    // No new file left beside the files; the journal holds no entry and kept
    // nothing aside, since nobody else wrote to the files.
    EXPECT_EQ(f.folder.Entries().size(), kFiles + 1u) << what;
    EXPECT_EQ(test_files::ListFolder(test_files::Widen(f.journal)).size(), 0u) << what;
  }
}

// A run killed amid a change in place, then the user edits the file whose
// change was interrupted (an editor that saves in place) and starts the
// program: the edit stays, the old bytes are kept aside in the journal,
// every other file is wholly old or new. For each kind of record: the old
// bytes saved whole from where the change begins (the file left half
// written), and the old bytes of each occurrence alone (their one write
// made, not yet flushed: a kill cannot split it).
TEST(KilledRun, AnEditAfterTheKillStaysAndTheOldBytesAreKeptAside) {
  struct EditCase {
    const KillJob* job;
    Step step;  // the helper ends before the nth call of this step
    int nth;
    std::string (*kept)(const std::string& before);
  };
  const EditCase cases[] = {
      {&kAdd, Step::kWriteInPlace, 4, [](const std::string& before) { return before; }},
      {&kReplace, Step::kWriteInPlace, 2, [](const std::string& before) { return before; }},
      {&kSameLength, Step::kFlush, 1,
       [](const std::string& before) {
         std::string kept;
         for (std::size_t at = before.find("foobar"); at != std::string::npos; at = before.find("foobar", at + 6))
           kept += "foobar";
         return kept;
       }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.job->name);
    const ListedFiles f;
    {
      Started helper(f.Helper(c.job->name, "shipped", c.step, c.nth), test_files::Widen(f.folder.path()));
      ASSERT_TRUE(helper.ok()) << "error " << helper.error();
      ASSERT_EQ(helper.Wait(120000), std::optional<DWORD>(9));
    }
    // The interrupted file: the one half written, else the one changed (a kill
    // before the first flush leaves one).
    int half = -1;
    for (int i = 0; i < kFiles; ++i) {
      const std::string now = ReadBytes(f.paths[i]);
      if (now != f.before[i] && (half < 0 || now != c.job->after(f.before[i]))) half = i;
    }
    ASSERT_GE(half, 0) << "the kill left no file changed";
    if (c.step == Step::kWriteInPlace) {
      ASSERT_NE(ReadBytes(f.paths[half]), c.job->after(f.before[half])) << "the kill left no file half written";
    }
    // The editor saves the file in place, as the same file.
    const std::string edited = ReadBytes(f.paths[half]) + "the user's own line\r\n";
    HANDLE editor = CreateFileA(f.paths[half].c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(editor, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(editor, edited.data(), static_cast<DWORD>(edited.size()), &written, nullptr);
    CloseHandle(editor);

    ASSERT_TRUE(RestartProgramIn(f.programFolder.path()));
    EXPECT_TRUE(ReadBytes(f.paths[half]) == edited) << "the edit was undone";
    for (int i = 0; i < kFiles; ++i) {
      if (i == half) continue;
      const std::string now = ReadBytes(f.paths[i]);
      EXPECT_TRUE(now == f.before[i] || now == c.job->after(f.before[i])) << f.paths[i];
    }
    EXPECT_EQ(SlotsIn(test_files::Widen(f.journal)), 0u);
    const auto aside = test_files::ListFolder(test_files::Widen(f.journal), L"2*");
    ASSERT_EQ(aside.size(), 1u) << "one dated folder of old bytes";
    const std::wstring keptIn = test_files::Widen(f.journal) + L"\\" + aside[0].name;
    const std::wstring keptName = L"\\1 f" + std::to_wstring(half) + L".txt.old";
    const std::string kept =
        ReadBytes(text::WideText(keptIn.begin(), keptIn.end()) + text::WideText(keptName.begin(), keptName.end()));
    EXPECT_EQ(kept.size(), c.kept(f.before[half]).size());
    EXPECT_TRUE(kept == c.kept(f.before[half]));
  }
}

// An undo killed amid its work, then the program started: every file is
// wholly as the run left it or as it was before the run, and an undo done
// again puts every file back, with its time of before the run. Files kept
// by their old bytes (in place) are killed before the journal's entry for
// the way back, amid its writes and before its release; files kept as the
// old file (swapped) before a rename back; files changed by a replace of
// the same length are kept by their ranges' old bytes, and a kill amid
// their way back leaves the next start to finish it.
TEST(KilledUndo, EveryFileIsWhollyAsAfterTheRunOrAsBeforeIt) {
  struct At {
    const KillJob* job;  // the run undone: replace or same
    const char* method;
    Step step;
    int nth;
  };
  const At cases[] = {{&kReplace, "inplace", Step::kJournal, 3},   {&kReplace, "inplace", Step::kWrite, 4},
                      {&kReplace, "inplace", Step::kRelease, 2},   {&kReplace, "rename", Step::kMove, 3},
                      {&kSameLength, "inplace", Step::kJournal, 3}, {&kSameLength, "inplace", Step::kWrite, 4},
                      {&kSameLength, "rename", Step::kRelease, 2}};
  for (const At& c : cases) {
    const std::string what = std::string(c.job->name) + ", " + c.method + ", killed before " + StepName(c.step) +
                             " #" + std::to_string(c.nth);
    SCOPED_TRACE(what);
    const ListedFiles f;
    std::vector<ULONGLONG> written;
    for (const std::string& path : f.paths) written.push_back(test_files::LastWriteTime(path));
    ASSERT_EQ(f.Run(f.Helper(c.job == &kReplace ? "kept" : "keptsame", c.method)), std::optional<DWORD>(0));
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(ReadBytes(f.paths[i]) == c.job->after(f.before[i]));
    ASSERT_EQ(f.Run(f.Helper("undo", c.method, c.step, c.nth)), std::optional<DWORD>(9))
        << "the undo never reached the step";
    ASSERT_TRUE(RestartProgramIn(f.programFolder.path()));
    int old = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string now = ReadBytes(f.paths[i]);
      EXPECT_TRUE(now == f.before[i] || now == c.job->after(f.before[i])) << f.paths[i];
      old += now == f.before[i];
    }
    EXPECT_LT(old, kFiles) << "the kill came before the undo's end";
    ASSERT_EQ(f.Run(f.Helper("undo", c.method)), std::optional<DWORD>(0));
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_TRUE(ReadBytes(f.paths[i]) == f.before[i]) << f.paths[i];
      EXPECT_EQ(test_files::LastWriteTime(f.paths[i]), written[i]) << f.paths[i];
    }
  }
}

// A run killed amid its work, then the program started: the file the kill
// interrupted is put back by the start, and the undo still puts back every
// file the run had finished, so that every file is as before the run.
TEST(KilledUndo, ARunKilledMidwayIsUndoneForTheFilesItFinished) {
  struct At {
    const char* job;
    const char* method;
    Step step;
    int nth;
  };
  const At cases[] = {{"kept", "inplace", Step::kWriteInPlace, 4}, {"kept", "rename", Step::kMove, 4},
                      {"keptsame", "inplace", Step::kFlush, 4}};
  for (const At& c : cases) {
    SCOPED_TRACE(std::string(c.job) + ", " + c.method + ", killed before " + StepName(c.step) + " #" +
                 std::to_string(c.nth));
    const ListedFiles f;
    {
      Started run(f.Helper(c.job, c.method, c.step, c.nth), test_files::Widen(f.folder.path()));
      ASSERT_TRUE(run.ok()) << "error " << run.error();
      ASSERT_EQ(run.Wait(120000), std::optional<DWORD>(9)) << "the run never reached the step";
    }
    int changed = 0;
    for (int i = 0; i < kFiles; ++i) changed += ReadBytes(f.paths[i]) != f.before[i];
    ASSERT_GE(changed, 2) << "the run finished files before the kill";
    ASSERT_TRUE(RestartProgramIn(f.programFolder.path()));
    ASSERT_EQ(f.Run(f.Helper("undo", c.method)), std::optional<DWORD>(0));
    for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(ReadBytes(f.paths[i]) == f.before[i]) << f.paths[i];
  }
}

// An undo killed amid its work, after which the user edits every file
// (the one whose way back was cut short among them) before starting the
// program again: neither the start nor an undo done again takes any edit
// away.
TEST(KilledUndo, EditsAfterTheKillStayThroughTheStartAndAnotherUndo) {
  struct At {
    const KillJob* job;
    const char* kept;
    Step step;
    int nth;
  };
  const At cases[] = {{&kReplace, "kept", Step::kJournal, 3},
                      {&kReplace, "kept", Step::kRelease, 2},
                      {&kSameLength, "keptsame", Step::kJournal, 3},
                      {&kSameLength, "keptsame", Step::kRelease, 2}};
  for (const At& c : cases) {
    SCOPED_TRACE(std::string(c.job->name) + ", killed before " + StepName(c.step) + " #" + std::to_string(c.nth));
    const ListedFiles f;
    ASSERT_EQ(f.Run(f.Helper(c.kept, "inplace")), std::optional<DWORD>(0));
    ASSERT_EQ(f.Run(f.Helper("undo", "inplace", c.step, c.nth)), std::optional<DWORD>(9));
    std::vector<std::string> edited;
    for (const std::string& path : f.paths) {
      edited.push_back(ReadBytes(path) + "the user's own line\r\n");
      WriteBytes(path, edited.back());
    }
    ASSERT_TRUE(RestartProgramIn(f.programFolder.path()));
    for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(ReadBytes(f.paths[i]) == edited[i]) << "the start: " << f.paths[i];
    ASSERT_EQ(f.Run(f.Helper("undo", "inplace")), std::optional<DWORD>(0));
    for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(ReadBytes(f.paths[i]) == edited[i]) << "the undo: " << f.paths[i];
  }
}

}  // namespace
