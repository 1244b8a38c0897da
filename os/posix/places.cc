#include "os/places.h"

namespace os {

std::string DefaultClientIniFolder() { return "/etc/tessaly"; }

std::string DefaultSharedFilesFolder() { return "/var/lib/tessaly/shared"; }

}  // namespace os
