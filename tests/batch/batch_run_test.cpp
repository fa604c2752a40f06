/*
 * Drives the replace and add batches over real files in scratch folders, then checks the bytes,
 * attributes, write times and folder contents they leave, as well as the unchanged list and the
 * progress they report. Most tests loop over tables of cases. The cross-batch tests share the
 * Runs() table, whose four runs each turn "a foo" into a known result, so one test body checks
 * every run. Files are written and read as raw bytes, so CR LF, NUL and double-byte content are
 * compared exactly. Checks on the folder's entries show that nothing but the listed files is left
 * beside them.
 */
#include "batch/batch_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_files.h"
#include "text/replace.h"
#include "win/file_access.h"
#include "write_setup.h"

using test_files::Attributes;
using test_files::ReadBytes;
using test_files::ScratchFolder;
using batch_test::TestSetup;
using batch_test::TestSlot;
using test_files::WriteBytes;
using namespace std::string_literals;

namespace {

// Sizes in the large-content tests are offsets from this: kMiB + 300 is 1048876 bytes.
constexpr std::size_t kMiB = 1u << 20;

// Runs the replace batch over one file holding `content`; answers the file
// afterwards and checks that nothing but the file is left in the folder.
std::string ReplacedContent(const std::string& content, std::string_view find,
                            std::string_view replacement, bool exact) {
  // A fresh scratch folder for each call, so Entries() sees only what this one run leaves.
  ScratchFolder folder;
  const std::string path = folder.File("a.txt");
  WriteBytes(path, content);
  batch::RunReplaceBatch(batch_test::Listed({path}), batch_test::Box(find), batch_test::Box(replacement), exact, TestSetup());
  // EXPECT rather than ASSERT, so the content is still returned and the caller's comparison still
  // reports.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.txt"});
  return ReadBytes(path);
}

// `what` is only a label streamed into failure messages. The texts are std::string, so ""s
// literals can carry NUL bytes.
struct ReplaceCase {
  const char* what;
  std::string content, find, replacement;
  bool exact;
  std::string expected;
};

TEST(ReplaceBatch, ReplacesInEachFileAsReplaceAllWould) {
  // The ""s literals keep their embedded NULs, which a plain const char* would cut at the first
  // zero. The CR LF case also shows that a lone \n and a lone \r are left alone.
  const std::vector<ReplaceCase> cases = {
      {"exact leaves other case", "abc ABC Abc", "abc", "x", true, "x ABC Abc"},
      {"ignore case takes every case", "abc ABC Abc", "abc", "x", false, "x x x"},
      {"CR LF matches CR LF only", "a\nb\r\nc\rd\r\n", "\r\n", "|", true, "a\nb|c\rd|"},
      {"no occurrence keeps bytes", "nothing here\r\n", "foobar", "x", true, "nothing here\r\n"},
      {"NUL bytes are ordinary", "a\0foo\0\0foo"s, "foo", "b\0r"s, true, "a\0b\0r\0\0b\0r"s},
      {"find across a NUL", "x\0y x\0y"s, "\0y"s, "-", true, "x- x-"},
      {"second byte of a pair is no start", "\xB0\x41\x41", "A", "-", true, "\xB0\x41-"},
      {"empty replacement deletes", "a-b-c", "-", "", true, "abc"},
      {"empty file", "", "a", "b", true, ""},
  };
  // Every case runs in its own folder through ReplacedContent, so one failing case does not
  // disturb the next.
  for (const auto& c : cases)
    EXPECT_EQ(ReplacedContent(c.content, c.find, c.replacement, c.exact), c.expected) << c.what;
}

// Content larger than one piece: occurrences right across the 1 MiB boundary
// and at both ends, and a first occurrence only in a later piece.
TEST(ReplaceBatch, LargeFileIsProcessedWhole) {
  struct Large {
    const char* what;
    std::string content, find, replacement;
  };
  std::string across(kMiB + 300, 'x');
  // Six-byte occurrences at 0, at kMiB - 3 (covering bytes kMiB - 3 to kMiB + 2, so across the
  // boundary), at kMiB - 300, and at kMiB + 290 (ending at kMiB + 296, four bytes before the end).
  for (std::size_t at : {std::size_t{0}, kMiB - 3, kMiB - 300, kMiB + 290}) across.replace(at, 6, "foobar");
  // 3 MiB of 'y' with a single occurrence at 2 MiB + 7, so the first two pieces hold no match at
  // all.
  std::string late(3 * kMiB, 'y');
  late.replace(2 * kMiB + 7, 6, "foobar");
  // The occurrence fills the last six bytes, ending exactly at size kMiB + 10.
  std::string tailOnly(kMiB + 10, 'z');
  tailOnly.replace(tailOnly.size() - 6, 6, "foobar");
  std::string pairs;  // double-byte text whose pairs straddle the boundary
  while (pairs.size() < kMiB + 100) pairs += "\xB0\x66oobar foobar";
  // Every byte is a match. 2097157 'a's each become 200 'L's, so the output is 419431400 bytes.
  std::string dense(2 * kMiB + 5, 'a');
  const std::vector<Large> cases = {
      {"across the boundary", across, "foobar", "bazqux"},
      {"first occurrence in a later piece", late, "foobar", "Q"},
      {"only at the very end", tailOnly, "foobar", "<done>"},
      {"pairs across the boundary", pairs, "foobar", "1"},
      {"replacement far longer than the find text", dense, "a", std::string(200, 'L')},
  };
  for (const auto& c : cases) {
    // The reference comes from text::ReplaceAll over the whole string at once. The ASSERT below
    // makes sure each case really changes something, so equality cannot pass on untouched content.
    const std::string expected = text::ReplaceAll(c.content, c.find, c.replacement, false);
    ASSERT_NE(expected, c.content) << c.what;
    const std::string got = ReplacedContent(c.content, c.find, c.replacement, true);
    // Sizes are compared first, and then the contents through EXPECT_TRUE, so a failure does not
    // print megabytes of text.
    EXPECT_EQ(got.size(), expected.size()) << c.what;
    EXPECT_TRUE(got == expected) << c.what;
  }
}

TEST(ReplaceBatch, NoOccurrenceKeepsBytesAndMovesWriteTime) {
  ScratchFolder folder;
  const std::string path = folder.File("a.txt");
  const std::string content(kMiB + 5, 'q');
  WriteBytes(path, content);
  FILETIME old{};  // an old time, so that a new one is seen whatever the clock
  old.dwHighDateTime = 0x01000000;
  // Opened with only FILE_WRITE_ATTRIBUTES and no sharing, then closed before the batch runs so
  // the batch can open the file.
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The null creation and access times are left as they were; only the last write time is set.
  SetFileTime(h, nullptr, nullptr, &old);
  CloseHandle(h);
  const ULONGLONG before = test_files::LastWriteTime(path);
  // The content holds no "foobar" and is larger than one piece. The run still moves the write
  // time, though every byte stays the same.
  batch::RunReplaceBatch(batch_test::Listed({path}), u"foobar", u"x", true, TestSetup());
  EXPECT_TRUE(ReadBytes(path) == content);
  EXPECT_GT(test_files::LastWriteTime(path), before);
  EXPECT_EQ(folder.Entries().size(), 1u);
}

struct AddCase {
  const char* what;
  std::string content, head, tail, expected;
};

TEST(AddBatch, PutsHeadFirstAndTailLast) {
  // The NUL sits at offset kMiB, the first byte past the 1 MiB boundary, to show that it is
  // carried across pieces.
  std::string big(kMiB + 3, 'b');
  big[kMiB] = '\0';
  const std::vector<AddCase> cases = {
      {"empty file", "", "H", "T", "HT"},
      {"head and tail", "abc", "H", "T", "HabcT"},
      {"head only", "abc", "H", "", "Habc"},
      {"tail only", "abc", "", "T", "abcT"},
      {"CR LF texts kept as bytes", "x", "h\r\n", "\r\nt", "h\r\nx\r\nt"},
      {"NUL bytes kept", "a\0b\0"s, "H", "T", "Ha\0b\0T"s},
      {"larger than a piece", big, "head\r\n", "\r\ntail", "head\r\n" + big + "\r\ntail"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so the check on its entries sees only this case's file.
    ScratchFolder folder;
    const std::string path = folder.File("a.txt");
    WriteBytes(path, c.content);
    batch::RunAddBatch(batch_test::Listed({path}), batch_test::Box(c.head), batch_test::Box(c.tail), TestSetup());
    EXPECT_TRUE(ReadBytes(path) == c.expected) << c.what;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.txt"}) << c.what;
  }
}

// Both runs over one list; each case says what either run must leave.
using Run = batch::RunReport (*)(const std::vector<text::AnsiText>&);
struct NamedRun {
  const char* name;
  Run run;
  std::string from, to;  // content before and after for an ordinary file
};
// The table is built once on first use. The lambdas capture nothing, so they convert to the plain
// function pointer Run, and TestSetup() is called again on every run.
const std::vector<NamedRun>& Runs() {
  static const std::vector<NamedRun> runs = {
      {"replace", [](const std::vector<text::AnsiText>& p) { return batch::RunReplaceBatch(batch_test::Listed(p), u"foo", u"bar", true, TestSetup()); },
       "a foo", "a bar"},
      {"replace, longer", [](const std::vector<text::AnsiText>& p) { return batch::RunReplaceBatch(batch_test::Listed(p), u"foo", u"bars", true, TestSetup()); },
       "a foo", "a bars"},
      {"add", [](const std::vector<text::AnsiText>& p) { return batch::RunAddBatch(batch_test::Listed(p), u"H", u"T", TestSetup()); }, "a foo",
       "Ha fooT"},
      {"add tail only", [](const std::vector<text::AnsiText>& p) { return batch::RunAddBatch(batch_test::Listed(p), u"", u"T", TestSetup()); },
       "a foo", "a fooT"},
  };
  return runs;
}

TEST(BothBatches, ProcessReadOnlyHiddenSystemFileAndClearAttributes) {
  for (const auto& r : Runs()) {
    ScratchFolder folder;
    const std::string path = folder.File("ro.txt");
    WriteBytes(path, r.from);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                     FILE_ATTRIBUTE_SYSTEM));
    // Proves the read-only bit really blocks an update here. A passing run then shows the batch
    // clears the attributes itself.
    ASSERT_FALSE(win::OpenForUpdate(batch_test::Path(path))) << "read-only must be honoured for this test";
    r.run({path});
    EXPECT_EQ(ReadBytes(path), r.to) << r.name;
    const DWORD attributes = Attributes(path);
    // After the run, none of the three bits remain on the file.
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              0u)
        << r.name;
    EXPECT_EQ(folder.Entries().size(), 1u) << r.name;
  }
}

