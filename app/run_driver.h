// One installer run: the practices to install for, and for each the merge of the update file
// into the shared document and the completion notification.
//
// Runs on the caller's thread and blocks until every practice has been handled. A failure
// inside one practice does not stop the run: it is logged at Error as
// "Installing practice <code> failed: <class name> (<message>)", the practice is not notified,
// and the next practice goes on. Failures outside a practice (a missing update file, a client
// configuration that cannot be read) are thrown to the caller, and so is the logging's own
// failure when that line cannot be written. Practices installed before a throw stay installed.
#pragma once

#include <functional>
#include <string>

#include "app/progress.h"
#include "rules/rule_merge.h"

namespace app {

// Told, when set, what the merge of each practice did (with CheckOnly: would do), right after
// it merged (before its notification). Console mode prints it.
using PracticeReport =
    std::function<void(const std::string& practice_code, const rules::MergeReport& report)>;

// Refuses a missing update file ("File not found: <UpdateFileName>", before any practice code
// is looked up), then InstallForPractices(UpdateFileName). Returns true when every practice was
// merged, and notified unless SuppressNotification.
bool RunInstaller(Progress& progress, const PracticeReport& report = {});

// Installs `update_file` for the practice that PracticeCodeOption names (looked up as practice
// 1 when empty; a code given there means the client configuration is not read at all), or with
// AllPractices for practice 1, 2, ... of the client configuration until the first number
// without a code; numbers behind it are never read. When the client INI names a configuration
// INI, every number has that file's one code, and the walk installs it once. After a walk
// PracticeCodeOption is empty. The client INI and the configuration INI are each read once, at
// their first use, for the whole call (os::IniFileSnapshot); a change to them during the
// run is not seen. Returns true when no practice failed.
bool InstallForPractices(const std::string& update_file, Progress& progress,
                         const PracticeReport& report = {});

// ApplyUpdate, then NotifyRunCompleted unless SuppressNotification. Catches every failure,
// logs it as above and returns false; true when both succeeded.
bool InstallForPractice(const std::string& update_file, const std::string& practice_code,
                        Progress& progress, const PracticeReport& report = {});

}  // namespace app
