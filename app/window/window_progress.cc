#include "app/window/window_progress.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cstddef>

namespace app::window {

WindowProgress::WindowProgress(ProgressWindow& window)
    : window_(window), bar_(window.bar()), shown_(model_.activity()) {}

void WindowProgress::StartPractice(const std::string& practice_code, std::size_t number,
                                   std::size_t count) {
  model_.StartPractice(practice_code, number, count);
  window_.ShowActivity(QString::fromStdString(model_.activity()));
  shown_ = model_.activity();
  ShowBar();
}

void WindowProgress::SetMaximum(std::size_t maximum) {
  model_.SetMaximum(maximum);
  ShowBar();
}

void WindowProgress::ShowLockWait(const rules::LockWait& wait) {
  model_.ShowLockWait(wait);
  window_.ShowActivity(QString::fromStdString(model_.activity()));
  shown_ = model_.activity();
}

void WindowProgress::SetPosition(std::size_t position) {
  model_.SetPosition(position);
  ShowActivity();
  ShowBar();
}

void WindowProgress::ShowActivity() {
  if (model_.activity() == shown_) return;
  shown_ = model_.activity();
  window_.ShowActivity(QString::fromStdString(shown_));
}

void WindowProgress::ShowBar() {
  // QProgressBar forgets its value (and its text) when a new range no longer holds it, so the
  // value comes down first. It shows a busy indicator for the range 0..0: 0 of 1 is the empty
  // bar.
  bar_.setValue(std::clamp(bar_.value(), 0, model_.maximum()));
  bar_.setRange(0, std::max(model_.maximum(), 1));
  bar_.setValue(model_.value());
}

void WindowProgress::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace app::window
