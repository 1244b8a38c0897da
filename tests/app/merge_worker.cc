// A worker process for the merge tests: one installer merging an update file into the shared
// document, in a process of its own so that several can merge into one store at the same time.
//
//   merge_worker <update file> <practice code>
//
// The store is the one that $windir/ORVClient.INI chooses, found as the program finds it; the
// lock waits its real 500 ms pauses. Between rules the worker lets a few milliseconds pass, as a
// window handling its events would, which gives other installers their chance at the free lock.
// Exits 0 when the merge succeeded, 1 when it failed, 2 for a command line it does not know.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "app/merge.h"
#include "app/run_driver.h"
#include "machine/settings.h"
#include "rules/shared_document.h"
#include "store/store.h"

namespace {

class EventsTakeTime : public app::Progress {
 public:
  void SetMaximum(std::size_t) override {}
  void SetPosition(std::size_t) override {}
  void ProcessPendingEvents() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: merge_worker <update file> <practice code>\n");
    return 2;
  }
  try {
    EventsTakeTime progress;
    const machine::Settings settings = machine::ReadSettings(machine::ClientIniPath());
    const std::unique_ptr<store::Store> store = store::OpenStore(settings.store);
    const rules::LockSettings lock = app::LockSettingsOf(settings);
    app::ApplyUpdate(argv[1], argv[2], *store, lock, progress);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "merge_worker: %s\n", e.what());
    return 1;
  }
}
