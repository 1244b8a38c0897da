#include "os/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "os/local_file_system.h"
#include "os/path.h"
#include "testkit/awkward_paths.h"
#include "testkit/message_of.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"
#ifndef _WIN32
#include "testkit/socket_file.h"
#endif

namespace {

using testkit::MessageOf;

// A device that every system has, and on Windows a pipe that no server offers.
#ifdef _WIN32
constexpr char kDevice[] = "NUL";
constexpr char kPipe[] = "\\\\.\\pipe\\rri-test-nobody-serves";
#else
constexpr char kDevice[] = "/dev/null";
#endif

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
    const char* path = nullptr;  // in place of one in the folder, which `make` then ignores
  } cases[] = {
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       "Cannot read \"$PATH\": a folder, not a regular file", EISDIR},
      {"nothing", [](const std::string&) {},
       "Cannot open \"$PATH\" for reading: No such file or directory", ENOENT},
      {"missing folder/file", [](const std::string&) {},
       "Cannot open \"$PATH\" for reading: No such file or directory", ENOENT},
      {"a file/on the way",
       [](const std::string& path) { os::WriteFile(std::string(os::FolderOf(path)), "x"); },
       "Cannot open \"$PATH\" for reading: Not a directory", ENOTDIR},
#ifdef _WIN32
      // Windows: a character device by its name, and a pipe, which is not even opened.
      {"a device", [](const std::string&) {}, "Cannot read \"$PATH\": a device, not a regular file",
       EINVAL, kDevice},
      {"a pipe", [](const std::string&) {}, "Cannot read \"$PATH\": a FIFO, not a regular file",
       EINVAL, kPipe},
#else
      // POSIX systems: special files where a file is expected.
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
       "Cannot read \"$PATH\": a FIFO, not a regular file", EINVAL},
      {"a device",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
       "Cannot read \"$PATH\": a device, not a regular file", EINVAL},
      {"a socket", testkit::MakeSocketFile, "Cannot read \"$PATH\": a socket, not a regular file",
       ENXIO},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path ? c.path : dir.File(c.name);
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
    std::string problem;         // what follows "<operation>: "; "" when the write succeeds
    const char* path = nullptr;  // in place of one in the folder, which `make` then ignores
  } cases[] = {
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       "Is a directory"},
      {"a device", [](const std::string&) {}, "", kDevice},
#ifdef _WIN32
      // Windows: a pipe is never opened, so no server can keep the write waiting.
      {"a pipe", [](const std::string&) {}, "a FIFO, not a regular file", kPipe},
#else
      // POSIX systems: special files that an open would wait on or refuses.
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
       "a FIFO, not a regular file"},
      {"a socket", testkit::MakeSocketFile, "a socket, not a regular file"},
#endif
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
      const std::string path =
          c.path ? c.path : dir.File(std::string(c.name) + " " + operation.operation);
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

// A file beyond the limit is refused before anything is read, with its own text.
TEST(ReadFile, RefusesAFileLargerThanItsLimit) {
  testkit::TempDir dir;
  const std::string path = dir.File("large");
  testkit::MakeSparseFile(path, os::kMaxReadSize + 1);
  try {
    os::ReadFile(path);
    ADD_FAILURE() << "no exception";
  } catch (const base::EInOutError& error) {
    EXPECT_EQ(error.Message(), "Cannot read \"" + path + "\": larger than 1 GiB");
    EXPECT_EQ(error.ErrorCode(), EFBIG);
  }
  testkit::MakeSparseFile(path, 3);
  EXPECT_EQ(os::ReadFile(path), std::string(3, '\0'));
}

// WriteAll writes every byte as it is to a descriptor of the C run time, line ends included
// (which a Windows descriptor in text mode would change).
TEST(WriteAll, WritesTheBytesAsTheyAre) {
  testkit::TempDir dir;
  const std::string path = dir.File("written");
  const std::string data = "line\nand\r\nmore" + std::string(100000, 'x');
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  os::WriteAll(fd, data, path);
  ::close(fd);
  EXPECT_EQ(os::ReadFile(path), data);
  EXPECT_EQ(MessageOf<base::EInOutError>([&] {
              os::WriteAll(fd, "x", path);
            }).rfind("Cannot write to \"" + path + "\": ", 0),
            0u);
}

