#include "app/window_view.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>
#include <optional>

#include "app/command_line.h"
#include "app/console_mode.h"
#include "app/failure_advice.h"
#include "app/run_driver.h"
#include "logging/logging.h"
#include "os/error_output.h"

namespace app {

namespace {

// `steps` as a bar counts them: at most INT_MAX.
int ToBarSteps(std::size_t steps) {
  return steps >= static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(steps);
}

// `lines` with a line break between each two.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (index > 0) joined += '\n';
    joined += lines[index];
  }
  return joined;
}

// The failures of a run, each as app::FailureText gives it ("NORTH failed: EOleSysError (...)"
// and what to do), after a line that names the practices when there are several.
std::string FailuresText(const std::vector<PracticeFailure>& failures) {
  std::vector<std::string> lines;
  if (failures.size() > 1) {
    std::string codes;
    for (const PracticeFailure& failure : failures) {
      if (!codes.empty()) codes += ", ";
      codes += failure.practice_code;
    }
    lines.push_back(std::to_string(failures.size()) + " practices failed: " + codes);
  }
  for (const PracticeFailure& failure : failures) lines.push_back(FailureText(failure));
  return JoinLines(lines);
}

}  // namespace

std::string WindowFailureText(const std::string& message) {
  return message + "\n\nLog file: " + logging::LogFilePath();
}

std::size_t ProgressModel::RunSteps(std::size_t steps_of_this_practice) const {
  const std::size_t before = number_ - 1;
  if (practice_steps_ != 0 && before > (SIZE_MAX - steps_of_this_practice) / practice_steps_) {
    return SIZE_MAX;
  }
  return before * practice_steps_ + steps_of_this_practice;
}

void ProgressModel::StartPractice(const std::string& practice_code, std::size_t number,
                                  std::size_t count) {
  practice_text_ = "Installing " + practice_code + " (" + std::to_string(number) + " of " +
                   std::to_string(count) + ")";
  activity_ = practice_text_;
  number_ = std::max<std::size_t>(number, 1);
  count_ = std::max(count, number_);
  // The practices of a run merge one update: each has the steps of the one before it.
  SetRange();
  value_ = std::min(ToBarSteps(RunSteps(0)), maximum_);
}

void ProgressModel::SetMaximum(std::size_t maximum) {
  practice_steps_ = maximum;
  SetRange();
  // The position stays until the first step, within the practice's start and the run's end.
  value_ = std::clamp(std::max(value_, ToBarSteps(RunSteps(0))), 0, maximum_);
}

void ProgressModel::SetRange() {
  const std::size_t whole = practice_steps_ != 0 && count_ > SIZE_MAX / practice_steps_
                                ? SIZE_MAX
                                : count_ * practice_steps_;
  maximum_ = ToBarSteps(whole);
  value_ = std::clamp(value_, 0, maximum_);
}

void ProgressModel::ShowLockWait(const rules::LockWait& wait) {
  waiting_ = true;
  // The practice and its place stay in sight above the wait.
  activity_ = practice_text_ + '\n' + rules::LockWaitText(wait);
}

void ProgressModel::SetPosition(std::size_t position) {
  if (waiting_) {
    waiting_ = false;
    activity_ = practice_text_;
  }
  value_ = std::min(ToBarSteps(RunSteps(std::min(position, practice_steps_))), maximum_);
}

WindowAnswer RunForWindow(const std::vector<std::string>& arguments, Progress& progress,
                          base::StopFlag* stop) {
  const std::optional<RunOptions> options = ParseCommandLine(arguments);
  if (!options) return {};
  std::vector<std::string> answer;
  OnPracticeMerged on_merged;
  if (options->check_only) {
    std::cout << kCheckHeader << "\n" << std::flush;  // as console mode heads it
    on_merged = [&answer](const std::string& practice_code, const rules::MergeReport& merged) {
      // The window shows the changes rule by rule and the summary, as console mode prints them;
      // they go where a script reads them as well.
      const std::string text = MergeReportText(practice_code, merged, true);
      answer.push_back(text.empty() ? text : text.substr(0, text.size() - 1));
      std::cout << text << std::flush;
    };
  }
  const RunOutcome outcome = RunInstaller(*options, progress, on_merged, stop);
  WindowAnswer result;
  result.succeeded = outcome.Succeeded();
  if (!outcome.not_installed.empty()) {
    // The window goes: the line on stderr says what was and was not installed.
    os::PrintError(StoppedText(outcome, options->check_only));
  } else if (!outcome.Succeeded()) {
    // As after a run that raised, the window says what failed and stays until it is closed; a
    // check's summaries of the practices that it did check follow the failures.
    answer.insert(answer.begin(), FailuresText(outcome.failures));
    result.kind = WindowAnswer::Kind::kFailure;
    result.text = JoinLines(answer);
  } else if (options->check_only) {
    // A check's answer is there to be read, headed as console mode heads it.
    answer.insert(answer.begin(), kCheckHeader);
    result.kind = WindowAnswer::Kind::kResult;
    result.text = JoinLines(answer);
  }
  return result;
}

}  // namespace app
