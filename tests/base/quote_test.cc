#include "base/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A value of `size` bytes: `head` followed by as many 'a's as make it up.
std::string Value(const std::string& head, std::size_t size) {
  return head + std::string(size - head.size(), 'a');
}

TEST(BoundedQuote, ShowsAShortValueWholeAndALongOneByItsStartAndLength) {
  const std::string cut = " (a value of ";
  const std::string a198(198, 'a');
  const std::string a199(199, 'a');
  const std::string a200(200, 'a');
  const struct {
    const char* name;
    std::string value;
    std::string shown;
  } cases[] = {
      {"empty", "", ""},
      {"short, any bytes", "caf\xC3\xA9 'x' \"y\" \xFF", "caf\xC3\xA9 'x' \"y\" \xFF"},
      {"exactly the longest shown whole", Value("", 256), Value("", 256)},
      {"one byte more", Value("", 257), a200 + "\xE2\x80\xA6" + cut + "257 bytes)"},
      {"thousands separated", Value("", 1000), a200 + "\xE2\x80\xA6" + cut + "1,000 bytes)"},
      {"10 MiB of digits", std::string(10 * 1024 * 1024, '7'),
       std::string(200, '7') + "\xE2\x80\xA6" + cut + "10,485,760 bytes)"},
      // A character that the cut would split is left out whole; one that ends at the cut stays.
      {"two-byte character across the cut", Value(a199 + "\xC3\xA9", 300),
       a199 + "\xE2\x80\xA6" + cut + "300 bytes)"},
      {"three-byte character across the cut", Value(a198 + "\xE2\x82\xAC", 300),
       a198 + "\xE2\x80\xA6" + cut + "300 bytes)"},
      {"four-byte character across the cut", Value(a198 + "a\xF0\x9F\x98\x80", 300),
       a199 + "\xE2\x80\xA6" + cut + "300 bytes)"},
      {"two-byte character ending at the cut", Value(a198 + "\xC3\xA9", 300),
       a198 + "\xC3\xA9" + "\xE2\x80\xA6" + cut + "300 bytes)"},
      // Bytes that are no UTF-8 are cut like single characters.
      {"invalid bytes at the cut", Value(a199 + "\xFF\xFF", 300),
       a199 + "\xFF\xE2\x80\xA6" + cut + "300 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = base::BoundedQuote(c.value);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.size(), base::kMaxWholeQuote);
  }
}

TEST(QuotedPath, IsTheBoundedQuoteBetweenDoubleQuotes) {
  EXPECT_EQ(base::QuotedPath("/etc/tessaly/ORVClient.INI"), "\"/etc/tessaly/ORVClient.INI\"");
  EXPECT_EQ(base::QuotedPath(Value("/", 1000)), "\"" + base::BoundedQuote(Value("/", 1000)) + "\"");
}

}  // namespace
