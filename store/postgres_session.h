// One connection to a PostgreSQL server, as the PostgreSQL store uses it: opened at the first
// statement, opened anew when it has broken, with every failure's text on one line and every
// password that libpq used blanked out of it. Private to the store layer.
//
// The process keeps one session per connection string (SessionFor) until it ends, shared by
// every PostgresStore of that string and by their holds. One thread: a session is not guarded.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "libpq_library.h"

namespace store {

struct ResultClearer {
  void operator()(PGresult* result) const noexcept { LibPq().PQclear(result); }
};
using UniqueResult = std::unique_ptr<PGresult, ResultClearer>;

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

// Whether the statement of `result` succeeded.
bool Succeeded(const PGresult* result);
// Whether its SQLSTATE is `state`.
bool HasState(const PGresult* result, std::string_view state);
// A field of a result as text; its length counts, so a text is never cut short.
std::string Field(const PGresult* result, int row, int column);

class PostgresSession {
 public:
  // `connection_name` is how messages name the setting that the string came from.
  PostgresSession(std::string connection, std::string connection_name);
  PostgresSession(const PostgresSession&) = delete;
  PostgresSession& operator=(const PostgresSession&) = delete;
  ~PostgresSession();

  // Runs `sql` with `params` (of type text) on the connection, which it opens first when there
  // is none or it has broken; when the statement fails because a connection that was already
  // open broke under it, it runs once more on a fresh one. Returns the result, which may be a
  // server's refusal; throws Reason only when no connection can be had.
  UniqueResult Run(const char* sql, std::initializer_list<std::string_view> params = {});

  // `result` when its statement succeeded, else throws Reason with its ErrorText.
  UniqueResult Required(UniqueResult result) const;

  // The table's schema-qualified name, once it was found or made on the connection as it is
  // now; "" before. A new connection forgets it, since the database behind it may have changed.
  const std::string& Table() const { return table_; }
  void SetTable(std::string table) { table_ = std::move(table); }

  // Why the statement of `result` failed (of the connection when there is no result), on one
  // line, with every password blanked out: the server's severity and primary message, then its
  // detail and hint where it gives them; never a position in the statement, which the user
  // never sees. libpq's own text when the server said nothing.
  std::string ErrorText(const PGresult* result) const;

 private:
  struct ConnectionCloser {
    void operator()(PGconn* connection) const noexcept;
  };

  // Connects when there is no working connection. Returns whether it connected.
  bool Connect();
  [[noreturn]] void Fail(std::string_view what, const PGresult* result = nullptr);
  void Remember(const char* password);
  // `text` with every known password blanked out, its lines joined into one and its quoted
  // values bounded.
  std::string Scrubbed(std::string text) const;

  const std::string connection_string_;
  const std::string connection_name_;
  std::vector<std::string> passwords_;  // every password libpq was given or found
  std::unique_ptr<PGconn, ConnectionCloser> connection_;
  std::string table_;
};

// The first key of every advisory lock that is a lock file's sign of life: this program's.
inline constexpr char kSignOfLifeClass[] = "1381124401";  // "RRI1"

// The session-level advisory lock of the key (kSignOfLifeClass, `key`), held by a session from
// its take (or wait) until it goes or Drop. Movable; the session must outlive it, as the
// process's sessions do.
class AdvisoryLock {
 public:
  // Tries for it without waiting; none when another session holds it. Throws Reason.
  static std::optional<AdvisoryLock> TryTake(PostgresSession& session, std::string key);
  // One that the session holds already.
  AdvisoryLock(PostgresSession& session, std::string key);
  AdvisoryLock(AdvisoryLock&& other) noexcept;
  AdvisoryLock& operator=(AdvisoryLock&& other) noexcept;
  ~AdvisoryLock() { Drop(); }

  PostgresSession& session() const { return *session_; }
  const std::string& key() const { return key_; }

  // Gives it up; failures are dropped, since a session that cannot answer has lost its
  // advisory locks already.
  void Drop() noexcept;

 private:
  PostgresSession* session_;  // null once dropped or moved from
  std::string key_;
};

// The process's session of `connection`, made at the first call; kept until the process ends.
PostgresSession& SessionFor(const std::string& connection, const std::string& connection_name);

}  // namespace store
