// The PostgreSQL store against a real server on 127.0.0.1 (tests/store/postgres_environment.h).
// Each test starts without the store's table, so it also sees the table being made.
#include "store/postgres_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "holder_wait_cases.h"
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
// How a take names a holder at work whose lock text is empty.
constexpr char kUnnamedHolder[] = "a computer not named in the lock file";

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

TEST_F(PostgresStoreTest, TheFirstWriteMakesTheTableAndANameNeverWrittenReadsEmpty) {
  EXPECT_EQ(store_.ReadSharedFile(kName), "");
  store_.WriteSharedFile("other", "x");
  EXPECT_EQ(TableQuery("SELECT count(*) FROM shared_files"), "1");
  EXPECT_EQ(store_.ReadSharedFile(kName), "");
  // Another connection's first call finds the table there: nothing changes.
  EXPECT_EQ(PostgresStore(OwnConnection("-again"), kConnectionName).ReadSharedFile("other"), "x");
  EXPECT_EQ(store_.ReadSharedFile("other"), "x");

  // The connection has found the table and looks no more; a table dropped after that is made
  // again by the first write that misses it.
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
  clients.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<PostgresStore>(
        InstallerConnection("application_name=maker" + std::to_string(i)), kConnectionName));
  }
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TableQuery("DROP TABLE IF EXISTS shared_files");
    // The clients' start line. Not std::latch: libstdc++ 12's atomic wait, which it uses, can
    // miss a wake-up where the system has no futex (mingw-w64), and a client waits for ever.
    std::mutex mutex;
    std::condition_variable all_there;
    int arrived = 0;
    const auto start_together = [&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (++arrived == kClients) all_there.notify_all();
      all_there.wait(lock, [&] { return arrived == kClients; });
    };
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> threads;
    threads.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
      threads.emplace_back([&, i] {
        start_together();
        try {
          const std::string holder = "MAKER-" + std::to_string(i);
          store::Store::Take take = clients[i]->TakeLock(kLock, holder, false, nullptr);
          if (take.hold) take.hold->Release();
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

// The server's reason is its severity and message, then its detail and hint where it gives them,
// on one line; never a position in a statement that the user never sees.
TEST_F(PostgresStoreTest, AServerErrorGivesItsMessageDetailAndHintAndNoPosition) {
  store_.WriteSharedFile(kName, "old");
  TableQuery(
      "CREATE OR REPLACE FUNCTION refuse_writes() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
      " RAISE EXCEPTION 'writes are closed' USING DETAIL = 'the store is being moved',"
      " HINT = 'try again tomorrow'; END $$");
  TableQuery(
      "CREATE TRIGGER refuse BEFORE UPDATE ON shared_files FOR EACH ROW"
      " EXECUTE FUNCTION refuse_writes()");
  EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.WriteSharedFile(kName, "new"); }),
            "Cannot write \"reportEvents.xml\" to the shared files database: ERROR: writes are "
            "closed DETAIL: the store is being moved HINT: try again tomorrow");
  TableQuery("DROP TRIGGER refuse ON shared_files");
  TableQuery("ALTER TABLE shared_files ADD CONSTRAINT short CHECK (length(content) < 5)");
  EXPECT_EQ(MessageOf<EOleSysError>([&] { store_.WriteSharedFile(kName, "too long"); }),
            "Cannot write \"reportEvents.xml\" to the shared files database: ERROR: new row for "
            "relation \"shared_files\" violates check constraint \"short\" DETAIL: Failing row "
            "contains (reportEvents.xml, too long).");
  EXPECT_EQ(store_.ReadSharedFile(kName), "old");
  TableQuery("DROP FUNCTION refuse_writes()");
}

TEST_F(PostgresStoreTest, TakesAFreeLockAndReportsTheHolderOfATakenOne) {
  // Never written: free.
  store::Store::Take take = store_.TakeLock(kLock, "HOST-A", false, nullptr);
  EXPECT_EQ(take.state, State::kTaken);
  EXPECT_EQ(take.previous_holder, "");
  EXPECT_EQ(store_.ReadSharedFile(kLock), "HOST-A");
  EXPECT_TRUE(take.hold->Release().still_held);

  // Every state of the lock, between installers on connections of their own (a session's
  // advisory lock is its own to take again).
  PostgresStore other(OwnConnection("-other"), kConnectionName);
  lock_take_cases::ExpectLockTakes(store_, other, kUnnamedHolder);
}

