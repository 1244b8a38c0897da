/*
 * Pins the names the two logging exceptions give through a base reference, and the message
 * EKVOUnexpectedState carries when it is built without one.
 */
#include "logging/errors.h"

#include <gtest/gtest.h>

namespace {

TEST(LoggingErrors, ClassNamesAreTheOnesTheLogShows) {
  struct Case {
    const base::Exception& e;
    const char* class_name;
  };
  logging::EKVOException kvo("m");
  logging::EKVOUnexpectedState state;
  for (const Case& c : {Case{kvo, "EKVOException"}, Case{state, "EKVOUnexpectedState"}}) {
    EXPECT_STREQ(c.e.ClassName(), c.class_name);
  }
  EXPECT_EQ(state.Message(), "Unexpected enumeration value");
}

}  // namespace
