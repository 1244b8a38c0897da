#include "app/notification.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "base/format.h"
#include "base/quote.h"
#include "machine/settings.h"
#include "os/child_process.h"
#include "os/command_text.h"
#include "os/date_time.h"
#include "os/process.h"

namespace app {
namespace {

// What the event system says of its report event handler when it cannot create it. A machine
// without a program to run is in the same state as one whose handler is not installed, and
// says so in the same words, the reason after them.
constexpr char kClassNotRegistered[] =
    "Class not registered ({D75E1234-9C4B-449C-B6AF-A69A33E67A4A})";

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

// The words of the command, which may quote a path with spaces and add arguments of its own.
std::vector<std::string> CommandWords(const std::string& command) {
  try {
    return os::SplitCommand(command);
  } catch (const base::EConvertError& e) {
    throw base::EOleSysError(base::Format("%s: the %s \"%s\" cannot be read as a command: %s",
                                          {kClassNotRegistered, machine::kNotifyCommandSetting,
                                           base::BoundedQuote(command), e.Message()}));
  }
}

os::ChildProcess StartHandler(std::vector<std::string> argv, const std::string& practice_code) {
  // The message is made only now, once it is known that there is a program to tell.
  argv.push_back(practice_code);
  argv.push_back(FormatRunMessage());
  try {
    return os::ChildProcess::Start(argv);
  } catch (const base::EInOutError& e) {
    throw base::EOleSysError(
        base::Format("%s: the %s cannot be started: %s",
                     {kClassNotRegistered, machine::kNotifyCommandSetting, e.Message()}));
  }
}

}  // namespace

std::string FormatRunMessage() {
  return base::Format("Installer run by %s at %s", {UserName(), os::DateTimeTextNow()});
}

void NotifyRunCompleted(const std::string& command, const std::string& client_ini,
                        const std::string& practice_code) {
  std::vector<std::string> argv = CommandWords(command);
  if (argv.empty()) {
    throw base::EOleSysError(base::Format(
        "%s: %s names no %s", {kClassNotRegistered, client_ini, machine::kNotifyCommandSetting}));
  }
  os::ChildProcess handler = StartHandler(std::move(argv), practice_code);
  os::ChildProcess::Status status;
  try {
    status = handler.Wait();
  } catch (const base::EInOutError& e) {
    throw base::EOleSysError(e.Message());
  }
  if (status.exited && status.code == 0) return;
  if (status.exited) {
    throw base::EOleSysError(base::Format("The report event handler \"%s\" exited with status %s",
                                          {command, std::to_string(status.code)}));
  }
  throw base::EOleSysError(base::Format("The report event handler \"%s\" was killed by signal %s",
                                        {command, std::to_string(status.signal)}));
}

}  // namespace app
