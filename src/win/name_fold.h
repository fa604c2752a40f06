// Names as the file system compares them: character by character, with the
// letters of every script folded by the platform's one case table, so that
// ä and Ä, Ａ and ａ, 한A and 한a are one name.
#pragma once

#include <string_view>

#include "text/encoding.h"

namespace win {

text::WideText FoldCase(std::u16string_view name);

}  // namespace win
