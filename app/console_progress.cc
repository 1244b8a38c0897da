#include "app/console_progress.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace app {
namespace {

constexpr int kBarWidth = 20;
constexpr char kLabel[] = "Updating Tessaly Event configuration";

// Whole percent done, rounded down, so 100% means done; 0 for an empty or undefined whole.
int Percent(double position, double maximum) {
  if (!(maximum > 0) || !(position > 0)) return 0;
  return static_cast<int>(std::floor(std::fmin(position / maximum, 1.0) * 100));
}

// The bar's line for `position` of `maximum`.
std::string Line(double position, double maximum) {
  const int percent = Percent(position, maximum);
  const int filled = percent * kBarWidth / 100;
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] " + number +
         " " + kLabel;
}

}  // namespace

void ConsoleProgress::SetMaximum(double maximum) {
  maximum_ = maximum;
  Draw();
}

void ConsoleProgress::SetPosition(double position) {
  position_ = position;
  Draw();
}

void ConsoleProgress::EndLine() noexcept {
  if (drawn_.empty()) return;
  out_ << '\n' << std::flush;
  drawn_.clear();
}

void ConsoleProgress::Draw() {
  std::string line = Line(position_, maximum_);
  if (line == drawn_) return;
  // Every line has the same width, so the new one covers the old one whole.
  out_ << '\r' << line << std::flush;
  drawn_ = std::move(line);
}

}  // namespace app
