/*
 * Tests the store's profile engine against exact file bytes and against the platform's own profile
 * functions. Each fixture test gets a fresh scratch folder and the path of t.ini inside it. The
 * test seeds raw bytes with WriteBytes, drives the engine through the store_test adapters for
 * write, read, section names and delete, then checks ReadBytes or compares the answers with
 * PlatformRead and PlatformSectionNames. Cases cover hand-edited and malformed lines, case folding
 * across scripts, read-only files, changes made by other writers, very large files and the UTF-8
 * form after a mark.
 */
#include "store/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_profile.h"
#include "profile_adapters.h"
#include "test_files.h"

namespace {

using store_test::ProfileDeleteSection;
using store_test::ProfileDeleteSections;
using store_test::ProfileRead;
using store_test::ProfileSectionNames;
using store_test::ProfileWrite;
using test_files::ReadBytes;
using test_files::WriteBytes;
using Names = std::vector<std::string>;

// dir is declared before ini, so the folder exists when ini is initialised from it. Each test
// starts with no file at that path.
class ProfileTest : public ::testing::Test {
 protected:
  test_files::ScratchFolder dir;
  std::string ini = dir.File("t.ini");
};

TEST_F(ProfileTest, WritesTheFormatLineByLine) {
  // One write and the whole file expected after it, so the table traces the file growing step by
  // step.
  struct Step {
    const char* section;
    const char* key;
    const char* value;
    const char* fileAfter;
  };
  // Traced: "A"/"K" finds section a and key k, so x replaces the old value in its own line and the
  // names keep their first spelling. Writing "b"/"k"/"1" again leaves the bytes as they were. " c
  // "/" k "/" v " are trimmed to c, k and v.
  const Step steps[] = {
      {"a", "k", "", "[a]\r\nk=\r\n"},
      {"b", "k", "1", "[a]\r\nk=\r\n[b]\r\nk=1\r\n"},
      {"a", "n", "2", "[a]\r\nk=\r\nn=2\r\n[b]\r\nk=1\r\n"},    // new key ends its section
      {"A", "K", "x", "[a]\r\nk=x\r\nn=2\r\n[b]\r\nk=1\r\n"},   // replaced where it stands
      {"b", "k", "1", "[a]\r\nk=x\r\nn=2\r\n[b]\r\nk=1\r\n"},   // same value: unchanged
      {" c ", " k ", " v ", "[a]\r\nk=x\r\nn=2\r\n[b]\r\nk=1\r\n[c]\r\nk=v\r\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.section);
    EXPECT_TRUE(ProfileWrite(ini, step.section, step.key, step.value));
    EXPECT_EQ(ReadBytes(ini), step.fileAfter);
  }
  // Section names come back in file order, spelled as first written.
  EXPECT_EQ(ProfileSectionNames(ini), (Names{"a", "b", "c"}));
}

// The Exists check at the end shows that none of the three refused calls created t.ini.
TEST_F(ProfileTest, NamelessSectionOrKeyWritesNothing) {
  EXPECT_FALSE(ProfileWrite(ini, "", "k", "v"));
  EXPECT_FALSE(ProfileWrite(ini, "  ", "k", "v"));
  EXPECT_FALSE(ProfileWrite(ini, "s", "", "v"));
  EXPECT_FALSE(test_files::Exists(ini));
}

// The new section starts right after whatever the old last line ends with: CRLF, LF or a lone CR.
// CRLF is inserted only when the last line has no break, so k=1 stays readable in every non-empty
// case. The empty file reads the default "d".
TEST_F(ProfileTest, AppendsAfterALastLineWithoutBreak) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"[a]\r\nk=1", "[a]\r\nk=1\r\n[b]\r\nk=2\r\n"},
      {"[a]\r\nk=1\n", "[a]\r\nk=1\n[b]\r\nk=2\r\n"},
      {"[a]\r\nk=1\r", "[a]\r\nk=1\r[b]\r\nk=2\r\n"},
      {"", "[b]\r\nk=2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    WriteBytes(ini, c.before);
    EXPECT_TRUE(ProfileWrite(ini, "b", "k", "2"));
    EXPECT_EQ(ReadBytes(ini), c.after);
    EXPECT_EQ(ProfileRead(ini, "a", "k", "d"), std::string(c.before).empty() ? "d" : "1");
  }
}

// The blank lines stay between the new key and the next header, so n=3 follows k=1. In [t], the
// last line k=2 has no break and gets CRLF before n=4.
TEST_F(ProfileTest, NewKeyFollowsTheLastLineOfASectionWithBlankLines) {
  WriteBytes(ini, "[s]\r\nk=1\r\n\r\n\r\n[t]\r\nk=2");
  EXPECT_TRUE(ProfileWrite(ini, "s", "n", "3"));
  EXPECT_TRUE(ProfileWrite(ini, "t", "n", "4"));
  EXPECT_EQ(ReadBytes(ini), "[s]\r\nk=1\r\nn=3\r\n\r\n\r\n[t]\r\nk=2\r\nn=4\r\n");
}

