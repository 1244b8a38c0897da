// What a person reads of a failed practice, on stderr and in the window, beside the log's line
// ("Installing practice <code> failed: <class name> (<message>)"), which keeps its form: whether
// the rules were installed, and what to do, where the failure is one whose remedy is known.
// Plain functions of their arguments; nothing here blocks or throws beyond memory.
#pragma once

#include <string>

#include "app/run_driver.h"

namespace app {

// What to do about `failure`, one sentence, for the failures whose remedy is known: a handler
// that is not there or that failed, a lock that another installer kept, a lock lost during the
// write; `client_ini` names the file whose settings it points to. "" when the message says all
// there is (a store that the user cannot write says what to do itself).
std::string FailureAdvice(const PracticeFailure& failure, const std::string& client_ini);

// "<code>: the rules were installed; only the notification failed": said after the log's line
// of a practice whose merge succeeded, so that "failed" is not read as nothing done.
std::string RulesInstalledNotice(const std::string& practice_code);

// A failed practice as the window shows it: "<code> failed: <class name> (<message>)", or, when
// only the notification failed, "<code>: the rules were installed; only the notification
// failed: <class name> (<message>)"; then, on a line of its own, its advice when it has one.
std::string FailureText(const PracticeFailure& failure);

}  // namespace app