// Every function takes the paths that a user's settings may hold: names beyond ASCII, paths
// longer than Windows' old limit of 260 characters, and '/' between the parts (which Windows
// reads as '\\').
TEST(Paths, NonAsciiLongAndSlashedPathsWorkThroughout) {
  testkit::TempDir dir;
  for (const testkit::AwkwardFolder& c : testkit::AwkwardFolders()) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir.File(c.folder);
    const std::string file = os::JoinPath(folder, "Bericht-\u00f6.xml");
    os::CreateFolders(folder);
    os::CreateFolders(folder);  // there already: fine
    EXPECT_EQ(os::NonRegularFileKind(folder), "a folder");
    EXPECT_FALSE(os::FileExists(file));
    os::WriteFile(file, "<a/>");
    os::AppendToFile(file, "\n");
    EXPECT_TRUE(os::FileExists(file));
    EXPECT_EQ(os::NonRegularFileKind(file), std::nullopt);
    EXPECT_EQ(os::ReadFile(file), "<a/>\n");
    EXPECT_EQ(os::FileSize(file), 5u);
    EXPECT_EQ(os::WhyUnreadable(file), std::nullopt);
    EXPECT_EQ(os::ReadRefusal(file), std::nullopt);
    EXPECT_EQ(os::RefusesWrites(os::JoinPath(folder, "not yet/there")), std::nullopt);
    const std::string renamed = os::JoinPath(folder, "\u00fcber.xml");
    os::WriteFile(renamed, "replaced");
    ASSERT_TRUE(os::RenameFile(file, renamed));
    EXPECT_FALSE(os::FileExists(file));
    EXPECT_EQ(os::ReadFile(renamed), "<a/>\n");
    EXPECT_TRUE(os::CreateFileWithAccess(file, os::FileAccess{0644, 0}));
    EXPECT_FALSE(os::CreateFileWithAccess(file, os::FileAccess{0644, 0}));
    EXPECT_EQ(os::ReadFile(file), "");
  }
}

// Absence is told apart from every other failure: ENOENT only when nothing is there, and the
// questions that look (never throwing) answer "nothing in the way" for a missing file.
TEST(Paths, WhatIsMissingIsNothingInTheWay) {
  testkit::TempDir dir;
  os::WriteFile(dir.File("file"), "x");
  for (const std::string& path : {dir.File("missing"), dir.File("missing/below")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(os::FileExists(path));
    EXPECT_EQ(os::NonRegularFileKind(path), std::nullopt);
    EXPECT_EQ(os::WhyUnreadable(path), std::nullopt);
    EXPECT_EQ(os::ReadRefusal(path), std::nullopt);
    EXPECT_EQ(os::RefusesWrites(path), std::nullopt);
    EXPECT_FALSE(os::RenameFile(path, dir.File("elsewhere")));
    EXPECT_EQ(errno, ENOENT);
  }
  EXPECT_EQ(os::NonRegularFileKind(dir.path().string()), "a folder");
  EXPECT_EQ(os::NonRegularFileKind(kDevice), "a device");
  EXPECT_FALSE(os::FileExists(kDevice));
}

#ifdef _WIN32
// Windows: a folder on a share is not local, whether named by its server or by the long form;
// the scratch folder's drive is.
TEST(LocalFileSystem, ASharedFolderIsNotLocal) {
  testkit::TempDir dir;
  EXPECT_TRUE(os::IsOnLocalFileSystem(dir.path().string()));
  EXPECT_FALSE(os::IsOnLocalFileSystem("\\\\server\\share\\folder"));
  EXPECT_FALSE(os::IsOnLocalFileSystem("\\\\?\\UNC\\server\\share\\folder"));
}
#endif

// A file where a folder is to be made stops CreateFolders with the system's reason.
TEST(CreateFolders, AFileInTheWayIsNamed) {
  testkit::TempDir dir;
  os::WriteFile(dir.File("file"), "x");
  for (const std::string& path : {dir.File("file"), dir.File("file/below")}) {
    SCOPED_TRACE(path);
    const std::string message = MessageOf<base::EInOutError>([&] { os::CreateFolders(path); });
    EXPECT_TRUE(message.starts_with("Cannot create the folder \"" + path + "\": ")) << message;
  }
  EXPECT_EQ(os::ReadFile(dir.File("file")), "x");
}

}  // namespace
