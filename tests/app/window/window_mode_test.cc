// Window mode: the built program run as a whole under an X server of its own (Xvfb), and in
// this process, on Qt's offscreen platform, the application object with its report of escaped
// exceptions and runs in the progress window. Every case has a machine of its own in a temp
// folder.
#include "app/window/window_mode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/run_driver.h"
#include "app/window/application.h"
#include "app/window/display_check.h"
#include "app/window/progress_window.h"
#include "app/window/window_run.h"
#include "base/exceptions.h"
#include "logging/errors.h"
#include "logging/logging.h"
#include "os/child_process.h"
#include "os/file_system.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "testkit/program_machine.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"
#include "x_server.h"

namespace {

using app::Progress;
using app::window::ProgressWindow;
using app::window::WindowRun;
using testkit::ContentOf;
using testkit::ScopedEnvironment;
using testkit::TempDir;
using window_test::XServer;

constexpr char kRecorder[] = RRI_TEST_DATA_DIR "/record_notification.sh";
constexpr char kAppender[] = RRI_TEST_DATA_DIR "/append_notification.sh";
constexpr char kTitle[] = "Tessaly Events";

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

// The handler program's failure, as the exception's class and message.
std::string HandlerFailure(const std::string& handler, const std::string& status) {
  return "EOleSysError (The report event handler \"" + handler + "\" exited with status " + status +
         ")";
}

// What the handler program's failure makes of a practice, as the log's line says it.
std::string HandlerFailed(const std::string& practice, const std::string& handler,
                          const std::string& status) {
  return practice + " failed: " + HandlerFailure(handler, status);
}

// The same failure as the window says it: that the rules were installed, and what to do.
std::string HandlerFailedShown(const std::string& practice, const std::string& handler,
                               const std::string& status) {
  return practice + ": the rules were installed; only the notification failed: " +
         HandlerFailure(handler, status) +
         "\nThe handler ran and reported a failure: see what it says, here or in its own log; "
         "the rules need not be installed again";
}

// A machine of its own (testkit/program_machine.h): its client INI with the given practices, the
// store folder it names, a handler program (by default one that records the notification,
// data/record_notification.sh), and an update file of a given number of rules.
class Machine : public testkit::ProgramMachine {
 public:
  explicit Machine(const std::vector<std::string>& practices = {"P1"},
                   const std::string& handler = kRecorder)
      : ProgramMachine(REPORT_RULE_INSTALLER_PATH) {
    std::string ini;
    for (std::size_t i = 0; i < practices.size(); ++i) {
      ini += "[Practice" + std::to_string(i + 1) + "]\r\nPractice_Code=" + practices[i] + "\r\n";
    }
    ini += "[SharedFiles]\r\nDirectory=" + File("store") + "\r\n";
    ini += "[ReportEventHandler]\r\nCommand=" + handler + "\r\n";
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

  // Starts the program's copy, its arguments after `qt_options`, the update file of `rules` rules
  // last (none when `rules` is negative), on a computer without any window system but what
  // `environment` names (DISPLAY, QT_QPA_PLATFORM, ...); the handler records its call.
  os::ChildProcess StartProgram(const std::vector<std::string>& qt_options, int rules,
                                const Environment& environment) const {
    std::vector<std::string> argv = {Program()};
    argv.insert(argv.end(), qt_options.begin(), qt_options.end());
    if (rules >= 0) argv.push_back(Update(rules));
    Environment all = {{"XDG_SESSION_TYPE", ""}, {"RECORD_NOTIFICATION_FILE", RecordFile()}};
    for (const auto& [name, value] : environment) all[name] = value;
    return Start(argv, testkit::ProgramMachine::Mode::kConsole, all);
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

// The built program, run as a whole from a copy in the machine's folder (so that its log file,
// next to it, is the case's own), under an X server that the suite starts for its cases.
class WindowModeProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      x_server_ = std::make_unique<XServer>();
    } catch (const std::exception& e) {
      x_server_error_ = e.what();
    }
  }
  static void TearDownTestSuite() { x_server_.reset(); }
  void SetUp() override { ASSERT_TRUE(x_server_) << x_server_error_; }

  static const std::string& Display() { return x_server_->display(); }