// Missing and empty paths are passed over; files held open by another
// program are named in list order (not the order of their names, nor the
// order in which workers finished them), and the others are changed.
TEST(BothBatches, SkipMissingPathsAndNameUnchangedFilesInListOrder) {
  for (const auto& r : Runs()) {
    ScratchFolder folder;
    // The names z, m and c are out of alphabetical order, so the expected list tells list order
    // apart from name order.
    const std::vector<std::string> held = {folder.File("z.txt"), folder.File("m.txt"), folder.File("c.txt")};
    const std::string a = folder.File("a.txt"), b = folder.File("b.txt");
    const std::string missing = folder.File("gone.txt");
    std::vector<win::FileHandle> holds;
    for (const std::string* path : {&a, &b, &held[0], &held[1], &held[2]}) WriteBytes(*path, r.from);
    for (const std::string& path : held) {
      // Held with share mode 0, so the batch cannot open these files. The handles close when
      // `holds` is cleared below.
      holds.emplace_back(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(holds.back()) << path;
    }
    // The held files are interleaved with a missing path, an empty row and the two free files, so
    // the skipped rows must not shift the report's order.
    const batch::RunReport report = r.run({held[0], missing, a, "", held[1], b, held[2]});
    std::vector<text::WideText> named;
    for (const batch::Unchanged& u : report.unchanged) named.push_back(u.path);
    EXPECT_EQ(named, batch_test::Listed(held)) << r.name;
    EXPECT_EQ(ReadBytes(a), r.to) << r.name;
    EXPECT_EQ(ReadBytes(b), r.to) << r.name;
    // The run must not create a file at the missing path.
    EXPECT_EQ(ReadBytes(missing), "<missing>") << r.name;
    holds.clear();
    for (const std::string& path : held) EXPECT_EQ(ReadBytes(path), r.from) << r.name;
  }
}

TEST(BothBatches, SameFileListedTwiceIsProcessedTwiceInOrder) {
  ScratchFolder folder;
  const std::string path = folder.File("a.txt");
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  WriteBytes(path, "a");
  // The upper-case spelling names the same file, so there are two passes: "a" becomes "aa", then
  // "aaaa".
  batch::RunReplaceBatch(batch_test::Listed({path, upper}), u"a", u"aa", true, TestSetup());
  EXPECT_EQ(ReadBytes(path), "aaaa");
  batch::RunAddBatch(batch_test::Listed({path, upper}), u"<", u">", TestSetup());
  // The add likewise runs twice: "<aaaa>" after the first pass, then "<<aaaa>>".
  EXPECT_EQ(ReadBytes(path), "<<aaaa>>");
}

// Progress is told on the calling thread only, counts every listed row up
// to the whole list (rows of the other worker too), and for one file counts
// its bytes as they are read.
TEST(BothBatches, TellProgressOnTheCallingThread) {
  ScratchFolder folder;
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back(folder.File("p" + std::to_string(i) + ".txt"));
    WriteBytes(many.back(), "a foo");
  }
  // With this missing row the list holds 41 rows. filesTotal must count it, and filesDone must
  // reach 41.
  many.push_back(folder.File("gone.txt"));
  const std::string big = folder.File("big.txt");
  const DWORD caller = GetCurrentThreadId();
  for (const auto& r : Runs()) {
    SCOPED_TRACE(r.name);
    std::vector<batch::Progress> told;
    bool elsewhere = false;
    const batch::ProgressSink sink = [&](const batch::Progress& p) {
      told.push_back(p);
      elsewhere |= GetCurrentThreadId() != caller;
    };
    // A prefix test, so both the "replace" and the "replace, longer" runs take the replace path.
    const bool replace = std::string(r.name).rfind("replace", 0) == 0;
    const auto run = [&](const std::vector<std::string>& list) {
      told.clear();
      if (replace) batch::RunReplaceBatch(batch_test::Listed(list), u"foo", u"bars", true, TestSetup(), sink);
      else batch::RunAddBatch(batch_test::Listed(list), u"H", u"T", TestSetup(), sink);
    };
    run(many);
    ASSERT_FALSE(told.empty());
    EXPECT_FALSE(elsewhere);
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].filesTotal, many.size());
      if (i > 0) {
        EXPECT_GE(told[i].filesDone, told[i - 1].filesDone);
      }
    }
    EXPECT_EQ(told.back().filesDone, many.size());

    // 3 MiB of 'x' plus "foo" is 3145731 bytes, which bytesTotal must equal.
    WriteBytes(big, std::string(3 * kMiB, 'x') + "foo");
    run({big});
    EXPECT_EQ(told.back().filesDone, 1u);
    if (!replace) continue;  // an add is told by files alone
    ASSERT_GE(told.size(), 3u) << "a piece at a time";
    EXPECT_EQ(told.back().bytesTotal, 3 * kMiB + 3);
    EXPECT_GE(told.back().bytesDone, 3 * kMiB + 3);
    // The first report must come before more than one piece has been read.
    EXPECT_LT(told.front().bytesDone, kMiB + 1) << "told before the file is read whole";
  }
}

