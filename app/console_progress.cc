#include "app/console_progress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "base/format.h"
#include "base/utf8.h"

namespace app {
namespace {

constexpr int kBarWidth = 20;
// What the line says before the first practice starts: the window's text.
constexpr char kUpdating[] = "Updating Tessaly Event configuration";

// Whole percent done, rounded down, so 100% means done; 0 for an empty whole.
int Percent(std::size_t position, std::size_t maximum) {
  if (maximum == 0) return 0;
  if (position >= maximum) return 100;
  if (position <= SIZE_MAX / 100) return static_cast<int>(position * 100 / maximum);
  // The product would overflow; so near the type's end a step of the maximum's hundredth is
  // close enough, and stays below 100 until the end.
  return static_cast<int>(std::min<std::size_t>(position / (maximum / 100), 99));
}

// The bar's line for `position` of `maximum`, followed by `text`.
std::string Line(std::size_t position, std::size_t maximum, const std::string& text) {
  const int percent = Percent(position, maximum);
  const int filled = percent * kBarWidth / 100;
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] " + number +
         " " + text;
}

// The columns that the UTF-8 `text` takes on a terminal, one for each character.
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (const char byte : text) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

}  // namespace

ConsoleProgress::ConsoleProgress(std::ostream& out)
    : out_(out), text_(kUpdating), practice_text_(kUpdating) {}

void ConsoleProgress::StartPractice(const std::string& practice_code, std::size_t number,
                                    std::size_t count) {
  text_ = base::Format("Installing %s (%s of %s)", {base::PrintableText(practice_code),
                                                    std::to_string(number), std::to_string(count)});
  practice_text_ = text_;
  position_ = 0;
  Draw();
}

void ConsoleProgress::ShowLockWait(const rules::LockWait& wait) {
  text_ = base::PrintableText(rules::LockWaitText(wait));
  Draw();
}

void ConsoleProgress::SetMaximum(std::size_t maximum) {
  maximum_ = maximum;
  Draw();
}

void ConsoleProgress::SetPosition(std::size_t position) {
  position_ = position;
  text_ = practice_text_;
  Draw();
}

void ConsoleProgress::EndLine() noexcept {
  if (drawn_.empty()) return;
  out_ << '\n' << std::flush;
  drawn_.clear();
}

void ConsoleProgress::Draw() {
  std::string line = Line(position_, maximum_, text_);
  if (line == drawn_) return;
  // A practice's code may be shorter than the one before it: blanks cover the rest of the old
  // line.
  const std::size_t old_columns = Columns(drawn_), columns = Columns(line);
  out_ << '\r' << line << std::string(old_columns > columns ? old_columns - columns : 0, ' ')
       << std::flush;
  drawn_ = std::move(line);
}

}  // namespace app
