// The shared store kept in a PostgreSQL database: a named file is a row of the table
//
//   shared_files (name text PRIMARY KEY, content text NOT NULL)
//
// in the schema that the connection's search_path finds first. Every client that connects to
// the same database shares the same texts. A name never written has no row and reads as "".
//
// The connection string is libpq's (key=value pairs or a postgresql:// URI). A read creates
// nothing: without the table, every name reads as "". The first call on a connection that writes
// or locks looks the table up and creates it when it is missing, so a database user without
// CREATE rights works with a table made for it; two clients creating it at the same moment both
// succeed; should the table go after all, the first such statement that misses it makes it again
// and runs once more. One connection serves every PostgresStore of the process that has the same
// string: it is opened by the first call that needs it and kept until the process ends. When it
// has broken (the server restarted, the connection was cut), the next call connects anew; a
// statement that fails because its connection broke under it runs once more on a fresh one. Each
// call is one statement in its own transaction, so a reader sees the old text or the new one, never
// a mix, and a server that stops in the middle leaves one of them whole. Calls block until the
// server has answered. One thread only: the shared connection is not guarded.
//
// The session speaks UTF-8 (client_encoding). Names and texts travel as statement parameters,
// never inside the SQL, so quotes, backslashes and semicolons in them are data; a name or text
// that is not valid UTF-8, or holds a NUL, is refused by the server.
//
// Failures throw EOleSysError naming the operation (reading or writing a name, taking or freeing
// a lock) and then the reason: libpq's or the server's error text on one line, for example
//   Cannot read "reportEvents.xml" from the shared files database: cannot connect: connection
//   to server at "127.0.0.1", port 5432 failed: FATAL:  password authentication failed for
//   user "installer"
// No message holds the connection string, and any password that libpq used (from the string,
// a password file or the environment) is blanked out of the texts it passes on; what they quote
// between double quotes is cut as base::BoundedQuote cuts a value. A connection string that
// libpq cannot parse gets a fixed reason without libpq's text, since that quotes pieces of the
// string: "the <connection_name> is not a valid connection string".
#pragma once

#include <map>
#include <set>
#include <string>

#include "store/store.h"

namespace store {

class PostgresSession;

// A lock's holder keeps a sign of life: a session-level advisory lock of the key that the table's
// schema-qualified name and the lock file's name give, held by its connection from TakeLock to
// ReleaseLock (or until the object goes); the server drops it when the session ends, so a killed
// installer or a restarted server leaves no sign of life behind. Only installers of this program
// use the table, so a lock without a sign of life was left behind (EveryHolderKeepsASignOfLife
// is true). A connection that is replaced while a lock is held loses its sign of life, and with
// it the lock: the next WriteUnderLock writes nothing.
class PostgresStore : public Store {
 public:
  // Keeps `connection`, a libpq connection string, without connecting; `connection_name` is how
  // messages name the setting it came from.
  PostgresStore(const std::string& connection, const std::string& connection_name);

  // Text: the session speaks UTF-8, whatever a document's declaration says.
  bool HoldsText() const override { return true; }
  std::string ReadSharedFile(const std::string& name) override;
  // Inserts the row or replaces its text, in one statement, without looking at any lock: for
  // whoever sets a store up. An installer writes through WriteUnderLock.
  void WriteSharedFile(const std::string& name, const std::string& text);

  bool EveryHolderKeepsASignOfLife() const override { return true; }
  // Tries the advisory lock without waiting, then reads the row under a row lock and writes
  // `holder` when the text was empty (or there was no row) or `take_over` says so. Other
  // clients' takes of the same name wait for it. A holder at work whose text is still (or
  // already) empty is named "a computer not named in the lock file", never "", since messages
  // put the name in a sentence.
  Take TakeLock(const std::string& name, const std::string& holder, bool take_over) override;
  // One statement: the session's advisory lock, with lock_timeout set to `limit` (at least
  // 1 ms) for that statement's transaction alone; the server grants it to this session the
  // moment the holder's session lets go, and it is this object's sign of life from then on, for
  // the TakeLock that follows. Returns false also when the server cuts the statement short
  // first (its statement_timeout, an administrator's cancel): the caller asks again.
  bool WaitForHolder(const std::string& lock_name, std::chrono::milliseconds limit) override;
  // One statement: the lock's row is locked while it is compared, and the session's advisory
  // lock looked up, in the statement that writes.
  Check WriteUnderLock(const std::string& name, const TextSource& source,
                       const std::string& lock_name, const std::string& holder) override;
  // Also frees a row that still names `holder` after this object's sign of life went with a
  // broken connection, when the advisory lock can be had again without waiting: no other
  // session then holds it, and the lock was this object's. An installer that ended normally
  // leaves nothing that reads as left behind.
  Check ReleaseLock(const std::string& name, const std::string& holder) override;

  // Gives up the signs of life this object still holds.
  ~PostgresStore() override;

 private:
  // The session, with the table looked up on its connection.
  PostgresSession& Session();
  // The advisory key of the lock `name`: the one it was taken with while this object holds it,
  // else the one of the table that the session finds (making it when missing).
  std::string SignOfLifeKey(const std::string& name);
  // Gives up the advisory lock of `name`, when this object holds it; failures are dropped,
  // since a session that cannot answer has lost its advisory locks already.
  void DropSignOfLife(const std::string& name) noexcept;

  PostgresSession& session_;  // owned by the process-wide table of connections
  // Lock name -> the key of its advisory lock, for each that this object holds.
  std::map<std::string, std::string> signs_of_life_;
  // Those of them that WaitForHolder won and no TakeLock has taken the lock with yet.
  std::set<std::string> won_;
};

}  // namespace store