// A long list, in which files come back under other spellings: each listing
// is one more pass over the file, as if the list were worked in order.
TEST(ReplaceBatch, LongListWithRepeatedFilesActsAsOnePassInOrder) {
  ScratchFolder folder;
  // The sub folder must exist, so that the "sub\\.." spelling resolves to a file in the scratch
  // folder.
  ASSERT_TRUE(CreateDirectoryA(folder.File("sub").c_str(), nullptr));
  std::vector<text::AnsiText> list;
  std::vector<std::string> files;
  for (int i = 0; i < 24; ++i) {
    std::string name = "file";
    name += std::to_string(i);
    name += "_longer_name.txt";
    files.push_back(folder.File(name));
    WriteBytes(files.back(), "a");
    list.push_back(files.back());
  }
  // Second listings: upper case and through "sub\\..", which the run may
  // share out between two workers.
  std::string upper = files[3];
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  list.push_back(upper);
  list.push_back(folder.File("sub\\..\\file5_longer_name.txt"));
  // A double-byte letter in lower and upper case: full-width "a" and "A".
  const std::string wide = folder.File("\xA3\xE1.txt");
  WriteBytes(wide, "a");
  list.insert(list.begin() + 2, wide);
  const std::string wideUpper = folder.File("\xA3\xC1.txt");
  // The upper-case spelling must reach the same file, so the file system treats the two names as
  // one.
  ASSERT_NE(Attributes(wideUpper), INVALID_FILE_ATTRIBUTES) << "names differing in case only";
  list.push_back(wideUpper);
  batch::RunReplaceBatch(batch_test::Listed(list), u"a", u"aa", true, TestSetup());
  // The wide file is listed twice in this run: "a" becomes "aa", then "aaaa".
  EXPECT_EQ(ReadBytes(wide), "aaaa");
  std::vector<int> passes(24, 1);
  // Files 3 and 5 were listed twice in the first run.
  passes[3] = passes[5] = 2;
  // Drops the wide row, and the resize then drops the three second listings, leaving the 24 plain
  // rows for the second run.
  list.erase(list.begin() + 2);
  // The short name of a file, which shares nothing with its long name.
  list.resize(24);
  char shortName[MAX_PATH];
  const DWORD n = GetShortPathNameA(files[7].c_str(), shortName, MAX_PATH);
  if (n > 0 && n < MAX_PATH && files[7] != shortName) {
    list.push_back(shortName);
    ++passes[7];
  } else {
    ADD_FAILURE() << "no short name to test with";
  }
  batch::RunReplaceBatch(batch_test::Listed(list), u"a", u"aa", true, TestSetup());
  for (int i = 0; i < 24; ++i)
    EXPECT_EQ(ReadBytes(files[i]), std::string(std::size_t{1} << (passes[i] + 1), 'a')) << files[i];
  // 24 files, the wide file and sub: any leftover would raise the count.
  EXPECT_EQ(folder.Entries().size(), 26u);
}

