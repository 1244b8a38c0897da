// The shared store kept in a PostgreSQL database: a named file is a row of the table
//
//   shared_files (name text PRIMARY KEY, content text NOT NULL)
//
// in the schema that the connection's search_path finds first. Every client that connects to
// the same database shares the same texts. A name never written has no row and reads as "".
//
// The connection string is libpq's (key=value pairs or a postgresql:// URI). A read creates
// nothing: without the table, every name reads as "". The first take, wait or write on a
// connection looks the table up and creates it when it is missing, so a database user without
// CREATE rights works with a table made for it; clients creating it at the same moment do it one
// after the other (a transaction-level advisory lock of a key of the store's own), so all
// succeed; should the table go after all, the first such statement that misses it makes it again
// and runs once more. A release never makes it: without the table, there is no lock to free. One
// connection serves every PostgresStore of the process that has the same string: it is opened by
// the first call that needs it and kept until the process ends. When it has broken (the server
// restarted, the connection was cut), the next call connects anew; a statement that fails because
// its connection broke under it runs once more on a fresh one. Each call is one statement in its
// own transaction, so a reader sees the old text or the new one, never a mix, and a server that
// stops in the middle leaves one of them whole. Calls block until the server has answered. One
// thread only: the shared connection is not guarded.
//
// The session speaks UTF-8 (client_encoding). Names and texts travel as statement parameters,
// never inside the SQL, so quotes, backslashes and semicolons in them are data; a name or text
// that is not valid UTF-8, or holds a NUL, is refused by the server.
//
// Failures throw EOleSysError naming the operation (reading or writing a name, taking or freeing
// a lock) and then the reason on one line: libpq's text, or the server's severity and message
// with its detail and hint where it gives them (never a position in a statement), for example
//   Cannot read "reportEvents.xml" from the shared files database: cannot connect: connection
//   to server at "127.0.0.1", port 5432 failed: FATAL:  password authentication failed for
//   user "installer"
// No message holds the connection string, and any password that libpq used (from the string,
// a password file or the environment) is blanked out of the texts it passes on; what they quote
// between double quotes is cut as base::BoundedQuote cuts a value. A connection string that
// libpq cannot parse gets a fixed reason without libpq's text, since that quotes pieces of the
// string: "the <connection_name> is not a valid connection string".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/store.h"

namespace store {

class PostgresSession;

// A lock's holder keeps a sign of life: a session-level advisory lock of the key that the table's
// schema-qualified name and the lock file's name give, held by its connection from TakeLock to
// the hold's Release (or until the hold goes); the server drops it when the session ends, so a
// killed installer or a restarted server leaves no sign of life behind. Only installers of this
// program use the table, so a lock without a sign of life was left behind
// (EveryHolderKeepsASignOfLife is true). A connection that is replaced while a lock is held
// loses its sign of life, and with it the lock: the hold's next Write writes nothing.
class PostgresStore : public Store {
 public:
  // Keeps `connection`, a libpq connection string, without connecting; `connection_name` is how
  // messages name the setting it came from.
  PostgresStore(const std::string& connection, const std::string& connection_name);

  // Text: the session speaks UTF-8, whatever a document's declaration says.
  bool HoldsText() const override { return true; }
  std::string ReadSharedFile(const std::string& name) override;
  // In the statement's result, which the text holds: a large document is not copied.
  SharedText ReadSharedText(const std::string& name) override;
  // Inserts the row or replaces its text, in one statement, without looking at any lock: for
  // whoever sets a store up. An installer writes through a Hold.
  void WriteSharedFile(const std::string& name, const std::string& text);

  // The role may read, insert and update the table, or, when there is none yet, create it in
  // the schema that the search_path names first (has_table_privilege, has_schema_privilege);
  // asked without making the table. Throws EOleSysError `Cannot write to the shared files
  // database: the role "<role>" may not ...`, with the GRANT that would let it.
  void CheckWritable(const std::vector<std::string>& names) override;

  bool EveryHolderKeepsASignOfLife() const override { return true; }
  // Tries the advisory lock without waiting (unless `won` has it), then reads the row under a
  // row lock and writes `holder` when the text was empty (or there was no row) or `take_over`
  // says so. Other clients' takes of the same name wait for it. A holder at work whose text is
  // still (or already) empty is named kNamelessHolder, never "", since messages put the name in
  // a sentence. The hold's Write is one statement: the lock's row is locked while it is
  // compared, and the session's advisory lock looked up, in the statement that writes. Its
  // Release also frees a row that still names the holder after the sign of life went with a
  // broken connection, when the advisory lock can be had again without waiting: no other
  // session then holds it, and the lock was the hold's. An installer that ended normally leaves
  // nothing that reads as left behind.
  Take TakeLock(const std::string& name, const std::string& holder, bool take_over,
                std::unique_ptr<SignOfLife> won) override;
  // One statement: the session's advisory lock, with lock_timeout set to `limit` (at least
  // 1 ms) for that statement's transaction alone; the server grants it to this session the
  // moment the holder's session lets go, and the Wait owns it from then on. Says the holder is
  // not gone also when the server cuts the statement short first (its statement_timeout, an
  // administrator's cancel): the caller asks again.
  Wait WaitForHolder(const std::string& lock_name, std::chrono::milliseconds limit) override;

 private:
  // The session, with the table looked up on its connection (made when missing).
  PostgresSession& SessionWithTable();

  PostgresSession& session_;  // owned by the process-wide table of connections
};

}  // namespace store
