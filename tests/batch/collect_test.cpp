// File collection: the type of a path, the type filter, the folder
// enumeration and folder scans of real trees built under the temp folder.
#include "batch/collect.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "batch/collect_enum.h"
#include "processes.h"
#include "test_files.h"
#include "win/code_page.h"

namespace batch {
namespace {

// The tests write their names and paths in the code page; the collection
// takes and gives characters.
using AnsiText = std::string;
text::WideText W(const std::string& codePage) { return test_files::Wide(codePage); }
std::string N(std::u16string_view text) {
  return win::ToCodePage(text).value_or("<not in the code page>");
}
AnsiText Next(const AnsiText& pattern, std::uint32_t mask, bool filesOnly,
              FolderEnumeration& enumeration) {
  return N(NextFolderEntry(W(pattern), mask, filesOnly, enumeration));
}
bool IsDir(const std::string& path) { return PathIsDirectory(W(path)); }

// "无类型"
const AnsiText kNoType = "\xCE\xDE\xC0\xE0\xD0\xCD";
// "*.无类型"
const AnsiText kNoTypeEntry = "*.\xCE\xDE\xC0\xE0\xD0\xCD";

// ---------------------------------------------------------------------------
// Fakes

class FakeControls : public CollectionControls {
 public:
  struct Type {
    AnsiText text;
    bool ticked;
  };

  int TypeCount() const override {
    ++typeCountReads;
    return static_cast<int>(types.size());
  }
  text::WideText TypeText(int index) const override { return W(types.at(index).text); }
  bool TypeTicked(int index) const override { return types.at(index).ticked; }
  bool AllTypesTicked() const override { return allTypes; }
  bool SubfoldersTicked() const override {
    ++subfolderReads;
    return subfolders;
  }
  void PumpMessages() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }

