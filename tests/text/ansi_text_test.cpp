#include "text/ansi_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace text;

namespace {

struct FindCase {
  std::string text, sought;
  int start;
  bool ignoreCase;
  int expected;
};

TEST(FindText, FollowsStartCaseAndCharacterRule) {
  const std::vector<FindCase> cases = {
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", 0, false, 3},
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 7, false, -1},
      {"abcabc", "c", -3, false, 3},
      {"xABCx", "abc", 1, true, 2},
      {"xABCx", "abc", 1, false, -1},
      {"\xB0\x41\x42", "AB", 1, false, -1},  // 41 is the second byte of B0 41
      {"\xB0\x41\x42", "B", 1, false, 3},
      {"\xB0\x61", "\xB0\x41", 1, true, 1},  // folding reaches second bytes
      {"\xB0\x61", "\xB0\x41", 1, false, -1},
      // A start inside a pair takes that byte as a character start.
      {"\xB0\x41", "A", 2, false, 2},
      // Odd and even runs of lead-range bytes before a candidate.
      {"\xB0\xB0\xB0" "a", "a", 1, false, -1},
      {"\xB0\xB0" "a", "a", 1, false, 3},
      {"\xB0\xB0\xB0" "aa", "a", 1, false, 5},
      {"ab", "abc", 1, false, -1},  // must lie wholly inside the text
      {"abc", "", 1, false, -1},
      {"", "a", 1, false, -1},
      {"a@[`{z", "@", 1, true, 2},  // bytes next to the letters do not fold
      {"a@[`{z", "`", 1, true, 4},
      {"xx\xC4\xE3\xBA\xC3", "\xBA\xC3", 1, false, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindText(c.text, c.sought, c.start, c.ignoreCase), c.expected)
        << "text=" << c.text << " sought=" << c.sought << " start=" << c.start;
}

TEST(FindTextReverse, AnswersLastOccurrenceOverlapping) {
  EXPECT_EQ(FindTextReverse("a.b.c", "."), 4);
  EXPECT_EQ(FindTextReverse("abc", "."), -1);
  EXPECT_EQ(FindTextReverse("aaa", "aa"), 2);
  EXPECT_EQ(FindTextReverse("a.\xB0.", "."), 2);  // the last "." is a second byte
  EXPECT_EQ(FindTextReverse("\xB0.x.", "."), 4);
}

TEST(TakeRight, CountsBytes) {
  EXPECT_EQ(TakeRight("abc", 2), "bc");
  EXPECT_EQ(TakeRight("abc", 9), "abc");
  EXPECT_EQ(TakeRight("abc", -2), "");
  EXPECT_EQ(TakeRight("\xB0\x41", 1), "\x41");  // may divide a pair
}

TEST(TrimSpaces, BlanksAreSpaceAndFullWidthSpaceAtCharacterStarts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  a b\xA1\xA1", "a b"},
      {"\ta ", "\ta"},
      {"   ", ""},
      {"\xA1\xA1 \xA1\xA1", ""},
      {"", ""},
      {"\r\nx\r\n", "\r\nx\r\n"},
      // A1 A1 that straddles two characters is not a blank.
      {"x\xB0\xA1\xA1", "x\xB0\xA1\xA1"},
      {"x\xB0\xA1\xA1\xA1", "x\xB0\xA1"},
      {"a \xA1", "a \xA1"},  // a lone lead byte at the end is no blank
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TrimSpaces(in), out) << in;
}

TEST(SplitText, CutsAtSeparatorsThatStartCharacters) {
  using V = std::vector<std::string>;
  const std::vector<std::pair<std::string, V>> cases = {
      {"a\r\nb", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"", {}},
      {"abc", {"abc"}},
      {"\xB0\r\nx", {"\xB0\r\nx"}},  // CR is the second byte of B0 0D
      {"\xB0\r\n\r\nx", {"\xB0\r\n", "x"}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SplitText(in, "\r\n"), out) << in;
}

TEST(Conversions, BytesTextsAndNumbers) {
  EXPECT_EQ(BytesToText(ByteBlock{'A', '\0', 'B'}), "A");
  EXPECT_EQ(BytesToText(ByteBlock{}), "");
  EXPECT_EQ(NumberToText(-5), "-5");
  EXPECT_EQ(NumberToText(10), "10");
  EXPECT_EQ(NumberToText(0), "0");
  EXPECT_EQ(NumberToText(-2147483647 - 1), "-2147483648");
}

TEST(CompareAndConcat, ByteOrder) {
  EXPECT_EQ(CompareTexts("", ""), 0);
  EXPECT_EQ(CompareTexts({}, ""), 0);
  EXPECT_LT(CompareTexts("a", "b"), 0);
  EXPECT_GT(CompareTexts("\xB0", "a"), 0);  // unsigned bytes
  EXPECT_LT(CompareTexts("ab", "abc"), 0);
  EXPECT_NE(CompareTexts("y", "Y"), 0);
  EXPECT_EQ(ConcatTexts({"a", "", "bc", "d"}), "abcd");
  EXPECT_EQ(TextLength("\xD7\xB4\xCC\xAC"), 4);
}

}  // namespace
