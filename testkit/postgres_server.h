// A PostgreSQL server of its own, for tests and benchmarks that need a real one: a new cluster
// in a temporary folder, listening on 127.0.0.1 at a free port and on a unix socket in that
// folder. Local (socket) connections are trusted, for the superuser's administration through
// Query; connections over TCP must give a password, so that a refused login can be seen.
//
// Debian's server binaries lie in `pg_config --bindir`. initdb and the server refuse to run as
// root, so when this process is root they run as the user "postgres" (runuser), which gets the
// folder. Construction blocks until the server accepts connections and throws
// std::runtime_error, with the server's log, when it cannot start; destruction stops the
// server at once and removes the folder. Not gtest-bound: a benchmark can start one too.
//
// On Windows, where initdb and pg_ctl do not run, the server is one that the Linux side started
// with the same settings (tests/store/postgres_server.sh) and keeps running: the environment
// variable RRI_TEST_POSTGRES names it by the superuser's connection string over TCP
// ("host=127.0.0.1 port=<port> user=postgres password=<password>"). Construction throws
// std::runtime_error when it is not set; Stop and Start cannot be had there.
#pragma once

#include <libpq-fe.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/child_process.h"
#include "os/file_system.h"
#include "os/process.h"
#include "testkit/temp_dir.h"

namespace testkit {

class PostgresServer {
 public:
  // `durable`: the server syncs its writes as an installation's would. Tests leave it off: the
  // server then never waits for the disk, and what it acknowledged still survives Stop, which
  // only ends the server, not the operating system.
#ifdef _WIN32
  explicit PostgresServer(bool /*durable*/ = false)
      : admin_(os::EnvironmentVariable(kServerVariable).value_or("")) {
    if (admin_.empty()) {
      throw std::runtime_error(std::string(kServerVariable) +
                               " names no PostgreSQL server (tests/store/postgres_server.sh "
                               "starts one and sets it)");
    }
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(admin_.c_str(), nullptr), &PQconninfoFree);
    for (PQconninfoOption* option = options.get(); option && option->keyword; ++option) {
      if (std::string(option->keyword) == "port" && option->val) port_ = std::stoi(option->val);
    }
    if (port_ == 0) throw std::runtime_error(std::string(kServerVariable) + " names no port");
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;
  ~PostgresServer() = default;
#else
  explicit PostgresServer(bool durable = false) {
    const bool as_root = ::geteuid() == 0;
    if (as_root) Run({"chown", "postgres:postgres", dir_.path().string()}, false);
    bin_ = ReadBinDir();
    Run({bin_ + "/initdb", "-D", data_, "-U", "postgres", "--auth-local=trust",
         "--auth-host=scram-sha-256", "-E", "UTF8", "--no-locale", "--no-sync",
         "--no-instructions"},
        as_root);
    std::string settings = "listen_addresses = '127.0.0.1'\nunix_socket_directories = '" +
                           dir_.path().string() + "'\n";
    if (!durable) settings += "fsync = off\nfull_page_writes = off\n";
    os::AppendToFile(data_ + "/postgresql.conf", settings);
    as_root_ = as_root;

    // A port that another program takes first makes the start fail; try a few.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> ports(20000, 59999);
    for (int attempt = 0;; ++attempt) {
      port_ = ports(random);
      admin_ = "host=" + dir_.path().string() + " port=" + std::to_string(port_) + " user=postgres";
      if (TryStart()) break;
      if (attempt == 9 || ServerLog().find("could not bind") == std::string::npos) {
        throw std::runtime_error("the PostgreSQL server did not start:\n" + ServerLog());
      }
    }
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;
  ~PostgresServer() {
    if (running_) PgCtl({"stop", "-m", "immediate"});
  }
#endif

  int port() const { return port_; }

  // A libpq connection string over TCP to 127.0.0.1; `extra` is appended as it stands.
  std::string ConnectionString(const std::string& user, const std::string& password,
                               const std::string& database, const std::string& extra = "") const {
    std::string text = "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database +
                       " user=" + user + " password=" + password;
    return extra.empty() ? text : text + " " + extra;
  }

#ifndef _WIN32
  // Stops the server at once, as a crash would (clients are cut off, nothing is flushed).
  void Stop() {
    if (!PgCtl({"stop", "-m", "immediate"})) throw std::runtime_error("pg_ctl stop failed");
    running_ = false;
  }
  // Starts a stopped server again on its port.
  void Start() {
    if (!TryStart())
      throw std::runtime_error("the PostgreSQL server did not restart:\n" + ServerLog());
  }
#endif

  // Makes a role that logs in with `password` and a database that it owns, so that it may
  // create tables in the database's public schema.
  void AddDatabase(const std::string& database, const std::string& owner,
                   const std::string& password) const {
    Query("CREATE ROLE " + owner + " LOGIN PASSWORD '" + password + "'");
    Query("CREATE DATABASE " + database + " OWNER " + owner);
  }

  // Runs `sql` as the superuser in `database`; returns the first field of the first row, or ""
  // when there is none. Throws std::runtime_error with the server's text when it fails.
  std::string Query(const std::string& sql, const std::string& database = "postgres") const {
    const std::string connection = admin_ + " dbname=" + database;
    std::unique_ptr<PGconn, decltype(&PQfinish)> admin(PQconnectdb(connection.c_str()), &PQfinish);
    if (PQstatus(admin.get()) != CONNECTION_OK) {
      throw std::runtime_error(std::string("admin connection: ") + PQerrorMessage(admin.get()));
    }
    // Notices such as "table ... does not exist, skipping" would go to stderr.
    PQsetNoticeProcessor(
        admin.get(), [](void*, const char*) {}, nullptr);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(admin.get(), sql.c_str()),
                                                         &PQclear);
    ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw std::runtime_error(sql + ": " + PQerrorMessage(admin.get()));
    }
    if (PQntuples(result.get()) == 0 || PQnfields(result.get()) == 0) return "";
    return PQgetvalue(result.get(), 0, 0);
  }