  std::vector<Type> types;
  bool allTypes = false;
  bool subfolders = true;
  int pumps = 0;
  mutable int typeCountReads = 0;
  mutable int subfolderReads = 0;
  // Runs inside PumpMessages, as another command handled mid-scan would.
  std::function<void(int pumpNumber)> onPump;
};

class RecordingSink : public FileSink {
 public:
  void AddFile(std::u16string_view escapedPath) override {
    added.push_back(N(escapedPath));
    addedAsIs.emplace_back(escapedPath);
  }
  void Flush() override { flushed = added.size(); }
  std::vector<std::string> added;         // in the code page
  std::vector<text::WideText> addedAsIs;  // as the collection gave them
  std::size_t flushed = 0;  // how many of `added` had been flushed at the last Flush
};

// The platform's own listing of a folder, in its order, "." and ".." left out.
struct Listing {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

Listing ListFolder(const std::string& folder) {
  Listing listing;
  for (const test_files::Entry& entry : test_files::ListFolder(test_files::Widen(folder), L"*.*"))
    (entry.folder ? listing.folders : listing.files).push_back(test_files::Narrow(entry.name));
  return listing;
}

// Every file of the tree in collection order, worked out from the platform's
// listings: the files of a folder, then each subfolder not starting with "."
// in turn, depth first.
void ExpectedOrder(const std::string& folder, std::vector<std::string>& out) {
  const Listing listing = ListFolder(folder);
  for (const std::string& name : listing.files) out.push_back(folder + "\\" + name);
  for (const std::string& name : listing.folders) {
    if (name[0] != '.') ExpectedOrder(folder + "\\" + name, out);
  }
}

std::set<std::string> AsSet(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}

// ---------------------------------------------------------------------------
// ExtensionOf

struct ExtensionCase {
  AnsiText path;
  AnsiText extension;
};
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class ExtensionOfTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionOfTest, TakesTheTextAfterTheLastDotOfTheTrimmedPath) {
  EXPECT_EQ(N(ExtensionOf(W(GetParam().path))), GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtensionOfTest,
    ::testing::Values(
        ExtensionCase{"C:\\src\\Makefile", kNoType},
        // The dot of a folder name counts.
        ExtensionCase{"C:\\old.docs\\readme", "docs\\readme"},
        ExtensionCase{"C:\\a\\page.htm", "htm"},
        ExtensionCase{"C:\\a\\b.tar.gz", "gz"},
        ExtensionCase{"C:\\a\\.gitignore", "gitignore"},
        ExtensionCase{"C:\\a\\b.", ""},
        ExtensionCase{"  C:\\a\\b.txt  ", "txt"},
        // Full-width spaces "　" trimmed as well.
        ExtensionCase{"\xA1\xA1" "C:\\a\\b.txt\xA1\xA1", "txt"},
        // "C:\文档\说明.文本"
        ExtensionCase{"C:\\\xCE\xC4\xB5\xB5\\\xCB\xB5\xC3\xF7.\xCE\xC4\xB1\xBE", "\xCE\xC4\xB1\xBE"},
        ExtensionCase{"", kNoType},
        ExtensionCase{"   ", kNoType}));

// ---------------------------------------------------------------------------
// BuildTypeFilter and PassesTypeFilter

class TypeFilterTest : public ::testing::Test {
 protected:
  bool Passes(const AnsiText& path) { return collector.PassesTypeFilter(W(path)); }
  FakeControls controls;
  RecordingSink sink;
  Collector collector{controls, sink};
};

TEST_F(TypeFilterTest, TakesTheTickedTypesOnly) {
  controls.types = {{"*.txt", true}, {"*.c", false}, {"*.htm", true}, {kNoTypeEntry, true}};
  collector.BuildTypeFilter();
  EXPECT_EQ(controls.typeCountReads, 1);
  EXPECT_TRUE(Passes("C:\\a.txt"));
  EXPECT_TRUE(Passes("C:\\a.htm"));
  EXPECT_TRUE(Passes("C:\\noext"));
  EXPECT_FALSE(Passes("C:\\a.c"));
}

TEST_F(TypeFilterTest, RebuildingReplacesThePreviousFilter) {
  controls.types = {{"*.txt", true}};
  collector.BuildTypeFilter();
  controls.types = {{"*.txt", false}, {"*.ini", true}};
  collector.BuildTypeFilter();
  EXPECT_FALSE(Passes("C:\\a.txt"));
  EXPECT_TRUE(Passes("C:\\a.ini"));
  controls.types[1].ticked = false;
  collector.BuildTypeFilter();
  EXPECT_FALSE(Passes("C:\\a.ini"));
}

TEST_F(TypeFilterTest, EntriesAreTakenAsTheyAre) {
  // Brackets and other texts are not escaped or interpreted: "txt" is no
  // "*.txt", and "*.[x]" is the type of a name ending in ".[x]".
  controls.types = {{"txt", true}, {"*.[x]", true}, {"", true}};
  collector.BuildTypeFilter();
  EXPECT_FALSE(Passes("C:\\a.txt"));
  EXPECT_TRUE(Passes("C:\\a.[x]"));
  EXPECT_FALSE(Passes("C:\\a.x"));
}

struct PassCase {
  std::vector<AnsiText> ticked;
  AnsiText path;
  bool passes;
};
void PrintTo(const PassCase& c, std::ostream* os) {
  *os << '"' << c.path << "\" with " << c.ticked.size() << " ticked";
}

class PassesTypeFilterTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassesTypeFilterTest, SearchesTheFilterForStarDotExtension) {
  FakeControls controls;
  RecordingSink sink;
  for (const AnsiText& type : GetParam().ticked) controls.types.push_back({type, true});
  controls.types.push_back({"*.never", false});
  Collector collector(controls, sink);
  collector.BuildTypeFilter();
  EXPECT_EQ(collector.PassesTypeFilter(W(GetParam().path)), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassesTypeFilterTest,
    ::testing::Values(
        PassCase{{"*.htm"}, "C:\\w\\page.htm", true},
        PassCase{{"*.htm"}, "C:\\w\\page.h", true},  // *.h is found in <*.htm>
        PassCase{{"*.htm"}, "C:\\w\\page.html", false},
        PassCase{{"*.htm"}, "C:\\w\\PAGE.HTM", false},
        PassCase{{"*.txt"}, "C:\\w\\a.tx", true},
        PassCase{{"*.txt"}, "C:\\w\\a.TXT", false},
        PassCase{{"*.txt", "*.htm"}, "C:\\w\\page.htm", true},
        PassCase{{"*.txt"}, "C:\\src\\Makefile", false},
        PassCase{{kNoTypeEntry}, "C:\\src\\Makefile", true},
        // Judged as docs\readme, not as a file without a type.
        PassCase{{kNoTypeEntry}, "C:\\old.docs\\readme", false},
        PassCase{{"*.docs"}, "C:\\old.docs\\readme", false},
        PassCase{{"*.gitignore"}, "C:\\r\\.gitignore", true},
        PassCase{{"*.git"}, "C:\\r\\.gitignore", false},
        // A path ending in "." is searched as "*." alone.
        PassCase{{"*.txt"}, "C:\\w\\b.", true},
        PassCase{{}, "C:\\w\\b.", false},
        PassCase{{}, "C:\\w\\a.txt", false},
        PassCase{{"*.never"}, "C:\\w\\a.txt", false},
        // The unticked entry takes no part.
        PassCase{{"*.txt"}, "C:\\w\\a.never", false},
        PassCase{{"*.txt"}, "  C:\\w\\a.txt  ", true}));

TEST_F(TypeFilterTest, AllTypesPassEverything) {
  collector.BuildTypeFilter();  // nothing ticked: empty filter
  controls.allTypes = true;
  for (const AnsiText path : {AnsiText("  C:\\w\\a.xyz "), AnsiText("C:\\src\\Makefile"), AnsiText("")})
    EXPECT_TRUE(collector.PassesTypeFilter(W(path))) << path;
}

// ---------------------------------------------------------------------------
// PathIsDirectory (the success path of the binding)

TEST(PathIsDirectoryTest, TellsFoldersFromFilesAndMissingPaths) {
  test_files::ScratchFolder tree;
  tree.MakeFolder("dir");
  tree.MakeFile("file.txt");
  EXPECT_TRUE(IsDir(tree.path()));
  EXPECT_TRUE(IsDir(tree.File("dir")));
  EXPECT_TRUE(IsDir(tree.File("dir") + "\\"));
  EXPECT_FALSE(IsDir(tree.File("file.txt")));
  EXPECT_FALSE(IsDir(tree.File("missing")));
  EXPECT_FALSE(IsDir(std::string()));
}

TEST(PathIsDirectoryTest, UsesTheSystemFoldersShlwapi) {
  EXPECT_TRUE(IsDir("C:\\"));
  HMODULE loaded = GetModuleHandleA("shlwapi.dll");
  ASSERT_NE(loaded, nullptr);
  char modulePath[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(loaded, modulePath, MAX_PATH), 0u);
  char systemFolder[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(systemFolder, MAX_PATH), 0u);
  const std::string expected = std::string(systemFolder) + "\\shlwapi.dll";
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, modulePath, -1, expected.c_str(), -1),
            CSTR_EQUAL)
      << modulePath << " vs " << expected;
}

