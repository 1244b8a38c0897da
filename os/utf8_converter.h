// Conversion of text in another encoding to UTF-8: through glibc's iconv on POSIX systems, through
// the system's code pages (MultiByteToWideChar) on Windows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace os {

// One conversion from an encoding to UTF-8 (an iconv descriptor, or a code page), released when
// destroyed.
class Utf8Converter {
 public:
  // Throws EConvertError "The encoding "<from>" is not supported" when iconv does not know it
  // (a long name cut as base::BoundedQuote cuts it). On Windows the encodings are UTF-8,
  // UTF-16 (LE, BE, or by its byte-order mark), US-ASCII, ISO-8859-1 to -9, -13 and -15,
  // windows-874 and -1250 to -1258, IBM037, 437, 850, 852 and 866, KOI8-R and -U, macintosh,
  // Shift_JIS, GBK, Big5 and EUC-KR, under their common names in any letter case.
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
  // The platform's conversion state; each platform's utf8_converter.cc defines it.
  struct State;
  struct StateDeleter {
    void operator()(State* state) const noexcept;
  };
  std::unique_ptr<State, StateDeleter> state_;
};

// Text read from a file that says nothing of its encoding (no byte order mark, no declaration),
// as UTF-8: on POSIX systems the bytes as they are, UTF-8 being the systems' own encoding; on
// Windows, bytes that are valid UTF-8 as they are, others converted from the ANSI code page
// (GetACP), as Windows itself reads such files. Never throws but for memory.
std::string SystemTextToUtf8(std::string text);

}  // namespace os
