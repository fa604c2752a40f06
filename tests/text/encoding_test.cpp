/*
 * Tests encoding detection, validity checks, the conversions between UTF-16 text and bytes, and
 * replacement that respects each encoding's character starts. CheckInPieces drives Utf8Check,
 * Utf16Check and EncodingSniffer through the same Feed-then-Finish sequence, cutting the input at
 * chosen sizes so that results can be compared for each way of splitting it. Expected answers come
 * from case tables or from the plain functions in text_reference.h. ReplaceAll results are also
 * compared with a StreamReplacer fed single bytes or random pieces, which must produce identical
 * bytes.
 */
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/replace.h"
#include "text_reference.h"

using namespace std::string_literals;
using text::Encoding;

namespace {

// Feeds `bytes` to a check in pieces cut at the given sizes, round robin.
template <typename Check>
auto CheckInPieces(Check& check, std::string_view bytes, const std::vector<std::size_t>& cuts) {
  // The cut sizes repeat in order, so {7, 13} over 30 bytes feeds pieces of 7, 13, 7 and 3; a size
  // past the end is clamped by substr, empty cuts feed everything at once, and empty bytes feed
  // nothing before Finish.
  for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
    const std::size_t n = cuts.empty() ? bytes.size() : cuts[k % cuts.size()];
    check.Feed(bytes.substr(at, n));
    at += n;
  }
  // Finish's return type passes straight through: a bool for the checks and an Encoding for the
  // sniffer.
  return check.Finish();
}

TEST(Mark, NamesTheEncodingOfTheFirstBytes) {
  // Both UTF-32 marks begin with a UTF-16 mark yet must yield no mark at all, and two of the three
  // UTF-8 mark bytes are not enough for one.
  const struct {
    std::string start;
    Encoding encoding;
    std::size_t size;
  } cases[] = {
      {"\xEF\xBB\xBF" "abc", Encoding::kUtf8, 3},
      {"\xFF\xFE" "a\0"s, Encoding::kUtf16Le, 2},
      {"\xFF\xFE", Encoding::kUtf16Le, 2},
      {"\xFF\xFE\0\0"s, Encoding::kCodePage, 0},  // UTF-32 LE
      {"\xFE\xFF\0a"s, Encoding::kUtf16Be, 2},
      {"\0\0\xFE\xFF"s, Encoding::kCodePage, 0},  // UTF-32 BE
      {"\xEF\xBB", Encoding::kCodePage, 0},
      {"", Encoding::kCodePage, 0},
  };
  for (const auto& c : cases) {
    const text::Mark mark = text::MarkOf(c.start);
    EXPECT_EQ(mark.encoding, c.encoding) << testing::PrintToString(c.start);
    EXPECT_EQ(mark.size, c.size) << testing::PrintToString(c.start);
  }
}

