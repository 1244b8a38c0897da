#include "app/console_mode.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "app/command_line.h"
#include "app/console_progress.h"
#include "app/run_driver.h"
#include "base/format.h"
#include "base/quote.h"
#include "base/stop_flag.h"
#include "logging/exception_handler.h"
#include "logging/notice.h"
#include "os/error_output.h"
#include "os/process.h"
#include "os/stop_signals.h"

namespace app {
int RunConsoleMode(const std::vector<std::string>& arguments) {
  const std::optional<RunOptions> options = ParseCommandLine(arguments);
  if (!options) {
    std::cerr << kUsage << std::flush;
    return kUsageExitStatus;
  }
  // Scripts may rely on the silence of the grammar, which a line on stderr keeps; a person at a
  // terminal learns that a typo did not do what it looked like.
  for (const NotedArgument& ignored : options->ignored_arguments) {
    os::PrintError(IgnoredArgumentMessage(ignored));
  }
  // The bar only where someone watches it: in a file or a pipe every redraw would stay.
  std::unique_ptr<ConsoleProgress> bar;
  if (os::IsTerminal(STDERR_FILENO)) bar = std::make_unique<ConsoleProgress>(std::cerr);
  NoProgress no_progress;
  Progress& progress = bar ? static_cast<Progress&>(*bar) : no_progress;

  // Every Error line of the log, and every notice of the run, shows on stderr, each on a line of
  // its own.
  logging::ErrorEcho echo([&bar](std::string_view message) {
    if (bar) bar->EndLine();
    os::PrintError(message);
  });
  const OnPracticeMerged on_merged = [&bar, &options](const std::string& practice_code,
                                                      const rules::MergeReport& merged) {
    if (bar) bar->EndLine();
    std::cout << MergeReportText(practice_code, merged, options->check_only) << std::flush;
  };
  if (options->check_only) std::cout << kCheckHeader << "\n" << std::flush;
  // Ctrl-C, SIGTERM and SIGHUP stop the run where nothing is left half done, rather than end
  // the process under its lock.
  base::StopFlag stop;
  bool installed = false;
  try {
    const os::StopSignals stop_signals(stop);
    installed = RunInstaller(*options, progress, on_merged, &stop).Succeeded();
  } catch (...) {
    logging::ReportEscapedException();
  }
  if (bar) bar->EndLine();
  return installed ? 0 : 1;
}

std::string MergeReportText(const std::string& practice_code, const rules::MergeReport& merged,
                            bool check) {
  std::string text;
  // A check shows each change; a run only how many.
  if (check) {
    for (const rules::RuleChange& change : merged.changes) text += ChangeLines(change);
  }
  return text + MergeSummary(practice_code, merged.counts) + "\n";
}

std::string MergeSummary(const std::string& practice_code, const rules::MergeCounts& counts) {
  return base::Format("%s: %s added, %s replaced (%s unchanged), %s removed (%s already absent)",
                      {practice_code, std::to_string(counts.added), std::to_string(counts.replaced),
                       std::to_string(counts.unchanged), std::to_string(counts.removed),
                       std::to_string(counts.absent)});
}

namespace {

// `value` with each control character escaped, so that it stays on its line of a change:
// \n, \r and \t, any other as \xNN (DEL as \x7F). Every other byte stays as it is.
std::string ControlsEscaped(std::string_view value) {
  std::string shown;
  shown.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      shown += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
  }
  return shown;
}

// An attribute's value as a change line shows it.
std::string Shown(const std::optional<std::string>& value) {
  if (!value) return "(none)";
  if (value->empty() || value->find_first_of(" \t\r\n") != std::string::npos) {
    return "\"" + ControlsEscaped(*value) + "\"";
  }
  return ControlsEscaped(*value);
}

}  // namespace

std::string ChangeLines(const rules::RuleChange& change) {
  std::string lines = base::Format(
      "%s %s %s \"%s\"\n", {std::string(1, change.kind), ControlsEscaped(change.practice_code),
                            ControlsEscaped(change.rule_id), ControlsEscaped(change.report_name)});
  for (const rules::AttributeChange& attribute : change.attributes) {
    lines += base::Format("    %s: %s -> %s\n",
                          {attribute.name, Shown(attribute.before), Shown(attribute.after)});
  }
  return lines;
}

}  // namespace app
