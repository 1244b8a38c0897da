#include "os/loadable_module.h"

#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"
#include "testkit/message_of.h"
#include "testkit/temp_dir.h"

namespace {

// A library that every system of its kind has, and one of its functions.
#ifdef _WIN32
constexpr char kSystemLibrary[] = "kernel32.dll";
constexpr char kFunction[] = "GetCurrentProcessId";
#else
constexpr char kSystemLibrary[] = "libc.so.6";
constexpr char kFunction[] = "getpid";
#endif

TEST(LoadableModule, GivesTheFunctionsOfALoadedModule) {
  const os::LoadableModule module(kSystemLibrary);
  EXPECT_NE(module.Symbol<void (*)()>(kFunction), nullptr);
  EXPECT_EQ(testkit::MessageOf<base::Exception>(
                [&] { module.Symbol<void (*)()>("rri_no_such_function"); }),
            std::string(kSystemLibrary) + " has no rri_no_such_function");
}

// The message names the module and then the loader's reason, whatever the system's words.
TEST(LoadableModule, ModuleThatCannotBeLoadedIsNamed) {
  testkit::TempDir dir;
  for (const std::string& path : {dir.File("missing.module"), std::string("rri-no-such-module")}) {
    SCOPED_TRACE(path);
    const std::string message =
        testkit::MessageOf<base::Exception>([&] { os::LoadableModule module(path); });
    EXPECT_TRUE(message.starts_with("Cannot load " + path + ": ")) << message;
    EXPECT_GT(message.size(), ("Cannot load " + path + ": ").size()) << message;
  }
}

}  // namespace
