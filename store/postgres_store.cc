#include "store/postgres_store.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "base/exceptions.h"
#include "base/format.h"
#include "postgres_session.h"

namespace store {
namespace {

// The table that the search_path finds, by its schema and name as the server quotes them; no
// row when there is none.
constexpr char kFindTableSql[] =
    "SELECT format('%I.%I', n.nspname, c.relname) FROM pg_class AS c"
    " JOIN pg_namespace AS n ON n.oid = c.relnamespace"
    " WHERE c.oid = to_regclass('shared_files')";
// Makes the table in one transaction under a transaction-level advisory lock of a key of its own:
// clients that make it at the same moment would otherwise collide in the catalog (its row type,
// its name, its index) and all but one fail. A second maker waits for the first to commit and
// then finds the table there.
constexpr char kCreateSql[] =
    "DO $make$ BEGIN"
    " PERFORM pg_advisory_xact_lock(1381124400, 0);"  // "RRI0"
    " CREATE TABLE IF NOT EXISTS shared_files (name text PRIMARY KEY, content text NOT NULL);"
    " END $make$";
constexpr char kReadSql[] = "SELECT content FROM shared_files WHERE name = $1";
constexpr char kWriteSql[] =
    "INSERT INTO shared_files (name, content) VALUES ($1, $2) "
    "ON CONFLICT (name) DO UPDATE SET content = EXCLUDED.content";
// A missing row is inserted with the holder in it. An existing one is locked by the subquery
// (FOR UPDATE waits for any other take of it and then sees that take's result), and written
// with the holder when it was empty or $3 says to take it over, else with what it held; its old
// text is returned. Both
// parts see the table as it was when the statement began, so a row that another client
// inserted after that gives no result at all: the caller runs the statement again.
constexpr char kTakeSql[] =
    "WITH inserted AS ("
    " INSERT INTO shared_files (name, content) VALUES ($1, $2)"
    " ON CONFLICT (name) DO NOTHING"
    " RETURNING ''::text AS held"
    "), updated AS ("
    " UPDATE shared_files AS f"
    " SET content = CASE WHEN old.content = '' OR $3::boolean THEN $2 ELSE old.content END"
    " FROM (SELECT name, content FROM shared_files WHERE name = $1 FOR UPDATE) AS old"
    " WHERE f.name = old.name"
    " RETURNING old.content AS held"
    ") SELECT held FROM inserted UNION ALL SELECT held FROM updated";
// Takes the advisory lock of the key ($1, $2) for the session, waiting for its holder for at
// most $3 ms: the lock_timeout set, before the wait begins, for this statement's transaction
// alone. The server grants it to one waiting session when the holder lets go.
constexpr char kWaitForSignOfLifeSql[] =
    "WITH bounded AS MATERIALIZED (SELECT set_config('lock_timeout', $3, true))"
    " SELECT pg_advisory_lock($1::integer, $2::integer) FROM bounded";
// Whether this session holds the advisory lock of the key ($K1, $K2): a lock of two integer keys
// shows them as classid and objid, with objsubid 2.
#define RRI_SIGN_OF_LIFE_HELD(K1, K2)                                      \
  "EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND granted" \
  " AND pid = pg_backend_pid() AND classid = " K1 "::oid AND objid = " K2  \
  "::oid"                                                                  \
  " AND objsubid = 2)"
// Writes $2 under $1 when the lock $3 holds $4 and this session keeps its sign of life ($5, $6).
// The lock's row stays locked (FOR SHARE) until the write commits, so no take or release of it
// comes between the check and the write. Returns the lock's text and whether it wrote.
constexpr char kWriteUnderLockSql[] =
    "WITH held_lock AS (SELECT content FROM shared_files WHERE name = $3 FOR SHARE),"
    " written AS ("
    "  INSERT INTO shared_files (name, content)"
    "  SELECT $1, $2 FROM held_lock WHERE held_lock.content = $4"
    "  AND " RRI_SIGN_OF_LIFE_HELD("$5", "$6")
    "  ON CONFLICT (name) DO UPDATE SET content = EXCLUDED.content"
    "  RETURNING 1)"
    " SELECT (SELECT content FROM held_lock), (SELECT count(*) FROM written) > 0";
// Empties the lock $1 when it holds $2 and this session keeps its sign of life ($3, $4).
// Returns the lock's text before and whether it emptied it.
constexpr char kReleaseSql[] =
    "WITH freed AS ("
    "  UPDATE shared_files SET content = '' WHERE name = $1 AND content = $2"
    "  AND " RRI_SIGN_OF_LIFE_HELD("$3", "$4") " RETURNING 1)"
    " SELECT (SELECT content FROM shared_files WHERE name = $1),"
    " (SELECT count(*) FROM freed) > 0";
#undef RRI_SIGN_OF_LIFE_HELD

// The advisory lock keys of the lock file `name` in `table` (schema-qualified): one for this
// program, one for the table and the name (their FNV-1a hash, kept positive so that it reads the
// same as an oid). Advisory locks are the database's, not a schema's: without the table in the
// key, stores in two schemas of one database would wait for each other's holders.
std::string AdvisoryKey(std::string_view table, std::string_view name) {
  std::uint32_t hash = 2166136261u;
  const auto add = [&hash](std::string_view text) {
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  };
  add(table);
  add(std::string_view("\0", 1));  // a quoted name holds no NUL: "a" + "bc" is not "ab" + "c"
  add(name);
  return std::to_string(hash & 0x7FFFFFFFu);
}

std::string ReadFailure(const std::string& name) {
  return "Cannot read \"" + name + "\" from the shared files database";
}
std::string WriteFailure(const std::string& name) {
  return "Cannot write \"" + name + "\" to the shared files database";
}
std::string TakeFailure(const std::string& name) {
  return "Cannot take the lock \"" + name + "\" in the shared files database";
}
std::string FreeFailure(const std::string& name) {
  return "Cannot free the lock \"" + name + "\" in the shared files database";
}

// What a take and a write need of the role: the table's rights when the search_path finds it,
// else the right to create it in the schema it would be made in. One row: the table ("" when
// there is none), the schema ("" when the search_path names none that is there), the role,
// and whether the role has what it needs.
constexpr char kWritableSql[] =
    "SELECT coalesce(t.oid::regclass::text, ''), coalesce(current_schema(), ''), current_user,"
    " coalesce(CASE WHEN t.oid IS NOT NULL"
    // one at a time: a list asks whether any of them is held
    "   THEN has_table_privilege(t.oid, 'SELECT') AND has_table_privilege(t.oid, 'INSERT')"
    "    AND has_table_privilege(t.oid, 'UPDATE')"
    "   ELSE has_schema_privilege(current_schema(), 'CREATE') END, false)"
    " FROM (SELECT to_regclass('shared_files') AS oid) AS t";

// Whether the statement failed because the table is not there (SQLSTATE undefined_table).
bool IsUndefinedTable(const PGresult* result) { return HasState(result, "42P01"); }

// Looks the table up, makes it when it is missing, and notes its name on the session.
void MakeTable(PostgresSession& session) {
  constexpr char kFailure[] = "cannot make the table shared_files: ";
  auto find_table = [&] {
    UniqueResult found = session.Run(kFindTableSql);
    if (!Succeeded(found.get())) throw Reason(kFailure + session.ErrorText(found.get()));
    return LibPq().PQntuples(found.get()) == 0 ? std::string() : Field(found.get(), 0, 0);
  };
  std::string table = find_table();
  if (table.empty()) {
    UniqueResult created = session.Run(kCreateSql);
    if (!Succeeded(created.get())) throw Reason(kFailure + session.ErrorText(created.get()));
    table = find_table();
    if (table.empty()) throw Reason(std::string(kFailure) + "it went again at once");
  }
  session.SetTable(std::move(table));
}

// Runs a statement on the table, which the session has found or made; throws the reason of a
// statement that fails.
UniqueResult RunOnTable(PostgresSession& session, const char* sql,
                        std::initializer_list<std::string_view> params) {
  if (session.Table().empty()) MakeTable(session);  // once a connection
  UniqueResult result = session.Run(sql, params);
  if (!Succeeded(result.get()) && IsUndefinedTable(result.get())) {
    // The table was dropped after this connection found it: it is made again, as a new
    // connection would have made it, and the statement runs once more.
    MakeTable(session);
    result = session.Run(sql, params);
  }
  return session.Required(std::move(result));
}

// The text of the row `name`, where the result holds it; "" when there is none, or no table. A
// reader makes nothing: a check of a database that no installer has used yet leaves it as it
// was.
SharedText ReadRow(PostgresSession& session, const std::string& name) {
  UniqueResult result = session.Run(kReadSql, {name});
  if (!Succeeded(result.get()) && IsUndefinedTable(result.get())) return {};
  result = session.Required(std::move(result));
  if (LibPq().PQntuples(result.get()) == 0) return {};
  const std::string_view text(LibPq().PQgetvalue(result.get(), 0, 0),
                              static_cast<std::size_t>(LibPq().PQgetlength(result.get(), 0, 0)));
  return {text, std::shared_ptr<const PGresult>(result.release(), ResultClearer())};
}

// The lock row's take, as kTakeSql says; returns the text it held.
std::string TakeRow(PostgresSession& session, const std::string& name, const std::string& holder,
                    bool take_over) {
  // Twice at most: a row that appeared during the first run is there for the second.
  for (int run = 0; run < 2; ++run) {
    UniqueResult result =
        RunOnTable(session, kTakeSql, {name, holder, take_over ? "true" : "false"});
    if (LibPq().PQntuples(result.get()) == 1) return Field(result.get(), 0, 0);
  }
  throw Reason("the row of the lock came and went");
}

// The text and the flag of a lock check's one row.
Store::Check CheckOf(const PGresult* result) {
  return {std::string_view(LibPq().PQgetvalue(result, 0, 1)) == "t", Field(result, 0, 0)};
}

// Whether a wait ended without the lock: lock_timeout passed (lock_not_available), or the
// server cut the statement short (query_canceled: its statement_timeout, or an administrator).
bool WaitCutShort(const PGresult* result) {
  return HasState(result, "55P03") || HasState(result, "57014");
}

// The advisory lock that a wait won, for the take that follows.
class WonAdvisoryLock final : public Store::SignOfLife {
 public:
  WonAdvisoryLock(std::string lock_name, AdvisoryLock won)
      : name(std::move(lock_name)), life(std::move(won)) {}
  const std::string name;  // the lock file's
  AdvisoryLock life;
};

// A hold of the lock `name`: the advisory lock, with the key it was taken with whatever the
// connection finds later, and what the take wrote.
class PostgresHold final : public Store::Hold {
 public:
  using Check = Store::Check;

