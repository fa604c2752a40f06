#include "win/file_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "test_files.h"
#include "text/replace.h"
#include "win/file_change.h"
#include "win/file_faults.h"
#include "win/journal.h"
#include "write_setup.h"

using win::faults::Step;
using test_files::ReadBytes;
using test_files::ScratchFolder;
using batch_test::TestSetup;
using test_files::WriteBytes;
using namespace std::string_literals;

namespace {

constexpr std::size_t kMiB = 1u << 20;

TEST(FileAccess, OpenForUpdateFailsWhereTheFileCannotBeChanged) {
  ScratchFolder folder;
  const std::string plain = folder.File("plain"), ro = folder.File("ro"), held = folder.File("held");
  WriteBytes(plain, "p");
  WriteBytes(ro, "r");
  WriteBytes(held, "h");
  SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  struct Case {
    std::string path;
    bool opens;
  };
  const std::vector<Case> cases = {
      {plain, true}, {"", false}, {folder.File("missing"), false}, {ro, false},
      {folder.path(), false}, {held, false},
  };
  for (const auto& c : cases) EXPECT_EQ(win::OpenForUpdate(batch_test::Path(c.path)).valid(), c.opens) << c.path;
  CloseHandle(holder);
  SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_NORMAL);

  // While open, others may read and write the file.
  win::FileHandle open = win::OpenForUpdate(batch_test::Path(plain));
  ASSERT_TRUE(open);
  HANDLE other = CreateFileA(plain.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
}

TEST(FileAccess, OpenForRewriteEmptiesOrCreates) {
  ScratchFolder folder;
  const std::string existing = folder.File("e"), missing = folder.File("m"), ro = folder.File("ro");
  WriteBytes(existing, "old content");
  WriteBytes(ro, "keep");
  SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
  {
    win::FileHandle e = win::OpenForRewrite(batch_test::Path(existing));
    ASSERT_TRUE(e);
    EXPECT_TRUE(win::WriteAll(e.get(), "new\0x"s));
    win::FileHandle m = win::OpenForRewrite(batch_test::Path(missing));
    ASSERT_TRUE(m);
    EXPECT_FALSE(win::OpenForRewrite(batch_test::Path(ro)));
    EXPECT_FALSE(win::OpenForRewrite(batch_test::Path("")));
  }
  EXPECT_EQ(ReadBytes(existing), "new\0x"s);
  EXPECT_EQ(ReadBytes(missing), "");
  EXPECT_EQ(ReadBytes(ro), "keep");
  SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileAccess, PathExistsForFilesAndFolders) {
  ScratchFolder folder;
  WriteBytes(folder.File("f"), "");
  EXPECT_TRUE(win::PathExists(batch_test::Path(folder.File("f"))));
  EXPECT_TRUE(win::PathExists(batch_test::Path(folder.path())));
  EXPECT_FALSE(win::PathExists(batch_test::Path(folder.File("none"))));
  EXPECT_FALSE(win::PathExists(batch_test::Path("")));
}

TEST(FileAccess, ReadWholeFileReadsEveryByteOrSaysIncomplete) {
  ScratchFolder folder;
  std::string content(2 * kMiB + 17, 'c');
  content[0] = '\0';
  content[kMiB] = '\0';
  const std::string path = folder.File("big");
  WriteBytes(path, content);
  const win::WholeFile whole = win::ReadWholeFile(batch_test::Path(path));
  EXPECT_TRUE(whole.complete);
  EXPECT_TRUE(std::string(whole.content.begin(), whole.content.end()) == content);

  WriteBytes(folder.File("empty"), "");
  const win::WholeFile empty = win::ReadWholeFile(batch_test::Path(folder.File("empty")));
  EXPECT_TRUE(empty.complete);
  EXPECT_TRUE(empty.content.empty());
  EXPECT_FALSE(win::ReadWholeFile(batch_test::Path(folder.File("missing"))).complete);
}

// A run names files by an identity asked of the file alone and of its
// folder's volume once; the journal and recovery ask the volume for every
// file. Both must give the same identity, file after file and folder after
// folder, or recovery would take a file for another.
TEST(FileAccess, IdentityOfAFileInAFolderMetBeforeIsTheVolumeQuerysIdentity) {
  ScratchFolder folder;
  ASSERT_TRUE(CreateDirectoryA(folder.File("sub").c_str(), nullptr));
  const std::vector<std::string> paths = {folder.File("a.txt"), folder.File("b.txt"), folder.File("sub\\c.txt"),
                                          folder.File("d.txt")};
  win::FolderVolume volume;
  std::vector<win::FileIdentity> seen;
  for (const std::string& path : paths) {
    WriteBytes(path, path);
    win::TargetFile fast(test_files::Widen(path), &volume), slow(test_files::Widen(path));
    ASSERT_TRUE(fast.valid() && slow.valid()) << path;
    EXPECT_TRUE(fast.identity() == slow.identity()) << path;
    EXPECT_TRUE(win::IdentityOf(fast.handle()) == std::optional<win::FileIdentity>(fast.identity())) << path;
    for (const win::FileIdentity& other : seen) EXPECT_FALSE(other == fast.identity()) << path;
    seen.push_back(fast.identity());
  }
}

TEST(FileAccess, ReplaceContentWholeCreatesAndReplaces) {
  ScratchFolder folder;
  const std::string path = folder.File("set.ini");
  EXPECT_TRUE(win::ReplaceContentWhole(TestSetup(), batch_test::Path(path), "first"));
  EXPECT_EQ(ReadBytes(path), "first");
  EXPECT_TRUE(win::ReplaceContentWhole(TestSetup(), batch_test::Path(path), "second\0"s));
  EXPECT_EQ(ReadBytes(path), "second\0"s);
  EXPECT_TRUE(win::ReplaceContentWhole(TestSetup(), batch_test::Path(path), ""));
  EXPECT_EQ(ReadBytes(path), "");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"set.ini"});
  EXPECT_FALSE(win::ReplaceContentWhole(TestSetup(), u"", "x"));
}

