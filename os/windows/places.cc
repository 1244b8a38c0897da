/*
 * Works out default folders and library file names from the Windows folder, the environment and
 * fixed fallbacks.
 */
#include "os/places.h"

#include <windows.h>

#include <string>

#include "os/path.h"
#include "os/process.h"
#include "wide.h"

namespace os {

std::string DefaultClientIniFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = ::GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return "C:\\Windows";
    // A length that fits leaves out the terminator, so it is strictly below the size.
    if (length < folder.size()) {
      folder.resize(length);
      return Narrow(folder);
    }
    folder.resize(length);  // the size needed, terminator included
  }
}

std::string DefaultSharedFilesFolder() {
  std::string data = EnvironmentVariable("ProgramData").value_or("");
  // Unset and empty both take this fallback.
  if (data.empty()) data = "C:\\ProgramData";
  return JoinPath(JoinPath(data, "Tessaly"), "shared");
}

// The version plays no part: "pq" with 5 gives "libpq.dll".
std::string SharedLibraryFileName(std::string_view name, int /*version*/) {
  return "lib" + std::string(name) + ".dll";
}

}  // namespace os
