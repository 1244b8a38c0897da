/*
 * Turns a failed practice into the words a person reads, looking its remedy up in a fixed table.
 * Whether the rules were installed decides both which table rows can match and how the failure is
 * worded. FailureText does no lookup of its own: it appends the advice already stored in the
 * failure, so FailureAdvice's result has to be put there first.
 */
#include "app/failure_advice.h"

#include <string_view>

#include "base/format.h"

namespace app {
namespace {

// Where in the run a failure of the table happened.
enum class Stage { kMerge, kNotification };

// A failure whose remedy is known: its stage, its class and a part of its message; the advice
// says what to do, with "%s" where the client INI's path goes.
struct KnownFailure {
  Stage stage;
  std::string_view class_name;
  // Found anywhere in the message, case-sensitively; an empty part would match every message of
  // the class.
  std::string_view message_part;
  std::string_view advice;
};

// The first matching row wins, so a narrower message part must stand above a broader one of the
// same stage and class.
constexpr KnownFailure kKnownFailures[] = {
    {Stage::kNotification, "EOleSysError", "Class not registered",
     "Name a handler that is installed as the [ReportEventHandler] Command in %s (the "
     "package's notify-syslog writes to the system log), or run with /S, which does not notify"},
    {Stage::kNotification, "EOleSysError", "The report event handler",
     "The handler ran and reported a failure: see what it says, here or in its own log; the "
     "rules need not be installed again"},
    {Stage::kMerge, "ESharedLockError", "gave up waiting",
     "Another installer is still at work on the shared rule document: run again once it has "
     "finished, or give it longer with [SharedFiles] LockTimeout in %s"},
    {Stage::kMerge, "ESharedLockError", "nothing was saved",
     "Nothing was installed for this practice: run again"},
};

constexpr char kOnlyNotificationFailed[] = "the rules were installed; only the notification failed";

}  // namespace

std::string FailureAdvice(const PracticeFailure& failure, const std::string& client_ini) {
  const Stage stage = failure.rules_installed ? Stage::kNotification : Stage::kMerge;
  for (const KnownFailure& known : kKnownFailures) {
    if (known.stage == stage && known.class_name == failure.class_name &&
        failure.message.find(known.message_part) != std::string::npos) {
      std::string advice(known.advice);
      // Only the first "%s" is replaced, so a row can name the path once; a row without it is
      // returned as it stands.
      if (const std::size_t at = advice.find("%s"); at != std::string::npos) {
        advice.replace(at, 2, client_ini);
      }
      return advice;
    }
  }
  return "";
}

std::string RulesInstalledNotice(const std::string& practice_code) {
  return base::Format("%s: %s", {practice_code, kOnlyNotificationFailed});
}

std::string FailureText(const PracticeFailure& failure) {
  std::string text =
      failure.rules_installed
          ? base::Format("%s: %s: %s (%s)", {failure.practice_code, kOnlyNotificationFailed,
                                             failure.class_name, failure.message})
          : base::Format("%s failed: %s (%s)",
                         {failure.practice_code, failure.class_name, failure.message});
  // The break comes with the advice, so a failure without any gets no blank second line.
  if (!failure.advice.empty()) text += "\n" + failure.advice;
  return text;
}

}  // namespace app
