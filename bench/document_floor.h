// The floor of the store benchmarks: the least that any durable change of the shared document
// costs, one read of it and one write of the same text back through the store. In a folder
// store that write is the atomic durable replace (temporary file, write, fsync, rename, fsync of
// the folder); in the PostgreSQL store it is one committed statement.
#pragma once

#include <string>

#include "rules/shared_document.h"

namespace bench {

// `store` is a store::DirectoryStore or a store::PostgresStore: the write is their plain
// WriteSharedFile, which checks no lock.
template <typename SeedableStore>
void ReadAndRewriteDocument(SeedableStore& store) {
  const std::string text = store.ReadSharedFile(rules::kSharedDocumentFileName);
  store.WriteSharedFile(rules::kSharedDocumentFileName, text);
}

}  // namespace bench
