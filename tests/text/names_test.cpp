/*
 * Tests the text helpers for names and lists: section-name escaping, splitting at a separator,
 * trimming blanks, code-page length and decimal numbers, each against fixed expected values.
 */
#include "text/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::u16string>;

TEST(SectionNames, BracketsBecomeAngleBracketsAndBack) {
  EXPECT_EQ(text::EscapeSectionName(u"D:\\a[1]\\b.txt"), u"D:\\a<1>\\b.txt");
  EXPECT_EQ(text::UnescapeSectionName(u"D:\\a<1>\\b.txt"), u"D:\\a[1]\\b.txt");
  // Every other character stays, whatever its code units.
  EXPECT_EQ(text::EscapeSectionName(u"한[\U0001F600]"), u"한<\U0001F600>");
  EXPECT_EQ(text::UnescapeSectionName(text::EscapeSectionName(u"<a>")), u"[a]");  // lossy by design
}

TEST(SplitText, CutsAtSeparators) {
  const std::pair<std::u16string, Texts> cases[] = {
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\r\n", {u"a"}},
      {u"a\r\n\r\nb", {u"a", u"", u"b"}},
      {u"\r\n", {u""}},
      {u"", {}},
      {u"C:\\한\r\nD:\\e\U0001F600\r\n", {u"C:\\한", u"D:\\e\U0001F600"}},
  };
  // A trailing separator adds no empty last entry, a separator alone gives one empty entry, and
  // empty input gives no entries.
  for (const auto& [in, out] : cases) EXPECT_EQ(text::SplitText(in, u"\r\n"), out);
}

TEST(TrimSpaces, BlanksAreSpaceAndFullWidthSpace) {
  EXPECT_EQ(text::TrimSpaces(u"  a b\u3000"), u"a b");
  // A tab is not a blank, so it stays while the trailing space goes.
  EXPECT_EQ(text::TrimSpaces(u"\ta "), u"\ta");
  EXPECT_EQ(text::TrimSpaces(u" \u3000 "), u"");
}

// The length the code page gives a text: what the type input box counts.
TEST(CodePageLength, CountsAsTheCodePageDoes) {
  EXPECT_EQ(text::CodePageLength(u"*."), 2u);
  EXPECT_EQ(text::CodePageLength(u"文本"), 4u);
  EXPECT_EQ(text::CodePageLength(u"*.한"), 4u);
  EXPECT_EQ(text::CodePageLength(u"\U0001F600"), 2u);  // one character of two units
  // A byte unit counts as one.
  EXPECT_EQ(text::CodePageLength(std::u16string(1, text::ByteUnit(0x81))), 1u);
}

TEST(NumberText, DecimalDigits) {
  EXPECT_EQ(text::NumberText(-5), u"-5");
  EXPECT_EQ(text::NumberText(10), u"10");
  // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // int.
  EXPECT_EQ(text::NumberText(-2147483647 - 1), u"-2147483648");
}

}  // namespace
