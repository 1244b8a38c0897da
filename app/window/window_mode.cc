#include "app/window/window_mode.h"

#include <QString>
#include <QStringList>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/console_mode.h"
#include "app/failure_advice.h"
#include "app/run_driver.h"
#include "app/window/application.h"
#include "app/window/display_check.h"
#include "app/window/progress_window.h"
#include "app/window/window_run.h"
#include "os/error_output.h"

namespace app::window {
namespace {

// The failures of a run, each as app::FailureText gives it ("NORTH failed: EOleSysError (...)"
// and what to do), after a line that names the practices when there are several.
QString FailureText(const std::vector<PracticeFailure>& failures) {
  QStringList lines;
  if (failures.size() > 1) {
    QStringList codes;
    for (const PracticeFailure& failure : failures) {
      codes << QString::fromStdString(failure.practice_code);
    }
    lines << QStringLiteral("%1 practices failed: %2")
                 .arg(QString::number(failures.size()), codes.join(QStringLiteral(", ")));
  }
  for (const PracticeFailure& failure : failures) {
    lines << QString::fromStdString(app::FailureText(failure));
  }
  return lines.join(QChar('\n'));
}

}  // namespace

int RunWindowMode(int argc, char** argv) {
  // The arguments after the path, byte for byte (QCoreApplication::arguments() would decode
  // them, and a file name need not be valid UTF-8): Qt's options among them until the
  // application object takes those out. An empty argv (argc 0) holds not even the path.
  const auto arguments = [&argc, argv] {
    return std::vector<std::string>(argc > 0 ? argv + 1 : argv, argv + argc);
  };
  DisplayCheck display = CheckDisplay(arguments());
  if (!display.visible) {
    if (!display.problem.empty()) os::PrintError(display.problem + "; running in console mode");
    return RunConsoleMode(WithoutDisplayOptions(arguments()));
  }
  Application application(argc, argv);
  display.x_connection.reset();  // Qt is connected now
  return RunInWindow(InstallerInWindow(arguments()));
}

WindowRun InstallerInWindow(std::vector<std::string> arguments) {
  return [arguments = std::move(arguments)](ProgressWindow& window, Progress& progress) {
    const std::optional<RunOptions> options = ParseCommandLine(arguments);
    if (!options) return true;
    QStringList summaries;
    OnPracticeMerged on_merged;
    if (options->check_only) {
      std::cout << kCheckHeader << "\n" << std::flush;  // as console mode heads it
      on_merged = [&summaries](const std::string& practice_code, const rules::MergeReport& merged) {
        // The window shows the changes rule by rule and the summary, as console mode prints
        // them; they go where a script reads them as well.
        const std::string text = MergeReportText(practice_code, merged, true);
        summaries << QString::fromStdString(text).chopped(1);  // without its last line break
        std::cout << text << std::flush;
      };
    }
    const RunOutcome outcome = RunInstaller(*options, progress, on_merged, &window.stop());
    if (!outcome.not_installed.empty()) {
      // The window goes: the line on stderr says what was and was not installed.
      os::PrintError(StoppedText(outcome, options->check_only));
    } else if (!outcome.Succeeded()) {
      // As after a run that raised, the window says what failed and stays until it is closed;
      // a check's summaries of the practices that it did check follow the failures.
      summaries.prepend(FailureText(outcome.failures));
      window.ShowFailure(summaries.join(QChar('\n')));
    } else if (options->check_only) {
      // A check's answer is there to be read: the window keeps it until the user closes it,
      // headed as console mode heads it.
      summaries.prepend(QString::fromUtf8(kCheckHeader));
      window.ShowResult(summaries.join(QChar('\n')));
    }
    return outcome.Succeeded();
  };
}

}  // namespace app::window