TEST(BothBatches, DirectoryRowOnlyLosesItsAttributes) {
  for (const auto& r : Runs()) {
    ScratchFolder folder;
    const std::string dir = folder.File("sub");
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    WriteBytes(dir + "\\in.txt", r.from);
    ASSERT_TRUE(SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_HIDDEN));
    r.run({dir});
    // Only the hidden bit goes. The directory bit remains, and the file inside is not read or
    // changed.
    EXPECT_EQ(Attributes(dir), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) << r.name;
    EXPECT_EQ(ReadBytes(dir + "\\in.txt"), r.from) << r.name;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"sub"}) << r.name;
  }
}

// Rows whose spelling is not a plain file name: what PathExists answers for
// them decides, and a pattern never names a file to change.
TEST(BothBatches, UnusualRowsFollowPathExists) {
  for (const auto& r : Runs()) {
    ScratchFolder folder;
    const std::string file = folder.File("a.txt");
    const std::string dir = folder.File("sub");
    WriteBytes(file, r.from);
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::string pattern = folder.File("*.txt");
    const std::string dirWithSeparator = dir + "\\";
    // The pattern counts as existing, yet the file it matches must stay unchanged.
    ASSERT_TRUE(win::PathExists(batch_test::Path(pattern)));
    // Whether the row with a trailing separator counts as existing is read from PathExists, not
    // assumed; the expected hidden bit follows from that answer.
    const bool dirRowExists = win::PathExists(batch_test::Path(dirWithSeparator));
    r.run({pattern, dirWithSeparator});
    EXPECT_EQ(ReadBytes(file), r.from) << r.name;
    EXPECT_EQ(Attributes(dir) & FILE_ATTRIBUTE_HIDDEN, dirRowExists ? 0u : FILE_ATTRIBUTE_HIDDEN)
        << r.name;
  }
}

