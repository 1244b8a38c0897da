// The floor of the store benchmarks: the least that any durable change of the shared document
// costs, one read of it and one write of the same text back through the store. In a folder
// store that write is the atomic durable replace (temporary file, write, fsync, rename, fsync of
// the folder); in the PostgreSQL store it is one committed statement.
#pragma once

#include <string>

#include "config/report_event_configuration.h"
#include "platform/shared_file_service.h"

namespace bench {

inline void ReadAndRewriteDocument(platform::ISharedFileService& store) {
  const std::string text = store.ReadSharedFile(config::kSharedDocumentFileName);
  store.WriteSharedFile(config::kSharedDocumentFileName, text);
}

}  // namespace bench
