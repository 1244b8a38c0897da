// Window mode on Qt's offscreen platform: the built program run as a whole, and in this process
// the application object with its report of escaped exceptions and a run in the progress window.
// Every case has a machine of its own in a temp folder.
#include "app/window/window_mode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/run_driver.h"
#include "app/window/application.h"
#include "app/window/progress_window.h"
#include "app/window/window_run.h"
#include "base/exceptions.h"
#include "logging/errors.h"
#include "logging/logging.h"
#include "os/child_process.h"
#include "os/file_system.h"
#include "testkit/program_machine.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"

namespace {

using app::Progress;
using app::window::ProgressWindow;
using app::window::WindowRun;
using testkit::ContentOf;
using testkit::ScopedEnvironment;
using testkit::TempDir;

constexpr char kRecorder[] = RRI_TEST_DATA_DIR "/record_notification.sh";

// Expects the log file at `path` to be empty or absent when `message` is empty, and otherwise
// to hold exactly one line: its date and time, the level Error and `message`.
void ExpectLogged(const std::string& path, const std::string& message) {
  const std::string text = ContentOf(path);
  if (message.empty()) {
    EXPECT_EQ(text, "");
    return;
  }
  const std::string end = ",Error," + message + "\r\n";
  EXPECT_EQ(text.find("\r\n"), text.size() - 2) << "not one line: " << text;
  EXPECT_TRUE(text.size() > end.size() &&
              text.compare(text.size() - end.size(), end.size(), end) == 0)
      << text;
}

// A machine of its own for whole-program runs (testkit/program_machine.h): its client INI with
// practice P1, the store folder it names, a handler program that records the notification
// (data/record_notification.sh), and an update file of a given number of rules.
class Machine : public testkit::ProgramMachine {
 public:
  Machine() : ProgramMachine(REPORT_RULE_INSTALLER_PATH) {
    std::string ini = "[Practice1]\r\nPractice_Code=P1\r\n";
    ini += "[SharedFiles]\r\nDirectory=" + File("store") + "\r\n";
    ini += "[ReportEventHandler]\r\nCommand=" + std::string(kRecorder) + "\r\n";
    WriteClientIni(ini);
  }

  // Writes an update file of `rules` rules R1, R2, ... and returns its path.
  std::string Update(int rules) const {
    std::string text = "<ReportEvents>";
    for (int i = 1; i <= rules; ++i) {
      text += "<rule ruleId=\"R" + std::to_string(i) + "\" practiceCode=\"X\" provider=\"p\"/>";
    }
    WriteUpdate(text + "</ReportEvents>");
    return UpdateFile();
  }

  // Runs the program's copy in window mode on the offscreen platform, its arguments after
  // `qt_options`, the update file of `rules` rules last (none when `rules` is negative); the
  // handler exits with `handler_status`. ctest's timeout catches a window that stays open.
  os::ChildProcess::Status Run(const std::vector<std::string>& qt_options, int rules,
                               const std::string& handler_status) const {
    std::vector<std::string> argv = {Program()};
    argv.insert(argv.end(), qt_options.begin(), qt_options.end());
    if (rules >= 0) argv.push_back(Update(rules));
    return Start(argv, testkit::ProgramMachine::Mode::kOffscreenWindow,
                 {{"RECORD_NOTIFICATION_FILE", RecordFile()},
                  {"RECORD_NOTIFICATION_STATUS", handler_status}})
        .Wait();
  }

  // How many stored rules belong to `practice`.
  int StoredRules(const std::string& practice) const {
    const std::string stored = ContentOf(File("store/reportEvents.xml"));
    const std::string key = "practiceCode=\"" + practice + "\"";
    int count = 0;
    for (size_t at = stored.find(key); at != std::string::npos; at = stored.find(key, at + 1)) {
      ++count;
    }
    return count;
  }

  // The practice code the handler program was called with; "" when it was not called.
  std::string NotifiedPractice() const {
    const std::string record = ContentOf(RecordFile());
    const std::string head("2\0", 2);
    if (record.compare(0, head.size(), head) != 0) return "";
    return record.substr(head.size(), record.find('\0', head.size()) - head.size());
  }

