// Replacing a file in one step (os::ReplaceFileDurably), on real files in a temp folder: what a
// reader sees, and what a failure leaves. Whether the syncs reach the disk cannot be seen from
// here; what can be seen is that the replacement is whole or not there at all, and that no
// temporary file stays behind.
#include "os/durable_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "os/path.h"
#include "testkit/awkward_paths.h"
#include "testkit/message_of.h"
#include "testkit/temp_dir.h"
#ifndef _WIN32
#include "os/unique_fd.h"
#endif

namespace {

namespace fs = std::filesystem;
using testkit::MessageOf;
using testkit::TempDir;
using Strings = std::vector<std::string>;

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// A source that hands out `pieces` in turn.
os::TextSource Pieces(Strings pieces) {
  return [pieces = std::move(pieces)](const std::function<void(std::string_view)>& sink) {
    for (const std::string& piece : pieces) sink(piece);
  };
}

// A source that hands out `pieces` and then throws.
os::TextSource PiecesThenThrow(Strings pieces) {
  return [pieces = std::move(pieces)](const std::function<void(std::string_view)>& sink) {
    for (const std::string& piece : pieces) sink(piece);
    throw base::Exception("the source failed");
  };
}

// The names in the folder at `folder` (an absolute path, UTF-8, long or not), sorted.
Strings NamesIn(const std::string& folder) {
  Strings names;
#ifdef _WIN32
  // The C++ library's listing stops at 260 characters; the prefix "\\?\" lifts the limit.
  std::wstring pattern =
      L"\\\\?\\" + fs::path(std::u8string(folder.begin(), folder.end())).wstring();
  std::replace(pattern.begin(), pattern.end(), L'/', L'\\');
  pattern += L"\\*";
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::u8string name = fs::path(found.cFileName).u8string();
    if (name != u8"." && name != u8"..") names.emplace_back(name.begin(), name.end());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
#else
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
#endif
  std::sort(names.begin(), names.end());
  return names;
}

class DurableFileTest : public ::testing::Test {
 protected:
  // The names in the temp folder, sorted.
  Strings Names() const { return NamesIn(dir_.path().string()); }

