// A worker process for the shared store's reliability tests: one installer's rule operations on
// the shared document, run in a process of its own so that several can contend for the lock and
// one can be killed part way.
//
//   store_worker [options] add <prefix> <count>   testkit::AddRule of {<prefix>-0} ... in turn
//   store_worker [options] seed <count>           stores <count> rules under one hold of the lock
//   store_worker [options] churn <count>          testkit::ReplaceRule of the seeded rules, until
//                                                 one fails
//   store_worker [options] hold <file>            holds the lock until <file> exists
//   store_worker [options] lock                   takes the lock and ends holding it
//
// The store and the lock's timeout are those of $windir/ORVClient.INI, read as the program reads
// them; the lock's holder is the program's (machine::LockHolderName). --pause-ms N shortens the
// lock's 500 ms pause. Warnings go to the worker's log file, so a broken lock is on record; with
// --debug-log every message does.
// Exits 0 when done, 1 when an operation failed, 2 for a command line it does not know.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/run_driver.h"
#include "base/str_to_int.h"
#include "logging/logging.h"
#include "machine/settings.h"
#include "os/file_system.h"
#include "os/pause.h"
#include "rules/rule_document.h"
#include "rules/shared_document.h"
#include "store/store.h"
#include "testkit/rule_operations.h"

namespace {

using rules::ReportRule;

// A rule of about the size of a real one, keyed <id> in practice P1.
ReportRule MakeRule(const std::string& id, const std::string& provider) {
  return {.rule_id = id,
          .practice_code = "P1",
          .project = "Reliability",
          .report_id = "6B29FC40-CA47-1067-B31D-00DD010662DA",
          .report_name = "Report " + id,
          .provider = provider,
          .friendly_file_name = "Report " + id + ".pdf",
          .file_name = id + ".rpt",
          .target_key = "INBOX",
          .target_url = "https://reports.example.net/in?id=" + id + "&f=pdf",
          .public_key = std::string(150, 'K'),
          .permission = 7};
}

std::string SeededId(int index) { return "seed-" + std::to_string(index); }

int Run(const std::vector<std::string>& args) {
  const machine::Settings settings = machine::ReadSettings(machine::ClientIniPath());
  const std::unique_ptr<store::Store> store = store::OpenStore(settings.store);
  const rules::LockSettings lock = app::LockSettingsOf(settings);
  const std::string& command = args.at(0);
  if (command == "add" && args.size() == 3) {
    int count = base::StrToInt(args[2]);
    for (int i = 0; i < count; ++i) {
      testkit::AddRule(*store, MakeRule(args[1] + "-" + std::to_string(i), ""), lock);
    }
  } else if (command == "seed" && args.size() == 2) {
    int count = base::StrToInt(args[1]);
    rules::WithLockedDocument(*store, lock, {}, [&](rules::RuleDocument& document) {
      for (int i = 0; i < count; ++i) document.Add(MakeRule(SeededId(i), "seeded"));
    });
  } else if (command == "churn" && args.size() == 2) {
    int count = base::StrToInt(args[1]);
    for (long round = 0;; ++round) {
      testkit::ReplaceRule(
          *store,
          MakeRule(SeededId(static_cast<int>(round % count)), "round " + std::to_string(round)),
          lock);
    }
  } else if (command == "hold" && args.size() == 2) {
    rules::SharedDocumentLock held(*store, lock);
    while (!os::FileExists(args[1])) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    held.Release();
  } else if (command == "lock" && args.size() == 1) {
    rules::SharedDocumentLock held(*store, lock);
    // Ends here, the lock's text still naming this installer: the lock's destructor would free
    // it, so none may run. The process's end drops the sign of life, as a killed installer's.
    std::_Exit(0);
  } else {
    std::fprintf(stderr, "store_worker: unknown command line\n");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    std::chrono::milliseconds pause{500};
    logging::LogLevel log_level = logging::LogLevel::kWarning;
    for (bool options = true; options && !args.empty();) {
      if (args.size() >= 2 && args[0] == "--pause-ms") {
        pause = std::chrono::milliseconds(base::StrToInt(args[1]));
        args.erase(args.begin(), args.begin() + 2);
      } else if (args[0] == "--debug-log") {
        log_level = logging::LogLevel::kDebug;
        args.erase(args.begin());
      } else {
        options = false;
      }
    }
    if (args.empty()) {
      std::fprintf(stderr, "store_worker: no command\n");
      return 2;
    }
    os::ScopedPauseReplacement shortened(
        [pause](std::chrono::milliseconds) { std::this_thread::sleep_for(pause); });
    logging::minimum_log_level = log_level;
    return Run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_worker: %s\n", e.what());
    return 1;
  }
}
