// Checks the one-pass replace, the piecewise replace and the search against
// the plain transcriptions, on texts drawn from bytes that matter to the
// rules: letters of both cases, CR LF, lead-range bytes, brackets.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/ansi_text.h"
#include "text/replace.h"
#include "text_reference.h"

namespace {

const char kAlphabet[] = {'a', 'A', 'b', 'B', '\r', '\n', '\xB0', '\xA1', '\x80', '\xFF',
                          '[', ']', '<', '.', ' ', 'z'};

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

[[noreturn]] void Fail(const char* what, const std::string& t, const std::string& f) {
  std::fprintf(stderr, "%s differs: text of %zu bytes, find of %zu bytes\n", what, t.size(), f.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const bool ignoreCase = in.Byte() & 1;
  const std::int32_t start = static_cast<std::int8_t>(in.Byte()) % 8;
  const std::string find = in.Text(4);
  const std::string replacement = in.Text(4);
  const std::string text = in.Text(200);

  if (text::FindText(text, find, start, ignoreCase) !=
      reference::FindText(text, find, start, ignoreCase))
    Fail("FindText", text, find);
  if (find.empty()) return 0;

  const std::string expected = reference::ReplaceAll(text, find, replacement, ignoreCase);
  if (text::ReplaceAll(text, find, replacement, ignoreCase) != expected)
    Fail("ReplaceAll", text, find);

  text::StreamReplacer streamed(find, replacement, ignoreCase);
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t piece = 1 + in.Byte() % 9;
    streamed.Feed(std::string_view(text).substr(at, piece), out);
    at += piece;
  }
  streamed.Finish(out);
  if (out != expected) Fail("StreamReplacer", text, find);
  return 0;
}