// A holder at work whose lock text is empty (between its sign of life and its name, or between
// emptying the text and giving the sign of life up) is named in words: the messages that name
// the holder read as sentences.
TEST_F(PostgresStoreTest, AHolderAtWorkWithoutANameIsNamedInWords) {
  PostgresStore other(OwnConnection("-other"), kConnectionName);
  store::Store::Take held = store_.TakeLock(kLock, "HOST-A", false, nullptr);
  ASSERT_EQ(held.state, State::kTaken);
  store_.WriteSharedFile(kLock, "");

  const store::Store::Take take = other.TakeLock(kLock, "HOST-B", false, nullptr);
  EXPECT_EQ(take.state, State::kHeldByLiveHolder);
  EXPECT_EQ(take.previous_holder, kUnnamedHolder);
  EXPECT_EQ(MessageOf<rules::ESharedLockError>([&] {
              rules::SharedDocumentLock lock(
                  other,
                  {.holder = "HOST-B", .timeout = std::chrono::seconds(0), .timeout_error = ""});
            }),
            "The shared rule document is locked by a computer not named in the lock file, whose "
            "installer is still at work; gave up waiting after 0 s");
  EXPECT_EQ(store_.ReadSharedFile(kLock), "");
  held.hold->Release();
}

// Stores whose connections find the table in other schemas of one database share nothing, their
// locks' signs of life included: each takes its own lock at once, while in each schema the lock
// still keeps other installers out.
TEST_F(PostgresStoreTest, StoresInTwoSchemasTakeTheirLocksWithoutWaitingForEachOther) {
  const std::string schemas[] = {"alpha", "Beta"};
  std::vector<std::unique_ptr<PostgresStore>> holders;
  std::vector<std::unique_ptr<PostgresStore>> waiters;
  for (const std::string& schema : schemas) {
    TableQuery("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE");
    TableQuery("CREATE SCHEMA \"" + schema + "\" AUTHORIZATION installer");
    const std::string path = "options='-csearch_path=\"" + schema + "\"'";
    holders.push_back(std::make_unique<PostgresStore>(
        InstallerConnection(path + " application_name=holder"), kConnectionName));
    waiters.push_back(std::make_unique<PostgresStore>(
        InstallerConnection(path + " application_name=waiter"), kConnectionName));
  }
  const store::TextSource text = [](const auto& sink) { sink("written"); };
  std::vector<std::unique_ptr<store::Store::Hold>> holds;
  for (size_t i = 0; i < std::size(schemas); ++i) {
    SCOPED_TRACE(schemas[i]);
    const std::string holder = "HOST-" + schemas[i];
    store::Store::Take take = holders[i]->TakeLock(kLock, holder, false, nullptr);
    EXPECT_EQ(take.state, State::kTaken);
    EXPECT_EQ(take.previous_holder, "");
    ASSERT_NE(take.hold, nullptr);
    EXPECT_TRUE(take.hold->Write(kName, text).still_held);
    holds.push_back(std::move(take.hold));
  }
  for (size_t i = 0; i < std::size(schemas); ++i) {
    SCOPED_TRACE(schemas[i]);
    const std::string holder = "HOST-" + schemas[i];
    EXPECT_EQ(TableQuery("SELECT content FROM \"" + schemas[i] +
                         "\".shared_files WHERE name = 'reportEvents.lck'"),
              holder);
    const store::Store::Take take = waiters[i]->TakeLock(kLock, "HOST-W", true, nullptr);
    EXPECT_EQ(take.state, State::kHeldByLiveHolder);
    EXPECT_EQ(take.previous_holder, holder);
    EXPECT_TRUE(holds[i]->Release().still_held);
  }
  EXPECT_EQ(TableQuery("SELECT to_regclass('public.shared_files') IS NULL"), "t");
  for (const std::string& schema : schemas) TableQuery("DROP SCHEMA \"" + schema + "\" CASCADE");
}

