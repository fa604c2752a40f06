#include "win/undo_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "batch/batch_run.h"
#include "test_files.h"
#include "win/file_access.h"
#include "write_setup.h"

namespace {

using test_files::ReadBytes;
using test_files::ScratchFolder;
using test_files::WriteBytes;
using win::UndoEntry;
using win::UndoOutcome;

FILETIME Written(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

bool Same(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A file of the test with what an entry takes of it before the run.
struct Before {
  std::string path;
  std::wstring wide;
  DWORD attributes;
  FILETIME created, written;
};

Before Take(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return {path, win::LongPath(test_files::Wide(path)), data.dwFileAttributes, data.ftCreationTime,
          data.ftLastWriteTime};
}

// The entry for a file as the run left it.
UndoEntry EntryFor(const Before& before, UndoEntry::Kept kept, const win::UndoStore::Place& data,
                   std::uint64_t from) {
  UndoEntry entry;
  entry.path = before.wide;
  entry.kept = kept;
  entry.data = data.data;
  entry.at = data.at;
  entry.size = data.size;
  entry.sum = data.sum;
  entry.from = from;
  entry.attributes = before.attributes;
  entry.created = before.created;
  entry.written = before.written;
  win::FileHandle file(CreateFileW(before.wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  entry.identity = *win::IdentityOf(file.get());
  LARGE_INTEGER size{};
  GetFileSizeEx(file.get(), &size);
  entry.sizeAfter = static_cast<std::uint64_t>(size.QuadPart);
  GetFileTime(file.get(), nullptr, nullptr, &entry.writtenAfter);
  return entry;
}

// Entries come back as added; a torn or damaged tail is left out, with
// everything after it.
TEST(UndoStore, EntriesComeBackWholeOrNotAtAll) {
  ScratchFolder folder;
  const std::wstring where = test_files::Widen(folder.File("undo"));
  UndoEntry first;
  first.path = L"C:\\a\\b.txt";
  first.data = L"1.old";
  first.sizeAfter = 7;
  UndoEntry second = first;
  second.path = L"C:\\a\\文件.txt";
  second.data = L"2.old";
  second.kept = UndoEntry::Kept::kOldBytes;
  second.from = 12345;
  second.attributes = FILE_ATTRIBUTE_HIDDEN;
  second.writtenAfter = {1, 2};
  {
    win::UndoStore store(where);
    ASSERT_TRUE(store.Add(first));
    ASSERT_TRUE(store.Add(second));
    ASSERT_TRUE(store.Flush());
  }
  const std::string entries = folder.File("undo\\entries.ovu");
  const std::string whole = ReadBytes(entries);
  const auto paths = [&] {
    std::vector<std::wstring> paths;
    for (const UndoEntry& e : win::UndoStore(where).Entries()) paths.push_back(e.path);
    return paths;
  };
  EXPECT_EQ(paths(), (std::vector<std::wstring>{first.path, second.path}));
  const std::vector<UndoEntry> read = win::UndoStore(where).Entries();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].from, 12345u);
  EXPECT_EQ(read[1].attributes, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(read[1].kept == UndoEntry::Kept::kOldBytes);
  EXPECT_TRUE(Same(read[1].writtenAfter, {1, 2}));

  const auto changedAt = [&](std::size_t at) {
    std::string changed = whole;
    changed[at] ^= 0x20;
    return changed;
  };
  const struct {
    const char* what;
    std::string bytes;
    std::size_t kept;
  } cases[] = {
      {"torn in the second", whole.substr(0, whole.size() - 3), 1},
      {"a byte of the second changed", changedAt(whole.size() - 5), 1},
      {"a byte of the first's size changed", changedAt(0), 0},
      {"a byte of the first's path changed", changedAt(14), 0},
      {"garbage after both", whole + std::string("\x05\x00\x00", 3), 2},
  };
  for (const auto& c : cases) {
    WriteBytes(entries, c.bytes);
    EXPECT_EQ(win::UndoStore(where).Entries().size(), c.kept) << c.what;
  }
  // The first added again, for the same kept content: it stands in its
  // own place with what it says now.
  WriteBytes(entries, whole);
  first.writtenAfter = {7, 8};
  ASSERT_TRUE(win::UndoStore(where).Add(first));
  EXPECT_EQ(paths(), (std::vector<std::wstring>{first.path, second.path}));
  EXPECT_TRUE(Same(win::UndoStore(where).Entries()[0].writtenAfter, {7, 8}));
}

// A file kept as the old file itself (its swap) and one kept as its old
// bytes from where the change began (in place): each comes back with its
// bytes, attributes and last-write time; one changed since the run, or
// gone, is left alone.
TEST(UndoStore, UndoPutsBackOnlyFilesAsTheRunLeftThem) {
  for (const UndoEntry::Kept kept : {UndoEntry::Kept::kOldFile, UndoEntry::Kept::kOldBytes}) {
    for (const char* after : {"", "changed", "gone", "kept bytes lost"}) {
      if (std::string(after) == "kept bytes lost" && kept != UndoEntry::Kept::kOldBytes) continue;
      SCOPED_TRACE(testing::Message() << static_cast<int>(kept) << " " << after);
      ScratchFolder folder;
      win::UndoStore store(test_files::Widen(folder.File("undo")));
      const std::string path = folder.File("a.txt");
      const std::string old = "head \xC4\xE3\xBA\xC3 foobar tail\r\n";
      WriteBytes(path, old);
      FILETIME past{0x12345678, 0x01D00000};
      {
        win::FileHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        SetFileTime(file.get(), nullptr, nullptr, &past);
      }
      ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
      const Before before = Take(path);
      // The run clears what is in its way, keeps the old content, and
      // changes the file.
      ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE));
      std::optional<win::UndoStore::Place> data;
      if (kept == UndoEntry::Kept::kOldFile) {
        // As a swap does it: the old file kept once the swap is chosen,
        // then the new one renamed over it.
        const std::optional<std::wstring> name = store.KeepOldFile(before.wide);
        ASSERT_TRUE(name);
        data = win::UndoStore::Place{*name, 0, 0};
        WriteBytes(path + ".new", "new content");
        ASSERT_TRUE(win::RenameFile(test_files::Widen(path + ".new"), before.wide, true));
      } else {
        win::FileHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                         nullptr));
        data = store.KeepOldBytes(file.get(), 5);
        ASSERT_TRUE(data);
        ASSERT_TRUE(win::SeekTo(file.get(), 5) && win::WriteAll(file.get(), "XY") && win::CutFile(file.get()));
      }
      const std::string left = ReadBytes(path);
      const UndoEntry entry = EntryFor(before, kept, *data, kept == UndoEntry::Kept::kOldBytes ? 5 : 0);
      ASSERT_TRUE(store.Add(entry));
      ASSERT_TRUE(store.Flush());

      const std::string after_ = after;
      std::string edited;
      if (after_ == "changed") {
        edited = left + "the user's line";
        WriteBytes(path, edited);
      } else if (after_ == "gone") {
        ASSERT_TRUE(DeleteFileA(path.c_str()));
      }
      std::vector<UndoEntry> entries = store.Entries();
      // As a power cut leaves a pack whose bytes never reached the disk: they
      // are not what the entry's checksum says.
      if (after_ == "kept bytes lost" && !entries.empty()) entries[0].sum ^= 1;
      ASSERT_EQ(entries.size(), 1u);
      const UndoOutcome outcome = store.Undo(entries[0], batch_test::TestSetup());
      if (after_ == "changed") {
        EXPECT_EQ(outcome, UndoOutcome::kChangedSinceRun);
        EXPECT_EQ(ReadBytes(path), edited);
      } else if (after_ == "gone") {
        EXPECT_EQ(outcome, UndoOutcome::kGone);
        EXPECT_EQ(ReadBytes(path), "<missing>");
      } else if (after_ == "kept bytes lost") {
        EXPECT_EQ(outcome, UndoOutcome::kFailed);
        EXPECT_EQ(ReadBytes(path), left) << "left as the run left it";
      } else {
        EXPECT_EQ(outcome, UndoOutcome::kRestored);
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(test_files::Attributes(path), before.attributes);
        EXPECT_TRUE(Same(Written(path), past));
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      }
    }
  }
}

}  // namespace

