#include "machine/settings.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "os/path.h"
#include "os/places.h"
#include "os/process.h"
#include "testkit/message_of.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"

namespace {

using machine::ReadPracticeCodes;
using machine::ReadSettings;
using machine::Settings;
using testkit::MessageOf;
using testkit::ScopedEnvironment;
using testkit::TempDir;
using Strings = std::vector<std::string>;

// A folder standing for the Windows folder: windir points at it while the test runs, so the
// client INI is read where a run reads it.
class SettingsTest : public testing::Test {
 protected:
  // `text` with every "$DIR" replaced by the folder's path, and the '/' after it by the
  // platform's separator, as the program joins the folder and a name.
  std::string InDir(std::string text) const {
    const std::string dir = dir_.path().string();
    const std::string in_dir = os::JoinPath(dir, "");
    for (size_t at; (at = text.find("$DIR")) != std::string::npos;) {
      const bool joined = text.compare(at + 4, 1, "/") == 0;
      text.replace(at, joined ? 5 : 4, joined ? in_dir : dir);
    }
    return text;
  }
  std::string ClientIni() const { return dir_.File("ORVClient.INI"); }
  void WriteClientIni(const std::string& text) const { os::WriteFile(ClientIni(), InDir(text)); }
  static Settings Read() { return ReadSettings(machine::ClientIniPath()); }

