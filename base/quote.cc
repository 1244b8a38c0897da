#include "base/quote.h"

#include <algorithm>

#include "base/utf8.h"

namespace base {
namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

// `number` in decimal, with a comma before each group of three digits: "10,485,760".
std::string WithThousands(std::size_t number) {
  std::string digits = std::to_string(number);
  // Goes from the right, so commas already inserted don't shift later positions: "10485760" gets
  // one at 5, then at 2.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

std::string BoundedQuote(std::string_view value) {
  if (value.size() <= kMaxWholeQuote) return std::string(value);
  std::size_t kept = 0;
  for (;;) {
    // An invalid byte has length 0; taking it as 1 keeps the loop advancing.
    const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(value.substr(kept)), 1);
    if (kept + length > kQuotedStart) break;
    kept += length;
  }
  return std::string(value.substr(0, kept)) + kEllipsis + " (a value of " +
         WithThousands(value.size()) + " bytes)";
}

std::string QuotedPath(std::string_view path) { return "\"" + BoundedQuote(path) + "\""; }

}  // namespace base
