// The platform's own places for the program's files when no setting names them. Each platform's
// places.cc gives them.
#pragma once

#include <string>

namespace os {

// The folder of the client INI when the environment's windir names none: /etc/tessaly on POSIX
// systems; on Windows, where windir is always set, the Windows folder (GetWindowsDirectory).
std::string DefaultClientIniFolder();

// The folder store's folder when the client INI names none: /var/lib/tessaly/shared on POSIX
// systems; %ProgramData%\Tessaly\shared on Windows (C:\ProgramData\Tessaly\shared).
std::string DefaultSharedFilesFolder();

}  // namespace os
