// What the journal does with a change that was interrupted: put back what the
// change itself left, keep aside what someone changed since, wait for what
// cannot be reached, and do no harm with a record that is torn or foreign.
#include "win/recovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "test_files.h"
#include "text/encoding.h"
#include "win/file_faults.h"
#include "win/journal_record.h"
#include "write_setup.h"

using test_files::ReadBytes;
using test_files::ScratchFolder;
using test_files::Widen;
using test_files::WriteBytes;
using win::RecoveredFile;
using win::faults::Step;
using Outcome = win::RecoveredFile::Outcome;

namespace {

std::string OldContent() {
  std::string content;
  for (int i = 0; content.size() < (5u << 19); ++i)
    content += "line " + std::to_string(i) + " with foobar and \xC4\xE3\xBA\xC3 in it\r\n";
  return content;
}

struct Job {
  const char* name;
  std::function<void(const std::string& path, const win::WriteSetup&)> run;
  bool patches = false;  // writes over the occurrences alone, journaling only them
};

const std::vector<Job>& InPlaceJobs() {
  static const std::vector<Job> jobs = {
      {"longer replace",
       [](const std::string& p, const win::WriteSetup& w) {
         win::JournalSlot slot(w.journalFolder);
         batch::ReplaceInFile(batch_test::Path(p), u"foobar", u"bazqux!!", false, w, slot);
       }},
      {"shorter replace",
       [](const std::string& p, const win::WriteSetup& w) {
         win::JournalSlot slot(w.journalFolder);
         batch::ReplaceInFile(batch_test::Path(p), u"foobar", u"z", false, w, slot);
       }},
      {"head and tail",
       [](const std::string& p, const win::WriteSetup& w) {
         win::JournalSlot slot(w.journalFolder);
         batch::AddHeadAndTail(batch_test::Path(p), u"HEAD\r\n", u"TAIL", w, slot);
       }},
      {"replace of the same length",
       [](const std::string& p, const win::WriteSetup& w) {
         win::JournalSlot slot(w.journalFolder);
         batch::ReplaceInFile(batch_test::Path(p), u"foobar", u"bazqux", false, w, slot);
       },
       true},
  };
  return jobs;
}

// Stops an in-place change partway as a kill would: what it wrote stays,
// and so does its entry in the journal. A change of whole content is
// stopped at its second write into the file; one of patches writes them all
// at one step, which a fault stops halfway.
void Interrupt(const Job& job, const std::string& path, const std::wstring& journal) {
  const int stopAt = job.patches ? 1 : 2;
  win::faults::SetHook([count = 0, stopAt](Step s) mutable -> DWORD {
    if (s == Step::kRestore) return ERROR_IO_DEVICE;
    return s == Step::kWriteInPlace && ++count == stopAt ? ERROR_IO_DEVICE : 0;
  });
  job.run(path, win::WriteSetup{win::SwapMethod::kNone, journal});
  win::faults::SetHook({});
}

std::vector<std::wstring> Slots(const std::wstring& journal) {
  std::vector<std::wstring> slots;
  for (const test_files::Entry& slot : test_files::ListFolder(journal, L"*.ovj")) slots.push_back(journal + L"\\" + slot.name);
  return slots;
}

text::WideText Units(const std::wstring& path) { return text::WideText(path.begin(), path.end()); }
std::string ReadWide(const std::wstring& path) { return ReadBytes(Units(path)); }

// An edit made to the file after the interruption, and what recovery must
// then do.
struct Edit {
  const char* what;
  std::function<void(const std::string& path)> make;
  Outcome outcome;
};

TEST(Recovery, PutsBackOnlyWhatTheChangeItselfLeft) {
  const std::string old = OldContent();
  const std::vector<Edit> edits = {
      {"no edit", [](const std::string&) {}, Outcome::kPutBack},
      {"appended",
       [](const std::string& p) { WriteBytes(p, ReadBytes(p) + "the user's own line\r\n"); },
       Outcome::kKeptAside},
      {"rewritten in place",
       [](const std::string& p) {
         // Where the change wrote or was yet to write: its last "foobar".
         const std::size_t edit = ReadBytes(p).rfind("foobar");
         ASSERT_NE(edit, std::string::npos);
         HANDLE f = CreateFileA(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         ASSERT_NE(f, INVALID_HANDLE_VALUE);
         LARGE_INTEGER at;
         at.QuadPart = static_cast<LONGLONG>(edit);
         DWORD n = 0;
         SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
         WriteFile(f, "EDITED", 6, &n, nullptr);
         CloseHandle(f);
       },
       Outcome::kKeptAside},
      {"shortened",
       [&](const std::string& p) { WriteBytes(p, ReadBytes(p).substr(0, old.size() / 2)); },
       Outcome::kKeptAside},
      {"replaced by another file with the same bytes, as editors save",
       [](const std::string& p) {
         WriteBytes(p + ".new", ReadBytes(p));
         ASSERT_TRUE(MoveFileExA((p + ".new").c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING));
       },
       Outcome::kKeptAside},
      {"moved away", [](const std::string& p) { ASSERT_TRUE(MoveFileA(p.c_str(), (p + ".moved").c_str())); },
       Outcome::kKeptAside},
  };
  for (const Job& job : InPlaceJobs()) {
    for (const Edit& edit : edits) {
      const std::string what = std::string(job.name) + ", " + edit.what;
      ScratchFolder folder, journalFolder;
      const std::wstring journal = Widen(journalFolder.File("journal"));
      const std::string path = folder.File("f.txt");
      WriteBytes(path, old);
      Interrupt(job, path, journal);
      const std::string interrupted = ReadBytes(path);
      ASSERT_NE(interrupted, old) << what;
      ASSERT_EQ(Slots(journal).size(), 1u) << what;
      edit.make(path);
      const std::string edited =
          test_files::Exists(path) ? ReadBytes(path) : ReadBytes(path + ".moved");

      const win::Recovery done = win::RecoverJournal(journal);
      ASSERT_EQ(done.files.size(), 1u) << what;
      const RecoveredFile& file = done.files[0];
      EXPECT_EQ(file.outcome, edit.outcome) << what;
      EXPECT_TRUE(file.path == Widen(path)) << what;
      EXPECT_TRUE(Slots(journal).empty()) << what;
      EXPECT_TRUE(done.waiting.empty()) << what;
      if (edit.outcome == Outcome::kPutBack) {
        EXPECT_TRUE(ReadBytes(path) == old) << what;
        continue;
      }
      // Left exactly as the user left it; the old bytes kept, with a note
      // naming the file and where they begin.
      if (test_files::Exists(path)) {
        EXPECT_TRUE(ReadBytes(path) == edited) << what;
      } else {
        EXPECT_TRUE(ReadBytes(path + ".moved") == edited) << what;
      }
      ASSERT_EQ(file.keptIn.rfind(journal + L"\\", 0), 0u) << what;
      const std::string kept = ReadWide(file.keptIn + L"\\1 f.txt.old");
      ASSERT_FALSE(kept.empty()) << what;
      const std::string note = ReadWide(file.keptIn + L"\\说明.txt");
      EXPECT_EQ(note.rfind("\xEF\xBB\xBF", 0), 0u) << what;
      EXPECT_NE(note.find(text::ToUtf8Kept(test_files::Wide(path))), std::string::npos) << what;
      if (job.patches) {
        // The old bytes of every occurrence, one after another, and where
        // each was.
        std::string occurrences;
        for (std::size_t at = old.find("foobar"); at != std::string::npos; at = old.find("foobar", at + 6))
          occurrences += "foobar";
        EXPECT_TRUE(kept == occurrences) << what;
        EXPECT_NE(note.find(" " + std::to_string(old.find("foobar")) + " "), std::string::npos) << what;
      } else {
        ASSERT_LE(kept.size(), old.size()) << what;
        const std::size_t from = old.size() - kept.size();
        EXPECT_TRUE(old.compare(from, std::string::npos, kept) == 0) << what;
        EXPECT_NE(note.find("第 " + std::to_string(from) + " 字节"), std::string::npos) << what;
      }
      // The folder is never removed by the program.
      win::RecoverJournal(journal);
      EXPECT_FALSE(ReadWide(file.keptIn + L"\\1 f.txt.old").empty()) << what;
    }
  }
}

// A record written by hand, as another program or a torn write might leave it.
void WriteSlot(const std::wstring& journal, const std::wstring& name, win::RecordKind kind,
               const std::string& fields, const std::string& saved, bool tear = false) {
  CreateDirectoryW(journal.c_str(), nullptr);
  win::Checksum sum;
  sum.Add(fields);
  sum.Add(saved);
  const win::RecordHeader header = win::MakeHeader(kind, fields.size(), saved.size(), sum);
  std::string bytes(reinterpret_cast<const char*>(&header), win::kHeaderSize);
  bytes += fields;
  bytes += saved;
  if (tear) bytes.back() ^= 0x20;
  WriteBytes(Units(journal + L"\\" + name), bytes);
}

std::string SavedFields(const std::wstring& target, const std::string& path, std::uint64_t oldSize) {
  win::SavedRecord record;
  record.target = target;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    record.identity = *win::IdentityOf(f);
    CloseHandle(f);
  }
  record.from = 0;
  record.oldSize = oldSize;
  record.recipe.prefix = "HEAD";
  return win::SavedFields(record);
}

// Records that name what the program never changes, or that are torn, are
// dropped and touch nothing; the same record whole and naming the file by
// its full path is acted on, so it is the naming that stops the others.
TEST(Recovery, ForeignAndTornRecordsDoNoHarm) {
  ScratchFolder folder, journalFolder;
  const std::wstring journal = Widen(journalFolder.File("journal"));
  const std::string target = folder.File("f.txt"), bystander = folder.File("important.txt");
  const std::string old = "old content\r\n", interrupted = "HEADcontent\r\n";
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  ASSERT_TRUE(SetCurrentDirectoryA(folder.path().c_str()));

  struct Case {
    const char* what;
    win::RecordKind kind;
    std::string fields;
    bool tear;
  };
  const std::wstring full = L"\\\\?\\" + Widen(target);
  const std::vector<Case> cases = {
      {"a temporary file not of the program's form", win::RecordKind::kTemporary,
       win::TemporaryFields({{full, Widen(bystander)}}), false},
      {"a temporary file of the program's form in another folder", win::RecordKind::kTemporary,
       win::TemporaryFields({{full, Widen(journalFolder.File("~ov1-1.tmp"))}}), false},
      {"the program's own temporary file listed with another program's file", win::RecordKind::kTemporary,
       win::TemporaryFields({{full, L"\\\\?\\" + Widen(folder.File("~ov1-3.tmp"))}, {full, Widen(bystander)}}),
       false},
      {"a relative path", win::RecordKind::kSaved, SavedFields(L"f.txt", target, old.size()), false},
      {"a path relative to a drive's folder", win::RecordKind::kSaved,
       SavedFields(Widen(target).substr(0, 2) + L"f.txt", target, old.size()), false},
      {"a pipe", win::RecordKind::kSaved, SavedFields(L"\\\\.\\pipe\\ostavel-test", target, old.size()), false},
      {"a device", win::RecordKind::kSaved,
       SavedFields(Widen(folder.path()) + L"\\NUL.txt", target, old.size()), false},
      {"a stream", win::RecordKind::kSaved, SavedFields(full + L":s", target, old.size()), false},
      {"a torn record", win::RecordKind::kSaved, SavedFields(full, target, old.size()), true},
  };
  for (const Case& c : cases) {
    WriteBytes(target, interrupted);
    WriteBytes(bystander, "keep me");
    WriteBytes(journalFolder.File("~ov1-1.tmp"), "keep me too");
    WriteBytes(folder.File("~ov1-3.tmp"), "kept with its record refused");
    WriteSlot(journal, L"crafted.ovj", c.kind, c.fields, old, c.tear);
    const win::Recovery done = win::RecoverJournal(journal);
    EXPECT_TRUE(done.files.empty()) << c.what;
    EXPECT_EQ(done.temporariesRemoved, 0) << c.what;
    EXPECT_TRUE(Slots(journal).empty()) << c.what;
    EXPECT_EQ(ReadBytes(target), interrupted) << c.what;
    EXPECT_EQ(ReadBytes(bystander), "keep me") << c.what;
    EXPECT_EQ(ReadBytes(journalFolder.File("~ov1-1.tmp")), "keep me too") << c.what;
    EXPECT_EQ(ReadBytes(folder.File("~ov1-3.tmp")), "kept with its record refused") << c.what;
  }
  SetCurrentDirectoryA(current);

  WriteSlot(journal, L"whole.ovj", win::RecordKind::kSaved, SavedFields(full, target, old.size()), old);
  const win::Recovery done = win::RecoverJournal(journal);
  ASSERT_EQ(done.files.size(), 1u);
  EXPECT_EQ(done.files[0].outcome, Outcome::kPutBack);
  EXPECT_EQ(ReadBytes(target), old);
  const std::string own = folder.File("~ov1-2.tmp");
  WriteBytes(own, "left by a kill");
  WriteSlot(journal, L"temporary.ovj", win::RecordKind::kTemporary,
            win::TemporaryFields({{full, L"\\\\?\\" + Widen(own)}}), "");
  EXPECT_EQ(win::RecoverJournal(journal).temporariesRemoved, 1);
  EXPECT_FALSE(test_files::Exists(own));
}

// The folder of a drive letter that tools/wine-run maps to a folder of the
// prefix, which a test can take away and bring back.
std::wstring MappedDriveFolder() {
  wchar_t prefix[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::wstring folder = L"Z:";
  for (DWORD i = 0; i < n; ++i) folder += prefix[i] == L'/' ? L'\\' : prefix[i];
  return folder + L"\\drive_m";
}

// A file on a drive that is gone at the next start keeps its entry, and no
// run changes it, until the drive is back.
TEST(Recovery, EntryOfAFileOnAMissingDriveWaitsForIt) {
  const std::wstring driveFolder = MappedDriveFolder();
  ASSERT_NE(GetFileAttributesW(L"M:\\"), INVALID_FILE_ATTRIBUTES)
      << "tools/wine-run maps M: to the prefix's drive_m";
  ScratchFolder journalFolder;
  const std::wstring journal = Widen(journalFolder.File("journal"));
  const std::string path = "M:\\recovery-test.txt";
  const std::string old = OldContent();
  WriteBytes(path, old);
  Interrupt(InPlaceJobs()[2], path, journal);
  const std::string interrupted = ReadBytes(path);
  ASSERT_NE(interrupted, old);

  ASSERT_TRUE(MoveFileW(driveFolder.c_str(), (driveFolder + L".away").c_str()));
  win::Recovery done = win::RecoverJournal(journal);
  const bool gone = done.files.size() == 1 && done.files[0].outcome == Outcome::kVolumeMissing;
  const std::size_t slots = Slots(journal).size();
  ASSERT_TRUE(MoveFileW((driveFolder + L".away").c_str(), driveFolder.c_str()));
  EXPECT_TRUE(gone);
  EXPECT_EQ(slots, 1u) << "the saved bytes are kept";
  ASSERT_EQ(done.waiting.size(), 1u);

  done = win::RecoverJournal(journal);
  ASSERT_EQ(done.files.size(), 1u);
  EXPECT_EQ(done.files[0].outcome, Outcome::kPutBack);
  EXPECT_TRUE(done.files[0].path == L"M:\\recovery-test.txt");
  EXPECT_TRUE(ReadBytes(path) == old);
  DeleteFileA(path.c_str());
}

// An entry that waits because its file is held: the next runs leave the file
// alone and say why; once the holder is gone and the user has edited it,
// the edit stays and the old bytes are kept aside.
TEST(Recovery, FileWithAWaitingEntryIsNotChangedUntilItIsResolved) {
  ScratchFolder folder, journalFolder;
  const std::wstring journal = Widen(journalFolder.File("journal"));
  const win::WriteSetup setup{win::SwapMethod::kNone, journal};
  const std::string path = folder.File("f.txt"), other = folder.File("g.txt");
  const std::string old = OldContent();
  WriteBytes(path, old);
  WriteBytes(other, "other");
  Interrupt(InPlaceJobs()[0], path, journal);
  const std::string interrupted = ReadBytes(path);

  HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const batch::RunReport report = batch::RunAddBatch(batch_test::Listed({path, other}), u"<", u">", setup);
  CloseHandle(holder);
  ASSERT_EQ(report.unchanged.size(), 1u);
  EXPECT_EQ(report.unchanged[0].reason, batch::Reason::kWaiting);
  EXPECT_TRUE(report.recovered.empty()) << "an entry that still waits is told by the file it keeps unchanged";
  EXPECT_TRUE(ReadBytes(path) == interrupted);
  EXPECT_EQ(ReadBytes(other), "<other>");
  const win::Recovery stillHeld = [&] {
    HANDLE again = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const win::Recovery r = win::RecoverJournal(journal);
    CloseHandle(again);
    return r;
  }();
  ASSERT_EQ(stillHeld.files.size(), 1u);
  EXPECT_EQ(stillHeld.files[0].outcome, Outcome::kWaiting);
  EXPECT_EQ(stillHeld.files[0].error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  WriteBytes(path, interrupted + "edited since");
  const batch::RunReport next = batch::RunAddBatch(batch_test::Listed({path}), u"<", u">", setup);
  ASSERT_EQ(next.recovered.size(), 1u);
  EXPECT_EQ(next.recovered[0].outcome, Outcome::kKeptAside);
  EXPECT_TRUE(next.unchanged.empty());
  EXPECT_TRUE(ReadBytes(path) == "<" + interrupted + "edited since>");
}

}  // namespace