 private:
#ifdef _WIN32
  static constexpr char kServerVariable[] = "RRI_TEST_POSTGRES";
#else
  // Runs a program to its end, as "postgres" when `as_postgres`; its output goes to a file
  // beside the cluster. Throws with that output when it fails.
  void Run(std::vector<std::string> argv, bool as_postgres) const {
    if (as_postgres) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
    const std::string output = dir_.File("command.out");
    os::ChildProcess::Status status = os::ChildProcess::Start(argv, {}, {output, output}).Wait();
    if (!status.exited || status.code != 0) {
      std::string command;
      for (const std::string& arg : argv) command += arg + " ";
      throw std::runtime_error(command + "failed:\n" + os::ReadFile(output));
    }
  }

  std::string ReadBinDir() const {
    const std::string output = dir_.File("pg_config.out");
    os::ChildProcess::Status status =
        os::ChildProcess::Start({"pg_config", "--bindir"}, {}, {output, ""}).Wait();
    std::string bin = status.exited && status.code == 0 ? os::ReadFile(output) : "";
    while (!bin.empty() && (bin.back() == '\n' || bin.back() == '\r')) bin.pop_back();
    if (bin.empty()) throw std::runtime_error("pg_config --bindir gave no folder");
    return bin;
  }

  // pg_ctl with `args` on this cluster; whether it succeeded.
  bool PgCtl(std::vector<std::string> args) const {
    args.insert(args.begin(), {bin_ + "/pg_ctl", "-D", data_, "-w"});
    try {
      Run(args, as_root_);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  bool TryStart() {
    running_ = PgCtl({"start", "-l", log_, "-o", "-p " + std::to_string(port_)});
    return running_;
  }

  std::string ServerLog() const {
    return os::FileExists(log_) ? os::ReadFile(log_) : "(no server log)";
  }

#endif

  TempDir dir_;
  // The superuser's connection string, without a database.
  std::string admin_;
  const std::string data_ = dir_.File("data");
  const std::string log_ = dir_.File("server.log");
  std::string bin_;
  bool as_root_ = false;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace testkit
