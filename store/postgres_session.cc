#include "postgres_session.h"

#include <map>
#include <utility>

#include "base/quote.h"

namespace store {
namespace {

// pg_type's oid of "text"; the server headers that name it are not part of libpq's package.
constexpr Oid kTextType = 25;

// Takes that run under REPEATABLE READ or SERIALIZABLE fail where two clients meet instead of
// waiting for each other; a database whose users default to those gets the usual level here.
constexpr char kIsolationSql[] =
    "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED";

// Large texts (a document of thousands of rules) are compressed when stored; lz4 writes them
// about a third faster than the server's default, pglz, at about the same size. A server that
// lacks lz4 refuses the setting and keeps its default.
constexpr char kCompressionSql[] = "SET default_toast_compression = lz4";

// The sign of life of a lock's holder: the session-level advisory lock of the key ($1, $2).
constexpr char kTrySignOfLifeSql[] = "SELECT pg_try_advisory_lock($1::integer, $2::integer)";
constexpr char kDropSignOfLifeSql[] = "SELECT pg_advisory_unlock($1::integer, $2::integer)";

constexpr char kPasswordMask[] = "********";
constexpr char kConnectFailure[] = "cannot connect";

struct OptionsFreer {
  void operator()(PQconninfoOption* options) const noexcept { LibPq().PQconninfoFree(options); }
};
using UniqueOptions = std::unique_ptr<PQconninfoOption, OptionsFreer>;

// The server sends notices (such as "relation ... already exists, skipping") that libpq would
// print on stderr; none of them is the caller's business.
void IgnoreNotice(void*, const char*) {}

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

// The server's own words for why the statement of `result` failed: "<severity>:  <message>",
// then " DETAIL:  <detail>" and " HINT:  <hint>" where it gives them. "" when the failure is
// libpq's (a broken connection), which has no fields.
std::string ServerError(const PGresult* result) {
  const char* primary = LibPq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  if (primary == nullptr) return "";
  std::string text;
  if (const char* severity = LibPq().PQresultErrorField(result, PG_DIAG_SEVERITY)) {
    text = std::string(severity) + ":  ";
  }
  text += primary;
  for (const auto& [field, label] :
       {std::pair{PG_DIAG_MESSAGE_DETAIL, "DETAIL"}, std::pair{PG_DIAG_MESSAGE_HINT, "HINT"}}) {
    if (const char* value = LibPq().PQresultErrorField(result, field)) {
      text += std::string("\n") + label + ":  " + value;
    }
  }
  return text;
}

}  // namespace

bool Succeeded(const PGresult* result) {
  ExecStatusType status = LibPq().PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

bool HasState(const PGresult* result, std::string_view state) {
  const char* found = LibPq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
  return found != nullptr && found == state;
}

std::string Field(const PGresult* result, int row, int column) {
  return std::string(LibPq().PQgetvalue(result, row, column),
                     LibPq().PQgetlength(result, row, column));
}

void PostgresSession::ConnectionCloser::operator()(PGconn* connection) const noexcept {
  LibPq().PQfinish(connection);
}

PostgresSession::PostgresSession(std::string connection, std::string connection_name)
    : connection_string_(std::move(connection)), connection_name_(std::move(connection_name)) {}

PostgresSession::~PostgresSession() = default;

UniqueResult PostgresSession::Run(const char* sql, std::initializer_list<std::string_view> params) {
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

UniqueResult PostgresSession::Required(UniqueResult result) const {
  if (!Succeeded(result.get())) throw Reason(ErrorText(result.get()));
  return result;
}

std::string PostgresSession::ErrorText(const PGresult* result) const {
  std::string text = result == nullptr ? "" : ServerError(result);
  if (text.empty() && result != nullptr) text = LibPq().PQresultErrorMessage(result);
  if (text.empty()) text = LibPq().PQerrorMessage(connection_.get());
  return Scrubbed(std::move(text));
}

bool PostgresSession::Connect() {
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

  std::unique_ptr<PGconn, ConnectionCloser> connection(
      LibPq().PQconnectdbParams(keywords.data(), values.data(), 0));
  if (!connection) throw Reason(std::string(kConnectFailure) + ": no memory");
  Remember(LibPq().PQpass(connection.get()));
  LibPq().PQsetNoticeProcessor(connection.get(), IgnoreNotice, nullptr);
  connection_ = std::move(connection);
  if (LibPq().PQstatus(connection_.get()) != CONNECTION_OK) Fail(kConnectFailure);
  UniqueResult isolation(LibPq().PQexec(connection_.get(), kIsolationSql));
  if (!Succeeded(isolation.get())) Fail(kConnectFailure, isolation.get());
  UniqueResult compression(LibPq().PQexec(connection_.get(), kCompressionSql));  // may fail
  return true;
}

void PostgresSession::Fail(std::string_view what, const PGresult* result) {
  std::string message = std::string(what) + ": " + ErrorText(result);
  connection_.reset();
  throw Reason(std::move(message));
}

void PostgresSession::Remember(const char* password) {
  if (password == nullptr || *password == '\0') return;
  for (const std::string& known : passwords_) {
    if (known == password) return;
  }
  passwords_.emplace_back(password);
}

std::string PostgresSession::Scrubbed(std::string text) const {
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

std::optional<AdvisoryLock> AdvisoryLock::TryTake(PostgresSession& session, std::string key) {
  UniqueResult life = session.Required(session.Run(kTrySignOfLifeSql, {kSignOfLifeClass, key}));
  if (std::string_view(LibPq().PQgetvalue(life.get(), 0, 0)) != "t") return std::nullopt;
  return AdvisoryLock(session, std::move(key));
}

AdvisoryLock::AdvisoryLock(PostgresSession& session, std::string key)
    : session_(&session), key_(std::move(key)) {}

AdvisoryLock::AdvisoryLock(AdvisoryLock&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), key_(std::move(other.key_)) {}

AdvisoryLock& AdvisoryLock::operator=(AdvisoryLock&& other) noexcept {
  if (this == &other) return *this;
  Drop();
  session_ = std::exchange(other.session_, nullptr);
  key_ = std::move(other.key_);
  return *this;
}

void AdvisoryLock::Drop() noexcept {
  PostgresSession* session = std::exchange(session_, nullptr);
  if (session == nullptr) return;
  try {
    session->Run(kDropSignOfLifeSql, {kSignOfLifeClass, key_});
  } catch (...) {
    // No connection: the session that held the advisory lock is gone, and the lock with it.
  }
}

PostgresSession& SessionFor(const std::string& connection, const std::string& connection_name) {
  static std::map<std::string, PostgresSession, std::less<>> sessions;
  return sessions.try_emplace(connection, connection, connection_name).first->second;
}

}  // namespace store
