// The built program meets a lock that names this computer with no sign of life: an installer of
// this computer that ended left it, and in a folder on this computer's own disk it is broken at
// once, not after the 30.5 s that a lock named by another computer waits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "machine/settings.h"
#include "os/file_system.h"
#include "program_machine.h"

namespace {

using namespace std::chrono_literals;

TEST(LockOfThisComputer, LeftBehindInALocalFolderIsBrokenAtOnce) {
  Machine machine;
  machine.WriteClientIni("[Practice1]\nPractice_Code=A\n");
  const std::string name = machine::LockHolderName();
  os::CreateFolders(machine.Expand("$DIR/shared"));
  os::WriteFile(machine.Expand("$DIR/shared/reportEvents.lck"), name);

  const auto began = std::chrono::steady_clock::now();
  const Machine::Result result = machine.Run({"$UPDATE"});

  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stderr_text,
            "report-rule-installer: Broke the lock on the shared rule "
            "document that " +
                name + " left behind\n");
  EXPECT_EQ(machine.StoredCodes(), Strings{"A"});
  EXPECT_EQ(os::ReadFile(machine.Expand("$DIR/shared/reportEvents.lck")), "");
}

}  // namespace
