#include "app/notification.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/format.h"
#include "machine/components.h"
#include "os/date_time.h"
#include "os/process.h"

namespace app {
namespace {

// USERNAME is what the event system's other clients report; USER and LOGNAME are the names this
// system gives the same fact; where none is set (a container, a service) the account the
// process runs as names it. Never blank: a variable set to the empty text counts as unset.
std::string UserName() {
  for (const char* variable : {"USERNAME", "USER", "LOGNAME"}) {
    std::optional<std::string> name = os::EnvironmentVariable(variable);
    if (name && !name->empty()) return *name;
  }
  return os::AccountName();
}

// The text of a failed call: the handler's own description, or the bare result code when it
// gave none, so that the exception never has an empty message.
std::string FailureText(const machine::IReportEventHandler& handler, std::int32_t result) {
  std::string description = handler.ErrorDescription();
  if (!description.empty()) return description;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  return base::Format("The report event handler failed with result %s", {code});
}

}  // namespace

std::unique_ptr<machine::IReportEventHandler> CoReportEventHandler::Create() {
  return machine::CreateComObject<machine::IReportEventHandler>(
      machine::kReportEventHandlerClassId);
}

std::string FormatRunMessage() {
  return base::Format("Installer run by %s at %s", {UserName(), os::DateTimeTextNow()});
}

void NotifyRunCompleted(const std::string& practice_code) {
  std::unique_ptr<machine::IReportEventHandler> handler = CoReportEventHandler::Create();
  // The message is made only now, so its time is that of the call, after the object exists.
  const std::string message = FormatRunMessage();
  const std::int32_t result = handler->ReportInstallerRun(practice_code.c_str(), message.c_str());
  if (result < 0) throw base::EOleSysError(FailureText(*handler, result));
}

}  // namespace app
