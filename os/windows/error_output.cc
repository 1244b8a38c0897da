#include "os/error_output.h"

#include <windows.h>

#include <string>

#include "base/utf8.h"
#include "console_output.h"

namespace os {

void PrintError(std::string_view message) noexcept {
  try {
    std::string line = std::string(kProgramName) + ": " + base::PrintableText(message) + "\n";
    WriteText(::GetStdHandle(STD_ERROR_HANDLE), line);
  } catch (...) {
    // No memory for the line: the message is lost.
  }
}

}  // namespace os