TEST(BothBatches, FileHeldWithoutSharingStaysUnchanged) {
  for (const auto& r : Runs()) {
    ScratchFolder folder;
    const std::string path = folder.File("held.txt");
    WriteBytes(path, r.from);
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    r.run({path});
    // The handle is closed only after the run, so the file is held for the whole batch.
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(path), r.from) << r.name;
    EXPECT_EQ(folder.Entries().size(), 1u) << r.name;
  }
}

// The early stops: a read-only attribute would be cleared by any touch.
TEST(BothBatches, NothingToDoTouchesNoFile) {
  ScratchFolder folder;
  const std::string path = folder.File("a.txt");
  WriteBytes(path, "foo");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  const DWORD attributes = Attributes(path);
  ASSERT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  const ULONGLONG written = test_files::LastWriteTime(path);
  // Four runs with nothing to do: an empty list and an empty find text, then an empty list and an
  // empty head and tail.
  batch::RunReplaceBatch(batch_test::Listed({}), u"foo", u"bar", true, TestSetup());
  batch::RunReplaceBatch(batch_test::Listed({path}), u"", u"bar", true, TestSetup());
  batch::RunAddBatch(batch_test::Listed({}), u"H", u"T", TestSetup());
  batch::RunAddBatch(batch_test::Listed({path}), u"", u"", TestSetup());
  // The read-only bit survives, which shows that no run opened the file for writing.
  EXPECT_EQ(Attributes(path), attributes);
  EXPECT_EQ(test_files::LastWriteTime(path), written);
  EXPECT_EQ(ReadBytes(path), "foo");
}

}  // namespace
