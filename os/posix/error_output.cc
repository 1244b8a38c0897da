#include "os/error_output.h"

#include <unistd.h>

#include <string>

#include "base/utf8.h"
#include "os/file_system.h"

namespace os {

void PrintError(std::string_view message) noexcept {
  try {
    std::string line = std::string(kProgramName) + ": " + base::PrintableText(message) + "\n";
    WriteAll(STDERR_FILENO, line, "stderr");
  } catch (...) {
    // A full disk behind stderr, or no memory for the line: the message is lost.
  }
}

}  // namespace os
