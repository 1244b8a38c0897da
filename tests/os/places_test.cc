#include "os/places.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testkit/scoped_environment.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// Windows: the client INI's folder is the Windows folder; the shared files are under the
// folder for all users' program data, C:\ProgramData when the environment names none.
TEST(Places, AreTheWindowsFoldersForThem) {
  wchar_t windows[MAX_PATH];
  const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::string folder = os::DefaultClientIniFolder();
  EXPECT_EQ(folder.size(), length) << folder;
  EXPECT_EQ(::CompareStringOrdinal(std::wstring(folder.begin(), folder.end()).c_str(), -1, windows,
                                   -1, TRUE),
            CSTR_EQUAL)
      << folder;

  const struct {
    std::optional<std::string> program_data;
    std::string shared;
  } cases[] = {
      {"D:\\Data", "D:\\Data\\Tessaly\\shared"},
      {"D:\\Data\\", "D:\\Data\\Tessaly\\shared"},
      {"", "C:\\ProgramData\\Tessaly\\shared"},
      {std::nullopt, "C:\\ProgramData\\Tessaly\\shared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program_data.value_or("(unset)"));
    const testkit::ScopedEnvironment program_data("ProgramData", c.program_data);
    EXPECT_EQ(os::DefaultSharedFilesFolder(), c.shared);
  }
}
#else
// POSIX systems: where such systems keep configuration and variable data.
TEST(Places, AreTheSystemFoldersForThem) {
  EXPECT_EQ(os::DefaultClientIniFolder(), "/etc/tessaly");
  EXPECT_EQ(os::DefaultSharedFilesFolder(), "/var/lib/tessaly/shared");
}
#endif

}  // namespace