// Names match without case, and each delete removes only the first match with its lines up to the
// next header. "Dup" takes [dup] and k=2, then "dup" takes [DUP]. top=1 stands before any header,
// so it is in no section and is kept. A missing name in the list does not make the call fail.
TEST_F(ProfileTest, DeletesTheFirstSectionOfANameWithAllItsLines) {
  WriteBytes(ini, "top=1\r\n[a]\r\nk=1\r\n\r\n[dup]\r\nk=2\r\n[b]\r\n[DUP]\r\nk=3\r\n");
  EXPECT_TRUE(ProfileDeleteSection(ini, "Dup"));
  EXPECT_EQ(ReadBytes(ini), "top=1\r\n[a]\r\nk=1\r\n\r\n[b]\r\n[DUP]\r\nk=3\r\n");
  EXPECT_TRUE(ProfileDeleteSection(ini, "dup"));
  EXPECT_EQ(ReadBytes(ini), "top=1\r\n[a]\r\nk=1\r\n\r\n[b]\r\n");
  EXPECT_TRUE(ProfileDeleteSections(ini, {"a", "b", "missing"}));
  EXPECT_EQ(ReadBytes(ini), "top=1\r\n");
}

// Deleting from a file that is absent still reports success and creates nothing. Reads fall back
// to the default.
TEST_F(ProfileTest, DeletingFromAMissingFileCreatesNothing) {
  EXPECT_TRUE(ProfileDeleteSection(ini, "a"));
  EXPECT_FALSE(test_files::Exists(ini));
  EXPECT_EQ(ProfileSectionNames(ini), Names{});
  EXPECT_EQ(ProfileRead(ini, "a", "k", "n"), "n");
}

// With the read-only attribute set, an append, an in-place rewrite and a delete all fail and leave
// the bytes and reads unchanged. The attribute is cleared again at the end.
TEST_F(ProfileTest, ReadOnlyFileKeepsItsContent) {
  const std::string content = "[a]\r\nk=1\r\n";
  WriteBytes(ini, content);
  test_files::SetReadOnly(ini, true);
  EXPECT_FALSE(ProfileWrite(ini, "b", "k", "2"));  // an append
  EXPECT_FALSE(ProfileWrite(ini, "a", "k", "2"));  // a rewrite
  EXPECT_FALSE(ProfileDeleteSection(ini, "a"));
  EXPECT_EQ(ReadBytes(ini), content);
  EXPECT_EQ(ProfileSectionNames(ini), Names{"a"});
  EXPECT_EQ(ProfileRead(ini, "a", "k", ""), "1");
  test_files::SetReadOnly(ini, false);
}

// Names compare as the file system compares file names: the letters of every
// script fold, a second byte is no letter.
TEST_F(ProfileTest, LettersFoldAsTheFileSystemFoldsThem) {
  // Each case writes the first spelling with k=1, then the second with K=2. If the two names fold
  // together, the second write replaces the value: one name is listed and "2" is read. Otherwise
  // there are two sections and the first keeps "1". The last check requires the engine's list to
  // match the platform's.
  const struct {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      {"C:\\Data\\A.TXT", "c:\\data\\a.txt", true},
      {"\xD7\xB4" "Abc", "\xD7\xB4" "aBC", true},  // 状 then letters
      {"\x81\x41", "\x81\x61", false},          // second bytes are no letters
      {"\xA3\xC1", "\xA3\xE1", true},           // full-width A and a
      {"\xA6\xA1", "\xA6\xC1", true},           // Greek capital and small alpha
      {"\xA7\xA1", "\xA7\xD1", true},           // Cyrillic capital and small a
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // A folder per case keeps sections from one case out of the next.
    test_files::ScratchFolder local;
    const std::string file = local.File("f.ini");
    ProfileWrite(file, c.first, "k", "1");
    ProfileWrite(file, c.second, "K", "2");
    EXPECT_EQ(ProfileSectionNames(file),
              c.same ? Names{c.first} : (Names{c.first, c.second}));
    EXPECT_EQ(ProfileRead(file, c.first, "k", ""), c.same ? "2" : "1");
    EXPECT_EQ(store_test::PlatformSectionNames(file), ProfileSectionNames(file));
  }
}

