// Replacing every occurrence of a find text, whole or piece by piece, and the
// escaping of names for profile sections.
#pragma once

#include <string>
#include <string_view>

#include "text/ansi_text.h"
#include "text/search.h"

namespace text {

// Every non-overlapping occurrence that begins at a character start is
// replaced, scanning left to right and never looking into an inserted
// replacement. An empty find text leaves the text as it is.
AnsiText ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                    bool ignoreCase);

// "[" to "<" and "]" to ">": a path or a type as a section name.
AnsiText EscapeSectionName(std::string_view name);
// "<" to "[" and ">" to "]".
AnsiText UnescapeSectionName(std::string_view name);

// The same replacement over content that arrives in pieces of any size, with
// bounded memory: what a match or a double-byte character may still need is
// carried to the next piece. Feeding all pieces and finishing yields exactly
// ReplaceAll of their concatenation, NUL bytes being ordinary bytes here.
class StreamReplacer {
 public:
  // `find` must not be empty. Both texts are copied.
  StreamReplacer(std::string_view find, std::string_view replacement, bool ignoreCase);
  StreamReplacer(const StreamReplacer&) = delete;
  StreamReplacer& operator=(const StreamReplacer&) = delete;

  // Appends to `out` every output byte that no later piece can change.
  void Feed(std::string_view piece, std::string& out);
  // Appends the rest. A replacer serves one content.
  void Finish(std::string& out);
  // Whether any occurrence has been replaced.
  bool Replaced() const { return replaced_; }

 private:
  std::size_t Scan(std::string_view data, std::size_t begin, bool final, std::string& out);

  std::string find_;
  std::string replacement_;
  Finder finder_;
  std::string carry_;  // undecided tail; always begins at a character start
  std::string junction_;
  bool replaced_ = false;
};

}  // namespace text