  TempDir dir_;
  ScopedEnvironment windir_{"windir", dir_.path().string()};
};

TEST_F(SettingsTest, ReadsEveryValueOfTheClientIni) {
  // What a case reads; client_ini and the store's connection_name are the same for all.
  struct Expected {
    std::string connection = {};
    std::string directory = {};
    std::chrono::seconds lock_timeout = machine::kDefaultLockTimeout;
    std::string lock_timeout_error = {};  // "$DIR" stands for the folder
    std::string notify_command = {};
    std::string log_level = {};
    std::string config_ini = {};
    Strings practice_codes = {};
    std::vector<machine::PracticeSection> practices_behind_gap = {};
  };
  struct Case {
    const char* name;
    std::optional<std::string> client_ini;  // nullopt: no client INI
    Expected expected;
  };
  const auto timeout_error = [](const std::string& value) {
    return "The [SharedFiles] LockTimeout of $DIR/ORVClient.INI is no whole number of seconds "
           "from 0 to 86400: " +
           value;
  };
  const Case cases[] = {
      {"no client INI", std::nullopt, {}},
      {"empty client INI", "", {}},

      // The store: a connection string wins over a folder, which is the store's to decide; both
      // are given as written.
      {"Directory",
       "[General]\r\nX=1\r\n[SharedFiles]\r\nDirectory=/srv/rules\r\n",
       {.directory = "/srv/rules"}},
      {"Directory in another section", "[General]\r\nDirectory=/srv/rules\r\n", {}},
      {"empty Directory", "[SharedFiles]\r\nDirectory=\r\n", {}},
      {"Connection",
       "[SharedFiles]\r\nConnection=host=db dbname=rules\r\n",
       {.connection = "host=db dbname=rules"}},
      {"Connection and Directory",
       "[SharedFiles]\r\nDirectory=/srv/rules\r\nConnection=host=db\r\n",
       {.connection = "host=db", .directory = "/srv/rules"}},
      {"empty Connection",
       "[SharedFiles]\r\nConnection=\r\nDirectory=/srv/rules\r\n",
       {.directory = "/srv/rules"}},

      // The lock's timeout: a value that is no number of seconds does not fail the reading, and
      // whatever is wrong with it, one message names the key, the file and the value.
      {"empty LockTimeout", "[SharedFiles]\nLockTimeout=", {}},
      {"LockTimeout 30",
       "[SharedFiles]\nLockTimeout=30",
       {.lock_timeout = std::chrono::seconds(30)}},
      {"LockTimeout 0", "[SharedFiles]\nLockTimeout=0", {.lock_timeout = std::chrono::seconds(0)}},
      {"LockTimeout 86400",
       "[SharedFiles]\nLockTimeout=86400",
       {.lock_timeout = std::chrono::seconds(86400)}},
      {"LockTimeout 86401",
       "[SharedFiles]\nLockTimeout=86401",
       {.lock_timeout_error = timeout_error("86401")}},
      {"LockTimeout -1",
       "[SharedFiles]\nLockTimeout=-1",
       {.lock_timeout_error = timeout_error("-1")}},
      {"LockTimeout abc",
       "[SharedFiles]\nLockTimeout=abc",
       {.lock_timeout_error = timeout_error("abc")}},
      {"LockTimeout 2s",
       "[SharedFiles]\nLockTimeout=2s",
       {.lock_timeout_error = timeout_error("2s")}},
      {"LockTimeout 1.5",
       "[SharedFiles]\nLockTimeout=1.5",
       {.lock_timeout_error = timeout_error("1.5")}},
      {"LockTimeout past 32 bits",
       "[SharedFiles]\nLockTimeout=4294967296",
       {.lock_timeout_error = timeout_error("4294967296")}},
      // A long value is named by its start and its length, so that the message stays a line.
      {"LockTimeout of 10,000 digits",
       "[SharedFiles]\nLockTimeout=" + std::string(10000, '9'),
       {.lock_timeout_error =
            timeout_error(std::string(200, '9') + "\xE2\x80\xA6 (a value of 10,000 bytes)")}},

      // Texts kept as written.
      {"Command",
       "[ReportEventHandler]\nCommand=/opt/events/notify --quiet",
       {.notify_command = "/opt/events/notify --quiet"}},
      {"Level", "[Logging]\nLevel=wArNiNg", {.log_level = "wArNiNg"}},
      {"ConfigIniFile",
       "[Service]\nConfigIniFile=sub/customer.ini",
       {.config_ini = "sub/customer.ini"}},

      // The practices, up to the first number without a code.
      {"practices",
       "[Practice2]\nPractice_Code=B\n[Practice1]\nPractice_Code=A\n[Practice3]\nPractice_Code=C",
       {.practice_codes = {"A", "B", "C"}}},
      {"practices stop at the first gap",
       "[Practice1]\nPractice_Code=A\n[Practice3]\nPractice_Code=C",
       {.practice_codes = {"A"}, .practices_behind_gap = {{3, "C"}}}},
      {"an empty code is a gap",
       "[Practice1]\nPractice_Code=A\n[Practice2]\nPractice_Code=\n[Practice3]\nPractice_Code=C",
       {.practice_codes = {"A"}, .practices_behind_gap = {{3, "C"}}}},
      {"no practice 1", "[Practice2]\nPractice_Code=B", {.practices_behind_gap = {{2, "B"}}}},
      // Behind the gap: every section that the walk would name, by number, once, with the code
      // that a read of it gives; sections without a code, and names that no walk reads, are not.
      {"sections behind the gap",
       "[practice12]\nPractice_Code=L\n[Practice1]\nPractice_Code=A\n[Practice4]\nPractice_Code=D\n"
       "[Practice5]\nOther=1\n[Practice4]\nPractice_Code=DD\n[Practice6]\nPractice_Code=\n"
       "[Practice07]\nPractice_Code=G\n[Practice "
       "8]\nPractice_Code=H\n[Practice9x]\nPractice_Code=I\n"
       "[Practice1234567890]\nPractice_Code=J\n[Practice]\nPractice_Code=K\n"
       "[Practice123456789]\nPractice_Code=M\n",
       {.practice_codes = {"A"}, .practices_behind_gap = {{4, "D"}, {12, "L"}, {123456789, "M"}}}},
      {"no gap behind the practices",
       "[Practice1]\nPractice_Code=A\n[Practice2]\nPractice_Code=B\n",
       {.practice_codes = {"A", "B"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ClientIni());
    if (c.client_ini) WriteClientIni(*c.client_ini);

    const Settings settings = Read();
    EXPECT_EQ(settings.client_ini, ClientIni());
    EXPECT_EQ(settings.store.connection, c.expected.connection);
    EXPECT_EQ(settings.store.connection_name, "[SharedFiles] Connection");
    EXPECT_EQ(settings.store.directory, c.expected.directory);
    EXPECT_EQ(settings.lock_timeout, c.expected.lock_timeout);
    EXPECT_EQ(settings.lock_timeout_error, InDir(c.expected.lock_timeout_error));
    EXPECT_EQ(settings.notify_command, c.expected.notify_command);
    EXPECT_EQ(settings.log_level, c.expected.log_level);
    EXPECT_EQ(settings.config_ini, c.expected.config_ini);
    EXPECT_EQ(settings.practice_codes, c.expected.practice_codes);
    EXPECT_EQ(settings.practices_behind_gap, c.expected.practices_behind_gap);
  }
}

// A practice behind the gap is named with its code and the file, and so is the gap that stops the
// walk; a long code is named by its start and its length.
TEST_F(SettingsTest, APracticeBehindTheGapIsNamedWithTheGap) {
  WriteClientIni(
      "[Practice1]\nPractice_Code=A\n[Practice2]\nPractice_Code=B\n"
      "[Practice4]\nPractice_Code=HARBOUR\n[Practice7]\nPractice_Code=" +
      std::string(1000, 'x'));
  const Settings settings = Read();
  ASSERT_EQ(settings.practices_behind_gap.size(), 2u);
  EXPECT_EQ(machine::PracticeBehindGapMessage(settings, settings.practices_behind_gap[0]),
            InDir("[Practice4] Practice_Code=HARBOUR of $DIR/ORVClient.INI is not installed: the "
                  "practices are read from [Practice1] up to the first number without a code "
                  "([Practice3])"));
  EXPECT_EQ(machine::PracticeBehindGapMessage(settings, settings.practices_behind_gap[1]),
            InDir("[Practice7] Practice_Code=" + std::string(200, 'x') +
                  "\xE2\x80\xA6 (a value of 1,000 bytes) of $DIR/ORVClient.INI is not installed: "
                  "the practices are read from [Practice1] up to the first number without a code "
                  "([Practice3])"));
}

// `codes` between spaces.
std::string Joined(const Strings& codes) {
  std::string text;
  for (const std::string& code : codes) text += (text.empty() ? "" : " ") + code;
  return text;
}

// [Practice1] to [Practice9] with the codes P1 to P9, then [Practice01] and [Practice10].
std::string TenPracticesAndPractice01() {
  std::string text;
  for (int number = 1; number <= 9; ++number) {
    text +=
        "[Practice" + std::to_string(number) + "]\nPractice_Code=P" + std::to_string(number) + "\n";
  }
  return text + "[Practice01]\nPractice_Code=ONE\n[Practice10]\nPractice_Code=TEN\n";
}

// The lock's holder is read with the settings: ComputerName when set and not empty, else the
// host name, so that a lock file never holds an empty name.
TEST_F(SettingsTest, TheLockHolderIsTheComputerNameOrElseTheHostName) {
  struct Case {
    const char* name;
    std::optional<std::string> computer_name;
    std::string holder;
  } cases[] = {
      {"ComputerName", "INSTALL-PC", "INSTALL-PC"},
      {"empty ComputerName", "", os::HostName()},
      {"no ComputerName", std::nullopt, os::HostName()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment computer_name("ComputerName", c.computer_name);
    EXPECT_EQ(Read().lock_holder, c.holder);
    EXPECT_FALSE(Read().lock_holder.empty());
  }
}

TEST_F(SettingsTest, ReadPracticeCodesTakesThePracticesOrTheCustomer) {
  const std::string ten_practices = TenPracticesAndPractice01();
  struct {
    const char* name;
    const char* client_ini;    // nullptr: no client INI
    const char* customer_ini;  // written as $DIR/customer.ini; nullptr: none
    bool every_practice;
    const char* codes;  // when it succeeds: the codes in order, between spaces
    const char* error;  // the base::Exception's message, "$DIR" for the folder
  } const cases[] = {
      // The client INI lists the practices.
      {"practice 1", "[Practice1]\nPractice_Code=ABC\n[Practice2]\nPractice_Code=DEF", nullptr,
       false, "ABC", nullptr},
      {"every practice", "[Practice1]\nPractice_Code=ABC\n[Practice2]\nPractice_Code=DEF", nullptr,
       true, "ABC DEF", nullptr},
      {"every practice, one there", "[Practice1]\nPractice_Code=ABC", nullptr, true, "ABC",
       nullptr},
      {"no practice 1, every practice", "[Practice2]\nPractice_Code=DEF", nullptr, true, "",
       "No practice to install: $DIR/ORVClient.INI has no [Practice1] Practice_Code"},
      {"practice 1 commented out, every practice", ";[Practice1]\n;Practice_Code=ABC", nullptr,
       true, "", "No practice to install: $DIR/ORVClient.INI has no [Practice1] Practice_Code"},
      {"a misspelled key, every practice", "[Practice1]\nPracticeCode=ABC", nullptr, true, "",
       "No practice to install: $DIR/ORVClient.INI has no [Practice1] Practice_Code"},
      {"an empty client INI, every practice", "", nullptr, true, "",
       "No practice to install: $DIR/ORVClient.INI has no [Practice1] Practice_Code"},
      {"no practice 1, practice 1 required", "[Practice2]\nPractice_Code=DEF", nullptr, false, "",
       "Practice_Code not found in ORVClient.INI"},
      {"empty code, required", "[Practice1]\nPractice_Code=", nullptr, false, "",
       "Practice_Code not found in ORVClient.INI"},
      {"names in another case", "[practice1]\npractice_code=abc", nullptr, false, "abc", nullptr},
      {"number 10 is not 01", ten_practices.c_str(), nullptr, true,
       "P1 P2 P3 P4 P5 P6 P7 P8 P9 TEN", nullptr},
      {"number 1 is not 01, every practice", "[Practice01]\nPractice_Code=ONE", nullptr, true, "",
       "No practice to install: $DIR/ORVClient.INI has no [Practice1] Practice_Code"},
      {"number 1 is not 01, practice 1 required", "[Practice01]\nPractice_Code=ONE", nullptr, false,
       "", "Practice_Code not found in ORVClient.INI"},
      {"empty ConfigIniFile", "[Service]\nConfigIniFile=\n[Practice1]\nPractice_Code=ABC",
       "[Customer]\nPractice_Code=XYZ", false, "ABC", nullptr},
      // The client INI names a configuration INI: its one code is the machine's only one.
      {"customer, practice 1",
       "[Service]\nConfigIniFile=$DIR/customer.ini\n[Practice1]\nPractice_Code=ABC",
       "[Customer]\nPractice_Code=XYZ", false, "XYZ", nullptr},
      {"customer, every practice",
       "[Service]\nConfigIniFile=$DIR/customer.ini\n[Practice1]\nPractice_Code=ABC\n"
       "[Practice2]\nPractice_Code=DEF",
       "[Customer]\nPractice_Code=XYZ", true, "XYZ", nullptr},
      {"customer, names in another case", "[SERVICE]\nconfiginifile=$DIR/customer.ini",
       "[CUSTOMER]\nPRACTICE_CODE=XYZ", false, "XYZ", nullptr},
      {"customer without code, every practice", "[Service]\nConfigIniFile=$DIR/customer.ini",
       "[Customer]\nOther=1\n[Practice1]\nPractice_Code=ABC", true, "",
       "No practice to install: $DIR/customer.ini has no [Customer] Practice_Code"},
      {"customer without code, required", "[Service]\nConfigIniFile=$DIR/customer.ini",
       "[Customer]\nOther=1", false, "", "Practice_Code not found in ORVClient.INI"},
      // Missing files raise whether or not a code is required.
      {"no client INI, practice 1", nullptr, nullptr, false, "",
       "File not found: $DIR/ORVClient.INI"},
      {"no client INI, every practice", nullptr, nullptr, true, "",
       "File not found: $DIR/ORVClient.INI"},
      {"missing configuration INI, every practice",
       "[Service]\nConfigIniFile=$DIR/missing.ini\n[Practice1]\nPractice_Code=ABC", nullptr, true,
       "", "File not found: $DIR/missing.ini"},
      {"missing configuration INI, practice 1", "[Service]\nConfigIniFile=$DIR/missing.ini",
       nullptr, false, "", "File not found: $DIR/missing.ini"},
      {"a folder as configuration INI", "[Service]\nConfigIniFile=$DIR", nullptr, true, "",
       "File not found: $DIR: a folder, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ClientIni());
    std::filesystem::remove(dir_.File("customer.ini"));
    if (c.client_ini != nullptr) WriteClientIni(c.client_ini);
    if (c.customer_ini != nullptr) os::WriteFile(dir_.File("customer.ini"), c.customer_ini);

    const Settings settings = Read();
    if (c.error == nullptr) {
      EXPECT_EQ(Joined(ReadPracticeCodes(settings, c.every_practice)), c.codes);
      continue;
    }
    try {
      ReadPracticeCodes(settings, c.every_practice);
      ADD_FAILURE() << "no exception";
    } catch (const base::Exception& e) {
      EXPECT_STREQ(e.ClassName(), "Exception");  // the general class, nothing more special
      EXPECT_EQ(e.Message(), InDir(c.error));
    }
  }
}

// The run stops at the reading of the settings; the practices' lookup still says what is there
// for settings that came from a file that has become a folder since.
TEST_F(SettingsTest, AFolderInPlaceOfTheClientIniIsNoFile) {
  std::filesystem::create_directory(ClientIni());
  EXPECT_EQ(MessageOf<base::EInOutError>([] { Read(); }),
            "Cannot read \"" + ClientIni() + "\": a folder, not a regular file");
  for (bool every_practice : {false, true}) {
    EXPECT_EQ(MessageOf<base::Exception>(
                  [&] { ReadPracticeCodes(Settings{.client_ini = ClientIni()}, every_practice); }),
              "File not found: " + ClientIni() + ": a folder, not a regular file");
  }
}

// Settings are a value: read once, they keep what they read, and a new reading sees what changed.
// The configuration INI is read when the practices are asked for.
TEST_F(SettingsTest, KeepWhatTheyReadWhileTheConfigurationIniIsReadWhenAsked) {
  WriteClientIni("[Practice1]\nPractice_Code=ABC");
  const Settings first = Read();
  WriteClientIni("[Practice1]\nPractice_Code=DEF");
  EXPECT_EQ(ReadPracticeCodes(first, false), Strings{"ABC"});
  EXPECT_EQ(ReadPracticeCodes(Read(), false), Strings{"DEF"});

  WriteClientIni("[Service]\nConfigIniFile=$DIR/customer.ini\n[Practice1]\nPractice_Code=DEF");
  os::WriteFile(dir_.File("customer.ini"), "[Customer]\nPractice_Code=XYZ");
  const Settings with_customer = Read();
  EXPECT_EQ(ReadPracticeCodes(with_customer, false), Strings{"XYZ"});
  os::WriteFile(dir_.File("customer.ini"), "[Customer]\nPractice_Code=UVW");
  EXPECT_EQ(ReadPracticeCodes(with_customer, false), Strings{"UVW"});
}

// Changes the working folder for its lifetime.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST_F(SettingsTest, TakesARelativeConfigIniFileFromTheWorkingFolderUnchanged) {
  TempDir working;
  ScopedWorkingDirectory in_working(working.path());
  std::filesystem::create_directory(working.File("sub"));
  os::WriteFile(working.File("sub/customer.ini"), "[Customer]\nPractice_Code=XYZ");
  // A configuration INI beside the client INI is not the one meant.
  os::WriteFile(dir_.File("customer.ini"), "[Customer]\nPractice_Code=WRONG");

  WriteClientIni("[Service]\nConfigIniFile=sub/customer.ini");
  EXPECT_EQ(ReadPracticeCodes(Read(), false), Strings{"XYZ"});
  WriteClientIni("[Service]\nConfigIniFile=customer.ini");
  EXPECT_EQ(MessageOf<base::Exception>([] { ReadPracticeCodes(Read(), true); }),
            "File not found: customer.ini");
}

// In the folder that windir names, as on the event system's other clients; in the platform's
// own folder (/etc/tessaly on POSIX systems) where the environment names none.
TEST(ClientIniPath, IsInTheWindowsFolderElseInThePlatformsOwn) {
  const std::string in_default = os::JoinPath(os::DefaultClientIniFolder(), "ORVClient.INI");
  struct {
    std::optional<std::string> windir;
    std::string expected;
  } const cases[] = {
      {"/opt/win", os::JoinPath("/opt/win", "ORVClient.INI")},
      {"/", "/ORVClient.INI"},
      {"", in_default},
      {std::nullopt, in_default},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windir.value_or("(unset)"));
    ScopedEnvironment windir("windir", c.windir);
    EXPECT_EQ(machine::ClientIniPath(), c.expected);
  }
}

TEST(ClientIniPath, WithoutWindirLooksInThePlatformsOwnFolder) {
  ScopedEnvironment no_windir("windir", std::nullopt);
  const std::string in_default = os::JoinPath(os::DefaultClientIniFolder(), "ORVClient.INI");
  if (os::FileExists(in_default)) GTEST_SKIP() << in_default << " exists here";
  EXPECT_EQ(MessageOf<base::Exception>(
                [] { ReadPracticeCodes(ReadSettings(machine::ClientIniPath()), false); }),
            "File not found: " + in_default);
}

#ifndef _WIN32
// POSIX only: the platform's own folder is /etc/tessaly, as the manual page says.
TEST(ClientIniPath, ThePlatformsOwnFolderIsEtcTessaly) {
  EXPECT_EQ(os::DefaultClientIniFolder(), "/etc/tessaly");
}
#endif

// Only a regular file will do; for anything else the message says what is there.
TEST(RequireFile, AcceptsOnlyARegularFile) {
  TempDir dir;
  os::WriteFile(dir.File("file"), "");
  std::filesystem::create_directory(dir.File("folder"));
#ifndef _WIN32
  // POSIX only: Windows has no FIFOs in its file system, and a symbolic link there needs a
  // privilege that users lack by default (Wine makes none).
  std::filesystem::create_symlink(dir.File("file"), dir.File("link"));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0666), 0);
#endif
  struct {
    std::string name;
    std::string error;  // "" when it is accepted
  } const cases[] = {
      {"file", ""},
#ifndef _WIN32
      {"link", ""},
#endif
      {"missing", "File not found: " + dir.File("missing")},
      {"file/below", "File not found: " + dir.File("file/below")},
      {"folder", "File not found: " + dir.File("folder") + ": a folder, not a regular file"},
#ifndef _WIN32
      {"fifo", "File not found: " + dir.File("fifo") + ": a FIFO, not a regular file"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        testkit::MessageIfAny<base::Exception>([&] { machine::RequireFile(dir.File(c.name)); }),
        c.error);
  }
}

}  // namespace
