// The PostgreSQL store against a real server on 127.0.0.1 (tests/store/postgres_environment.h).
// Each test starts without the store's table, so it also sees the table being made.
#include "store/postgres_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "machine/components.h"
#include "postgres_environment.h"
#include "rules/report_event_configuration.h"
#include "store/directory_store.h"
#include "store/shared_file_service.h"
#include "testkit/message_of.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"

namespace {

using base::EOleSysError;
using store::PostgresStore;
using testkit::MessageOf;
using testkit::ScopedEnvironment;
using testkit::TempDir;
using namespace std::string_literals;

constexpr char kName[] = "reportEvents.xml";

std::string TableQuery(const std::string& sql) { return TestServer().Query(sql, kDatabase); }

// The server's connections that carry `application_name`.
int Backends(const std::string& application_name) {
  return std::stoi(TestServer().Query(
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + application_name + "'"));
}

// Each test's store has a connection of its own (the process keeps one per connection string),
// since a connection that has found the table does not look for it again.
class PostgresStoreTest : public testing::Test {
 protected:
  PostgresStoreTest() { TableQuery("DROP TABLE IF EXISTS shared_files"); }

  static std::string OwnConnection() {
    return InstallerConnection(
        "application_name=" +
        std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
  }

  PostgresStore store_{OwnConnection()};
};

TEST_F(PostgresStoreTest, PrepareMakesTheTableAndANameNeverWrittenReadsAsEmpty) {
  store_.PrepareService(0);
  EXPECT_EQ(TableQuery("SELECT count(*) FROM shared_files"), "0");
  EXPECT_EQ(store_.ReadSharedFile(kName), "");
  store_.WriteSharedFile("other", "x");
  EXPECT_EQ(store_.ReadSharedFile(kName), "");
  // Again on a table that is there: nothing changes.
  PostgresStore(InstallerConnection()).PrepareService(0);
  EXPECT_EQ(store_.ReadSharedFile("other"), "x");

  EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.PrepareService(1); }),
            "The shared file service offers no selector 1");

  // The connection has found the table and looks no more; a table dropped after that is made
  // again by the first statement that misses it.
  TableQuery("DROP TABLE shared_files");
  store_.PrepareService(0);
  store_.WriteSharedFile(kName, "after the drop");
  EXPECT_EQ(TableQuery("SELECT content FROM shared_files"), "after the drop");
}

// Clients that find no table make it at the same moment; they collide in the catalog, and every
// one must still succeed (a Lock that failed here would go on without the lock). Each client is
// a connection of its own, in a thread of its own, started together.
TEST_F(PostgresStoreTest, ClientsMakingTheTableAtOnceAllSucceed) {
  constexpr int kClients = 6;
  std::vector<std::unique_ptr<PostgresStore>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<PostgresStore>(
        InstallerConnection("application_name=maker" + std::to_string(i))));
  }
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TableQuery("DROP TABLE IF EXISTS shared_files");
    std::latch start(kClients);
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          clients[i]->PrepareService(0);
        } catch (const EOleSysError& e) {
          failures[i] = e.Message();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  }
}

TEST_F(PostgresStoreTest, ReadsBackWhatWasWrittenUnderAnyName) {
  std::string large;
  for (int i = 0; large.size() < 5 * 1024 * 1024; ++i) {
    large += "<rule ruleId=\"" + std::to_string(i) + "\" provider=\"\xC3\xA9\"/>\n";
  }
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {kName, "<ReportEvents />"},
      {"empty", ""},
      {"several megabytes", large},
      {"quote's \"double\"", "it's \"quoted\""},
      {"back\\slash", "C:\\dir\\n\\0 \\\\"},
      {"x'); DROP TABLE shared_files; --", "'; DELETE FROM shared_files; --"},
      {"$1 $2 %s ?", "$1"},
      {"Pr\xC3\xA4xis \xE2\x9C\x93 \xF0\x9F\x93\x84", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"line\r\nends\t", "a\r\nb\tc\n"},
      {"", "the empty name is a name too"},
  };
  store_.PrepareService(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store_.WriteSharedFile(c.name, c.text), 0);
  }
  store_.WriteSharedFile(kName, "shorter after longer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store_.ReadSharedFile(c.name), c.name == kName ? "shorter after longer" : c.text);
  }
  EXPECT_EQ(TableQuery("SELECT count(*) FROM shared_files"), std::to_string(std::size(cases)));
  // Compressed with lz4, which is quicker than the server's default.
  EXPECT_EQ(TableQuery("SELECT pg_column_compression(content) FROM shared_files "
                       "WHERE name = 'several megabytes'"),
            "lz4");
}