  PostgresHold(std::string name, std::string holder, AdvisoryLock life)
      : name_(std::move(name)), holder_(std::move(holder)), life_(std::move(life)) {}
  ~PostgresHold() override {
    try {
      Release();
    } catch (...) {
      // The advisory lock goes with `life_` all the same.
    }
  }

  Check Write(const std::string& name, const TextSource& source) override {
    base::Assert(life_.has_value());  // not after Release
    // A statement takes its text whole.
    std::string text;
    source([&text](std::string_view piece) { text.append(piece); });
    return Doing(WriteFailure(name), [&] {
      return CheckOf(RunOnTable(life_->session(), kWriteUnderLockSql,
                                {name, text, name_, holder_, kSignOfLifeClass, life_->key()})
                         .get());
    });
  }

  Check Release() override {
    if (!life_) return {false, ""};
    // Given up when this call ends, whatever happens to the statements.
    const AdvisoryLock life = std::move(*life_);
    life_.reset();
    PostgresSession& session = life.session();
    return Doing(FreeFailure(name_), [&] {
      // Never makes the table: without it, there is no lock to free.
      const auto release = [&] {
        UniqueResult result =
            session.Run(kReleaseSql, {name_, holder_, kSignOfLifeClass, life.key()});
        if (!Succeeded(result.get()) && IsUndefinedTable(result.get())) return Check{false, ""};
        return CheckOf(session.Required(std::move(result)).get());
      };
      Check check = release();
      if (check.still_held || check.holder != holder_) return check;
      // The sign of life went with a connection that broke after the take (a restarted server,
      // a cut connection), while the row still names this holder. Left so, it would read as
      // left behind by an installer that ended badly. Taken again without waiting, the
      // advisory lock shows that no live session holds it (as another installer of the same
      // name would), and the row is emptied under it; it goes again when this call ends.
      std::optional<AdvisoryLock> again = AdvisoryLock::TryTake(session, life.key());
      if (!again) return check;
      return release();
    });
  }

