// What either progress window shows: the bar and the label after a run's progress calls, a
// failure's text, and the answer of a run without arguments.
#include "app/window_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "logging/logging.h"

namespace {

using app::ProgressModel;

// Each case replays a list of calls on a model and checks only the end state. The expected numbers
// follow from value = (practice - 1) * steps + position and maximum = practices * steps, with both
// held to the range of int. Before any practice starts, the run counts as a single one.
TEST(ProgressModel, MapsTheRunsNumbersOntoTheBar) {
  enum Call { kMaximum, kPosition, kPractice };
  struct Case {
    const char* name;
    std::vector<std::pair<Call, std::size_t>> calls;  // kPractice: number of 3
    int value;
    int maximum;
  };
  // Three practices of 5 steps give a maximum of 15; position 2 in the second gives (2 - 1) * 5 +
  // 2 = 7. Starting a practice takes the position back to 0, while a new maximum keeps it, lowered
  // if need be. In the last case 3 * (SIZE_MAX / 2) does not even fit in std::size_t, so the
  // product must be limited before it can wrap.
  const Case cases[] = {
      {"nothing set yet", {}, 0, 100},
      {"update without rules: empty bar", {{kMaximum, 0}}, 0, 0},
      {"no position beyond an empty maximum", {{kMaximum, 0}, {kPosition, 1}}, 0, 0},
      {"whole steps", {{kMaximum, 3}, {kPosition, 1}}, 1, 3},
      {"position beyond the maximum", {{kMaximum, 4}, {kPosition, 9}}, 4, 4},
      {"next merge keeps the position until its first rule",
       {{kMaximum, 10}, {kPosition, 7}, {kMaximum, 10}},
       7,
       10},
      {"a smaller maximum brings the position down",
       {{kMaximum, 10}, {kPosition, 10}, {kMaximum, 4}},
       4,
       4},
      {"beyond int", {{kMaximum, SIZE_MAX}, {kPosition, SIZE_MAX}}, INT_MAX, INT_MAX},
      {"second of three practices starts after the first's steps",
       {{kMaximum, 4}, {kPosition, 4}, {kPractice, 2}},
       4,
       12},
      {"second practice's steps follow the first's",
       {{kPractice, 1}, {kMaximum, 5}, {kPosition, 5}, {kPractice, 2}, {kPosition, 2}},
       7,
       15},
      {"last practice fills the bar", {{kPractice, 3}, {kMaximum, 5}, {kPosition, 5}}, 15, 15},
      {"practices beyond int", {{kPractice, 3}, {kMaximum, SIZE_MAX / 2}}, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case, because maximum, position and practice carry over from call to
    // call.
    ProgressModel model;
    for (const auto& [call, number] : c.calls) {
      if (call == kMaximum) {
        model.SetMaximum(number);
      } else if (call == kPosition) {
        model.SetPosition(number);
      } else {
        // Numbers count from 1, and the total is 3 in every case, so {kPractice, 3} is the last
        // practice.
        model.StartPractice("P" + std::to_string(number), number, 3);
      }
    }
    EXPECT_EQ(model.maximum(), c.maximum);
    EXPECT_EQ(model.value(), c.value);
  }
}

// The label names the practice, a lock wait below it while it lasts; before any practice, the
// window's first words stay above the wait.
TEST(ProgressModel, LabelNamesThePracticeAndALockWait) {
  const rules::LockWait wait{.holder = "PC-7",
                             .holder_at_work = true,
                             .waited = std::chrono::seconds(12),
                             .limit = std::chrono::seconds(600)};
  const std::string wait_line =
      "Waiting for the lock, held by PC-7 \u2014 12 s (gives up after 600 s)";
  ProgressModel model;
  EXPECT_EQ(model.activity(), "Updating Tessaly Event configuration");
  model.ShowLockWait(wait);
  EXPECT_EQ(model.activity(), "Updating Tessaly Event configuration\n" + wait_line);
  // The start of a practice drops the wait line by itself, with no position set in between.
  model.StartPractice("NORTH", 1, 6);
  EXPECT_EQ(model.activity(), "Installing NORTH (1 of 6)");
  model.SetMaximum(3);
  model.ShowLockWait(wait);
  EXPECT_EQ(model.activity(), "Installing NORTH (1 of 6)\n" + wait_line);
  // The first step done shows that the wait is over, so the label goes back to the practice alone.
  model.SetPosition(1);
  EXPECT_EQ(model.activity(), "Installing NORTH (1 of 6)");
}

// A failure of several lines keeps its own line breaks, and a blank line sets the path apart from
// it.
TEST(WindowFailureText, EndsWithTheLogsPath) {
  EXPECT_EQ(app::WindowFailureText("NORTH failed: EOleSysError (x)\nand more"),
            "NORTH failed: EOleSysError (x)\nand more\n\nLog file: " + logging::LogFilePath());
}

TEST(RunForWindow, NothingToRunWithoutArguments) {
  app::NoProgress progress;
  // An empty run also counts as succeeded, so a caller has to look at the kind to tell that
  // nothing ran.
  const app::WindowAnswer answer = app::RunForWindow({}, progress, nullptr);
  EXPECT_TRUE(answer.succeeded);
  EXPECT_EQ(answer.kind, app::WindowAnswer::Kind::kNone);
  EXPECT_EQ(answer.text, "");
}

}  // namespace
