/*
 * Tests the three stores kept as profile files in one folder: the file list in set.ini, the type
 * list in type.ini, and the options in all.ini along with the remembered text files. Fake list,
 * type and option controls implement the stores' view interfaces and keep every text as code-page
 * bytes through Bytes and Chars, so results compare as plain strings. A test builds a store on a
 * scratch folder, calls its add, delete, tick, save or clear methods, then checks the file bytes
 * and what a reload or load pushes into a fake. The StoreWrites tests change the engine's global
 * write setup and reset it with ProfileUseWriteSetup({}) before they end.
 */
#include "store/stores.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "profile_adapters.h"
#include "store/profile.h"
#include "test_files.h"
#include "text/names.h"
#include "win/file_faults.h"
#include "win/long_path.h"
#include "win/recovery.h"

namespace {

using test_files::Exists;
using test_files::ReadBytes;
using test_files::SetReadOnly;
using test_files::WriteBytes;
using Texts = std::vector<std::string>;
// The fakes keep what the stores show in the code page, as the tests write it.
using store_test::Bytes;
using store_test::Chars;

// "状态" in code page 936.
const std::string kStateKey = test_files::kStateKey;

// Each row pairs column 0 with column 1. Reloads fill column 0 with row numbers and column 1 with
// paths, which is what Numbers and Paths pick out.
class FakeListView : public store::FileListView {
 public:
  void DeleteAllRows() override { rows.clear(); }
  // A new row starts with an empty column 1, and its index (size − 1) is returned for later
  // SetRowText calls.
  int AppendRow(std::u16string_view column0) override {
    rows.push_back({Bytes(column0), std::string()});
    return static_cast<int>(rows.size()) - 1;
  }
  int RowCount() const override { return static_cast<int>(rows.size()); }
  // rows.at throws on a row that was never appended, so a store writing past its rows fails the
  // test.
  void SetRowText(int row, int column, std::u16string_view text) override {
    (column == 0 ? rows.at(row).first : rows.at(row).second) = Bytes(text);
  }
  text::WideText RowText(int row, int column) const override {
    return Chars(column == 0 ? rows.at(row).first : rows.at(row).second);
  }
  Texts Paths() const {
    Texts paths;
    for (const auto& row : rows) paths.push_back(row.second);
    return paths;
  }
  Texts Numbers() const {
    Texts numbers;
    for (const auto& row : rows) numbers.push_back(row.first);
    return numbers;
  }
  std::vector<std::pair<std::string, std::string>> rows;
};

// Each item is its text and its tick. InsertItem places at the given index, so the order of
// inserts decides the order shown.
class FakeTypeBox : public store::TypeBox {
 public:
  void DeleteAllItems() override { items.clear(); }
  void InsertItem(int index, std::u16string_view text) override {
    items.insert(items.begin() + index, {Bytes(text), false});
  }
  int ItemCount() const override { return static_cast<int>(items.size()); }
  text::WideText ItemText(int index) const override { return Chars(items.at(index).first); }
  bool ItemTicked(int index) const override { return items.at(index).second; }
  void SetItemTicked(int index, bool ticked) override { items.at(index).second = ticked; }
  std::vector<std::pair<std::string, bool>> items;
};

// Only sections the store actually ticks or unticks appear in the map. So the expected maps in
// LoadsOnlyAnExactLowerY also show which calls were made.
class FakeOptionBoxes : public store::OptionBoxes {
 public:
  void SetOptionTicked(std::string_view section, bool ticked) override {
    ticks[std::string(section)] = ticked;
  }
  std::map<std::string, bool> ticks;
};

class StoreTest : public ::testing::Test {
 protected:
  test_files::ScratchFolder dir;
};

// ---- file list ----

class FileListTest : public StoreTest {
 protected:
  store::FileListStore files{test_files::Wide(dir.path())};
  FakeListView view;
  std::string ini = dir.File("set.ini");
  // Paths go through the same section-name escaping as the stores' callers;
  // StoresEscapedSectionsWithTheStateKey shows "[1]" stored as "<1>".
  void Add(const std::string& path) { files.AddFileEntry(text::EscapeSectionName(Chars(path)), u""); }
};

TEST_F(FileListTest, AddsAndReloadsInFileOrder) {
  struct Case {
    const char* name;
    Texts added;
    Texts shown;
  };
  // A path added twice, or again in another case, is listed once at its first place. Brackets
  // survive the round trip through escaping.
  const Case cases[] = {
      {"none", {}, {}},
      {"order kept", {"C:\\b.txt", "C:\\a.txt", "D:\\c.txt"}, {"C:\\b.txt", "C:\\a.txt", "D:\\c.txt"}},
      {"twice", {"C:\\a.txt", "C:\\b.txt", "C:\\a.txt"}, {"C:\\a.txt", "C:\\b.txt"}},
      {"other case", {"C:\\Dir\\A.TXT", "c:\\dir\\a.txt"}, {"C:\\Dir\\A.TXT"}},
      {"brackets", {"C:\\a[1].txt", "D:\\x]\\[y"}, {"C:\\a[1].txt", "D:\\x]\\[y"}},
      {"double-byte", {"C:\\\xCE\xC4\xBC\xFE\\\xD7\x5B.txt"}, {"C:\\\xCE\xC4\xBC\xFE\\\xD7\x5B.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::ScratchFolder local;
    store::FileListStore store(test_files::Wide(local.path()));
    for (const auto& path : c.added) store.AddFileEntry(text::EscapeSectionName(Chars(path)), u"");
    FakeListView shown;
    // The stale row must be gone after the reload, so a reload replaces the view's rows rather
    // than adding to them.
    shown.AppendRow(u"stale");
    store.ReloadFileList(shown);
    EXPECT_EQ(shown.Paths(), c.shown);
    Texts numbers;
    // Rows are numbered from 1 in list order: "1", "2", "3" for three paths.
    for (size_t i = 1; i <= c.shown.size(); ++i) numbers.push_back(std::to_string(i));
    EXPECT_EQ(shown.Numbers(), numbers);
  }
}

// Adding many at once must leave exactly the bytes that adding them one by
// one leaves, whatever the file held before.
TEST_F(FileListTest, AddingManyAtOnceEqualsAddingOneByOne) {
  struct Case {
    const char* name;
    // "-" means the folder starts with no set.ini, so both stores create the file themselves.
    std::string before;  // set.ini's bytes first; "-" for no file
    Texts added;
  };
  const Case cases[] = {
      {"no file", "-", {"C:\\a", "C:\\b[1]"}},
      {"twice and other case", "", {"C:\\a", "C:\\b", "c:\\A", "C:\\b"}},
      {"already listed", "[C:\\a]\r\n" + kStateKey + "=\r\n", {"C:\\b", "C:\\A"}},
      {"no final line break", "[C:\\a]\r\n" + kStateKey + "=", {"C:\\b"}},
      {"listed with another value", "[C:\\a]\r\n" + kStateKey + "=x\r\n[C:\\z]\r\n", {"C:\\b", "C:\\a", "C:\\z"}},
      {"nothing", "[C:\\a]\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::ScratchFolder single, many;
    // Both folders start from the same bytes, so any difference comes from the add calls alone.
    for (const auto* d : {&single, &many})
      if (c.before != "-") WriteBytes(d->File("set.ini"), c.before);
    // one gets each escaped path through AddFileEntry; all gets the whole list in one
    // AddFileEntries call. The file must then exist in both or neither, with equal bytes.
    store::FileListStore one(test_files::Wide(single.path())), all(test_files::Wide(many.path()));
    std::vector<text::AnsiText> escaped;
    for (const auto& path : c.added) {
      escaped.push_back(Bytes(text::EscapeSectionName(Chars(path))));
      one.AddFileEntry(Chars(escaped.back()), u"");
    }
    all.AddFileEntries(Chars(escaped), u"");
    EXPECT_EQ(Exists(many.File("set.ini")), Exists(single.File("set.ini")));
    if (Exists(single.File("set.ini"))) {
      EXPECT_EQ(ReadBytes(many.File("set.ini")), ReadBytes(single.File("set.ini")));
    }
  }
}

// Each path becomes an escaped section holding kStateKey with an empty value. DeleteFileEntry
// takes the unescaped path and removes that section.
TEST_F(FileListTest, StoresEscapedSectionsWithTheStateKey) {
  Add("C:\\a[1].txt");
  Add("C:\\b.txt");
  EXPECT_EQ(ReadBytes(ini), "[C:\\a<1>.txt]\r\n" + kStateKey + "=\r\n[C:\\b.txt]\r\n" + kStateKey + "=\r\n");
  files.DeleteFileEntry(Chars("C:\\a[1].txt"));
  EXPECT_EQ(ReadBytes(ini), "[C:\\b.txt]\r\n" + kStateKey + "=\r\n");
}

// New sections are appended, so C:\1, deleted and added again, comes last. DeleteFileEntries
// matches c:\2 without case and skips C:\none.
TEST_F(FileListTest, DeletedAndAddedAgainGoesToTheEnd) {
  for (const char* path : {"C:\\1", "C:\\2", "C:\\3"}) Add(path);
  files.DeleteFileEntry(Chars("C:\\1"));
  Add("C:\\1");
  files.ReloadFileList(view);
  EXPECT_EQ(view.Paths(), (Texts{"C:\\2", "C:\\3", "C:\\1"}));
  files.DeleteFileEntries(Chars(Texts{"C:\\3", "c:\\2", "C:\\none"}));
  files.ReloadFileList(view);
  EXPECT_EQ(view.Paths(), Texts{"C:\\1"});
}

// The reload rebuilds every row from the file, so the swap made in the view is undone and
// numbering restarts at 1.
TEST_F(FileListTest, ReloadUndoesMovedRows) {
  for (const char* path : {"C:\\1", "C:\\2", "C:\\3"}) Add(path);
  files.ReloadFileList(view);
  std::swap(view.rows[0].second, view.rows[1].second);
  Add("C:\\4");
  files.ReloadFileList(view);
  EXPECT_EQ(view.Paths(), (Texts{"C:\\1", "C:\\2", "C:\\3", "C:\\4"}));
  EXPECT_EQ(view.Numbers(), (Texts{"1", "2", "3", "4"}));
}

// While read-only, the add and the delete leave set.ini unchanged. ClearFileEntries still empties
// it and clears the read-only attribute, and afterward a reload shows nothing.
TEST_F(FileListTest, ReadOnlyFileIsChangedOnlyByClearing) {
  Add("C:\\1");
  const std::string before = ReadBytes(ini);
  SetReadOnly(ini, true);
  Add("C:\\2");
  files.DeleteFileEntry(Chars("C:\\1"));
  EXPECT_EQ(ReadBytes(ini), before);
  files.ReloadFileList(view);
  EXPECT_EQ(view.Paths(), Texts{"C:\\1"});
  files.ClearFileEntries(view);
  EXPECT_EQ(view.RowCount(), 0);
  EXPECT_EQ(ReadBytes(ini), "");
  EXPECT_EQ(GetFileAttributesA(ini.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  files.ReloadFileList(view);
  EXPECT_EQ(view.RowCount(), 0);
}

// Clearing creates an empty set.ini where there was none and empties the view. Adds then work as
// usual.
TEST_F(FileListTest, ClearingLeavesAnEmptyFileAlsoWhereNoneWas) {
  view.AppendRow(u"1");
  ASSERT_FALSE(Exists(ini));
  files.ClearFileEntries(view);
  EXPECT_EQ(ReadBytes(ini), "");
  EXPECT_EQ(view.RowCount(), 0);
  Add("C:\\x");
  files.ReloadFileList(view);
  EXPECT_EQ(view.Paths(), Texts{"C:\\x"});
}

// Share mode 0 keeps the file open to no one else, so the clear cannot open it. The view is
// emptied anyway, and the untouched file still lists C:\1 after the handle closes.
TEST_F(FileListTest, ClearingEmptiesTheViewWhenTheFileCannotBeOpened) {
  Add("C:\\1");
  HANDLE held = CreateFileA(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  view.AppendRow(u"1");
  files.ClearFileEntries(view);
  CloseHandle(held);
  EXPECT_EQ(view.RowCount(), 0);
  files.ReloadFileList(view);
  EXPECT_EQ(view.Paths(), Texts{"C:\\1"});
}

// Blank lines and spaces around the name are ignored, "<2>" shows as "[2]", and keys other than
// kStateKey do not matter. C:\A.TXT folds onto the hand-written c:\a.txt, so no row is added.
TEST_F(FileListTest, HandEditedFileIsListedAsThePlatformReadsIt) {
  WriteBytes(ini, "\r\n  [ C:\\a.txt ]  \r\n\r\nother = 1\r\n[C:\\b<2>.txt]\r\n" + kStateKey + "=\r\n");
  files.ReloadFileList(view);
  EXPECT_EQ(view.Paths(), (Texts{"C:\\a.txt", "C:\\b[2].txt"}));
  Add("C:\\A.TXT");
  files.ReloadFileList(view);
  EXPECT_EQ(view.Paths(), (Texts{"C:\\a.txt", "C:\\b[2].txt"}));
}

// ---- type list ----

class TypeListTest : public StoreTest {
 protected:
  store::TypeListStore types{test_files::Wide(dir.path())};
  FakeTypeBox box;
  std::string ini = dir.File("type.ini");
};

// Only the exact value "y" ticks an item, while Y, yes, empty and a missing ok key do not. The key
// name itself matches without case (OK). A missing or empty file leaves an empty box, and the
// stale item is always removed.
TEST_F(TypeListTest, TicksComeFromTheOkValue) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::pair<std::string, bool>> items;
  };
  const Case cases[] = {
      {"missing", "<missing>", {}},
      {"no sections", "", {}},
      {"y then n", "[*.txt]\r\nok=y\r\n[*.ini]\r\nok=n\r\n", {{"*.txt", true}, {"*.ini", false}}},
      {"capital Y, yes, empty, missing",
       "[a]\r\nok=Y\r\n[b]\r\nok=yes\r\n[c]\r\nok=\r\n[d]\r\nother=y\r\n",
       {{"a", false}, {"b", false}, {"c", false}, {"d", false}}},
      {"escaped", "[<a>]\r\nOK=y\r\n", {{"[a]", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::ScratchFolder local;
    if (c.content != "<missing>") WriteBytes(local.File("type.ini"), c.content);
    store::TypeListStore store(test_files::Wide(local.path()));
    FakeTypeBox shown;
    shown.InsertItem(0, u"stale");
    store.ReloadTypeList(shown);
    EXPECT_EQ(shown.items, c.items);
  }
}

// Adding a type already listed, even in another case, keeps its place but rewrites ok=n, so its
// earlier tick is lost.
TEST_F(TypeListTest, AddingAListedTypeUnticksIt) {
  types.AddTypeEntry(Chars("*.txt"));
  types.SetTypeChecked(Chars("*.txt"), true);
  types.AddTypeEntry(Chars("*.ini"));
  types.AddTypeEntry(Chars("*.TXT"));
  types.ReloadTypeList(box);
  EXPECT_EQ(box.items, (std::vector<std::pair<std::string, bool>>{{"*.txt", false}, {"*.ini", false}}));
  EXPECT_EQ(ReadBytes(ini), "[*.txt]\r\nok=n\r\n[*.ini]\r\nok=n\r\n");
}

// "[a]" is stored as "<a>", so adding "<a>" finds the same section. Deleting the only entry leaves
// an empty file, not a missing one.
TEST_F(TypeListTest, BracketsAreStoredEscapedAndShownBack) {
  types.AddTypeEntry(Chars("[a]"));
  types.AddTypeEntry(Chars("<a>"));  // the same entry
  types.SetTypeChecked(Chars("[a]"), true);
  EXPECT_EQ(ReadBytes(ini), "[<a>]\r\nok=y\r\n");
  types.ReloadTypeList(box);
  EXPECT_EQ(box.items, (std::vector<std::pair<std::string, bool>>{{"[a]", true}}));
  types.DeleteTypeEntry(Chars("[a]"));
  EXPECT_EQ(ReadBytes(ini), "");
}

// Capital Y reads as unticked, and each tick writes lower-case y or n.
TEST_F(TypeListTest, CapitalYIsRewrittenByTheFirstTick) {
  WriteBytes(ini, "[*.c]\r\nok=Y\r\n");
  types.SetTypeChecked(Chars("*.c"), false);
  EXPECT_EQ(ReadBytes(ini), "[*.c]\r\nok=n\r\n");
  types.SetTypeChecked(Chars("*.c"), true);
  EXPECT_EQ(ReadBytes(ini), "[*.c]\r\nok=y\r\n");
}

// The deleted *.b is gone, and *.a comes back at the end with ok=n.
TEST_F(TypeListTest, DeletedAndAddedAgainGoesToTheEndUnticked) {
  for (const char* t : {"*.a", "*.b", "*.c"}) types.AddTypeEntry(Chars(t));
  types.SetTypeChecked(Chars("*.a"), true);
  types.DeleteTypeEntries(Chars(Texts{"*.a", "*.b"}));
  types.AddTypeEntry(Chars("*.a"));
  types.ReloadTypeList(box);
  EXPECT_EQ(box.items, (std::vector<std::pair<std::string, bool>>{{"*.c", false}, {"*.a", false}}));
}

// All three calls leave the read-only bytes unchanged, and the reload shows *.a still unticked.
TEST_F(TypeListTest, ReadOnlyFileKeepsItsValues) {
  types.AddTypeEntry(Chars("*.a"));
  const std::string before = ReadBytes(ini);
  SetReadOnly(ini, true);
  types.SetTypeChecked(Chars("*.a"), true);
  types.AddTypeEntry(Chars("*.b"));
  types.DeleteTypeEntry(Chars("*.a"));
  EXPECT_EQ(ReadBytes(ini), before);
  types.ReloadTypeList(box);
  EXPECT_EQ(box.items, (std::vector<std::pair<std::string, bool>>{{"*.a", false}}));
  SetReadOnly(ini, false);
}

// ---- options and remembered texts ----

class OptionTest : public StoreTest {
 protected:
  store::OptionStore options{test_files::Wide(dir.path())};
  FakeOptionBoxes boxes;
  std::string ini = dir.File("all.ini");
};

// Only an exact lower "y" ticks. Capital Y and n cause no call at all, so those sections are
// absent from the map. DAXIAOXIE matches its option without case and is reported as daxiaoxie.
// Loading never creates all.ini.
TEST_F(OptionTest, LoadsOnlyAnExactLowerY) {
  struct Case {
    const char* name;
    std::string content;
    std::map<std::string, bool> ticks;
  };
  const Case cases[] = {
      {"missing", "<missing>", {}},
      {"all y", "[alltype]\r\nok=y\r\n[alldir]\r\nok=y\r\n[daxiaoxie]\r\nok=y\r\n",
       {{"alltype", true}, {"alldir", true}, {"daxiaoxie", true}}},
      {"capital Y and n", "[alldir]\r\nok=Y\r\n[DAXIAOXIE]\r\nok=y\r\n[alltype]\r\nok=n\r\n",
       {{"daxiaoxie", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::ScratchFolder local;
    if (c.content != "<missing>") WriteBytes(local.File("all.ini"), c.content);
    store::OptionStore store(test_files::Wide(local.path()));
    FakeOptionBoxes loaded;
    store.LoadOptions(loaded);
    EXPECT_EQ(loaded.ticks, c.ticks);
    EXPECT_EQ(Exists(local.File("all.ini")), c.content != "<missing>");
  }
}

// The first save of an option appends its section, and later saves rewrite the value in place. So
// subfolders stays first even though its last save was false, and only alltype loads as ticked.
TEST_F(OptionTest, SectionsStandInTheOrderOfFirstClicks) {
  options.SaveOption(store::kSubfoldersOption, true);
  EXPECT_EQ(ReadBytes(ini), "[alldir]\r\nok=y\r\n");
  options.SaveOption(store::kExactCaseOption, false);
  options.SaveOption(store::kAllTypesOption, true);
  options.SaveOption(store::kSubfoldersOption, false);
  EXPECT_EQ(ReadBytes(ini), "[alldir]\r\nok=n\r\n[daxiaoxie]\r\nok=n\r\n[alltype]\r\nok=y\r\n");
  options.LoadOptions(boxes);
  EXPECT_EQ(boxes.ticks, (std::map<std::string, bool>{{"alltype", true}}));
}

// A text the code page holds is kept as its bytes; any other as UTF-8 after a
// mark, and both come back as they were typed.
TEST_F(OptionTest, RememberedTextsRoundTripInTheirForm) {
  const std::u16string lone(1, text::ByteUnit(0x81));
  const struct {
    const char* name;
    std::u16string saved;
    std::string onDisk;
  } cases[] = {
      {"one byte", u"a", "a"},
      {"empty", u"", ""},
      {"lines kept", u"x\r\ny\n状", "x\r\ny\n\xD7\xB4"},
      {"a code page byte without a character", u"a" + lone, "a\x81"},
      {"outside the code page: emoji", u"a\U0001F600", "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80"},
      {"outside the code page: Korean", u"한", "\xEF\xBB\xBF\xED\x95\x9C"},
      {"no best fit for the yen sign", u"¥", "\xEF\xBB\xBF\xC2\xA5"},
      {"code page bytes that begin as the mark", u"锘靠", "\xEF\xBB\xBF\xE9\x94\x98\xE9\x9D\xA0"},
      {"a byte and an emoji", lone + u"\U0001F600", "\xEF\xBB\xBF\xED\xB2\x81\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts over "old content", so the check proves the save replaces the whole file.
    WriteBytes(dir.File("tip1.txt"), "old content");
    options.SaveRememberedText("tip1.txt", c.saved);
    EXPECT_EQ(ReadBytes(dir.File("tip1.txt")), c.onDisk);
    EXPECT_EQ(options.LoadRememberedText("tip1.txt"), c.saved);
  }
}

// Loading stops at the first NUL in both the code-page form and the UTF-8 form after the mark. A
// missing text file loads as empty and is not created.
TEST_F(OptionTest, LoadingStopsAtTheFirstNulByte) {
  WriteBytes(dir.File("tip2.txt"), std::string("A\0B", 3));
  EXPECT_EQ(options.LoadRememberedText("tip2.txt"), u"A");
  WriteBytes(dir.File("tip1.txt"), std::string("\xEF\xBB\xBF\xE4\xB8\xAD\0B", 8));
  EXPECT_EQ(options.LoadRememberedText("tip1.txt"), u"中");
  EXPECT_EQ(options.LoadRememberedText("tip3.txt"), u"");
  EXPECT_FALSE(Exists(dir.File("tip3.txt")));
}

// A read-only text file loads as empty, and a save leaves its bytes as they are.
TEST_F(OptionTest, ReadOnlyTextFileLoadsEmptyAndIsNeverChanged) {
  const std::string tip = dir.File("tip4.txt");
  WriteBytes(tip, "kept");
  SetReadOnly(tip, true);
  EXPECT_EQ(options.LoadRememberedText("tip4.txt"), u"");
  options.SaveRememberedText("tip4.txt", u"new");
  EXPECT_EQ(ReadBytes(tip), "kept");
  SetReadOnly(tip, false);
}

// The test executable must lie in that folder, so the directory is the program's own.
TEST(RunDirectoryTest, IsTheFolderOfTheProgramWithoutFinalBackslash) {
  const std::string directory = Bytes(store::RunDirectory());
  ASSERT_FALSE(directory.empty());
  EXPECT_NE(directory.back(), '\\');
  EXPECT_TRUE(Exists(directory + "\\store_tests.exe"));
}

}  // namespace

namespace {

// A rewrite of a store keeps the file itself: another name of it sees the
// new content, and a store in a folder deeper than the plain path limit is
// read and written like any other.
TEST(StoreWrites, KeepTheFileAndTakeLongPaths) {
  // The write setup here swaps in a rewritten file by rename and keeps its journal in the journal
  // folder.
  test_files::ScratchFolder dir, journal;
  store::ProfileUseWriteSetup({win::SwapMethod::kRename, test_files::Widen(journal.path())});
  const std::string ini = dir.File("set.ini"), other = dir.File("other.ini");
  WriteBytes(ini, "[a]\r\n" + kStateKey + "=\r\n[b]\r\n" + kStateKey + "=\r\n");
  // other is a hard link to ini. Both names reading the new bytes shows the rewrite updated the
  // same file instead of putting a new file under the name.
  ASSERT_TRUE(CreateHardLinkA(other.c_str(), ini.c_str(), nullptr));
  store::FileListStore(test_files::Wide(dir.path())).DeleteFileEntries(Chars(Texts{"a"}));
  EXPECT_EQ(ReadBytes(ini), "[b]\r\n" + kStateKey + "=\r\n");
  EXPECT_EQ(ReadBytes(other), ReadBytes(ini));
  DeleteFileA(other.c_str());

  std::string deep = dir.path();
  std::vector<std::wstring> made;
  while (deep.size() < 300) {
    deep += "\\" + std::string(90, 'd');
    made.push_back(L"\\\\?\\" + test_files::Widen(deep));
    ASSERT_TRUE(CreateDirectoryW(made.back().c_str(), nullptr));
  }
  {
    // The store gets the plain path without the prefix, and add, delete and reload must still
    // reach set.ini.
    store::FileListStore files(test_files::Wide(deep));
    files.AddFileEntry(Chars("C:\\x.txt"), u"");
    files.AddFileEntry(Chars("C:\\y.txt"), u"");
    files.DeleteFileEntry(Chars("C:\\x.txt"));
    FakeListView view;
    files.ReloadFileList(view);
    EXPECT_EQ(view.Paths(), (Texts{"C:\\y.txt"}));
  }
  // The innermost folder is emptied first, then folders are removed deepest first, and the default
  // write setup is restored.
  DeleteFileW((made.back() + L"\\set.ini").c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(it->c_str());
  store::ProfileUseWriteSetup({});
}

// A disk that fills up amid a write: a remembered text, an appended section
// and a rewritten list keep what they held, with no half line and no new
// file left; where even the putting back fails, the journal's next recovery
// does it.
TEST(StoreWrites, AFailedWriteKeepsWhatWasThere) {
  // Four runs cover both swap methods, each with putting back succeeding and failing.
  for (win::SwapMethod swap : {win::SwapMethod::kRename, win::SwapMethod::kNone}) {
    for (bool putBackFails : {false, true}) {
      test_files::ScratchFolder dir, journal;
      const win::WriteSetup setup{swap, test_files::Widen(journal.File("journal"))};
      store::ProfileUseWriteSetup(setup);
      store::ProfileForgetCache();
      const std::string ini = "[a]\r\n" + kStateKey + "=\r\n";
      const std::string types = "[*.txt]\r\nok=n\r\n";
      WriteBytes(dir.File("tip1.txt"), "old text");
      WriteBytes(dir.File("set.ini"), ini);
      WriteBytes(dir.File("type.ini"), types);
      // Every write step fails with ERROR_DISK_FULL, and the restore step fails too when
      // putBackFails. Returning 0 lets a step proceed.
      win::faults::SetHook([&](win::faults::Step s) -> DWORD {
        if (s == win::faults::Step::kRestore && putBackFails) return ERROR_DISK_FULL;
        return s == win::faults::Step::kWrite || s == win::faults::Step::kWriteInPlace ? ERROR_DISK_FULL : 0;
      });
      const text::WideText directory = test_files::Wide(dir.path());
      // The three calls cover a remembered text rewrite, an appended [C:\b.txt] section, and an
      // in-place change of ok=n to y.
      store::OptionStore(directory).SaveRememberedText("tip1.txt", u"new text");
      store::FileListStore(directory).AddFileEntry(u"C:\\b.txt", u"");
      store::TypeListStore(directory).SetTypeChecked(u"*.txt", true);
      // The hook is cleared before recovery so the journal's own restore can write.
      win::faults::SetHook({});
      win::RecoverJournal(setup.journalFolder);
      const std::string what = std::string(swap == win::SwapMethod::kNone ? "in place" : "rename") +
                               (putBackFails ? ", putting back fails" : "");
      EXPECT_EQ(ReadBytes(dir.File("tip1.txt")), "old text") << what;
      EXPECT_EQ(ReadBytes(dir.File("set.ini")), ini) << what;
      EXPECT_EQ(ReadBytes(dir.File("type.ini")), types) << what;
      // Only the three starting files remain, so no temporary file was left by any failed write or
      // by the recovery.
      EXPECT_EQ(dir.Entries().size(), 3u) << what;
      store::ProfileUseWriteSetup({});
      store::ProfileForgetCache();
    }
  }
}

}  // namespace
