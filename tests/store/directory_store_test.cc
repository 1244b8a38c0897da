#include "store/directory_store.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "base/exceptions.h"
#include "holder_wait_cases.h"
#include "lock_take_cases.h"
#include "os/file_system.h"
#include "os/path.h"
#include "os/places.h"
#include "store/store.h"
#include "testkit/message_of.h"
#include "testkit/temp_dir.h"

namespace {

using testkit::MessageOf;
using testkit::TempDir;
namespace fs = std::filesystem;
using base::EInOutError;
using base::EOleSysError;
using store::DirectoryStore;
using State = store::Store::TakeState;
using Names = std::set<std::string>;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr char kName[] = "reportEvents.xml";
constexpr char kLock[] = "reportEvents.lck";

// The path of the UTF-8 text `path`, as the program names files: a std::string given to a path
// is read in the C library's narrow encoding, which is not UTF-8 on Windows.
fs::path Utf8Path(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

// The names in `folder`, hidden ones included, as UTF-8.
Names Entries(const fs::path& folder) {
  Names names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace(name.begin(), name.end());
  }
  return names;
}

#ifndef _WIN32
ino_t Inode(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat failed: " + path.string());
  return info.st_ino;
}
#endif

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
    store_.WriteSharedFile(kName, c.text);
    EXPECT_EQ(store_.ReadSharedFile(kName), c.text);
    EXPECT_EQ(os::ReadFile(PathOf(kName).string()), c.text);
  }
}

// A folder whose name is not ASCII, as a Windows share may well have: created, written, read,
// locked and waited for by its UTF-8 name, and named so in a message.
TEST(DirectoryStoreNames, AFolderWithANonAsciiNameServesAsAnyOther) {
  TempDir temp;
  const std::string folder =
      os::JoinPath(os::JoinPath(temp.path().string(), "r\xC3\xA8gles \xE2\x82\xAC"), "\xCE\xB1");
  DirectoryStore store(folder);
  store.WriteSharedFile(kName, "<ReportEvents />");
  EXPECT_EQ(store.ReadSharedFile(kName), "<ReportEvents />");
  EXPECT_EQ(os::ReadFile(os::JoinPath(folder, kName)), "<ReportEvents />");
  store::Store::Take take = store.TakeLock(kLock, "H\xC3\x96ST", false, nullptr);
  ASSERT_EQ(take.state, State::kTaken);
  EXPECT_EQ(store.ReadSharedFile(kLock), "H\xC3\x96ST");
  DirectoryStore other(folder);
  EXPECT_FALSE(other.WaitForHolder(kLock, 0ms).holder_gone);
  EXPECT_TRUE(take.hold->Release().still_held);
  EXPECT_TRUE(other.WaitForHolder(kLock, 0ms).holder_gone);
  EXPECT_EQ(Entries(Utf8Path(folder)),
            (Names{kName, kLock, ".reportEvents.xml.flock", ".reportEvents.lck.flock",
                   ".reportEvents.lck.live"}));
  fs::create_directory(Utf8Path(os::JoinPath(folder, "x")));
  EXPECT_EQ(
      MessageOf<EInOutError>([&] { store.WriteSharedFile("x", ""); }),
      "Cannot rename a temporary file to \"" + os::JoinPath(folder, "x") + "\": Is a directory");
}

TEST_F(DirectoryStoreTest, RefusesNamesThatAreNoPlainFileName) {
  const std::string names[] = {"",    ".",  "..",    "../escape", "/etc/passwd",
                               "a/b", "a/", "a\0b"s, ".hidden",   ".reportEvents.xml.flock"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string refusal = "Invalid shared file name \"" + name + "\"";
    EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.ReadSharedFile(name); }), refusal);
    EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.WriteSharedFile(name, "x"); }), refusal);
    EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.TakeLock(name, "x", false, nullptr); }),
              refusal);
    EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.WaitForHolder(name, 0ms); }), refusal);
  }
  // Refused before anything was touched: not even the store's own folder exists.
  EXPECT_TRUE(fs::is_empty(temp_.path()));
  // A hold refuses them too, and writes nothing.
  const store::Store::Take take = store_.TakeLock(kLock, "x", false, nullptr);
  ASSERT_NE(take.hold, nullptr);
  const store::TextSource text = [](const auto& sink) { sink("x"); };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MessageOf<EOleSysError>([&] { take.hold->Write(name, text); }),
              "Invalid shared file name \"" + name + "\"");
  }
  EXPECT_EQ(Entries(folder_), (Names{kLock, ".reportEvents.lck.flock", ".reportEvents.lck.live"}));
}

TEST_F(DirectoryStoreTest, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  store_.WriteSharedFile(kName, "old");
#ifndef _WIN32
  // POSIX only: inodes, and a reader that keeps the file open while it is replaced (which a
  // Windows reader that does not share deletion forbids).
  ino_t old_file = Inode(PathOf(kName));
  ino_t lock_file = Inode(PathOf(".reportEvents.xml.flock"));
  // A reader that opened the old text keeps reading it whole: the write made a new file.
  std::ifstream reader(PathOf(kName), std::ios::binary);
#endif

  store_.WriteSharedFile(kName, "new text");

#ifndef _WIN32
  std::string seen;
  std::getline(reader, seen);
  EXPECT_EQ(seen, "old");
  EXPECT_NE(Inode(PathOf(kName)), old_file);
  // The lock stays on one inode, so every client keeps locking the same file.
  EXPECT_EQ(Inode(PathOf(".reportEvents.xml.flock")), lock_file);
#endif
  EXPECT_EQ(os::ReadFile(PathOf(kName).string()), "new text");
  EXPECT_EQ(Entries(folder_), (Names{kName, ".reportEvents.xml.flock"}));
}

