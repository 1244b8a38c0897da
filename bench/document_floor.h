// The floors of the store benchmarks: the least that any durable change of the shared document
// costs, one read of it and one write of the same text back through the store, and the least
// that a merge which changes nothing costs, one read of it. In a folder store that write is the
// atomic durable replace (temporary file, write, fsync, rename, fsync of the folder); in the
// PostgreSQL store it is one committed statement.
#pragma once

#include <cstddef>
#include <string>

#include "rules/shared_document.h"

namespace bench {

// `store` is a store::DirectoryStore or a store::PostgresStore: the write is their plain
// WriteSharedFile, which checks no lock. Both return the size of the text read. The read alone
// leaves the text where the store read it, as the program's read does; the write needs it as a
// string of its own.
template <typename SeedableStore>
std::size_t ReadDocument(SeedableStore& store) {
  return store.ReadSharedText(rules::kSharedDocumentFileName).View().size();
}

template <typename SeedableStore>
std::size_t ReadAndRewriteDocument(SeedableStore& store) {
  const std::string text = store.ReadSharedFile(rules::kSharedDocumentFileName);
  store.WriteSharedFile(rules::kSharedDocumentFileName, text);
  return text.size();
}

}  // namespace bench
