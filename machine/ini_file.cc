#include "machine/ini_file.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "os/file_system.h"
#include "os/utf8_converter.h"

namespace machine {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Space, TAB and VT: the blanks trimmed around lines, keys and values. Other spaces (FF,
// no-break space) are data.
constexpr std::string_view kBlanks = " \t\v";

std::string_view TrimAny(std::string_view text, std::string_view characters) {
  size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

std::string_view TrimBlanks(std::string_view text) { return TrimAny(text, kBlanks); }

// UTF-16LE to UTF-8. The content must not make the read fail, so each code unit that is no
// character (a lone surrogate, an odd last byte) becomes U+FFFD and the conversion goes on.
std::string Utf16LeToUtf8(std::string_view in) {
  os::Utf8Converter converter("UTF-16LE");
  std::string out;
  for (;;) {
    os::Utf8Converter::Stop stop = converter.Append(in, out);
    if (stop.complete) return out;
    out += kReplacementCharacter;
    in.remove_prefix(std::min(in.size(), stop.offset + 2));
  }
}

// The value part of a key line: trimmed, then one pair of matching enclosing quotes removed.
std::string_view Unquote(std::string_view value) {
  value = TrimBlanks(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Returns the next line of `text` starting at `*at` and moves `*at` past it and the line breaks
// after it. Any run of CR and LF ends a line.
std::string_view NextLine(std::string_view text, size_t* at) {
  size_t end = text.find_first_of("\r\n", *at);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(*at, end - *at);
  size_t next = text.find_first_not_of("\r\n", end);
  *at = next == std::string_view::npos ? text.size() : next;
  return line;
}

// The text of a section header line (first non-blank character '['): the name up to the
// first ']', or to the line's end without one, trimmed. Anything after the ']' is ignored.
std::string_view SectionName(std::string_view header) {
  header.remove_prefix(1);
  return TrimBlanks(header.substr(0, header.find(']')));
}

// The next line of `text` from `*at` that is neither blank nor a comment, trimmed, and moves
// `*at` past it; empty at the text's end.
std::string_view NextContentLine(std::string_view text, size_t* at) {
  while (*at < text.size()) {
    std::string_view line = TrimBlanks(NextLine(text, at));
    if (!line.empty() && line.front() != ';') return line;
  }
  return {};
}

bool IsSectionHeader(std::string_view line) { return line.front() == '['; }

std::string_view ValueInLines(std::string_view text, std::string_view section,
                              std::string_view key) {
  bool in_section = false;
  size_t at = 0;
  for (std::string_view line; !(line = NextContentLine(text, &at)).empty();) {
    if (IsSectionHeader(line)) {
      // Only the first section of a name is searched: the next header ends the search.
      if (in_section) return {};
      in_section = base::EqualsIgnoringAsciiCase(SectionName(line), section);
      continue;
    }
    if (!in_section) continue;  // also every line before the first header
    size_t equals = line.find('=');
    if (!base::EqualsIgnoringAsciiCase(TrimBlanks(line.substr(0, equals)), key)) continue;
    // The first line with the key decides, also when it has no '=' and so no value.
    if (equals == std::string_view::npos) return {};
    return Unquote(line.substr(equals + 1));
  }
  return {};
}

// The INI text of a file's bytes. Without a byte-order mark the bytes are in the system's own
// encoding (os::SystemTextToUtf8: UTF-8 on Linux; on Windows the ANSI code page unless they are
// valid UTF-8); every character of the syntax is ASCII, so only the values change. A UTF-16BE
// mark is not recognised: its text then holds no header and nothing is found.
std::string DecodeIniBytes(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeBom)) return Utf16LeToUtf8(bytes.substr(kUtf16LeBom.size()));
  if (bytes.starts_with(kUtf8Bom)) return std::string(bytes.substr(kUtf8Bom.size()));
  return os::SystemTextToUtf8(std::string(bytes));
}

}  // namespace

std::string ReadIniText(const std::string& path) {
  try {
    return DecodeIniBytes(os::ReadFile(path));
  } catch (const base::EInOutError& error) {
    // A missing file has no keys. One that is there but cannot be read says why: taken as
    // empty, it would send the run to the default store.
    if (error.ErrorCode() == ENOENT || error.ErrorCode() == ENOTDIR) return "";
    throw;
  }
}

std::string ReadIniValue(std::string_view text, std::string_view section, std::string_view key) {
  // Requested names lose spaces at their ends (TABs stay and so never match).
  return std::string(ValueInLines(text, TrimAny(section, " "), TrimAny(key, " ")));
}

std::vector<std::string> ReadIniSectionNames(std::string_view text) {
  std::vector<std::string> names;
  size_t at = 0;
  for (std::string_view line; !(line = NextContentLine(text, &at)).empty();) {
    if (IsSectionHeader(line)) names.emplace_back(SectionName(line));
  }
  return names;
}

}  // namespace machine
