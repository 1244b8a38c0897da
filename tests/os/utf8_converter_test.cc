#include "os/utf8_converter.h"

#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The name comes from a document's declaration, which may make it as long as it likes.
TEST(Utf8Converter, NamesAnEncodingThatIconvDoesNotKnow) {
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"x-no-such", "The encoding \"x-no-such\" is not supported"},
      {"x" + std::string(999, 'n'), "The encoding \"x" + std::string(199, 'n') +
                                        "\xE2\x80\xA6 (a value of 1,000 bytes)\" is not supported"},
  };
  for (const auto& c : cases) {
    try {
      os::Utf8Converter converter(c.name);
      ADD_FAILURE() << "no exception";
    } catch (const base::EConvertError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

// The encodings that documents and INI files use, under their names in any letter case: the
// text up to the first bytes that form no character, where they start, and whether the input
// ends inside a character there.
TEST(Utf8Converter, ConvertsUpToTheFirstBytesThatFormNoCharacter) {
  const struct {
    const char* encoding;
    std::string in;
    std::string out;
    bool complete;
    std::size_t offset;
    bool at_end;
  } cases[] = {
      {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9", true, 5, false},
      {"utf-8", "a\xC3", "a", false, 1, true},
      {"UTF-8", "a\xE2\x82", "a", false, 1, true},
      {"UTF-8",
       "a\xFF"
       "b",
       "a", false, 1, false},
      {"UTF-8", "a\xE0\x80\x80", "a", false, 1, false},
      {"UTF-16LE", std::string("a\0\xE9\0\x34\xD8\x1E\xDD", 8), "a\xC3\xA9\xF0\x9D\x84\x9E", true,
       8, false},
      {"utf-16le",
       std::string("a\0\x00\xDC"
                   "b\0",
                   6),
       "a", false, 2, false},
      {"UTF-16LE",
       std::string("a\0\x34\xD8"
                   "b\0",
                   6),
       "a", false, 2, false},
      {"UTF-16LE", std::string("a\0\x34\xD8", 4), "a", false, 2, true},
      {"UTF-16LE", std::string("a\0b", 3), "a", false, 2, true},
      {"UTF-16BE", std::string("\0a\0\xE9", 4), "a\xC3\xA9", true, 4, false},
      {"UTF-16BE", std::string("\0a\xDC\x00", 4), "a", false, 2, false},
      {"ISO-8859-1", "caf\xE9 \x80", "caf\xC3\xA9 \xC2\x80", true, 6, false},
      {"latin1", "\xFF", "\xC3\xBF", true, 1, false},
      {"windows-1252", "\x80 \x9C", "\xE2\x82\xAC \xC5\x93", true, 3, false},
      {"CP1252", "ab\x81", "ab", false, 2, false},
      {"windows-1250",
       "\x8A"
       "a\x98",
       "\xC5\xA0"
       "a",
       false, 2, false},
      {"us-ascii", "ab\xE9", "ab", false, 2, false},
      {"ASCII", "plain", "plain", true, 5, false},
      {"IBM037", "\xC1\x81\x40", "Aa ", true, 3, false},
      {"SHIFT_JIS", "a\x82\xA0", "a\xE3\x81\x82", true, 3, false},
      {"Shift_JIS", "a\x82", "a", false, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + std::to_string(c.offset));
    os::Utf8Converter converter(c.encoding);
    std::string out = "before:";
    const os::Utf8Converter::Stop stop = converter.Append(c.in, out);
    EXPECT_EQ(out, "before:" + c.out);
    EXPECT_EQ(stop.complete, c.complete);
    if (!c.complete) {
      EXPECT_EQ(stop.offset, c.offset);
      EXPECT_EQ(stop.at_end, c.at_end);
    }
  }
}

// A converter goes on after each stop with what follows it; a text that stops at every bad
// character, converted from there on again and again, costs what it converts.
TEST(Utf8Converter, ManyStopsInALongTextStayCheap) {
  std::string in;
  for (int i = 0; i < 200000; ++i) in += std::string("a\0\x00\xDC", 4);
  os::Utf8Converter converter("UTF-16LE");
  std::string out;
  std::string_view left = in;
  int stops = 0;
  for (;;) {
    const os::Utf8Converter::Stop stop = converter.Append(left, out);
    if (stop.complete) break;
    ++stops;
    left.remove_prefix(stop.offset + 2);
  }
  EXPECT_EQ(stops, 200000);
  EXPECT_EQ(out, std::string(200000, 'a'));
}

// Text without a byte-order mark or a declaration: valid UTF-8 as it is everywhere; on Windows
// other bytes are read in the ANSI code page, as Windows reads such a file.
TEST(SystemTextToUtf8, KeepsUtf8) {
  EXPECT_EQ(os::SystemTextToUtf8("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(os::SystemTextToUtf8(""), "");
#ifdef _WIN32
  // The bytes of "café" in the ANSI code page, whichever it is here.
  const wchar_t wide[] = L"caf\u00E9";
  char ansi[16];
  BOOL lossy = FALSE;
  const int length = ::WideCharToMultiByte(CP_ACP, 0, wide, 4, ansi, sizeof ansi, nullptr, &lossy);
  ASSERT_GT(length, 0);
  if (!lossy && ::GetACP() != CP_UTF8) {
    EXPECT_EQ(os::SystemTextToUtf8(std::string(ansi, static_cast<std::size_t>(length))),
              "caf\xC3\xA9");
  }
#else
  EXPECT_EQ(os::SystemTextToUtf8("caf\xE9"), "caf\xE9");
#endif
}

}  // namespace
