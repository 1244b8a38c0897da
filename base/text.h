// Small questions about a text that every layer may ask.
#pragma once

#include <string_view>

namespace base {

// True when `text` holds at least one character (a NUL counts).
constexpr bool IsNotEmpty(std::string_view text) { return !text.empty(); }

}  // namespace base
