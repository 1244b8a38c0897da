// Progress shown on the progress window: what app::ProgressModel says the bar and the label show,
// put on the window's bar and label.
//
// The window must outlive this object. Runs on the GUI thread; nothing here blocks or throws.
#pragma once

#include <cstddef>
#include <string>

#include "app/progress.h"
#include "app/window/progress_window.h"
#include "app/window_view.h"

namespace app::window {

class WindowProgress : public Progress {
 public:
  // Reports on `window` from now on; leaves it as it stands until the first call.
  explicit WindowProgress(ProgressWindow& window);
  WindowProgress(const WindowProgress&) = delete;
  WindowProgress& operator=(const WindowProgress&) = delete;

  // As app::ProgressModel, on the window. A maximum of 0 shows an empty bar (0%), never Qt's
  // busy indicator.
  void StartPractice(const std::string& practice_code, std::size_t number,
                     std::size_t count) override;
  void SetMaximum(std::size_t maximum) override;
  void ShowLockWait(const rules::LockWait& wait) override;
  void SetPosition(std::size_t position) override;
  // QCoreApplication::processEvents(), once: the window repaints, moves and takes a click on
  // its close button.
  void ProcessPendingEvents() override;

 private:
  // The model's bar on the window's bar.
  void ShowBar();
  // The model's label on the window's label, when it says something new.
  void ShowActivity();

  ProgressWindow& window_;
  QProgressBar& bar_;
  ProgressModel model_;
  std::string shown_;  // the activity the label got last
};

}  // namespace app::window
