// Texts that tests read and write: a file's text whether or not it is there, a text's lines,
// UTF-16 bytes, and a file of zeros of any size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_system.h"

namespace testkit {

// The text of the file at `path`; "" when there is none.
inline std::string ContentOf(const std::string& path) {
  return os::FileExists(path) ? os::ReadFile(path) : "";
}

// The lines of `text`, each ended by `end`; text after the last end is no line.
inline std::vector<std::string> Lines(std::string_view text, std::string_view end) {
  std::vector<std::string> lines;
  for (size_t start = 0, at; (at = text.find(end, start)) != std::string_view::npos;
       start = at + end.size()) {
    lines.emplace_back(text.substr(start, at - start));
  }
  return lines;
}

// The bytes of the code units of `text` in UTF-16, little- or big-endian, without a byte-order
// mark.
inline std::string Utf16(std::u16string_view text, bool little_endian) {
  std::string bytes;
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += little_endian ? low : high;
    bytes += little_endian ? high : low;
  }
  return bytes;
}

// The same after a byte-order mark.
inline std::string Utf16WithMark(std::u16string_view text, bool little_endian) {
  return Utf16(u"\uFEFF", little_endian) + Utf16(text, little_endian);
}

// Makes the file at `path` `size` zero bytes long, in place of what it held; sparse, so that
// even a file beyond 4 GiB costs no disk.
inline void MakeSparseFile(const std::string& path, std::uintmax_t size) {
  os::WriteFile(path, "");
  std::filesystem::resize_file(path, size);
}

}  // namespace testkit
