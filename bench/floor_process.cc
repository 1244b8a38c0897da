// The whole-process floor of merge_bench: bench/document_floor.h's floor done by a process of its
// own, which merge_bench starts through the same launcher as the program, so that its time and
// peak resident memory are measured as the program's are, start-up and exit included.
//
//   floor_process <Directory=<folder> | Connection=<libpq connection string>> [--read-only]
//
// The first argument names the store as the client INI's [SharedFiles] line does; the process
// reads the shared document and writes it back durably, or with --read-only only reads it.
// Exits 0, or 1 with the failure on stderr, or 2 for arguments it cannot use.
//
// It is an executable of its own rather than a mode of merge_bench because merge_bench links
// libpq at start for its PostgreSQL server, and libpq's libraries (Kerberos, LDAP, GnuTLS) would
// make this process start several times slower than the program, which loads libpq only when the
// PostgreSQL store is used; this one links only the store and, like the program, loads libpq
// only when it opens a PostgresStore.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "document_floor.h"
#include "store/directory_store.h"
#include "store/postgres_store.h"

namespace {

constexpr std::string_view kDirectory = "Directory=";
constexpr std::string_view kConnection = "Connection=";

template <typename SeedableStore>
void RunFloor(SeedableStore& store, bool read_only) {
  if (read_only) {
    bench::ReadDocument(store);
  } else {
    bench::ReadAndRewriteDocument(store);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string where = argc > 1 ? argv[1] : "";
  const bool read_only = argc > 2 && std::string_view(argv[2]) == "--read-only";
  const bool directory = where.starts_with(kDirectory);
  if (argc > 3 || (argc == 3 && !read_only) || (!directory && !where.starts_with(kConnection))) {
    std::fprintf(stderr,
                 "usage: floor_process <Directory=<folder> | Connection=<connection string>> "
                 "[--read-only]\n");
    return 2;
  }
  try {
    if (directory) {
      store::DirectoryStore store(where.substr(kDirectory.size()));
      RunFloor(store, read_only);
    } else {
      store::PostgresStore store(where.substr(kConnection.size()), "[SharedFiles] Connection");
      RunFloor(store, read_only);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "floor_process: %s\n", e.what());
    return 1;
  }
  return 0;
}
