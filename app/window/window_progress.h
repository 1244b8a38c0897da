// Progress shown on the progress window: the practice being installed and its place in its
// label, the whole run's steps on its bar: the practices of a run merge one update, so the bar
// counts the rules of every practice, the steps of each following those of the ones before it.
//
// The window must outlive this object. Runs on the GUI thread; nothing here blocks or throws.
#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "app/progress.h"
#include "app/window/progress_window.h"

namespace app::window {

class WindowProgress : public Progress {
 public:
  // Reports on `window` from now on; leaves it as it stands until the first call.
  explicit WindowProgress(ProgressWindow& window);
  WindowProgress(const WindowProgress&) = delete;
  WindowProgress& operator=(const WindowProgress&) = delete;

  // The label says "Installing <code> (<number> of <count>)"; the bar goes to the start of this
  // practice's steps, as many as the practice before it had.
  void StartPractice(const std::string& practice_code, std::size_t number,
                     std::size_t count) override;

  // The practice's steps: the bar's maximum is that many for each practice of the run; a bar
  // counts in int, so more steps than that show as INT_MAX. A position beyond it is brought down
  // to it. A maximum of 0 shows an empty bar (0%), never Qt's busy indicator.
  void SetMaximum(std::size_t maximum) override;
  // The label says where the wait for the lock stands (rules::LockWaitText) on a line below the
  // practice, until the next position, when it names the practice alone again.
  void ShowLockWait(const rules::LockWait& wait) override;
  // The practice's position, after the steps of the practices before it, kept within the
  // practice's maximum.
  void SetPosition(std::size_t position) override;
  // QCoreApplication::processEvents(), once: the window repaints, moves and takes a click on
  // its close button.
  void ProcessPendingEvents() override;

 private:
  ProgressWindow& window_;
  QProgressBar& bar_;
  // The run's steps before this practice's and `steps_of_this_practice`, at most SIZE_MAX.
  std::size_t RunSteps(std::size_t steps_of_this_practice) const;
  // The bar's range for `count_` practices of `practice_steps_`.
  void SetRange();

  int maximum_;  // the bar's maximum as set last; the bar's own is 1 when this is 0
  std::size_t practice_steps_ = 0;
  std::size_t number_ = 1, count_ = 1;
  QString activity_;  // what the label said before a lock wait
  bool waiting_ = false;
};

}  // namespace app::window
