#include "app/command_line.h"

#include <cstddef>
#include <string_view>

#include "base/ascii.h"
#include "logging/logging.h"

namespace app {
namespace {

// Whether `argument`, upper-cased, is "/" followed by `letter`.
bool IsSwitch(const std::string& argument, char letter) {
  return argument.size() == 2 && argument[0] == '/' && base::UpperCaseAscii(argument[1]) == letter;
}

// The practice switch's sign (first character) and separator (third) are never looked at.
constexpr std::size_t kPracticeCodeStart = 3;

constexpr std::string_view kLongPracticeOption = "--practice=";

// Where the log goes when the client INI names no folder, as the build chose it.
std::string DefaultLogFolder() {
  const std::string& folder = logging::LogDirectory();
  return folder.empty() ? "the program's own folder" : folder;
}

}  // namespace

std::optional<RunOptions> ParseCommandLine(const std::vector<std::string>& arguments) {
  std::optional<RunOptions> options;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    if (!options) {
      options.emplace().update_file = argument;  // whatever it looks like, "/S" included
    } else {
      if (!ApplySwitch(argument, *options)) options->ignored_arguments.push_back(argument);
    }
  }
  return options;
}

bool ApplySwitch(const std::string& argument, RunOptions& options) {
  if (IsSwitch(argument, 'S') || argument == "--no-notify") {
    options.suppress_notification = true;
  } else if (IsSwitch(argument, 'A') || argument == "--all") {
    options.all_practices = true;
  } else if (IsSwitch(argument, 'C') || argument == "--check") {
    options.check_only = true;
  } else if (argument.starts_with(kLongPracticeOption)) {
    options.practice_code = argument.substr(kLongPracticeOption.size());
  } else if (argument.size() >= 2 && base::UpperCaseAscii(argument[1]) == 'P') {
    options.practice_code =
        argument.size() > kPracticeCodeStart ? argument.substr(kPracticeCodeStart) : "";
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> InformationRequested(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--version")
    return std::string("report-rule-installer ") + RRI_VERSION + "\n";
  if (arguments[0] != "--help") return std::nullopt;
  return std::string(kUsage) +
         "Installs the rules of <update file> into the shared rule document, for practice 1\n"
         "of the client INI unless a switch says otherwise.\n"
         "  /S, --no-notify             send no completion notification\n"
         "  /A, --all                   every practice of the client INI\n"
         "  /P:<code>, --practice=<code>\n"
         "                              this practice\n"
         "  /C, --check                 show what a run would change, and change nothing\n"
         "  --help                      this text\n"
         "  --version                   the program's version\n"
         "Switches follow the update file; any other argument is ignored, and named on stderr.\n"
         "The client INI is $windir/ORVClient.INI, or /etc/tessaly/ORVClient.INI without\n"
         "windir. The log goes to [Logging] Directory of the client INI, else to\n" +
         DefaultLogFolder() +
         ".\n"
         "Exit status: 0 done, 1 the run or a practice failed, 2 no arguments.\n"
         "See report-rule-installer(1).\n";
}

}  // namespace app