TEST_F(PostgresStoreTest, RefusesATextThatIsNoUtf8RatherThanCuttingIt) {
  store_.PrepareService(0);
  store_.WriteSharedFile(kName, "old");
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"NUL", "a\0b"s},
      {"invalid UTF-8", "caf\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message = MessageOf<EOleSysError>([&] { store_.WriteSharedFile(kName, c.text); });
    EXPECT_TRUE(message.starts_with(
        "Cannot write \"reportEvents.xml\" to the shared files database: ERROR: invalid byte "
        "sequence for encoding \"UTF8\": "))
        << message;
    EXPECT_EQ(store_.ReadSharedFile(kName), "old");
  }
}

TEST_F(PostgresStoreTest, TakesAFreeLockAndReportsTheHolderOfATakenOne) {
  store_.PrepareService(0);
  // Never written: free.
  EXPECT_EQ(store_.TakeIfFree("reportEvents.lck", "HOST-A"), "");
  EXPECT_EQ(store_.ReadSharedFile("reportEvents.lck"), "HOST-A");
  // Taken: the holder is returned and left alone, also when the same name asks.
  EXPECT_EQ(store_.TakeIfFree("reportEvents.lck", "HOST-B"), "HOST-A");
  EXPECT_EQ(store_.TakeIfFree("reportEvents.lck", "HOST-A"), "HOST-A");
  EXPECT_EQ(store_.ReadSharedFile("reportEvents.lck"), "HOST-A");
  // Emptied: free again.
  store_.WriteSharedFile("reportEvents.lck", "");
  EXPECT_EQ(store_.TakeIfFree("reportEvents.lck", "HOST-B"), "");
  EXPECT_EQ(store_.ReadSharedFile("reportEvents.lck"), "HOST-B");
}

// A database user that may not create tables, working in a table that an administrator made.
TEST_F(PostgresStoreTest, WorksWithoutCreateRightsOnceTheTableIsThere) {
  PostgresStore restricted(
      TestServer().ConnectionString("restricted", kRestrictedPassword, kDatabase));
  EXPECT_EQ(MessageOf<EOleSysError>([&] { restricted.PrepareService(0); }),
            "Cannot prepare the shared files table: ERROR: permission denied for schema public at "
            "character 28");

  store_.PrepareService(0);
  TableQuery("GRANT SELECT, INSERT, UPDATE ON shared_files TO restricted");
  restricted.PrepareService(0);
  restricted.WriteSharedFile(kName, "written by the restricted user");
  EXPECT_EQ(restricted.TakeIfFree("reportEvents.lck", "HOST-R"), "");
  EXPECT_EQ(store_.ReadSharedFile(kName), "written by the restricted user");
  EXPECT_EQ(store_.ReadSharedFile("reportEvents.lck"), "HOST-R");
}

