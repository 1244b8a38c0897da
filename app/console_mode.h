// The program without a window, for setup scripts, servers and remote shells: the same run,
// with its progress on the terminal and its errors on stderr.
#pragma once

#include <string>
#include <vector>

#include "rules/rule_merge.h"

namespace app {

// Runs the program in console mode with the program's `arguments` (after its own path): no
// window and no wait; blocks until the run is done. With no arguments, prints a one-line usage on
// stderr and returns kUsageExitStatus (2). Each argument the run ignores is named on stderr
// ("Ignored argument "-c""). While the run merges, a progress bar is drawn on stderr when stderr
// is a terminal. Every message logged at Error (a failed practice, an exception that escapes the
// run) is also printed on stderr as "report-rule-installer: <message>"; an escaping exception
// goes to logging::ReportEscapedException. Returns the exit status as RunWindowMode does: 0
// when every practice was merged (and notified unless "/S"), 1 when the run raised or a
// practice failed. After each practice's merge, its MergeSummary goes to
// stdout as a line of its own; with "/C", after a ChangeLine for each rule it would change, and
// all of it after kCheckHeader.
int RunConsoleMode(const std::vector<std::string>& arguments);

// The first line of a check's output (/C) on stdout, before its changes and summaries, which
// read as a run's so that the two can be compared.
inline constexpr char kCheckHeader[] = "Check only: nothing was changed";

// One change of a check (/C), as console mode prints it before the summary, each line with its
// line break: "+ NORTH C4A8E2F6-... "Lab results"" ('+' added, '~' replaced, '-' removed; rule id
// as stored; a removal shows the stored rule's report name); after a '~' line, one line per
// attribute that changes, "    fileName: statement.rpt -> statement_v2.rpt" (a value quoted when
// it is empty or holds white space, "(none)" for an attribute that is not there). A control
// character in a value is shown escaped, \n, \r, \t or \xNN, so that each change keeps its lines.
std::string ChangeLines(const rules::RuleChange& change);

// What console mode prints on stdout for a practice's merge, each line with its line break:
// with `check` (/C), the ChangeLines of each rule it would change first; then its MergeSummary.
std::string MergeReportText(const std::string& practice_code, const rules::MergeReport& merged,
                            bool check);

// What a practice's merge did, as console mode prints it:
// "A: 3 added, 2 replaced (1 unchanged), 1 removed (0 already absent)".
std::string MergeSummary(const std::string& practice_code, const rules::MergeCounts& counts);

}  // namespace app
