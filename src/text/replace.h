// Replacing every occurrence of a find text, whole or piece by piece.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/ansi_text.h"
#include "text/encoding.h"
#include "text/search.h"

namespace text {

// Every non-overlapping occurrence that begins at a character start is
// replaced, scanning left to right and never looking into an inserted
// replacement. An empty find text leaves the text as it is.
//
// Where characters start depends on the content's encoding: in the code
// page by the double-byte rule; in UTF-8 at every byte that is not a
// continuation byte, where alone a valid find text can match valid content;
// in UTF-16 at every whole code unit from the first byte given, the second
// unit of a surrogate pair never starting a valid find text. The case option
// folds the ASCII letters: every such byte in the code page and in UTF-8,
// whole code units (U+0041 to U+005A with U+0061 to U+007A) in UTF-16. The
// find text and the replacement are bytes of the same encoding.
AnsiText ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                    bool ignoreCase, Encoding encoding = Encoding::kCodePage);

// Where each occurrence replaced lay in the content, and its bytes there.
struct Found {
  std::vector<std::uint64_t> starts;
  std::string bytes;  // each occurrence's, as long as the find text, one after another
};

// The same replacement over content that arrives in pieces of any size, with
// bounded memory: what a match or a double-byte character may still need is
// carried to the next piece. Feeding all pieces and finishing yields exactly
// ReplaceAll of their concatenation, NUL bytes being ordinary bytes here.
class StreamReplacer {
 public:
  // `find` must not be empty. Both texts are copied. `offset` is where the
  // first byte fed lies in the content, which must be a point where a scan
  // may begin: a character start, or in UTF-16 any offset (units are
  // counted from the content's start).
  StreamReplacer(std::string_view find, std::string_view replacement, bool ignoreCase,
                 Encoding encoding = Encoding::kCodePage, std::uint64_t offset = 0);
  StreamReplacer(const StreamReplacer&) = delete;
  StreamReplacer& operator=(const StreamReplacer&) = delete;

  // Appends to `out` every output byte that no later piece can change.
  void Feed(std::string_view piece, std::string& out);
  // Appends the rest. A replacer serves one content.
  void Finish(std::string& out);
  // Whether any occurrence has been replaced.
  bool Replaced() const { return replaced_; }
  // From now on, each occurrence replaced is added to `found` (null: no
  // more), in order; with `findOnly`, no output is made.
  void ReportFound(Found* found, bool findOnly) {
    found_ = found;
    findOnly_ = found != nullptr && findOnly;
  }

 private:
  // Scans `data`, whose first byte lies at `offset` of the content.
  std::size_t Scan(std::string_view data, std::size_t begin, std::uint64_t offset, bool final,
                   std::string& out);

  std::string find_;
  std::string replacement_;
  Finder finder_;
  bool ignoreCase_;
  Encoding encoding_;
  std::string carry_;  // undecided tail; in the code page it begins at a character start
  std::string junction_;
  std::uint64_t fed_ = 0;  // bytes of content fed before the current piece
  Found* found_ = nullptr;
  bool findOnly_ = false;
  bool replaced_ = false;
};

}  // namespace text
