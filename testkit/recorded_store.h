// The folder store, recording each call it serves, for tests that must see what an operation
// costs the shared document: how often it takes and releases the lock, reads and writes.
#pragma once

#include <memory>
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
  Take TakeLock(const std::string& name, const std::string& holder, bool take_over,
                std::unique_ptr<SignOfLife> won) override {
    calls_.push_back("take " + name);
    Take take = DirectoryStore::TakeLock(name, holder, take_over, std::move(won));
    if (take.hold) take.hold = std::make_unique<RecordedHold>(std::move(take.hold), name, calls_);
    return take;
  }

 private:
  class RecordedHold : public Hold {
   public:
    RecordedHold(std::unique_ptr<Hold> inner, std::string lock_name, Strings& calls)
        : inner_(std::move(inner)), lock_name_(std::move(lock_name)), calls_(calls) {}
    ~RecordedHold() override {
      if (!released_) calls_.push_back("release " + lock_name_);  // the inner hold releases
    }
    Check Write(const std::string& name, const store::TextSource& source) override {
      calls_.push_back("write " + name + " under " + lock_name_);
      return inner_->Write(name, source);
    }
    Check Release() override {
      released_ = true;
      calls_.push_back("release " + lock_name_);
      return inner_->Release();
    }

   private:
    bool released_ = false;
    const std::unique_ptr<Hold> inner_;
    const std::string lock_name_;
    Strings& calls_;
  };

  Strings& calls_;
};

}  // namespace testkit
