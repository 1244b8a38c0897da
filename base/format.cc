/*
 * Copies the format piece by piece, the text before each '%' and then what the two-character
 * conversion stands for, until no '%' is left.
 */
#include "base/format.h"

#include "base/exceptions.h"

namespace base {

namespace {

[[noreturn]] void ThrowMisfit(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string result;
  auto next_value = values.begin();
  std::string_view rest = format;
  for (;;) {
    size_t percent = rest.find('%');
    // Without a further '%', percent is npos and substr yields the whole rest, so the tail is
    // appended before the return.
    result.append(rest.substr(0, percent));
    if (percent == std::string_view::npos) return result;
    if (percent + 1 == rest.size()) ThrowMisfit(format);
    char conversion = rest[percent + 1];
    if (conversion == '%') {
      result += '%';
    } else if (conversion == 's' && next_value != values.end()) {
      result.append(*next_value++);
    } else {
      ThrowMisfit(format);
    }
    rest.remove_prefix(percent + 2);
  }
}

}  // namespace base
