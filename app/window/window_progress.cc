#include "app/window/window_progress.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>

namespace app::window {

namespace {

// `value` rounded to a whole step within 0..INT_MAX; NaN gives 0.
int ToSteps(double value) {
  if (!(value > 0)) return 0;
  if (value >= INT_MAX) return INT_MAX;
  return static_cast<int>(std::lround(value));
}

}  // namespace

WindowProgress::WindowProgress(ProgressWindow& window)
    : window_(window), bar_(window.bar()), maximum_(bar_.maximum()) {}

void WindowProgress::StartPractice(const std::string& practice_code, std::size_t number,
                                   std::size_t count) {
  window_.ShowActivity(QStringLiteral("Installing %1 (%2 of %3)")
                           .arg(QString::fromStdString(practice_code), QString::number(number),
                                QString::number(count)));
  bar_.setValue(0);
}

void WindowProgress::SetMaximum(double maximum) {
  maximum_ = ToSteps(maximum);
  // QProgressBar forgets its value (and its text) when a new range no longer holds it, so the
  // value comes down first. It shows a busy indicator for the range 0..0: 0 of 1 is the empty
  // bar.
  bar_.setValue(std::clamp(bar_.value(), 0, maximum_));
  bar_.setRange(0, std::max(maximum_, 1));
}

void WindowProgress::SetPosition(double position) {
  bar_.setValue(std::min(ToSteps(position), maximum_));
}

void WindowProgress::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace app::window
