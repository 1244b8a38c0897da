// The platform's text-to-integer conversion: the one way this program reads a number that is
// stored as text.
//
// Accepted: leading spaces (U+0020 only), one optional sign, then decimal digits or a
// hexadecimal prefix ($, x, X, 0x or 0X) followed by hexadecimal digits in either case, and
// nothing after the digits. A NUL ends the text, as it would a C string. A decimal value must
// fit the signed 32-bit range; a hexadecimal one may use all 32 bits (leading zeros do not
// count) and is taken as the signed number with that bit pattern, negated after a '-'.
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

// Throws EConvertError "'<text>' is not a valid integer value" for any other text, the empty
// text included; <text> is the text up to a NUL, a long one cut as BoundedQuote cuts it.
std::int32_t StrToInt(std::string_view text);

}  // namespace base