// A holder whose connection was cut (its backend ended: a restarted server would do the same)
// lost its sign of life, but still ends normally: its release empties the row when no other live
// session holds the sign of life, so that the next installer finds a free lock rather than one
// left behind. A lock that another installer took over in between stays theirs.
TEST_F(PostgresStoreTest, AReleaseAfterTheConnectionWasCutFreesTheLockStillItsOwn) {
  struct Case {
    const char* name;
    const char* taker;  // takes the lock over between the cut and the release; nullptr: none
    bool freed;
    const char* after;  // the lock's text after the release
  } cases[] = {
      {"nobody came in between", nullptr, true, ""},
      // Same name, but a live sign of life: the row is that installer's now.
      {"an installer of the same name took it over", "HOST-A", false, "HOST-A"},
      {"another installer took it over", "HOST-B", false, "HOST-B"},
  };
  const std::string backend = "cut-holder";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostgresStore holder(InstallerConnection("application_name=" + backend), kConnectionName);
    PostgresStore taker(OwnConnection("-taker"), kConnectionName);
    PostgresStore next(OwnConnection("-next"), kConnectionName);
    store::Store::Take held = holder.TakeLock(kLock, "HOST-A", false, nullptr);
    ASSERT_EQ(held.state, State::kTaken);
    ASSERT_EQ(TestServer().Query("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                                 "WHERE application_name = '" +
                                 backend + "'"),
              "t");
    store::Store::Take taken_over = {State::kLeftBehind, "", nullptr};
    if (c.taker != nullptr) {
      taken_over = taker.TakeLock(kLock, c.taker, true, nullptr);
      ASSERT_EQ(taken_over.state, State::kTakenOver);
    }

    const store::Store::Check released = held.hold->Release();
    EXPECT_EQ(released.still_held, c.freed);
    EXPECT_EQ(released.holder, c.freed ? "HOST-A" : c.after);
    EXPECT_EQ(next.ReadSharedFile(kLock), c.after);
    // The sign of life that the release took again went with it.
    EXPECT_EQ(Backends(backend), 1);
    EXPECT_EQ(TestServer().Query("SELECT count(*) FROM pg_locks AS l JOIN pg_stat_activity AS a "
                                 "USING (pid) WHERE l.locktype = 'advisory' AND "
                                 "a.application_name = '" +
                                 backend + "'"),
              "0");
    const store::Store::Take take = next.TakeLock(kLock, "HOST-N", false, nullptr);
    EXPECT_EQ(take.state, c.taker == nullptr ? State::kTaken : State::kHeldByLiveHolder);
    EXPECT_EQ(take.previous_holder, c.after);
    if (c.taker == nullptr) {
      take.hold->Release();
    } else {
      EXPECT_TRUE(taken_over.hold->Release().still_held);
    }
    EXPECT_EQ(next.ReadSharedFile(kLock), "");
  }
}

// A check of a database that no installer has used yet makes nothing there: a read of a missing
// table reads as no row. Only a write or a lock makes the table.
TEST_F(PostgresStoreTest, AReadWithoutTheTableReadsEmptyAndMakesNothing) {
  PostgresStore restricted(
      TestServer().ConnectionString("restricted", kRestrictedPassword, kDatabase), kConnectionName);
  struct Case {
    const char* name;
    std::function<void()> before;
    PostgresStore& reader;
  } cases[] = {
      {"never made", [] {}, store_},
      {"dropped after the connection found it",
       [&] {
         store_.WriteSharedFile(kName, "there");
         TableQuery("DROP TABLE shared_files");
       },
       store_},
      {"a user without CREATE rights", [] {}, restricted},
  };
  const std::string no_table =
      "SELECT NOT EXISTS (SELECT 1 FROM pg_class WHERE relname = 'shared_files')"
      " AND to_regclass('shared_files') IS NULL";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    EXPECT_EQ(c.reader.ReadSharedFile(kName), "");
    EXPECT_EQ(c.reader.ReadSharedFile(kLock), "");
    EXPECT_EQ(TableQuery(no_table), "t");
  }
  // A lock's take makes it.
  store::Store::Take take = store_.TakeLock(kLock, "HOST-A", false, nullptr);
  EXPECT_EQ(take.state, State::kTaken);
  EXPECT_EQ(TableQuery("SELECT content FROM shared_files"), "HOST-A");
  EXPECT_TRUE(take.hold->Release().still_held);
}

