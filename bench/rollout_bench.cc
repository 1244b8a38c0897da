// Measures a rollout: many installers started at the same moment, each installing the same
// update for a practice of its own into one shared document, so that they take the document's
// lock in turn. What it shows is the cost of handing the lock over between installers.
//
// The stored document holds 10,000 rules (about 4.4 MB); the update, 200 rules that it does not
// hold (bench/merge_case.h, MakeRolloutCase). Every installer is the built program in console
// mode on a machine of its own (bench/installer_machine.h), installing the update for practice
// RB001, RB002, ... (`/S /P:<code>`), so each adds 200 rules. For each number of installers the
// store is restored, all of them are started together, and the benchmark waits for every one;
// that is one round's rollout. Each round also times one run alone (the first machine into the
// restored store) before the rollout and one after it, so that a machine that gets busier or
// quieter meanwhile moves both sides alike, and the same installations one after another, each
// started when the one before has ended (the document grows as they go, by as much as in the
// rollout, which one run alone does not show).
//
// Printed, medians over the rounds with each round's figure: the time from the first start to
// the last exit (the makespan); one run alone, and that times the number of installers; the
// efficiency, installers x one run alone / makespan (near 1 when the lock is handed over for
// free and the document did not grow); the makespan against the installations one after
// another; the rules lost over all rounds and the fewest and most that one practice got; and
// how the installers ended (exit statuses, and how many gave up waiting for the lock).
//
//   rollout_bench [--postgres] [--program=<path>] [parent folder] [rounds] [installers...]
//                         defaults: the built report-rule-installer, /var/tmp, 3 rounds, 20 and
//                         100 installers (10 with --postgres)
//
// --program runs another build of the program (a copy of it, on each machine), to compare two.
// The machines and the store are in a new folder "rollout_bench.XXXXXX" in the parent folder,
// removed at the end. With --postgres the store is the PostgreSQL store instead, on a server of
// the benchmark's own (testkit/postgres_server.h, fsync on, TCP on 127.0.0.1). Run it on a real
// disk, not tmpfs, on a machine that is otherwise quiet: the installers share its processors.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "installer_machine.h"
#include "merge_case.h"
#include "os/child_process.h"
#include "os/file_system.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "store/postgres_store.h"
#include "testkit/postgres_server.h"
#include "testkit/temp_dir.h"
#include "timing.h"

namespace {

using rules::kLockFileName;
using rules::kSharedDocumentFileName;

constexpr int kStoredRules = 10000;
constexpr int kUpdateRules = 200;

struct Options {
  bool postgres = false;
  std::string program = REPORT_RULE_INSTALLER_PATH;
  std::string parent = "/var/tmp";
  int rounds = 3;
  std::vector<int> installer_counts;
};

std::string LoadAverages() {
  std::istringstream text(os::ReadFile("/proc/loadavg"));
  std::string one, five, fifteen;
  text >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++count;
  return count;
}

std::string PracticeCode(int installer) {
  char code[16];
  std::snprintf(code, sizeof code, "RB%03d", installer + 1);
  return code;
}

// How one installer of a rollout ended.
struct Outcome {
  os::ChildProcess::Status status;
  std::string errors;  // its stderr
};

// The installers' machines, and the store that they share.
template <typename SeedableStore>
class Rollout {
 public:
  Rollout(SeedableStore& store, const std::string& parent, const std::string& program,
          const std::string& client_ini_line, int machines)
      : store_(store), data_(bench::MakeRolloutCase(kUpdateRules, kStoredRules)) {
    for (int i = 0; i < machines; ++i) {
      machines_.push_back(std::make_unique<bench::InstallerMachine>(
          parent, "machine-" + std::to_string(i), program, data_.update_document, client_ini_line));
    }
  }

  void Restore() {
    store_.WriteSharedFile(kSharedDocumentFileName, data_.stored_document);
    store_.WriteSharedFile(kLockFileName, "");
  }

  // One installation by the first machine into the restored store, in milliseconds from its
  // start to its exit. Throws when it fails.
  double RunAlone() {
    Restore();
    os::ChildProcess::Status status;
    const double ms =
        bench::MillisecondsOf([&] { status = machines_[0]->StartInstall(PracticeCode(0)).Wait(); });
    if (!status.exited || status.code != 0) {
      throw std::runtime_error("the installer alone failed: " + machines_[0]->ErrorText());
    }
    return ms;
  }

