// Progress shown on the progress window: the practice being installed in its label, the merge's
// steps (its rules) on its bar.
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

  // The label says "Installing <code> (<number> of <count>)"; the bar empties, since the steps
  // that follow are this practice's.
  void StartPractice(const std::string& practice_code, std::size_t number,
                     std::size_t count) override;

  // The bar's maximum; a bar counts in int, so more steps than that show as INT_MAX. A position
  // beyond it is brought down to it. A maximum of 0 shows an empty bar (0%), never Qt's busy
  // indicator.
  void SetMaximum(std::size_t maximum) override;
  // The label says where the wait for the lock stands (rules::LockWaitText), until the next
  // position, when it names the practice again.
  void ShowLockWait(const rules::LockWait& wait) override;
  // The bar's position, kept within the maximum.
  void SetPosition(std::size_t position) override;
  // QCoreApplication::processEvents(), once: the window repaints, moves and takes a click on
  // its close button.
  void ProcessPendingEvents() override;

 private:
  ProgressWindow& window_;
  QProgressBar& bar_;
  int maximum_;       // the maximum set last; the bar's own is 1 when this is 0
  QString activity_;  // what the label said before a lock wait
  bool waiting_ = false;
};

}  // namespace app::window
