#include "os/console.h"

#include <fcntl.h>

namespace os {

// A terminal here reads the UTF-8 that the program writes.
ConsoleStreams::ConsoleStreams() = default;
ConsoleStreams::~ConsoleStreams() = default;

bool JoinCallersConsole() { return ::fcntl(2, F_GETFD) != -1; }

}  // namespace os
