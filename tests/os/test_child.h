// os_tests as a child of its own tests, so that they start a real program that behaves the same
// on every platform: started with a role in its environment, the test program plays it before
// any test runs and exits.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "os/child_process.h"

namespace os_tests {

// The roles:
//   "arguments": writes each of its arguments (os::CommandLineArguments) followed by '\0'.
//   "variables": writes "<name>=<value>\n" for each variable its arguments name that is set.
//   "text": writes kConsoleText to std::cout and to std::cerr (os::ConsoleStreams), then
//     reports it through os::PrintError.
//   "until-stopped": catches the stop signals (os::StopSignals), writes "ready\n", waits up to a
//     minute for a stop and writes "stopped\n" when one came, then exits 0.
//   "no-longer-caught": catches the stop signals and lets them go again, writes "ready\n" and
//     sleeps for a minute, then exits 0.
//   "sleep": sleeps for a minute, then exits 0.
//   "exit": exits with the status its first argument gives.
// Whatever it writes goes to std::cout, through os::ConsoleStreams, and is flushed at once.
inline constexpr char kRoleVariable[] = "RRI_OS_TESTS_ROLE";

// Text that a console shows only when it is converted (Latin, a euro sign, a character beyond
// the 16 bits of one UTF-16 unit).
inline constexpr char kConsoleText[] = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\n";

// Starts this test program in `role` with `arguments`, its output as `output` says, the
// variables `environment` set besides the role.
os::ChildProcess StartInRole(const std::string& role, const std::vector<std::string>& arguments,
                             const os::ChildOutput& output = {},
                             std::map<std::string, std::string> environment = {});

// The bytes of the file at `path`; "" when it cannot be read.
std::string BytesOf(const std::string& path);

// The bytes of the file at `path` once they are `text`, waited for up to 20 seconds; what they
// are then otherwise.
std::string WaitForText(const std::string& path, const std::string& text);

// Whether the tests run under Wine, which measures no memory of a process that has ended.
bool RunsUnderWine();

}  // namespace os_tests