// Run by the next test in a copy of this program that has a planted
// shlwapi.dll beside it; disabled in a normal run.
TEST(PlantedShlwapiChild, DISABLED_BindsTheSystemFoldersCopy) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string file = self;
  EXPECT_FALSE(IsDir(file));
  EXPECT_TRUE(IsDir(file.substr(0, file.rfind('\\'))));
  HMODULE loaded = GetModuleHandleA("shlwapi.dll");
  ASSERT_NE(loaded, nullptr);
  char modulePath[MAX_PATH] = {};
  GetModuleFileNameA(loaded, modulePath, MAX_PATH);
  char systemFolder[MAX_PATH] = {};
  GetSystemDirectoryA(systemFolder, MAX_PATH);
  const std::string expected = std::string(systemFolder) + "\\shlwapi.dll";
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, modulePath, -1, expected.c_str(), -1),
            CSTR_EQUAL)
      << modulePath;
}

TEST(PathIsDirectoryTest, IgnoresAShlwapiBesideTheProgram) {
  test_files::ScratchFolder tree;
  char self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  const std::string copy = tree.File("collect_tests.exe");
  ASSERT_TRUE(CopyFileA(self, copy.c_str(), TRUE));
  ASSERT_TRUE(CopyFileA(COLLECT_PLANTED_SHLWAPI, tree.File("shlwapi.dll").c_str(), TRUE))
      << COLLECT_PLANTED_SHLWAPI;

  EXPECT_TRUE(test_processes::RanToTheirEnd(
      test_processes::RunChildTests(test_files::Widen(copy),
                                    L"--gtest_also_run_disabled_tests --gtest_filter=PlantedShlwapiChild.*",
                                    test_files::Widen(tree.path()), INFINITE),
      1))
      << "the copy beside the planted shlwapi.dll";
}

// ---------------------------------------------------------------------------
// NextFolderEntry

class NextFolderEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeFile("plain.txt");
    tree.MakeFile("readonly.txt", FILE_ATTRIBUTE_READONLY);
    tree.MakeFile("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    tree.MakeFile("system.txt", FILE_ATTRIBUTE_SYSTEM);
    tree.MakeFolder("sub");
    tree.MakeFolder("hiddensub", FILE_ATTRIBUTE_HIDDEN);
  }

  std::set<std::string> All(std::uint32_t mask, bool filesOnly) {
    FolderEnumeration enumeration;
    std::set<std::string> names;
    AnsiText name = Next(tree.path() + "\\*.*", mask, filesOnly, enumeration);
    while (!name.empty()) {
      EXPECT_TRUE(names.insert(name).second) << name;
      name = Next({}, mask, filesOnly, enumeration);
    }
    EXPECT_FALSE(enumeration.IsOpen());
    return names;
  }

  test_files::ScratchFolder tree;
};

TEST_F(NextFolderEntryTest, AcceptsByAttributeBits) {
  // Wine gives every file the archive bit (32) and every folder none but 16
  // (plus the ones set here).
  struct Case {
    std::uint32_t mask;
    bool filesOnly;
    std::set<std::string> names;
  };
  const std::set<std::string> files = {"plain.txt", "readonly.txt", "hidden.txt", "system.txt"};
  const Case cases[] = {
      {0, true, files},
      {16, true, files},  // files-only ignores the mask
      {16, false, {".", "..", "sub", "hiddensub"}},
      {1, false, {"readonly.txt"}},
      {2, false, {"hidden.txt", "hiddensub"}},
      {4, false, {"system.txt"}},
      {32, false, files},
      {1 | 4, false, {"readonly.txt", "system.txt"}},
      // Bits outside 0x37 do not count: this is mask 16.
      {16 | 0x40 | 0x80, false, {".", "..", "sub", "hiddensub"}},
      // m == 0: only entries without any of the bits 0x37; every entry here
      // has one.
      {0, false, {}},
      {0x80, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(All(c.mask, c.filesOnly), c.names) << "mask " << c.mask << " filesOnly " << c.filesOnly;
  }
}

TEST_F(NextFolderEntryTest, EndsClosedAndRestartsOnANewPattern) {
  FolderEnumeration enumeration;
  EXPECT_EQ(Next({}, 0, true, enumeration), "");  // nothing held
  EXPECT_FALSE(enumeration.IsOpen());

  const AnsiText first = Next(tree.path() + "\\*.*", 0, true, enumeration);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(enumeration.IsOpen());
  Next({}, 0, true, enumeration);
  // A new pattern starts over, whatever is held.
  EXPECT_EQ(Next(tree.path() + "\\*.*", 0, true, enumeration), first);

  EXPECT_EQ(Next(tree.path() + "\\missing\\*.*", 0, true, enumeration), "");
  EXPECT_FALSE(enumeration.IsOpen());
  EXPECT_EQ(Next({}, 0, true, enumeration), "");

  EXPECT_EQ(Next(tree.path() + "\\plain.txt", 0, true, enumeration), "plain.txt");
  EXPECT_EQ(Next({}, 0, true, enumeration), "");
  EXPECT_FALSE(enumeration.IsOpen());
}

TEST_F(NextFolderEntryTest, ANonMatchingFirstEntryIsSkipped) {
  // The enumeration of "*.*" starts with ".", a folder; files-only goes on.
  FolderEnumeration enumeration;
  const AnsiText name = Next(tree.path() + "\\*.*", 0, true, enumeration);
  const std::set<std::string> files = {"plain.txt", "readonly.txt", "hidden.txt", "system.txt"};
  EXPECT_EQ(files.count(name), 1u) << name;
}

// ---------------------------------------------------------------------------
// ScanFolder

class ScanTest : public ::testing::Test {
 protected:
  std::vector<std::string> Scan(AnsiText folder, std::string_view pattern = "*.*") {
    sink.added.clear();
    collector.BuildTypeFilter();
    collector.ScanFolder(W(folder), W(std::string(pattern)));
    return sink.added;
  }

  test_files::ScratchFolder tree;
  FakeControls controls;
  RecordingSink sink;
  Collector collector{controls, sink};
};

TEST_F(ScanTest, AddsFilesBeforeSubfoldersDepthFirstInThePlatformsOrder) {
  for (const char* f : {"b1", "b2", "a1"}) tree.MakeFolder(f);
  tree.MakeFolder("b1\\deep");
  tree.MakeFolder("a1\\deep");
  for (const char* f : {"z.txt", "m.txt", "A.txt", "_u.txt", "10.txt", "9.txt", "b1\\x.txt",
                        "b1\\deep\\y.txt", "b1\\w.txt", "b2\\v.txt", "a1\\u.txt",
                        "a1\\deep\\t.txt"}) {
    tree.MakeFile(f);
  }
  controls.allTypes = true;

  const std::vector<std::string> added = Scan(tree.path());

  std::vector<std::string> expected;
  ExpectedOrder(tree.path(), expected);
  ASSERT_EQ(expected.size(), 12u);
  EXPECT_EQ(added, expected);

  // The same in plain words: the root's files come first, and each
  // subfolder's files come together, its own deep folder right after them.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(added[i].find('\\', tree.path().size() + 1), std::string::npos) << added[i];
  }
  for (const char* sub : {"b1", "a1"}) {
    const std::string deep = tree.File(sub) + "\\deep\\";
    const auto deepFile = std::find_if(added.begin(), added.end(), [&](const std::string& p) {
      return p.rfind(deep, 0) == 0;
    });
    ASSERT_NE(deepFile, added.end());
    for (auto it = added.begin(); it != deepFile; ++it) {
      EXPECT_FALSE(it->rfind(deep, 0) == 0);
    }
    // Every file of the subfolder itself comes before its deep folder's file
    // and nothing of another subfolder comes between them.
    const std::string own = tree.File(sub) + "\\";
    const auto firstOwn = std::find_if(added.begin(), added.end(), [&](const std::string& p) {
      return p.rfind(own, 0) == 0;
    });
    for (auto it = firstOwn; it != deepFile + 1; ++it) EXPECT_EQ(it->rfind(own, 0), 0u) << *it;
  }
  // One pump per folder: root, a1, a1\deep, b1, b1\deep, b2.
  EXPECT_EQ(controls.pumps, 6);
}

