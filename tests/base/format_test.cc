/*
 * Pins how Format fills %s in order, turns %% into one percent sign and throws EConvertError for a
 * format it cannot satisfy. One table holds good and bad formats together, and the null expected
 * text selects the check for the exception.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "base/exceptions.h"

namespace {

TEST(Format, FillsPlaceholdersOrRefusesMisfits) {
  struct Case {
    std::string_view format;
    // The arrays behind these lists live as long as the table, because its braces initialize them
    // directly.
    std::initializer_list<std::string_view> values;
    const char* expected;  // nullptr: EConvertError
  };
  const Case cases[] = {
      {"File not found: %s", {"/srv/update.xml"}, "File not found: /srv/update.xml"},
      {"%s (%s)",
       {"EKVOUnexpectedState", "Unexpected enumeration value"},
       "EKVOUnexpectedState (Unexpected enumeration value)"},
      {"%s,%s,%s", {"", "Error", ""}, ",Error,"},
      {"", {}, ""},
      {"100%% done", {}, "100% done"},
      {"%%s", {"x"}, "%s"},
      // A value is inserted as it is, never read as a format.
      {"[%s]", {"50% %s %%"}, "[50% %s %%]"},
      // Values left over are ignored.
      {"Rule not found", {"surplus"}, "Rule not found"},
      // Misfits.
      {"%s and %s", {"one"}, nullptr},
      {"%s", {}, nullptr},
      {"%d", {"1"}, nullptr},
      {"%S", {"x"}, nullptr},
      {"%5s", {"x"}, nullptr},
      {"trailing %", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    if (c.expected != nullptr) {
      EXPECT_EQ(base::Format(c.format, c.values), c.expected);
    } else {
      EXPECT_THROW(base::Format(c.format, c.values), base::EConvertError);
    }
  }
}

TEST(Format, MisfitMessageQuotesTheFormat) {
  try {
    // The first placeholder could be filled with "x" before %d fails, yet the message must show
    // the format as it was given.
    base::Format("Practice_Code not found in %s%d", {"x"});
    FAIL() << "no exception";
  } catch (const base::EConvertError& e) {
    EXPECT_EQ(e.Message(),
              "Format 'Practice_Code not found in %s%d' invalid or incompatible with argument");
  }
}

}  // namespace
