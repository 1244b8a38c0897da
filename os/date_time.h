// The date-time text that log lines and messages show: the short date and the long time of the
// user's locale.
#pragma once

#include <ctime>
#include <string>

namespace os {

// `local_time` as the short date (strftime "%x"), one blank and the long time ("%X"); when the
// time of day is exactly 00:00:00 the date alone. The forms are those of the LC_TIME locale that
// `locale_name` names; "" takes it from the environment (LC_ALL, LC_TIME, LANG), as
// setlocale(LC_TIME, "") would. A name that no installed locale answers to gives the "C" forms
// ("12/15/26 06:52:24"). The process's global locale is neither read nor changed.
//
// On Windows the forms are the locale's short date (GetDateFormatEx, DATE_SHORTDATE) and time
// (GetTimeFormatEx): "" is the user's own locale, a name such as "en-US" (or a POSIX one,
// "de_DE.UTF-8") names another, and "C", "POSIX" and names Windows does not know give the "C"
// forms.
std::string DateTimeText(const std::tm& local_time, const char* locale_name = "");

// DateTimeText of the current local time, in the environment's locale (on Windows the user's,
// and the system's local time, GetLocalTime).
std::string DateTimeTextNow();

}  // namespace os
