// A report event handler program for tests, built for every platform the program is (the shell
// scripts beside it are for tests about a shell script). It records how it was started, through
// files that the environment names, and exits as the environment tells it:
//   RECORD_NOTIFICATION_FILE   replaced by the number of its arguments and then each argument
//                              (as UTF-8), every one ended by a NUL byte
//   NOTIFICATION_LOG           its first argument, the practice code, appended as one line ("\n")
//                              with one write, so that handlers running at once lose no line
//   NOTIFICATION_SLEEP         seconds to sleep after recording
//   RECORD_NOTIFICATION_SIGNAL ends it by std::raise of that signal (on Windows the C run time
//                              ends the process with status 3 for SIGTERM and SIGABRT)
//   NOTIFICATION_FAILING_CODE  exit status 1 when its first argument is that code
//   RECORD_NOTIFICATION_STATUS the exit status otherwise (0 when unset)
// Unset or empty variables do nothing. A record that cannot be written exits with status 125.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "os/file_system.h"
#include "os/process.h"

namespace {

std::string Setting(const char* name) { return os::EnvironmentVariable(name).value_or(""); }

int Record(const std::vector<std::string>& arguments) {
  const std::string first = arguments.empty() ? "" : arguments.front();
  if (const std::string file = Setting("RECORD_NOTIFICATION_FILE"); !file.empty()) {
    std::string record = std::to_string(arguments.size()) + '\0';
    for (const std::string& argument : arguments) record += argument + '\0';
    os::WriteFile(file, record);
  }
  if (const std::string log = Setting("NOTIFICATION_LOG"); !log.empty()) {
    os::AppendToFile(log, first + "\n");
  }
  if (const std::string sleep = Setting("NOTIFICATION_SLEEP"); !sleep.empty()) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(sleep)));
  }
  if (const std::string signal = Setting("RECORD_NOTIFICATION_SIGNAL"); !signal.empty()) {
    std::fflush(nullptr);
    std::raise(std::stoi(signal));
  }
  const std::string failing = Setting("NOTIFICATION_FAILING_CODE");
  if (!failing.empty() && first == failing) return 1;
  const std::string status = Setting("RECORD_NOTIFICATION_STATUS");
  return status.empty() ? 0 : std::stoi(status);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Record(os::CommandLineArguments(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "record_notification: %s\n", e.what());
  }
  return 125;
}