TEST(FileAccess, ReplaceContentWholeKeepsHiddenAttribute) {
  ScratchFolder folder;
  const std::string path = folder.File("h.txt");
  WriteBytes(path, "old");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(win::ReplaceContentWhole(TestSetup(), batch_test::Path(path), "new"));
  EXPECT_EQ(ReadBytes(path), "new");
  EXPECT_NE(test_files::Attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// ---- Failures at each step ---------------------------------------------

// Fails the nth call of one step with `error`; `before` runs first at that
// call, standing for what the platform did before it gave up.
class FailNth {
 public:
  FailNth(Step step, int nth, DWORD error, std::function<void()> before = {}) {
    win::faults::SetHook([=, this, count = 0](Step s) mutable -> DWORD {
      if (s != step || ++count != nth) return 0;
      if (before) before();
      fired_ = true;
      return error;
    });
  }
  ~FailNth() { win::faults::SetHook({}); }
  bool fired() const { return fired_; }

 private:
  bool fired_ = false;
};

struct Job {
  const char* name;
  std::function<void(const std::string&, const win::WriteSetup&)> run;
  std::function<std::string(const std::string&)> result;  // the new content
};

const std::vector<Job>& Jobs() {
  static const std::vector<Job> jobs = {
      {"replace",
       [](const std::string& p, const win::WriteSetup& w) {
         win::JournalSlot slot(w.journalFolder);
         batch::ReplaceInFile(batch_test::Path(p), u"foobar", u"bazqux!", false, w, slot);
       },
       [](const std::string& c) { return text::ReplaceAll(c, "foobar", "bazqux!", false); }},
      {"head and tail",
       [](const std::string& p, const win::WriteSetup& w) {
         win::JournalSlot slot(w.journalFolder);
         batch::AddHeadAndTail(batch_test::Path(p), u"HEAD", u"TAIL", w, slot);
       },
       [](const std::string& c) { return "HEAD" + c + "TAIL"; }},
      {"tail only",
       [](const std::string& p, const win::WriteSetup& w) {
         win::JournalSlot slot(w.journalFolder);
         batch::AddHeadAndTail(batch_test::Path(p), u"", u"TAIL", w, slot);
       },
       [](const std::string& c) { return c + "TAIL"; }},
      {"whole content",
       [](const std::string& p, const win::WriteSetup& w) {
         win::ReplaceContentWhole(w, batch_test::Path(p), std::string(3 * kMiB, 'w'));
       },
       [](const std::string&) { return std::string(3 * kMiB, 'w'); }},
  };
  return jobs;
}

// The swap alone: with no journal there is no falling back to a change in
// place, so a failed step shows what the swap itself leaves.
win::WriteSetup SwapOnly(win::SwapMethod swap = win::SwapMethod::kReplaceFile) {
  return win::WriteSetup{swap, L""};
}

std::string SampleContent() {
  std::string content;
  // The job matches case: "FooBar" stays.
  while (content.size() < 3 * kMiB) content += "line with foobar, FooBar\r\n\0"s;
  return content;
}

struct Fault {
  const char* what;
  Step step;
  int nth;
  DWORD error;
  bool targetGone;  // the platform deleted the target before failing
  bool becomesNew;
};

TEST(Faults, EveryFailedStepLeavesTheFileWhollyOldOrNewAndNoTempFile) {
  const std::vector<Fault> faults = {
      {"temp not created", Step::kCreateTemp, 1, ERROR_ACCESS_DENIED, false, false},
      {"first write fails", Step::kWrite, 1, ERROR_DISK_FULL, false, false},
      {"later write fails", Step::kWrite, 2, ERROR_DISK_FULL, false, false},
      {"close fails", Step::kClose, 1, ERROR_DISK_FULL, false, false},
      {"swap held by another", Step::kSwap, 1, ERROR_SHARING_VIOLATION, false, false},
      {"swap refused, move works", Step::kSwap, 1, ERROR_INVALID_PARAMETER, false, true},
      {"swap took the old file away", Step::kSwap, 1, ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, true},
      {"swap left the old file renamed", Step::kSwap, 1, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true,
       true},
      {"swap left both in place", Step::kSwap, 1, ERROR_UNABLE_TO_REMOVE_REPLACED, false, true},
  };
  const std::string content = SampleContent();
  for (const auto& job : Jobs()) {
    for (const auto& f : faults) {
      // The platform's swap is the one step a rename never takes.
      for (win::SwapMethod swap : {win::SwapMethod::kReplaceFile, win::SwapMethod::kRename}) {
        if (swap == win::SwapMethod::kRename && f.step == Step::kSwap) continue;
        const std::string what = std::string(job.name) + ": " + f.what +
                                 (swap == win::SwapMethod::kRename ? " (rename)" : "");
        ScratchFolder folder;
        const std::string path = folder.File("f.txt");
        WriteBytes(path, content);
        bool fired;
        {
          FailNth fail(f.step, f.nth, f.error, [&] {
            if (f.targetGone) DeleteFileA(path.c_str());
          });
          job.run(path, SwapOnly(swap));
          fired = fail.fired();
        }
        // A job with fewer calls of the step than the case names simply succeeds.
        if (f.nth == 1) {
          EXPECT_TRUE(fired) << what;
        }
        const std::string after = ReadBytes(path);
        const bool expectNew = !fired || f.becomesNew;
        EXPECT_TRUE(after == (expectNew ? job.result(content) : content))
            << what << " (" << after.size() << " bytes)";
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"f.txt"}) << what;
      }
    }
  }
}

