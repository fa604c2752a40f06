// The runs over files in each encoding: every text goes in in the file's own
// encoding, occurrences are found at that encoding's character starts, a
// head follows a byte-order mark, and a file that cannot hold a text is left
// wholly as it was and named with its reason.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "test_files.h"
#include "text/replace.h"
#include "text_reference.h"
#include "write_setup.h"

using namespace std::string_literals;
using batch_test::TestSetup;
using test_files::ReadBytes;
using test_files::ScratchFolder;
using test_files::WriteBytes;

namespace {

enum class Job { kReplace, kReplaceIgnoringCase, kAdd };

struct Case {
  const char* what;
  std::string content;
  Job job;
  std::u16string first, second;  // find and replacement, or head and tail
  std::string expected;          // the file afterwards
  batch::Reason reason = batch::Reason::kNone;
};

// GBK 你好, 开始, 结束 and 中 as the code page writes them; UTF-8 and UTF-16 forms
// as each encoding writes them.
const std::string kGbkHello = "\xC4\xE3\xBA\xC3";
const std::string kGbkBegin = "\xBF\xAA\xCA\xBC", kGbkEnd = "\xBD\xE1\xCA\xF8";
const std::string kU8Middle = "\xE4\xB8\xAD", kU8Begin = "\xE5\xBC\x80\xE5\xA7\x8B";
const std::string kU8Mark = "\xEF\xBB\xBF", kLeMark = "\xFF\xFE", kBeMark = "\xFE\xFF";

// Big files whose first piece says otherwise than the whole.
std::string LateInvalid() { return kU8Middle + "Linux " + std::string(3 << 20, 'a') + " Linux \xB0\xA1"; }
std::string LateUtf8(std::string_view end) { return "Linux " + std::string(2 << 20, 'a') + std::string(end); }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // GBK: the code page, byte for byte as ever.
      {"GBK: Chinese find", kGbkHello + " abc", Job::kReplace, u"好", u"坏", "\xC4\xE3\xBB\xB5 abc"},
      {"GBK: case folded", kGbkHello + " aBc", Job::kReplaceIgnoringCase, u"ABC", u"x", kGbkHello + " x"},
      {"GBK: emoji replacement cannot be held", kGbkHello + " abc", Job::kReplace, u"abc",
       u"\U0001F600", kGbkHello + " abc", batch::Reason::kTextNotHeld},
      {"GBK: Korean replacement cannot be held", kGbkHello, Job::kReplace, u"你", u"한", kGbkHello,
       batch::Reason::kTextNotHeld},
      {"GBK: a find text it cannot hold has no occurrence", kGbkHello + "??", Job::kReplace,
       u"\U0001F600", u"x", kGbkHello + "??"},
      {"GBK: head and tail", kGbkHello, Job::kAdd, u"开始", u"结束", kGbkBegin + kGbkHello + kGbkEnd},
      {"GBK: head it cannot hold", kGbkHello, Job::kAdd, u"한", u"", kGbkHello, batch::Reason::kTextNotHeld},
      {"ASCII alone is the code page", "abc", Job::kReplace, u"b", u"中", "a\xD6\xD0" "c"},
      {"empty file", "", Job::kAdd, u"开始", u"", kGbkBegin},
      // UTF-8 without a mark: ASCII after one and after two Chinese characters.
      {"UTF-8: after one character", kU8Middle + "Linux", Job::kReplace, u"Linux", u"GNU-Linux",
       kU8Middle + "GNU-Linux"},
      {"UTF-8: after two characters", "\xE4\xB8\xAD\xE6\x96\x87Linux", Job::kReplace, u"Linux", u"GNU",
       "\xE4\xB8\xAD\xE6\x96\x87GNU"},
      {"UTF-8: Chinese to emoji", kU8Middle + "Linux", Job::kReplace, u"中", u"\U0001F600",
       "\xF0\x9F\x98\x80Linux"},
      {"UTF-8: emoji find", "a\xF0\x9F\x98\x80", Job::kReplace, u"\U0001F600", u"\U0001F642", "a\xF0\x9F\x99\x82"},
      {"UTF-8: exact case", kU8Middle + "Abc abc", Job::kReplace, u"abc", u"x", kU8Middle + "Abc x"},
      {"UTF-8: case folded", kU8Middle + "Abc abc", Job::kReplaceIgnoringCase, u"abc", u"x", kU8Middle + "x x"},
      {"UTF-8: head and tail", kU8Middle, Job::kAdd, u"开始", u"한", kU8Begin + kU8Middle + "\xED\x95\x9C"},
      // UTF-8 with a mark: the head after it; the mark is no occurrence.
      {"UTF-8 mark: head after it", kU8Mark + "abc", Job::kAdd, u"开始", u"", kU8Mark + kU8Begin + "abc"},
      {"UTF-8 mark: ASCII head after it", kU8Mark + "abc", Job::kAdd, u"H", u"T", kU8Mark + "HabcT"},
      {"UTF-8 mark: U+FEFF finds only the one after the mark", kU8Mark + kU8Mark + "a", Job::kReplace,
       u"\uFEFF", u"x", kU8Mark + "xa"},
      // UTF-16: whole units from after the mark.
      {"UTF-16 LE: Chinese", kLeMark + "a\0\x2D\x4E"s, Job::kReplace, u"中", u"文", kLeMark + "a\0\x87\x65"s},
      {"UTF-16 LE: U+4100 is not U+6100", kLeMark + "\x00\x41\x00\x61"s, Job::kReplaceIgnoringCase,
       u"\u6100", u"x", kLeMark + "\x00\x41x\0"s},
      {"UTF-16 LE: a letter's byte at an odd offset", kLeMark + "\x41\x41\x41\x00"s, Job::kReplace, u"A",
       u"Z", kLeMark + "\x41\x41Z\0"s},
      {"UTF-16 LE: a surrogate pair", kLeMark + "a\0\x3D\xD8\x00\xDE" "b\0"s, Job::kReplace, u"\U0001F600",
       u"!", kLeMark + "a\0!\0b\0"s},
      {"UTF-16 LE: U+FEFF after the mark", kLeMark + "\xFF\xFE" "a\0"s, Job::kReplace, u"\uFEFF", u"",
       kLeMark + "a\0"s},
      {"UTF-16 LE: head after the mark, tail at the end", kLeMark + "a\0"s, Job::kAdd, u"开", u"T",
       kLeMark + "\x00\x5F" "a\0T\0"s},
      {"UTF-16 BE: Korean replacement", kBeMark + "\0a\x4E\x2D"s, Job::kReplace, u"中", u"한",
       kBeMark + "\0a\xD5\x5C"s},
      {"UTF-16 BE: ASCII head", kBeMark + "\0a"s, Job::kAdd, u"H", u"", kBeMark + "\0H\0a"s},
      // Everything else keeps the code page's rules.
      {"invalid UTF-8 late in a big file", LateInvalid(), Job::kReplace, u"Linux", u"GNU",
       text::ReplaceAll(LateInvalid(), "Linux", "GNU", false)},
      {"ASCII at first, UTF-8 late", LateUtf8(kU8Middle + "Linux"), Job::kReplace, u"Linux", u"GNU",
       text::ReplaceAll(LateUtf8(kU8Middle + "Linux"), "Linux", "GNU", false, text::Encoding::kUtf8)},
      {"ASCII at first, an emoji late", LateUtf8(kU8Middle + "\xF0\x9F\x98\x80"), Job::kReplace,
       u"\U0001F600", u"x", LateUtf8(kU8Middle + "x")},
      {"GBK that is valid UTF-8 is UTF-8", "\xE4\xBD\xA0\xE5\xA5\xBD", Job::kReplace, u"你", u"您",
       "\xE6\x82\xA8\xE5\xA5\xBD"},
      {"UTF-32 LE", "\xFF\xFE\0\0a\0\0\0"s, Job::kReplace, u"a", u"b", "\xFF\xFE\0\0b\0\0\0"s},
      {"UTF-32 LE: head at the start", "\xFF\xFE\0\0a\0\0\0"s, Job::kAdd, u"H", u"", "H\xFF\xFE\0\0a\0\0\0"s},
      {"UTF-16 of odd length", kLeMark + "a\0b"s, Job::kReplace, u"b", u"c", kLeMark + "a\0c"s},
      {"UTF-16 of odd length: head at the start", kLeMark + "a\0b"s, Job::kAdd, u"开始", u"",
       kGbkBegin + kLeMark + "a\0b"s},
      {"a mark followed by invalid content", kU8Mark + "\xB0\xA1", Job::kAdd, u"H", u"", "H" + kU8Mark + "\xB0\xA1"},
      {"binary with NUL bytes", "\x00\x01\xC0\x00" "abc"s, Job::kReplace, u"abc", u"x", "\x00\x01\xC0\x00x"s},
  };
  return cases;
}

