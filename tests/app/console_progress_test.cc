// The console's progress line, written to a string in place of the terminal.
#include "app/console_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// The line with `bar` and `percent`, saying `text`: by default what it says before a practice
// starts.
std::string Line(const std::string& bar, const std::string& percent,
                 const std::string& text = "Updating Tessaly Event configuration") {
  return "[" + bar + "] " + percent + " " + text;
}

const std::string kEmpty = Line("                    ", "  0%");
const std::string kThird = Line("######              ", " 33%");
const std::string kFull = Line("####################", "100%");

TEST(ConsoleProgress, RedrawsOneLineInPlaceOnlyWhenItChanges) {
  std::ostringstream out;
  {
    app::ConsoleProgress progress(out);
    progress.SetMaximum(300);
    progress.SetPosition(100);
    progress.SetPosition(101);  // still 33%: nothing is written
    progress.ProcessPendingEvents();
    progress.EndLine();
    progress.EndLine();  // no line on the screen: nothing to end
    progress.SetPosition(300);
  }  // the line ends with the object
  EXPECT_EQ(out.str(), "\r" + kEmpty + "\r" + kThird + "\n\r" + kFull + "\n");
}

TEST(ConsoleProgress, PercentStaysWithinZeroAndHundred) {
  struct Case {
    std::size_t position;
    std::size_t maximum;
    std::string line;
  };
  const Case cases[] = {
      {0, 0, kEmpty},
      {5, 0, kEmpty},
      {0, 3, kEmpty},
      {1, 3, kThird},
      {299, 300, Line(std::string(19, '#') + " ", " 99%")},
      {3, 3, kFull},
      {40, 3, kFull},
      // Near the end of the type, where the percentage cannot be worked out as a product.
      {SIZE_MAX / 2, SIZE_MAX, Line(std::string(10, '#') + std::string(10, ' '), " 50%")},
      {SIZE_MAX - 1, SIZE_MAX, Line(std::string(19, '#') + " ", " 99%")},
      {SIZE_MAX, SIZE_MAX, kFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.maximum));
    std::ostringstream out;
    app::ConsoleProgress progress(out);
    progress.SetMaximum(c.maximum);
    progress.SetPosition(c.position);
    progress.EndLine();
    EXPECT_TRUE(out.str().ends_with("\r" + c.line + "\n")) << out.str();
  }
}

// Once a practice starts, the line names it and its place, from 0%; blanks cover what a longer
// text before it left on the screen.
TEST(ConsoleProgress, NamesThePracticeBeingInstalled) {
  const std::string empty(20, ' '), full(20, '#');
  std::ostringstream out;
  {
    app::ConsoleProgress progress(out);
    progress.SetMaximum(2);
    progress.StartPractice("NORTHWEST", 1, 2);
    progress.SetPosition(2);
    progress.StartPractice("SOUTH", 2, 2);
    progress.EndLine();
    // A code is shown as text, never as the terminal's commands; a multi-byte character takes
    // one column.
    progress.StartPractice("\x1B[2J\u00C9", 3, 3);
    progress.StartPractice("S", 3, 3);
  }
  const std::string north = "Installing NORTHWEST (1 of 2)";
  std::string expected = "\r" + kEmpty;
  expected += "\r" + Line(empty, "  0%", north) + std::string(7, ' ');  // 7 columns shorter
  expected += "\r" + Line(full, "100%", north);
  expected += "\r" + Line(empty, "  0%", "Installing SOUTH (2 of 2)") + std::string(4, ' ') + "\n";
  expected += "\r" + Line(empty, "  0%", "Installing \\x1B[2J\u00C9 (3 of 3)");
  // 8 bytes shorter, but 7 columns.
  expected += "\r" + Line(empty, "  0%", "Installing S (3 of 3)") + std::string(7, ' ') + "\n";
  EXPECT_EQ(out.str(), expected);
}

}  // namespace

namespace {

// A wait for the lock takes the line's text, redrawn as its seconds go (the same second once),
// until the next rule names the practice again.
TEST(ConsoleProgress, ShowsTheLockWaitUntilTheNextRule) {
  std::ostringstream out;
  app::ConsoleProgress progress(out);
  progress.StartPractice("A", 1, 1);
  progress.SetMaximum(2);
  const auto wait = [](long waited) {
    return rules::LockWait{.holder = "PC-7",
                           .holder_at_work = false,
                           .waited = std::chrono::seconds(waited),
                           .limit = std::chrono::seconds(31)};
  };
  progress.ShowLockWait(wait(0));
  progress.ShowLockWait(wait(0));
  progress.ShowLockWait(wait(12));
  progress.SetPosition(1);
  const std::string practice = "Installing A (1 of 1)";
  const std::string waiting = "Waiting for the lock, held by PC-7 \u2014 ";
  const std::string long_wait =
      Line(kEmpty.substr(1, 20), "  0%", waiting + "12 s (broken in 19 s)");
  const std::string back = Line("##########          ", " 50%", practice);
  // The blanks cover the rest of the longer line before it; its dash takes one column.
  const std::string blanks(long_wait.size() - 2 - back.size(), ' ');
  EXPECT_EQ(out.str(), "\r" + Line(kEmpty.substr(1, 20), "  0%", practice) + "\r" +
                           Line(kEmpty.substr(1, 20), "  0%", waiting + "0 s (broken in 31 s)") +
                           "\r" + long_wait + "\r" + back + blanks);
}

}  // namespace
