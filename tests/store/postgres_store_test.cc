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

#include "lock_take_cases.h"
#include "postgres_environment.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "store/store.h"
#include "testkit/message_of.h"
#include "testkit/rule_operations.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"

namespace {

using base::EOleSysError;
using store::PostgresStore;
using State = store::Store::TakeState;
using testkit::MessageOf;
using testkit::ScopedEnvironment;
using testkit::TempDir;
using namespace std::string_literals;

constexpr char kName[] = "reportEvents.xml";
constexpr char kLock[] = "reportEvents.lck";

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

  // The test's own connection; `suffix` makes another one.
  static std::string OwnConnection(const std::string& suffix = "") {
    return InstallerConnection(
        "application_name=" +
        std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix);
  }

  PostgresStore store_{OwnConnection(), kConnectionName};
};

TEST_F(PostgresStoreTest, TheFirstCallMakesTheTableAndANameNeverWrittenReadsAsEmpty) {
  EXPECT_EQ(store_.ReadSharedFile(kName), "");
  EXPECT_EQ(TableQuery("SELECT count(*) FROM shared_files"), "0");
  store_.WriteSharedFile("other", "x");
  EXPECT_EQ(store_.ReadSharedFile(kName), "");
  // Another connection's first call finds the table there: nothing changes.
  EXPECT_EQ(PostgresStore(OwnConnection("-again"), kConnectionName).ReadSharedFile("other"), "x");
  EXPECT_EQ(store_.ReadSharedFile("other"), "x");

  // The connection has found the table and looks no more; a table dropped after that is made
  // again by the first statement that misses it.
  TableQuery("DROP TABLE shared_files");
  store_.WriteSharedFile(kName, "after the drop");
  EXPECT_EQ(TableQuery("SELECT content FROM shared_files"), "after the drop");
}

// Clients that find no table make it at the same moment; they collide in the catalog, and every
// one must still succeed (an installer whose take of the lock failed here would fail its run).
// Each client is a connection of its own, in a thread of its own, started together, and takes
// the lock as an installer's first call does: in the first round the call finds no table yet, in
// the later ones its connection has found it and the statement misses it.
TEST_F(PostgresStoreTest, ClientsMakingTheTableAtOnceAllSucceed) {
  constexpr int kClients = 6;
  std::vector<std::unique_ptr<PostgresStore>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<PostgresStore>(
        InstallerConnection("application_name=maker" + std::to_string(i)), kConnectionName));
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
          const std::string holder = "MAKER-" + std::to_string(i);
          clients[i]->TakeLock(kLock, holder, false);
          clients[i]->ReleaseLock(kLock, holder);
        } catch (const EOleSysError& e) {
          failures[i] = e.Message();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    EXPECT_EQ(store_.ReadSharedFile(kLock), "");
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.WriteSharedFile(c.name, c.text);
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
  // Never written: free.
  store::Store::Take take = store_.TakeLock(kLock, "HOST-A", false);
  EXPECT_EQ(take.state, State::kTaken);
  EXPECT_EQ(take.held, "");
  EXPECT_EQ(store_.ReadSharedFile(kLock), "HOST-A");
  EXPECT_TRUE(store_.ReleaseLock(kLock, "HOST-A").held);

  // Every state of the lock, between installers on connections of their own (a session's
  // advisory lock is its own to take again).
  PostgresStore other(OwnConnection("-other"), kConnectionName);
  lock_take_cases::ExpectLockTakes(store_, other);
}