struct TreeFilterCase {
  std::vector<AnsiText> ticked;
  bool allTypes;
  std::set<std::string> expected;  // relative paths
};
void PrintTo(const TreeFilterCase& c, std::ostream* os) {
  *os << (c.allTypes ? "*.* ticked" : "types:");
  for (const AnsiText& type : c.ticked) *os << " " << type;
}

class ScanFilterTest : public ScanTest, public ::testing::WithParamInterface<TreeFilterCase> {};

TEST_P(ScanFilterTest, KeepsTheFilesOfTickedTypes) {
  tree.MakeFolder("old.docs");
  tree.MakeFolder(".git");
  tree.MakeFolder("src");
  for (const char* f : {"page.htm", "page.h", "page.html", "PAGE2.HTM", ".gitignore",
                        "old.docs\\readme", ".git\\config.htm", "src\\Makefile", "src\\a.tx"}) {
    tree.MakeFile(f);
  }
  for (const AnsiText& type : GetParam().ticked) controls.types.push_back({type, true});
  controls.allTypes = GetParam().allTypes;

  std::set<std::string> expected;
  for (const std::string& relative : GetParam().expected) expected.insert(tree.File(relative));
  EXPECT_EQ(AsSet(Scan(tree.path())), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanFilterTest,
    ::testing::Values(
        TreeFilterCase{{"*.htm"}, false, {"page.htm", "page.h"}},
        TreeFilterCase{{"*.txt"}, false, {"src\\a.tx"}},
        TreeFilterCase{{kNoTypeEntry}, false, {"src\\Makefile"}},
        TreeFilterCase{{"*.docs\\readme"}, false, {"old.docs\\readme"}},
        TreeFilterCase{{"*.gitignore"}, false, {".gitignore"}},
        TreeFilterCase{{}, false, {}},
        // .git is never entered, whatever passes.
        TreeFilterCase{{},
                       true,
                       {"page.htm", "page.h", "page.html", "PAGE2.HTM", ".gitignore",
                        "old.docs\\readme", "src\\Makefile", "src\\a.tx"}}));

TEST_F(ScanTest, AFolderWithOrWithoutTrailingBackslashScansTheSame) {
  tree.MakeFolder("sub");
  tree.MakeFile("a.txt");
  tree.MakeFile("sub\\b.txt");
  controls.allTypes = true;

  collector.ScanFolder(W(tree.path()), u"*.*");
  const std::vector<std::string> fromBare = sink.added;
  sink.added.clear();
  collector.ScanFolder(W(tree.path() + "\\"), u"*.*");
  EXPECT_EQ(sink.added, fromBare);
  EXPECT_EQ(AsSet(fromBare), (std::set<std::string>{tree.File("a.txt"), tree.File("sub\\b.txt")}));
}

TEST_F(ScanTest, HiddenSystemAndReadOnlyEntriesAreCollected) {
  tree.MakeFolder("hid", FILE_ATTRIBUTE_HIDDEN);
  tree.MakeFolder("sys", FILE_ATTRIBUTE_SYSTEM);
  tree.MakeFile("h.txt", FILE_ATTRIBUTE_HIDDEN);
  tree.MakeFile("s.txt", FILE_ATTRIBUTE_SYSTEM);
  tree.MakeFile("r.txt", FILE_ATTRIBUTE_READONLY);
  tree.MakeFile("hsr.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  tree.MakeFile("hid\\in.txt");
  tree.MakeFile("sys\\in.txt", FILE_ATTRIBUTE_HIDDEN);
  controls.types = {{"*.txt", true}};

  ASSERT_NE(GetFileAttributesA(tree.File("hsr.txt").c_str()) & FILE_ATTRIBUTE_SYSTEM, 0u);
  EXPECT_EQ(AsSet(Scan(tree.path())),
            (std::set<std::string>{tree.File("h.txt"), tree.File("s.txt"), tree.File("r.txt"),
                                   tree.File("hsr.txt"), tree.File("hid\\in.txt"),
                                   tree.File("sys\\in.txt")}));
}

TEST_F(ScanTest, SubfoldersOnlyWhileTheOptionIsTicked) {
  tree.MakeFolder("sub");
  tree.MakeFile("a.txt");
  tree.MakeFile("sub\\b.txt");
  controls.allTypes = true;
  controls.subfolders = false;
  EXPECT_EQ(Scan(tree.path()), std::vector<std::string>{tree.File("a.txt")});
  EXPECT_EQ(controls.pumps, 1);
}

// A sink may gather files; whatever another command sees mid-scan, and what
// the scan leaves behind, must already be stored.
TEST_F(ScanTest, EveryGatheredFileIsFlushedBeforeMessagesAndAtTheEnd) {
  tree.MakeFolder("A");
  tree.MakeFolder("A\\A1");
  tree.MakeFile("f.txt");
  tree.MakeFile("g.txt");
  tree.MakeFile("A\\a.txt");
  tree.MakeFile("A\\A1\\a1.txt");
  controls.allTypes = true;
  std::vector<std::size_t> unflushedAtPump;
  controls.onPump = [&](int) { unflushedAtPump.push_back(sink.added.size() - sink.flushed); };
  sink.flushed = 0;
  EXPECT_EQ(Scan(tree.path()).size(), 4u);
  EXPECT_EQ(unflushedAtPump, (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_EQ(sink.flushed, 4u);
}

// Another command handled while the scan pumps messages changes a tick; the
// change applies from the next folder on.
TEST_F(ScanTest, SubfolderTickChangedMidScanAppliesFromTheNextFolder) {
  tree.MakeFolder("A");
  tree.MakeFolder("A\\A1");
  tree.MakeFile("f.txt");
  tree.MakeFile("A\\a.txt");
  tree.MakeFile("A\\A1\\a1.txt");
  controls.allTypes = true;

  // Unticked on entering A: A's files still come, A1 is not entered.
  controls.subfolders = true;
  controls.onPump = [&](int pump) {
    if (pump == 2) controls.subfolders = false;
  };
  EXPECT_EQ(Scan(tree.path()), (std::vector<std::string>{tree.File("f.txt"), tree.File("A\\a.txt")}));
  EXPECT_EQ(controls.pumps, 2);

  // Ticked during the root's own pump: read after the root's files, so the
  // whole tree comes.
  controls.pumps = 0;
  controls.subfolders = false;
  controls.onPump = [&](int pump) {
    if (pump == 1) controls.subfolders = true;
  };
  EXPECT_EQ(Scan(tree.path()), (std::vector<std::string>{tree.File("f.txt"), tree.File("A\\a.txt"),
                                                         tree.File("A\\A1\\a1.txt")}));
  EXPECT_EQ(controls.pumps, 3);
}

TEST_F(ScanTest, TypeOptionAndFilterChangedMidScanApplyFromTheNextFolder) {
  tree.MakeFolder("A");
  tree.MakeFolder("A\\A1");
  tree.MakeFile("f.txt");
  tree.MakeFile("f.ini");
  tree.MakeFile("A\\a.txt");
  tree.MakeFile("A\\a.ini");
  tree.MakeFile("A\\A1\\a1.txt");
  tree.MakeFile("A\\A1\\a1.ini");
  controls.types = {{"*.txt", true}, {"*.ini", false}};

  // On entering A every type passes; on entering A1 a new collection has
  // rebuilt the filter with only *.ini ticked.
  controls.onPump = [&](int pump) {
    if (pump == 2) controls.allTypes = true;
    if (pump == 3) {
      controls.allTypes = false;
      controls.types = {{"*.txt", false}, {"*.ini", true}};
      collector.BuildTypeFilter();
    }
  };
  EXPECT_EQ(AsSet(Scan(tree.path())),
            (std::set<std::string>{tree.File("f.txt"), tree.File("A\\a.txt"), tree.File("A\\a.ini"),
                                   tree.File("A\\A1\\a1.ini")}));
}

TEST_F(ScanTest, ScanningTwiceGivesTheSameCalls) {
  tree.MakeFolder("sub");
  tree.MakeFile("a.txt");
  tree.MakeFile("b.txt");
  tree.MakeFile("sub\\c.txt");
  controls.types = {{"*.txt", true}};
  const std::vector<std::string> first = Scan(tree.path());
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(Scan(tree.path()), first);
}

TEST_F(ScanTest, BracketsInPathsAreEscaped) {
  tree.MakeFolder("[x]");
  tree.MakeFile("[x]\\a[1].txt");
  tree.MakeFile("b].txt");
  controls.types = {{"*.txt", true}};
  EXPECT_EQ(AsSet(Scan(tree.path())),
            (std::set<std::string>{tree.File("<x>\\a<1>.txt"), tree.File("b>.txt")}));
}

TEST_F(ScanTest, APatternSelectsFilesButEverySubfolderIsEntered) {
  tree.MakeFolder("d");
  tree.MakeFile("a.txt");
  tree.MakeFile("a.ini");
  tree.MakeFile("d\\b.txt");
  tree.MakeFile("d\\b.ini");
  controls.allTypes = true;
  EXPECT_EQ(AsSet(Scan(tree.path(), "*.txt")),
            (std::set<std::string>{tree.File("a.txt"), tree.File("d\\b.txt")}));
}

TEST_F(ScanTest, AMissingFolderAddsNothing) {
  controls.allTypes = true;
  collector.ScanFolder(W(tree.File("missing")), u"*.*");
  EXPECT_TRUE(sink.added.empty());
  EXPECT_EQ(controls.pumps, 1);
}

TEST_F(ScanTest, AFileGivenAsFolderAddsNothing) {
  tree.MakeFile("a.txt");
  controls.allTypes = true;
  EXPECT_TRUE(Scan(tree.File("a.txt")).empty());
}

// Names come as the file system holds them, in any script, and a scan of
// mixed names keeps the platform's order with no name twice.
TEST_F(ScanTest, NamesComeAsTheFileSystemHoldsThem) {
  const std::u16string names[] = {u"中文.txt", u"한국어.txt", u"e\U0001F600.txt", u"ä.txt",
                                  u"price¥.txt", u"tail\u3000.txt", u"plain.txt"};
  for (const std::u16string& name : names) {
    test_files::WriteBytes(tree.File(name), "x");
    ASSERT_TRUE(test_files::Exists(tree.File(name))) << "this Wine cannot hold non-ASCII names";
  }
  controls.allTypes = true;
  Scan(tree.path());
  std::vector<text::WideText> expected;
  for (const test_files::Entry& entry : test_files::ListFolder(test_files::Widen(tree.path())))
    if (!entry.folder) expected.push_back(W(tree.path()) + u"\\" + text::WideText(entry.name.begin(), entry.name.end()));
  EXPECT_EQ(sink.addedAsIs, expected);
  EXPECT_EQ(sink.addedAsIs.size(), std::size(names));
}

}  // namespace
}  // namespace batch
