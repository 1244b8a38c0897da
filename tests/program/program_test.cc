// The built program, run end to end in console mode. Each run gets a machine of its own
// (tests/program/program_machine.h) and is read back from the log, stderr, the stored document and
// the handler's record.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "os/file_system.h"
#include "program_machine.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "testkit/socket_file.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testkit::Lines;
using testkit::TempDir;

constexpr char kThreePractices[] =
    "[Practice1]\nPractice_Code=A\n[Practice2]\nPractice_Code=B\n[Practice3]\nPractice_Code=C\n";
// What stderr says after the log's line of a practice whose handler failed.
constexpr char kRulesInstalledForA[] =
    "report-rule-installer: A: the rules were installed; only the notification failed";
constexpr char kHandlerFailedAdvice[] =
    "report-rule-installer: The handler ran and reported a failure: see what it says, here or in "
    "its own log; the rules need not be installed again";
constexpr char kUsage[] =
    "usage: report-rule-installer <update file> [/S] [/A] [/C] [/P:<practice code>]\n";

TEST(Program, RunsTheInstallerFromTheCommandLine) {
  struct Case {
    const char* name;
    const char* client_ini = nullptr;  // sections after the store and the handler; null: no INI
    const char* config_ini = nullptr;  // $DIR/config.ini; null: none
    Strings arguments = {};            // "$UPDATE" is the update file, "$DIR" the machine's folder
    const char* failing_code = "";     // the handler fails for this practice
    int exit_code = 0;
    Strings notified = {};
    Strings stored = {};  // the practice code of each stored rule
    Strings errors = {};  // logged at Error, and the same on stderr
    Strings told = {};    // on stderr after them, not logged
  };
  const std::string notification_failed =
      std::string("Installing practice A failed: EOleSysError (The report event handler \"") +
      kNotifier + "\" exited with status 1)";
  // clang-format off
  const Case cases[] = {
      // Which practices.
      {.name = "one practice: number 1 of the client INI",
       .client_ini = kThreePractices, .arguments = {"$UPDATE"},
       .notified = {"A"}, .stored = {"A"}},
      {.name = "a practice switch: the client configuration is not read",
       .client_ini = "[Service]\nConfigIniFile=$DIR/missing.ini\n",
       .arguments = {"$UPDATE", "-p=XYZ"},
       .notified = {"XYZ"}, .stored = {"XYZ"}},
      {.name = "/A: codes for 1, 2 and 4 install 1 and 2, and name 4; the practice switch is "
               "dropped",
       .client_ini = "[Practice1]\nPractice_Code=A\n[Practice2]\nPractice_Code=B\n"
                     "[Practice4]\nPractice_Code=D\n",
       .arguments = {"$UPDATE", "/P:Z", "/a"},
       .notified = {"A", "B"}, .stored = {"A", "B"},
       .errors = {"[Practice4] Practice_Code=D of $INI is not installed: "
                  "the practices are read from [Practice1] up to the first number without a "
                  "code ([Practice3])"}},
      {.name = "without /A, a practice behind a gap goes unnamed: only practice 1 is meant",
       .client_ini = "[Practice1]\nPractice_Code=A\n[Practice3]\nPractice_Code=C\n",
       .arguments = {"$UPDATE"}, .notified = {"A"}, .stored = {"A"}},
      {.name = "/A with a configuration INI: the client INI's practices are not the machine's",
       .client_ini = "[Service]\nConfigIniFile=$DIR/config.ini\n[Practice2]\nPractice_Code=B\n",
       .config_ini = "[Customer]\nPractice_Code=C\n", .arguments = {"$UPDATE", "/A"},
       .notified = {"C"}, .stored = {"C"}},
      {.name = "/A without a code for number 1 installs nothing, and fails saying so",
       .client_ini = "[Practice2]\nPractice_Code=B\n", .arguments = {"$UPDATE", "/A"},
       .exit_code = 1,
       .errors = {"[Practice2] Practice_Code=B of $INI is not installed: "
                  "the practices are read from [Practice1] up to the first number without a "
                  "code ([Practice1])",
                  "Exception (No practice to install: $INI has no "
                  "[Practice1] Practice_Code)"}},
      {.name = "/A with practice 1 commented out",
       .client_ini = ";[Practice1]\n;Practice_Code=A\n", .arguments = {"$UPDATE", "/A"},
       .exit_code = 1,
       .errors = {"Exception (No practice to install: $INI has no "
                  "[Practice1] Practice_Code)"}},
      {.name = "/A with a configuration INI without a code",
       .client_ini = "[Service]\nConfigIniFile=$DIR/config.ini\n",
       .config_ini = "[Customer]\nPracticeCode=C\n", .arguments = {"$UPDATE", "/A"},
       .exit_code = 1,
       .errors = {"Exception (No practice to install: $DIR/config.ini has no [Customer] "
                  "Practice_Code)"}},
      {.name = "/A with a configuration INI installs its one practice once",
       .client_ini = "[Service]\nConfigIniFile=$DIR/config.ini\n",
       .config_ini = "[Customer]\nPractice_Code=C\n", .arguments = {"$UPDATE", "/A"},
       .notified = {"C"}, .stored = {"C"}},
      {.name = "/S merges and sends nothing; empty arguments do not count",
       .client_ini = kThreePractices, .arguments = {"", "$UPDATE", "", "/s"},
       .stored = {"A"}},
      // A failed practice is logged, and the others go on.
      {.name = "the first of three practices fails to notify",
       .client_ini = kThreePractices, .arguments = {"$UPDATE", "/A"}, .failing_code = "A",
       .exit_code = 1, .notified = {"A", "B", "C"}, .stored = {"A", "B", "C"},
       .errors = {notification_failed}, .told = {kRulesInstalledForA, kHandlerFailedAdvice}},
      // Failures that end the run.
      {.name = "a missing update file, refused before the client INI is looked for",
       .arguments = {"$DIR/missing.xml", "/A"},
       .exit_code = 1, .errors = {"Exception (File not found: $DIR/missing.xml)"}},
      {.name = "an update file that is a folder",
       .client_ini = kThreePractices, .arguments = {"$DIR"},
       .exit_code = 1,
       .errors = {"Exception (File not found: $DIR: a folder, not a regular file)"}},
      {.name = "no client INI",
       .arguments = {"$UPDATE"},
       .exit_code = 1, .errors = {"Exception (File not found: $INI)"}},
      {.name = "no code for practice 1",
       .client_ini = "[Practice2]\nPractice_Code=B\n", .arguments = {"$UPDATE"},
       .exit_code = 1, .errors = {"Exception (Practice_Code not found in ORVClient.INI)"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    if (c.client_ini) machine.WriteClientIni(c.client_ini);
    if (c.config_ini) machine.WriteFile("config.ini", c.config_ini);

    Machine::Result result = machine.Run(c.arguments, c.failing_code);

    EXPECT_EQ(result.exit_code, c.exit_code);
    // One line a merged practice, each of which adds the update's one rule.
    std::string summaries;
    for (const std::string& code : c.stored) {
      summaries += code + ": 1 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\n";
    }
    EXPECT_EQ(result.stdout_text, summaries);
    EXPECT_EQ(machine.Notified(), c.notified);
    EXPECT_EQ(machine.StoredCodes(), c.stored);
    Strings errors, printed;
    for (const std::string& error : c.errors) {
      errors.push_back(machine.Expand(error));
      printed.push_back("report-rule-installer: " + errors.back());
    }
    printed.insert(printed.end(), c.told.begin(), c.told.end());
    EXPECT_EQ(machine.LoggedMessages(), errors);
    EXPECT_EQ(Lines(result.stderr_text, "\n"), printed);
    if (c.stored.empty()) {
      EXPECT_FALSE(machine.StoreTouched()) << "the store was written";
    }
  }
}

// Special files in each role a file plays: the run neither waits for a FIFO's writer nor reads
// a device without end, nor gives the open's bare words for a socket; it fails with a message
// that says what is there, changes no stored document and leaves no lock taken.
TEST(Program, SpecialFilesInEveryRoleFailClearlyAndChangeNothing) {
  struct Role {
    const char* name;
    const char* path;        // where the special file goes, "$DIR/..."
    const char* client_ini;  // sections after the store and the handler
    Strings arguments;
    const char* error;  // "%s" stands for the kind of file
  };
  const Role roles[] = {
      {"update file",
       "$DIR/special.xml",
       kThreePractices,
       {"$DIR/special.xml"},
       "Exception (File not found: $DIR/special.xml: %s, not a regular file)"},
      {"configuration INI",
       "$DIR/config.ini",
       "[Service]\nConfigIniFile=$DIR/config.ini\n",
       {"$UPDATE"},
       "Exception (File not found: $DIR/config.ini: %s, not a regular file)"},
      // Read at the start of the run, for its log level: the run fails before any practice.
      {"client INI, with a practice switch",
       "$INI",
       nullptr,
       {"$UPDATE", "/P:A"},
       "EInOutError (Cannot read \"$INI\": %s, not a regular file)"},
      {"stored document",
       "$DIR/shared/reportEvents.xml",
       kThreePractices,
       {"$UPDATE"},
       "Installing practice A failed: EInOutError (Cannot read "
       "\"$DIR/shared/reportEvents.xml\": %s, not a regular file)"},
      {"lock file",
       "$DIR/shared/reportEvents.lck",
       kThreePractices,
       {"$UPDATE"},
       "Installing practice A failed: EInOutError (Cannot read "
       "\"$DIR/shared/reportEvents.lck\": %s, not a regular file)"},
      // The folder store's companions, which it locks: those of the lock when it takes the lock,
      // that of the document only when it writes, after the merge.
      {"the lock's companion",
       "$DIR/shared/.reportEvents.lck.flock",
       kThreePractices,
       {"$UPDATE"},
       "Installing practice A failed: EInOutError (Cannot open the lock file "
       "\"$DIR/shared/.reportEvents.lck.flock\": %s, not a regular file)"},
      {"the lock holder's sign of life",
       "$DIR/shared/.reportEvents.lck.live",
       kThreePractices,
       {"$UPDATE"},
       "Installing practice A failed: EInOutError (Cannot open the lock file "
       "\"$DIR/shared/.reportEvents.lck.live\": %s, not a regular file)"},
      {"the stored document's companion",
       "$DIR/shared/.reportEvents.xml.flock",
       kThreePractices,
       {"$UPDATE"},
       "Installing practice A failed: EInOutError (Cannot open the lock file "
       "\"$DIR/shared/.reportEvents.xml.flock\": %s, not a regular file)"},
  };
  const struct {
    const char* kind;
    std::function<void(const std::string&)> make;
  } kinds[] = {
  // FIFOs, devices and sockets are files of POSIX systems; Windows has folders.
#ifndef _WIN32
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
      {"a device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
      // open() itself refuses a socket, unlike the others.
      {"a socket", testkit::MakeSocketFile},
#endif
      {"a folder", [](const std::string& path) { fs::create_directory(path); }},
  };
  for (const Role& role : roles) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(role.name) + ", " + kind.kind);
      Machine machine;
      if (role.client_ini != nullptr) machine.WriteClientIni(role.client_ini);
      fs::create_directories(machine.Expand("$DIR/shared"));
      kind.make(machine.Expand(role.path));

      Machine::Result result = machine.Run(role.arguments);

      std::string error = role.error;
      error.replace(error.find("%s"), 2, kind.kind);
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(machine.LoggedMessages(), Strings{machine.Expand(error)});
      EXPECT_EQ(machine.StoredCodes(), Strings{});
      const std::string lock = machine.Expand("$DIR/shared/reportEvents.lck");
      if (fs::is_regular_file(lock)) {
        EXPECT_EQ(os::ReadFile(lock), "");
      }
    }
  }
}