namespace {

// A run's log: the first file kept clears what the run before kept; old
// bytes count against the limit, and so does an old file kept by a second
// name (its room stays taken); past the limit a file is changed without
// being kept, and counted.
TEST(UndoLog, KeepsWithinItsLimitAndStartsAfresh) {
  ScratchFolder folder;
  const std::wstring where = test_files::Widen(folder.File("undo"));
  {
    win::UndoStore earlier(where);
    UndoEntry old;
    old.path = L"C:\\earlier.txt";
    old.data = L"1.old";
    ASSERT_TRUE(earlier.Add(old));
  }
  ASSERT_EQ(win::UndoStore(where).Entries().size(), 1u);
  const std::string a = folder.File("a.txt"), b = folder.File("b.txt"), c = folder.File("c.txt");
  for (const std::string* path : {&a, &b, &c}) WriteBytes(*path, "0123456789");

  win::UndoLog log(where, 12);
  const auto keepBytes = [&](const std::string& path) {
    win::FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return log.KeepOldBytes(file.get(), 2, 10);
  };
  const auto entry = [&](const std::optional<win::UndoStore::Place>& data,
                          const std::string& path) -> std::optional<UndoEntry> {
    if (!data) return std::nullopt;
    UndoEntry e;
    e.path = win::LongPath(test_files::Wide(path));
    e.data = data->data;
    e.at = data->at;
    e.size = data->size;
    return e;
  };
  const std::optional<win::UndoStore::Place> first = keepBytes(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(win::UndoStore(where).Entries().size(), 0u) << "the earlier run's entries are gone";
  EXPECT_EQ(first->size, 8u);
  const std::optional<win::UndoStore::Place> second = keepBytes(b);  // 8 more bytes: past 12
  EXPECT_FALSE(second);
  log.Changed(entry(first, a));
  log.Changed(entry(second, b));
  // 10 bytes more by a second name: past 12, and nothing of it stays.
  const std::size_t held = test_files::ListFolder(where).size();
  EXPECT_FALSE(log.KeepOldFile(win::LongPath(test_files::Wide(c))));
  EXPECT_EQ(test_files::ListFolder(where).size(), held);
  log.Changed(std::nullopt);
  const std::string d = folder.File("d.txt");
  WriteBytes(d, "0123");
  const std::optional<std::wstring> linked = log.KeepOldFile(win::LongPath(test_files::Wide(d)));
  ASSERT_TRUE(linked) << "4 bytes more: 12 in all";
  log.Changed(entry(win::UndoStore::Place{*linked, 0, 0}, d));
  ASSERT_TRUE(log.Finish());
  EXPECT_EQ(ReadBytes(test_files::Narrow(where) + "\\" + test_files::Narrow(first->data)), "23456789")
      << "the pack holds the old bytes";
  EXPECT_EQ(log.changed(), 4u);
  EXPECT_EQ(log.kept(), 2u);
  EXPECT_EQ(win::UndoStore(where).Entries().size(), 2u);
}

// A run that changes a file but keeps nothing of it (past its limit) still
// ends the undo of the run before: that run is no longer the last.
TEST(UndoLog, AChangeKeptOrNotEndsTheUndoOfTheRunBefore) {
  ScratchFolder folder;
  const std::wstring where = test_files::Widen(folder.File("undo"));
  const std::string file = folder.File("a.txt");
  WriteBytes(file, "foobar " + std::string(100 << 10, 'x'));
  // In place: its old bytes count against the limit.
  win::WriteSetup setup = batch_test::TestSetup(win::SwapMethod::kNone);
  for (const std::uint64_t limit : {std::uint64_t{1} << 30, std::uint64_t{0}}) {
    win::UndoLog log(where, limit);
    setup.undo = &log;
    batch::RunReplaceBatch(batch_test::Listed({file}), u"foobar", u"foobar!", true, setup);
    EXPECT_EQ(log.changed(), 1u);
    EXPECT_EQ(log.kept(), limit > 0 ? 1u : 0u);
  }
  EXPECT_EQ(win::UndoStore(where).Entries().size(), 0u);
}

// An undo reads a change's old bytes whole, so a change in place of more
// than 64 MiB of a file is made without them, and counted; one that begins
// late enough in a large file is kept (the change begins where the run's
// read of unchanged bytes ends, a piece before the occurrence at most).
// A replace of the same length keeps only what it overwrites.
TEST(UndoLog, AChangeInPlaceOfMoreThanItsBoundIsMadeWithoutUndoData) {
  ScratchFolder folder;
  const std::size_t bound = win::UndoLog::kMostInPlace;
  const std::string whole = folder.File("whole.txt"), late = folder.File("late.txt");
  std::string content(bound + 4096, 'x');
  content.replace(0, 6, "foobar");
  WriteBytes(whole, content);
  content.replace(0, 6, "xxxxxx");
  content.replace(std::size_t{8} << 20, 6, "foobar");
  WriteBytes(late, content);
  win::WriteSetup setup = batch_test::TestSetup(win::SwapMethod::kNone);
  {  // a run and its log
    win::UndoLog log(test_files::Widen(folder.File("undo")), std::uint64_t{1} << 32);
    setup.undo = &log;
    batch::RunReplaceBatch(batch_test::Listed({whole, late}), u"foobar", u"bazqux!", true, setup);
    EXPECT_EQ(ReadBytes(whole).substr(0, 7), "bazqux!") << "changed all the same";
    EXPECT_EQ(log.changed(), 2u);
    EXPECT_EQ(log.kept(), 1u);
  }
  const std::vector<UndoEntry> entries = win::UndoStore(test_files::Widen(folder.File("undo"))).Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].path.ends_with(L"\\late.txt")) << test_files::Narrow(entries[0].path);
  EXPECT_EQ(entries[0].from + entries[0].size, bound + 4096) << "kept from where the change began";
  EXPECT_GT(entries[0].from, 0u);

