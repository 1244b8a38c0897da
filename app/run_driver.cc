#include "app/run_driver.h"

#include <exception>
#include <memory>

#include "app/merge.h"
#include "app/notification.h"
#include "base/ascii.h"
#include "base/format.h"
#include "logging/exception_handler.h"
#include "logging/logging.h"
#include "logging/notice.h"

namespace app {
namespace {

// The log's minimum level for the run: the settings' level when it names one of the four (in
// any letter case), else what it was; put back when the run ends.
class ScopedLogLevel {
 public:
  explicit ScopedLogLevel(const std::string& level) {
    if (level.empty()) return;
    for (logging::LogLevel candidate : {logging::LogLevel::Debug, logging::LogLevel::Info,
                                        logging::LogLevel::Warning, logging::LogLevel::Error}) {
      if (base::EqualsIgnoringAsciiCase(level, logging::LogLevelName(candidate))) {
        logging::MinimumLogLevel = candidate;
        return;
      }
    }
    logging::ShowNotice(base::Format(
        "The %s \"%s\" is none of Debug, Info, Warning and Error; the log keeps its level",
        {machine::kLogLevelSetting, level}));
  }
  ScopedLogLevel(const ScopedLogLevel&) = delete;
  ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;
  ~ScopedLogLevel() { logging::MinimumLogLevel = previous_; }

 private:
  const logging::LogLevel previous_ = logging::MinimumLogLevel;
};

void LogPracticeFailure(const std::string& practice_code, std::string_view class_name,
                        std::string_view message) {
  logging::LogFormat("Installing practice %s failed: %s (%s)", {practice_code, class_name, message},
                     logging::LogLevel::Error);
}

}  // namespace

bool RunInstaller(const RunOptions& options, Progress& progress, const PracticeReport& report) {
  machine::RequireFile(options.UpdateFileName);
  const machine::Settings settings = machine::ReadSettings(machine::ClientIniPath());
  ScopedLogLevel log_level(settings.log_level);
  const std::unique_ptr<store::Store> store = store::OpenStore(settings.store);
  const rules::LockSettings lock{.holder = rules::LockHolderName(),
                                 .timeout_seconds = settings.lock_timeout_seconds,
                                 .timeout_error = settings.lock_timeout_error};
  const Installation installation{settings, *store, lock};
  bool all_installed = true;
  for (const std::string& practice_code : PracticesToInstall(options, settings)) {
    all_installed =
        InstallForPractice(options, installation, practice_code, progress, report) && all_installed;
  }
  return all_installed;
}

std::vector<std::string> PracticesToInstall(const RunOptions& options,
                                            const machine::Settings& settings) {
  if (!options.AllPractices && !options.PracticeCodeOption.empty()) {
    return {options.PracticeCodeOption};
  }
  return machine::ReadPracticeCodes(settings, options.AllPractices);
}

bool InstallForPractice(const RunOptions& options, const Installation& installation,
                        const std::string& practice_code, Progress& progress,
                        const PracticeReport& report) {
  try {
    const rules::MergeReport merged = ApplyUpdate(
        options.UpdateFileName, practice_code, installation.store, installation.lock, progress,
        options.CheckOnly ? rules::MergeMode::kCheckOnly : rules::MergeMode::kStore);
    if (report) report(practice_code, merged);
    // A check changes nothing, so there is nothing to tell the event system.
    if (!options.SuppressNotification && !options.CheckOnly) {
      NotifyRunCompleted(installation.settings.notify_command, installation.settings.client_ini,
                         practice_code);
    }
    return true;
  } catch (const std::exception& e) {
    LogPracticeFailure(practice_code, logging::CaughtExceptionClassName(), e.what());
  } catch (...) {
    LogPracticeFailure(practice_code, "Exception", "Unknown exception");
  }
  return false;
}

}  // namespace app
