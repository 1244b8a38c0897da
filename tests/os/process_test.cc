#include "os/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "testkit/message_of.h"
#include "testkit/scoped_environment.h"

namespace {

TEST(ExecutablePath, IsThisBinary) {
  std::string path = os::ExecutablePath();
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
#ifdef _WIN32
  EXPECT_TRUE(path.ends_with("\\os_tests.exe")) << path;
#else
  EXPECT_TRUE(path.ends_with("/os_tests")) << path;
#endif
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

// Libraries that read the C library's copy of the environment (getenv) see what was set, as
// children do.
TEST(SetEnvironmentVariable, IsSeenByGetenv) {
  constexpr char kName[] = "RRI_PROCESS_TEST_GETENV";
  os::SetEnvironmentVariable(kName, "caf\xC3\xA9");
  const char* value = std::getenv(kName);
  ASSERT_NE(value, nullptr);
#ifdef _WIN32
  // The C run time's narrow copy is in the ANSI code page.
  EXPECT_STREQ(value, "caf\xE9");
#else
  EXPECT_STREQ(value, "caf\xC3\xA9");
#endif
  os::SetEnvironmentVariable(kName, std::nullopt);
  EXPECT_EQ(std::getenv(kName), nullptr);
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

// The computer and the account come from the environment on Windows, where the event system's
// other clients read them; from the system elsewhere, and on Windows when they are not set.
TEST(HostNameAndAccountName, AreNeverEmpty) {
  EXPECT_FALSE(os::HostName().empty());
  EXPECT_FALSE(os::AccountName().empty());
}

#ifdef _WIN32
// Windows: ComputerName and USERNAME name the computer and the account when they are set and
// not empty.
TEST(HostNameAndAccountName, ComeFromTheEnvironmentWhenItNamesThem) {
  std::string host, account;
  {
    testkit::ScopedEnvironment computer("ComputerName", std::nullopt);
    testkit::ScopedEnvironment user("USERNAME", "");
    host = os::HostName();
    account = os::AccountName();
  }
  EXPECT_FALSE(host.empty());
  EXPECT_FALSE(account.empty());
  testkit::ScopedEnvironment computer("ComputerName", "INSTALL-PC");
  testkit::ScopedEnvironment user("USERNAME", "installer \xC3\xA9");
  EXPECT_EQ(os::HostName(), "INSTALL-PC");
  EXPECT_EQ(os::AccountName(), "installer \xC3\xA9");
}

// Windows: no group of the POSIX kind names a file's group.
TEST(GroupName, IsNeverKnown) {
  EXPECT_EQ(os::GroupName(0), std::nullopt);
  EXPECT_FALSE(os::IsInGroup(0));
}
#endif

// A descriptor that is not open is no terminal.
TEST(IsTerminal, IsFalseForADescriptorThatIsNotOpen) {
  EXPECT_FALSE(os::IsTerminal(-1));
  EXPECT_FALSE(os::IsTerminal(1000));
}

}  // namespace
