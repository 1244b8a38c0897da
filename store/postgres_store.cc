#include "store/postgres_store.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "base/quote.h"
#include "libpq_library.h"

namespace store {
namespace {

// pg_type's oid of "text"; the server headers that name it are not part of libpq's package.
constexpr Oid kTextType = 25;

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
// The sign of life of a lock's holder: the session-level advisory lock of the key ($1, $2).
constexpr char kTrySignOfLifeSql[] = "SELECT pg_try_advisory_lock($1::integer, $2::integer)";
constexpr char kDropSignOfLifeSql[] = "SELECT pg_advisory_unlock($1::integer, $2::integer)";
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
constexpr char kSignOfLifeClass[] = "1381124401";  // "RRI1"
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

// Takes that run under REPEATABLE READ or SERIALIZABLE fail where two clients meet instead of
// waiting for each other; a database whose users default to those gets the usual level here.
constexpr char kIsolationSql[] =
    "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED";

// Large texts (a document of thousands of rules) are compressed when stored; lz4 writes them
// about a third faster than the server's default, pglz, at about the same size. A server that
// lacks lz4 refuses the setting and keeps its default.
constexpr char kCompressionSql[] = "SET default_toast_compression = lz4";

constexpr char kPasswordMask[] = "********";
constexpr char kConnectFailure[] = "cannot connect";

// Why a statement failed or could not run: the server's or libpq's text. The store's call that
// ran it puts what it was doing in front (Doing), so that a message never hides the operation
// behind its cause. An EOleSysError, so that one that escaped unnamed is still the store's.
class Reason : public base::EOleSysError {
 public:
  using EOleSysError::EOleSysError;
};

// Runs `operation`; a Reason that it throws becomes the EOleSysError "<what>: <reason>".
template <typename Operation>
auto Doing(const std::string& what, Operation&& operation) {
  try {
    return operation();
  } catch (const Reason& reason) {
    throw base::EOleSysError(what + ": " + reason.Message());
  }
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

// What a take names as the holder when a sign of life is held while the lock's text is empty:
// its holder is between taking the sign of life and writing its name, or between emptying the
// text and giving the sign of life up. Messages put the holder's name in a sentence, where an
// empty one would leave a gap.
constexpr char kUnnamedHolder[] = "a computer not named in the lock file";

struct ConnectionCloser {
  void operator()(PGconn* connection) const noexcept { LibPq().PQfinish(connection); }
};
struct ResultClearer {
  void operator()(PGresult* result) const noexcept { LibPq().PQclear(result); }
};
struct OptionsFreer {
  void operator()(PQconninfoOption* options) const noexcept { LibPq().PQconninfoFree(options); }
};
using UniqueConnection = std::unique_ptr<PGconn, ConnectionCloser>;
using UniqueResult = std::unique_ptr<PGresult, ResultClearer>;
using UniqueOptions = std::unique_ptr<PQconninfoOption, OptionsFreer>;

// The server sends notices (such as "relation ... already exists, skipping") that libpq would
// print on stderr; none of them is the caller's business.
void IgnoreNotice(void*, const char*) {}

// Whether the statement failed because the table is not there (SQLSTATE undefined_table).
bool IsUndefinedTable(const PGresult* result) {
  const char* state = LibPq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
  return state != nullptr && std::string_view(state) == "42P01";
}

bool Succeeded(const PGresult* result) {
  ExecStatusType status = LibPq().PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// `text` with what stands between each pair of double quotes cut as base::BoundedQuote cuts a
// value: libpq and the server quote what they were given (a host name, a port), which a
// connection string may make as long as it likes.
std::string WithBoundedQuotes(std::string_view text) {
  std::string bounded;
  for (;;) {
    const size_t open = text.find('"');
    const size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
    if (close == std::string_view::npos) return bounded.append(text);
    bounded.append(text.substr(0, open + 1));
    bounded += base::BoundedQuote(text.substr(open + 1, close - open - 1));
    bounded += '"';
    text.remove_prefix(close + 1);
  }
}

// A field of a result as text; its length counts, so a text is never cut short.
std::string Field(const PGresult* result, int row, int column) {
  return std::string(LibPq().PQgetvalue(result, row, column),
                     LibPq().PQgetlength(result, row, column));
}

}  // namespace

// The connection of one connection string, and the passwords to keep out of its messages.
class PostgresSession {
 public:
  // `connection_name` is how messages name the setting that the string came from.
  PostgresSession(std::string connection, std::string connection_name)
      : connection_string_(std::move(connection)), connection_name_(std::move(connection_name)) {}
  PostgresSession(const PostgresSession&) = delete;
  PostgresSession& operator=(const PostgresSession&) = delete;

  // Runs `sql` with `params` (of type text) on the connection, which it opens first when there
  // is none or it has broken; when the statement fails because a connection that was already
  // open broke under it, it runs once more on a fresh one. Returns the result, which may be a
  // server's refusal; throws Reason only when no connection can be had.
  UniqueResult Run(const char* sql, std::initializer_list<std::string_view> params = {}) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (std::string_view param : params) {
      values.push_back(param.data());
      lengths.push_back(static_cast<int>(param.size()));
    }
    // Binary, so that the length counts: a NUL cannot cut a text short unseen.
    const std::vector<int> formats(params.size(), 1);
    const std::vector<Oid> types(params.size(), kTextType);
    for (bool retried = false;; retried = true) {
      const bool fresh = Connect();
      UniqueResult result(LibPq().PQexecParams(connection_.get(), sql,
                                               static_cast<int>(params.size()), types.data(),
                                               values.data(), lengths.data(), formats.data(), 0));
      const bool broke =
          !Succeeded(result.get()) && LibPq().PQstatus(connection_.get()) == CONNECTION_BAD;
      if (!broke || fresh || retried) return result;
      connection_.reset();
    }
  }

  // The table's schema-qualified name, once it was found or made on the connection as it is
  // now; "" before. A new connection forgets it, since the database behind it may have changed.
  const std::string& Table() const { return table_; }
  void SetTable(std::string table) { table_ = std::move(table); }

  // libpq's or the server's error text of `result` (of the connection when there is no
  // result) on one line, with every password blanked out.
  std::string ErrorText(const PGresult* result) const {
    if (result == nullptr) return Scrubbed(LibPq().PQerrorMessage(connection_.get()));
    // Terse: the severity and the message, without the statement's text.
    std::unique_ptr<char, decltype(LibPq().PQfreemem)> text(
        LibPq().PQresultVerboseErrorMessage(result, PQERRORS_TERSE, PQSHOW_CONTEXT_NEVER),
        LibPq().PQfreemem);
    return Scrubbed(text ? text.get() : LibPq().PQerrorMessage(connection_.get()));
  }

 private:
  // Connects when there is no working connection. Returns whether it connected.
  bool Connect() {
    if (connection_ && LibPq().PQstatus(connection_.get()) == CONNECTION_OK) return false;
    connection_.reset();
    table_.clear();
    char* parse_error = nullptr;
    UniqueOptions options(LibPq().PQconninfoParse(connection_string_.c_str(), &parse_error));
    if (!options) {
      // libpq's text quotes the piece of the string it stumbled on, which may be a password.
      LibPq().PQfreemem(parse_error);
      throw Reason("the " + connection_name_ + " is not a valid connection string");
    }
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
      if (option->val == nullptr || std::string_view(option->keyword) == "client_encoding") {
        continue;
      }
      if (std::string_view(option->keyword) == "password") Remember(option->val);
      keywords.push_back(option->keyword);
      values.push_back(option->val);
    }
    keywords.insert(keywords.end(), {"client_encoding", "fallback_application_name", nullptr});
    values.insert(values.end(), {"UTF8", "report-rule-installer", nullptr});

    UniqueConnection connection(LibPq().PQconnectdbParams(keywords.data(), values.data(), 0));
    if (!connection) throw Reason(std::string(kConnectFailure) + ": no memory");
    Remember(LibPq().PQpass(connection.get()));
    LibPq().PQsetNoticeProcessor(connection.get(), IgnoreNotice, nullptr);
    connection_ = std::move(connection);
    if (LibPq().PQstatus(connection_.get()) != CONNECTION_OK) Fail(kConnectFailure);
    UniqueResult isolation(LibPq().PQexec(connection_.get(), kIsolationSql));
    if (!Succeeded(isolation.get())) Fail(kConnectFailure, isolation.get());
    UniqueResult compression(
        LibPq().PQexec(connection_.get(), kCompressionSql));  // may fail, see there
    return true;
  }

