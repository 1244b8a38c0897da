#include "machine/report_event_handler.h"

#include <optional>
#include <utility>

#include "base/exceptions.h"
#include "base/format.h"
#include "machine/client_ini.h"
#include "os/child_process.h"
#include "os/ini_file.h"

namespace machine {
namespace {

// The handler without a program to run is in the same state as a handler that is not
// installed, and says so in the same words.
std::string ClassNotRegisteredText() {
  return machine::ClassNotRegisteredText(kReportEventHandlerClassId);
}

// Runs `command` once per notification.
class CommandReportEventHandler : public IReportEventHandler {
 public:
  explicit CommandReportEventHandler(std::string command) : command_(std::move(command)) {}

  std::int32_t ReportInstallerRun(const char* practice_code, const char* message) override {
    error_description_.clear();
    std::optional<os::ChildProcess> child;
    try {
      child.emplace(os::ChildProcess::Start({command_, practice_code, message}));
    } catch (const base::EInOutError& e) {
      // Not there, as a handler that is not installed, and the reason after it.
      return Fail(kResultClassNotRegistered, ClassNotRegisteredText() +
                                                 ": the [ReportEventHandler] Command cannot be "
                                                 "started: " +
                                                 e.Message());
    }
    os::ChildProcess::Status status;
    try {
      status = child->Wait();
    } catch (const base::EInOutError& e) {
      return Fail(kResultFailed, e.Message());
    }
    if (status.exited && status.code == 0) return kResultOk;
    if (status.exited) {
      return Fail(kResultFailed,
                  base::Format("The report event handler \"%s\" exited with status %s",
                               {command_, std::to_string(status.code)}));
    }
    return Fail(kResultFailed,
                base::Format("The report event handler \"%s\" was killed by signal %s",
                             {command_, std::to_string(status.signal)}));
  }

  std::string ErrorDescription() const override { return error_description_; }

 private:
  std::int32_t Fail(std::int32_t result, std::string description) {
    error_description_ = std::move(description);
    return result;
  }

  const std::string command_;
  std::string error_description_;  // of the last call
};

}  // namespace

std::unique_ptr<os::ComObject> CreateReportEventHandler() {
  const std::string client_ini = ClientIniPath();
  std::string command = os::ReadProfileString(client_ini, "ReportEventHandler", "Command");
  if (command.empty()) {
    throw base::EOleSysError(ClassNotRegisteredText() + ": " + client_ini +
                             " names no [ReportEventHandler] Command");
  }
  return std::make_unique<CommandReportEventHandler>(std::move(command));
}

}  // namespace machine
