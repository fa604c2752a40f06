/*
 * Checks that BytesToText stops at the first NUL byte and turns an empty block into empty text.
 */
#include "text/ansi_text.h"

#include <gtest/gtest.h>

namespace {

TEST(BytesToText, EndsAtTheFirstNul) {
  EXPECT_EQ(text::BytesToText(text::ByteBlock{'A', '\0', 'B'}), "A");
  EXPECT_EQ(text::BytesToText(text::ByteBlock{}), "");
}

}  // namespace
