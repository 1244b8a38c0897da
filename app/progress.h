// Where a merge reports its progress: the progress window's bar, a line on a terminal, or
// nowhere. The merge knows only this interface, so it runs and is tested without a display.
#pragma once

#include <cstddef>
#include <string>

#include "rules/shared_document.h"

namespace app {

class Progress {
 public:
  virtual ~Progress() = default;
  // The run starts on practice `practice_code`, the `number`th (from 1) of `count`; the steps
  // that follow are that practice's. Shown where a label can say it; nothing here by default.
  virtual void StartPractice(const std::string& practice_code, std::size_t number,
                             std::size_t count) {
    (void)practice_code, (void)number, (void)count;
  }
  // The run waits for the lock of the shared document, as `wait` says; told again at least once
  // a second while the wait lasts. Nothing here by default.
  virtual void ShowLockWait(const rules::LockWait& wait) { (void)wait; }
  // The number of steps that make the whole (a merge's rules); 0 leaves the bar empty.
  virtual void SetMaximum(std::size_t maximum) = 0;
  // The number of steps done so far.
  virtual void SetPosition(std::size_t position) = 0;
  // Lets the user interface handle the events that are pending, once (a repaint, a move of the
  // window, its close button), and returns. Never waits for new events.
  virtual void ProcessPendingEvents() = 0;
};

// Progress that goes nowhere.
class NoProgress : public Progress {
 public:
  void SetMaximum(std::size_t) override {}
  void SetPosition(std::size_t) override {}
  void ProcessPendingEvents() override {}
};

}  // namespace app
