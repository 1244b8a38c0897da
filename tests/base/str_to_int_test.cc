#include "base/str_to_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/exceptions.h"

namespace {

using namespace std::string_view_literals;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct Accepted {
  std::string_view text;
  std::int32_t value;
};

TEST(StrToInt, Accepts) {
  const std::string zeros_then_7 = std::string(300, '0') + "7";
  const Accepted cases[] = {
      // Blanks and signs.
      {"7", 7},
      {" 7", 7},
      {"   7", 7},
      {"  +7", 7},
      {"-1", -1},
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      // Leading zeros are free, however many.
      {"00012", 12},
      {zeros_then_7, 7},
      {"$000000001F", 31},
      {"$00000000000000000000FFFFFFFF", -1},
      // Every hexadecimal prefix, digits in either case, a sign before the prefix.
      {"$1F", 31},
      {"$1f", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"x1F", 31},
      {"X1F", 31},
      {" $1F", 31},
      {"+$1F", 31},
      {"-$1F", -31},
      {"-0x1F", -31},
      // The limits: decimal is range-checked, hexadecimal is a 32-bit pattern.
      {"2147483647", kMax},
      {"$7FFFFFFF", kMax},
      {"-2147483648", kMin},
      {"$80000000", kMin},
      {"-$80000000", kMin},
      {"$FFFFFFFF", -1},
      {"0xFFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      // A NUL ends the text.
      {"7\0"sv, 7},
      {"7\0x"sv, 7},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(::testing::Message() << "text: \"" << c.text << "\"");
    EXPECT_EQ(base::StrToInt(c.text), c.value);
  }
}

TEST(StrToInt, Refuses) {
  const std::string_view cases[] = {
      // Only U+0020 is skipped: not TAB, LF, CR or a no-break space (\x37 is '7').
      "\t7", "\t 7", " \t7", "\n7", "\r7", "\xC2\xA0\x37",
      // Nothing may follow the digits, and a sign comes once, right before them.
      "- 1", " - 1", "--1", "+-1", "7 ", "7\t", "7\r\n", "1e3", "1.0", "1,000", "1_000",
      // No digits at all.
      "", " ", "+", "-", "\0"sv, "\0\x37"sv,
      // Bad hexadecimal forms, and prefixes of other radixes.
      "$ 1F", "$", "0x", "x", "$1G", "$-1F", "0x-1", "0b101", "0$1F", "%101", "&17", "$0x1F",
      // Beyond 32 bits.
      "2147483648", "-2147483649", "4294967297", "$100000000", "-$100000000",
      "99999999999999999999",
      // Digits of other scripts.
      "\xD9\xA1\xD9\xA2", "\xEF\xBC\x97"};
  for (std::string_view text : cases) {
    SCOPED_TRACE(::testing::Message() << "text: \"" << text << "\"");
    EXPECT_THROW(base::StrToInt(text), base::EConvertError);
  }
}

TEST(StrToInt, MessageQuotesTheText) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"7 ", "'7 ' is not a valid integer value"},
      // A long text is quoted by its start and its length.
      {std::string(300, '7') + "x",
       "'" + std::string(200, '7') +
           "\xE2\x80\xA6 (a value of 301 bytes)' is not a valid integer "
           "value"},
  };
  for (const auto& c : cases) {
    try {
      base::StrToInt(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const base::EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_STREQ(e.ClassName(), "EConvertError");
    }
  }
}

}  // namespace
