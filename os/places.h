// The platform's own places for the program's files when no setting names them, and the names
// of the libraries it loads. Each platform's places.cc gives them.
#pragma once

#include <string>
#include <string_view>

namespace os {

// The folder of the client INI when the environment's windir names none: /etc/tessaly on POSIX
// systems; on Windows, where windir is always set, the Windows folder (GetWindowsDirectory).
std::string DefaultClientIniFolder();

// The folder store's folder when the client INI names none: /var/lib/tessaly/shared on POSIX
// systems; %ProgramData%\Tessaly\shared on Windows (C:\ProgramData\Tessaly\shared).
std::string DefaultSharedFilesFolder();

// The file that the loader finds the shared library `name` of interface `version` in, without
// its development files: "lib<name>.so.<version>" on Linux ("libpq.so.5"); "lib<name>.dll" on
// Windows, where the version is not in the name ("libpq.dll", as PostgreSQL's own Windows build
// names it).
std::string SharedLibraryFileName(std::string_view name, int version);

}  // namespace os
