// The encodings of the files the jobs change, told apart by their bytes, and
// the user's texts in each of them.
//
// A file is in UTF-8, UTF-16 LE or UTF-16 BE when it begins with that
// encoding's byte-order mark and everything after the mark is valid in it. A
// file without a mark is in UTF-8 when its whole content is valid UTF-8 and
// holds at least one byte of 0x80 or above. Every other file (GBK, ASCII
// alone, empty, binary, UTF-32, a mark followed by invalid content) is in the
// code page, and is handled by the double-byte rule of ansi_text.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// A text as the user sees it in a box: UTF-16 code units, as the window's
// controls hold it. A unit from U+DC80 to U+DCFF that is not the second half
// of a surrogate pair stands for the code page byte 0x80 to 0xFF that has no
// character of its own (see ByteUnit).
using WideText = std::u16string;

enum class Encoding { kCodePage, kUtf8, kUtf16Le, kUtf16Be };
inline constexpr int kEncodingCount = 4;

// The unit that stands for a code page byte (>= 0x80) without a character.
constexpr char16_t ByteUnit(unsigned char byte) { return static_cast<char16_t>(0xDC00 + byte); }
// Whether unit i of `text` stands for such a byte: a unit of that range that
// is not the low half of a surrogate pair.
bool IsByteUnit(std::u16string_view text, std::size_t i);

// The byte-order mark at the start of a file: the encoding it names and its
// length; the code page and 0 where there is none. FF FE 00 00 (UTF-32) is
// none.
struct Mark {
  Encoding encoding = Encoding::kCodePage;
  std::size_t size = 0;
};
// The mark is known from the first kMarkProbe bytes, or from all of a shorter
// file.
inline constexpr std::size_t kMarkProbe = 4;
Mark MarkOf(std::string_view start);

// Checks that bytes fed in pieces of any size are valid UTF-8: no overlong
// form, no encoded surrogate, nothing past U+10FFFF, no sequence cut short.
class Utf8Check {
 public:
  // How many bytes are checked at once: by the widest vector this processor
  // has, or (for tests) by a narrower way.
  enum class Width { kWidest, k16, kOne };
  explicit Utf8Check(Width width = Width::kWidest);
  void Feed(std::string_view piece);
  // After the last piece: whether everything was valid.
  bool Finish();
  // An invalid sequence has been seen: nothing that follows can mend it.
  bool failed() const { return failed_; }
  // Whether any byte of 0x80 or above has been fed.
  bool sawHigh() const { return sawHigh_; }

 private:
  void FeedBlocks(const unsigned char* data, std::size_t blocks);
  void FeedScalar(const unsigned char* data, std::size_t size);

  std::size_t block_ = 0;  // bytes a vector checks at once; 0: the plain check
  bool failed_ = false;
  bool sawHigh_ = false;
  // The vector check: the last 16 bytes checked, and bytes that do not yet
  // fill a block.
  alignas(16) unsigned char previous_[16] = {};
  alignas(32) unsigned char pending_[32] = {};
  std::size_t pendingSize_ = 0;
  // The plain check: continuation bytes still expected, and the range the
  // next one must lie in.
  int expected_ = 0;
  unsigned char low_ = 0x80, high_ = 0xBF;
};

// Checks that bytes fed in pieces are valid UTF-16 of whole units: every high
// surrogate followed by a low one, no low one alone, an even length.
class Utf16Check {
 public:
  explicit Utf16Check(bool bigEndian) : bigEndian_(bigEndian) {}
  void Feed(std::string_view piece);
  bool Finish();
  bool failed() const { return failed_; }

 private:
  void Unit(std::uint16_t unit);
  bool bigEndian_;
  bool failed_ = false;
  bool afterHigh_ = false;       // a high surrogate waits for its low one
  int oddByte_ = -1;             // the first byte of a unit cut by a piece
};

// Decides a file's encoding from its content, fed in pieces in order.
class EncodingSniffer {
 public:
  EncodingSniffer();
  ~EncodingSniffer();
  EncodingSniffer(const EncodingSniffer&) = delete;
  EncodingSniffer& operator=(const EncodingSniffer&) = delete;

  void Feed(std::string_view piece);
  // Whether the answer is the code page whatever else is fed. An invalid
  // sequence may be noticed only some bytes after it (a vector's width).
  bool Settled() const;
  // The answer, once every piece has been fed.
  Encoding Finish();
  // The answer if what has been fed were all there is (a sequence cut at the
  // end aside): the likeliest before the end.
  Encoding SoFar() const;
  // The mark the content begins with; final once kMarkProbe bytes (or the
  // whole content) have been fed.
  Mark mark() const { return mark_; }

 private:
  void Check(std::string_view bytes);
  std::string start_;  // the first bytes, until the mark is known
  bool markKnown_ = false;
  Mark mark_;
  Utf8Check utf8_;
  std::optional<Utf16Check> utf16_;
};

// A text in UTF-8, or in UTF-16 of either byte order: nothing where it holds
// a unit that is no character (a surrogate without its partner, the units
// that stand for code page bytes among them).
std::optional<std::string> ToUtf8(std::u16string_view text);
std::optional<std::string> ToUtf16(std::u16string_view text, bool bigEndian);

// UTF-8 that keeps every unit: a lone surrogate goes as the three bytes its
// code point would take, which no valid UTF-8 holds. For the program's own
// files; FromUtf8Kept reads it back, and takes any other invalid byte as the
// unit that stands for that code page byte.
std::string ToUtf8Kept(std::u16string_view text);
WideText FromUtf8Kept(std::string_view bytes);

}  // namespace text
