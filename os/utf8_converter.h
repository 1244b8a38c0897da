// Conversion of text in another encoding to UTF-8, through glibc's iconv.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

// One iconv conversion descriptor from an encoding to UTF-8, closed when destroyed.
class Utf8Converter {
 public:
  // Throws EConvertError "The encoding "<from>" is not supported" when iconv does not know it
  // (a long name cut as base::BoundedQuote cuts it).
  explicit Utf8Converter(const std::string& from);
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;
  ~Utf8Converter();

  struct Stop {
    bool complete;  // all of the input was converted
    size_t offset;  // otherwise where the bytes that form no character start
    bool at_end;    // and whether the input ends inside a character there
  };

  // Converts `in` and appends the UTF-8 text to `out`, up to the end or to the first bytes
  // that form no character in the source encoding; the result says which.
  Stop Append(std::string_view in, std::string& out);

 private:
  iconv_t handle_;
};

}  // namespace os
