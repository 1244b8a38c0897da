/*
 * Checks that DateTimeText writes a short date and a time, leaving the time out at exactly
 * midnight, for broken-down times filled in by hand.
 */
#include "os/date_time.h"

#include <gtest/gtest.h>

#include <ctime>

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

TEST(DateTimeText, ShortDateAndLongTimeWithoutTheTimeAtMidnight) {
  struct Case {
    std::tm time;
    const char* locale;
    const char* expected;
  };
  const Case cases[] = {
      {LocalTime(2026, 12, 15, 6, 52, 24), "C", "12/15/26 06:52:24"},
      {LocalTime(2026, 12, 15, 0, 0, 0), "C", "12/15/26"},
      {LocalTime(2026, 12, 15, 0, 0, 1), "C", "12/15/26 00:00:01"},
      {LocalTime(2026, 12, 15, 12, 0, 0), "C", "12/15/26 12:00:00"},
      {LocalTime(2027, 1, 1, 23, 59, 59), "C.UTF-8", "01/01/27 23:59:59"},
      // A locale that is not installed falls back to the C forms, as setlocale would stay there.
      {LocalTime(2026, 12, 15, 6, 52, 24), "xx_NOWHERE.UTF-8", "12/15/26 06:52:24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(os::DateTimeText(c.time, c.locale), c.expected);
  }
}

}  // namespace
