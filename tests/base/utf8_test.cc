#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What reaches a terminal is valid UTF-8 on one line: a path's raw bytes, control characters and
// line breaks are shown as \xNN, and every valid character stays as it is.
TEST(PrintableText, EscapesWhatATerminalShouldNotBeGiven) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string printable;
  } cases[] = {
      {"File not found: /tmp/caf\xC3\xA9.xml\tok", "File not found: /tmp/caf\xC3\xA9.xml\tok"},
      {"/tmp/caf\xE9.xml", "/tmp/caf\\xE9.xml"},                 // Latin-1 bytes
      {"a\nb\rc\x1B[31md\x7F", "a\\x0Ab\\x0Dc\\x1B[31md\\x7F"},  // controls, ESC
      {"\xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80",  // overlong, surrogate, above U+10FFFF
       "\\xC0\\x80 \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
      {"\xF0\x9F\x98\x80 \xE2\x82", "\xF0\x9F\x98\x80 \\xE2\\x82"},  // cut short at the end
      {"nul\0byte"s, "nul\\x00byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::PrintableText(c.text), c.printable);
  }
}

}  // namespace
