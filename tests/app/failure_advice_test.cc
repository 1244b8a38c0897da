/*
 * Checks how a practice's failure is put into words for the user. FailureAdvice picks a remedy
 * from the failure's fields and the path of the client INI file, and FailureText joins the failure
 * and the advice already stored in it into the text to show. Both are run over tables of failures
 * and compared with the exact wording, so rewording a message means changing its row here.
 */
#include "app/failure_advice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using app::PracticeFailure;

// Two of the expected texts below spell this path out again, so a change here must be made there
// too.
constexpr char kClientIni[] = "/etc/tessaly/ORVClient.INI";

// The exception class alone does not settle the advice: the two ESharedLockError rows differ only
// in their message, yet one says to wait or raise LockTimeout and the other just to run again.
TEST(FailureAdvice, SaysWhatToDoForTheFailuresWhoseRemedyIsKnown) {
  const struct {
    const char* name;
    PracticeFailure failure;
    // Empty where no advice is expected.
    std::string advice;
  } cases[] = {
      {"no handler",
       {"A", "EOleSysError",
        "Class not registered ({D75E1234-9C4B-449C-B6AF-A69A33E67A4A}): the [ReportEventHandler] "
        "Command cannot be started: Cannot start \"/x\": No such file or directory",
        true},
       "Name a handler that is installed as the [ReportEventHandler] Command in "
       "/etc/tessaly/ORVClient.INI (the package's notify-syslog writes to the system log), or "
       "run with /S, which does not notify"},
      {"a handler that failed",
       {"A", "EOleSysError", "The report event handler \"/x\" exited with status 3", true},
       "The handler ran and reported a failure: see what it says, here or in its own log; the "
       "rules need not be installed again"},
      {"a holder at work past the timeout",
       {"A", "ESharedLockError",
        "The shared rule document is locked by PC-7, whose installer is still at work; gave up "
        "waiting after 600 s"},
       "Another installer is still at work on the shared rule document: run again once it has "
       "finished, or give it longer with [SharedFiles] LockTimeout in /etc/tessaly/ORVClient.INI"},
      {"the lock taken over",
       {"A", "ESharedLockError",
        "The lock on the shared rule document was taken over by PC-7; nothing was saved"},
       "Nothing was installed for this practice: run again"},
      // The message says all there is, or the remedy is not known.
      {"a store the user cannot write",
       {"A", "EInOutError",
        "Cannot write to the shared store \"/s\": Permission denied; it is writable by the group "
        "tessaly (add the user to it: sudo adduser alice tessaly)"},
       ""},
      {"an update that does not parse",
       {"A", "Exception", "Error refreshing from /u.xml: A start tag is malformed"},
       ""},
      // A notification's words in a merge's failure are no notification's failure.
      {"a merge's failure that names a class",
       {"A", "EOleSysError", "Class not registered (x)", false},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::FailureAdvice(c.failure, kClientIni), c.advice);
  }
}

// The fourth value picks the opening words. The fifth, the advice, follows on a line of its own;
// without it the text ends with no line break.
TEST(FailureText, SaysWhetherTheRulesWereInstalledAndThenWhatToDo) {
  const struct {
    PracticeFailure failure;
    std::string text;
  } cases[] = {
      {{"SOUTH", "EOleSysError", "The report event handler \"/x\" exited with status 3", true,
        "Look at the handler"},
       "SOUTH: the rules were installed; only the notification failed: EOleSysError (The report "
       "event handler \"/x\" exited with status 3)\nLook at the handler"},
      {{"SOUTH", "Exception", "More than one rule found"},
       "SOUTH failed: Exception (More than one rule found)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(app::FailureText(c.failure), c.text);
  }
  // The same words that open the first row's text, without the exception.
  EXPECT_EQ(app::RulesInstalledNotice("SOUTH"),
            "SOUTH: the rules were installed; only the notification failed");
}

}  // namespace
