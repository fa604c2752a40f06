// Checks the one-pass replace and the piecewise replace against the plain
// transcriptions, on texts drawn from bytes that matter to the
// rules: letters of both cases, CR LF, lead-range bytes, brackets, and the
// bytes of UTF-8 sequences and marks. Also checks the decision of a file's
// encoding and the replace in each encoding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/ansi_text.h"
#include "text/encoding.h"
#include "text/replace.h"
#include "text_reference.h"

namespace {

const char kAlphabet[] = {'a',    'A',    'b',    'B',    '\r',   '\n',   '\xB0', '\xA1',
                          '\x80', '\xFF', '[',    ']',    '<',    '.',    ' ',    'z',
                          '\0',   '\xE4', '\xB8', '\xAD', '\xEF', '\xBB', '\xBF', '\xFE',
                          '\xF0', '\x9F', '\xED', '\xC2', '\xD8', '\xDC', '\xF4', '\x41'};

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string Text(std::size_t maxLength) {
    std::string s;
    const std::size_t n = Byte() % (maxLength + 1);
    for (std::size_t i = 0; i < n && size; ++i) s += kAlphabet[Byte() % sizeof kAlphabet];
    return s;
  }
};

// The decision by its definition, on the whole content at once.
text::Encoding Decide(const std::string& content) {
  const text::Mark mark = text::MarkOf(content);
  const std::string rest = content.substr(mark.size);
  if (mark.encoding == text::Encoding::kUtf16Le || mark.encoding == text::Encoding::kUtf16Be) {
    if (rest.size() % 2 != 0) return text::Encoding::kCodePage;
    const bool big = mark.encoding == text::Encoding::kUtf16Be;
    for (std::size_t i = 0; i < rest.size(); i += 2) {
      const auto unit = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(rest[at]), b = static_cast<unsigned char>(rest[at + 1]);
        return big ? (a << 8) | b : a | (b << 8);
      };
      const int u = unit(i);
      if (u >= 0xDC00 && u <= 0xDFFF) return text::Encoding::kCodePage;
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 2 >= rest.size() || unit(i + 2) < 0xDC00 || unit(i + 2) > 0xDFFF) return text::Encoding::kCodePage;
        i += 2;
      }
    }
    return mark.encoding;
  }
  if (!reference::ValidUtf8(rest)) return text::Encoding::kCodePage;
  if (mark.encoding == text::Encoding::kUtf8) return text::Encoding::kUtf8;
  for (char c : rest)
    if (static_cast<unsigned char>(c) >= 0x80) return text::Encoding::kUtf8;
  return text::Encoding::kCodePage;
}

// The piecewise replace, in pieces of sizes the input draws.
std::string Streamed(Reader& in, const std::string& text, const std::string& find,
                     const std::string& replacement, bool ignoreCase, text::Encoding encoding) {
  text::StreamReplacer streamed(find, replacement, ignoreCase, encoding);
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t piece = 1 + in.Byte() % 9;
    streamed.Feed(std::string_view(text).substr(at, piece), out);
    at += piece;
  }
  streamed.Finish(out);
  return out;
}

[[noreturn]] void Fail(const char* what, const std::string& t, const std::string& f) {
  std::fprintf(stderr, "%s differs: text of %zu bytes, find of %zu bytes\n", what, t.size(), f.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const bool ignoreCase = in.Byte() & 1;
  const std::string find = in.Text(4);
  const std::string replacement = in.Text(4);
  const std::string text = in.Text(200);

  // The encoding of the text taken as a file's content, fed in pieces.
  text::EncodingSniffer sniffer;
  text::Utf8Check widest, narrow(text::Utf8Check::Width::k16), plain(text::Utf8Check::Width::kOne);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t piece = 1 + in.Byte() % 40;
    const std::string_view part = std::string_view(text).substr(at, piece);
    sniffer.Feed(part);
    widest.Feed(part);
    narrow.Feed(part);
    plain.Feed(part);
    at += piece;
  }
  const text::Encoding encoding = sniffer.Finish();
  if (encoding != Decide(text)) Fail("EncodingSniffer", text, find);
  const bool valid = reference::ValidUtf8(text);
  if (widest.Finish() != valid || narrow.Finish() != valid || plain.Finish() != valid)
    Fail("Utf8Check", text, find);

  // In valid UTF-8 a replace is a plain byte-for-byte replace.
  if (valid && reference::ValidUtf8(find) && !find.empty() &&
      text::ReplaceAll(text, find, replacement, ignoreCase, text::Encoding::kUtf8) !=
          reference::ReplaceBytes(text, find, replacement, ignoreCase))
    Fail("ReplaceAll in UTF-8", text, find);

  if (find.empty()) return 0;

  const std::string expected = reference::ReplaceAll(text, find, replacement, ignoreCase);
  if (text::ReplaceAll(text, find, replacement, ignoreCase) != expected)
    Fail("ReplaceAll", text, find);

  if (Streamed(in, text, find, replacement, ignoreCase, text::Encoding::kCodePage) != expected)
    Fail("StreamReplacer", text, find);

  // Pieces in UTF-16 of either byte order, against the whole.
  if (find.size() % 2 == 0) {
    for (const text::Encoding e : {text::Encoding::kUtf16Le, text::Encoding::kUtf16Be}) {
      if (Streamed(in, text, find, replacement, ignoreCase, e) !=
          text::ReplaceAll(text, find, replacement, ignoreCase, e))
        Fail("StreamReplacer in UTF-16", text, find);
    }
  }
  return 0;
}
