/*
 * Tests the byte-string ReplaceAll in its default encoding and the StreamReplacer that does the
 * same work on pieces. Cases holds a shared table that both the whole and the streamed replacement
 * must reproduce; Streamed cuts a case's text at given offsets, feeds the pieces in order and then
 * calls Finish. The find-only mode set through ReportFound is checked by rebuilding the replaced
 * text from the occurrences it reports, and long random texts are compared with
 * reference::ReplaceAll.
 */
#include "text/replace.h"
#include "text_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace text;

namespace {

struct ReplaceCase {
  std::string text, find, replacement;
  bool ignoreCase;
  std::string expected;
};

const std::vector<ReplaceCase>& Cases() {
  // Matches never overlap and the search resumes after the inserted replacement, so "aaa" gives
  // "ba" and a replacement that holds the find is not searched again; a byte of 0x80 or above
  // takes the next byte with it, which is why the "[" and the "A" right after 0xB0 are passed
  // over.
  static const std::vector<ReplaceCase> cases = {
      {"aaa", "aa", "b", false, "ba"},
      {"aXa", "a", "aa", false, "aaXaa"},
      {"a-b-c", "-", "", false, "abc"},
      {"Abc ABC abc", "abc", "x", true, "x x x"},
      {"Abc ABC abc", "abc", "x", false, "Abc ABC x"},
      {"abc", "abc", "", false, ""},
      {"", "a", "b", false, ""},
      {"\xB0[[", "[", "<", true, "\xB0[<"},
      {"line\nline\r\n", "\r\n", "|", false, "line\nline|"},
      // After a deleted occurrence the next byte is taken as a character start.
      {"x\xB0y\xB0" "a", "x\xB0", "", false, "y\xB0" "a"},
      {"\xB0\x41\x41", "A", "-", false, "\xB0\x41-"},
      {"foofoo", "foo", "foofoo", false, "foofoofoofoo"},
  };
  return cases;
}

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce) {
  for (const auto& c : Cases())
    EXPECT_EQ(ReplaceAll(c.text, c.find, c.replacement, c.ignoreCase), c.expected) << c.text;
}

// An empty find replaces nothing rather than matching at every position.
TEST(ReplaceAll, EmptyFindLeavesTextAlone) { EXPECT_EQ(ReplaceAll("abc", "", "x", false), "abc"); }

// Piece boundaries anywhere, including inside a pair or an occurrence, must
// not change the result.
std::string Streamed(const ReplaceCase& c, const std::vector<std::size_t>& cuts) {
  StreamReplacer r(c.find, c.replacement, c.ignoreCase);
  std::string out;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    // Cuts before the previous one or past the end are ignored, and the rest of the text always
    // goes in the last Feed.
    if (cut < at || cut > c.text.size()) continue;
    r.Feed(std::string_view(c.text).substr(at, cut - at), out);
    at = cut;
  }
  r.Feed(std::string_view(c.text).substr(at), out);
  r.Finish(out);
  return out;
}

TEST(StreamReplacer, EqualsReplaceAllForEverySplit) {
  for (const auto& c : Cases()) {
    // Every pair i <= j gives three pieces, including empty ones when i == j or when a cut falls
    // at an end.
    for (std::size_t i = 0; i <= c.text.size(); ++i)
      for (std::size_t j = i; j <= c.text.size(); ++j)
        EXPECT_EQ(Streamed(c, {i, j}), c.expected) << c.text << " cut at " << i << "," << j;
  }
}

TEST(StreamReplacer, LongMixedTextInSmallPieces) {
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', 'A', '\r', '\n', '\0', '\xB0', '\xA1', '\x5B'};
  std::string s;
  // The alphabet mixes high bytes with possible second bytes, CR, LF, NUL and "[".
  for (int i = 0; i < 20000; ++i) s += alphabet[rng() % sizeof alphabet];
  // The expectation is ReplaceAll's own result, so this compares streaming with the whole-text
  // replace, not with a reference.
  const ReplaceCase c{s, "a\xB0" "a", "xyz", true, ReplaceAll(s, "a\xB0" "a", "xyz", true)};
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; at < s.size(); at += 1 + rng() % 7) cuts.push_back(at);
  EXPECT_EQ(Streamed(c, cuts), c.expected);

  StreamReplacer r("a\xB0" "a", "xyz", true);
  std::string out;
  r.Feed(s, out);
  r.Finish(out);
  EXPECT_EQ(out, c.expected);
  // Replaced is expected to be true exactly when the output differs from the input.
  EXPECT_EQ(r.Replaced(), c.expected != s);
}