// Every way of checking (the widest vector, 16 bytes, one byte at a time)
// agrees with the plain definition on every short sequence of the bytes
// where the rules change, placed at every offset around block edges and cut
// into pieces of several sizes.
TEST(Utf8Check, AgreesWithTheDefinitionOnEveryShortSequence) {
  // Every one-, two- and three-byte combination of these 25 bytes gives 16275 sequences, and the
  // four-byte ones added below bring 16 more.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                 0xF4, 0xF5, 0xFF};
  // The context is 33 bytes of valid UTF-8 holding a three-byte and a four-byte character, so a
  // failure comes from the inserted sequence or from how it joins its neighbours.
  const std::string context = "ab\xE4\xB8\xAD" "cdefghijklmnopqrstuvwx\xF0\x9F\x98\x80" "yz";
  std::vector<std::string> sequences;
  for (unsigned char a : edges) {
    sequences.push_back(std::string(1, static_cast<char>(a)));
    for (unsigned char b : edges) {
      sequences.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
      for (unsigned char c : edges)
        sequences.push_back(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
    }
  }
  // Four-byte leads paired with second bytes at the edges of their ranges, each followed by two
  // plain continuation bytes.
  for (unsigned char b : {0x80, 0x8F, 0x90, 0xBF})
    for (unsigned char lead : {0xF0, 0xF1, 0xF4, 0xF5})
      sequences.push_back(std::string{static_cast<char>(lead), static_cast<char>(b), '\x80', '\x80'});
  const std::vector<std::vector<std::size_t>> cuttings = {{}, {1}, {7, 13}};
  int checked = 0;
  for (const std::string& sequence : sequences) {
    // Offsets 14 and 15 let an inserted sequence straddle offset 16, and 30 and 31 let it straddle
    // offset 32; 0 and the end put it at the very edges.
    for (std::size_t at : {std::size_t{0}, std::size_t{14}, std::size_t{15}, std::size_t{30},
                           std::size_t{31}, context.size()}) {
      const std::string bytes = context.substr(0, at) + sequence + context.substr(at);
      // The reference judges the whole string, so a lead byte that takes context bytes as its
      // continuations is judged together with them.
      const bool expected = reference::ValidUtf8(bytes);
      for (auto width : {text::Utf8Check::Width::kWidest, text::Utf8Check::Width::k16,
                         text::Utf8Check::Width::kOne}) {
        for (const auto& cuts : cuttings) {
          text::Utf8Check check(width);
          // ASSERT ends the test at the first disagreement instead of reporting thousands of them.
          ASSERT_EQ(CheckInPieces(check, bytes, cuts), expected)
              << testing::PrintToString(bytes) << " width " << static_cast<int>(width);
          ++checked;
        }
      }
    }
  }
  // 16291 sequences times 6 offsets, 3 widths and 3 cuttings give 879714 checks; the lower bound
  // fails if the loops shrink to almost nothing.
  EXPECT_GT(checked, 100000);
}

TEST(Utf8Check, TellsWhetherAHighByteWasSeen) {
  // Both inputs are valid UTF-8; only sawHigh tells the all-ASCII one apart.
  text::Utf8Check ascii, chinese;
  ascii.Feed(std::string(100, 'a'));
  chinese.Feed(std::string(100, 'a') + "\xE4\xB8\xAD");
  EXPECT_TRUE(ascii.Finish());
  EXPECT_TRUE(chinese.Finish());
  EXPECT_FALSE(ascii.sawHigh());
  EXPECT_TRUE(chinese.sawHigh());
}

TEST(Utf16Check, WantsWholeUnitsAndPairedSurrogates) {
  const struct {
    const char* what;
    std::string bytes;  // little endian
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"plain", "a\0b\0"s, true},
      {"pair", "\x3D\xD8\x00\xDE"s, true},
      {"odd length", "a\0b"s, false},
      {"high alone at the end", "a\0\x3D\xD8"s, false},
      {"high then plain", "\x3D\xD8" "a\0"s, false},
      {"low alone", "a\0\x00\xDE"s, false},
      {"pair after plain units", "a\0b\0c\0d\0e\0\x3D\xD8\x00\xDE"s, true},
  };
  for (const auto& c : cases) {
    for (bool big : {false, true}) {
      std::string bytes = c.bytes;
      // Swapping the two bytes of each whole unit turns a little-endian case into big-endian; an
      // odd trailing byte stays where it is.
      if (big)
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
      // Pieces of 1 and 3 bytes split units and surrogate pairs across Feed calls.
      for (const auto& cuts : {std::vector<std::size_t>{}, {1}, {3}}) {
        text::Utf16Check check(big);
        EXPECT_EQ(CheckInPieces(check, bytes, cuts), c.valid) << c.what << (big ? " BE" : " LE");
      }
    }
  }
}

