// Stub: replaced by the Windows implementation.
#include "os/error_output.h"

#include <cstdio>
#include <string>

namespace os {

void PrintError(std::string_view message) noexcept {
  std::fprintf(stderr, "%s: %.*s\n", kProgramName, static_cast<int>(message.size()),
               message.data());
}

}  // namespace os