// Finding alone, as a change of the same length in place does: the
// occurrences found, each with its bytes, rebuild exactly the replaced text,
// and no output is made, wherever the pieces are cut.
TEST(StreamReplacer, FoundOccurrencesRebuildTheReplacement) {
  std::mt19937 rng(11);
  std::string mixed;
  for (int i = 0; i < 5000; ++i) mixed += "aA\xB0\xA1\r\n"[rng() % 6];
  std::vector<ReplaceCase> cases = Cases();
  cases.push_back({mixed, "a\xB0" "a", "xyz", true, ReplaceAll(mixed, "a\xB0" "a", "xyz", true)});
  for (const auto& c : cases) {
    if (c.find.empty()) continue;
    for (std::size_t step : {1u, 2u, 3u, 7u, 64u}) {
      StreamReplacer r(c.find, c.replacement, c.ignoreCase);
      Found found;
      // With finding reported, Feed and Finish must write nothing to out.
      r.ReportFound(&found, true);
      std::string out;
      for (std::size_t at = 0; at < c.text.size(); at += step)
        r.Feed(std::string_view(c.text).substr(at, step), out);
      r.Finish(out);
      EXPECT_TRUE(out.empty()) << c.text;
      // found.bytes holds each occurrence's bytes back to back, find.size() bytes apiece, as they
      // appear in the text rather than as the find is written.
      ASSERT_EQ(found.bytes.size(), found.starts.size() * c.find.size()) << c.text;
      std::string rebuilt;
      std::size_t after = 0;
      for (std::size_t i = 0; i < found.starts.size(); ++i) {
        const std::size_t start = static_cast<std::size_t>(found.starts[i]);
        // Starts are zero-based offsets into the whole text, ascending and never overlapping the
        // previous occurrence.
        ASSERT_GE(start, after) << c.text;
        EXPECT_EQ(c.text.substr(start, c.find.size()), found.bytes.substr(i * c.find.size(), c.find.size()));
        rebuilt += c.text.substr(after, start - after) + c.replacement;
        after = start + c.find.size();
      }
      rebuilt += c.text.substr(after);
      EXPECT_EQ(rebuilt, c.expected) << c.text << " in pieces of " << step;
    }
  }
}

// Long texts take the bulk search path, sixteen starts at a time; it must
// agree with a character-by-character walk everywhere, block edges included.
TEST(LongTexts, ReplaceAgreesWithTheCharacterWalk) {
  std::mt19937 rng(11);
  const char alphabet[] = {'f', 'F', 'o', 'O', 'b', '@', '`', '\xB0', '\xE6', '\r', '\n', '\0'};
  for (int round = 0; round < 40; ++round) {
    std::string s;
    // At least 16 bytes, so every round reaches the bulk path.
    const std::size_t length = 16 + rng() % 300;
    for (std::size_t i = 0; i < length; ++i) s += alphabet[rng() % sizeof alphabet];
    std::string needle;
    // The needle is drawn from every letter but the last, so it never holds NUL; "@" and "`" sit
    // one below "A" and "a", checking that folding stops at the edges of A to Z.
    for (std::size_t i = 0, n = 1 + rng() % 5; i < n; ++i) needle += alphabet[rng() % (sizeof alphabet - 1)];
    for (const bool ignoreCase : {false, true}) {
      ASSERT_EQ(ReplaceAll(s, needle, "#", ignoreCase), reference::ReplaceAll(s, needle, "#", ignoreCase))
          << "round " << round;
    }
  }
}

}  // namespace