#ifndef _WIN32
// POSIX only: file modes and the umask.
TEST_F(DirectoryStoreTest, GivesNewFilesTheModeThatTheUmaskAllows) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  store_.WriteSharedFile(kName, "x");
  struct stat info;
  ASSERT_EQ(::stat(PathOf(kName).c_str(), &info), 0);
  // Not mkstemp's 0600: installers of other users must read the store too.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}
#endif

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
  store::Store::Take take = store_.TakeLock(kLock, "HOST-A", false, nullptr);
  EXPECT_EQ(take.state, State::kTaken);
  EXPECT_EQ(take.previous_holder, "");
  EXPECT_EQ(store_.ReadSharedFile(kLock), "HOST-A");
  std::unique_ptr<store::Store::Hold> first = std::move(take.hold);

  // Taken: another installer of the folder is told the holder, and the file is left alone.
  DirectoryStore other(folder_.string());
#ifndef _WIN32
  ino_t taken = Inode(PathOf(kLock));
#endif
  take = other.TakeLock(kLock, "HOST-B", false, nullptr);
  EXPECT_EQ(take.state, State::kHeldByLiveHolder);
  EXPECT_EQ(take.previous_holder, "HOST-A");
  EXPECT_EQ(take.hold, nullptr);
  EXPECT_EQ(store_.ReadSharedFile(kLock), "HOST-A");
#ifndef _WIN32
  EXPECT_EQ(Inode(PathOf(kLock)), taken);
#endif

  // Freed: free again.
  EXPECT_TRUE(first->Release().still_held);
  take = other.TakeLock(kLock, "HOST-B", false, nullptr);
  EXPECT_EQ(take.state, State::kTaken);
  EXPECT_EQ(store_.ReadSharedFile(kLock), "HOST-B");
  EXPECT_TRUE(take.hold->Release().still_held);
  // The sign of life is a file of its own beside the lock's, also never replaced.
  EXPECT_EQ(Entries(folder_), (Names{kLock, ".reportEvents.lck.flock", ".reportEvents.lck.live"}));

  lock_take_cases::ExpectLockTakes(store_, other, store::kNamelessHolder);
}

// A waiter blocks on the ".live" flock of a holder at work, which another object of this process
// holds as another process would (flock locks are the open file's); it wakes when the holder
// lets go, with the flock, which its take then uses.
TEST_F(DirectoryStoreTest, WaitsForTheHolderOnItsSignOfLife) {
  DirectoryStore other(folder_.string());
  EXPECT_TRUE(other.WaitForHolder(kLock, 0ms).holder_gone);  // no folder yet
  EXPECT_EQ(other.WaitForHolder(kLock, 0ms).won, nullptr);   // and nothing won
  store::Store::Take take = store_.TakeLock(kLock, "HOST-A", false, nullptr);
  EXPECT_EQ(take.state, State::kTaken);
  EXPECT_FALSE(other.WaitForHolder(kLock, 0ms).holder_gone);  // held: no wait
  EXPECT_TRUE(take.hold->Release().still_held);

  holder_wait_cases::ExpectHolderWaits(store_, other);
  DirectoryStore third(folder_.string());
  holder_wait_cases::ExpectOneWaiterWinsEachRelease(store_, other, third, store::kNamelessHolder);
  // A sign of life that a wait won and no take used goes with the Wait that owns it.
  std::optional<store::Store::Wait> won = other.WaitForHolder(kLock, std::chrono::seconds(30));
  ASSERT_TRUE(won->holder_gone);
  EXPECT_FALSE(third.WaitForHolder(kLock, 0ms).holder_gone);
  won.reset();
  store::Store::Wait wait = third.WaitForHolder(kLock, 0ms);
  EXPECT_TRUE(wait.holder_gone);
  take = third.TakeLock(kLock, "HOST-C", false, std::move(wait.won));
  EXPECT_EQ(take.state, State::kTaken);
  EXPECT_TRUE(take.hold->Release().still_held);
  EXPECT_EQ(Entries(folder_), (Names{kLock, ".reportEvents.lck.flock", ".reportEvents.lck.live"}));
}

// The folder of `opened`; "" when it is no folder store.
std::string FolderOf(const std::unique_ptr<store::Store>& opened) {
  auto* folder_store = dynamic_cast<DirectoryStore*>(opened.get());
  return folder_store == nullptr ? "" : folder_store->Folder();
}

TEST(OpenStore, OpensTheFolderTheSettingsNameOrElseTheDefaultOne) {
  struct Case {
    const char* name;
    store::StoreSettings settings;
    std::string folder;
  } cases[] = {
      {"named folder",
       {.connection = "", .connection_name = "", .directory = "/srv/rules"},
       "/srv/rules"},
      {"no folder",
       {.connection = "", .connection_name = "", .directory = ""},
       os::DefaultSharedFilesFolder()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FolderOf(store::OpenStore(c.settings)), c.folder);
  }
  // Opening touches nothing.
  EXPECT_FALSE(fs::exists("/srv/rules"));
}

}  // namespace
