#include "os/date_time.h"

#include <locale.h>
#include <time.h>

#include <memory>
#include <new>
#include <type_traits>

namespace os {

namespace {

struct LocaleDeleter {
  void operator()(locale_t locale) const { ::freelocale(locale); }
};
using UniqueLocale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

UniqueLocale TimeLocale(const char* name) {
  UniqueLocale locale(::newlocale(LC_TIME_MASK, name, locale_t{}));
  // An environment that names a locale that is not installed leaves setlocale at "C" too.
  if (!locale) locale.reset(::newlocale(LC_TIME_MASK, "C", locale_t{}));
  if (!locale) throw std::bad_alloc();
  return locale;
}

}  // namespace

std::string DateTimeText(const std::tm& local_time, const char* locale_name) {
  bool midnight = local_time.tm_hour == 0 && local_time.tm_min == 0 && local_time.tm_sec == 0;
  UniqueLocale locale = TimeLocale(locale_name);
  // No locale's date and time forms come near this size; a text that did not fit would come
  // back empty rather than cut.
  char text[256];
  size_t length =
      ::strftime_l(text, sizeof text, midnight ? "%x" : "%x %X", &local_time, locale.get());
  return std::string(text, length);
}

std::string DateTimeTextNow() {
  std::time_t now = std::time(nullptr);
  std::tm local_time;
  ::localtime_r(&now, &local_time);
  return DateTimeText(local_time);
}

}  // namespace os
