// UTF-8, the encoding of every text inside this program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The length of the valid UTF-8 sequence that `text` begins with (1 to 4 bytes); 0 when it
// begins with none: a stray continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, or a sequence cut short.
std::size_t Utf8SequenceLength(std::string_view text);

// `text` safe to show on a terminal as one line: bytes that are not valid UTF-8 (a path's raw
// bytes, say) and control characters other than the tab are shown as \xNN; valid UTF-8 stays.
std::string PrintableText(std::string_view text);

}  // namespace base
