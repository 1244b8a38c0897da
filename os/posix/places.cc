/*
 * Fixed folders and the library naming rule: name "foo" with version 3 gives "libfoo.so.3".
 */
#include "os/places.h"

namespace os {

std::string DefaultClientIniFolder() { return "/etc/tessaly"; }

std::string DefaultSharedFilesFolder() { return "/var/lib/tessaly/shared"; }

std::string SharedLibraryFileName(std::string_view name, int version) {
  return "lib" + std::string(name) + ".so." + std::to_string(version);
}

}  // namespace os
