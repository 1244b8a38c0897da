// The console's progress line, written to a string in place of the terminal.
#include "app/console_progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

std::string Line(const std::string& bar, const std::string& percent) {
  return "[" + bar + "] " + percent + " Updating Tessaly Event configuration";
}

const std::string kEmpty = Line("                    ", "  0%");
const std::string kThird = Line("######              ", " 33%");
const std::string kFull = Line("####################", "100%");

TEST(ConsoleProgress, RedrawsOneLineInPlaceOnlyWhenItChanges) {
  std::ostringstream out;
  {
    app::ConsoleProgress progress(out);
    progress.SetMaximum(3);
    progress.SetPosition(1);
    progress.SetPosition(1.001);  // still 33%: nothing is written
    progress.ProcessPendingEvents();
    progress.EndLine();
    progress.EndLine();  // no line on the screen: nothing to end
    progress.SetPosition(3);
  }  // the line ends with the object
  EXPECT_EQ(out.str(), "\r" + kEmpty + "\r" + kThird + "\n\r" + kFull + "\n");
}

TEST(ConsoleProgress, PercentStaysWithinZeroAndHundred) {
  struct Case {
    double position;
    double maximum;
    std::string line;
  };
  const Case cases[] = {
      {0, 0, kEmpty},
      {5, 0, kEmpty},
      {-1, 3, kEmpty},
      {NAN, 3, kEmpty},
      {1, NAN, kEmpty},
      {1, 3, kThird},
      {2.99, 3, Line(std::string(19, '#') + " ", " 99%")},
      {3, 3, kFull},
      {40, 3, kFull},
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

}  // namespace
