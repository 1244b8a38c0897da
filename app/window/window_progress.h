// Progress shown on the progress window's bar. The merge reports whole numbers of rules; the
// bar counts in whole steps, so each value is rounded to the nearest step.
//
// The window must outlive this object. Runs on the GUI thread; nothing here blocks or throws.
#pragma once

#include "app/progress.h"
#include "app/window/progress_window.h"

namespace app::window {

class WindowProgress : public Progress {
 public:
  // Reports on window.bar() from now on; leaves the bar as it stands until the first call.
  explicit WindowProgress(ProgressWindow& window);
  WindowProgress(const WindowProgress&) = delete;
  WindowProgress& operator=(const WindowProgress&) = delete;

  // The bar's maximum, rounded; negative and NaN count as 0. A position beyond it is brought
  // down to it. A maximum of 0 shows an empty bar (0%), never Qt's busy indicator.
  void SetMaximum(double maximum) override;
  // The bar's position, rounded and kept within 0 and the maximum.
  void SetPosition(double position) override;
  // QCoreApplication::processEvents(), once: the window repaints, moves and takes a click on
  // its close button.
  void ProcessPendingEvents() override;

 private:
  QProgressBar& bar_;
  int maximum_;  // the maximum set last; the bar's own is 1 when this is 0
};

}  // namespace app::window
