/*
 * Cuts a byte block at its first NUL to give code-page text.
 */
#include "text/ansi_text.h"

#include <algorithm>

namespace text {

AnsiText BytesToText(const ByteBlock& block) {
  const auto nul = std::find(block.begin(), block.end(), '\0');
  return AnsiText(block.begin(), nul);
}

}  // namespace text