// A release frees what its take left; a table that went meanwhile left no lock to free, and the
// release makes none (on the connection that found it, and on a fresh one after a restart).
TEST_F(PostgresStoreTest, AReleaseMakesNoTable) {
#ifdef _WIN32
  const bool restarts[] = {false};  // the server stops and starts on Linux only
#else
  const bool restarts[] = {false, true};
#endif
  for (bool restart : restarts) {
    SCOPED_TRACE(restart ? "after a restart" : "on the same connection");
    store::Store::Take take = store_.TakeLock(kLock, "HOST-A", false, nullptr);
    ASSERT_EQ(take.state, State::kTaken);
    TableQuery("DROP TABLE shared_files");
#ifndef _WIN32
    if (restart) {
      TestServer().Stop();
      TestServer().Start();
    }
#endif
    const store::Store::Check released = take.hold->Release();
    EXPECT_FALSE(released.still_held);
    EXPECT_EQ(released.holder, "");
    EXPECT_EQ(TableQuery("SELECT to_regclass('shared_files') IS NULL"), "t");
  }
}

// A waiter waits on the holder's advisory lock itself, bounded by lock_timeout: it wakes when the
// holder lets go, with the advisory lock, which its take then uses (once: the release frees it).
// A server that cuts the statement short first (statement_timeout) ends the wait as its limit
// would, without a failure: the caller asks again.
TEST_F(PostgresStoreTest, WaitsForTheHolderOnItsSignOfLife) {
  PostgresStore other(OwnConnection("-other"), kConnectionName);
  holder_wait_cases::ExpectHolderWaits(store_, other);
  PostgresStore third(OwnConnection("-third"), kConnectionName);
  holder_wait_cases::ExpectOneWaiterWinsEachRelease(store_, other, third, kUnnamedHolder);
  const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
  EXPECT_EQ(TestServer().Query("SELECT count(*) FROM pg_locks AS l JOIN pg_stat_activity AS a"
                               " USING (pid) WHERE l.locktype = 'advisory'"
                               " AND a.application_name LIKE '" +
                               test + "%'"),
            "0");

  PostgresStore impatient(OwnConnection("-impatient options=-cstatement_timeout=300"),
                          kConnectionName);
  store::Store::Take take = store_.TakeLock(kLock, "HOST-A", false, nullptr);
  ASSERT_EQ(take.state, State::kTaken);
  EXPECT_FALSE(impatient.WaitForHolder(kLock, std::chrono::seconds(30)).holder_gone);
  EXPECT_TRUE(take.hold->Release().still_held);
  EXPECT_TRUE(impatient.WaitForHolder(kLock, std::chrono::seconds(30)).holder_gone);
}

// A database user that may not create tables, working in a table that an administrator made.
TEST_F(PostgresStoreTest, WorksWithoutCreateRightsOnceTheTableIsThere) {
  PostgresStore restricted(
      TestServer().ConnectionString("restricted", kRestrictedPassword, kDatabase), kConnectionName);
  // A read needs no table; a take has to make it, and may not.
  EXPECT_EQ(restricted.ReadSharedFile(kName), "");
  EXPECT_EQ(
      MessageOf<EOleSysError>([&] { restricted.TakeLock(kLock, "HOST-R", false, nullptr); }),
      "Cannot take the lock \"reportEvents.lck\" in the shared files database: cannot make the "
      "table shared_files: ERROR: permission denied for schema public");

  store_.WriteSharedFile(kName, "");
  TableQuery("GRANT SELECT, INSERT, UPDATE ON shared_files TO restricted");
  restricted.WriteSharedFile(kName, "written by the restricted user");
  store::Store::Take take = restricted.TakeLock(kLock, "HOST-R", false, nullptr);
  EXPECT_EQ(take.state, State::kTaken);
  EXPECT_EQ(store_.ReadSharedFile(kName), "written by the restricted user");
  EXPECT_EQ(store_.ReadSharedFile(kLock), "HOST-R");
  EXPECT_TRUE(take.hold->Release().still_held);
}