// Files as a hand or another program may leave them: the engine reads them
// exactly as the platform does.
TEST_F(ProfileTest, ReadsHandEditedFilesAsThePlatformDoes) {
  // Both the engine and the platform must list exactly the expected sections. Every section/key
  // pair below is then read through both with the default "DEF", and the answers must be equal.
  const struct {
    const char* name;
    std::string content;
    Names sections;
  } files[] = {
      {"blanks", "\r\n  [ abc ]  \r\n\t key \t=  value  \r\n\r\n[x]tail\r\n", {"abc", "x"}},
      {"odd lines",
       "top=1\r\n[x]\r\nnoeq\r\n=v\r\n;c=1\r\n[unterminated\r\nk=\"q\"\r\n[]\r\ne=1\r\n",
       {"x"}},
      {"quotes", "[q]\r\na='y'\r\nb=\"y\r\nc=\"\"\r\nd='y\"\r\ne=\r\nf=\"\r\n", {"q"}},
      {"duplicates", "[dup]\r\na=1\r\n[DUP]\r\na=2\r\nb=3\r\n", {"dup", "DUP"}},
      {"line ends", "[a]\rk=1\n[b]\rk=2\r[c]\n\nk=3", {"a", "b", "c"}},
      {"double-byte brackets", "[a\x81]]\r\nk=1\r\n[\xD7\x5B\xD7\x5D]\r\nk=2\r\n",
       {"a\x81]", "\xD7\x5B\xD7\x5D"}},
      {"eof byte", "[e]\x1a\r\nk\x1a=\x1av\x1a\r\n", {"e"}},
      {"nul", std::string("[s]\r\nk=a\0b\r\n[t]\r\nk=2\r\n", 22), {"s", "t"}},
      {"no sections", "k=1\r\n\r\n", {}},
  };
  // Names that appear only on lines that are not headers, such as "unterminated", are included so
  // the cross check also covers those lines.
  const char* sections[] = {"abc", " abc ", "x", "q", "dup", "DUP", "a", "b", "c", "e", "s", "t",
                            "unterminated", "a\x81]", "\xD7\x5B\xD7\x5D"};
  // Keys include text from lines that are not key lines in a section, such as noeq, ;c,
  // [unterminated and the pre-header top.
  const char* keys[] = {"key", "noeq", "", "k", ";c", "a", "b", "c", "d", "e", "f", "e",
                        "[unterminated", "top"};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    test_files::ScratchFolder local;
    const std::string file = local.File("h.ini");
    WriteBytes(file, f.content);
    EXPECT_EQ(ProfileSectionNames(file), f.sections);
    EXPECT_EQ(store_test::PlatformSectionNames(file), f.sections);
    for (const char* section : sections) {
      for (const char* key : keys) {
        if (*key == '\0') continue;  // the engine answers "" there by rule
        SCOPED_TRACE(std::string(section) + "/" + key);
        EXPECT_EQ(ProfileRead(file, section, key, "DEF"),
                  store_test::PlatformRead(file, section, key, "DEF"));
      }
    }
  }
}

// Spaces around a key and around its value are trimmed, but spaces inside are kept (a = b). One
// surrounding pair of quotes is stripped, while a lone opening quote stays. A line without "=" is
// no key, so it yields the default.
TEST_F(ProfileTest, HandEditedValuesAndQuotes) {
  WriteBytes(ini, "[abc]\r\n  key  =  a = b  \r\n[q]\r\na='y'\r\nb=\"y\r\nc=\"\"\r\ne=\r\nnoeq\r\n");
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } reads[] = {
      {"abc", "key", "a = b"}, {"ABC", "KEY", "a = b"}, {" abc ", " key ", "a = b"},
      {"q", "a", "y"},         {"q", "b", "\"y"},       {"q", "c", ""},
      {"q", "e", ""},          {"q", "noeq", "DEF"},    {"q", "missing", "DEF"},
      {"none", "a", "DEF"},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(std::string(r.section) + "/" + r.key);
    EXPECT_EQ(ProfileRead(ini, r.section, r.key, "DEF"), r.expected);
  }
}

// Leading control bytes and spaces are skipped in the section, the key and the file path alike. A
// name that is empty after that skip, or an empty path, answers "" whatever the default. A missing
// key answers the default, even when the default is empty.
TEST_F(ProfileTest, ReadSkipsLeadingControlBytesAndAnswersEmptyForEmptyNames) {
  WriteBytes(ini, "[s]\r\nk=v\r\n");
  EXPECT_EQ(ProfileRead(ini, "\x01\x1f s", "\tk", "d"), "v");
  EXPECT_EQ(ProfileRead(" \x02" + ini, "s", "k", "d"), "v");
  EXPECT_EQ(ProfileRead(ini, "", "k", "d"), "");
  EXPECT_EQ(ProfileRead(ini, " \x05", "k", "d"), "");
  EXPECT_EQ(ProfileRead(ini, "s", "", "d"), "");
  EXPECT_EQ(ProfileRead("", "s", "k", "d"), "");
  EXPECT_EQ(ProfileRead(ini, "s", "other", ""), "");
  EXPECT_EQ(ProfileRead(ini, "s", "other", "n"), "n");
}

