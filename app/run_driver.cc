#include "app/run_driver.h"

#include <cstdint>
#include <exception>
#include <utility>

#include "app/merge.h"
#include "app/notification.h"
#include "base/ascii.h"
#include "base/exceptions.h"
#include "base/format.h"
#include "logging/exception_handler.h"
#include "logging/logging.h"
#include "logging/notice.h"
#include "machine/client_ini.h"
#include "machine/practice_code.h"
#include "os/ini_file.h"

namespace app {
namespace {

// Whether the client INI names a configuration INI. Every practice number then reads the same
// code from that file's [Customer] section, so a walk over the numbers would never meet the
// empty code that ends it.
bool EveryNumberGivesTheSameCode() {
  return !machine::ConfigurationIniPath(machine::ClientIniPath()).empty();
}

// The log's minimum level for the walk: [Logging] Level of the client INI when it names one of
// the four levels (in any letter case), else what it was; put back when the walk ends.
class ScopedLogLevel {
 public:
  ScopedLogLevel() {
    const std::string level = os::ReadProfileString(machine::ClientIniPath(), "Logging", "Level");
    if (level.empty()) return;
    for (logging::LogLevel candidate : {logging::LogLevel::Debug, logging::LogLevel::Info,
                                         logging::LogLevel::Warning, logging::LogLevel::Error}) {
      if (base::EqualsIgnoringAsciiCase(level, logging::LogLevelName(candidate))) {
        logging::MinimumLogLevel = candidate;
        return;
      }
    }
    logging::ShowNotice(base::Format(
        "The [Logging] Level \"%s\" is none of Debug, Info, Warning and Error; the log keeps "
        "its level",
        {level}));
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
  // The client INI, and the configuration INI it names, are read once for the whole run: by the
  // practice lookup, the store's choice and the notification alike.
  os::IniFileSnapshot settings;
  ScopedLogLevel log_level;
  bool all_installed = true;
  for (const std::string& practice_code : PracticesToInstall(options)) {
    all_installed = InstallForPractice(options, practice_code, progress, report) && all_installed;
  }
  return all_installed;
}

std::vector<std::string> PracticesToInstall(const RunOptions& options) {
  if (!options.AllPractices) {
    if (!options.PracticeCodeOption.empty()) return {options.PracticeCodeOption};
    return {machine::ReadPracticeCode(1, true)};
  }
  std::vector<std::string> codes;
  for (std::int32_t number = 1;; ++number) {
    std::string code = machine::ReadPracticeCode(number, false);
    if (code.empty()) break;
    codes.push_back(std::move(code));
    if (EveryNumberGivesTheSameCode()) break;
  }
  return codes;
}

bool InstallForPractice(const RunOptions& options, const std::string& practice_code,
                        Progress& progress, const PracticeReport& report) {
  try {
    const rules::MergeReport merged =
        ApplyUpdate(options.UpdateFileName, practice_code, progress,
                    options.CheckOnly ? rules::MergeMode::kCheckOnly : rules::MergeMode::kStore);
    if (report) report(practice_code, merged);
    // A check changes nothing, so there is nothing to tell the event system.
    if (!options.SuppressNotification && !options.CheckOnly) NotifyRunCompleted(practice_code);
    return true;
  } catch (const std::exception& e) {
    LogPracticeFailure(practice_code, logging::ExceptionClassName(e), e.what());
  } catch (...) {
    LogPracticeFailure(practice_code, "Exception", "Unknown exception");
  }
  return false;
}

}  // namespace app
