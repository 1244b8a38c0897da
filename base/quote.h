// Values from outside the program (an attribute of a stored rule, an INI value, an argument)
// shown in a message. A message is one line of stderr and one line of the log, which a value of
// megabytes would drown: a long value is shown by its start and its length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The longest value shown whole: every value that a person writes by hand fits.
inline constexpr std::size_t kMaxWholeQuote = 256;
// How many bytes of a longer value are shown, at most.
inline constexpr std::size_t kQuotedStart = 200;

// `value` as a message shows it, between its quotes: the value itself when it is at most
// kMaxWholeQuote bytes long; otherwise its first kQuotedStart bytes, less the start of a UTF-8
// character that would not fit whole, then "…" (U+2026) and " (a value of <n> bytes)", <n> being
// the value's whole length in decimal with its thousands separated by commas:
// "12345…(the first 200 bytes)… (a value of 10,485,760 bytes)". Never longer than
// kMaxWholeQuote bytes. Bytes that are not UTF-8 count one by one.
std::string BoundedQuote(std::string_view value);

// A path as messages name it: BoundedQuote(path) between double quotes, `"/etc/tessaly/x.ini"`.
// A path from outside (an INI's folder, an argument) may be of any length; every path that the
// system can open at all within kMaxWholeQuote bytes is shown whole.
std::string QuotedPath(std::string_view path);

}  // namespace base