  // Starts `installers` at once into the restored store and waits for them all; returns the
  // makespan in milliseconds, and how each ended in `outcomes`.
  double RunTogether(int installers, std::vector<Outcome>& outcomes) {
    Restore();
    std::vector<os::ChildProcess> running;
    running.reserve(installers);
    outcomes.assign(installers, {});
    const double ms = bench::MillisecondsOf([&] {
      for (int i = 0; i < installers; ++i) {
        running.push_back(machines_[i]->StartInstall(PracticeCode(i)));
      }
      // In order: one that ended before the one waited for is reaped at once when its turn
      // comes, so the last wait returns at the last exit.
      for (int i = 0; i < installers; ++i) outcomes[i].status = running[i].Wait();
    });
    for (int i = 0; i < installers; ++i) outcomes[i].errors = machines_[i]->ErrorText();
    return ms;
  }

  // The same installations one after another into the restored store, each started when the
  // one before it has ended: the makespan without any wait for the lock, into the same growing
  // document. Returns milliseconds; throws when one fails.
  double RunInTurn(int installers) {
    Restore();
    return bench::MillisecondsOf([&] {
      for (int i = 0; i < installers; ++i) {
        const os::ChildProcess::Status status = machines_[i]->StartInstall(PracticeCode(i)).Wait();
        if (!status.exited || status.code != 0) {
          throw std::runtime_error("an installer in turn failed: " + machines_[i]->ErrorText());
        }
      }
    });
  }

  std::string Stored() { return store_.ReadSharedFile(kSharedDocumentFileName); }

