#include "os/error_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One line on stderr, named for the program, its message made printable.
TEST(PrintError, WritesOnePrintableLineNamedForTheProgram) {
  ::testing::internal::CaptureStderr();
  os::PrintError("bad \xFF\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "report-rule-installer: bad \\xFF\\x0A\n");
}

}  // namespace
