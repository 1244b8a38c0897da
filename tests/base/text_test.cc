/*
 * Pins that a blank and a lone NUL count as content.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(IsNotEmpty, TrueForAnyCharacter) {
  EXPECT_FALSE(base::IsNotEmpty(""));
  EXPECT_TRUE(base::IsNotEmpty(" "));
  EXPECT_TRUE(base::IsNotEmpty(std::string_view("\0", 1)));
}

}  // namespace