// The lock's notices reach the console: a lock left behind by an installer that keeps no sign of
// life is broken after the usual 61 pauses (30.5 s), and stderr says whose it was.
TEST(Program, ALockLeftBehindIsBrokenAndTheConsoleSaysWhose) {
  Machine machine;
  machine.WriteClientIni(kThreePractices);
  store::DirectoryStore(machine.Expand("$DIR/shared"))
      .WriteSharedFile(rules::kLockFileName, "OLD-PC");

  Machine::Result result = machine.Run({"$UPDATE", "/S"});

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stderr_text,
            "report-rule-installer: Waiting for the lock on the shared rule document, held by "
            "OLD-PC\n"
            "report-rule-installer: Broke the lock on the shared rule document that OLD-PC left "
            "behind\n");
  EXPECT_EQ(machine.StoredCodes(), Strings{"A"});
  EXPECT_EQ(machine.LoggedMessages(), Strings{});
}

// A stored value of megabytes that a message quotes is named by its start and its length: the
// line on stderr and in the log stays one readable line, its documented text around the quotes.
TEST(Program, AHugeStoredValueIsQuotedByItsStartAndLength) {
  Machine machine;
  machine.WriteClientIni(kThreePractices);
  std::string digits;
  while (digits.size() < 10 * 1024 * 1024) digits += "1234567890";
  digits.resize(10 * 1024 * 1024);
  const std::string stored = R"(<ReportEvents><rule ruleId="R1" practiceCode="A" permission=")" +
                             digits + R"("/></ReportEvents>)";
  store::DirectoryStore store(machine.Expand("$DIR/shared"));
  store.WriteSharedFile(rules::kSharedDocumentFileName, stored);

  Machine::Result result = machine.Run({"$UPDATE", "/S"});

  const std::string error =
      "Installing practice A failed: EConvertError ('" + digits.substr(0, 200) +
      "\xE2\x80\xA6 (a value of 10,485,760 bytes)' is not a valid integer value: the permission "
      "of the rule with ruleId \"R1\" and practiceCode \"A\")";
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(machine.LoggedMessages(), Strings{error});
  EXPECT_EQ(result.stderr_text, "report-rule-installer: " + error + "\n");
  EXPECT_TRUE(store.ReadSharedFile(rules::kSharedDocumentFileName) == stored);
}

