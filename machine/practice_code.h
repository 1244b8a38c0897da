// The practice code for a practice number, from the machine's client configuration.
//
// The client INI (machine::ClientIniPath()) either lists the practices itself, one section
// [Practice<n>] each, or names in [Service] ConfigIniFile another INI file whose [Customer]
// section holds the code of the machine's one practice. Both files are read anew on every call
// and never written; the call blocks only for those reads.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

// The code (key Practice_Code) of practice `number`: from [Practice<number>] of the client INI,
// or, when the client INI names a configuration INI, from its [Customer] section whatever the
// number. That path is used as it stands, so a relative one is taken from the working folder.
// Returns "" when there is no code and none is `required`.
//
// Throws base::Exception "File not found: <path>" when the client INI or the configuration
// INI it names is no file, required or not, and "Practice_Code not found in ORVClient.INI"
// when a required code is missing, whichever file was searched.
std::string ReadPracticeCode(std::int32_t number, bool required);

// The configuration INI that the client INI at `client_ini` names ([Service] ConfigIniFile);
// "" when it names none. When it names one, every practice number leads to the same code.
std::string ConfigurationIniPath(const std::string& client_ini);

// Throws base::Exception "File not found: <path>" unless a file (not a folder) is there.
void RequireFile(const std::string& path);

}  // namespace machine
