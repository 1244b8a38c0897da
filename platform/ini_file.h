// Reading one value of an INI file by the profile-string rules: what a read of one key of one
// section with an empty default gives.
//
// The file is read anew on every call and never written. A file that is missing or cannot be
// read, a missing section and a missing key all give "". Never throws for the file's content.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The value of `key` in the first section named `section` of the INI file at `path`.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key);

// The same over INI text already in memory (the bytes of a file).
std::string ReadProfileStringFromText(std::string_view text, std::string_view section,
                                      std::string_view key);

// The machine's client INI: the environment variable "windir", a slash, "ORVClient.INI".
// With windir unset the path begins with the slash.
std::string ClientIniPath();

}  // namespace platform