#ifndef _WIN32
// A path of megabytes from the client INI, or a long one from the command line, is named in a
// message by its start and its length, as any other value from outside.
// POSIX systems: the system's own limit on a name ("File name too long"); Windows takes long
// paths as they come.
TEST(Program, AHugePathIsQuotedByItsStartAndLength) {
  // As long as the client INI's value, and as long as one argument may be.
  const std::string huge = "/" + std::string(1024 * 1024, 'x');
  const std::string long_argument = "/" + std::string(99'999, 'x');
  const auto shown = [](const std::string& path) {
    return path.substr(0, 200) + "\xE2\x80\xA6 (a value of " +
           (path.size() > 100'000 ? "1,048,577" : "100,000") + " bytes)";
  };
  const struct {
    const char* name;
    std::string client_ini;  // the whole of it
    std::string update;
    std::string error;  // on stderr and in the log
  } cases[] = {
      {"the store's folder",
       std::string(kThreePractices) + "[SharedFiles]\nDirectory=" + huge + "\n", "$UPDATE",
       "Installing practice A failed: EInOutError (Cannot create the folder \"" + shown(huge) +
           "\": File name too long)"},
      // A name too long for the system is not said to be missing: the system says why.
      {"the configuration INI", "[Service]\nConfigIniFile=" + huge + "\n", "$UPDATE",
       "Exception (Cannot read \"" + shown(huge) + "\": File name too long)"},
      {"the update file", kThreePractices, long_argument,
       "Exception (Cannot read \"" + shown(long_argument) + "\": File name too long)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.WriteFile("windows/ORVClient.INI", c.client_ini);

    Machine::Result result = machine.Run({c.update, "/S"});

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(machine.LoggedMessages(), Strings{c.error});
    EXPECT_EQ(result.stderr_text, "report-rule-installer: " + c.error + "\n");
  }
}
#endif  // _WIN32

#ifndef _WIN32
// POSIX systems: a pseudo-terminal of script(1).
TEST(Program, OnATerminalDrawsTheBarAndPutsErrorsOnLinesOfTheirOwn) {
  Machine machine;
  machine.WriteClientIni(kThreePractices);
  Machine::Result result = machine.RunOnTerminal({"$UPDATE", "/A"}, "A");

  // Each practice starts its bar at 0% with its name and place, and fills it. Each practice's
  // summary (stdout, on the same terminal) and each error begin a line of their own; the bar is
  // drawn again below them.
  auto bar = [](const std::string& code, int number) {
    const std::string label = "Installing " + code + " (" + std::to_string(number) + " of 3)";
    return "\r[                    ]   0% " + label + "\r[####################] 100% " + label +
           "\r\n";
  };
  auto summary = [](const std::string& code) {
    return code + ": 1 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\r\n";
  };
  EXPECT_EQ(result.stderr_text,
            bar("A", 1) + summary("A") +
                "report-rule-installer: Installing practice A failed: EOleSysError (The report "
                "event handler \"" +
                kNotifier + "\" exited with status 1)\r\n" + kRulesInstalledForA + "\r\n" +
                kHandlerFailedAdvice + "\r\n" + bar("B", 2) + summary("B") + bar("C", 3) +
                summary("C"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(machine.Notified(), (Strings{"A", "B", "C"}));
}
#endif  // _WIN32

TEST(Program, FailureThatTheLogCannotTakeStillReachesStderr) {
  Machine machine;
  fs::create_directory(machine.Expand("$DIR/report-rule-installer.log"));
  Machine::Result result = machine.Run({"$DIR/missing.xml"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(Lines(result.stderr_text, "\n"),
            (Strings{machine.Expand("report-rule-installer: Exception (File not found: "
                                    "$DIR/missing.xml)"),
                     machine.Expand("report-rule-installer: The log cannot be written: Cannot "
                                    "open \"$DIR/report-rule-installer.log\" for appending: "
                                    "Is a directory")}));
}

#ifndef _WIN32
// A log that cannot be written decides nothing and holds nothing up: every practice is tried as
// it would be, a practice's failure still reaches stderr, and stderr says once that the log
// cannot be written, and why.
// POSIX systems: another user (setpriv) and a FIFO.
TEST(Program, ALogThatCannotBeWrittenDecidesNothing) {
  constexpr int kNobody = 65534;
  const struct {
    const char* name;
    std::function<void(Machine&)> prepare;
    bool as_nobody;  // run as another user, which needs root
    const char* reason;
  } cases[] = {
      {"a log the user may not write",
       [](Machine& machine) {
         machine.WriteFile("report-rule-installer.log", "");  // root's, mode 0644
       },
       true, "Permission denied"},
      {"a FIFO that nobody reads in the log's place",
       [](Machine& machine) {
         ASSERT_EQ(::mkfifo(machine.Expand("$DIR/report-rule-installer.log").c_str(), 0666), 0);
       },
       false, "a FIFO, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && ::geteuid() != 0) {
      std::fprintf(stderr, "skipped \"%s\": running as another user needs root\n", c.name);
      continue;
    }
    Machine machine("", c.as_nobody ? Machine::RunBy::kAnyUser : Machine::RunBy::kThisUser);
    machine.WriteClientIni(kThreePractices);
    c.prepare(machine);

    const Strings arguments = {"$UPDATE", "/A"};
    Machine::Result result =
        c.as_nobody ? machine.RunAs(kNobody, arguments, "A") : machine.Run(arguments, "A");

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(Lines(result.stderr_text, "\n"),
              (Strings{"report-rule-installer: Installing practice A failed: EOleSysError (The "
                       "report event handler \"" +
                           machine.Handler() + "\" exited with status 1)",
                       machine.Expand("report-rule-installer: The log cannot be written: Cannot "
                                      "open \"$DIR/report-rule-installer.log\" for appending: ") +
                           c.reason,
                       kRulesInstalledForA, kHandlerFailedAdvice}));
    EXPECT_EQ(machine.Notified(), (Strings{"A", "B", "C"}));
    EXPECT_EQ(machine.StoredCodes(), (Strings{"A", "B", "C"}));
    // The file the user may not write took no line (a FIFO holds none to read back).
    if (c.as_nobody) {
      EXPECT_EQ(machine.LoggedMessages(), Strings{});
    }
  }
}
#endif  // _WIN32

#ifndef _WIN32
// An update file that is there but out of the user's reach is not said to be missing: the
// message gives the system's reason, and the folder on the way where it stops.
// POSIX systems: another user (setpriv) and permission bits.
TEST(Program, AnUpdateFileOutOfReachSaysWhyAndWhere) {
  constexpr int kNobody = 65534;
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  const struct {
    const char* name;
    const char* update;  // the update file's path, in the machine's folder
    fs::perms folder;    // the mode of the folder "closed"
    fs::perms file;
    const char* error;
  } cases[] = {
      {"a folder on the way that may not be searched", "$DIR/closed/update.xml",
       fs::perms::owner_all, fs::perms::all,
       "Exception (Cannot read \"$DIR/closed/update.xml\": Permission denied (on "
       "\"$DIR/closed\"))"},
      {"a file that may not be read", "$DIR/closed/update.xml", fs::perms::all,
       fs::perms::owner_read | fs::perms::owner_write,
       "Exception (Cannot read \"$DIR/closed/update.xml\": Permission denied)"},
      {"a file that is not there", "$DIR/closed/missing.xml", fs::perms::all, fs::perms::all,
       "Exception (File not found: $DIR/closed/missing.xml)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine("", Machine::RunBy::kAnyUser);
    machine.WriteClientIni(kThreePractices);
    const std::string closed = machine.Expand("$DIR/closed");
    fs::create_directory(closed);
    fs::copy_file(machine.Expand("$UPDATE"), closed + "/update.xml");
    fs::permissions(closed + "/update.xml", c.file);
    fs::permissions(closed, c.folder);

    Machine::Result result = machine.RunAs(kNobody, {c.update, "/A"});

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(Lines(result.stderr_text, "\n"),
              Strings{machine.Expand(std::string("report-rule-installer: ") + c.error)});
    EXPECT_FALSE(machine.StoreTouched());
    fs::permissions(closed, fs::perms::all);
  }
}
#endif  // _WIN32

#ifndef _WIN32
// A store folder that the user may not write: the run and the check both fail, naming the
// store's folder and, when a group may write it, the group to join; a check says so without
// writing or creating anything.
// POSIX systems: another user (setpriv), permission bits and groups.
TEST(Program, AStoreTheUserCannotWriteSaysWhoMayAndTheCheckFailsToo) {
  constexpr int kNobody = 65534;
  constexpr unsigned kDaemonGroup = 1;  // a group that the user is not in
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  const struct {
    const char* name;
    const char* store;  // the client INI's store folder, in the machine's folder
    const char* error;  // after "...failed: EInOutError (", in both runs
  } cases[] = {
      {"a folder its group may write", "$DIR/shared",
       "Cannot write to the shared store \"$DIR/shared\": Permission denied; it is writable by "
       "the group daemon (add the user to it: sudo adduser nobody daemon, then log in again)"},
      {"a folder not there yet, in one that nobody may write", "$DIR/closed/shared",
       "Cannot write to the shared store \"$DIR/closed/shared\": Permission denied (on "
       "\"$DIR/closed\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top("/tmp");
    fs::permissions(top.path(), fs::perms::all);
    const std::string closed = top.File("closed");
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const std::string shared = top.File("shared");
    store::DirectoryStore(shared).WriteSharedFile(rules::kSharedDocumentFileName,
                                                  "<ReportEvents/>");
    ASSERT_EQ(::chown(shared.c_str(), 0, kDaemonGroup), 0);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                fs::perms::others_exec | fs::perms::set_gid);
    std::string store = c.store;
    store.replace(0, 4, top.path().string());
    Machine machine(store, Machine::RunBy::kAnyUser);
    machine.WriteClientIni("[Practice1]\nPractice_Code=A\n");
    std::string error = c.error;
    for (size_t at; (at = error.find("$DIR")) != std::string::npos;) {
      error.replace(at, 4, top.path().string());
    }
    const std::string printed =
        "report-rule-installer: Installing practice A failed: EInOutError (" + error + ")";

    Machine::Result check = machine.RunAs(kNobody, {"$UPDATE", "/C"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_EQ(check.stdout_text, "Check only: nothing was changed\n");
    EXPECT_EQ(Lines(check.stderr_text, "\n"), Strings{printed});
    EXPECT_FALSE(fs::exists(closed + "/shared"));
    EXPECT_EQ(testkit::ContentOf(shared + "/" + rules::kSharedDocumentFileName), "<ReportEvents/>");
    EXPECT_FALSE(fs::exists(shared + "/.reportEvents.lck.flock"));

    Machine::Result run = machine.RunAs(kNobody, {"$UPDATE"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(Lines(run.stderr_text, "\n"), Strings{printed});
    EXPECT_EQ(machine.Notified(), Strings{});
  }
}
#endif  // _WIN32

// [Logging] Directory of the client INI puts the log into that folder, for every failure of the
// run: also one that comes before the rest of the settings count, a missing update file.
TEST(Program, TheClientIniChoosesTheLogsFolder) {
  const struct {
    const char* name;
    const char* update;
    const char* logged;  // the end of the log's one line
  } cases[] = {
      {"no practice 1", "$UPDATE", ",Error,Exception (Practice_Code not found in ORVClient.INI)"},
      {"a missing update file", "$DIR/missing.xml",
       ",Error,Exception (File not found: $DIR/missing.xml)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.WriteClientIni("[Logging]\nDirectory=$DIR/logs\n");
    fs::create_directory(machine.Expand("$DIR/logs"));
    Machine::Result result = machine.Run({c.update});
    EXPECT_EQ(result.exit_code, 1);
    const Strings lines = testkit::Lines(
        testkit::ContentOf(machine.Expand("$DIR/logs/report-rule-installer.log")), "\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(machine.Expand(c.logged))) << lines[0];
    EXPECT_FALSE(fs::exists(machine.Expand("$DIR/report-rule-installer.log")));
  }
}

// Nothing to run: the usage on stderr, and exit status 2, as a command-line error.
TEST(Program, WithoutArgumentsPrintsUsageAndDoesNothing) {
  for (const Strings& arguments : {Strings{}, Strings{"", ""}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    Machine machine;
    machine.WriteClientIni("[Practice1]\nPractice_Code=A\n");
    Machine::Result result = machine.Run(arguments);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.stderr_text, kUsage);
    EXPECT_EQ(result.stdout_text, "");
    EXPECT_EQ(machine.LoggedMessages(), Strings{});
    EXPECT_EQ(machine.Notified(), Strings{});
    EXPECT_FALSE(machine.StoreTouched());
  }
}

// What the grammar ignores is still ignored, so a script that passed it gets the run it always
// got, but each such argument is named on stderr. The long options do what their switches do.
TEST(Program, NamesIgnoredArgumentsAndTakesLongOptions) {
  Machine machine;
  machine.WriteClientIni(kThreePractices);
  machine.WriteUpdate(R"(<ReportEvents><rule ruleId="R1" provider="p"/></ReportEvents>)");

  // A long argument is named by its start and its length.
  Machine::Result typo = machine.Run({"$UPDATE", "-c", "/P", "SOUTH", std::string(1000, 'x')});
  EXPECT_EQ(typo.exit_code, 0);
  EXPECT_EQ(typo.stderr_text,
            "report-rule-installer: Ignored argument \"-c\": did you mean /C?\n"
            "report-rule-installer: Ignored argument \"SOUTH\" after /P: a practice is given as "
            "/P:SOUTH\n"
            "report-rule-installer: Ignored argument \"" +
                std::string(200, 'x') + "\xE2\x80\xA6 (a value of 1,000 bytes)\"\n");
  EXPECT_EQ(typo.stdout_text,
            "A: 1 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\n");
  EXPECT_EQ(machine.Notified(), Strings{"A"});

  Machine::Result check = machine.Run({"$UPDATE", "--check", "--all"});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.stderr_text, "");
  EXPECT_EQ(check.stdout_text,
            "Check only: nothing was changed\n"
            "A: 0 added, 1 replaced (1 unchanged), 0 removed (0 already absent)\n"
            "+ B R1 \"\"\nB: 1 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\n"
            "+ C R1 \"\"\nC: 1 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\n");

  Machine::Result chosen = machine.Run({"$UPDATE", "--practice=B", "--no-notify"});
  EXPECT_EQ(chosen.exit_code, 0);
  EXPECT_EQ(chosen.stdout_text,
            "B: 1 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\n");
  EXPECT_EQ(machine.Notified(), Strings{"A"});
  EXPECT_EQ(machine.StoredCodes(), (Strings{"A", "B"}));
}

// An unknown long option stops the program before anything is read, in whichever place it
// stands, with what it most likely meant and the usage; what the grammar ignores still runs, with
// a hint on stderr.
TEST(Program, RefusesUnknownLongOptionsAndHintsAtIgnoredArguments) {
  const struct {
    Strings arguments;
    int exit_code;
    Strings stderr_lines;
    bool ran;  // practice A was merged and notified
  } cases[] = {
      {{"$UPDATE", "--all", "--chek"},
       2,
       {"report-rule-installer: unknown option \"--chek\"; did you mean --check?", kUsage},
       false},
      {{"$UPDATE", "--al"},
       2,
       {"report-rule-installer: unknown option \"--al\"; did you mean --all?", kUsage},
       false},
      {{"$UPDATE", "--practice", "SOUTH"},
       2,
       {"report-rule-installer: unknown option \"--practice\"; did you mean --practice=SOUTH?",
        kUsage},
       false},
      // A missing update file is not even looked for.
      {{"$DIR/missing.xml", "/S", "--no-notfy", "--"},
       2,
       {"report-rule-installer: unknown option \"--no-notfy\"; did you mean --no-notify?",
        "report-rule-installer: unknown option \"--\"; the long options are --all, --check, "
        "--no-notify and --practice=<code>",
        kUsage},
       false},
      {{"$UPDATE", "-a"},
       0,
       {"report-rule-installer: Ignored argument \"-a\": did you mean /A?"},
       true},
      {{"$UPDATE", "/all"},
       0,
       {"report-rule-installer: Ignored argument \"/all\": did you mean /A?"},
       true},
      // Qt's option, written as Qt also takes it, is left alone as before.
      {{"$UPDATE", "--display", ":1"},
       0,
       {"report-rule-installer: Ignored argument \"--display\"",
        "report-rule-installer: Ignored argument \":1\""},
       true},
      {{"$UPDATE", "-p", "SOUTH"},
       0,
       {"report-rule-installer: Ignored argument \"SOUTH\" after -p: a practice is given as "
        "-p:SOUTH"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    Machine machine;
    machine.WriteClientIni(kThreePractices);
    Machine::Result result = machine.Run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    Strings expected_stderr;
    for (const std::string& line : c.stderr_lines) {
      expected_stderr.push_back(line.ends_with('\n') ? line.substr(0, line.size() - 1) : line);
    }
    EXPECT_EQ(Lines(result.stderr_text, "\n"), expected_stderr);
    EXPECT_EQ(machine.Notified(), c.ran ? Strings{"A"} : Strings{});
    EXPECT_EQ(machine.StoredCodes(), c.ran ? Strings{"A"} : Strings{});
    EXPECT_EQ(machine.StoreTouched(), c.ran);
    EXPECT_EQ(machine.LoggedMessages(), Strings{});
    if (!c.ran) {
      EXPECT_EQ(result.stdout_text, "");
    }
  }
}

// The practices' summary lines of a check's output, without the lines of its changes.
Strings SummaryLines(const std::string& output) {
  Strings summaries;
  for (const std::string& line : Lines(output, "\n")) {
    if (line.find(" added, ") != std::string::npos) summaries.push_back(line);
  }
  return summaries;
}

// /C reads everything a run reads and says what would change, rule by rule, then as the run's
// summary; it takes no lock, writes nothing and notifies no one. The real run then makes exactly
// those changes. A rule that would fail fails the check as it would fail the run.
TEST(Program, CheckShowsWhatARunWouldChangeAndChangesNothing) {
  Machine machine;
  machine.WriteClientIni("[Practice1]\nPractice_Code=A\n[Practice2]\nPractice_Code=B\n");
  machine.WriteUpdate(R"(<ReportEvents><rule ruleId="R1" reportName="One" provider="p"/>)"
                      R"(<rule ruleId="R2" reportName="Two" provider="DELETE"/></ReportEvents>)");
  const std::string stored =
      R"(<ReportEvents><rule ruleId="R1" practiceCode="A" project="" reportName="One" )"
      R"(reportId="" provider="old" friendlyFileName="" fileName="" preprocessor="" )"
      R"(specialProcessing="" removeSource="" targetKey="" targetURL="" publicKey="" )"
      R"(permission="3" note="x"/>)"
      R"(<rule ruleId="R2" practiceCode="A" reportName="Stored two"/></ReportEvents>)";
  store::DirectoryStore store(machine.Expand("$DIR/shared"));
  store.WriteSharedFile(rules::kSharedDocumentFileName, stored);

  Machine::Result check = machine.Run({"$UPDATE", "/c", "/A"});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.stderr_text, "");
  EXPECT_EQ(check.stdout_text,
            "Check only: nothing was changed\n"
            "~ A R1 \"One\"\n"
            "    provider: old -> p\n"
            "    note: x -> (none)\n"
            "- A R2 \"Stored two\"\n"
            "A: 0 added, 1 replaced (0 unchanged), 1 removed (0 already absent)\n"
            "+ B R1 \"One\"\n"
            "B: 1 added, 0 replaced (0 unchanged), 1 removed (1 already absent)\n");
  EXPECT_EQ(store.ReadSharedFile(rules::kSharedDocumentFileName), stored);
  EXPECT_FALSE(fs::exists(machine.Expand("$DIR/shared/reportEvents.lck")));
  EXPECT_EQ(machine.Notified(), Strings{});

  Machine::Result run = machine.Run({"$UPDATE", "/A"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.stdout_text,
            "A: 0 added, 1 replaced (0 unchanged), 1 removed (0 already absent)\n"
            "B: 1 added, 0 replaced (0 unchanged), 1 removed (1 already absent)\n");
  EXPECT_EQ(machine.StoredCodes(), (Strings{"A", "B"}));

  // A stored key twice: the check fails as the run would, and still changes nothing.
  const std::string twice = R"(<ReportEvents><rule ruleId="R1" practiceCode="A"/>)"
                            R"(<rule ruleId="R1" practiceCode="A"/></ReportEvents>)";
  store.WriteSharedFile(rules::kSharedDocumentFileName, twice);
  Machine::Result failed = machine.Run({"$UPDATE", "/C"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(machine.LoggedMessages(),
            Strings{"Installing practice A failed: Exception (More than one rule found: "
                    "practiceCode \"A\", ruleId \"R1\")"});
  EXPECT_EQ(store.ReadSharedFile(rules::kSharedDocumentFileName), twice);
}

// A check shows each value on the change's own line: a control character in it (a line break,
// say, written as a character reference) is shown escaped, the rest as it is.
TEST(Program, CheckShowsControlCharactersInValuesEscaped) {
  const struct {
    const char* name;
    const char* stored;  // the provider, as the stored document writes it
    const char* update;  // and the update
    const char* shown;   // the change line
  } cases[] = {
      {"a line break", "one", "two&#10;lines", "one -> \"two\\nlines\""},
      {"CR LF and a tab", "a&#9;b", "c&#13;&#10;d", "\"a\\tb\" -> \"c\\r\\nd\""},
      {"DEL and a backslash", "x&#127;y", "back\\slash", "x\\x7Fy -> back\\slash"},
      {"other characters as they are", "caf\u00e9", "&lt;&amp;&gt;", "caf\u00e9 -> <&>"},
  };
  std::string stored = "<ReportEvents>";
  std::string update = "<ReportEvents>";
  std::string shown;
  int number = 0;
  for (const auto& c : cases) {
    const std::string id = "R" + std::to_string(++number);
    stored += "<rule ruleId=\"" + id +
              "\" practiceCode=\"A\" project=\"\" reportName=\"\" reportId=\"\" provider=\"" +
              c.stored +
              "\" friendlyFileName=\"\" fileName=\"\" preprocessor=\"\" specialProcessing=\"\" "
              "removeSource=\"\" targetKey=\"\" targetURL=\"\" publicKey=\"\" permission=\"0\"/>";
    update += "<rule ruleId=\"" + id + "\" provider=\"" + c.update + "\"/>";
    shown += "~ A " + id + " \"\"\n    provider: " + c.shown + "\n";
  }
  // The header line's values too.
  update += "<rule ruleId=\"N&#10;1\" reportName=\"two&#10;lines\" provider=\"p\"/>";
  shown += "+ A N\\n1 \"two\\nlines\"\n";
  Machine machine;
  machine.WriteClientIni("[Practice1]\nPractice_Code=A\n");
  machine.WriteUpdate(update + "</ReportEvents>");
  store::DirectoryStore store(machine.Expand("$DIR/shared"));
  store.WriteSharedFile(rules::kSharedDocumentFileName, stored + "</ReportEvents>");

  Machine::Result check = machine.Run({"$UPDATE", "/C"});

  EXPECT_EQ(check.exit_code, 0) << check.stderr_text;
  EXPECT_EQ(check.stdout_text,
            "Check only: nothing was changed\n" + shown +
                "A: 1 added, 4 replaced (0 unchanged), 0 removed (0 already absent)\n");
}

// A check of several practices runs them one after another on one copy of the document, so its
// summaries are the ones that the real run then prints: a NIMBEX rule that one practice adds is
// found by the next, and a removal finds what the practices before it left.
TEST(Program, CheckOfEveryPracticePredictsTheRun) {
  const struct {
    const char* name;
    const char* stored;  // the root's content
    const char* update;  // the root's content
  } cases[] = {
      {"a NIMBEX rule added by the first practice is found by the others", "",
       R"(<rule ruleId="N" practiceCode="NIMBEX" provider="p"/><rule ruleId="R" provider="p"/>)"},
      {"a NIMBEX rule removed by the first practice is gone for the others",
       R"(<rule ruleId="N" practiceCode="NIMBEX" provider="p"/>)",
       R"(<rule ruleId="N" practiceCode="NIMBEX" provider="DELETE"/>)"},
      {"a removal of a key that the practice before added", "",
       R"(<rule ruleId="N" practiceCode="NIMBEX" provider="DELETE"/>)"
       R"(<rule ruleId="N" practiceCode="NIMBEX" provider="p"/>)"},
      {"a stored rule of each practice replaced, and one of them removed",
       R"(<rule ruleId="R" practiceCode="A" provider="old"/><rule ruleId="R" practiceCode="C"/>)",
       R"(<rule ruleId="R" provider="new"/><rule ruleId="X" practiceCode="C" provider="DELETE"/>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.WriteClientIni(kThreePractices);
    machine.WriteUpdate(std::string("<ReportEvents>") + c.update + "</ReportEvents>");
    const std::string stored = std::string("<ReportEvents>") + c.stored + "</ReportEvents>";
    store::DirectoryStore store(machine.Expand("$DIR/shared"));
    store.WriteSharedFile(rules::kSharedDocumentFileName, stored);

    Machine::Result check = machine.Run({"$UPDATE", "--check", "--all"});
    EXPECT_EQ(store.ReadSharedFile(rules::kSharedDocumentFileName), stored);
    Machine::Result run = machine.Run({"$UPDATE", "--all"});

    EXPECT_EQ(check.exit_code, 0);
    EXPECT_EQ(run.exit_code, 0);
    const Strings summaries = SummaryLines(check.stdout_text);
    EXPECT_EQ(summaries, Lines(run.stdout_text, "\n"));
    EXPECT_EQ(summaries.size(), 3u);
  }
}

// The bundled example: its check of both practices says what its run then does.
TEST(Program, CheckOfTheExamplePredictsItsRun) {
  const std::string examples = RRI_TEST_DATA_DIR "/../../examples";
  Machine machine;
  machine.WriteClientIni("[Practice1]\nPractice_Code=NORTH\n[Practice2]\nPractice_Code=SOUTH\n");
  machine.WriteUpdate(os::ReadFile(examples + "/update.xml"));
  store::DirectoryStore store(machine.Expand("$DIR/shared"));
  store.WriteSharedFile(rules::kSharedDocumentFileName,
                        os::ReadFile(examples + "/store/reportEvents.xml"));

  Machine::Result check = machine.Run({"$UPDATE", "/C", "/A"});
  Machine::Result run = machine.Run({"$UPDATE", "/A"});

  const Strings summaries = SummaryLines(check.stdout_text);
  EXPECT_EQ(summaries,
            (Strings{"NORTH: 2 added, 1 replaced (0 unchanged), 1 removed (0 already absent)",
                     "SOUTH: 1 added, 2 replaced (1 unchanged), 1 removed (0 already absent)"}));
  EXPECT_EQ(Lines(run.stdout_text, "\n"), summaries);
}

// [Logging] Level in the client INI lowers the log's level for the run: the lock's Debug lines
// then show who held it. A level it does not know is said on stderr, and the log keeps Error.
TEST(Program, TheClientIniSetsTheLogLevel) {
  const struct {
    std::string level;
    bool debug_lines;
    std::string printed;
  } cases[] = {
      {"debug", true, ""},
      {"Error", false, ""},
      {"Verbose", false,
       "report-rule-installer: The [Logging] Level \"Verbose\" is none of Debug, Info, Warning "
       "and Error; the log keeps its level\n"},
      {std::string(300, 'v'), false,
       "report-rule-installer: The [Logging] Level \"" + std::string(200, 'v') +
           "\xE2\x80\xA6 (a value of 300 bytes)\" is none of Debug, Info, Warning and Error; the "
           "log keeps its level\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    Machine machine;
    machine.WriteClientIni(std::string(kThreePractices) + "[Logging]\nLevel=" + c.level + "\n");
    Machine::Result result = machine.Run({"$UPDATE", "/S"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stderr_text, c.printed);
    const std::string log = machine.Expand("$DIR/report-rule-installer.log");
    const std::string text = fs::exists(log) ? os::ReadFile(log) : "";
    EXPECT_EQ(text.find(",Debug,Lock file content \"\"\r\n") != std::string::npos, c.debug_lines)
        << text;
  }
}

// --help and --version (or -h and -V), each as the only argument, answer on stdout and do nothing
// else; as a first argument among others, or in another letter case, they are the update file's
// name.
TEST(Program, HelpAndVersionAnswerOnStdout) {
  const struct {
    Strings arguments;
    std::string stdout_start;
    int exit_code;
    std::string logged;
  } cases[] = {
      {{"--help"}, kUsage, 0, ""},
      {{"--version"}, "report-rule-installer " RRI_VERSION "\n", 0, ""},
      {{"-h"}, kUsage, 0, ""},
      {{"-V"}, "report-rule-installer " RRI_VERSION "\n", 0, ""},
      {{"--help", "/S"}, "", 1, "Exception (File not found: --help)"},
      {{"--HELP"}, "", 1, "Exception (File not found: --HELP)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    Machine machine;
    machine.WriteClientIni("[Practice1]\nPractice_Code=A\n");
    Machine::Result result = machine.Run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_TRUE(result.stdout_text.starts_with(c.stdout_start)) << result.stdout_text;
    if (c.stdout_start.empty()) {
      EXPECT_EQ(result.stdout_text, "");
    }
    EXPECT_EQ(machine.LoggedMessages(), c.logged.empty() ? Strings{} : Strings{c.logged});
    EXPECT_FALSE(machine.StoreTouched());
  }
}

}  // namespace
