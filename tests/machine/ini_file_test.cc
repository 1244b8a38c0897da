#include "machine/ini_file.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"

namespace {

using testkit::TempDir;
using namespace std::string_literals;

std::string Utf16Le(std::u16string_view text) { return testkit::Utf16WithMark(text, true); }

struct IniCase {
  const char* name;
  std::optional<std::string> ini;  // the file's bytes; nullopt: there is no file
  std::string section;
  std::string key;
  std::string expected;
};

const std::string kLoneSurrogate =
    Utf16Le(u"[S]\nK=") + "\x00\xD8"s + testkit::Utf16(u"x\nL=w", true);
const std::string k2048(2048, 'x');
const std::string k65537(65537, 'x');

// Each case is a real file, read and then searched.
const IniCase kCases[] = {
    // Encoding: bytes as they are, a UTF-8 mark skipped, UTF-16LE with its mark decoded.
    {"UTF-8 mark before a header on line 1", "\xEF\xBB\xBF[S]\nK=v", "S", "K", "v"},
    {"UTF-8 mark before an empty line", "\xEF\xBB\xBF\n[S]\nK=v", "S", "K", "v"},
    {"UTF-16LE", Utf16Le(u"[S]\r\nK=v"), "S", "K", "v"},
    {"UTF-16LE non-ASCII and a surrogate pair", Utf16Le(u"[S]\nK=") + "\xE9\0\x3D\xD8\x00\xDE"s,
     "S", "K", "\xC3\xA9\xF0\x9F\x98\x80"},
    {"UTF-16LE lone surrogate", kLoneSurrogate, "S", "K", "\xEF\xBF\xBDx"},
    {"UTF-16LE text after a lone surrogate", kLoneSurrogate, "S", "L", "w"},
    {"UTF-16LE odd last byte", Utf16Le(u"[S]\nK=v") + "A", "S", "K", "v\xEF\xBF\xBD"},
    {"UTF-16BE is not recognised", "\xFE\xFF" + testkit::Utf16(u"[S]\r\nK=v", false), "S", "K", ""},
#ifndef _WIN32
    // POSIX only: without a mark the bytes are in the system's own encoding, UTF-8, and pass
    // as they are; Windows reads them in its ANSI code page (TextWithoutAMark below).
    {"bytes that are no UTF-8 pass unchanged", "[S]\nK=v\xA0", "S", "K", "v\xA0"},
#endif

    // Line ends: CR, LF, CRLF, any run of them.
    {"CR", "[S]\rK=v\r", "S", "K", "v"},
    {"LF", "[S]\nK=v", "S", "K", "v"},
    {"CRLF, no final line end", "[S]\r\nK=v", "S", "K", "v"},
    {"runs of line ends, empty lines", "\r\n\r\n[S]\r\r\n\n\nK=v\n\n", "S", "K", "v"},

    // Blanks are space, TAB and VT; other spaces are data.
    {"spaces", "[S]\n  K  =  v  ", "S", "K", "v"},
    {"TABs", "[S]\n\tK\t=\tv\t", "S", "K", "v"},
    {"VTs", "[S]\n\vK\v=\vv\v", "S", "K", "v"},
    {"FF is data", "[S]\nK=\fv\f", "S", "K", "\fv\f"},
    {"FF before a key is part of it", "[S]\n\fK=v", "S", "K", ""},
    {"0x1A is data", "[S]\nK=v\x1A", "S", "K", "v\x1A"},
    {"no-break space is data", "[S]\nK=v\xC2\xA0", "S", "K", "v\xC2\xA0"},
    {"inner blanks of a value stay", "[S]\nK=a \t b", "S", "K", "a \t b"},

    // Section headers.
    {"blanks before and inside the brackets", " \t[ S ]\nK=v", "S", "K", "v"},
    {"the first ']' ends the name", "[S]x]\nK=v", "S", "K", "v"},
    {"no name beyond the first ']'", "[S]x]\nK=v", "S]x", "K", ""},
    {"text after ']' is ignored", "[S]K=v", "S", "K", ""},
    {"no ']': the name runs to the line end", "[S  \nK=v", "S", "K", "v"},
    {"a key line starting with '[' is a header", "[S]\n[K=v", "S", "K", ""},
    {"no '[': no header", "S]\nK=v", "S", "K", ""},
    {"FF before '[': no header", "\f[S]\nK=v", "S", "K", ""},

    // Comments: only whole lines starting with ';'.
    {"commented key", "[S]\n;K=v", "S", "K", ""},
    {"a commented key is not found by its ';' either", "[S]\n;K=v", "S", ";K", ""},
    {"blanks before ';'", "[S]\n \t;K=v", "S", "K", ""},
    {"commented header", ";[S]\nK=v", "S", "K", ""},
    {"';' inside a line is data", "[S]\nK=v ;c", "S", "K", "v ;c"},
    {"'#' is no comment", "[S]\n#K=v", "S", "#K", "v"},
    {"'#' belongs to the key", "[S]\n#K=v", "S", "K", ""},

    // Before the first header nothing is reachable.
    {"key before any header", "K=v\n[S]\nX=1", "S", "K", ""},
    {"key before any header, empty section name", "K=v\n[S]\nX=1", "", "K", ""},

    // Key lines.
    {"split at the first '='", "[S]\nK=a=b", "S", "K", "a=b"},
    {"key without '='", "[S]\nK", "S", "K", ""},
    {"empty value", "[S]\nK=", "S", "K", ""},
    {"blank value", "[S]\nK=   ", "S", "K", ""},
    {"a key without '=' is still the first", "[S]\nK\nK=v", "S", "K", ""},
    {"a longer key does not match", "[S]\nKEY=v", "S", "K", ""},

    // Quotes: one matching pair around a value of two or more characters.
    {"double quotes", "[S]\nK=\"v\"", "S", "K", "v"},
    {"single quotes", "[S]\nK='v'", "S", "K", "v"},
    {"blanks inside quotes stay", "[S]\nK=  \"  v  \"  ", "S", "K", "  v  "},
    {"one pair only", "[S]\nK=\"'v'\"", "S", "K", "'v'"},
    {"one pair only, other way round", "[S]\nK='\"v\"'", "S", "K", "\"v\""},
    {"mismatched quotes stay", "[S]\nK=\"v'", "S", "K", "\"v'"},
    {"mismatched nested quotes stay", "[S]\nK='\"v'\"", "S", "K", "'\"v'\""},
    {"empty quotes", "[S]\nK=\"\"", "S", "K", ""},
    {"a lone quote stays", "[S]\nK=\"", "S", "K", "\""},
    {"quotes not at the start stay", "[S]\nK=a\"b\"", "S", "K", "a\"b\""},
    {"quotes around a key stay", "[S]\n\"K\"=v", "S", "K", ""},
    {"quotes around a section name stay", "[\"S\"]\nK=v", "S", "K", ""},

    // Names match regardless of A-Z case; requested names lose spaces, not TABs.
    {"letter case", "[sEcT]\nkEy=v", "SeCt", "KeY", "v"},
    {"only A-Z are folded", "[\xC3\x89]\nK=v", "\xC3\xA9", "K", ""},
    {"a section name is not a prefix", "[Practice10]\nK=v", "Practice1", "K", ""},
    {"requested names lose spaces", "[S]\nK=v", " S ", "  K ", "v"},
    {"requested section keeps TABs", "[S]\nK=v", "\tS", "K", ""},
    {"requested key keeps TABs", "[S]\nK=v", "S", "K\t", ""},

    // Duplicates: the first section of a name, the first key in it.
    {"first key wins", "[S]\nK=1\nK=2", "S", "K", "1"},
    {"a repeated section is not searched", "[S]\nA=1\n[S]\nK=2", "S", "K", ""},
    {"an empty first section hides the next", "[S]\n[S]\nK=v", "S", "K", ""},
    {"a key of another section is not found", "[S]\nA=1\n[T]\nK=2", "S", "K", ""},
    {"a section after another one", "[T]\nK=1\n[S]\nK=2", "S", "K", "2"},

    // No length limit.
    {"a value of 2048 characters", "[S]\nK=" + k2048, "S", "K", k2048},
    {"a value of 65537 characters", "[S]\nK=" + k65537 + "\n", "S", "K", k65537},

    // Missing things.
    {"no file", std::nullopt, "S", "K", ""},
    {"empty file", "", "S", "K", ""},
    {"no section", "[T]\nK=v", "S", "K", ""},
    {"no key", "[S]\nA=v", "S", "K", ""},
};

// The value of `key` in `section` of the INI file at `path`, read as a run reads it.
std::string ValueInFile(const std::string& path, std::string_view section, std::string_view key) {
  return machine::ReadIniValue(machine::ReadIniText(path), section, key);
}

TEST(ReadIniValue, FollowsTheProfileStringRules) {
  TempDir dir;
  int number = 0;
  for (const IniCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File("case" + std::to_string(++number) + ".ini");
    if (c.ini) std::ofstream(path, std::ios::binary) << *c.ini;
    EXPECT_EQ(ValueInFile(path, c.section, c.key), c.expected);
  }
}

// A value's text in each way an INI file may be written: with a mark (UTF-8, UTF-16LE) as the
// mark says; without one, valid UTF-8 as it is, and other bytes in the system's own encoding: as
// they are on POSIX systems, in the ANSI code page on Windows, as Windows itself reads them.
TEST(ReadIniText, TextWithoutAMarkIsUtf8OrTheSystemsOwnEncoding) {
  const std::string e_acute = "\xC3\xA9";
  const struct {
    const char* name;
    std::string ini;
    std::string expected;
    unsigned code_page = 0;  // the ANSI code page that the case needs on Windows; 0: any
  } cases[] = {
      {"UTF-8 without a mark", "[S]\r\nK=caf" + e_acute + "\r\n", "caf" + e_acute},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[S]\r\nK=caf" + e_acute + "\r\n", "caf" + e_acute},
      {"UTF-16LE with a mark", Utf16Le(u"[S]\r\nK=caf\u00E9\r\n"), "caf" + e_acute},
#ifdef _WIN32
      // Windows only, on a machine whose ANSI code page is windows-1252.
      {"windows-1252 without a mark", "[S]\r\nK=caf\xE9 \x80\r\n",
       "caf" + e_acute + " \xE2\x82\xAC", 1252},
#else
      // POSIX only: the bytes pass as they are.
      {"Latin-1 without a mark", "[S]\r\nK=caf\xE9\r\n", "caf\xE9"},
#endif
  };
  TempDir dir;
  std::string not_run;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    if (c.code_page != 0 && c.code_page != ::GetACP()) {
      not_run += std::string(not_run.empty() ? "" : ", ") + c.name;
      continue;
    }
#endif
    const std::string path = dir.File("client.ini");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.ini;
    EXPECT_EQ(ValueInFile(path, "S", "K"), c.expected);
  }
  if (!not_run.empty()) GTEST_SKIP() << "not run in this ANSI code page: " << not_run;
}

