#include "app/command_line.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <numeric>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/format.h"
#include "base/quote.h"
#include "logging/logging.h"

namespace app {
namespace {

// Whether `argument`, upper-cased, is "/" followed by `letter`.
bool IsSwitch(const std::string& argument, char letter) {
  // The size is tested first, so both indexes exist. `letter` must be a capital, since only the
  // argument's side is upper-cased: "/s" matches 'S', "-S" and "/SS" do not.
  return argument.size() == 2 && argument[0] == '/' && base::UpperCaseAscii(argument[1]) == letter;
}

// The practice switch's sign (first character) and separator (third) are never looked at.
constexpr std::size_t kPracticeCodeStart = 3;

// The "=" is part of the prefix, so a bare "--practice" does not match and ends up ignored.
constexpr std::string_view kLongPracticeOption = "--practice=";

// The long options' names, "--practice" taking its code after a '='.
constexpr std::string_view kLongOptionNames[] = {"--all", "--check", "--no-notify", "--practice"};
constexpr std::string_view kLongOptionPrefix = "--";
// Qt's own options, which Qt also takes written with two dashes ("--platform"): in window mode
// they are Qt's, taken out before the installer reads its arguments, so they are no typo.
constexpr std::string_view kQtOptions[] = {
    "-display", "-geometry",      "-platform",        "-platformpluginpath", "-platformtheme",
    "-plugin",  "-qmljsdebugger", "-qwindowgeometry", "-qwindowicon",        "-qwindowtitle",
    "-reverse", "-session",       "-style",           "-stylesheet",         "-widgetcount"};

// Whether `argument` starts with "--" and is neither a long option nor one of Qt's.
bool IsUnknownOption(std::string_view argument) {
  if (!argument.starts_with(kLongOptionPrefix)) return false;
  argument.remove_prefix(1);
  return std::find(std::begin(kQtOptions), std::end(kQtOptions), argument) == std::end(kQtOptions);
}

// An unknown option this many edits or fewer from a long option's name is taken as a typo of it.
constexpr std::size_t kMaxTypoDistance = 2;

std::string LowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = base::LowerCaseAscii(c);
  return lower;
}

// The Levenshtein distance of `a` and `b`: the fewest insertions, deletions and replacements of
// one byte that turn one into the other.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A word as a person writes a practice code: no switch of its own.
bool IsWord(std::string_view argument) {
  return !argument.empty() && argument[0] != '/' && argument[0] != '-';
}

// What to write instead of the unknown option `option`, followed by `next` (the argument after
// it, "" at the end): the nearest long option, or the list of them.
std::string UnknownOptionHint(const std::string& option, const std::string& next) {
  const std::size_t equals = option.find('=');
  const std::string name = LowerCased(option.substr(0, equals));
  if (name == "--help" || name == "--version") {
    return "; --help and --version are given alone, as the only argument";
  }
  std::optional<std::string_view> nearest;
  std::size_t nearest_distance = kMaxTypoDistance + 1;
  for (std::string_view candidate : kLongOptionNames) {
    // A start of a long option, beyond its dashes, means that option.
    const bool begins = name.size() > kLongOptionPrefix.size() && candidate.starts_with(name);
    const std::size_t distance = begins ? 0 : EditDistance(name, candidate);
    if (distance < nearest_distance) {
      nearest = candidate;
      nearest_distance = distance;
    }
  }
  if (!nearest) {
    return "; the long options are --all, --check, --no-notify and --practice=<code>";
  }
  std::string suggestion(*nearest);
  if (*nearest == "--practice") {
    // "--practice SOUTH" meant the practice SOUTH.
    if (equals != std::string::npos) {
      suggestion += option.substr(equals);
    } else {
      suggestion += "=" + (IsWord(next) ? base::BoundedQuote(next) : std::string("<code>"));
    }
  }
  return "; did you mean " + suggestion + "?";
}

// The switches that an ignored argument looks like a try at, "" when it looks like none: a sign
// ('/' or '-') followed by a switch's letter or word in any letter case ("-a", "/all", "-check"),
// or by several switch letters at once ("/SA").
std::string SwitchHint(const std::string& argument) {
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return "";
  const std::string word = LowerCased(argument.substr(1));
  const struct {
    std::string_view word;
    std::string_view switch_text;
  } words[] = {{"all", "/A"}, {"check", "/C"}, {"no-notify", "/S"}};
  for (const auto& [long_word, switch_text] : words) {
    if (word == long_word) return base::Format(": did you mean %s?", {switch_text});
  }
  std::string switches;
  for (char letter : word) {
    if (letter != 'a' && letter != 'c' && letter != 's') return "";
    switches += std::string(switches.empty() ? "" : " ") + "/" + base::UpperCaseAscii(letter);
  }
  return base::Format(": did you mean %s?", {switches});
}

// Whether `argument` is a practice switch that gives no code ("/P", "-p", "/P:").
bool IsBarePracticeSwitch(const std::string& argument) {
  return argument.size() >= 2 && argument.size() <= kPracticeCodeStart &&
         base::UpperCaseAscii(argument[1]) == 'P';
}

// The hint for the ignored `argument`, which follows `previous` ("" when it is the first switch).
std::string IgnoredArgumentHint(const std::string& argument, const std::string& previous) {
  if (IsWord(argument) && IsBarePracticeSwitch(previous)) {
    const char separator = previous.size() == kPracticeCodeStart ? previous.back() : ':';
    return base::Format(" after %s: a practice is given as %s%s%s",
                        {base::BoundedQuote(previous), previous.substr(0, 2),
                         std::string(1, separator), base::BoundedQuote(argument)});
  }
  return SwitchHint(argument);
}

// Where the log goes when the client INI names no folder, as the build chose it.
std::string DefaultLogFolder() {
  const std::string& folder = logging::LogDirectory();
  return folder.empty() ? "the program's own folder" : folder;
}

}  // namespace