// Every step of a change in place failing: the file ends wholly old, no
// slot is left in the journal, and where even putting the old bytes back
// failed, the next start does it.
TEST(Faults, EveryFailedStepInPlaceLeavesTheFileWhollyOld) {
  struct InPlaceFault {
    const char* what;
    Step step;
    int nth;
  };
  const std::vector<InPlaceFault> faults = {
      {"journal refused", Step::kJournal, 1},
      {"journal write fails", Step::kWrite, 1},
      {"first write in place fails", Step::kWriteInPlace, 1},
      {"later write in place fails", Step::kWriteInPlace, 2},
      {"cut fails", Step::kCut, 1},
      {"flush fails", Step::kFlush, 1},
  };
  const win::WriteSetup inPlace = TestSetup(win::SwapMethod::kNone);
  // Saved bytes of a small file are kept in memory as well; a large one's
  // are read back from the journal.
  for (const std::string& content : {SampleContent(), std::string("small foobar file\r\n")}) {
    for (const auto& job : Jobs()) {
      for (const auto& f : faults) {
        for (bool restoreFails : {false, true}) {
          ScratchFolder folder;
          const std::string path = folder.File("f.txt");
          WriteBytes(path, content);
          bool fired = false;
          win::faults::SetHook([&, count = 0](Step s) mutable -> DWORD {
            if (s == Step::kRestore && restoreFails) return ERROR_DISK_FULL;
            if (s != f.step || ++count != f.nth) return 0;
            fired = true;
            return ERROR_DISK_FULL;
          });
          job.run(path, inPlace);
          win::faults::SetHook({});
          const std::string what = std::string(job.name) + ": " + f.what +
                                   (restoreFails ? ", and putting back fails" : "") +
                                   (content.size() < kMiB ? ", small file" : "");
          if (f.nth == 1) {
            EXPECT_TRUE(fired) << what;
          }
          // A failed putting back leaves the slot for the next start.
          win::RecoverJournal(inPlace.journalFolder);
          const std::string after = ReadBytes(path);
          EXPECT_TRUE(after == (fired ? content : job.result(content)))
              << what << " (" << after.size() << " bytes)";
          EXPECT_EQ(folder.Entries(), std::vector<std::string>{"f.txt"}) << what;
          EXPECT_EQ(test_files::ListFolder(inPlace.journalFolder, L"*.ovj").size(), 0u) << what;
        }
      }
    }
  }
}

