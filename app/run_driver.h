// One installer run: the practices to install for, and for each the merge of the update file
// into the shared document and the completion notification.
//
// Runs on the caller's thread and blocks until every practice has been handled. A failure
// inside one practice does not stop the run: it is logged at Error as
// "Installing practice <code> failed: <class name> (<message>)", the practice is not notified,
// and the next practice goes on. Failures outside a practice (a missing update file, a client
// configuration that cannot be read) are thrown to the caller.
#pragma once

#include <string>

#include "app/progress.h"

namespace app {

// Refuses a missing update file ("File not found: <UpdateFileName>", before any practice code
// is looked up), then InstallForPractices(UpdateFileName). Returns true when every practice was
// merged, and notified unless SuppressNotification.
bool RunInstaller(Progress& progress);

// Installs `update_file` for the practice that PracticeCodeOption names (looked up as practice
// 1 when empty), or with AllPractices for practice 1, 2, ... of the client configuration until
// the first number without a code. Returns true when no practice failed.
bool InstallForPractices(const std::string& update_file, Progress& progress);

// ApplyUpdate, then NotifyRunCompleted unless SuppressNotification. Catches every failure,
// logs it as above and returns false; true when both succeeded.
bool InstallForPractice(const std::string& update_file, const std::string& practice_code,
                        Progress& progress);

}  // namespace app