TEST(PostgresStoreChoice, ConnectionInTheClientIniWinsOverDirectory) {
  TableQuery("DROP TABLE IF EXISTS shared_files");
  TempDir temp;
  const std::string ini = temp.File("ORVClient.INI");
  const std::string folder = temp.File("shared");
  struct Case {
    const char* name;
    std::string shared_files;  // the lines of [SharedFiles]
    bool postgres;
  } cases[] = {
      {"connection", "Connection=" + InstallerConnection() + "\r\n", true},
      {"both", "Directory=" + folder + "\r\nConnection=" + InstallerConnection() + "\r\n", true},
      {"empty connection", "Connection=\r\nDirectory=" + folder + "\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(ini, std::ios::binary) << "[SharedFiles]\r\n" << c.shared_files;
    std::unique_ptr<os::ComObject> object = store::CreateSharedFileServiceFromIni(ini);
    EXPECT_EQ(dynamic_cast<PostgresStore*>(object.get()) != nullptr, c.postgres);
    EXPECT_EQ(dynamic_cast<store::DirectoryStore*>(object.get()) == nullptr, c.postgres);
  }
  // The chosen store is the database: what it writes, the database holds.
  std::ofstream(ini, std::ios::binary) << "[SharedFiles]\r\nDirectory=" << folder
                                       << "\r\nConnection=" << InstallerConnection() << "\r\n";
  ScopedEnvironment windir("windir", temp.path().string());
  rules::GetFileService()->WriteSharedFile(kName, "in the database");
  EXPECT_EQ(TableQuery("SELECT content FROM shared_files WHERE name = 'reportEvents.xml'"),
            "in the database");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A rule operation creates four service objects; they share the process's one connection.
TEST(PostgresStoreConnection, OneConnectionServesEveryServiceObjectAndSurvivesARestart) {
  TableQuery("DROP TABLE IF EXISTS shared_files");
  TempDir temp;
  const std::string application = "reuse-test";
  std::ofstream(temp.path() / "ORVClient.INI")
      << "[SharedFiles]\r\nConnection=" << InstallerConnection("application_name=" + application)
      << "\r\n";
  ScopedEnvironment windir("windir", temp.path().string());
  rules::TReportEventConfiguration shared;
  shared.AddRule({.ruleId = "{R1}", .practiceCode = "P1", .provider = "one"});
  shared.AddRule({.ruleId = "{R2}", .practiceCode = "P1", .provider = "two"});
  EXPECT_EQ(Backends(application), 1);

  // The server goes away and comes back: the next statement finds its connection broken and
  // runs again on a new one. (Not through a rule operation first: its Lock would swallow a
  // failure of that statement.)
  TestServer().Stop();
  TestServer().Start();
  EXPECT_EQ(Backends(application), 0);
  EXPECT_EQ(rules::GetFileService()->ReadSharedFile(rules::kLockFileName), "");
  EXPECT_EQ(shared.FindRule("P1", "{R2}")->provider, "two");
  shared.DeleteRule("P1", "{R1}");
  EXPECT_EQ(Backends(application), 1);
}

TEST(PostgresStoreFailure, RefusedLoginsAndBadStringsSayWhyWithoutThePassword) {
  const std::string guess = "Wr0ng-guess-5Tq";
  const std::string server =
      "Cannot connect to the shared files database: connection to server "
      "at \"127.0.0.1\", port " +
      std::to_string(TestServer().port()) + " failed: FATAL: ";
  struct Case {
    const char* name;
    std::string connection;
    std::string password;
    std::string message;
  } cases[] = {
      {"wrong password", TestServer().ConnectionString("installer", guess, kDatabase), guess,
       server + "password authentication failed for user \"installer\""},
      {"no such database",
       TestServer().ConnectionString("installer", kInstallerPassword, "nowhere"),
       kInstallerPassword, server + "database \"nowhere\" does not exist"},
      // The server quotes the user name, which here is the password.
      {"server text that quotes the password",
       TestServer().ConnectionString(guess, guess, kDatabase), guess,
       server + "password authentication failed for user \"********\""},
      // libpq would quote the piece it stumbled on: here the password.
      {"string that does not parse", "host=127.0.0.1 password " + guess, guess,
       "The [SharedFiles] Connection is not a valid connection string"},
      {"unterminated quote", "host=127.0.0.1 password='" + guess, guess,
       "The [SharedFiles] Connection is not a valid connection string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostgresStore store(c.connection);
    std::string message = MessageOf<EOleSysError>([&] { store.PrepareService(0); });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(message.find(c.password), std::string::npos);
  }

  // A password that libpq found in a password file is blanked out too.
  TempDir temp;
  const std::string passfile = temp.File("pgpass");
  std::ofstream(passfile) << "*:*:*:" << guess << ":" << guess << "\n";
  std::filesystem::permissions(passfile, std::filesystem::perms::owner_read);
  ScopedEnvironment pgpassfile("PGPASSFILE", passfile);
  PostgresStore store("host=127.0.0.1 port=" + std::to_string(TestServer().port()) +
                      " dbname=" + kDatabase + " user=" + guess);
  EXPECT_EQ(MessageOf<EOleSysError>([&] { store.PrepareService(0); }),
            server +
                "password authentication failed for user \"********\" password retrieved "
                "from file \"" +
                passfile + "\"");
}

}  // namespace