// A check asks for the rights that a take and a write will need, and makes nothing.
TEST_F(PostgresStoreTest, ChecksTheRightsAWriteNeedsWithoutMakingTheTable) {
  PostgresStore restricted(
      TestServer().ConnectionString("restricted", kRestrictedPassword, kDatabase), kConnectionName);
  const std::vector<std::string> names = {kLock, kName};
  const auto refusal = [&] {
    return MessageOf<EOleSysError>([&] { restricted.CheckWritable(names); });
  };
  EXPECT_EQ(refusal(),
            "Cannot write to the shared files database: the role \"restricted\" may not create the "
            "table shared_files in the schema public (an administrator can let it: GRANT CREATE ON "
            "SCHEMA public TO restricted)");
  store_.CheckWritable(names);  // the owner may make it
  EXPECT_EQ(TableQuery("SELECT count(*) FROM pg_class WHERE relname = 'shared_files'"), "0");

  store_.WriteSharedFile(kName, "");
  EXPECT_EQ(refusal(),
            "Cannot write to the shared files database: the role \"restricted\" may not read and "
            "change the table shared_files (an administrator can let it: GRANT SELECT, INSERT, "
            "UPDATE ON shared_files TO restricted)");
  TableQuery("GRANT SELECT, INSERT ON shared_files TO restricted");
  EXPECT_NE(refusal(), "");  // a take updates the row as well
  TableQuery("GRANT UPDATE ON shared_files TO restricted");
  restricted.CheckWritable(names);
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
  store::Store::Take take = opened->TakeLock(kLock, "HOST-D", false, nullptr);
  ASSERT_EQ(take.state, State::kTaken);
  const store::TextSource text = [](const auto& sink) { sink("in the database"); };
  EXPECT_TRUE(take.hold->Write(kName, text).still_held);
  EXPECT_TRUE(take.hold->Release().still_held);
  EXPECT_EQ(TableQuery("SELECT content FROM shared_files WHERE name = 'reportEvents.xml'"),
            "in the database");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

#ifndef _WIN32
// Linux only: the server is stopped and started again.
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
  testkit::AddRule(*first, {.rule_id = "R1", .practice_code = "P1", .provider = "one"});
  testkit::AddRule(*second, {.rule_id = "R2", .practice_code = "P1", .provider = "two"});
  EXPECT_EQ(Backends(application), 1);

  // The server goes away and comes back: the next statement finds its connection broken and
  // runs again on a new one.
  TestServer().Stop();
  TestServer().Start();
  EXPECT_EQ(Backends(application), 0);
  EXPECT_EQ(first->ReadSharedFile(rules::kLockFileName), "");
  EXPECT_EQ(testkit::FindRule(*second, "P1", "R2").provider, "two");
  testkit::DeleteRule(*first, "P1", "R1");
  EXPECT_EQ(Backends(application), 1);
}
#endif

TEST(PostgresStoreFailure, RefusedLoginsAndBadStringsSayWhyWithoutThePassword) {
  const std::string guess = "Wr0ng-guess-5Tq";
  const std::string reading = "Cannot read \"reportEvents.xml\" from the shared files database: ";
  const std::string server = reading +
                             "cannot connect: connection to server at \"127.0.0.1\", port " +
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
       reading + "the [SharedFiles] Connection is not a valid connection string"},
      {"unterminated quote", "host=127.0.0.1 password='" + guess, guess,
       reading + "the [SharedFiles] Connection is not a valid connection string"},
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

// libpq quotes what the connection string gave it, which may be of any length: a long value is
// named by its start and its length, as every message names one.
TEST(PostgresStoreFailure, ALongValueThatLibpqQuotesIsCut) {
  PostgresStore store("host=127.0.0.1 port=" + std::string(3000, '9'), kConnectionName);
  EXPECT_EQ(MessageOf<EOleSysError>([&] { store.ReadSharedFile(kName); }),
            "Cannot read \"reportEvents.xml\" from the shared files database: cannot connect: "
            "invalid integer value \"" +
                std::string(200, '9') +
                "\xE2\x80\xA6 (a value of 3,000 bytes)\" for connection option \"port\"");
}

#ifndef _WIN32
// Linux only from here: the server is stopped under the store.
// Starts the test server again at the end of a test that stopped it, when `stopped`, so that
// the tests after it find it running; a start that fails fails the test, from a destructor.
struct ServerRestart {
  bool stopped = true;
  ~ServerRestart() {
    if (!stopped) return;
    try {
      TestServer().Start();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "The test server did not start again: " << e.what();
    }
  }
};

// The server goes away while the document is changed under the lock: the rules were not saved,
// and that is what the failure says first, of the write's class; that the lock could not be
// freed either comes after it.
TEST(PostgresStoreFailure, AWriteThatFailsIsReportedBeforeTheReleaseThatFailsToo) {
  TableQuery("DROP TABLE IF EXISTS shared_files");
  PostgresStore store(InstallerConnection("application_name=gone-mid-merge"), kConnectionName);
  ServerRestart restart{.stopped = false};
  const std::string raised = testkit::ClassAndMessageIfAny([&] {
    rules::WithLockedDocument(
        store, testkit::DefaultLock(), {}, [&](rules::RuleDocument& document) {
          document.Add({.rule_id = "R1", .practice_code = "P1", .provider = "one"});
          TestServer().Stop();
          restart.stopped = true;
        });
  });
  const std::string reason = ": cannot connect: connection to server at \"127.0.0.1\", port " +
                             std::to_string(TestServer().port()) + " failed: ";
  const std::string write =
      "EOleSysError: Cannot write \"reportEvents.xml\" to the shared files "
      "database" +
      reason;
  const std::string release =
      "; the lock could not be freed either: Cannot free the lock "
      "\"reportEvents.lck\" in the shared files database" +
      reason;
  EXPECT_TRUE(raised.starts_with(write)) << raised;
  EXPECT_NE(raised.find(release, write.size()), std::string::npos) << raised;
}

