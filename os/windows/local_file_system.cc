#include "os/local_file_system.h"

#include <windows.h>

#include <string>

#include "wide.h"

namespace os {

// Decided by the kind of drive that holds `path` (GetDriveTypeW of its volume's root): a fixed
// disk, a memory disk and a removable one are this computer's alone; a network drive, a path
// to a share ("\\server\share\...") and a drive of unknown kind are not; nor is a path that is
// not there, as on POSIX systems.
bool IsOnLocalFileSystem(const std::string& path) noexcept {
  try {
    const std::wstring wide = WidePath(path);
    if (wide.starts_with(L"\\\\") && !wide.starts_with(L"\\\\?\\")) return false;
    if (wide.starts_with(L"\\\\?\\UNC\\")) return false;
    if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    std::wstring root(wide.size() + 2, L'\0');
    if (!::GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
      return false;
    }
    root.resize(root.find(L'\0'));
    if (root.starts_with(L"\\\\") && !root.starts_with(L"\\\\?\\")) return false;
    switch (::GetDriveTypeW(root.c_str())) {
      case DRIVE_FIXED:
      case DRIVE_RAMDISK:
      case DRIVE_REMOVABLE:
        return true;
      default:
        return false;
    }
  } catch (...) {
    return false;  // no memory for the path: the cautious answer
  }
}

}  // namespace os