// A missing file has no keys; something that is there but cannot be read says why, since taken
// as empty it would send a run to the default store.
TEST(ReadIniText, MissingFileGivesEmptyAndUnreadableOneThrows) {
  TempDir dir;
  EXPECT_EQ(machine::ReadIniText(dir.File("missing.ini")), "");
  EXPECT_EQ(machine::ReadIniText(dir.File("missing/below.ini")), "");
  std::ofstream(dir.File("file")) << "x";
  EXPECT_EQ(machine::ReadIniText(dir.File("file/below.ini")), "");
  try {
    machine::ReadIniText(dir.path().string());
    ADD_FAILURE() << "no exception";
  } catch (const base::EInOutError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot read \"" + dir.path().string() + "\": a folder, not a regular file");
  }
}

// The section names are those that ReadIniValue matches: each header's, trimmed, in the text's
// order, whatever the lines around them hold.
TEST(ReadIniSectionNames, ListsEveryHeaderInOrder) {
  using Names = std::vector<std::string>;
  const struct {
    const char* name;
    std::string text;
    Names names;
  } cases[] = {
      {"empty", "", {}},
      {"no header", "K=v\n; [S]\n", {}},
      {"headers and keys", "K=0\n[S]\nK=v\r\n\r\n[T]\n[U]", {"S", "T", "U"}},
      {"trimmed, as written", " \t[ Practice4 ]x\n[practice2\n", {"Practice4", "practice2"}},
      {"a name twice", "[S]\n[s]\n[S]", {"S", "s", "S"}},
      {"a comment is no header", ";[Practice1]\n[Practice2]", {"Practice2"}},
      {"an empty name", "[]\n[ ]", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(machine::ReadIniSectionNames(c.text), c.names);
  }
  // The names come from the text that a read gives: decoded UTF-16LE too.
  TempDir dir;
  std::ofstream(dir.File("utf16.ini"), std::ios::binary) << Utf16Le(u"[A]\r\nK=v\r\n[B]");
  EXPECT_EQ(machine::ReadIniSectionNames(machine::ReadIniText(dir.File("utf16.ini"))),
            (Names{"A", "B"}));
}

}  // namespace
