#include "app/notification.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/components.h"
#include "machine/report_event_handler.h"
#include "os/date_time.h"
#include "os/file_system.h"
#include "os/process.h"
#include "testkit/message_of.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"

namespace {

using app::NotifyRunCompleted;
using base::EOleSysError;
using testkit::MessageOf;
using testkit::ScopedEnvironment;
using testkit::TempDir;
using Strings = std::vector<std::string>;

constexpr char kRecorder[] = RRI_TEST_DATA_DIR "/record_notification.sh";
constexpr char kClassNotRegistered[] =
    "Class not registered ({D75E1234-9C4B-449C-B6AF-A69A33E67A4A})";

// Expects `message` to be the run message of `user` with one of two readings of the clock taken
// around its making (the second may have ticked in between).
void ExpectRunMessage(const std::string& message, const std::string& user,
                      const std::string& before, const std::string& after) {
  const std::string prefix = "Installer run by " + user + " at ";
  EXPECT_TRUE(message == prefix + before || message == prefix + after)
      << message << "\nis not \"" << prefix << "\" with " << before << " or " << after;
}

// USERNAME, else USER, else LOGNAME, else the account the process runs as: never blank.
TEST(FormatRunMessage, NamesTheUserFromTheEnvironmentElseTheAccount) {
  const std::string account = os::AccountName();
  struct {
    std::optional<std::string> username;
    std::optional<std::string> user;
    std::optional<std::string> logname;
    std::string shown;
  } const cases[] = {
      {"alice", "bob", "carol", "alice"},
      {std::nullopt, "bob", "carol", "bob"},
      {"", "bob", "carol", "bob"},  // set, though empty, counts as unset
      {std::nullopt, std::nullopt, "carol", "carol"},
      {std::nullopt, "", std::nullopt, account},
      {std::nullopt, std::nullopt, std::nullopt, account},
  };
  ASSERT_FALSE(account.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username.value_or("(unset)") + " / " + c.user.value_or("(unset)") + " / " +
                 c.logname.value_or("(unset)"));
    ScopedEnvironment username("USERNAME", c.username);
    ScopedEnvironment user("USER", c.user);
    ScopedEnvironment logname("LOGNAME", c.logname);
    const std::string before = os::DateTimeTextNow();
    const std::string message = app::FormatRunMessage();
    ExpectRunMessage(message, c.shown, before, os::DateTimeTextNow());
  }
}

// A client INI in a folder that windir points at, naming the recording handler program; what
// the program received is read back from a file.
class NotificationTest : public testing::Test {
 protected:
  void WriteClientIni(const std::string& text) const {
    os::WriteFile(dir_.File("ORVClient.INI"), text);
  }
  void UseCommand(const std::string& command) const {
    WriteClientIni("[ReportEventHandler]\nCommand=" + command + "\n");
  }
  // The arguments the program was started with; nullopt when it never ran.
  std::optional<Strings> Recorded() const {
    if (!os::FileExists(record_)) return std::nullopt;
    std::string text = os::ReadFile(record_);
    Strings fields;
    for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1) {
      fields.push_back(text.substr(at, end - at));
    }
    // The count comes first, so arguments lost or added on the way show.
    EXPECT_FALSE(fields.empty());
    if (fields.empty()) return Strings{};
    EXPECT_EQ(fields.front(), std::to_string(fields.size() - 1));
    return Strings(fields.begin() + 1, fields.end());
  }

  TempDir dir_;
  const std::string record_ = dir_.File("record");
  ScopedEnvironment windir_{"windir", dir_.path().string()};
  ScopedEnvironment record_file_{"RECORD_NOTIFICATION_FILE", record_};
};

TEST_F(NotificationTest, RunsTheCommandWithCodeAndMessageAndTakesOnlyStatus0AsSuccess) {
  const std::string runs_recorder = "[ReportEventHandler]\nCommand=" + std::string(kRecorder);
  const std::string program_failed = std::string("The report event handler \"") + kRecorder;
  const std::string no_command = std::string(kClassNotRegistered) + ": " +
                                 dir_.File("ORVClient.INI") +
                                 " names no [ReportEventHandler] Command";
  struct {
    const char* name;
    std::optional<std::string> client_ini;  // nullopt: no client INI
    std::optional<std::string> status;
    std::optional<std::string> signal;
    std::string error;  // the EOleSysError's message; "" for success
    bool runs;
  } const cases[] = {
      {"status 0", runs_recorder, "0", std::nullopt, "", true},
      {"status 1", runs_recorder, "1", std::nullopt, program_failed + "\" exited with status 1",
       true},
      {"killed", runs_recorder, std::nullopt, "9", program_failed + "\" was killed by signal 9",
       true},
      // Not there: as a handler that is not installed, and why after it.
      {"no Command", "[ReportEventHandler]\nOther=1\n[Practice1]\nPractice_Code=ABC", std::nullopt,
       std::nullopt, no_command, false},
      {"no client INI", std::nullopt, std::nullopt, std::nullopt, no_command, false},
      {"missing program", "[ReportEventHandler]\nCommand=" + dir_.File("missing.sh"), std::nullopt,
       std::nullopt,
       std::string(kClassNotRegistered) +
           ": the [ReportEventHandler] Command cannot be started: Cannot start \"" +
           dir_.File("missing.sh") + "\": No such file or directory",
       false},
  };
  ScopedEnvironment username("USERNAME", "alice");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record_);
    std::filesystem::remove(dir_.File("ORVClient.INI"));
    if (c.client_ini) WriteClientIni(*c.client_ini);
    ScopedEnvironment status("RECORD_NOTIFICATION_STATUS", c.status);
    ScopedEnvironment signal("RECORD_NOTIFICATION_SIGNAL", c.signal);

    const std::string before = os::DateTimeTextNow();
    if (c.error.empty()) {
      NotifyRunCompleted("ABC");
    } else {
      EXPECT_EQ(MessageOf<EOleSysError>([] { NotifyRunCompleted("ABC"); }), c.error);
    }
    const std::string after = os::DateTimeTextNow();

    std::optional<Strings> recorded = Recorded();
    ASSERT_EQ(recorded.has_value(), c.runs);
    if (!recorded) continue;
    ASSERT_EQ(recorded->size(), 2u);
    EXPECT_EQ((*recorded)[0], "ABC");
    ExpectRunMessage((*recorded)[1], "alice", before, after);
  }
}

