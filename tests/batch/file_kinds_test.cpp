// Kinds of file that a swap would change in more than their content: each
// is run through the replace batch and checked for its content afterwards,
// its identity, and what it kept. Links and permission bits are made and
// read through the host system, which the compatibility layer under the
// tests lets a Windows program start.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "test_files.h"
#include "win/file_faults.h"
#include "win/long_path.h"
#include "write_setup.h"

using win::SwapMethod;
using test_files::ReadBytes;
using test_files::ScratchFolder;
using batch_test::TestSetup;
using test_files::WriteBytes;

namespace {

const std::string kOld = "one foobar two foobar\r\n";
// Longer than the find text, so that a run swaps where it may: a
// replacement of the same length goes in place wherever a journal can be
// written.
const std::string kNew = "one bazqux!! two bazqux!!\r\n";

std::vector<batch::Unchanged> Replace(const std::vector<text::AnsiText>& paths, SwapMethod swap) {
  return batch::RunReplaceBatch(batch_test::Listed(paths), u"foobar", u"bazqux!!", true, TestSetup(swap))
      .unchanged;
}

const char* Name(SwapMethod swap) {
  switch (swap) {
    case SwapMethod::kReplaceFile: return "ReplaceFileW";
    case SwapMethod::kRename: return "rename";
    case SwapMethod::kNone: return "in place";
  }
  return "?";
}

// The host system's name for a path, from the compatibility layer.
std::string HostPath(const std::string& path) {
  using ToHost = char*(__cdecl*)(const wchar_t*);
  const auto toHost = reinterpret_cast<ToHost>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (toHost == nullptr) return {};
  char* host = toHost(test_files::Widen(path).c_str());
  if (host == nullptr) return {};
  std::string result(host);
  HeapFree(GetProcessHeap(), 0, host);
  return result;
}

// Runs a shell command line on the host and waits for it to end; false
// where that cannot be done. The handle of a host process may be signalled
// before the command ends, so the command itself leaves a mark when done.
// The mark is looked for, not waited on through a change notification of
// its folder: with one the test process ended silently under Wine.
bool Host(const std::string& commandLine) {
  static int counter = 0;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string mark = std::string(temp) + "ostavel-host-" +
                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
  std::string command = "/bin/sh -c \"" + commandLine + "; : > '" + HostPath(mark) + "'\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA("Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 2000; ++i) {
    if (GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES) {
      DeleteFileA(mark.c_str());
      return true;
    }
    Sleep(5);
  }
  return false;
}