TEST(EncodingSniffer, DecidesEachKindOfFile) {
  // 3 MiB of ASCII that starts with a multi-byte character and ends with a lone continuation byte,
  // so the right answer needs the very last byte.
  std::string lateInvalid(3 << 20, 'a');
  lateInvalid.replace(0, 3, "\xE4\xB8\xAD");
  lateInvalid.back() = '\xB0';
  // A UTF-16 mark alone does not decide: odd length or a lone surrogate falls back to kCodePage,
  // and a UTF-32 mark is not taken as UTF-16.
  const struct {
    const char* what;
    std::string content;
    Encoding expected;
  } cases[] = {
      {"GBK", "\xC4\xE3\xBA\xC3 abc", Encoding::kCodePage},
      {"ASCII alone", "abc\r\n", Encoding::kCodePage},
      {"empty", "", Encoding::kCodePage},
      {"UTF-8", "\xE4\xBD\xA0\xE5\xA5\xBD", Encoding::kUtf8},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" "abc", Encoding::kUtf8},
      {"a mark alone", "\xEF\xBB\xBF", Encoding::kUtf8},
      {"UTF-8 mark, invalid after", "\xEF\xBB\xBF" "a\xB0", Encoding::kCodePage},
      {"GBK that is valid UTF-8", "\xE6\xB5\xA3\xE7\x8A\xB2\xE3\x82\xBD", Encoding::kUtf8},
      {"invalid UTF-8 late in a big file", lateInvalid, Encoding::kCodePage},
      {"UTF-16 LE", "\xFF\xFE" "a\0\x60\x4F"s, Encoding::kUtf16Le},
      {"UTF-16 BE", "\xFE\xFF\0a\x4F\x60"s, Encoding::kUtf16Be},
      {"UTF-16 of odd length", "\xFF\xFE" "a\0b"s, Encoding::kCodePage},
      {"UTF-16 with a lone surrogate", "\xFF\xFE\x00\xDE"s, Encoding::kCodePage},
      {"UTF-32 LE", "\xFF\xFE\0\0a\0\0\0"s, Encoding::kCodePage},
      {"binary with NUL bytes", "\x00\x01\x02\xC0\x00"s, Encoding::kCodePage},
      {"short: two bytes", "\xC2\xA9", Encoding::kUtf8},
  };
  for (const auto& c : cases) {
    // Cuts of 1 << 20 feed the big case a mebibyte at a time, while 1 and {2, 5} split marks and
    // multi-byte characters.
    for (const auto& cuts : {std::vector<std::size_t>{}, {1}, {2, 5}, {1 << 20}}) {
      text::EncodingSniffer sniffer;
      EXPECT_EQ(CheckInPieces(sniffer, c.content, cuts), c.expected) << c.what;
    }
  }
}

TEST(EncodingSniffer, SettlesAtTheFirstInvalidSequence) {
  text::EncodingSniffer sniffer;
  // A valid multi-byte character alone does not settle the answer.
  sniffer.Feed("abc\xE4\xB8\xAD");
  EXPECT_FALSE(sniffer.Settled());
  // Settled turns true after the invalid bytes, and later valid UTF-8 still ends in kCodePage.
  sniffer.Feed("\xB0\xA1" + std::string(64, 'a'));
  EXPECT_TRUE(sniffer.Settled());
  sniffer.Feed("\xE4\xB8\xAD");
  EXPECT_EQ(sniffer.Finish(), Encoding::kCodePage);
}

