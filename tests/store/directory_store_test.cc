#include "store/directory_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "base/exceptions.h"
#include "machine/client_ini.h"
#include "os/file_system.h"
#include "os/process.h"
#include "store/shared_file_service.h"
#include "testkit/message_of.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"

namespace {

using testkit::MessageOf;
using testkit::ScopedEnvironment;
using testkit::TempDir;
namespace fs = std::filesystem;
using base::EInOutError;
using base::EOleSysError;
using store::DirectoryStore;
using Names = std::set<std::string>;
using namespace std::string_literals;

constexpr char kName[] = "reportEvents.xml";

// The names in `folder`, hidden ones included.
Names Entries(const fs::path& folder) {
  Names names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

ino_t Inode(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat failed: " + path.string());
  return info.st_ino;
}

// A store whose folder, two levels below a fresh temporary folder, does not exist yet.
class DirectoryStoreTest : public testing::Test {
 protected:
  DirectoryStoreTest() : folder_(temp_.path() / "shared" / "files"), store_(folder_.string()) {}

  fs::path PathOf(const std::string& name) const { return folder_ / name; }

  TempDir temp_;
  const fs::path folder_;
  DirectoryStore store_;
};

TEST_F(DirectoryStoreTest, ReadsANameNeverWrittenAsEmptyWithoutCreatingAnything) {
  EXPECT_EQ(store_.ReadSharedFile(kName), "");
  EXPECT_TRUE(fs::is_empty(temp_.path()));

  store_.WriteSharedFile("other", "x");
  EXPECT_EQ(store_.ReadSharedFile(kName), "");
  EXPECT_EQ(Entries(folder_), (Names{"other", ".other.flock"}));
}

TEST_F(DirectoryStoreTest, ReadsBackWhatWasWritten) {
  std::string large;
  for (int i = 0; large.size() < 5 * 1024 * 1024; ++i) {
    large += "<rule ruleId=\"" + std::to_string(i) + "\" provider=\"\xC3\xA9\"/>\n";
  }
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"text", "<ReportEvents />"},
      {"empty", ""},
      {"several megabytes", large},
      {"shorter after longer, no old tail", "short"},
      {"NUL and line ends kept", std::string("a\0b\r\n", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store_.WriteSharedFile(kName, c.text), 0);
    EXPECT_EQ(store_.ReadSharedFile(kName), c.text);
    EXPECT_EQ(os::ReadFile(PathOf(kName)), c.text);
  }
}

TEST_F(DirectoryStoreTest, RefusesNamesThatAreNoPlainFileName) {
  const std::string names[] = {"",    ".",  "..",    "../escape", "/etc/passwd",
                               "a/b", "a/", "a\0b"s, ".hidden",   ".reportEvents.xml.flock"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string refusal = "Invalid shared file name \"" + name + "\"";
    EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.ReadSharedFile(name); }), refusal);
    EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.WriteSharedFile(name, "x"); }), refusal);
    EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.TakeIfFree(name, "x"); }), refusal);
  }
  // Refused before anything was touched: not even the store's own folder exists.
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(DirectoryStoreTest, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  store_.WriteSharedFile(kName, "old");
  ino_t old_file = Inode(PathOf(kName));
  ino_t lock_file = Inode(PathOf(".reportEvents.xml.flock"));
  // A reader that opened the old text keeps reading it whole: the write made a new file.
  std::ifstream reader(PathOf(kName), std::ios::binary);

  store_.WriteSharedFile(kName, "new text");

  std::string seen;
  std::getline(reader, seen);
  EXPECT_EQ(seen, "old");
  EXPECT_NE(Inode(PathOf(kName)), old_file);
  // The lock stays on one inode, so every client keeps locking the same file.
  EXPECT_EQ(Inode(PathOf(".reportEvents.xml.flock")), lock_file);
  EXPECT_EQ(Entries(folder_), (Names{kName, ".reportEvents.xml.flock"}));
}

TEST_F(DirectoryStoreTest, GivesNewFilesTheModeThatTheUmaskAllows) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  store_.WriteSharedFile(kName, "x");
  struct stat info;
  ASSERT_EQ(::stat(PathOf(kName).c_str(), &info), 0);
  // Not mkstemp's 0600: installers of other users must read the store too.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(DirectoryStoreTest, AFailedWriteLeavesNoTemporaryFile) {
  // A folder in the name's place makes the final rename fail after the text was written.
  fs::create_directories(PathOf(kName) / "inside");
  EXPECT_EQ(MessageOf<EInOutError>([&] { store_.WriteSharedFile(kName, "text"); }),
            "Cannot rename a temporary file to \"" + PathOf(kName).string() + "\": Is a directory");
  EXPECT_EQ(Entries(folder_), (Names{kName, ".reportEvents.xml.flock"}));
  EXPECT_EQ(Entries(PathOf(kName)), (Names{"inside"}));
}

