#include "os/pause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Replacements nest: each one's end brings back the one before it, and the last one's end the
// real wait (which then no longer reaches any counter).
TEST(ScopedPauseReplacement, RestoresThePreviousOne) {
  std::vector<milliseconds> outer_calls, inner_calls;
  {
    os::ScopedPauseReplacement outer([&](milliseconds d) { outer_calls.push_back(d); });
    os::Pause(milliseconds(500));
    {
      os::ScopedPauseReplacement inner([&](milliseconds d) { inner_calls.push_back(d); });
      os::Pause(milliseconds(7));
    }
    os::Pause(milliseconds(3));
  }
  os::Pause(milliseconds(1));
  EXPECT_EQ(outer_calls, (std::vector<milliseconds>{milliseconds(500), milliseconds(3)}));
  EXPECT_EQ(inner_calls, (std::vector<milliseconds>{milliseconds(7)}));
}

}  // namespace