 private:
  static std::unique_ptr<XServer> x_server_;
  static std::string x_server_error_;
};
std::unique_ptr<XServer> WindowModeProgram::x_server_;
std::string WindowModeProgram::x_server_error_;

TEST_F(WindowModeProgram, ClosesByItselfAfterARunThatSucceeded) {
  const std::string unused = window_test::UnusedDisplay();
  struct Case {
    const char* name;
    std::vector<std::string> qt_options;  // before the program's own arguments
    std::map<std::string, std::string> environment;
    int rules;  // of the update file; -1 runs the program without arguments
    int exit_status;
    int stored;
    bool handler_called;
  };
  const Case cases[] = {
      {"three rules for practice 1", {}, {{"DISPLAY", Display()}}, 3, 0, 3, true},
      {"Qt's options are not the program's",
       {"-platform", "xcb"},
       {{"DISPLAY", Display()}},
       3,
       0,
       3,
       true},
      {"the display of Qt's option", {"-display", Display()}, {{"DISPLAY", unused}}, 3, 0, 3, true},
      {"X after a Wayland display that nobody serves",
       {},
       {{"DISPLAY", Display()}, {"WAYLAND_DISPLAY", "no-compositor"}},
       3,
       0,
       3,
       true},
      // Nothing to run, so no window: the usage, in console mode.
      {"no arguments", {}, {{"DISPLAY", Display()}}, -1, app::kUsageExitStatus, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.AddWindowModule(REPORT_RULE_INSTALLER_WINDOW_MODULE_PATH);

    const os::ChildProcess::Status status =
        machine.StartProgram(c.qt_options, c.rules, c.environment).Wait();

    EXPECT_TRUE(status.exited) << "killed by signal " << status.signal << ", stderr:\n"
                               << ContentOf(machine.StderrFile());
    EXPECT_EQ(status.code, c.exit_status);
    EXPECT_EQ(machine.StoredRules("P1"), c.stored);
    EXPECT_EQ(machine.NotifiedPractice(), c.handler_called ? "P1" : "");
    ExpectLogged(logging::LogFilePath(machine.Program()), "");
    // Console mode would have printed the practice's summary.
    EXPECT_EQ(ContentOf(machine.StdoutFile()), "");
  }
}

// An X server whose last client leaves resets itself, and drops a connection that comes in
// meanwhile: Qt's, if the display check had let go of its own just before. While the check's
// result holds its connection, the server has a client and keeps what the others left on it (an
// atom, which a reset forgets); once the result lets go, the server resets.
TEST_F(WindowModeProgram, TheDisplayChecksConnectionKeepsTheServerFromResetting) {
  // A connection that the server's reset drops fails its next write with EPIPE: the question is
  // then answered "not known", rather than the test dying of the signal. No child runs here.
  struct IgnoredBrokenPipe {
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnoredBrokenPipe() { std::signal(SIGPIPE, previous); }
  } ignored_broken_pipe;
  // Whether the server knows the atom `name`, asked without making it; a connection dropped by a
  // reset knows nothing either.
  auto known = [&](const char* name) {
    const window_test::XConnection x = window_test::ConnectTo(Display());
    const window_test::XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(x.get(), xcb_intern_atom(x.get(), 1, std::strlen(name), name),
                              nullptr),
        &std::free);
    return reply && reply->atom != XCB_ATOM_NONE;
  };
  const struct {
    const char* name;
    bool hold;
    const char* atom;
  } cases[] = {
      {"the check's result holds its connection", true, "RRI_KEPT_WHILE_HELD"},
      {"the check's result let go of it", false, "RRI_FORGOTTEN_AFTER_RESET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A client that leaves the atom, and that keeps the server from a reset (after the case
    // before) while the check connects: it is made again until the server takes it.
    window_test::XConnection witness = window_test::ConnectTo(Display());
    ASSERT_TRUE(window_test::WaitUntil([&] {
      witness = window_test::ConnectTo(Display());
      return xcb_connection_has_error(witness.get()) == 0;
    }));
    app::window::DisplayCheck check =
        app::window::CheckDisplay({"-platform", "xcb", "-display", Display()});
    ASSERT_TRUE(check.visible);
    ASSERT_TRUE(check.x_connection);
    if (!c.hold) check.x_connection.reset();
    ASSERT_NE(window_test::Atom(witness.get(), c.atom), static_cast<xcb_atom_t>(XCB_ATOM_NONE));
    witness.reset();
    if (c.hold) {
      // Time for a reset that must not come.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(known(c.atom));
    } else {
      EXPECT_TRUE(window_test::WaitUntil([&] { return !known(c.atom); }));
    }
  }
}

// A practice that failed keeps the window open, saying so, until the user closes it; the exit
// status then says so too.
TEST_F(WindowModeProgram, FailedPracticeKeepsTheWindowOpenUntilItIsClosed) {
  Machine machine;
  machine.AddWindowModule(REPORT_RULE_INSTALLER_WINDOW_MODULE_PATH);
  const std::string failure = "Installing practice " + HandlerFailed("P1", kRecorder, "3");
  const window_test::XConnection x = window_test::ConnectTo(Display());
  ASSERT_EQ(xcb_connection_has_error(x.get()), 0);

  os::ChildProcess program =
      machine.StartProgram({}, 2, {{"DISPLAY", Display()}, {"RECORD_NOTIFICATION_STATUS", "3"}});
  // The run is over once its failure is logged; the window is still there after it.
  ASSERT_TRUE(window_test::WaitUntil([&] { return machine.LogText().ends_with(failure + "\r\n"); }))
      << machine.LogText();
  std::vector<xcb_window_t> shown;
  ASSERT_TRUE(window_test::WaitUntil([&] {
    shown = window_test::ShownWindows(x.get(), kTitle);
    return !shown.empty();
  }));
  ASSERT_EQ(shown.size(), 1u);
  window_test::CloseWindow(x.get(), shown[0]);  // the user's click on the close button
  const os::ChildProcess::Status status = program.Wait();

  EXPECT_TRUE(status.exited) << "killed by signal " << status.signal;
  EXPECT_EQ(status.code, 1);
  EXPECT_EQ(machine.StoredRules("P1"), 2);
  EXPECT_EQ(machine.NotifiedPractice(), "P1");
  ExpectLogged(logging::LogFilePath(machine.Program()), failure);
  EXPECT_TRUE(window_test::ShownWindows(x.get(), kTitle).empty());
}

// While the program waits for a lock that another installer holds, closing its window (an X
// client's close, as a window manager sends it) or a signal stops the run: nothing is written,
// the lock stays its holder's, the window goes, and one line on stderr says what was not
// installed.
TEST_F(WindowModeProgram, CloseOrSignalDuringALockWaitStopsTheRun) {
  for (const int signal : {0, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal == 0 ? "closed" : std::to_string(signal));
    Machine machine;
    machine.AddWindowModule(REPORT_RULE_INSTALLER_WINDOW_MODULE_PATH);
    store::DirectoryStore other(machine.File("store"));
    store::Store::Take held = other.TakeLock(rules::kLockFileName, "OTHER-PC", false, nullptr);
    ASSERT_TRUE(held.hold);
    const window_test::XConnection x = window_test::ConnectTo(Display());
    ASSERT_EQ(xcb_connection_has_error(x.get()), 0);

    os::ChildProcess program = machine.StartProgram({}, 2, {{"DISPLAY", Display()}});
    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(window_test::WaitUntil([&] {
      shown = window_test::ShownWindows(x.get(), kTitle);
      return !shown.empty();
    }));
    // The run starts at the window's first tick, half a second after it shows, and then waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto stopped = std::chrono::steady_clock::now();
    if (signal == 0) {
      window_test::CloseWindow(x.get(), shown[0]);
    } else {
      program.Signal(signal);
    }
    const os::ChildProcess::Status status = program.Wait();

    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(3));
    EXPECT_TRUE(status.exited) << "killed by signal " << status.signal;
    EXPECT_EQ(status.code, 1);
    // Qt (and a sanitizer's report) may say things of their own around it.
    const std::string errors = ContentOf(machine.StderrFile());
    EXPECT_NE(("\n" + errors).find("\nreport-rule-installer: Stopped: P1 was not installed\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(machine.StoredRules("P1"), 0);
    EXPECT_EQ(machine.NotifiedPractice(), "");
    EXPECT_EQ(other.ReadSharedFile(rules::kLockFileName), "OTHER-PC");
    EXPECT_TRUE(window_test::ShownWindows(x.get(), kTitle).empty());
  }
}

// Where nobody would see the window, the program runs in console mode, with console mode's
// output and exit status; a display that cannot be opened is named on stderr.
TEST_F(WindowModeProgram, RunsInConsoleModeWhereNobodyWouldSeeTheWindow) {
  const std::string unused = window_test::UnusedDisplay();
  const TempDir runtime;  // XDG_RUNTIME_DIR, where no compositor listens
  const std::string no_socket = runtime.File("wayland-9");
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string problem;                       // the reason on stderr; "" when nothing is printed
    std::vector<std::string> qt_options = {};  // before the program's own arguments
  };
  const Case cases[] = {
      {"a display that nobody serves",
       {{"DISPLAY", unused}},
       "Cannot open the display \"" + unused + "\""},
      // Qt's options are taken out as the window would have taken them: the console run reads
      // the program's own arguments only.
      {"Qt's options choose a platform without a screen",
       {{"DISPLAY", Display()}},
       "",
       {"-platform", "offscreen"}},
      {"Qt's options name a display that nobody serves",
       {{"DISPLAY", Display()}},
       "Cannot open the display \"" + unused + "\"",
       {"--display", unused}},
      {"X chosen by hand",
       {{"DISPLAY", unused}, {"QT_QPA_PLATFORM", "xcb"}},
       "Cannot open the display \"" + unused + "\""},
      {"a Wayland session without its compositor",
       {{"WAYLAND_DISPLAY", "wayland-9"},
        {"XDG_SESSION_TYPE", "wayland"},
        {"XDG_RUNTIME_DIR", runtime.path().string()}},
       "Cannot open the Wayland display \"wayland-9\" or an X display (none is set)"},
      {"each platform of a list",
       {{"DISPLAY", unused}, {"QT_QPA_PLATFORM", "wayland;xcb"}, {"WAYLAND_DISPLAY", no_socket}},
       "Cannot open the Wayland display \"" + no_socket + "\" or the display \"" + unused + "\""},
      {"offscreen", {{"DISPLAY", Display()}, {"QT_QPA_PLATFORM", "offscreen"}}, ""},
      {"minimal", {{"DISPLAY", Display()}, {"QT_QPA_PLATFORM", "minimal"}}, ""},
      {"options after a colon, any letter case",
       {{"DISPLAY", Display()}, {"QT_QPA_PLATFORM", "OffScreen:fontengine=freetype"}},
       ""},
      {"offscreen after a display that nobody serves",
       {{"DISPLAY", unused}, {"QT_QPA_PLATFORM", "xcb;offscreen"}},
       "Cannot open the display \"" + unused + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.AddWindowModule(REPORT_RULE_INSTALLER_WINDOW_MODULE_PATH);

    const os::ChildProcess::Status status =
        machine.StartProgram(c.qt_options, 2, c.environment).Wait();

    EXPECT_TRUE(status.exited && status.code == 0)
        << "exit " << status.code << ", signal " << status.signal;
    EXPECT_EQ(ContentOf(machine.StderrFile()),
              c.problem.empty()
                  ? ""
                  : "report-rule-installer: " + c.problem + "; running in console mode\n");
    EXPECT_EQ(ContentOf(machine.StdoutFile()),
              "P1: 2 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\n");
    EXPECT_EQ(machine.StoredRules("P1"), 2);
    EXPECT_EQ(machine.NotifiedPractice(), "P1");
    ExpectLogged(logging::LogFilePath(machine.Program()), "");
  }
}

// A platform whose plugin Qt would not find is passed over before Qt starts, as Qt passes over
// it: the next platform of a list opens the window; with none left the program says why on
// stderr in one line and runs in console mode.
TEST_F(WindowModeProgram, PassesOverAPlatformWithoutItsPlugin) {
  const std::string qt_folder =
      QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
  const TempDir empty_folder;
  const std::string unused = window_test::UnusedDisplay();
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> qt_options;
    bool window;  // a window run, not a console one
    // Before the folders that Qt searches, when the run goes on in console mode.
    std::string problem;
    std::string problem_end = "";  // after them
  };
  const Case cases[] = {
      {"a misspelled platform",
       {{"DISPLAY", Display()}, {"QT_QPA_PLATFORM", "xcbb"}},
       {},
       false,
       "Qt has no plugin for the platform \"xcbb\" (looked in "},
      {"a misspelled platform of Qt's option",
       {{"DISPLAY", Display()}},
       {"-platform", "framebuffer"},
       false,
       "Qt has no plugin for the platform \"framebuffer\" (looked in "},
      {"a plugin folder of its own, searched first",
       {{"DISPLAY", Display()},
        {"QT_QPA_PLATFORM", "xcbb"},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", empty_folder.path().string()}},
       {},
       false,
       "Qt has no plugin for the platform \"xcbb\" (looked in \"" + empty_folder.path().string() +
           "\", \"" + empty_folder.File("platforms") + "\", "},
      {"then a display that nobody serves",
       {{"DISPLAY", unused}, {"QT_QPA_PLATFORM", "xcbb;xcb"}},
       {},
       false,
       "Qt has no plugin for the platform \"xcbb\" (looked in ",
       "; cannot open the display \"" + unused + "\""},
      {"then X", {{"DISPLAY", Display()}, {"QT_QPA_PLATFORM", "xcbb;xcb"}}, {}, true, ""},
      {"the platform in another letter case",
       {{"DISPLAY", Display()}, {"QT_QPA_PLATFORM", "XCB"}},
       {},
       true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.AddWindowModule(REPORT_RULE_INSTALLER_WINDOW_MODULE_PATH);

    const os::ChildProcess::Status status =
        machine.StartProgram(c.qt_options, 2, c.environment).Wait();

    EXPECT_TRUE(status.exited && status.code == 0)
        << "exit " << status.code << ", signal " << status.signal << ", stderr:\n"
        << ContentOf(machine.StderrFile());
    if (c.window) {
      // Console mode would have printed the practice's summary (Qt may write to stderr).
      EXPECT_EQ(ContentOf(machine.StdoutFile()), "");
    } else {
      const std::string folders =
          "\"" + qt_folder + "\", \"" +
          (std::filesystem::path(machine.Program()).parent_path() / "platforms").string() + "\")";
      EXPECT_EQ(ContentOf(machine.StderrFile()), "report-rule-installer: " + c.problem + folders +
                                                     c.problem_end + "; running in console mode\n");
      EXPECT_EQ(ContentOf(machine.StdoutFile()),
                "P1: 2 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\n");
    }
    EXPECT_EQ(machine.StoredRules("P1"), 2);
    EXPECT_EQ(machine.NotifiedPractice(), "P1");
  }
}

// Without its window module beside it (an installation that lost it), the program says so on
// stderr and runs in console mode all the same.
TEST_F(WindowModeProgram, WithoutItsWindowModuleRunsInConsoleMode) {
  Machine machine;

  const os::ChildProcess::Status status =
      machine.StartProgram({}, 2, {{"DISPLAY", Display()}}).Wait();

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

// A check (/C) leaves its changes and its summary in the window, which stays open until the user
// closes it, and changes nothing.
TEST_F(WindowModeTest, CheckShowsItsSummaryAndWaitsToBeClosed) {
  Machine machine;
  ScopedEnvironment windir("windir", machine.Windir());
  ScopedEnvironment record("RECORD_NOTIFICATION_FILE", machine.RecordFile());

  bool open_after_run = false;
  std::string label;
  std::string tooltip;
  const WindowRun run = InstallerRun({machine.Update(3), "/C"});
  ::testing::internal::CaptureStdout();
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

  // The changes, rule by rule, and the summary go to stdout as well, as console mode prints them.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(printed.starts_with("Check only: nothing was changed\n+ P1 ")) << printed;
  EXPECT_TRUE(
      printed.ends_with("\nP1: 3 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\n"))
      << printed;
  EXPECT_TRUE(open_after_run);
  EXPECT_EQ(status, 0);
  // The window shows the same, whole.
  EXPECT_EQ(label, printed.substr(0, printed.size() - 1));
  EXPECT_EQ(tooltip, label);
  EXPECT_EQ(machine.StoredRules("P1"), 0);
  EXPECT_EQ(machine.NotifiedPractice(), "");
  ExpectLogged("");
}

// A run in which a practice failed leaves the window open until the user closes it, saying what
// failed as the log says it: the label, and the label's and the bar's tooltips, every line and
// the log file, and the bar greyed out.
TEST_F(WindowModeTest, FailedPracticeLeavesTheWindowOpenUntilTheUserClosesIt) {
  const TempDir scratch;  // what the handler programs write
  struct Case {
    const char* name;
    std::vector<std::string> practices;
    const char* handler;
    std::vector<std::pair<std::string, std::string>> handler_environment;
    std::string update;  // the update file's text; "" for two rules
    std::vector<std::string> switches;
    std::vector<std::string> lines;   // what the window says; $UPDATE is the update file
    std::vector<std::string> logged;  // each failure as the log's line says it, after "Installing
                                      // practice "; empty: as `lines` say them
    int stored;                       // rules for each practice
  };
  const Case cases[] = {
      {"one practice of two fails",
       {"NORTH", "SOUTH"},
       kAppender,
       {{"NOTIFICATION_LOG", scratch.File("notified")}, {"NOTIFICATION_FAILING_CODE", "SOUTH"}},
       "",
       {"/A"},
       {HandlerFailedShown("SOUTH", kAppender, "1")},
       {HandlerFailed("SOUTH", kAppender, "1")},
       2},
      {"both practices fail",
       {"NORTH", "SOUTH"},
       kRecorder,
       {{"RECORD_NOTIFICATION_FILE", scratch.File("record")}, {"RECORD_NOTIFICATION_STATUS", "3"}},
       "",
       {"/A"},
       {"2 practices failed: NORTH, SOUTH", HandlerFailedShown("NORTH", kRecorder, "3"),
        HandlerFailedShown("SOUTH", kRecorder, "3")},
       {HandlerFailed("NORTH", kRecorder, "3"), HandlerFailed("SOUTH", kRecorder, "3")},
       2},
      {"a check of an update that cannot be read",
       {"P1"},
       kRecorder,
       {{"RECORD_NOTIFICATION_FILE", scratch.File("record")}},
       "<ReportEvents><rule ruleId=\"R1\"",
       {"/C"},
       {"P1 failed: Exception (Error refreshing from $UPDATE: A start tag is malformed (line 1, "
        "column 32).)"},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(logging::LogFilePath());
    Machine machine(c.practices, c.handler);
    if (c.update.empty()) {
      machine.Update(2);
    } else {
      machine.WriteUpdate(c.update);
    }
    ScopedEnvironment windir("windir", machine.Windir());
    std::vector<std::unique_ptr<ScopedEnvironment>> handler_environment;
    for (const auto& [name, value] : c.handler_environment) {
      handler_environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
    }
    std::string text;
    for (std::string line : c.lines) {
      if (const size_t at = line.find("$UPDATE"); at != std::string::npos) {
        line.replace(at, 7, machine.UpdateFile());
      }
      text += (text.empty() ? "" : "\n") + line;
    }

    bool open_after_run = false;
    std::string label, label_tip, bar_tip;
    bool bar_enabled = true;
    QPointer<ProgressWindow> shown;
    std::vector<std::string> arguments = {machine.UpdateFile()};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    const WindowRun run = InstallerRun(arguments);
    const int status = app::window::RunInWindow([&](ProgressWindow& window, Progress& progress) {
      shown = &window;
      const bool succeeded = run(window, progress);
      // Runs once the tick has returned to the event loop, after the run.
      QTimer::singleShot(0, [&] {
        open_after_run = window.isVisible();
        label = window.label().text().toStdString();
        label_tip = window.label().toolTip().toStdString();
        bar_tip = window.bar().toolTip().toStdString();
        bar_enabled = window.bar().isEnabled();
        window.close();  // the user's click on the close button
      });
      return succeeded;
    });

    EXPECT_TRUE(open_after_run);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(shown.isNull()) << "the window outlived the run";
    const std::string tip = text + "\n\nLog file: " + logging::LogFilePath();
    EXPECT_EQ(label, tip);
    EXPECT_EQ(label_tip, tip);
    EXPECT_EQ(bar_tip, tip);
    EXPECT_FALSE(bar_enabled);
    for (const std::string& practice : c.practices) {
      EXPECT_EQ(machine.StoredRules(practice), c.stored) << practice;
    }
    // Each failure as its log line says it.
    const std::vector<std::string> logged =
        testkit::Lines(ContentOf(logging::LogFilePath()), "\r\n");
    std::vector<std::string> failures = c.logged;
    if (failures.empty()) {
      failures = testkit::Lines(text + "\n", "\n");
      if (c.lines.size() > 1) failures.erase(failures.begin());  // the line that names them all
    }
    ASSERT_EQ(logged.size(), failures.size());
    for (size_t i = 0; i < logged.size(); ++i) {
      std::string failure = failures[i];
      if (const size_t at = failure.find("$UPDATE"); at != std::string::npos) {
        failure.replace(at, 7, machine.UpdateFile());
      }
      EXPECT_TRUE(logged[i].ends_with(",Error,Installing practice " + failure)) << logged[i];
    }
  }
}

// Passes each call on to `progress`, and notes what the window shows as each merge starts.
class MergeStarts : public Progress {
 public:
  MergeStarts(Progress& progress, ProgressWindow& window) : progress_(progress), window_(window) {}
  void StartPractice(const std::string& practice_code, std::size_t number,
                     std::size_t count) override {
    progress_.StartPractice(practice_code, number, count);
  }
  void SetMaximum(std::size_t maximum) override {
    labels.push_back(window_.label().text().toStdString());
    bar_values.push_back(window_.bar().value());
    progress_.SetMaximum(maximum);
  }
  void SetPosition(std::size_t position) override { progress_.SetPosition(position); }
  void ProcessPendingEvents() override { progress_.ProcessPendingEvents(); }

  std::vector<std::string> labels;
  std::vector<int> bar_values;

 private:
  Progress& progress_;
  ProgressWindow& window_;
};

TEST_F(WindowModeTest, LabelNamesThePracticeBeingInstalled) {
  Machine machine({"NORTH", "SOUTH"});
  ScopedEnvironment windir("windir", machine.Windir());
  ScopedEnvironment record("RECORD_NOTIFICATION_FILE", machine.RecordFile());

  std::vector<std::string> labels;
  std::vector<int> bar_values;
  const WindowRun run = InstallerRun({machine.Update(3), "/A"});
  const int status = app::window::RunInWindow([&](ProgressWindow& window, Progress& progress) {
    MergeStarts noting(progress, window);
    const bool succeeded = run(window, noting);
    labels = noting.labels;
    bar_values = noting.bar_values;
    return succeeded;
  });

  EXPECT_EQ(status, 0);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Installing NORTH (1 of 2)", "Installing SOUTH (2 of 2)"}));
  EXPECT_EQ(bar_values, (std::vector<int>{0, 3})) << "one bar for the run";
  EXPECT_EQ(machine.StoredRules("NORTH"), 3);
  EXPECT_EQ(machine.StoredRules("SOUTH"), 3);
  ExpectLogged("");
}

// Closing the window while the run works stops it: the practice at work, its close seen between
// two rules, writes nothing and is not notified; no later practice starts; the window stays until
// the run has ended, then goes; the log says what was not installed.
TEST_F(WindowModeTest, CloseDuringTheRunStopsItWithNothingWritten) {
  Machine machine({"NORTH", "SOUTH"});
  ScopedEnvironment windir("windir", machine.Windir());
  ScopedEnvironment record("RECORD_NOTIFICATION_FILE", machine.RecordFile());

  bool open_during_run = false;
  const WindowRun run = InstallerRun({machine.Update(5), "/A"});
  const int status = app::window::RunInWindow([&](ProgressWindow& window, Progress& progress) {
    // The user's click on the close button, handled after the first rule.
    QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    const bool succeeded = run(window, progress);
    open_during_run = window.isVisible();
    return succeeded;
  });

  // RunInWindow returned: the window closed once the run had ended.
  EXPECT_TRUE(open_during_run);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(machine.StoredRules("NORTH"), 0);
  EXPECT_EQ(machine.StoredRules("SOUTH"), 0);
  EXPECT_EQ(machine.NotifiedPractice(), "");
  ExpectLogged("Stopped: NORTH and SOUTH were not installed");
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
