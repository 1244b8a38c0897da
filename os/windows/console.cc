// Stub: replaced by the Windows implementation.
#include "os/console.h"

namespace os {

ConsoleStreams::ConsoleStreams() = default;
ConsoleStreams::~ConsoleStreams() = default;

}  // namespace os
