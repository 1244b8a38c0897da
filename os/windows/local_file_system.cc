// Stub: replaced by the Windows implementation.
#include "os/local_file_system.h"

namespace os {

bool IsOnLocalFileSystem(const std::string&) noexcept { return false; }

}  // namespace os