// A change whose old bytes could not be put back leaves its entry; the run
// goes on changing the other files, and puts it right at its end.
TEST(Faults, RunGoesOnAfterAnEntryThatCouldNotBePutBack) {
  const win::WriteSetup inPlace = TestSetup(win::SwapMethod::kNone);
  ScratchFolder folder;
  const std::vector<std::string> paths = {folder.File("a.txt"), folder.File("b.txt"), folder.File("c.txt")};
  const std::vector<std::string> old = {"one", "two", "three"};
  for (std::size_t i = 0; i < paths.size(); ++i) WriteBytes(paths[i], old[i]);
  win::faults::SetHook([count = 0](Step s) mutable -> DWORD {
    if (s == Step::kRestore) return ERROR_DISK_FULL;
    return s == Step::kWriteInPlace && ++count == 2 ? ERROR_DISK_FULL : 0;
  });
  const batch::RunReport report = batch::RunAddBatch(batch_test::Listed(paths), u"<", u">", inPlace);
  win::faults::SetHook({});
  ASSERT_EQ(report.unchanged.size(), 1u);
  int failed = -1;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (report.unchanged[0].path == batch_test::Path(paths[i])) {
      failed = static_cast<int>(i);
      EXPECT_EQ(ReadBytes(paths[i]), old[i]) << "put right at the run's end";
    } else {
      EXPECT_EQ(ReadBytes(paths[i]), "<" + old[i] + ">");
    }
  }
  ASSERT_GE(failed, 0);
  ASSERT_EQ(report.recovered.size(), 1u);
  EXPECT_EQ(report.recovered[0].outcome, win::RecoveredFile::Outcome::kPutBack);
  EXPECT_TRUE(report.recovered[0].path == test_files::Widen(paths[static_cast<std::size_t>(failed)]));
}

// Runs every job that swaps in a new file with the hook made for its file,
// and expects the file as it was and nothing else in its folder. The swap is
// the rename: the compatibility layer's own ReplaceFileW leaves a file of
// its own behind when it fails.
void ExpectEveryNewFileJobLeavesFileAlone(
    const std::function<win::faults::Hook(const std::string& path)>& makeHook,
    const std::function<void()>& afterRun = {}) {
  const std::string content = SampleContent();
  for (const auto& job : Jobs()) {
    ScratchFolder folder;
    const std::string path = folder.File("f.txt");
    WriteBytes(path, content);
    win::faults::SetHook(makeHook(path));
    job.run(path, SwapOnly(win::SwapMethod::kRename));
    win::faults::SetHook({});
    if (afterRun) afterRun();
    EXPECT_TRUE(ReadBytes(path) == content) << job.name;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"f.txt"}) << job.name;
  }
}

TEST(Faults, RefusedSwapAndRefusedMoveKeepTheOldFile) {
  ExpectEveryNewFileJobLeavesFileAlone([](const std::string&) {
    return [](Step s) -> DWORD {
      return s == Step::kSwap || s == Step::kMove ? ERROR_ACCESS_DENIED : 0;
    };
  });
}

// Another process takes the file without sharing after it was read and
// before the new content is swapped in: the swap must fail, not force it.
TEST(Faults, FileTakenJustBeforeTheSwapStaysUnchanged) {
  int taken = 0;
  HANDLE holder = INVALID_HANDLE_VALUE;
  ExpectEveryNewFileJobLeavesFileAlone(
      [&](const std::string& path) {
        return [&, path](Step s) -> DWORD {
          if (s == Step::kMove && holder == INVALID_HANDLE_VALUE) {
            holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(holder, INVALID_HANDLE_VALUE);
            ++taken;
          }
          return 0;
        };
      },
      [&] {
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        holder = INVALID_HANDLE_VALUE;
      });
  EXPECT_EQ(taken, 4);
}

}  // namespace
