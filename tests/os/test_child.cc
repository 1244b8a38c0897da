/*
 * Lets the test executable serve as its own child process. StartInRole launches the same binary
 * with a role in its environment; in that child, initializing kRolePlayed calls PlayRoleIfAsked,
 * which hands the arguments to PlayRole and exits with its status. The parent then follows the
 * child through its output file with WaitForText.
 */
#include "test_child.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

#include "base/stop_flag.h"
#include "base/str_to_int.h"
#include "os/console.h"
#include "os/error_output.h"
#include "os/pause.h"
#include "os/process.h"
#include "os/stop_signals.h"
#include "testkit/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace os_tests {
namespace {

using namespace std::chrono_literals;

int PlayRole(const std::string& role, const std::vector<std::string>& arguments) {
  const os::ConsoleStreams console;
  if (role == "arguments") {
    // The terminator keeps empty arguments visible: "a" and "" come out as a, NUL, NUL.
    for (const std::string& argument : arguments) std::cout << argument << '\0';
  } else if (role == "variables") {
    for (const std::string& name : arguments) {
      // A variable set to nothing still prints "name="; only an unset one is skipped.
      if (std::optional<std::string> value = os::EnvironmentVariable(name)) {
        std::cout << name << '=' << *value << '\n';
      }
    }
  } else if (role == "text") {
    std::cout << kConsoleText << std::flush;
    std::cerr << kConsoleText;
    os::PrintError(kConsoleText);
  } else if (role == "until-stopped") {
    base::StopFlag stop;
    const os::StopSignals signals(stop);
    // Written only once the signals are caught, so a parent that waits for this line cannot signal
    // too early.
    std::cout << "ready\n" << std::flush;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!stop.Requested() && std::chrono::steady_clock::now() < until) os::Pause(20ms, &stop);
    if (stop.Requested()) std::cout << "stopped\n";
  } else if (role == "no-longer-caught") {
    base::StopFlag stop;
    { const os::StopSignals signals(stop); }
    // The inner block has already ended the catching, so a signal sent after this line meets the
    // earlier handling.
    std::cout << "ready\n" << std::flush;
    std::this_thread::sleep_for(60s);
  } else if (role == "sleep") {
    std::this_thread::sleep_for(60s);
  } else if (role == "exit") {
    // Windows' exit codes are 32 bits: a status of the system (0xC0000005) is one too.
    return static_cast<int>(std::strtoul(arguments.at(0).c_str(), nullptr, 0));
  } else {
    std::cerr << "no role " << role << '\n';
    return 125;
  }
  std::cout << std::flush;
  return 0;
}

// Runs before main, and so before any test: a child in a role never gets to the tests.
int PlayRoleIfAsked() {
  std::optional<std::string> role = os::EnvironmentVariable(kRoleVariable);
  if (!role) return 0;
  int status = 125;
  {
#ifdef _WIN32
    // Windows splits the command line itself, whatever main would be given.
    std::vector<std::string> arguments = os::CommandLineArguments(0, nullptr);
#else
    // Before main, the kernel's copy of argv is the one at hand.
    std::vector<std::string> arguments =
        testkit::Lines(BytesOf("/proc/self/cmdline"), std::string(1, '\0'));
    // The first entry is the program's own path, which StartInRole puts before the arguments.
    arguments.erase(arguments.begin());
#endif
    status = PlayRole(*role, arguments);
  }
  // std::exit does not unwind this function, so the block above ends first to destroy the
  // arguments.
  std::exit(status);
}

// Nothing reads the value; its initializer is what runs the role. Without a role it is 0 and main
// goes on to the tests.
[[maybe_unused]] const int kRolePlayed = PlayRoleIfAsked();

}  // namespace

os::ChildProcess StartInRole(const std::string& role, const std::vector<std::string>& arguments,
                             const os::ChildOutput& output,
                             std::map<std::string, std::string> environment) {
  std::vector<std::string> argv = {os::ExecutablePath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Replaces an entry of that name in the by-value map, leaving the caller's map alone.
  environment[kRoleVariable] = role;
  return os::ChildProcess::Start(argv, environment, output);
}

std::string BytesOf(const std::string& path) {
  // The u8string has the path taken as UTF-8 on Windows too, and binary mode keeps line ends as
  // written.
  std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string WaitForText(const std::string& path, const std::string& text) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  std::string bytes;
  // The whole content must match: "ready\nstopped\n" does not satisfy a wait for "ready\n". The
  // file is read at least once, before the clock is checked.
  while ((bytes = BytesOf(path)) != text && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  return bytes;
}

bool RunsUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and Windows' own does not.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace os_tests