batch::Reason RunCase(const Case& c, const std::string& path, win::SwapMethod swap) {
  const std::vector<batch::Unchanged> unchanged =
      (c.job == Job::kAdd ? batch::RunAddBatch(batch_test::Listed({path}), c.first, c.second, TestSetup(swap))
                          : batch::RunReplaceBatch(batch_test::Listed({path}), c.first, c.second,
                                                   c.job == Job::kReplace, TestSetup(swap)))
          .unchanged;
  EXPECT_LE(unchanged.size(), 1u);
  return unchanged.empty() ? batch::Reason::kNone : unchanged[0].reason;
}

TEST(Encodings, EachFileTakesTheTextsInItsOwnEncoding) {
  for (const win::SwapMethod swap : {win::SwapMethod::kRename, win::SwapMethod::kNone}) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(c.what);
      ScratchFolder folder;
      const std::string path = folder.File("f.txt");
      WriteBytes(path, c.content);
      EXPECT_EQ(RunCase(c, path, swap), c.reason);
      const std::string got = ReadBytes(path);
      EXPECT_TRUE(got == c.expected) << testing::PrintToString(got.substr(0, 64));
    }
  }
}

// A file that cannot hold a text keeps even its attributes; one that can
// loses its read-only attribute as any changed file does.
TEST(Encodings, AFileThatCannotHoldTheTextKeepsItsAttributes) {
  ScratchFolder folder;
  const std::string gbk = folder.File("gbk.txt"), utf8 = folder.File("utf8.txt");
  WriteBytes(gbk, kGbkHello + " abc");
  WriteBytes(utf8, kU8Middle + " abc");
  for (const std::string& path : {gbk, utf8}) test_files::SetReadOnly(path, true);
  const auto unchanged = batch::RunReplaceBatch(batch_test::Listed({gbk, utf8}), u"abc", u"\U0001F600", true, TestSetup()).unchanged;
  ASSERT_EQ(unchanged.size(), 1u);
  EXPECT_EQ(unchanged[0].path, batch_test::Path(gbk));
  EXPECT_EQ(unchanged[0].reason, batch::Reason::kTextNotHeld);
  EXPECT_EQ(ReadBytes(gbk), kGbkHello + " abc");
  EXPECT_NE(test_files::Attributes(gbk) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(ReadBytes(utf8), kU8Middle + " \xF0\x9F\x98\x80");
  EXPECT_EQ(test_files::Attributes(utf8) & FILE_ATTRIBUTE_READONLY, 0u);
  test_files::SetReadOnly(gbk, false);
}

// For valid UTF-8 content and ASCII texts a run equals a plain byte-for-byte
// replace; for content that is neither valid UTF-8 nor marked it equals the
// code page's replace.
TEST(Encodings, DifferentialAgainstPlainReplaces) {
  std::mt19937 rng(16);
  const std::vector<std::string> utf8Pieces = {"a", "b", "A", "\r\n", "\xE4\xB8\xAD", "\xC2\xA9", "\xF0\x9F\x98\x80"};
  const std::vector<std::string> gbkPieces = {"a", "b", "A", "\r\n", "\xD6\xD0", "\xB0\x61", "\xC4"};
  const auto draw = [&](const std::vector<std::string>& pieces, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
  };
  ScratchFolder folder;
  std::vector<text::AnsiText> paths;
  std::vector<std::string> expected;
  const std::u16string finds[] = {u"a", u"ab", u"bA", u"\r\na"};
  for (int i = 0; i < 40; ++i) {
    const bool utf8 = i % 2 == 0;
    std::string content = draw(utf8 ? utf8Pieces : gbkPieces, 60);
    if (utf8) content += "\xE4\xB8\xAD";      // at least one byte >= 0x80
    else content.insert(0, "\xB0");           // never valid UTF-8
    const std::u16string& find = finds[i % 4];
    const std::string ascii(find.begin(), find.end());
    expected.push_back(utf8 ? reference::ReplaceBytes(content, ascii, "<>", true)
                            : reference::ReplaceAll(content, ascii, "<>", true));
    paths.push_back(folder.File("d" + std::to_string(i) + ".txt"));
    WriteBytes(paths.back(), content);
    ASSERT_TRUE(batch::RunReplaceBatch(batch_test::Listed({paths.back()}), find, u"<>", false, TestSetup()).unchanged.empty());
  }
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(ReadBytes(paths[i]), expected[i]) << i;
}

}  // namespace
