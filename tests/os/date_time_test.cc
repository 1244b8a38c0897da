#include "os/date_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11. The
// weekday stays 0, as mktime is not called, and -1 leaves daylight saving undecided.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return t;
}

struct Case {
  std::tm time;
  const char* locale;
  const char* expected;
};

void ExpectTexts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(os::DateTimeText(c.time, c.locale), c.expected);
  }
}

TEST(DateTimeText, ShortDateAndLongTimeWithoutTheTimeAtMidnight) {
  ExpectTexts({
      {LocalTime(2026, 12, 15, 6, 52, 24), "C", "12/15/26 06:52:24"},
      {LocalTime(2026, 12, 15, 0, 0, 0), "C", "12/15/26"},
      {LocalTime(2026, 12, 15, 0, 0, 1), "C", "12/15/26 00:00:01"},
      {LocalTime(2026, 12, 15, 12, 0, 0), "C", "12/15/26 12:00:00"},
      {LocalTime(2027, 1, 1, 23, 59, 59), "C.UTF-8", "01/01/27 23:59:59"},
      // A locale that is not installed falls back to the C forms, as setlocale would stay there.
      {LocalTime(2026, 12, 15, 6, 52, 24), "xx_NOWHERE.UTF-8", "12/15/26 06:52:24"},
      {LocalTime(2026, 12, 15, 6, 52, 24), "POSIX", "12/15/26 06:52:24"},
  });
}

#ifdef _WIN32
// Windows: a locale's own short date and long time, by its Windows name or its POSIX one.
TEST(DateTimeText, TheFormsOfAWindowsLocale) {
  ExpectTexts({
      {LocalTime(2026, 12, 15, 6, 52, 24), "en-US", "12/15/2026 6:52:24 AM"},
      {LocalTime(2026, 12, 15, 18, 2, 4), "en-US", "12/15/2026 6:02:04 PM"},
      {LocalTime(2026, 12, 15, 0, 0, 0), "en-US", "12/15/2026"},
      {LocalTime(2026, 12, 15, 6, 52, 24), "de-DE", "15.12.2026 06:52:24"},
      {LocalTime(2026, 12, 15, 6, 52, 24), "de_DE.UTF-8", "15.12.2026 06:52:24"},
      {LocalTime(2026, 12, 15, 0, 0, 0), "de-DE", "15.12.2026"},
  });
}
#endif

// The current time comes in the environment's forms: never empty, and a date at least.
TEST(DateTimeTextNow, IsADateAndATime) {
  const std::string now = os::DateTimeTextNow();
  EXPECT_GE(now.size(), 8u) << now;
}

}  // namespace
