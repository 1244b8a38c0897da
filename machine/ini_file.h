// Reading INI files by the profile-string rules: the value that a read of one key of one section
// with an empty default gives.
//
// A file is read whole into its text, once, and values are then looked up in that text; nothing
// is cached between reads and files are never written. A missing file reads as the empty text;
// a missing section or key gives "". A file that is there but cannot be read throws EInOutError
// saying why. Looking a value up never fails, whatever the text holds. Reads block only for the
// file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace machine {

// The text of the INI file at `path`, decoded: bytes without a byte-order mark are taken as they
// are (every character of the syntax is ASCII), a UTF-8 mark is dropped, UTF-16LE after its mark
// becomes UTF-8 (a code unit that is no character becoming U+FFFD). A UTF-16BE mark is not
// recognised, so such a file holds no section. Returns "" when nothing is at `path` (nor at a
// folder on its way). Throws base::EInOutError when something is there that cannot be read (no
// permission, a folder, a FIFO, a device, larger than 1 GiB).
std::string ReadIniText(const std::string& path);

// The value of `key` in the first section named `section` of `text` (as ReadIniText gives it):
//  - lines end at any run of CR and LF; space, TAB and VT around lines, names and values are
//    dropped; a line whose first other character is ';' is a comment;
//  - a line starting with '[' is a section header, its name running to the first ']' (or the
//    line's end); lines before the first header belong to no section;
//  - names match regardless of the letter case of A to Z; `section` and `key` lose the spaces
//    (not TABs) at their ends;
//  - only the first section of a name is searched, and the first line of the key in it decides:
//    the text after its first '=', trimmed, with one pair of matching enclosing quotes (" or ')
//    removed; "" when it has no '='.
std::string ReadIniValue(std::string_view text, std::string_view section, std::string_view key);

// The names of the section headers of `text` (as ReadIniText gives it), in the order of the text,
// each as ReadIniValue matches it (trimmed, as written); a name that heads two sections is there
// twice. Comment lines are no headers.
std::vector<std::string> ReadIniSectionNames(std::string_view text);

}  // namespace machine