// What the host says of a file: its permission bits, or where a link points.
std::string HostAnswer(const std::string& query, const std::string& path, const ScratchFolder& folder) {
  const std::string answer = folder.File("answer.out");
  if (!Host(query + " '" + HostPath(path) + "' > '" + HostPath(answer) + "'")) return "<no host>";
  std::string text = ReadBytes(answer);
  DeleteFileA(answer.c_str());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::uint64_t FileIndex(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

constexpr SwapMethod kSwaps[] = {SwapMethod::kRename, SwapMethod::kReplaceFile};

TEST(FileKinds, HardLinkChangesForEveryNameAndStaysOneFile) {
  for (SwapMethod swap : kSwaps) {
    ScratchFolder folder;
    const std::string a = folder.File("a.txt"), b = folder.File("b.txt");
    WriteBytes(a, kOld);
    ASSERT_TRUE(CreateHardLinkA(b.c_str(), a.c_str(), nullptr));
    const std::uint64_t index = FileIndex(a);
    EXPECT_TRUE(Replace({a}, swap).empty()) << Name(swap);
    EXPECT_EQ(ReadBytes(a), kNew) << Name(swap);
    EXPECT_EQ(ReadBytes(b), kNew) << Name(swap);
    EXPECT_EQ(FileIndex(a), index) << Name(swap);
    EXPECT_EQ(FileIndex(b), index) << Name(swap);
    EXPECT_EQ(folder.Entries().size(), 2u) << Name(swap);
  }
}

TEST(FileKinds, SymbolicLinkIsFollowedAndStaysALink) {
  for (SwapMethod swap : kSwaps) {
    ScratchFolder folder;
    const std::string target = folder.File("target.txt"), link = folder.File("link.txt");
    WriteBytes(target, kOld);
    ASSERT_TRUE(Host("ln -s target.txt '" + HostPath(link) + "'"));
    ASSERT_EQ(HostAnswer("readlink", link, folder), "target.txt");
    EXPECT_TRUE(Replace({link}, swap).empty()) << Name(swap);
    EXPECT_EQ(ReadBytes(target), kNew) << Name(swap);
    EXPECT_EQ(HostAnswer("readlink", link, folder), "target.txt") << Name(swap);
    EXPECT_EQ(folder.Entries().size(), 2u) << Name(swap);
  }
}

// A holder that shares reading and writing, and one (a logger, say) that
// shares even the file's removal: a swap would leave either writing into a
// file that no longer has the name.
TEST(FileKinds, FileHeldBySharingReaderAndWriterIsChangedInPlace) {
  for (DWORD share : {FILE_SHARE_READ | FILE_SHARE_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}) {
    for (SwapMethod swap : kSwaps) {
      const std::string what = std::string(Name(swap)) + (share & FILE_SHARE_DELETE ? ", removal shared" : "");
      ScratchFolder folder;
      const std::string path = folder.File("held.txt");
      WriteBytes(path, kOld);
      const std::uint64_t index = FileIndex(path);
      HANDLE other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(other, INVALID_HANDLE_VALUE);
      EXPECT_TRUE(Replace({path}, swap).empty()) << what;
      // The other program sees the new bytes through its own handle.
      char seen[64] = {};
      DWORD got = 0;
      SetFilePointer(other, 0, nullptr, FILE_BEGIN);
      ReadFile(other, seen, sizeof seen, &got, nullptr);
      CloseHandle(other);
      EXPECT_EQ(std::string(seen, got), kNew) << what;
      EXPECT_EQ(FileIndex(path), index) << what;
      EXPECT_EQ(folder.Entries().size(), 1u) << what;
    }
  }
}

// Another program writes to the file after the job has read it and before
// the change goes in: in place before the first byte is written, in a swap
// just before the swap. Its write stays; the file is named with the reason.
TEST(FileKinds, FileAnotherProgramWritesWhileTheJobWorksIsLeftAsItWas) {
  struct Write {
    const char* what;
    LONG at;  // -1: appended
  };
  const Write writes[] = {{"appended", -1}, {"overwritten, same length", 4}};
  for (SwapMethod swap : {SwapMethod::kRename, SwapMethod::kReplaceFile, SwapMethod::kNone}) {
    for (const Write& write : writes) {
      const std::string what = std::string(Name(swap)) + ", " + write.what;
      ScratchFolder folder;
      const std::string path = folder.File("busy.txt");
      WriteBytes(path, kOld);
      std::string theirs = kOld;
      if (write.at < 0) theirs += "X";
      else theirs[static_cast<std::size_t>(write.at)] = 'X';
      bool wrote = false;
      win::faults::SetHook([&](win::faults::Step s) -> DWORD {
        if (wrote || (s != win::faults::Step::kJournal && s != win::faults::Step::kFlushNew)) return 0;
        wrote = true;
        HANDLE other = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(other, INVALID_HANDLE_VALUE) << what;
        FILETIME before{};
        GetFileTime(other, nullptr, nullptr, &before);
        DWORD n = 0;
        SetFilePointer(other, write.at < 0 ? 0 : write.at, nullptr, write.at < 0 ? FILE_END : FILE_BEGIN);
        WriteFile(other, "X", 1, &n, nullptr);
        // Its time of last writing a second later, as any clock shows a
        // write that comes after the program opened the file.
        ULARGE_INTEGER later{{before.dwLowDateTime, before.dwHighDateTime}};
        later.QuadPart += 10'000'000;
        const FILETIME written{later.LowPart, later.HighPart};
        SetFileTime(other, nullptr, nullptr, &written);
        CloseHandle(other);
        return 0;
      });
      const auto unchanged = Replace({path}, swap);
      win::faults::SetHook({});
      EXPECT_TRUE(wrote) << what;
      ASSERT_EQ(unchanged.size(), 1u) << what;
      EXPECT_EQ(unchanged[0].reason, batch::Reason::kChangedMeanwhile) << what;
      EXPECT_EQ(ReadBytes(path), theirs) << what;
      EXPECT_EQ(folder.Entries().size(), 1u) << what;
    }
  }
}

// Changes that go in place only because that writes less (a replace of the
// same length, a tail alone, a change near the end) are swapped in where the
// journal cannot be written.
TEST(FileKinds, ChangesInPlaceForTheirCostAloneAreSwappedWithoutAJournal) {
  struct Case {
    const char* what;
    std::function<batch::RunReport(const std::vector<text::WideText>&, const win::WriteSetup&)> run;
    std::string after;
  };
  // Long enough that a change near its end begins past the first piece read.
  const std::string lead(3u << 20, 'x');
  const std::string old = lead + " foobar";
  const std::vector<Case> cases = {
      {"same length",
       [](const auto& listed, const auto& setup) { return batch::RunReplaceBatch(listed, u"foobar", u"bazqux", true, setup); },
       lead + " bazqux"},
      {"near the end",
       [](const auto& listed, const auto& setup) { return batch::RunReplaceBatch(listed, u"foobar", u"z", true, setup); },
       lead + " z"},
      {"tail alone",
       [](const auto& listed, const auto& setup) { return batch::RunAddBatch(listed, u"", u"TAIL", setup); },
       old + "TAIL"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    const std::string path = folder.File("f.txt"), notAFolder = folder.File("journal");
    WriteBytes(path, old);
    WriteBytes(notAFolder, "a file where the journal's folder would be");
    const win::WriteSetup setup{SwapMethod::kRename, test_files::Widen(notAFolder)};
    EXPECT_TRUE(c.run(batch_test::Listed({path}), setup).unchanged.empty()) << c.what;
    EXPECT_TRUE(ReadBytes(path) == c.after) << c.what;
  }
}

// A journal that cannot be written is the journal's fault, not the file's:
// the file is left as it was and named with that reason.
TEST(FileKinds, JournalThatCannotBeWrittenIsNamedAsTheReason) {
  ScratchFolder folder;
  const std::string path = folder.File("f.txt"), notAFolder = folder.File("journal");
  WriteBytes(path, kOld);
  WriteBytes(notAFolder, "a file where the journal's folder would be");
  const win::WriteSetup setup{SwapMethod::kNone, test_files::Widen(notAFolder)};
  const auto unchanged =
      batch::RunReplaceBatch(batch_test::Listed({path}), u"foobar", u"bazqux", true, setup).unchanged;
  ASSERT_EQ(unchanged.size(), 1u);
  EXPECT_EQ(unchanged[0].reason, batch::Reason::kNoJournal);
  EXPECT_EQ(ReadBytes(path), kOld);
}

TEST(FileKinds, FileHeldWithoutSharingIsReportedAndUnchanged) {
  for (SwapMethod swap : {SwapMethod::kRename, SwapMethod::kReplaceFile, SwapMethod::kNone}) {
    ScratchFolder folder;
    const std::string held = folder.File("held.txt"), free = folder.File("free.txt");
    WriteBytes(held, kOld);
    WriteBytes(free, kOld);
    HANDLE other = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const auto unchanged = Replace({held, free, folder.File("gone.txt")}, swap);
    CloseHandle(other);
    ASSERT_EQ(unchanged.size(), 1u) << Name(swap);
    EXPECT_EQ(unchanged[0].path, batch_test::Path(held)) << Name(swap);
    EXPECT_EQ(unchanged[0].error, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION)) << Name(swap);
    EXPECT_EQ(ReadBytes(held), kOld) << Name(swap);
    EXPECT_EQ(ReadBytes(free), kNew) << Name(swap);
  }
}

// The rename's check of the access rights sees a private file's bits; the
// execute bit has no place in this platform's view of a file's rights, which
// is why the program changes every file in place here (kNone).
TEST(FileKinds, PermissionBitsAreKept) {
  struct Case {
    const char* mode;
    const char* setup;
    win::WriteSetup write;
  };
  const win::WriteSetup shipped = win::ShippedWriteSetup(batch_test::TestJournalFolder());
  std::vector<Case> cases = {{"600", "rename", TestSetup(SwapMethod::kRename)}};
  for (const char* mode : {"600", "755", "640", "700"}) {
    cases.push_back({mode, "in place", TestSetup(SwapMethod::kNone)});
    cases.push_back({mode, "as shipped", shipped});
  }
  for (const Case& c : cases) {
    const std::string what = std::string(c.mode) + " " + c.setup;
    ScratchFolder folder;
    const std::string path = folder.File("f.sh");
    WriteBytes(path, kOld);
    ASSERT_TRUE(Host(std::string("chmod ") + c.mode + " '" + HostPath(path) + "'"));
    ASSERT_EQ(HostAnswer("stat -c %a", path, folder), c.mode);
    const auto unchanged =
        batch::RunReplaceBatch(batch_test::Listed({path}), u"foobar", u"bazqux!!", true, c.write).unchanged;
    EXPECT_TRUE(unchanged.empty()) << what;
    EXPECT_EQ(ReadBytes(path), kNew) << what;
    EXPECT_EQ(HostAnswer("stat -c %a", path, folder), c.mode) << what;
  }
}

// A folder that refuses new files leaves no room for a swap.
TEST(FileKinds, FolderWithoutRoomForNewFilesGetsTheChangeInPlace) {
  for (SwapMethod swap : kSwaps) {
    ScratchFolder folder;
    const std::string sub = folder.File("ro");
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    const std::string path = sub + "\\f.txt";
    WriteBytes(path, kOld);
    ASSERT_TRUE(Host("chmod 555 '" + HostPath(sub) + "'"));
    const auto unchanged = Replace({path}, swap);
    Host("chmod 755 '" + HostPath(sub) + "'");
    EXPECT_TRUE(unchanged.empty()) << Name(swap);
    EXPECT_EQ(ReadBytes(path), kNew) << Name(swap);
  }
}

// Wide helpers for files under long paths, independent of the code under test.
std::wstring Long(const std::string& path) { return L"\\\\?\\" + test_files::Widen(path); }

TEST(FileKinds, LongPathsAreChanged) {
  for (std::size_t length : {255u, 259u, 300u, 420u}) {
    for (SwapMethod swap : {SwapMethod::kRename, SwapMethod::kReplaceFile, SwapMethod::kNone}) {
      ScratchFolder folder;
      std::string path = folder.path() + "\\";
      std::vector<std::string> made;
      // Folders of 100 characters at most, then a file name to the length.
      while (length - path.size() > 110) {
        path += std::string(100, 'd');
        ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr)) << path.size();
        made.push_back(path);
        path += "\\";
      }
      path += std::string(length - path.size() - 4, 'f') + ".txt";
      ASSERT_EQ(path.size(), length);
      HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << length;
      DWORD written = 0;
      WriteFile(h, kOld.data(), static_cast<DWORD>(kOld.size()), &written, nullptr);
      CloseHandle(h);

      EXPECT_TRUE(Replace({path}, swap).empty()) << length << " " << Name(swap);
      h = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << length;
      char buffer[64] = {};
      DWORD got = 0;
      ReadFile(h, buffer, sizeof buffer, &got, nullptr);
      CloseHandle(h);
      EXPECT_EQ(std::string(buffer, got), kNew) << length << " " << Name(swap);
      DeleteFileW(Long(path).c_str());
      for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(Long(*it).c_str());
    }
  }
}

// Every file the run went through ends with the archive bit set and the
// bits that would keep it from being rewritten cleared, found or not.
TEST(FileKinds, ArchiveBitIsSetOnEveryFileTheRunWentThrough) {
  for (SwapMethod swap : {SwapMethod::kRename, SwapMethod::kNone}) {
    ScratchFolder folder;
    const std::string found = folder.File("found.txt"), none = folder.File("none.txt");
    WriteBytes(found, kOld);
    WriteBytes(none, "nothing here");
    for (const std::string& p : {found, none})
      ASSERT_TRUE(SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(Replace({found, none}, swap).empty()) << Name(swap);
    for (const std::string& p : {found, none})
      EXPECT_EQ(test_files::Attributes(p), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << p << " " << Name(swap);
    EXPECT_EQ(ReadBytes(found), kNew);
  }
}

}  // namespace
