// Where an installer finds libpq on Windows: libpq.dll beside the program, else on the DLL search
// path, never in the working folder, where whoever may write there could plant one. The installer
// is a copy of the store's worker (which, as the program, does not import libpq.dll but loads it
// at its first use of the database) in a folder of its own, and reaches the test server through
// its client INI. Windows only: on Linux libpq.so.5 is the system's, which no test can take away.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/child_process.h"
#include "os/file_system.h"
#include "os/path.h"
#include "os/process.h"
#include "postgres_environment.h"
#include "store_workers.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The process works in `folder` for the scope, as an installer started from there would.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const fs::path& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
  ~ScopedWorkingFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(PostgresLibrary, IsLoadedFromBesideTheProgramAndNeverFromTheWorkingFolder) {
  TestServer().Query("DROP TABLE IF EXISTS shared_files", kDatabase);
  // The libpq.dll that the build put beside the test programs.
  const std::string libpq = os::JoinPath(os::FolderOf(os::ExecutablePath()), "libpq.dll");
  ASSERT_TRUE(os::FileExists(libpq)) << libpq;
  struct Case {
    const char* name;
    bool beside;          // libpq.dll lies beside the installer
    bool working_folder;  // and in the folder it works in
  } cases[] = {
      {"beside the program", true, false},
      {"nowhere", false, false},
      {"only in the working folder", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const std::string program = dir.File("program");
    const std::string work = dir.File("work");
    const std::string windir = dir.File("windows");
    for (const std::string& folder : {program, work, windir}) fs::create_directory(folder);
    const std::string worker = os::JoinPath(program, "installer.exe");
    fs::copy_file(POSTGRES_STORE_WORKER_PATH, worker);
    if (c.beside) fs::copy_file(libpq, os::JoinPath(program, "libpq.dll"));
    if (c.working_folder) fs::copy_file(libpq, os::JoinPath(work, "libpq.dll"));
    os::WriteFile(os::JoinPath(windir, "ORVClient.INI"),
                  "[SharedFiles]\r\nConnection=" + InstallerConnection() + "\r\n");

    const std::string errors = dir.File("errors.txt");
    ScopedWorkingFolder working(work);
    const os::ChildProcess::Status status =
        os::ChildProcess::Start({worker, "add", "W", "1"}, {{"windir", windir}}, {"", errors})
            .Wait();
    const std::string said = WorkerSaid(errors);
    if (c.beside) {
      EXPECT_TRUE(status.exited && status.code == 0) << Describe(status) << said;
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_TRUE(status.exited && status.code == 1) << Describe(status);
    const std::string beside = "store_worker: Cannot load libpq.dll: not beside the program (" +
                               os::JoinPath(program, "libpq.dll") + ": ";
    EXPECT_TRUE(said.starts_with(beside)) << said;
    EXPECT_NE(said.find(") nor on the DLL search path (", beside.size()), std::string::npos)
        << said;
    EXPECT_TRUE(said.ends_with("); put libpq.dll and the DLLs it needs beside the program\n"))
        << said;
  }
}

}  // namespace
#endif