  TempDir dir_;
  const std::string path_ = dir_.File("document.xml");
};

TEST_F(DurableFileTest, TheFileHoldsTheSourcesTextWholeAndNothingElseStays) {
  std::string many_small;
  Strings small_pieces;
  for (int i = 0; i < 3000; ++i) {
    small_pieces.push_back(std::string(1000, static_cast<char>('a' + i % 26)));
    many_small += small_pieces.back();
  }
  const std::string large(2 * kMegabyte + 7, 'L');
  const struct {
    const char* name;
    const char* before;  // null: no file there yet
    Strings pieces;
    std::string text;
  } cases[] = {
      {"a new file", nullptr, {"<a/>"}, "<a/>"},
      {"over an old file", "old text", {"new", " ", "text"}, "new text"},
      {"no text at all", "old text", {}, ""},
      {"three megabytes in small pieces", "old", small_pieces, many_small},
      {"a piece larger than a write, between small ones",
       "old",
       {"<", large, ">"},
       "<" + large + ">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    if (c.before) os::WriteFile(path_, c.before);
    os::ReplaceFileDurably(path_, Pieces(c.pieces));
    EXPECT_EQ(os::ReadFile(path_), c.text);
    EXPECT_EQ(Names(), Strings{"document.xml"});
  }
}

// Readers that read the file over and over while it is replaced never keep the replace out, and
// each sees the old text or the new one whole.
TEST_F(DurableFileTest, ReadersMeanwhileSeeOneTextWholeAndNeverKeepTheReplaceOut) {
  const std::string old_text(100000, 'o');
  const std::string new_text(150000, 'n');
  os::WriteFile(path_, old_text);
  std::atomic<bool> done = false;
  std::atomic<int> reads = 0;
  std::atomic<int> torn = 0;
  std::atomic<int> failed = 0;
  constexpr int kReaders = 3;
  std::vector<std::thread> readers;
  readers.reserve(kReaders);
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        try {
          const std::string text = os::ReadFile(path_);
          if (text != old_text && text != new_text) ++torn;
        } catch (const base::EInOutError&) {
          ++failed;
        }
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  std::string failure;
  try {
    for (int i = 0; i < 100; ++i) {
      os::ReplaceFileDurably(path_, Pieces({i % 2 == 0 ? new_text : old_text}));
    }
  } catch (const base::EInOutError& error) {
    failure = error.Message();
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(Names(), Strings{"document.xml"});
}

#ifdef _WIN32
// Whether the system renames as POSIX systems do (SetFileInformationByHandle's FileRenameInfoEx
// with FILE_RENAME_FLAG_POSIX_SEMANTICS, class 22), which lets a file that a reader has open be
// replaced: tried on a new file at `path`, renamed to a name of its own.
bool RenamesOpenFiles(const std::string& path) {
  os::WriteFile(path, "");
  const std::wstring wide = std::filesystem::path(path).wstring();
  const HANDLE file =
      ::CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::wstring renamed = wide + L".renamed";
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + renamed.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->FileNameLength = static_cast<DWORD>(renamed.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, renamed.data(), info->FileNameLength);
  const bool renames = ::SetFileInformationByHandle(
      file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), info, static_cast<DWORD>(buffer.size()));
  ::CloseHandle(file);
  std::filesystem::remove(renames ? renamed : wide);
  return renames;
}

// Windows: a reader that has the old file open (as this program opens every file, letting
// others delete and rename it) goes on reading it whole, and the new one is another file.
TEST_F(DurableFileTest, AReaderOfTheOldFileKeepsItAndTheNewOneIsAFileOfItsOwn) {
  if (!RenamesOpenFiles(dir_.File("probe"))) {
    GTEST_SKIP() << "this system cannot rename over a file that is open (Wine; Windows before "
                    "10 1607, and FAT volumes)";
  }
  os::WriteFile(path_, "old text");
  const std::wstring wide = std::filesystem::path(path_).wstring();
  const HANDLE reader = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION old_file;
  ASSERT_TRUE(::GetFileInformationByHandle(reader, &old_file));

  os::ReplaceFileDurably(path_, Pieces({"new text"}));

  char buffer[64] = {};
  DWORD read = 0;
  EXPECT_TRUE(::ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "old text");
  ::CloseHandle(reader);
  EXPECT_EQ(os::ReadFile(path_), "new text");
  const HANDLE now =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(now, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION new_file;
  EXPECT_TRUE(::GetFileInformationByHandle(now, &new_file));
  ::CloseHandle(now);
  EXPECT_FALSE(new_file.nFileIndexLow == old_file.nFileIndexLow &&
               new_file.nFileIndexHigh == old_file.nFileIndexHigh);
}
#else
// POSIX systems: a reader that has the old file open goes on reading it whole; the new one is
// another file, with the mode a new file gets (0666 less the umask), not the old one's.
TEST_F(DurableFileTest, AReaderOfTheOldFileKeepsItAndTheNewOneIsAFileOfItsOwn) {
  os::WriteFile(path_, "old text");
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  const os::UniqueFd reader(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reader);
  struct stat old_file;
  ASSERT_EQ(::fstat(reader.get(), &old_file), 0);

  os::ReplaceFileDurably(path_, Pieces({"new text"}));

  char buffer[64] = {};
  EXPECT_EQ(::pread(reader.get(), buffer, sizeof buffer, 0), 8);
  EXPECT_EQ(std::string(buffer), "old text");
  struct stat new_file;
  ASSERT_EQ(::stat(path_.c_str(), &new_file), 0);
  EXPECT_NE(new_file.st_ino, old_file.st_ino);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(new_file.st_mode & 07777, 0666 & ~mask);
}

// POSIX systems (links on Windows need a privilege): a symbolic link is replaced through: the
// file it points to, in its own folder, gets the new text (and a new file's mode), the link
// stays a link, and no temporary file stays in either folder.
TEST_F(DurableFileTest, ALinkStaysAndTheFileItPointsToIsReplaced) {
  const TempDir elsewhere;
  const std::string target = elsewhere.File("stored.xml");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string> > links;  // each link and what it holds
    bool target_there;
  } cases[] = {
      {"an absolute link", {{path_, target}}, true},
      {"a relative link",
       {{path_, "../" + elsewhere.path().filename().string() + "/stored.xml"}},
       true},
      {"a chain of links, the last relative in its own folder",
       {{path_, elsewhere.File("middle.xml")}, {elsewhere.File("middle.xml"), "stored.xml"}},
       true},
      {"a link that points nowhere yet", {{path_, target}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(elsewhere.path());
    fs::create_directory(elsewhere.path());
    fs::remove(path_);
    if (c.target_there) {
      os::WriteFile(target, "old text");
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
    for (const auto& [link, points_to] : c.links) fs::create_symlink(points_to, link);

    os::ReplaceFileDurably(path_, Pieces({"new ", "text"}));

    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(fs::read_symlink(path_).string(), c.links[0].second);
    EXPECT_EQ(os::ReadFile(target), "new text");
    EXPECT_EQ(os::ReadFile(path_), "new text");
    struct stat replaced;
    ASSERT_EQ(::stat(target.c_str(), &replaced), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(replaced.st_mode & 07777, 0666 & ~mask);
    EXPECT_EQ(Names(), Strings{"document.xml"});
    EXPECT_EQ(NamesIn(elsewhere.path().string()),
              c.links.size() == 1 ? Strings{"stored.xml"} : (Strings{"middle.xml", "stored.xml"}));
  }
}
#endif

// The file's folder may have a name beyond ASCII, a path beyond 260 characters, or '/' between
// its parts: the temporary file goes beside the file all the same, and does not stay.
TEST_F(DurableFileTest, ReplacesAFileWhateverItsPath) {
  for (const testkit::AwkwardFolder& c : testkit::AwkwardFolders()) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_.File(c.folder);
    os::CreateFolders(folder);
    const std::string path = os::JoinPath(folder, "Bericht-\u00f6.xml");
    os::ReplaceFileDurably(path, Pieces({"first"}));
    os::ReplaceFileDurably(path, Pieces({"sec", "ond"}));
    EXPECT_EQ(os::ReadFile(path), "second");
    EXPECT_EQ(NamesIn(folder), Strings{"Bericht-\u00f6.xml"});
  }
}

// Whatever fails, the old file stays as it was and the temporary file goes.
TEST_F(DurableFileTest, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
  const struct {
    const char* name;
    os::TextSource source;
  } cases[] = {
      {"the source fails before its first piece", PiecesThenThrow({})},
      {"the source fails after two megabytes",
       PiecesThenThrow({std::string(kMegabyte, 'x'), std::string(kMegabyte, 'y')})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::WriteFile(path_, "old text");
    EXPECT_EQ(MessageOf<base::Exception>([&] { os::ReplaceFileDurably(path_, c.source); }),
              "the source failed");
    EXPECT_EQ(os::ReadFile(path_), "old text");
    EXPECT_EQ(Names(), Strings{"document.xml"});
  }
}

TEST_F(DurableFileTest, APlaceThatCannotTakeTheFileIsNamed) {
  const std::string folder = dir_.File("folder");
  fs::create_directory(folder);
  os::WriteFile(os::JoinPath(folder, "inside"), "kept");
  const struct {
    const char* name;
    std::string path;
    std::string error;
    Strings names;  // in the temp folder afterwards
  } cases[] = {
      {"a folder in the file's place",
       folder,
       "Cannot rename a temporary file to \"" + folder + "\": Is a directory",
       {"folder"}},
      {"a folder that is not there",
       dir_.File("missing/document.xml"),
       "Cannot create a temporary file \"" +
           os::JoinPath(dir_.File("missing"), ".document.xml.tmp.XXXXXX") +
           "\": No such file or directory",
       {"folder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        MessageOf<base::EInOutError>([&] { os::ReplaceFileDurably(c.path, Pieces({"new text"})); }),
        c.error);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(os::ReadFile(os::JoinPath(folder, "inside")), "kept");
  }
}

}  // namespace
