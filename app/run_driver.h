// One installer run: the practices to install for, and for each the merge of the update file
// into the shared document and the completion notification.
//
// Runs on the caller's thread and blocks until every practice has been handled. A failure
// inside one practice does not stop the run: it is logged at Error as
// "Installing practice <code> failed: <class name> (<message>)", the practice is not notified,
// and the next practice goes on. Failures outside a practice (a missing update file, a client
// configuration that cannot be read, or that lists no practice for /A) are thrown to the caller,
// and so is the logging's own failure when that line cannot be written. Practices installed before
// a throw stay installed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/progress.h"
#include "base/stop_flag.h"
#include "machine/settings.h"
#include "rules/rule_document.h"
#include "rules/rule_merge.h"
#include "rules/shared_document.h"
#include "store/store.h"

namespace app {

// Called, when set, with what the merge of each practice did (with check_only: would do), right
// after it merged (before its notification). Console mode prints it.
using OnPracticeMerged =
    std::function<void(const std::string& practice_code, const rules::MergeReport& merged)>;

// A practice whose installation failed, with its failure as the log's line gives it.
struct PracticeFailure {
  std::string practice_code;
  std::string class_name;
  std::string message;
  // The merge succeeded and only the notification failed: the rules are installed.
  bool rules_installed = false;
  // What a person can do about it (FailureAdvice); "" when the message says all there is.
  std::string advice = {};

  bool operator==(const PracticeFailure&) const = default;
};

// What became of a run's practices: those that failed, in order; for a run that was stopped,
// those it did not get to.
struct RunOutcome {
  std::vector<PracticeFailure> failures;
  // The practices that were handled without a failure, in order.
  std::vector<std::string> installed;
  // Stopped (the run's stop requested): these practices, the one at work among them, were not
  // installed, nothing of them written.
  std::vector<std::string> not_installed;

  // Every practice was merged, and notified unless suppress_notification.
  bool Succeeded() const { return failures.empty() && not_installed.empty(); }
};

// What a stopped run did, as one line: "Stopped: NORTH was installed; SOUTH and WEST were not",
// "Stopped: NORTH and SOUTH were not installed", a check saying "checked"; practices that
// failed are named too ("...; EAST failed; ...").
std::string StoppedText(const RunOutcome& outcome, bool check_only);

// Reads the machine's settings once (machine::ReadSettings of the client INI) and holds them for
// the whole run: a change to the INI files during the run is not seen. The log goes to their
// [Logging] Directory from then on, also for the failures that follow. Refuses a missing update
// file ("File not found: <update_file>") before anything else happens, a client INI that cannot
// be read among them. The client INI's [Logging] Level holds while the run lasts. Opens the store
// the settings choose and installs the update for each practice of PracticesToInstall in turn,
// telling `progress` which one it starts. Returns what became of the practices. A stop requested on
// `stop` ends the run at its next safe point: the practice at work is abandoned before its write,
// or its write and notification complete; no later practice starts; the lock is freed; and
// StoppedText is logged at Error. While the lock is waited for, `progress` is told where the wait
// stands (ShowLockWait) and handles its pending events.
RunOutcome RunInstaller(const RunOptions& options, Progress& progress,
                        const OnPracticeMerged& on_merged = {},
                        const base::StopFlag* stop = nullptr);

// The codes of the practices that `options` install for, in order. Without all_practices: the
// code of the practice switch, as it is (the client configuration is then not searched), or
// else the code of practice 1, which must be there. With all_practices (the practice switch is
// ignored): machine::ReadPracticeCodes of every practice, after logging at Error each practice
// that the client INI lists behind the walk's gap (machine::PracticeBehindGapMessage), as it is
// not installed. Throws as ReadPracticeCodes does.
std::vector<std::string> PracticesToInstall(const RunOptions& options,
                                            const machine::Settings& settings);

// How this machine takes the lock, as its settings say.
rules::LockSettings LockSettingsOf(const machine::Settings& settings);

// What one practice's installation needs beyond the run options: the settings, the store they
// chose and how the lock is taken; for a check (check_only), the shared document as the
// practices checked before have left it in memory, read at the first practice that needs it.
struct Installation {
  const machine::Settings& settings;
  store::Store& store;
  const rules::LockSettings& lock;
  std::optional<rules::RuleDocument>& checked;
};

// ApplyUpdate of the options' update file, then NotifyRunCompleted unless suppress_notification;
// with check_only, the store's CheckWritable for the lock and the shared document (a check
// fails where the run would fail to take the lock or write), then CheckUpdate on
// `installation.checked` instead of the merge, and no notification. Catches
// every failure, logs it as above and returns it; nullopt when both succeeded. After the log's
// line, the failure's RulesInstalledNotice (when only the notification failed) and its advice
// go to logging::ShowNotice, each a line of its own. A stop (base::EStopped, nothing written) is
// not caught.
std::optional<PracticeFailure> InstallForPractice(const RunOptions& options,
                                                  const Installation& installation,
                                                  const std::string& practice_code,
                                                  Progress& progress,
                                                  const OnPracticeMerged& on_merged = {});

}  // namespace app