  std::string RecordFile() const { return File("notification"); }
};

// The built program, run as a whole on the offscreen platform. It runs from a copy in the
// machine's folder, so that its log file, next to it, is the case's own.
TEST(WindowModeProgram, ClosesByItselfAfterARunThatDidNotRaise) {
  struct Case {
    const char* name;
    std::vector<std::string> qt_options;  // before the program's own arguments
    int rules;  // of the update file; -1 runs the program without arguments
    const char* handler_status;
    int exit_status;
    int stored;
    bool handler_called;
    std::string logged;  // the message of the one log line; "" when nothing is logged
  };
  const std::string failed_notification =
      std::string("Installing practice P1 failed: EOleSysError (The report event handler \"") +
      kRecorder + "\" exited with status 3)";
  const Case cases[] = {
      {"three rules for practice 1", {}, 3, "0", 0, 3, true, ""},
      {"Qt's options are not the program's", {"-platform", "offscreen"}, 3, "0", 0, 3, true, ""},
      {"no arguments", {}, -1, "0", 0, 0, false, ""},
      {"the notification fails", {}, 2, "3", 1, 2, true, failed_notification},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.AddWindowModule(REPORT_RULE_INSTALLER_WINDOW_MODULE_PATH);

    const os::ChildProcess::Status status = machine.Run(c.qt_options, c.rules, c.handler_status);

    EXPECT_TRUE(status.exited) << "killed by signal " << status.signal;
    EXPECT_EQ(status.code, c.exit_status);
    EXPECT_EQ(machine.StoredRules("P1"), c.stored);
    EXPECT_EQ(machine.NotifiedPractice(), c.handler_called ? "P1" : "");
    ExpectLogged(logging::LogFilePath(machine.Program()), c.logged);
  }
}

// Without its window module beside it (an installation that lost it), the program says so on
// stderr and runs in console mode all the same.
TEST(WindowModeProgram, WithoutItsWindowModuleRunsInConsoleMode) {
  Machine machine;

  const os::ChildProcess::Status status = machine.Run({}, 2, "0");

  EXPECT_TRUE(status.exited && status.code == 0)
      << "exit " << status.code << ", signal " << status.signal;
  const std::string printed = ContentOf(machine.StderrFile());
  EXPECT_TRUE(printed.starts_with("report-rule-installer: Cannot load " +
                                  machine.File("report-rule-installer-window.so") + ": "))
      << printed;
  EXPECT_TRUE(printed.ends_with("; running in console mode\n")) << printed;
  EXPECT_EQ(machine.StoredRules("P1"), 2);
  EXPECT_EQ(machine.NotifiedPractice(), "P1");
}

// The program's start-up in this process: an Application, which reports what escapes its event
// handlers (RunWindowMode owns its own, so the cases use the parts). The log file is this test
// binary's, emptied before each case.
class WindowModeTest : public ::testing::Test {
 protected:
  WindowModeTest() : application_(argc_, argv_) { std::filesystem::remove(logging::LogFilePath()); }

  static void ExpectLogged(const std::string& message) {
    ::ExpectLogged(logging::LogFilePath(), message);
  }

