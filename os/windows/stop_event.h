// The stop event of a process of this program: a named event that its StopSignals waits on
// beside the console's events, so that a parent whose console events cannot reach it (it is on
// another console, or on none) can still ask it to stop. Private to os/windows.
#pragma once

#include <string>

namespace os {

// The name of the stop event of the process `process_id`, in the session's namespace.
std::wstring StopEventName(unsigned long process_id);

}  // namespace os
