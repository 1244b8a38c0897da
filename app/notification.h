// The completion notification: tells the event system's report event handler that the
// installer ran for a practice, and who ran it when.
//
// Each notification creates its own handler object and releases it before it returns, on
// every path. The call blocks until the handler is done. Nothing is caught or logged here.
#pragma once

#include <memory>
#include <string>

#include "machine/report_event_handler.h"

namespace app {

// The report event handler's component class.
class CoReportEventHandler {
 public:
  // A new handler object. Throws base::EOleSysError when the class is not registered (on
  // this platform: the client INI names no handler program) or its object is no
  // IReportEventHandler.
  static std::unique_ptr<machine::IReportEventHandler> Create();
};

// "Installer run by <user> at <date and time>": the user is the environment variable USERNAME,
// else USER, else ""; the date and time are os::DateTimeTextNow().
std::string FormatRunMessage();

// Sends the practice code and FormatRunMessage() to a new handler object. Throws what creation
// throws, and base::EOleSysError with the handler's description of the failure when it
// returns a negative result code; every other result is success.
void NotifyRunCompleted(const std::string& practice_code);

}  // namespace app
