#include "app/window/window_progress.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <climits>
#include <cstddef>

namespace app::window {

namespace {

// `steps` as the bar counts them: at most INT_MAX.
int ToBarSteps(std::size_t steps) {
  return steps >= static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(steps);
}

}  // namespace

WindowProgress::WindowProgress(ProgressWindow& window)
    : window_(window), bar_(window.bar()), maximum_(bar_.maximum()) {}

void WindowProgress::StartPractice(const std::string& practice_code, std::size_t number,
                                   std::size_t count) {
  activity_ = QStringLiteral("Installing %1 (%2 of %3)")
                  .arg(QString::fromStdString(practice_code), QString::number(number),
                       QString::number(count));
  window_.ShowActivity(activity_);
  bar_.setValue(0);
}

void WindowProgress::SetMaximum(std::size_t maximum) {
  maximum_ = ToBarSteps(maximum);
  // QProgressBar forgets its value (and its text) when a new range no longer holds it, so the
  // value comes down first. It shows a busy indicator for the range 0..0: 0 of 1 is the empty
  // bar.
  bar_.setValue(std::clamp(bar_.value(), 0, maximum_));
  bar_.setRange(0, std::max(maximum_, 1));
}

void WindowProgress::ShowLockWait(const rules::LockWait& wait) {
  if (!waiting_ && activity_.isEmpty()) activity_ = window_.label().text();
  waiting_ = true;
  window_.ShowActivity(QString::fromStdString(rules::LockWaitText(wait)));
}

void WindowProgress::SetPosition(std::size_t position) {
  if (waiting_) {
    waiting_ = false;
    window_.ShowActivity(activity_);
  }
  bar_.setValue(std::min(ToBarSteps(position), maximum_));
}

void WindowProgress::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace app::window
