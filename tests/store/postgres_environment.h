// The one PostgreSQL server of a test binary: started before its first test and stopped after
// its last, as a global environment that every test file of the binary shares by including this
// header. A server that cannot start fails every test of the binary: a machine without
// PostgreSQL is a broken test machine, not a reason to skip. On Windows the server is the one
// that tests/store/postgres_server.sh started before the binary (testkit/postgres_server.h);
// a binary run without it fails the same way.
//
// The server holds the database "tessaly", owned by the role "installer", which may therefore
// create the store's table in its public schema. The role "restricted" may only log in; tests
// grant it what they need.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "testkit/postgres_server.h"

inline constexpr char kInstallerPassword[] = "Inst4ller-pw-7Qz";
inline constexpr char kRestrictedPassword[] = "Restr1cted-pw-9Kx";
inline constexpr char kDatabase[] = "tessaly";
// How messages name the connection string: as the settings read from a client INI name it.
inline constexpr char kConnectionName[] = "[SharedFiles] Connection";

class PostgresEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      server_ = std::make_unique<testkit::PostgresServer>();
      server_->AddDatabase(kDatabase, "installer", kInstallerPassword);
      server_->Query(std::string("CREATE ROLE restricted LOGIN PASSWORD '") + kRestrictedPassword +
                     "'");
    } catch (const std::exception& e) {
      server_.reset();
      failure_ = e.what();
      // Not fatal: the tests still run, and each one fails on the missing server.
      ADD_FAILURE() << failure_;
    }
  }
  void TearDown() override { server_.reset(); }

  static testkit::PostgresServer& Server() {
    if (!server_) throw std::runtime_error("no PostgreSQL server: " + failure_);
    return *server_;
  }

 private:
  static inline std::unique_ptr<testkit::PostgresServer> server_;
  static inline std::string failure_;
};

// Registered once per binary, however many files include this header; gtest owns it.
inline ::testing::Environment* const kPostgresEnvironment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

inline testkit::PostgresServer& TestServer() { return PostgresEnvironment::Server(); }

// The connection string of the role "installer" to the database "tessaly"; `extra` is appended
// (an application_name that tells a test's connections apart, for one).
inline std::string InstallerConnection(const std::string& extra = "") {
  return TestServer().ConnectionString("installer", kInstallerPassword, kDatabase, extra);
}
