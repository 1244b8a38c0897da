#include "base/str_to_int.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "base/exceptions.h"
#include "base/quote.h"

namespace base {

namespace {

[[noreturn]] void ThrowNotAnInteger(std::string_view text) {
  throw EConvertError("'" + BoundedQuote(text) + "' is not a valid integer value");
}

// Length of the hexadecimal prefix at the start of `digits`; 0 when there is none.
size_t HexPrefixLength(std::string_view digits) {
  if (digits.starts_with('$') || digits.starts_with('x') || digits.starts_with('X')) return 1;
  if (digits.starts_with("0x") || digits.starts_with("0X")) return 2;
  return 0;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  // A NUL ends the text; the message quotes what was read.
  text = text.substr(0, text.find('\0'));
  std::string_view rest = text;
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  bool negative = false;
  if (rest.starts_with('-') || rest.starts_with('+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  size_t prefix = HexPrefixLength(rest);
  rest.remove_prefix(prefix);

  // from_chars takes ASCII digits only, no sign, no blank and no prefix of its own, and
  // reports a value beyond 32 bits, which is just what is left to check here.
  std::uint32_t magnitude = 0;
  const char* end = rest.data() + rest.size();
  auto [stop, error] = std::from_chars(rest.data(), end, magnitude, prefix != 0 ? 16 : 10);
  if (error != std::errc() || stop != end) ThrowNotAnInteger(text);

  if (prefix == 0) {
    const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    if (magnitude > limit) ThrowNotAnInteger(text);
  }
  // Unsigned arithmetic wraps, and the conversion to the signed type keeps the bit pattern.
  return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

}  // namespace base
