// The bundled example (examples/) run by the built program for both practices of its machine:
// what it prints, the document it leaves and its log's lines are the same bytes on every
// platform, log lines ended by CR LF everywhere, but for the date and time that starts each log
// line, which is in the platform's and the user's forms. The machine is the example's but for its
// handler, the recording one, and the log's level, Debug, so that the log has lines to compare.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "os/file_system.h"
#include "program_machine.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"

namespace {

TEST(Example, RunOfBothPracticesGivesTheSameOutputDocumentAndLogEverywhere) {
  const std::string examples = RRI_TEST_DATA_DIR "/../../examples";
  Machine machine;
  machine.WriteClientIni(
      "[Practice1]\nPractice_Code=NORTH\n[Practice2]\nPractice_Code=SOUTH\n"
      "[Logging]\nLevel=Debug\n");
  machine.WriteUpdate(os::ReadFile(examples + "/update.xml"));
  store::DirectoryStore store(machine.Expand("$DIR/shared"));
  store.WriteSharedFile(rules::kSharedDocumentFileName,
                        os::ReadFile(examples + "/store/reportEvents.xml"));

  const std::time_t began = std::time(nullptr);
  Machine::Result run = machine.Run({"$UPDATE", "/A"});

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.stdout_text,
            "NORTH: 2 added, 1 replaced (0 unchanged), 1 removed (0 already absent)\n"
            "SOUTH: 1 added, 2 replaced (1 unchanged), 1 removed (0 already absent)\n");
  EXPECT_EQ(run.stderr_text, "");
  EXPECT_EQ(machine.Notified(), (Strings{"NORTH", "SOUTH"}));
  EXPECT_TRUE(store.ReadSharedFile(rules::kSharedDocumentFileName) ==
              os::ReadFile(RRI_TEST_DATA_DIR "/example_after_run.xml"))
      << "the stored document differs from tests/data/example_after_run.xml";
  // One line a practice, as the lock is first read: its date and time, the level, the text.
  EXPECT_EQ(machine.LogLinesAfterTheirTime(began),
            (Strings{"Debug,Lock file content \"\"", "Debug,Lock file content \"\""}));
}

}  // namespace
