#include "os/date_time.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "wide.h"

namespace os {
namespace {

// The forms of the "C" locale: "%x" and "%X" as strftime gives them there.
std::string CDateTimeText(const std::tm& t, bool midnight) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday,
                             (t.tm_year + 1900) % 100);
  if (!midnight) {
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                            " %02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  }
  return std::string(text, static_cast<std::size_t>(length));
}

// The Windows locale that `name` names: "" for the user's own (LOCALE_NAME_USER_DEFAULT), a
// name such as "en-US" as it is, and a POSIX one ("de_DE.UTF-8", "de_DE@euro") as the Windows name
// of its language and country; nullopt for "C", "POSIX" and a locale that Windows does not know.
std::optional<std::wstring> WindowsLocale(std::string_view name) {
  if (name.empty()) return std::wstring();
  std::wstring wide = Widen(name.substr(0, name.find_first_of(".@")));
  for (wchar_t& c : wide) {
    if (c == L'_') c = L'-';
  }
  if (wide.empty() || wide == L"C" || wide == L"POSIX") return std::nullopt;
  if (!::IsValidLocaleName(wide.c_str())) return std::nullopt;
  return wide;
}

// One of the locale's forms of `time`, from GetDateFormatEx or GetTimeFormatEx; "" when the
// locale gives none.
template <class Format>
std::wstring Formatted(Format format) {
  const int length = format(nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  const int written = format(text.data(), length);
  text.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);  // less the terminator
  return text;
}

}  // namespace

std::string DateTimeText(const std::tm& local_time, const char* locale_name) {
  const bool midnight = local_time.tm_hour == 0 && local_time.tm_min == 0 && local_time.tm_sec == 0;
  const std::optional<std::wstring> locale = WindowsLocale(locale_name);
  if (!locale) return CDateTimeText(local_time, midnight);
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(local_time.tm_year + 1900);
  time.wMonth = static_cast<WORD>(local_time.tm_mon + 1);
  time.wDay = static_cast<WORD>(local_time.tm_mday);
  time.wHour = static_cast<WORD>(local_time.tm_hour);
  time.wMinute = static_cast<WORD>(local_time.tm_min);
  time.wSecond = static_cast<WORD>(local_time.tm_sec);
  const wchar_t* name = locale->empty() ? LOCALE_NAME_USER_DEFAULT : locale->c_str();
  const std::wstring date = Formatted([&](wchar_t* text, int size) {
    return ::GetDateFormatEx(name, DATE_SHORTDATE, &time, nullptr, text, size, nullptr);
  });
  if (date.empty()) return CDateTimeText(local_time, midnight);
  if (midnight) return Narrow(date);
  const std::wstring clock = Formatted([&](wchar_t* text, int size) {
    return ::GetTimeFormatEx(name, 0, &time, nullptr, text, size);
  });
  if (clock.empty()) return CDateTimeText(local_time, midnight);
  return Narrow(date + L" " + clock);
}

std::string DateTimeTextNow() {
  // The system's own local time, which the user's clock shows, rather than the C run time's,
  // which follows TZ when it is set.
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  std::tm local_time{};
  local_time.tm_year = now.wYear - 1900;
  local_time.tm_mon = now.wMonth - 1;
  local_time.tm_mday = now.wDay;
  local_time.tm_wday = now.wDayOfWeek;
  local_time.tm_hour = now.wHour;
  local_time.tm_min = now.wMinute;
  local_time.tm_sec = now.wSecond;
  local_time.tm_isdst = -1;
  return DateTimeText(local_time);
}

}  // namespace os
