// What a progress window shows, whatever draws it: its title and texts, its bar and its label as
// a run moves on, and the answer it keeps open at the end of a run. The Qt window (app/window) and
// the Win32 window (app/win32_window) both show what this says, so that they show the same.
//
// Nothing here draws or knows a toolkit; ProgressModel is a value that one thread owns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/progress.h"
#include "base/stop_flag.h"
#include "rules/shared_document.h"

namespace app {

inline constexpr char kWindowTitle[] = "Tessaly Events";
// The label before the run has said anything.
inline constexpr char kWindowStartText[] = "Updating Tessaly Event configuration";
// The label once a close has asked the run to stop.
inline constexpr char kWindowStoppingText[] = "Stopping\u2026";
inline constexpr char kWindowCloseText[] = "Close";
// The bar's range before the run has set one.
inline constexpr int kWindowStartMaximum = 100;

// A failure as the window shows it: `message` (one line or several), a blank line, and
// "Log file: <path>" of this process's log.
std::string WindowFailureText(const std::string& message);

// The bar and the label as a run's progress calls leave them: the practice being installed and
// its place in the label, the whole run's steps on the bar. The practices of a run merge one
// update, so the bar counts the rules of every practice, the steps of each following those of
// the ones before it. Nothing here blocks or throws.
class ProgressModel {
 public:
  // The label says "Installing <code> (<number> of <count>)"; the bar goes to the start of this
  // practice's steps, as many as the practice before it had.
  void StartPractice(const std::string& practice_code, std::size_t number, std::size_t count);
  // The practice's steps: the bar's maximum is that many for each practice of the run; a bar
  // counts in int, so more steps than that show as INT_MAX. A position beyond it is brought down
  // to it. A new maximum keeps the position until the first step.
  void SetMaximum(std::size_t maximum);
  // The label says where the wait for the lock stands (rules::LockWaitText) on a line below the
  // practice, until the next position, when it names the practice alone again.
  void ShowLockWait(const rules::LockWait& wait);
  // The practice's position, after the steps of the practices before it, kept within the
  // practice's maximum.
  void SetPosition(std::size_t position);

  // The bar: `value` of `maximum`, 0 <= value <= maximum. A maximum of 0 is an empty bar, which a
  // toolkit may need to draw as 0 of 1 (rather than busy).
  int value() const { return value_; }
  int maximum() const { return maximum_; }
  // The label's text: one line, or the practice and a lock wait below it.
  const std::string& activity() const { return activity_; }

 private:
  // The run's steps before this practice's and `steps_of_this_practice`, at most SIZE_MAX.
  std::size_t RunSteps(std::size_t steps_of_this_practice) const;
  // The bar's maximum for `count_` practices of `practice_steps_`, the value kept within it.
  void SetRange();

  int value_ = 0;
  int maximum_ = kWindowStartMaximum;
  std::size_t practice_steps_ = 0;
  std::size_t number_ = 1, count_ = 1;
  std::string practice_text_ = kWindowStartText;  // what the label says without a lock wait
  std::string activity_ = kWindowStartText;
  bool waiting_ = false;
};

// How a run in the window ended, and what the window keeps open to be read.
struct WindowAnswer {
  enum class Kind {
    kNone,     // nothing to read: the window closes
    kResult,   // a check's answer: shown selectable, the window stays open
    kFailure,  // what failed: the bar greyed out too, the window stays open
  };
  bool succeeded = true;  // the run's exit status is 0
  Kind kind = Kind::kNone;
  std::string text;  // for kFailure, the message before WindowFailureText adds the log's path
};

// The run that window mode runs for the program's `arguments` (after its own path): nothing
// without arguments; otherwise the command line's run, with `progress` and `stop`. When a
// practice failed, the answer is the failures: "NORTH failed: EOleSysError (...)" for one, or
// "2 practices failed: NORTH, SOUTH" followed by one such line for each. With "/C" each practice's
// check (its changes rule by rule and its summary, as console mode prints them, and also printed
// on stdout after kCheckHeader) is the answer, headed by kCheckHeader; the checks follow the
// failures, if any. A stopped run (StoppedText on stderr) has no answer. What the run throws
// leaves here.
WindowAnswer RunForWindow(const std::vector<std::string>& arguments, Progress& progress,
                          base::StopFlag* stop);

}  // namespace app
