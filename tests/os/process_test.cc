#include "os/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "testkit/message_of.h"

namespace {

TEST(ExecutablePath, IsThisBinary) {
  std::string path = os::ExecutablePath();
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  EXPECT_TRUE(path.ends_with("/os_tests")) << path;
  EXPECT_TRUE(os::FileExists(path)) << path;
}

// Setting a variable and reading it back; unset and empty are told apart.
TEST(EnvironmentVariable, ReadsWhatWasSetAndTellsUnsetFromEmpty) {
  constexpr char kName[] = "RRI_PROCESS_TEST_VALUE";
  const std::optional<std::string> values[] = {std::nullopt, "", "a=b c", std::nullopt};
  for (const std::optional<std::string>& value : values) {
    SCOPED_TRACE(value.value_or("(unset)"));
    os::SetEnvironmentVariable(kName, value);
    EXPECT_EQ(os::EnvironmentVariable(kName), value);
  }
}

// A name that the system refuses is an error, not a silent no-op.
TEST(SetEnvironmentVariable, RefusedNameRaises) {
  const struct {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {{"", "x"}, {"A=B", "x"}, {"A=B", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        testkit::MessageOf<base::EInOutError>([&] { os::SetEnvironmentVariable(c.name, c.value); }),
        "Cannot set the environment variable \"" + std::string(c.name) + "\": Invalid argument");
  }
}

}  // namespace