// Far more names than a 204,800-byte buffer holds, and a value longer than
// 10,240 bytes: all of it comes back.
TEST_F(ProfileTest, NoSizeLimit) {
  // 20,000 file sections plus "long" make count + 1 = 20,001 names, listed in write order. So
  // index 12345 is the section written with i = 12345, and the last name is "long".
  const int count = 20000;
  for (int i = 0; i < count; ++i) {
    ProfileWrite(ini, "C:\\some folder\\deeper\\file" + std::to_string(i) + ".txt", "k", "");
  }
  const std::string longValue(30000, 'v');
  ProfileWrite(ini, "long", "k", longValue);
  store::ProfileForgetCache();
  const Names names = ProfileSectionNames(ini);
  ASSERT_EQ(names.size(), static_cast<size_t>(count + 1));
  EXPECT_EQ(names[12345], "C:\\some folder\\deeper\\file12345.txt");
  EXPECT_EQ(names.back(), "long");
  EXPECT_EQ(ProfileRead(ini, "long", "k", ""), longValue);
}

// Each outside change must show up in the next call: a platform write, a byte rewrite, then a
// deletion. After the rewrite, [y] is appended to the new bytes, and after the deletion a write
// starts a new file.
TEST_F(ProfileTest, SeesChangesMadeByOthers) {
  ProfileWrite(ini, "a", "k", "1");
  EXPECT_EQ(ProfileSectionNames(ini), Names{"a"});
  // Another writer: the platform's own function, then a plain rewrite.
  store_test::PlatformWrite(ini, "b", "k", "2");
  EXPECT_EQ(ProfileSectionNames(ini), (Names{"a", "b"}));
  WriteBytes(ini, "[z]\r\nk=9\r\n");
  EXPECT_EQ(ProfileSectionNames(ini), Names{"z"});
  EXPECT_TRUE(ProfileWrite(ini, "y", "k", "8"));
  EXPECT_EQ(ReadBytes(ini), "[z]\r\nk=9\r\n[y]\r\nk=8\r\n");
  DeleteFileA(ini.c_str());
  EXPECT_EQ(ProfileSectionNames(ini), Names{});
  EXPECT_TRUE(ProfileWrite(ini, "x", "k", ""));
  EXPECT_EQ(ReadBytes(ini), "[x]\r\nk=\r\n");
}

// Covers a write, a rewrite, a delete and a failed write on a read-only file. Afterward the folder
// holds only t.ini, so no temporary file outlives any of them, failed or not.
TEST_F(ProfileTest, LeavesNoTemporaryFileBehind) {
  ProfileWrite(ini, "a", "k", "1");
  ProfileWrite(ini, "a", "k", "2");
  ProfileDeleteSection(ini, "a");
  test_files::SetReadOnly(ini, true);
  ProfileWrite(ini, "b", "k", "1");
  test_files::SetReadOnly(ini, false);
  EXPECT_EQ(dir.Entries(), Names{"t.ini"});
}

}  // namespace

namespace {

// A file after a UTF-8 mark is read by characters: a name's last character,
// three bytes in UTF-8, never takes the "]" after it for its own.
TEST(ProfileForms, TheUtf8FormIsReadByCharacters) {
  test_files::ScratchFolder dir;
  const text::WideText ini = dir.File(u"u.ini");
  test_files::WriteBytes(ini, "\xEF\xBB\xBF[\xE4\xB8\xAD]\r\nk=1\r\n[\xED\x95\x9C]\r\nk=2\r\n");
  // After the mark, each bracketed name is decoded as UTF-8 into one character.
  EXPECT_EQ(store::ProfileSectionNames(ini), (std::vector<text::WideText>{u"中", u"한"}));
  EXPECT_EQ(store::ProfileRead(ini, u"中", u"k", u""), u"1");
  // The key matches without case here too: "K" finds k.
  EXPECT_EQ(store::ProfileRead(ini, u"한", u"K", u""), u"2");
  // A value changed keeps the form while a name outside the code page stays.
  EXPECT_TRUE(store::ProfileWrite(ini, u"中", u"k", u"3"));
  // Because 한 is still present, the rewrite keeps the mark and the UTF-8 bytes.
  EXPECT_EQ(test_files::ReadBytes(ini), "\xEF\xBB\xBF[\xE4\xB8\xAD]\r\nk=3\r\n[\xED\x95\x9C]\r\nk=2\r\n");
  EXPECT_TRUE(store::ProfileDeleteSection(ini, u"한"));
  // With no name outside the code page left, the rewrite drops the mark and stores the remaining
  // name in code-page bytes.
  EXPECT_EQ(test_files::ReadBytes(ini), "[\xD6\xD0]\r\nk=3\r\n");
}

}  // namespace
