// Letter case of ASCII text, whatever the locale: only the letters a to z and A to Z change.
// Names and switches of this program are ASCII; other letters match only byte for byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

constexpr char UpperCaseAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char LowerCaseAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` are equal once their ASCII letters are upper-cased.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCaseAscii(a[i]) != UpperCaseAscii(b[i])) return false;
  }
  return true;
}

}  // namespace base
