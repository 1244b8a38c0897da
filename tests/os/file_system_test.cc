#include "os/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/exceptions.h"
#include "testkit/socket_file.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"

namespace {

// What stands in place of a file is named, whether the open takes it and its kind is seen on
// what was opened (a FIFO, a folder, a device) or the open itself refuses it (a socket); other
// failures keep the operating system's words and code.
TEST(ReadFile, NamesWhatStandsInPlaceOfARegularFile) {
  testkit::TempDir dir;
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string message;  // "$PATH" stands for the path
    int error_code;
  } cases[] = {
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       "Cannot read \"$PATH\": a folder, not a regular file", EISDIR},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
       "Cannot read \"$PATH\": a FIFO, not a regular file", EINVAL},
      {"a device",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
       "Cannot read \"$PATH\": a device, not a regular file", EINVAL},
      {"a socket", testkit::MakeSocketFile, "Cannot read \"$PATH\": a socket, not a regular file",
       ENXIO},
      {"nothing", [](const std::string&) {},
       "Cannot open \"$PATH\" for reading: No such file or directory", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    c.make(path);
    try {
      os::ReadFile(path);
      ADD_FAILURE() << "no exception";
    } catch (const base::EInOutError& error) {
      std::string message = c.message;
      message.replace(message.find("$PATH"), 5, path);
      EXPECT_EQ(error.Message(), message);
      EXPECT_EQ(error.ErrorCode(), c.error_code);
    }
  }
}

// Writing never waits for a reader: a FIFO that no one reads fails at once, and says so; so does
// a socket; a folder is refused in the system's words; a device takes the data.
TEST(WriteAndAppend, NameWhatCannotBeWrittenAndNeverWait) {
  testkit::TempDir dir;
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string problem;  // what follows "<operation>: "; "" when the write succeeds
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
       "a FIFO, not a regular file"},
      {"a socket", testkit::MakeSocketFile, "a socket, not a regular file"},
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       "Is a directory"},
      {"a device",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); }, ""},
  };
  const struct {
    const char* operation;
    std::function<void(const std::string&)> write;
  } operations[] = {
      {"for writing", [](const std::string& path) { os::WriteFile(path, "line\n"); }},
      {"for appending", [](const std::string& path) { os::AppendToFile(path, "line\n"); }},
  };
  for (const auto& operation : operations) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + operation.operation);
      const std::string path = dir.File(std::string(c.name) + " " + operation.operation);
      c.make(path);
      try {
        operation.write(path);
        EXPECT_EQ(c.problem, "") << "no exception";
      } catch (const base::EInOutError& error) {
        EXPECT_EQ(error.Message(),
                  "Cannot open \"" + path + "\" " + operation.operation + ": " + c.problem);
      }
    }
  }
}

TEST(FileSize, FullSizeOrNoneWhenMissing) {
  testkit::TempDir dir;
  struct Case {
    const char* name;
    std::uintmax_t size;  // made sparse
  };
  const Case cases[] = {
      {"empty", 0},
      {"small", 5},
      {"beyond 4 GiB", (std::uintmax_t{1} << 32) + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::MakeSparseFile(dir.File(c.name), c.size);
    EXPECT_EQ(os::FileSize(dir.File(c.name)), c.size);
  }
  EXPECT_EQ(os::FileSize(dir.File("missing")), std::nullopt);
  EXPECT_EQ(os::FileSize(dir.File("missing/below")), std::nullopt);
}

}  // namespace
