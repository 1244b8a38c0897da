// The floor of the store benchmarks: the least that any durable change of the shared document
// costs, one read of it and one write of the same text back through the store. In a folder
// store that write is the atomic durable replace (temporary file, write, fsync, rename, fsync of
// the folder); in the PostgreSQL store it is one committed statement.
#pragma once

#include <string>

#include "rules/report_event_configuration.h"
#include "store/shared_file_service.h"

namespace bench {

inline void ReadAndRewriteDocument(store::ISharedFileService& store) {
  const std::string text = store.ReadSharedFile(rules::kSharedDocumentFileName);
  store.WriteSharedFile(rules::kSharedDocumentFileName, text);
}

}  // namespace bench
