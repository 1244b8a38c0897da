#include "os/console.h"

namespace os {

// A terminal here reads the UTF-8 that the program writes.
ConsoleStreams::ConsoleStreams() = default;
ConsoleStreams::~ConsoleStreams() = default;

}  // namespace os
