#include "app/window/window_mode.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/console_mode.h"
#include "app/run_driver.h"
#include "app/window/application.h"
#include "app/window/progress_window.h"
#include "app/window/window_run.h"

namespace app::window {

int RunWindowMode(int argc, char** argv) {
  Application application(argc, argv);
  // What Qt left of argv, byte for byte: QCoreApplication::arguments() would decode it, and
  // a file name need not be valid UTF-8. An empty argv (argc 0) holds not even the path.
  return RunInWindow(
      InstallerInWindow(std::vector<std::string>(argc > 0 ? argv + 1 : argv, argv + argc)));
}

WindowRun InstallerInWindow(std::vector<std::string> arguments) {
  return [arguments = std::move(arguments)](ProgressWindow& window, Progress& progress) {
    const std::optional<RunOptions> options = ParseCommandLine(arguments);
    if (!options) return true;
    if (!options->CheckOnly) return RunInstaller(*options, progress).Succeeded();
    QStringList summaries;
    const RunOutcome checked = RunInstaller(
        *options, progress,
        [&summaries](const std::string& practice_code, const rules::MergeReport& report) {
          summaries << QString::fromStdString(MergeSummary(practice_code, report.counts));
        });
    // A check's answer is there to be read: the window keeps it until the user closes it.
    window.ShowResult(summaries.join(QStringLiteral("\n")));
    return checked.Succeeded();
  };
}

}  // namespace app::window
