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
#include <vector>

#include "app/command_line.h"
#include "app/progress.h"
#include "rules/rule_merge.h"

namespace app {

// Told, when set, what the merge of each practice did (with CheckOnly: would do), right after
// it merged (before its notification). Console mode prints it.
using PracticeReport =
    std::function<void(const std::string& practice_code, const rules::MergeReport& report)>;

// Refuses a missing update file ("File not found: <UpdateFileName>", before any practice code
// is looked up), then installs it for each practice of PracticesToInstall in turn. The client
// INI, and the configuration INI it names, are each read once, at their first use, for the whole
// run (os::IniFileSnapshot), and the client INI's [Logging] Level holds while it lasts; a change
// to them during the run is not seen. Returns true when every practice was merged, and notified
// unless SuppressNotification.
bool RunInstaller(const RunOptions& options, Progress& progress, const PracticeReport& report = {});

// The codes of the practices that `options` install for, in order. Without AllPractices: the
// code of the practice switch, as it is (the client configuration is then not read at all), or
// else the code of practice 1, which must be there. With AllPractices (the practice switch is
// ignored): the codes of practice 1, 2, ... of the client configuration up to the first number
// without a code, whose followers are never read; when the client INI names a configuration
// INI, every number has that file's one code, which is installed once. Throws as
// machine::ReadPracticeCode does.
std::vector<std::string> PracticesToInstall(const RunOptions& options);

// ApplyUpdate of the options' update file, then NotifyRunCompleted unless SuppressNotification
// or CheckOnly. Catches every failure, logs it as above and returns false; true when both
// succeeded.
bool InstallForPractice(const RunOptions& options, const std::string& practice_code,
                        Progress& progress, const PracticeReport& report = {});

}  // namespace app