  [[noreturn]] void Fail(std::string_view what, const PGresult* result = nullptr) {
    std::string message = std::string(what) + ": " + ErrorText(result);
    connection_.reset();
    throw Reason(std::move(message));
  }

  void Remember(const char* password) {
    if (password == nullptr || *password == '\0') return;
    for (const std::string& known : passwords_) {
      if (known == password) return;
    }
    passwords_.emplace_back(password);
  }

  // `text` with every known password blanked out, its lines joined into one and its quoted
  // values bounded.
  std::string Scrubbed(std::string text) const {
    for (const std::string& password : passwords_) {
      for (size_t at = 0; (at = text.find(password, at)) != std::string::npos;) {
        text.replace(at, password.size(), kPasswordMask);
        at += sizeof kPasswordMask - 1;
      }
    }
    std::string line;
    bool blank = false;
    for (char c : text) {
      bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
      if (space && blank) continue;
      blank = space;
      line += space ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return WithBoundedQuotes(line);
  }

  const std::string connection_string_;
  const std::string connection_name_;
  std::vector<std::string> passwords_;  // every password libpq was given or found
  UniqueConnection connection_;
  std::string table_;
};

namespace {

// The process's connections, one per connection string, kept until the process ends.
PostgresSession& SessionFor(const std::string& connection, const std::string& connection_name) {
  static std::map<std::string, PostgresSession, std::less<>> sessions;
  return sessions.try_emplace(connection, connection, connection_name).first->second;
}

// `result` when its statement succeeded, else throws the server's reason.
UniqueResult Required(const PostgresSession& session, UniqueResult result) {
  if (!Succeeded(result.get())) throw Reason(session.ErrorText(result.get()));
  return result;
}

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
  UniqueResult result = session.Run(sql, params);
  if (!Succeeded(result.get()) && IsUndefinedTable(result.get())) {
    // The table was dropped after this connection found it: it is made again, as a new
    // connection would have made it, and the statement runs once more.
    MakeTable(session);
    result = session.Run(sql, params);
  }
  return Required(session, std::move(result));
}

// The text of the row `name`; "" when there is none, or no table. A reader makes nothing: a
// check of a database that no installer has used yet leaves it as it was.
std::string ReadRow(PostgresSession& session, const std::string& name) {
  UniqueResult result = session.Run(kReadSql, {name});
  if (!Succeeded(result.get()) && IsUndefinedTable(result.get())) return "";
  result = Required(session, std::move(result));
  return LibPq().PQntuples(result.get()) == 0 ? "" : Field(result.get(), 0, 0);
}

}  // namespace

PostgresStore::PostgresStore(const std::string& connection, const std::string& connection_name)
    : session_(SessionFor(connection, connection_name)) {}

PostgresSession& PostgresStore::Session() {
  // The table needs looking up once a connection.
  if (session_.Table().empty()) MakeTable(session_);
  return session_;
}

std::string PostgresStore::SignOfLifeKey(const std::string& name) {
  // A hold keeps the key it was taken with, whatever the connection finds later.
  if (auto held = signs_of_life_.find(name); held != signs_of_life_.end()) return held->second;
  return AdvisoryKey(Session().Table(), name);
}

std::string PostgresStore::ReadSharedFile(const std::string& name) {
  return Doing(ReadFailure(name), [&] { return ReadRow(session_, name); });
}

void PostgresStore::WriteSharedFile(const std::string& name, const std::string& text) {
  Doing(WriteFailure(name), [&] { RunOnTable(Session(), kWriteSql, {name, text}); });
}

namespace {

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

// Tries the advisory lock of `key` on the session's connection; whether it got it.
bool TrySignOfLife(PostgresSession& session, const std::string& key) {
  UniqueResult life = Required(session, session.Run(kTrySignOfLifeSql, {kSignOfLifeClass, key}));
  return std::string_view(LibPq().PQgetvalue(life.get(), 0, 0)) == "t";
}

}  // namespace

Store::Take PostgresStore::TakeLock(const std::string& name, const std::string& holder,
                                    bool take_over) {
  // A sign of life that WaitForHolder won is this session's already: trying for it again would
  // count it twice, and the release would leave it held.
  const bool won = won_.erase(name) > 0;
  base::Assert(won || !signs_of_life_.contains(name));  // one take a hold
  return Doing(TakeFailure(name), [&] {
    const std::string key = SignOfLifeKey(name);
    if (!won && !TrySignOfLife(session_, key)) {
      std::string held = ReadRow(session_, name);
      return Take{TakeState::kHeldByLiveHolder, held.empty() ? kUnnamedHolder : std::move(held)};
    }
    signs_of_life_.emplace(name, key);
    try {
      Take take{TakeState::kTaken, TakeRow(session_, name, holder, take_over)};
      if (!take.held.empty()) {
        take.state = take_over ? TakeState::kTakenOver : TakeState::kLeftBehind;
      }
      if (take.state == TakeState::kLeftBehind) DropSignOfLife(name);
      return take;
    } catch (...) {
      DropSignOfLife(name);
      throw;
    }
  });
}

namespace {

// Whether a wait ended without the lock: lock_timeout passed (lock_not_available), or the
// server cut the statement short (query_canceled: its statement_timeout, or an administrator).
bool WaitCutShort(const PGresult* result) {
  const char* state = LibPq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
  return state != nullptr &&
         (std::string_view(state) == "55P03" || std::string_view(state) == "57014");
}

}  // namespace

bool PostgresStore::WaitForHolder(const std::string& lock_name, std::chrono::milliseconds limit) {
  base::Assert(!signs_of_life_.contains(lock_name));  // its own session would never wait
  return Doing("Cannot wait for the lock \"" + lock_name + "\" in the shared files database", [&] {
    const std::string key = SignOfLifeKey(lock_name);
    // A lock_timeout of 0 would wait without end: less than a millisecond is one.
    const std::string timeout_ms = std::to_string(std::clamp<std::chrono::milliseconds::rep>(
        limit.count(), 1, std::numeric_limits<int>::max()));
    UniqueResult result = session_.Run(kWaitForSignOfLifeSql, {kSignOfLifeClass, key, timeout_ms});
    if (WaitCutShort(result.get())) return false;
    Required(session_, std::move(result));
    signs_of_life_.emplace(lock_name, key);
    won_.insert(lock_name);
    return true;
  });
}

Store::Check PostgresStore::WriteUnderLock(const std::string& name, const TextSource& source,
                                           const std::string& lock_name,
                                           const std::string& holder) {
  // A statement takes its text whole.
  std::string text;
  source([&text](std::string_view piece) { text.append(piece); });
  return Doing(WriteFailure(name), [&] {
    const std::string key = SignOfLifeKey(lock_name);
    return CheckOf(RunOnTable(Session(), kWriteUnderLockSql,
                              {name, text, lock_name, holder, kSignOfLifeClass, key})
                       .get());
  });
}

Store::Check PostgresStore::ReleaseLock(const std::string& name, const std::string& holder) {
  auto held = signs_of_life_.find(name);
  // Nothing held, nothing to free: the lock's text as it is, read without making anything.
  if (held == signs_of_life_.end()) {
    return Doing(FreeFailure(name), [&] { return Check{false, ReadRow(session_, name)}; });
  }
  struct DropAtEnd {
    PostgresStore& store;
    const std::string& name;
    ~DropAtEnd() { store.DropSignOfLife(name); }
  } drop{*this, name};
  const std::string key = held->second;
  return Doing(FreeFailure(name), [&] {
    // Never makes the table: without it, there is no lock to free.
    const auto release = [&] {
      UniqueResult result = session_.Run(kReleaseSql, {name, holder, kSignOfLifeClass, key});
      if (!Succeeded(result.get()) && IsUndefinedTable(result.get())) return Check{false, ""};
      return CheckOf(Required(session_, std::move(result)).get());
    };
    Check check = release();
    if (check.held || check.holder != holder) return check;
    // The sign of life went with a connection that broke after the take (a restarted server, a
    // cut connection), while the row still names this holder. Left so, it would read as left
    // behind by an installer that ended badly. Taken again without waiting, the advisory lock
    // shows that no live session holds it (as another installer of the same name would), and
    // the row is emptied under it; `drop` gives it up again.
    if (!TrySignOfLife(session_, key)) return check;
    return release();
  });
}

PostgresStore::~PostgresStore() {
  while (!signs_of_life_.empty()) DropSignOfLife(signs_of_life_.begin()->first);
}

void PostgresStore::DropSignOfLife(const std::string& name) noexcept {
  auto held = signs_of_life_.find(name);
  if (held == signs_of_life_.end()) return;
  const std::string key = std::move(held->second);
  signs_of_life_.erase(held);
  try {
    session_.Run(kDropSignOfLifeSql, {kSignOfLifeClass, key});
  } catch (...) {
    // No connection: the session that held the advisory lock is gone, and the lock with it.
  }
}

}  // namespace store