 private:
  int argc_ = 1;
  char name_[22] = "window_mode_tests";
  char* argv_[2] = {name_, nullptr};
  app::window::Application application_;
};

// The run that RunWindowMode gives the window, for `arguments`.
WindowRun InstallerRun(std::vector<std::string> arguments) {
  return app::window::InstallerInWindow(std::move(arguments));
}

TEST_F(WindowModeTest, RunThatRaisesLeavesTheWindowOpenUntilTheUserClosesIt) {
  struct Case {
    const char* name;
    bool with_client_ini;
    bool with_update;
    const char* missing;  // the file the message names, in the machine's folder
  };
  const Case cases[] = {
      {"missing update file", true, false, "update.xml"},
      {"missing client INI", false, true, "windows/ORVClient.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(logging::LogFilePath());
    Machine machine;
    if (c.with_update) machine.Update(1);
    if (!c.with_client_ini) std::filesystem::remove(machine.ClientIniFile());
    ScopedEnvironment windir("windir", machine.Windir());
    ScopedEnvironment record("RECORD_NOTIFICATION_FILE", machine.RecordFile());

    bool open_after_run = false;
    QPointer<ProgressWindow> shown;
    const WindowRun run = InstallerRun({machine.UpdateFile()});
    const int status = app::window::RunInWindow([&](ProgressWindow& window, Progress& progress) {
      shown = &window;
      // Runs once the tick has returned to the event loop: this run lets no events through
      // before it raises.
      QTimer::singleShot(0, [&] {
        open_after_run = window.isVisible();
        window.close();  // the user's click on the close button
      });
      return run(window, progress);
    });

    EXPECT_TRUE(open_after_run);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(shown.isNull()) << "the window outlived the run";
    ExpectLogged("Exception (File not found: " + machine.File(c.missing) + ")");
    EXPECT_EQ(machine.StoredRules("P1"), 0);
    EXPECT_EQ(machine.NotifiedPractice(), "");
  }
}

// A check (/C) leaves its summary in the window, which stays open until the user closes it, and
// changes nothing.
TEST_F(WindowModeTest, CheckShowsItsSummaryAndWaitsToBeClosed) {
  Machine machine;
  ScopedEnvironment windir("windir", machine.Windir());
  ScopedEnvironment record("RECORD_NOTIFICATION_FILE", machine.RecordFile());

  bool open_after_run = false;
  std::string label;
  std::string tooltip;
  const WindowRun run = InstallerRun({machine.Update(3), "/C"});
  const int status = app::window::RunInWindow([&](ProgressWindow& window, Progress& progress) {
    const bool checked = run(window, progress);
    // Runs once the tick has returned to the event loop, after the run.
    QTimer::singleShot(0, [&] {
      open_after_run = window.isVisible();
      label = window.label().text().toStdString();
      tooltip = window.label().toolTip().toStdString();
      window.close();  // the user's click on the close button
    });
    return checked;
  });

  EXPECT_TRUE(open_after_run);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tooltip, "P1: 3 added, 0 replaced (0 unchanged), 0 removed");
  EXPECT_TRUE(tooltip.starts_with(label.substr(0, label.size() - 3))) << label;
  EXPECT_EQ(machine.StoredRules("P1"), 0);
  EXPECT_EQ(machine.NotifiedPractice(), "");
  ExpectLogged("");
}

TEST_F(WindowModeTest, CloseDuringTheRunLetsTheRunFinish) {
  Machine machine;
  ScopedEnvironment windir("windir", machine.Windir());
  ScopedEnvironment record("RECORD_NOTIFICATION_FILE", machine.RecordFile());

  bool closed_during_run = false;
  const WindowRun run = InstallerRun({machine.Update(5), "/P:P7"});
  const int status = app::window::RunInWindow([&](ProgressWindow& window, Progress& progress) {
    // The user's click on the close button, handled after the first rule.
    QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    const bool succeeded = run(window, progress);
    closed_during_run = !window.isVisible();
    return succeeded;
  });

  EXPECT_TRUE(closed_during_run);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(machine.StoredRules("P7"), 5);
  EXPECT_EQ(machine.NotifiedPractice(), "P7");
  ExpectLogged("");
}

// Calls `raise` from its handler of the QEvent::User events posted to it.
class ThrowingObject : public QObject {
 public:
  explicit ThrowingObject(std::function<void()> raise) : raise_(std::move(raise)) {}
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) raise_();
    return QObject::event(event);
  }

 private:
  std::function<void()> raise_;
};

TEST_F(WindowModeTest, ExceptionOfAnEventHandlerIsLoggedAndTheLoopGoesOn) {
  struct Case {
    const char* name;
    bool from_timer;  // else from an object's event handler
    std::function<void()> raise;
    const char* logged;  // the message of the one log line; "" when nothing is logged
  };
  const Case cases[] = {
      {"program's exception from a timer", true, [] { throw logging::EKVOUnexpectedState(); },
       "EKVOUnexpectedState (Unexpected enumeration value)"},
      {"foreign exception from an event handler", false, [] { throw std::runtime_error("a, b"); },
       "std::runtime_error (a, b)"},
      {"silent abort from a timer", true, [] { throw base::EAbort("quiet"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(logging::LogFilePath());
    ThrowingObject object(c.raise);
    if (c.from_timer) {
      QTimer::singleShot(0, &object, c.raise);
    } else {
      QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    }
    bool went_on = false;
    QTimer::singleShot(0, [&] {
      went_on = true;
      QCoreApplication::quit();
    });
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_TRUE(went_on);
    ExpectLogged(c.logged);
  }
}

TEST_F(WindowModeTest, FailedLoggingOfAnExceptionGoesToStderrAndTheLoopGoesOn) {
  // A folder where the log file should be: it cannot be opened for appending.
  const std::string log_path = logging::LogFilePath();
  std::filesystem::create_directory(log_path);
  bool went_on = false;
  QTimer::singleShot(0, [] { throw logging::EKVOException("lost"); });
  QTimer::singleShot(0, [&] {
    went_on = true;
    QCoreApplication::quit();
  });
  testing::internal::CaptureStderr();
  QApplication::exec();
  const std::string printed = testing::internal::GetCapturedStderr();
  std::filesystem::remove(log_path);

  EXPECT_TRUE(went_on);
  EXPECT_NE(printed.find(log_path), std::string::npos) << printed;
}

}  // namespace
