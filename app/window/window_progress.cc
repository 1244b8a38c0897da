#include "app/window/window_progress.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace app::window {

namespace {

// `steps` as the bar counts them: at most INT_MAX.
int ToBarSteps(std::size_t steps) {
  return steps >= static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(steps);
}

}  // namespace

WindowProgress::WindowProgress(ProgressWindow& window)
    : window_(window), bar_(window.bar()), maximum_(bar_.maximum()) {}

std::size_t WindowProgress::RunSteps(std::size_t steps_of_this_practice) const {
  const std::size_t before = number_ - 1;
  if (practice_steps_ != 0 && before > (SIZE_MAX - steps_of_this_practice) / practice_steps_) {
    return SIZE_MAX;
  }
  return before * practice_steps_ + steps_of_this_practice;
}

void WindowProgress::StartPractice(const std::string& practice_code, std::size_t number,
                                   std::size_t count) {
  activity_ = QStringLiteral("Installing %1 (%2 of %3)")
                  .arg(QString::fromStdString(practice_code), QString::number(number),
                       QString::number(count));
  window_.ShowActivity(activity_);
  number_ = std::max<std::size_t>(number, 1);
  count_ = std::max(count, number_);
  // The practices of a run merge one update: each has the steps of the one before it.
  SetRange();
  bar_.setValue(std::min(ToBarSteps(RunSteps(0)), maximum_));
}

void WindowProgress::SetMaximum(std::size_t maximum) {
  practice_steps_ = maximum;
  SetRange();
  // A new maximum keeps the position until the first step, within the practice's start and the
  // run's end.
  bar_.setValue(std::clamp(std::max(bar_.value(), ToBarSteps(RunSteps(0))), 0, maximum_));
}

void WindowProgress::SetRange() {
  const std::size_t whole = practice_steps_ != 0 && count_ > SIZE_MAX / practice_steps_
                                ? SIZE_MAX
                                : count_ * practice_steps_;
  maximum_ = ToBarSteps(whole);
  // QProgressBar forgets its value (and its text) when a new range no longer holds it, so the
  // value comes down first. It shows a busy indicator for the range 0..0: 0 of 1 is the empty
  // bar.
  bar_.setValue(std::clamp(bar_.value(), 0, maximum_));
  bar_.setRange(0, std::max(maximum_, 1));
}

void WindowProgress::ShowLockWait(const rules::LockWait& wait) {
  if (!waiting_ && activity_.isEmpty()) activity_ = window_.label().text();
  waiting_ = true;
  // The practice and its place stay in sight above the wait.
  window_.ShowActivity(activity_ + QChar('\n') + QString::fromStdString(rules::LockWaitText(wait)));
}

void WindowProgress::SetPosition(std::size_t position) {
  if (waiting_) {
    waiting_ = false;
    window_.ShowActivity(activity_);
  }
  bar_.setValue(std::min(ToBarSteps(RunSteps(std::min(position, practice_steps_))), maximum_));
}

void WindowProgress::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace app::window
