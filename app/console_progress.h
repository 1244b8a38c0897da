// Progress as one line on a terminal: a bar, the percentage and what the run does, redrawn in
// place with a carriage return, as in
//   [##########          ]  50% Installing SOUTH (2 of 2)
// Before the first practice starts, the text is the window's: "Updating Tessaly Event
// configuration".
//
// Writes only when the line's text changes, so a merge of many rules redraws it at most once per
// percent. Meant for a terminal only: a file or pipe would collect every redraw. Nothing here
// blocks beyond the write or throws.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "app/progress.h"

namespace app {

class ConsoleProgress : public Progress {
 public:
  // Draws on `out`, which must outlive this object; nothing is drawn before the first change.
  explicit ConsoleProgress(std::ostream& out);
  ConsoleProgress(const ConsoleProgress&) = delete;
  ConsoleProgress& operator=(const ConsoleProgress&) = delete;
  // Ends the line, as EndLine.
  ~ConsoleProgress() override { EndLine(); }

  // Draws the line that says "Installing <code> (<number> of <count>)", the code made
  // printable, at 0%: the steps that follow are this practice's.
  void StartPractice(const std::string& practice_code, std::size_t number,
                     std::size_t count) override;
  // Draws the line with `wait` as the text (rules::LockWaitText), until the next position.
  void ShowLockWait(const rules::LockWait& wait) override;
  // Draws the line with the new maximum. A maximum of 0 shows 0%.
  void SetMaximum(std::size_t maximum) override;
  // Draws the line with the new position, and the practice's text again after a lock wait; one
  // beyond the maximum shows 100%.
  void SetPosition(std::size_t position) override;
  // A terminal has no events to handle.
  void ProcessPendingEvents() override {}

  // Ends the bar's line with a line break when one is drawn, so that the next output (an error
  // message) starts on a line of its own; the next change draws the bar anew below it.
  void EndLine() noexcept;

 private:
  void Draw();

  std::ostream& out_;
  std::size_t maximum_ = 0;
  std::size_t position_ = 0;
  std::string text_;           // after the percentage
  std::string practice_text_;  // what the practice's line says, between lock waits
  std::string drawn_;          // the line on the screen; empty when there is none
};

}  // namespace app
