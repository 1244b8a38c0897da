#include "app/run_driver.h"

#include <cstddef>
#include <exception>
#include <memory>

#include "app/failure_advice.h"
#include "app/merge.h"
#include "app/notification.h"
#include "base/ascii.h"
#include "base/format.h"
#include "base/quote.h"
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
    for (logging::LogLevel candidate : {logging::LogLevel::kDebug, logging::LogLevel::kInfo,
                                        logging::LogLevel::kWarning, logging::LogLevel::kError}) {
      if (base::EqualsIgnoringAsciiCase(level, logging::LogLevelName(candidate))) {
        logging::minimum_log_level = candidate;
        return;
      }
    }
    logging::ShowNotice(base::Format(
        "The %s \"%s\" is none of Debug, Info, Warning and Error; the log keeps its level",
        {machine::kLogLevelSetting, base::BoundedQuote(level)}));
  }
  ScopedLogLevel(const ScopedLogLevel&) = delete;
  ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;
  ~ScopedLogLevel() { logging::minimum_log_level = previous_; }

 private:
  const logging::LogLevel previous_ = logging::minimum_log_level;
};

// Logs the failure in the log's form, then tells whoever watches what it means and what to do.
PracticeFailure LogPracticeFailure(PracticeFailure failure, const std::string& client_ini) {
  logging::LogFormat("Installing practice %s failed: %s (%s)",
                     {failure.practice_code, failure.class_name, failure.message},
                     logging::LogLevel::kError);
  if (failure.rules_installed) logging::ShowNotice(RulesInstalledNotice(failure.practice_code));
  failure.advice = FailureAdvice(failure, client_ini);
  if (!failure.advice.empty()) logging::ShowNotice(failure.advice);
  return failure;
}

}  // namespace

RunOutcome RunInstaller(const RunOptions& options, Progress& progress,
                        const OnPracticeMerged& on_merged, const base::StopFlag* stop) {
  // The settings come first, so that every failure of the run goes to the log that they choose;
  // a missing update file is the run's failure all the same, before one of the client INI.
  std::exception_ptr unreadable;
  const machine::Settings settings = [&unreadable] {
    try {
      return machine::ReadSettings(machine::ClientIniPath());
    } catch (...) {
      unreadable = std::current_exception();
      return machine::Settings{};
    }
  }();
  logging::SetLogDirectory(settings.log_directory);
  machine::RequireFile(options.update_file);
  if (unreadable) std::rethrow_exception(unreadable);
  ScopedLogLevel log_level(settings.log_level);
  const std::unique_ptr<store::Store> store = store::OpenStore(settings.store);
  rules::LockSettings lock = LockSettingsOf(settings);
  lock.stop = stop;
  lock.on_wait = [&progress](const rules::LockWait& wait) {
    progress.ShowLockWait(wait);
    progress.ProcessPendingEvents();
  };
  std::optional<rules::RuleDocument> checked;
  const Installation installation{settings, *store, lock, checked};
  const std::vector<std::string> practices = PracticesToInstall(options, settings);
  RunOutcome outcome;
  for (std::size_t index = 0; index < practices.size(); ++index) {
    try {
      base::ThrowIfStopped(stop, "Stopped before the practice started");
      progress.StartPractice(practices[index], index + 1, practices.size());
      if (std::optional<PracticeFailure> failure =
              InstallForPractice(options, installation, practices[index], progress, on_merged)) {
        outcome.failures.push_back(std::move(*failure));
      } else {
        outcome.installed.push_back(practices[index]);
      }
    } catch (const base::EStopped&) {
      outcome.not_installed.assign(practices.begin() + static_cast<std::ptrdiff_t>(index),
                                   practices.end());
      logging::LogMessage(StoppedText(outcome, options.check_only), logging::LogLevel::kError);
      break;
    }
  }
  return outcome;
}

namespace {

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& codes) {
  std::string text;
  for (std::size_t index = 0; index < codes.size(); ++index) {
    if (index > 0) text += index + 1 == codes.size() ? " and " : ", ";
    text += codes[index];
  }
  return text;
}

// "A was", "A and B were".
std::string ListedWith(const std::vector<std::string>& codes) {
  return Listed(codes) + (codes.size() == 1 ? " was" : " were");
}

}  // namespace

std::string StoppedText(const RunOutcome& outcome, bool check_only) {
  const char* done = check_only ? "checked" : "installed";
  std::vector<std::string> parts;
  if (!outcome.installed.empty()) parts.push_back(ListedWith(outcome.installed) + " " + done);
  std::vector<std::string> failed;
  for (const PracticeFailure& failure : outcome.failures) failed.push_back(failure.practice_code);
  if (!failed.empty()) parts.push_back(Listed(failed) + " failed");
  if (parts.empty()) {
    parts.push_back(ListedWith(outcome.not_installed) + " not " + done);
  } else {
    parts.push_back(ListedWith(outcome.not_installed) + " not");
  }
  std::string text = "Stopped: ";
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) text += "; ";
    text += parts[index];
  }
  return text;
}

rules::LockSettings LockSettingsOf(const machine::Settings& settings) {
  return {.holder = settings.lock_holder,
          .timeout = settings.lock_timeout,
          .timeout_error = settings.lock_timeout_error};
}

std::vector<std::string> PracticesToInstall(const RunOptions& options,
                                            const machine::Settings& settings) {
  if (!options.all_practices && !options.practice_code.empty()) {
    return {options.practice_code};
  }
  // The walk stops at the first gap, as other installers' walks do; a practice listed behind it
  // would otherwise go uninstalled without a word. A configuration INI's one code replaces the
  // client INI's list, gap and all.
  if (options.all_practices && settings.config_ini.empty()) {
    for (const machine::PracticeSection& practice : settings.practices_behind_gap) {
      logging::LogMessage(machine::PracticeBehindGapMessage(settings, practice),
                          logging::LogLevel::kError);
    }
  }
  return machine::ReadPracticeCodes(settings, options.all_practices);
}

std::optional<PracticeFailure> InstallForPractice(const RunOptions& options,
                                                  const Installation& installation,
                                                  const std::string& practice_code,
                                                  Progress& progress,
                                                  const OnPracticeMerged& on_merged) {
  bool merged_all = false;  // the rules are installed; only the notification is to come
  try {
    rules::MergeReport merged;
    if (options.check_only) {
      // What the run would fail to do, the check fails to promise.
      installation.store.CheckWritable({rules::kLockFileName, rules::kSharedDocumentFileName});
      std::optional<rules::RuleDocument>& document = installation.checked;
      if (!document) document.emplace(rules::ReadSharedDocument(installation.store));
      merged = CheckUpdate(options.update_file, practice_code, *document, progress);
    } else {
      merged = ApplyUpdate(options.update_file, practice_code, installation.store,
                           installation.lock, progress);
    }
    merged_all = !options.check_only;
    if (on_merged) on_merged(practice_code, merged);
    // A check changes nothing, so there is nothing to tell the event system.
    if (!options.suppress_notification && !options.check_only) {
      NotifyRunCompleted(installation.settings.notify_command, installation.settings.client_ini,
                         practice_code);
    }
    return std::nullopt;
  } catch (const base::EStopped&) {
    throw;
  } catch (const std::exception& e) {
    return LogPracticeFailure(
        {practice_code, logging::CaughtExceptionClassName(), e.what(), merged_all},
        installation.settings.client_ini);
  } catch (...) {
    return LogPracticeFailure({practice_code, "Exception", "Unknown exception", merged_all},
                              installation.settings.client_ini);
  }
}

}  // namespace app