// A database user that may not create tables, working in a table that an administrator made.
TEST_F(PostgresStoreTest, WorksWithoutCreateRightsOnceTheTableIsThere) {
  PostgresStore restricted(
      TestServer().ConnectionString("restricted", kRestrictedPassword, kDatabase), kConnectionName);
  EXPECT_EQ(MessageOf<EOleSysError>([&] { restricted.ReadSharedFile(kName); }),
            "Cannot prepare the shared files table: ERROR: permission denied for schema public at "
            "character 28");

  store_.ReadSharedFile(kName);
  TableQuery("GRANT SELECT, INSERT, UPDATE ON shared_files TO restricted");
  restricted.WriteSharedFile(kName, "written by the restricted user");
  EXPECT_EQ(restricted.TakeLock(kLock, "HOST-R", false).state, State::kTaken);
  EXPECT_EQ(store_.ReadSharedFile(kName), "written by the restricted user");
  EXPECT_EQ(store_.ReadSharedFile(kLock), "HOST-R");
  EXPECT_TRUE(restricted.ReleaseLock(kLock, "HOST-R").held);
}

TEST(PostgresStoreChoice, ConnectionWinsOverDirectory) {
  TableQuery("DROP TABLE IF EXISTS shared_files");
  TempDir temp;
  const std::string folder = temp.File("shared");
  const store::StoreSettings both = {
      .connection = InstallerConnection(), .connection_name = kConnectionName, .directory = folder};
  struct Case {
    const char* name;
    store::StoreSettings settings;
    bool postgres;
  } cases[] = {
      {"connection",
       {.connection = InstallerConnection(), .connection_name = kConnectionName, .directory = ""},
       true},
      {"both", both, true},
      {"empty connection",
       {.connection = "", .connection_name = kConnectionName, .directory = folder},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<store::Store> opened = store::OpenStore(c.settings);
    EXPECT_EQ(dynamic_cast<PostgresStore*>(opened.get()) != nullptr, c.postgres);
    EXPECT_EQ(dynamic_cast<store::DirectoryStore*>(opened.get()) == nullptr, c.postgres);
  }
  // The chosen store is the database: what it writes, the database holds.
  std::unique_ptr<store::Store> opened = store::OpenStore(both);
  ASSERT_EQ(opened->TakeLock(kLock, "HOST-D", false).state, State::kTaken);
  const store::TextSource text = [](const auto& sink) { sink("in the database"); };
  EXPECT_TRUE(opened->WriteUnderLock(kName, text, kLock, "HOST-D").held);
  EXPECT_TRUE(opened->ReleaseLock(kLock, "HOST-D").held);
  EXPECT_EQ(TableQuery("SELECT content FROM shared_files WHERE name = 'reportEvents.xml'"),
            "in the database");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Every store of one connection string shares the process's one connection to it.
TEST(PostgresStoreConnection, OneConnectionServesEveryStoreObjectAndSurvivesARestart) {
  TableQuery("DROP TABLE IF EXISTS shared_files");
  const std::string application = "reuse-test";
  const store::StoreSettings settings = {
      .connection = InstallerConnection("application_name=" + application),
      .connection_name = kConnectionName,
      .directory = ""};
  std::unique_ptr<store::Store> first = store::OpenStore(settings);
  std::unique_ptr<store::Store> second = store::OpenStore(settings);
  testkit::AddRule(*first, {.ruleId = "{R1}", .practiceCode = "P1", .provider = "one"});
  testkit::AddRule(*second, {.ruleId = "{R2}", .practiceCode = "P1", .provider = "two"});
  EXPECT_EQ(Backends(application), 1);

  // The server goes away and comes back: the next statement finds its connection broken and
  // runs again on a new one.
  TestServer().Stop();
  TestServer().Start();
  EXPECT_EQ(Backends(application), 0);
  EXPECT_EQ(first->ReadSharedFile(rules::kLockFileName), "");
  EXPECT_EQ(testkit::FindRule(*second, "P1", "{R2}").provider, "two");
  testkit::DeleteRule(*first, "P1", "{R1}");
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
    PostgresStore store(c.connection, kConnectionName);
    std::string message = MessageOf<EOleSysError>([&] { store.ReadSharedFile(kName); });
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
                          " dbname=" + kDatabase + " user=" + guess,
                      kConnectionName);
  EXPECT_EQ(MessageOf<EOleSysError>([&] { store.ReadSharedFile(kName); }),
            server +
                "password authentication failed for user \"********\" password retrieved "
                "from file \"" +
                passfile + "\"");
}

}  // namespace