std::optional<RunOptions> ParseCommandLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> given;
  std::copy_if(arguments.begin(), arguments.end(), std::back_inserter(given),
               [](const std::string& argument) { return !argument.empty(); });
  if (given.empty()) return std::nullopt;
  RunOptions options;
  options.update_file = given[0];  // whatever it looks like, "/S" included
  for (std::size_t index = 1; index < given.size(); ++index) {
    const std::string& argument = given[index];
    if (ApplySwitch(argument, options)) continue;
    if (IsUnknownOption(argument)) {
      const std::string& next = index + 1 < given.size() ? given[index + 1] : "";
      options.unknown_options.push_back({argument, UnknownOptionHint(argument, next)});
    } else {
      const std::string& previous = index > 1 ? given[index - 1] : "";
      options.ignored_arguments.push_back({argument, IgnoredArgumentHint(argument, previous)});
    }
  }
  return options;
}

std::vector<std::string> UnknownOptionMessages(const RunOptions& options) {
  std::vector<std::string> messages;
  for (const NotedArgument& unknown : options.unknown_options) {
    messages.push_back(
        base::Format("unknown option \"%s\"%s", {base::BoundedQuote(unknown.text), unknown.hint}));
  }
  return messages;
}

std::string IgnoredArgumentMessage(const NotedArgument& ignored) {
  return base::Format("Ignored argument \"%s\"%s",
                      {base::BoundedQuote(ignored.text), ignored.hint});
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
  if (arguments[0] == "--version" || arguments[0] == "-V")
    return std::string("report-rule-installer ") + RRI_VERSION + "\n";
  if (arguments[0] != "--help" && arguments[0] != "-h") return std::nullopt;
  return std::string(kUsage) +
         "Installs the rules of <update file> into the shared rule document, for practice 1\n"
         "of the client INI unless a switch says otherwise.\n"
         "  /S, --no-notify             send no completion notification\n"
         "  /A, --all                   every practice of the client INI\n"
         "  /P:<code>, --practice=<code>\n"
         "                              this practice\n"
         "  /C, --check                 show what a run would change, and change nothing;\n"
         "                              fails where the run could not lock or write\n"
         "  -h, --help                  this text\n"
         "  -V, --version               the program's version\n"
         "Switches follow the update file. An unknown option (an argument that starts with --)\n"
         "stops the program before it reads anything; any other argument is ignored, and named\n"
         "on stderr.\n"
         "The client INI is $windir/ORVClient.INI, or /etc/tessaly/ORVClient.INI without\n"
         "windir. The log goes to [Logging] Directory of the client INI, else to\n" +
         DefaultLogFolder() +
         ".\n"
         "Ctrl-C, SIGTERM and SIGHUP stop a run where nothing is left half written.\n"
         "Exit status: 0 done, 1 the run or a practice failed or the run was stopped,\n"
         "2 no arguments or an unknown option.\n"
         "See report-rule-installer(1).\n";
}

}  // namespace app
