// The folder store, recording each call it serves, for tests that must see what an operation
// costs the shared document: how often it takes and releases the lock, reads and writes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store/directory_store.h"
#include "store/store.h"

namespace testkit {

// Every call is appended to `calls` ("take <lock>", "read <file>", "write <file> under <lock>",
// "release <lock>"), which the caller owns and which must outlive the store; the call is then
// served by the folder store as it is.
class RecordedStore : public store::DirectoryStore {
 public:
  using Strings = std::vector<std::string>;

  RecordedStore(std::string folder, Strings& calls)
      : DirectoryStore(std::move(folder)), calls_(calls) {}

  std::string ReadSharedFile(const std::string& name) override {
    calls_.push_back("read " + name);
    return DirectoryStore::ReadSharedFile(name);
  }
  Take TakeLock(const std::string& name, const std::string& holder, bool take_over) override {
    calls_.push_back("take " + name);
    return DirectoryStore::TakeLock(name, holder, take_over);
  }
  Check WriteUnderLock(const std::string& name, const store::TextSource& source,
                       const std::string& lock_name, const std::string& holder) override {
    calls_.push_back("write " + name + " under " + lock_name);
    return DirectoryStore::WriteUnderLock(name, source, lock_name, holder);
  }
  Check ReleaseLock(const std::string& name, const std::string& holder) override {
    calls_.push_back("release " + name);
    return DirectoryStore::ReleaseLock(name, holder);
  }

 private:
  Strings& calls_;
};

}  // namespace testkit