TEST_F(DirectoryStoreTest, FailsWhenTheFolderIsAFile) {
  fs::create_directories(folder_.parent_path());
  std::ofstream(folder_) << "not a folder";
  // Not "": a store that cannot be reached is no store without files.
  EXPECT_EQ(MessageOf<EInOutError>([&] { store_.ReadSharedFile(kName); }),
            "Cannot open \"" + PathOf(kName).string() + "\" for reading: Not a directory");
  std::string refusal = MessageOf<EInOutError>([&] { store_.WriteSharedFile(kName, "x"); });
  EXPECT_TRUE(refusal.starts_with("Cannot create the folder \"" + folder_.string() + "\": "))
      << refusal;
}

TEST_F(DirectoryStoreTest, TakesAFreeLockAndReportsTheHolderOfATakenOne) {
  // Never written: free. The take creates the folder as a write does.
  EXPECT_EQ(store_.TakeIfFree("reportEvents.lck", "HOST-A"), "");
  EXPECT_EQ(store_.ReadSharedFile("reportEvents.lck"), "HOST-A");

  // Taken: the holder is returned and the file is left alone.
  ino_t taken = Inode(PathOf("reportEvents.lck"));
  EXPECT_EQ(store_.TakeIfFree("reportEvents.lck", "HOST-B"), "HOST-A");
  EXPECT_EQ(store_.ReadSharedFile("reportEvents.lck"), "HOST-A");
  EXPECT_EQ(Inode(PathOf("reportEvents.lck")), taken);

  // Emptied: free again.
  store_.WriteSharedFile("reportEvents.lck", "");
  EXPECT_EQ(store_.TakeIfFree("reportEvents.lck", "HOST-B"), "");
  EXPECT_EQ(store_.ReadSharedFile("reportEvents.lck"), "HOST-B");
  EXPECT_EQ(Entries(folder_), (Names{"reportEvents.lck", ".reportEvents.lck.flock"}));
}

TEST_F(DirectoryStoreTest, NeedsNoPreparationBeyondSelectorZero) {
  store_.PrepareService(0);
  EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.PrepareService(1); }),
            "The shared file service offers no selector 1");
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

// The folder of the store that `service` is; "" when it is no folder store.
std::string FolderOf(const std::unique_ptr<os::ComObject>& service) {
  auto* store = dynamic_cast<DirectoryStore*>(service.get());
  return store == nullptr ? "" : store->Folder();
}

TEST(CreateSharedFileService, TakesTheFolderFromTheClientIni) {
  TempDir temp;
  std::string ini = temp.File("ORVClient.INI");
  struct Case {
    const char* name;
    std::optional<std::string> ini_text;  // nullopt: no INI file
    std::string folder;
  } cases[] = {
      {"named folder", "[General]\r\nX=1\r\n[SharedFiles]\r\nDirectory=/srv/rules\r\n",
       "/srv/rules"},
      {"no INI file", std::nullopt, store::kDefaultSharedFilesDirectory},
      {"no section", "[General]\r\nDirectory=/srv/rules\r\n", store::kDefaultSharedFilesDirectory},
      {"empty key", "[SharedFiles]\r\nDirectory=\r\n", store::kDefaultSharedFilesDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ini);
    if (c.ini_text) std::ofstream(ini, std::ios::binary) << *c.ini_text;
    EXPECT_EQ(FolderOf(store::CreateSharedFileServiceFromIni(ini)), c.folder);
  }
  EXPECT_FALSE(fs::exists("/srv/rules"));
}

TEST(CreateSharedFileService, ReadsTheClientIniInTheWindowsFolder) {
  TempDir temp;
  std::string folder = temp.File("store");
  std::ofstream(temp.path() / "ORVClient.INI") << "[SharedFiles]\nDirectory=" << folder << "\n";
  ScopedEnvironment windir("windir", temp.path().string());
  EXPECT_EQ(FolderOf(machine::CreateSharedFileService()), folder);
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