  // A replace of the same length keeps its ranges' old bytes alone, however
  // large the file.
  {
    win::UndoLog again(test_files::Widen(folder.File("undo")), std::uint64_t{1} << 32);
    setup.undo = &again;
    batch::RunReplaceBatch(batch_test::Listed({whole}), u"bazqux!", u"BAZQUX!", true, setup);
    EXPECT_EQ(ReadBytes(whole).substr(0, 7), "BAZQUX!");
    ASSERT_EQ(again.kept(), 1u);
  }
  const std::vector<UndoEntry> patched = win::UndoStore(test_files::Widen(folder.File("undo"))).Entries();
  ASSERT_EQ(patched.size(), 1u);
  EXPECT_EQ(patched[0].kept, UndoEntry::Kept::kOldPatches);
  EXPECT_LT(patched[0].size, 4096u);
  ASSERT_EQ(win::UndoStore(test_files::Widen(folder.File("undo"))).UndoAll(setup).at(0).outcome,
            UndoOutcome::kRestored);
  EXPECT_EQ(ReadBytes(whole).substr(0, 7), "bazqux!");
}

}  // namespace

namespace {

// A run with an undo log keeps what undoes each file whose content it
// changes (not held in a batch: files above the small-file size), by the way
// it changed it; undoing every entry puts each file back whole, attributes
// and last-write time included.
TEST(UndoLog, ARunsChangesComeUndone) {
  ScratchFolder folder;
  const std::string big(100 << 10, 'x');
  const std::string swapped = folder.File("swapped.txt"), linked = folder.File("linked.txt"),
                    same = folder.File("same.txt"), none = folder.File("none.txt");
  // Small files go in as groups: one changed near its end, one by its
  // occurrences alone (with the replace of the same length).
  const std::string smallEnd = folder.File("small end.txt"), smallSome = folder.File("small some.txt");
  const std::map<std::string, std::string> before = {
      {swapped, "foobar " + big}, {linked, big + " foobar"}, {same, "a foobar " + big}, {none, big},
      {smallEnd, std::string(2000, 's') + " foobar"}, {smallSome, "x foobar y foobar z" + std::string(2000, 's')}};
  for (const auto& [path, content] : before) WriteBytes(path, content);
  ASSERT_TRUE(CreateHardLinkA(folder.File("other name.txt").c_str(), linked.c_str(), nullptr));
  ASSERT_TRUE(SetFileAttributesA(swapped.c_str(), FILE_ATTRIBUTE_HIDDEN));
  std::map<std::string, FILETIME> written;
  for (const auto& [path, content] : before) written[path] = Written(path);

  const std::wstring where = test_files::Widen(folder.File("undo"));
  // "foobar!" changes the swapped file again at its second listing;
  // "bazqux" (the same length) finds nothing left there.
  for (const auto& [replacement, changes] : {std::pair{"foobar!", 6u}, std::pair{"bazqux", 5u}}) {
    SCOPED_TRACE(replacement);
    {  // the run, and its log with it
      win::UndoLog log(where, 1u << 30);
      win::WriteSetup setup = batch_test::TestSetup();
      setup.undo = &log;
      // The swapped file twice, the second time by another spelling.
      std::string upper = swapped;
      for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      const std::vector<std::string> listed = {swapped, linked, same, none, smallEnd, smallSome, upper};
      batch::RunReplaceBatch(batch_test::Listed(listed), u"foobar", test_files::Wide(replacement), true, setup);
      EXPECT_EQ(log.changed(), changes);
      EXPECT_EQ(log.kept(), changes);
      for (const auto& [path, content] : before) {
        if (path != none) {
          EXPECT_NE(ReadBytes(path), content) << path;
        }
      }
    }
    win::UndoStore store(where);
    ASSERT_EQ(store.Entries().size(), changes);
    const auto undone = store.UndoAll(batch_test::TestSetup());
    ASSERT_EQ(undone.size(), changes);
    for (const auto& each : undone)
      EXPECT_EQ(each.outcome, UndoOutcome::kRestored) << test_files::Narrow(each.entry.path);
    EXPECT_EQ(store.Entries().size(), 0u) << "an undo is not undone";
    // A file without an occurrence only had its time moved: no part of an undo.
    for (const auto& [path, content] : before) {
      EXPECT_TRUE(ReadBytes(path) == content) << path;
      if (path != none) {
        EXPECT_TRUE(Same(Written(path), written[path])) << path;
      }
    }
    EXPECT_EQ(test_files::Attributes(swapped) & FILE_ATTRIBUTE_HIDDEN, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(ReadBytes(folder.File("other name.txt")) == before.at(linked)) << "the other name too";
  }
}

}  // namespace

namespace {

// Every kind of run the program makes, each way of putting changes in,
// over files in the encodings people use and files that must be changed in
// place (a second hard link, held open by another program): the undo puts
// every file back with its bytes, attributes and last-write time.
TEST(UndoLog, EveryKindOfRunComesUndone) {
  struct Run {
    const char* name;
    bool add;
    const char16_t* find;
    const char16_t* replacement;
  };
  const Run runs[] = {{"replace, longer", false, u"\u4F60\u597D", u"\u518D\u89C1\u4E86"},
                      {"replace, same length", false, u"\u4F60\u597D", u"\u518D\u89C1"},
                      {"add", true, u"\u5934\r\n", u"\r\n\u5C3E"}};
  // 你好 in GBK, UTF-8 with and without its mark, UTF-16 LE.
  const std::string big(70 << 10, 'x');
  const std::map<std::string, std::string> contents = {
      {"gbk.txt", "a \xC4\xE3\xBA\xC3 b" + big},
      {"utf8.txt", "\xEF\xBB\xBF" "a \xE4\xBD\xA0\xE5\xA5\xBD b" + big},
      {"utf8 plain.txt", big + "a \xE4\xBD\xA0\xE5\xA5\xBD b"},
      {"utf16.txt", std::string("\xFF\xFE" "a\0 \0\x60\x4F\x7D\x59 \0b\0", 14)},
      {"linked.txt", "a \xC4\xE3\xBA\xC3 b" + big},
      {"held.txt", "a \xC4\xE3\xBA\xC3 b small"}};
  for (const Run& run : runs) {
    for (const auto& [method, setupOf] :
         {std::pair{"shipped", &win::ShippedWriteSetup}, std::pair{"in place", +[](std::wstring journal) {
            return win::WriteSetup{win::SwapMethod::kNone, std::move(journal)};
          }}}) {
      SCOPED_TRACE(std::string(run.name) + ", " + method);
      ScratchFolder folder;
      std::map<std::string, Before> before;
      std::vector<std::string> listed;
      for (const auto& [name, content] : contents) {
        const std::string path = folder.File(name);
        WriteBytes(path, content);
        FILETIME past{0x12345678, 0x01D00000};
        win::FileHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        SetFileTime(file.get(), nullptr, nullptr, &past);
        file.reset();
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
        before.emplace(path, Take(path));
        listed.push_back(path);
      }
      ASSERT_TRUE(CreateHardLinkA(folder.File("other name.txt").c_str(), folder.File("linked.txt").c_str(), nullptr));
      win::WriteSetup setup = setupOf(test_files::Widen(folder.File("journal")));
      const std::wstring where = setup.journalFolder + L"\\undo";
      {
        win::FileHandle held(CreateFileA(folder.File("held.txt").c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
        win::UndoLog log(where, 1u << 30);
        setup.undo = &log;
        const batch::RunReport report = run.add ? batch::RunAddBatch(batch_test::Listed(listed), run.find, run.replacement, setup)
                                       : batch::RunReplaceBatch(batch_test::Listed(listed), run.find, run.replacement,
                                                                true, setup);
        EXPECT_TRUE(report.unchanged.empty());
        EXPECT_EQ(log.kept(), contents.size());
      }
      for (const auto& [path, was] : before) EXPECT_NE(ReadBytes(path), contents.at(path.substr(path.rfind('\\') + 1))) << path;
      setup.undo = nullptr;
      for (const auto& each : win::UndoStore(where).UndoAll(setup))
        EXPECT_EQ(each.outcome, UndoOutcome::kRestored) << test_files::Narrow(each.entry.path);
      for (const auto& [path, was] : before) {
        EXPECT_EQ(ReadBytes(path), contents.at(path.substr(path.rfind('\\') + 1))) << path;
        EXPECT_EQ(test_files::Attributes(path), was.attributes) << path;
        EXPECT_TRUE(Same(Written(path), was.written)) << path;
      }
      EXPECT_EQ(ReadBytes(folder.File("other name.txt")), contents.at("linked.txt")) << "the other name too";
    }
  }
}

}  // namespace

namespace {

// Names that the code page cannot hold, and two that it folds together
// (¥ beside ￥): each file comes back by its own name, the other untouched
// by the other's undo.
TEST(UndoLog, FilesOfAnyNameComeBackByTheirOwnNames) {
  const char16_t* const names[] = {u"\uD55C\uAD6D\uC5B4.txt", u"\U0001F600 smile.txt", u"\u00A5 yen.txt",
                                   u"\uFFE5 yen.txt"};
  for (const win::SwapMethod swap : {win::SwapMethod::kRename, win::SwapMethod::kNone}) {
    SCOPED_TRACE(swap == win::SwapMethod::kNone ? "in place" : "swapped");
    ScratchFolder folder;
    std::vector<text::WideText> listed;
    for (std::size_t i = 0; i < std::size(names); ++i) {
      listed.push_back(folder.File(names[i]));
      WriteBytes(listed.back(), "file " + std::to_string(i) + " foobar");
    }
    win::WriteSetup setup = batch_test::TestSetup(swap);
    setup.journalFolder = test_files::Widen(folder.File("journal"));
    const std::wstring where = setup.journalFolder + L"\\undo";
    {
      win::UndoLog log(where, 1u << 30);
      setup.undo = &log;
      batch::RunReplaceBatch(listed, u"foobar", u"\u66FF\u6362", true, setup);
      EXPECT_EQ(log.kept(), std::size(names));
    }
    for (std::size_t i = 0; i < listed.size(); ++i)
      ASSERT_NE(ReadBytes(listed[i]), "file " + std::to_string(i) + " foobar");
    setup.undo = nullptr;
    for (const auto& each : win::UndoStore(where).UndoAll(setup))
      EXPECT_EQ(each.outcome, UndoOutcome::kRestored) << test_files::Narrow(each.entry.path);
    for (std::size_t i = 0; i < listed.size(); ++i)
      EXPECT_EQ(ReadBytes(listed[i]), "file " + std::to_string(i) + " foobar");
  }
}

}  // namespace