TEST(TextForms, EncodeCharactersAndRefuseUnitsThatAreNone) {
  // One ASCII letter, one character inside the BMP and one outside it, written as a surrogate
  // pair.
  const std::u16string text = u"a中\U0001F600";
  EXPECT_EQ(text::ToUtf8(text), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(text::ToUtf16(text, false), "a\0\x2D\x4E\x3D\xD8\x00\xDE"s);
  // Big-endian output puts each unit's high byte first, the halves of the pair included.
  EXPECT_EQ(text::ToUtf16(text, true), "\0a\x4E\x2D\xD8\x3D\xDE\x00"s);
  // Three unit runs that are not characters: a byte unit, a high surrogate at the end and a low
  // surrogate at the start; the plain encoders refuse all of them.
  for (const std::u16string& none : {std::u16string(1, text::ByteUnit(0xB0)),
                                     std::u16string(u"a") + char16_t(0xD83D),
                                     std::u16string(1, char16_t(0xDE00)) + u"b"}) {
    EXPECT_FALSE(text::ToUtf8(none));
    EXPECT_FALSE(text::ToUtf16(none, false));
    // The program's own form keeps every unit.
    EXPECT_EQ(text::FromUtf8Kept(text::ToUtf8Kept(none)), none);
  }
  // Text made only of whole characters round-trips through the kept form as well.
  EXPECT_EQ(text::FromUtf8Kept(text::ToUtf8Kept(text)), text);
  // A byte that is no UTF-8 comes back as the unit of that byte.
  EXPECT_EQ(text::FromUtf8Kept("a\xB0" "b\xE4\xB8"), std::u16string(u"a") + text::ByteUnit(0xB0) +
                                                         u"b" + text::ByteUnit(0xE4) +
                                                         text::ByteUnit(0xB8));
}

TEST(TextForms, ByteUnitIsNotTheLowHalfOfAPair) {
  // The same unit value is a byte unit at index 0 but not at index 2, where it follows a high
  // surrogate and so completes a pair.
  const std::u16string units = {char16_t(0xDCB0), char16_t(0xD83D), char16_t(0xDCB0)};
  EXPECT_TRUE(text::IsByteUnit(units, 0));
  EXPECT_FALSE(text::IsByteUnit(units, 2));
}

// ---- Replacing in each encoding ----------------------------------------------

std::string Le(std::u16string_view s) { return *text::ToUtf16(s, false); }
// Le, Be and U8 dereference the conversion result, so they are only given text made of whole
// characters.
std::string Be(std::u16string_view s) { return *text::ToUtf16(s, true); }
std::string U8(std::u16string_view s) { return *text::ToUtf8(s); }

TEST(ReplaceAll, FindsOccurrencesAtEachEncodingsCharacterStarts) {
  // In the code page case the walk takes each byte of 0x80 or above together with the next one:
  // first 0xE4 with 0xB8, then 0xAD with "L", so "Linux" never begins at a character start and the
  // content stays as it was.
  const struct {
    const char* what;
    Encoding encoding;
    std::string content, find, replacement;
    bool ignoreCase;
    std::string expected;
  } cases[] = {
      // In UTF-8 a Chinese character is three bytes: ASCII after one or two
      // of them is found, which the double-byte rule would miss.
      {"UTF-8: after one character", Encoding::kUtf8, U8(u"中Linux"), "Linux", "GNU", false, U8(u"中GNU")},
      {"UTF-8: after two characters", Encoding::kUtf8, U8(u"中文Linux"), "Linux", "GNU", false, U8(u"中文GNU")},
      {"UTF-8: case folds ASCII", Encoding::kUtf8, U8(u"中LINUX"), "linux", "x", true, U8(u"中x")},
      {"UTF-8: Chinese find", Encoding::kUtf8, U8(u"开始中文"), U8(u"中"), U8(u"英"), false, U8(u"开始英文")},
      {"code page: ASCII after an odd run is a second byte", Encoding::kCodePage,
       "\xE4\xB8\xADLinux", "Linux", "GNU", false, "\xE4\xB8\xADLinux"},
      // UTF-16: whole units only; U+4100 is never U+6100 even with case folded.
      {"UTF-16 LE: unit, not the byte after", Encoding::kUtf16Le, Le(u"\u4100A"), Le(u"A"), Le(u"b"), false, Le(u"\u4100b")},
      {"UTF-16 LE: U+4100 is not U+6100", Encoding::kUtf16Le, Le(u"\u4100\u6100"), Le(u"\u6100"), Le(u"x"), true, Le(u"\u4100x")},
      {"UTF-16 BE: U+4100 is not U+6100", Encoding::kUtf16Be, Be(u"\u4100\u6100"), Be(u"\u6100"), Be(u"x"), true, Be(u"\u4100x")},
      {"UTF-16 LE: letters fold as units", Encoding::kUtf16Le, Le(u"aBc"), Le(u"ABC"), Le(u"-"), true, Le(u"-")},
      {"UTF-16 LE: a letter's byte at an odd offset", Encoding::kUtf16Le, "\x41\x41\x41\x00"s, "\x41\x00"s, "Z\0"s, false, "\x41\x41Z\0"s},
      {"UTF-16 BE: exact case", Encoding::kUtf16Be, Be(u"Ab ab"), Be(u"ab"), Be(u"x"), false, Be(u"Ab x")},
      {"UTF-16 LE: a surrogate pair", Encoding::kUtf16Le, Le(u"a\U0001F600b"), Le(u"\U0001F600"), Le(u"!"), false, Le(u"a!b")},
      {"UTF-16 LE: U+FEFF in the text", Encoding::kUtf16Le, Le(u"a\uFEFFb"), Le(u"\uFEFF"), Le(u""), false, Le(u"ab")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::ReplaceAll(c.content, c.find, c.replacement, c.ignoreCase, c.encoding), c.expected) << c.what;
    // Fed a byte at a time the result is the same.
    text::StreamReplacer streamed(c.find, c.replacement, c.ignoreCase, c.encoding);
    std::string out;
    // Single-byte pieces split every UTF-8 sequence and every UTF-16 unit, so a partial match has
    // to be carried from one Feed to the next.
    for (char byte : c.content) streamed.Feed(std::string_view(&byte, 1), out);
    streamed.Finish(out);
    EXPECT_EQ(out, c.expected) << c.what << ", a byte at a time";
  }
}

// Random valid content and texts against plain transcriptions: in UTF-8 a
// byte-for-byte replace (case folded on ASCII bytes), in UTF-16 a replace
// over the code units; and the piecewise replace against the whole.
TEST(ReplaceAll, MatchesPlainTranscriptionsOnRandomContent) {
  // A fixed seed keeps the 3000 rounds the same on every run.
  std::mt19937 rng(7);
  // U+4100 and U+6100 differ only in a high byte of 0x41 against 0x61, the pair that ASCII case
  // folding maps onto each other, so folding bytes instead of units would confuse them.
  const std::u16string alphabet = u"aAbB中文\u4100\u6100\r\n";
  const auto draw = [&](std::size_t most) {
    std::u16string s;
    for (std::size_t n = std::uniform_int_distribution<std::size_t>(0, most)(rng); n > 0; --n) {
      // k runs up to alphabet.size() inclusive, and that extra value appends U+1F600 as a whole
      // surrogate pair, so drawn text never holds half a pair.
      const std::size_t k = std::uniform_int_distribution<std::size_t>(0, alphabet.size())(rng);
      if (k == alphabet.size()) s += u"\U0001F600";
      else s += alphabet[k];
    }
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::u16string content = draw(40), find = draw(3), replacement = draw(3);
    // draw can return nothing, and an empty find is skipped.
    if (find.empty()) continue;
    // Odd rounds ignore case and even rounds keep it.
    const bool ignoreCase = round & 1;
    const std::string u8 = text::ReplaceAll(U8(content), U8(find), U8(replacement), ignoreCase, Encoding::kUtf8);
    // Content and find are whole UTF-8 characters, so the reference may match at any byte.
    ASSERT_EQ(u8, reference::ReplaceBytes(U8(content), U8(find), U8(replacement), ignoreCase));
    const std::u16string units = reference::ReplaceUnits(content, find, replacement, ignoreCase);
    for (bool big : {false, true}) {
      const auto form = [&](std::u16string_view s) { return big ? Be(s) : Le(s); };
      const Encoding encoding = big ? Encoding::kUtf16Be : Encoding::kUtf16Le;
      const std::string whole = text::ReplaceAll(form(content), form(find), form(replacement), ignoreCase, encoding);
      // form(units) encodes the one unit-level reference, so the big- and little-endian results
      // share a single expectation.
      ASSERT_EQ(whole, form(units));
      text::StreamReplacer streamed(form(find), form(replacement), ignoreCase, encoding);
      std::string out;
      const std::string bytes = form(content);
      for (std::size_t at = 0; at < bytes.size();) {
        // Pieces of 1 to 7 bytes end inside units and pairs; the last one may run past the end and
        // is clamped by substr.
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 7)(rng);
        streamed.Feed(std::string_view(bytes).substr(at, n), out);
        at += n;
      }
      streamed.Finish(out);
      ASSERT_EQ(out, whole);
    }
  }
}

}  // namespace
