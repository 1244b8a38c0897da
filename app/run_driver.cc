#include "app/run_driver.h"

#include <cstdint>
#include <exception>

#include "app/command_line.h"
#include "app/merge.h"
#include "app/notification.h"
#include "app/practice_code.h"
#include "platform/ascii.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "support/exception_handler.h"
#include "support/logging.h"

namespace app {
namespace {

// Whether the client INI names a configuration INI. Every practice number then reads the same
// code from that file's [Customer] section, so a walk over the numbers would never meet the
// empty code that ends it.
bool EveryNumberGivesTheSameCode() {
  return !ConfigurationIniPath(platform::ClientIniPath()).empty();
}

// The log's minimum level for the walk: [Logging] Level of the client INI when it names one of
// the four levels (in any letter case), else what it was; put back when the walk ends.
class ScopedLogLevel {
 public:
  ScopedLogLevel() {
    const std::string level =
        platform::ReadProfileString(platform::ClientIniPath(), "Logging", "Level");
    if (level.empty()) return;
    for (support::TLogLevel candidate : {support::TLogLevel::Debug, support::TLogLevel::Info,
                                         support::TLogLevel::Warning, support::TLogLevel::Error}) {
      if (platform::EqualsIgnoringAsciiCase(level, support::LogLevelName(candidate))) {
        support::MinimumLogLevel = candidate;
        return;
      }
    }
    support::ShowNotice(platform::Format(
        "The [Logging] Level \"%s\" is none of Debug, Info, Warning and Error; the log keeps "
        "its level",
        {level}));
  }
  ScopedLogLevel(const ScopedLogLevel&) = delete;
  ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;
  ~ScopedLogLevel() { support::MinimumLogLevel = previous_; }

 private:
  const support::TLogLevel previous_ = support::MinimumLogLevel;
};

void LogPracticeFailure(const std::string& practice_code, std::string_view class_name,
                        std::string_view message) {
  support::LogFormat("Installing practice %s failed: %s (%s)", {practice_code, class_name, message},
                     support::TLogLevel::Error);
}

}  // namespace

bool RunInstaller(Progress& progress, const PracticeReport& report) {
  RequireFile(UpdateFileName);
  return InstallForPractices(UpdateFileName, progress, report);
}

bool InstallForPractices(const std::string& update_file, Progress& progress,
                         const PracticeReport& report) {
  // The client INI, and the configuration INI it names, are read once for the whole walk: by
  // the practice lookup, the store's choice and the notification alike.
  platform::IniFileSnapshot settings;
  ScopedLogLevel log_level;
  if (!AllPractices) {
    // A code from the command line is used as it is; the client configuration is not read.
    if (PracticeCodeOption.empty()) PracticeCodeOption = ReadPracticeCode(1, true);
    return InstallForPractice(update_file, PracticeCodeOption, progress, report);
  }
  bool all_installed = true;
  // A code from the practice switch is dropped.
  PracticeCodeOption = ReadPracticeCode(1, false);
  for (std::int32_t number = 2; !PracticeCodeOption.empty(); ++number) {
    all_installed =
        InstallForPractice(update_file, PracticeCodeOption, progress, report) && all_installed;
    PracticeCodeOption = EveryNumberGivesTheSameCode() ? "" : ReadPracticeCode(number, false);
  }
  return all_installed;
}

bool InstallForPractice(const std::string& update_file, const std::string& practice_code,
                        Progress& progress, const PracticeReport& report) {
  try {
    // A check changes nothing, so there is nothing to tell the event system.
    const config::MergeReport merged =
        ApplyUpdate(update_file, practice_code, progress,
                    CheckOnly ? config::MergeMode::kCheckOnly : config::MergeMode::kStore);
    if (report) report(practice_code, merged);
    if (!SuppressNotification && !CheckOnly) NotifyRunCompleted(practice_code);
    return true;
  } catch (const std::exception& e) {
    LogPracticeFailure(practice_code, support::ExceptionClassName(e), e.what());
  } catch (...) {
    LogPracticeFailure(practice_code, "Exception", "Unknown exception");
  }
  return false;
}

}  // namespace app
