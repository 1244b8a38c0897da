/*
 * Checks the path of the running test binary and the reading of an environment variable that the
 * test sets through the C library directly.
 */
#include "os/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "os/file_system.h"

namespace {

TEST(ExecutablePath, IsThisBinary) {
  std::string path = os::ExecutablePath();
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  EXPECT_TRUE(path.ends_with("/support_tests")) << path;
  EXPECT_TRUE(os::FileExists(path)) << path;
}

TEST(EnvironmentVariable, TellsUnsetFromEmpty) {
  const char kName[] = "RRI_PROCESS_TEST_VALUE";
  ::unsetenv(kName);
  // Only an unset variable gives nullopt; one set to nothing gives an empty string.
  EXPECT_EQ(os::EnvironmentVariable(kName), std::nullopt);
  ::setenv(kName, "", 1);
  EXPECT_EQ(os::EnvironmentVariable(kName), "");
  ::setenv(kName, "a=b c", 1);
  EXPECT_EQ(os::EnvironmentVariable(kName), "a=b c");
  ::unsetenv(kName);
}

}  // namespace