// A server that stops under open connections: each statement fails, its second run finds no
// server, and every message says first what was being done, then why, whether the connection
// broke under the call or was gone before it.
TEST(PostgresStoreFailure, EveryFailureNamesTheOperationBeforeItsReason) {
  TableQuery("DROP TABLE IF EXISTS shared_files");
  const store::TextSource text = [](const auto& sink) { sink("never written"); };
  using Hold = store::Store::Hold;
  // Each attempt below has a hold of a lock of its own, taken before the server stops: a
  // release frees its hold once.
  const char* const locks[] = {"first.lck", "second.lck"};
  const char* const written_locks[] = {"written-first.lck", "written-second.lck"};
  struct Case {
    const char* name;
    bool holds;  // the operation runs on a hold
    std::function<void(PostgresStore&, Hold*)> operation;
    std::string operation_text;  // "%s": the hold's lock
  } cases[] = {
      {"read", false, [](PostgresStore& store, Hold*) { store.ReadSharedFile(kName); },
       "Cannot read \"reportEvents.xml\" from the shared files database"},
      {"write", false, [](PostgresStore& store, Hold*) { store.WriteSharedFile(kName, "x"); },
       "Cannot write \"reportEvents.xml\" to the shared files database"},
      {"take", false,
       [](PostgresStore& store, Hold*) { store.TakeLock(kLock, "HOST-A", false, nullptr); },
       "Cannot take the lock \"reportEvents.lck\" in the shared files database"},
      {"write under the lock", true, [&](PostgresStore&, Hold* hold) { hold->Write(kName, text); },
       "Cannot write \"reportEvents.xml\" to the shared files database"},
      {"release", true, [](PostgresStore&, Hold* hold) { hold->Release(); },
       "Cannot free the lock \"%s\" in the shared files database"},
  };
  std::vector<std::unique_ptr<PostgresStore>> stores;
  std::vector<std::vector<std::unique_ptr<Hold>>> holds;  // of each case, one per attempt
  for (const Case& c : cases) {
    stores.push_back(std::make_unique<PostgresStore>(
        InstallerConnection("application_name=stopped" + std::to_string(stores.size())),
        kConnectionName));
    holds.emplace_back();
    stores.back()->ReadSharedFile(kName);  // connects
    const bool frees = c.operation_text.find("%s") != std::string::npos;
    for (const char* lock : frees ? locks : written_locks) {
      if (!c.holds) break;
      store::Store::Take take = stores.back()->TakeLock(lock, "HOST-A", false, nullptr);
      ASSERT_EQ(take.state, State::kTaken) << lock;
      holds.back().push_back(std::move(take.hold));
    }
  }
  TestServer().Stop();
  ServerRestart restart;
  const std::string reason = ": cannot connect: connection to server at \"127.0.0.1\", port " +
                             std::to_string(TestServer().port()) + " failed: ";
  const char* const attempts[] = {"on the connection that broke", "without a connection"};
  for (size_t attempt = 0; attempt < std::size(attempts); ++attempt) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(std::string(cases[i].name) + ", " + attempts[attempt]);
      Hold* hold = cases[i].holds ? holds[i][attempt].get() : nullptr;
      std::string operation_text = cases[i].operation_text;
      if (size_t at = operation_text.find("%s"); at != std::string::npos) {
        operation_text.replace(at, 2, locks[attempt]);
      }
      const std::string message =
          MessageOf<EOleSysError>([&] { cases[i].operation(*stores[i], hold); });
      EXPECT_TRUE(message.starts_with(operation_text + reason)) << message;
      EXPECT_EQ(message.find(kInstallerPassword), std::string::npos) << message;
    }
  }
  // The holds that go now, with no server to answer, drop the failure.
  holds.clear();
}
#endif

}  // namespace