TEST_F(NotificationTest, PassesArgumentsUnchangedWithoutAShell) {
  UseCommand(kRecorder);
  const std::string code = "A B  \"C\" 'D' $HOME `id` $(id) ; | & * ? < > \\ \t\nE";
  const std::string user = "O'Brien \"x\" $(id -u) *";
  ScopedEnvironment username("USERNAME", user);
  const std::string before = os::DateTimeTextNow();
  NotifyRunCompleted(code);
  const std::string after = os::DateTimeTextNow();

  std::optional<Strings> recorded = Recorded();
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->size(), 2u);
  EXPECT_EQ((*recorded)[0], code);
  ExpectRunMessage((*recorded)[1], user, before, after);
}

// A handler that writes what happens to it into a shared list of events, and answers every
// call with a chosen result.
class RecordingHandler : public machine::IReportEventHandler {
 public:
  RecordingHandler(int number, Strings* events, std::int32_t result, std::string description)
      : number_(std::to_string(number)),
        events_(events),
        result_(result),
        description_(std::move(description)) {
    events_->push_back("create " + number_);
  }
  ~RecordingHandler() override { events_->push_back("release " + number_); }

  std::int32_t ReportInstallerRun(const char* practice_code, const char* message) override {
    events_->push_back("call " + number_ + " " + practice_code + " / " +
                       std::string(message).substr(0, 16));
    return result_;
  }
  std::string ErrorDescription() const override { return description_; }

 private:
  const std::string number_;
  Strings* const events_;
  const std::int32_t result_;
  const std::string description_;
};

// Puts RecordingHandler in the built-in handler's place for as long as it lives.
class FakeHandlerTest : public testing::Test {
 protected:
  void Answer(std::int32_t result, std::string description = "") {
    result_ = result;
    description_ = std::move(description);
  }

  Strings events_;
  std::int32_t result_ = machine::kResultOk;
  std::string description_;
  int made_ = 0;
  machine::ScopedComFactory factory_{machine::kReportEventHandlerClassId, [this] {
                                       return std::make_unique<RecordingHandler>(
                                           ++made_, &events_, result_, description_);
                                     }};
};

TEST_F(FakeHandlerTest, EachNotificationHasItsOwnObjectReleasedBeforeTheNext) {
  NotifyRunCompleted("P1");
  NotifyRunCompleted("P2");
  Answer(machine::kResultFailed, "busy");
  EXPECT_EQ(MessageOf<EOleSysError>([] { NotifyRunCompleted("P3"); }), "busy");
  EXPECT_EQ(events_, (Strings{"create 1", "call 1 P1 / Installer run by", "release 1", "create 2",
                              "call 2 P2 / Installer run by", "release 2", "create 3",
                              "call 3 P3 / Installer run by", "release 3"}));
}

TEST_F(FakeHandlerTest, OnlyANegativeResultIsAFailure) {
  struct {
    std::int32_t result;
    const char* description;
    const char* error;  // nullptr: success
  } const cases[] = {
      {machine::kResultOk, "", nullptr},
      {machine::kResultFalse, "ignored", nullptr},
      {std::numeric_limits<std::int32_t>::max(), "", nullptr},
      {machine::kResultFailed, "The handler is busy", "The handler is busy"},
      {-1, "", "The report event handler failed with result 0xFFFFFFFF"},
      {std::numeric_limits<std::int32_t>::min(), "",
       "The report event handler failed with result 0x80000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    Answer(c.result, c.description);
    events_.clear();
    if (c.error == nullptr) {
      NotifyRunCompleted("ABC");
    } else {
      EXPECT_EQ(MessageOf<EOleSysError>([] { NotifyRunCompleted("ABC"); }), c.error);
    }
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_TRUE(events_.back().starts_with("release "));
  }
}

}  // namespace