 private:
  SeedableStore& store_;
  const bench::RolloutCase data_;
  std::vector<std::unique_ptr<bench::InstallerMachine>> machines_;
};

void PrintOutcomes(const std::vector<Outcome>& outcomes) {
  std::map<std::string, int> endings;
  int gave_up = 0;
  std::string first_error;
  for (const Outcome& outcome : outcomes) {
    const os::ChildProcess::Status& status = outcome.status;
    ++endings[status.exited ? "exit " + std::to_string(status.code)
                            : "signal " + std::to_string(status.signal)];
    if (outcome.errors.find("gave up waiting") != std::string::npos) ++gave_up;
    // A waiter's notice goes to stderr too: only a failed run's output is an error.
    const bool failed = !status.exited || status.code != 0;
    if (failed && first_error.empty()) first_error = outcome.errors;
  }
  std::printf("  ended:");
  for (const auto& [ending, count] : endings) std::printf(" %s x %d;", ending.c_str(), count);
  std::printf(" gave up waiting for the lock: %d\n", gave_up);
  if (!first_error.empty())
    std::printf("  first failed run's error output: %s", first_error.c_str());
}

// What the rollouts of one number of installers found, over all rounds.
struct Tally {
  std::vector<Outcome> outcomes;
  size_t fewest_rules = SIZE_MAX;  // of a practice, in any round
  size_t most_rules = 0;
  size_t lost_rules = 0;  // expected and not found, over all rounds
};

// Notes what the rollout of `installers` left in `stored` and how they ended.
void Count(int installers, const std::string& stored, std::vector<Outcome> outcomes, Tally& tally) {
  for (int i = 0; i < installers; ++i) {
    const size_t got = Occurrences(stored, "practiceCode=\"" + PracticeCode(i) + "\"");
    tally.fewest_rules = std::min(tally.fewest_rules, got);
    tally.most_rules = std::max(tally.most_rules, got);
  }
  const size_t expected = kStoredRules + static_cast<size_t>(installers) * kUpdateRules;
  tally.lost_rules += expected - std::min(expected, Occurrences(stored, "<rule "));
  for (Outcome& outcome : outcomes) tally.outcomes.push_back(std::move(outcome));
}

std::string Milliseconds(const std::vector<double>& samples) {
  std::string text;
  for (double ms : samples) text += (text.empty() ? "" : ", ") + std::to_string(std::lround(ms));
  return text;
}

template <typename SeedableStore>
void RunCases(const Options& options, const std::string& description,
              const std::string& client_ini_line, SeedableStore& store, const std::string& parent) {
  const int rounds = options.rounds;
  std::printf("rollout_bench: store %s; program %s\n", description.c_str(),
              options.program.c_str());
  std::printf("  %d stored rules, %d rules an installer, %d rounds\n", kStoredRules, kUpdateRules,
              rounds);
  Rollout<SeedableStore> rollout(
      store, parent, options.program, client_ini_line,
      *std::max_element(options.installer_counts.begin(), options.installer_counts.end()));
  rollout.RunAlone();  // untimed: brings the program and the document into the caches
  for (int installers : options.installer_counts) {
    std::vector<double> alone_ms, makespan_ms, in_turn_ms;
    Tally tally;
    const std::string load_before = LoadAverages();
    for (int round = 0; round < rounds; ++round) {
      // A run alone before the rollout and one after it, so that a machine that gets busier or
      // quieter meanwhile moves both sides alike.
      alone_ms.push_back(rollout.RunAlone());
      std::vector<Outcome> outcomes;
      makespan_ms.push_back(rollout.RunTogether(installers, outcomes));
      Count(installers, rollout.Stored(), std::move(outcomes), tally);
      alone_ms.push_back(rollout.RunAlone());
      in_turn_ms.push_back(rollout.RunInTurn(installers));
    }
    const std::string load_after = LoadAverages();
    const double alone = bench::Median(alone_ms), makespan = bench::Median(makespan_ms);
    const double in_turn = bench::Median(in_turn_ms);

    std::printf("%d installers (load %s before, %s after)\n", installers, load_before.c_str(),
                load_after.c_str());
    std::printf("  first start to last exit: median %.0f ms (%s)\n", makespan,
                Milliseconds(makespan_ms).c_str());
    std::printf(
        "  one run alone: median %.1f ms of %zu; x %d = %.0f ms; efficiency %.2f (median "
        "makespan)\n",
        alone, alone_ms.size(), installers, alone * installers, alone * installers / makespan);
    std::printf(
        "  the same installations one after another (the document grows as they go): median "
        "%.0f ms (%s); makespan / that %.2f\n",
        in_turn, Milliseconds(in_turn_ms).c_str(), makespan / in_turn);
    std::printf(
        "  rules expected %d a round, lost %zu over all rounds; each practice got %zu to %zu of "
        "%d\n",
        kStoredRules + installers * kUpdateRules, tally.lost_rules, tally.fewest_rules,
        tally.most_rules, kUpdateRules);
    PrintOutcomes(tally.outcomes);
    std::fflush(stdout);
  }
}

int Run(const Options& options) {
  testkit::TempDir folder(options.parent, "rollout_bench");
  if (options.postgres) {
    testkit::PostgresServer server(/*durable=*/true);
    server.AddDatabase("tessaly", "installer", "bench-password");
    const std::string connection =
        server.ConnectionString("installer", "bench-password", "tessaly");
    store::PostgresStore store(connection, "[SharedFiles] Connection");
    RunCases(options, "PostgreSQL on 127.0.0.1 port " + std::to_string(server.port()),
             "Connection=" + connection, store, folder.path().string());
  } else {
    const std::string store_folder = folder.File("shared");
    store::DirectoryStore store(store_folder);
    RunCases(options, "folder " + store_folder, "Directory=" + store_folder, store,
             folder.path().string());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  constexpr std::string_view kProgramOption = "--program=";
  for (bool more = true; more && !args.empty();) {
    if (args[0] == "--postgres") {
      options.postgres = true;
    } else if (args[0].starts_with(kProgramOption)) {
      options.program = args[0].substr(kProgramOption.size());
    } else {
      more = false;
      continue;
    }
    args.erase(args.begin());
  }
  if (args.size() > 0) options.parent = args[0];
  if (args.size() > 1) options.rounds = std::atoi(args[1].c_str());
  for (size_t i = 2; i < args.size(); ++i) {
    options.installer_counts.push_back(std::atoi(args[i].c_str()));
  }
  if (options.installer_counts.empty()) {
    options.installer_counts = options.postgres ? std::vector{10} : std::vector{20, 100};
  }
  bool usable = !options.parent.empty() && !options.program.empty() && options.rounds >= 1;
  for (int count : options.installer_counts) usable = usable && count >= 1 && count <= 999;
  if (!usable) {
    std::fprintf(stderr,
                 "usage: rollout_bench [--postgres] [--program=<path>] [parent folder] [rounds] "
                 "[installers...]\n");
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rollout_bench: %s\n", e.what());
    return 1;
  }
}