 private:
  const std::string name_;
  const std::string holder_;
  std::optional<AdvisoryLock> life_;  // none after Release
};

}  // namespace

PostgresStore::PostgresStore(const std::string& connection, const std::string& connection_name)
    : session_(SessionFor(connection, connection_name)) {}

PostgresSession& PostgresStore::SessionWithTable() {
  if (session_.Table().empty()) MakeTable(session_);  // once a connection
  return session_;
}

void PostgresStore::CheckWritable(const std::vector<std::string>& /*names*/) {
  // Every name is a row of the one table: the rights on it are the same for all.
  Doing("Cannot write to the shared files database", [&] {
    UniqueResult result = session_.Required(session_.Run(kWritableSql));
    if (std::string_view(LibPq().PQgetvalue(result.get(), 0, 3)) == "t") return;
    const std::string role = Field(result.get(), 0, 2);
    const std::string table = Field(result.get(), 0, 0);
    const std::string schema = Field(result.get(), 0, 1);
    if (!table.empty()) {
      throw Reason(base::Format(
          "the role \"%s\" may not read and change the table %s (an administrator can let it: "
          "GRANT SELECT, INSERT, UPDATE ON %s TO %s)",
          {role, table, table, role}));
    }
    if (schema.empty()) {
      throw Reason(base::Format(
          "the role \"%s\" has no schema to create the table shared_files in (its search_path "
          "names none that is there)",
          {role}));
    }
    throw Reason(
        base::Format("the role \"%s\" may not create the table shared_files in the schema %s (an "
                     "administrator can let it: GRANT CREATE ON SCHEMA %s TO %s)",
                     {role, schema, schema, role}));
  });
}

std::string PostgresStore::ReadSharedFile(const std::string& name) {
  return std::move(ReadSharedText(name)).TakeString();
}

SharedText PostgresStore::ReadSharedText(const std::string& name) {
  return Doing(ReadFailure(name), [&] { return ReadRow(session_, name); });
}

void PostgresStore::WriteSharedFile(const std::string& name, const std::string& text) {
  Doing(WriteFailure(name), [&] { RunOnTable(session_, kWriteSql, {name, text}); });
}

Store::Take PostgresStore::TakeLock(const std::string& name, const std::string& holder,
                                    bool take_over, std::unique_ptr<SignOfLife> won) {
  return Doing(TakeFailure(name), [&] {
    std::optional<AdvisoryLock> life;
    if (won) {
      auto* advisory = dynamic_cast<WonAdvisoryLock*>(won.get());
      // Won by a wait of this session for this lock: it is this session's already, and trying
      // for it again would count it twice.
      base::Assert(advisory != nullptr && advisory->name == name &&
                   &advisory->life.session() == &session_);
      life.emplace(std::move(advisory->life));
      won.reset();
    } else {
      life = AdvisoryLock::TryTake(session_, AdvisoryKey(SessionWithTable().Table(), name));
      if (!life) {
        std::string held = ReadRow(session_, name).TakeString();
        return Take{TakeState::kHeldByLiveHolder, held.empty() ? kNamelessHolder : std::move(held),
                    nullptr};
      }
    }
    // A take that throws, or finds a lock left behind that it may not take over, gives the
    // advisory lock up with `life`.
    Take take{TakeState::kTaken, TakeRow(session_, name, holder, take_over), nullptr};
    if (!take.previous_holder.empty()) {
      take.state = take_over ? TakeState::kTakenOver : TakeState::kLeftBehind;
    }
    if (take.state != TakeState::kLeftBehind) {
      take.hold = std::make_unique<PostgresHold>(name, holder, std::move(*life));
    }
    return take;
  });
}

Store::Wait PostgresStore::WaitForHolder(const std::string& lock_name,
                                         std::chrono::milliseconds limit) {
  return Doing("Cannot wait for the lock \"" + lock_name + "\" in the shared files database", [&] {
    std::string key = AdvisoryKey(SessionWithTable().Table(), lock_name);
    // A lock_timeout of 0 would wait without end: less than a millisecond is one.
    const std::string timeout_ms = std::to_string(std::clamp<std::chrono::milliseconds::rep>(
        limit.count(), 1, std::numeric_limits<int>::max()));
    UniqueResult result = session_.Run(kWaitForSignOfLifeSql, {kSignOfLifeClass, key, timeout_ms});
    if (WaitCutShort(result.get())) return Wait{false, nullptr};
    session_.Required(std::move(result));
    return Wait{
        true, std::make_unique<WonAdvisoryLock>(lock_name, AdvisoryLock(session_, std::move(key)))};
  });
}

}  // namespace store
