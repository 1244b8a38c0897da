/*
 * Builds the name from the process id, so a parent can compute it too.
 */
#include "stop_event.h"

#include "os/error_output.h"
#include "wide.h"

namespace os {

std::wstring StopEventName(unsigned long process_id) {
  return L"Local\\" + Widen(kProgramName) + L"-stop-" + std::to_wstring(process_id);
}

}  // namespace os
