// Measures the installer's merge as a whole process, against the least that any durable change
// of the shared document costs, and then step by step in this process.
//
// For each size of the stored document (10,000 rules, about 4.4 MB, and 100,000 rules, about
// 44 MB, by default) the built program installs an update of 1,000 rules (500 keys already
// stored, spread over the document, and 500 new ones) for one practice, in console mode without
// notification, on a machine of its own (bench/installer_machine.h). The store is restored to
// the stored document before every run. Each program run is paired with one run of the floor,
// one read and one durable write of the same document through the store
// (bench/document_floor.h), the two in turn so that a machine that gets busier slows both
// alike. Printed: the whole process's time and the floor's (median and mean), their ratio
// (goal <= 3), the program's peak resident memory against 3 x the merged document + 30 MB, and
// the merge's steps timed in this process on the same data (bench/merge_steps.h), with what
// the whole process spends beyond them, and, for comparison, a run of the program without
// arguments (start-up and exit alone).
//
// Durability costs what the disk makes it cost: run it on a folder on a real disk, not on tmpfs
// (check with `stat -f -c %T <folder>`).
//
//   merge_bench [--postgres] [parent folder] [runs] [stored rules...]
//                                         defaults: /var/tmp, 5 runs, 10000 and 100000 rules
//
// The machines and the store are in a new folder "merge_bench.XXXXXX" in the parent folder,
// removed at the end. With --postgres the store is the PostgreSQL store instead, on a server of
// the benchmark's own (a new cluster in the system's temporary folder, fsync on, reached over
// TCP on 127.0.0.1), which the client INI names by its connection string; the floor is then one
// read and one committed write of the document through that store.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "document_floor.h"
#include "installer_machine.h"
#include "merge_case.h"
#include "merge_steps.h"
#include "os/file_system.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "store/postgres_store.h"
#include "testkit/postgres_server.h"
#include "testkit/temp_dir.h"
#include "timing.h"
#include "xml/document.h"

namespace {

using rules::kLockFileName;
using rules::kSharedDocumentFileName;

constexpr int kUpdateRules = 1000;
constexpr double kMegabyte = 1024.0 * 1024.0;

double Mean(const std::vector<double>& samples) {
  return std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
}

// The system's load averages over 1, 5 and 15 minutes.
std::string LoadAverages() {
  std::istringstream text(os::ReadFile("/proc/loadavg"));
  std::string one, five, fifteen;
  text >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

size_t CountRules(const std::string& document) {
  size_t count = 0;
  for (size_t at = 0; (at = document.find("<rule ", at)) != std::string::npos; ++at) ++count;
  return count;
}

// Where the merges go: the store, and the client INI's line that names it.
struct Where {
  std::string description;
  std::string client_ini_line;
};

using StepField = double bench::MergeStepTimes::*;

double MedianOf(const std::vector<bench::MergeStepTimes>& runs, StepField field) {
  std::vector<double> samples;
  samples.reserve(runs.size());
  for (const bench::MergeStepTimes& run : runs) samples.push_back(run.*field);
  return bench::Median(samples);
}

// The median of each step over all runs, their sum, and what the whole process took beyond it.
void PrintSteps(const std::vector<bench::MergeStepTimes>& runs, double whole_process_ms) {
  using bench::MergeStepTimes;
  const std::pair<const char*, StepField> steps[] = {
      {"load update", &MergeStepTimes::load_update},
      {"lock", &MergeStepTimes::lock},
      {"read", &MergeStepTimes::read},
      {"parse", &MergeStepTimes::parse},
      {"rules", &MergeStepTimes::rules},
      {"serialise", &MergeStepTimes::serialise},
      {"write", &MergeStepTimes::write},
      {"unlock", &MergeStepTimes::unlock},
  };
  std::printf("  steps in process, medians of %zu runs (ms):", runs.size());
  double sum = 0;
  for (const auto& [name, field] : steps) {
    const double median = MedianOf(runs, field);
    sum += median;
    std::printf(" %s %.1f", name, median);
  }
  std::printf(
      "\n    (an index of every key, which the merge does not build, alone %.1f ms); sum %.1f "
      "ms; the whole process took %.1f ms more\n",
      MedianOf(runs, &MergeStepTimes::index_build), sum, whole_process_ms - sum);
}

// `store` is the benchmark's own object of the store that `where` names (a store::DirectoryStore
// or a store::PostgresStore), for restoring the document, for the floor and for the steps.
template <typename SeedableStore>
void RunCase(const Where& where, SeedableStore& store, const std::string& parent, int stored_count,
             int runs) {
  const bench::MergeCase data = bench::MakeMergeCase(kUpdateRules, stored_count);
  const bench::InstallerMachine machine(parent, "machine-" + std::to_string(stored_count),
                                        REPORT_RULE_INSTALLER_PATH, data.update_document,
                                        where.client_ini_line);
  auto restore = [&] {
    store.WriteSharedFile(kSharedDocumentFileName, data.stored_document);
    store.WriteSharedFile(kLockFileName, "");
  };

  // A first run of each, untimed, brings the program and the document into the caches, and
  // shows that the merge does what is measured.
  restore();
  machine.Install(bench::kMergePracticeCode);
  const std::string merged = store.ReadSharedFile(kSharedDocumentFileName);
  if (CountRules(merged) != static_cast<size_t>(data.MergedCount())) {
    throw std::runtime_error("the merged document holds " + std::to_string(CountRules(merged)) +
                             " rules, not " + std::to_string(data.MergedCount()));
  }
  bench::ReadAndRewriteDocument(store);

  std::vector<double> program_ms, floor_ms;
  long peak_kb = 0;
  auto program = [&] {
    restore();
    const bench::ProcessRun run = machine.Install(bench::kMergePracticeCode);
    program_ms.push_back(run.elapsed_ms);
    peak_kb = std::max(peak_kb, run.peak_rss_kb);
  };
  auto floor = [&] {
    restore();
    floor_ms.push_back(bench::MillisecondsOf([&] { bench::ReadAndRewriteDocument(store); }));
  };
  std::vector<double> start_ms;
  long start_peak_kb = 0;
  auto start_alone = [&] {
    const bench::ProcessRun run = machine.StartAlone();
    start_ms.push_back(run.elapsed_ms);
    start_peak_kb = std::max(start_peak_kb, run.peak_rss_kb);
  };
  const std::string load_before = LoadAverages();
  for (int run = 0; run < runs; ++run) {
    bench::RunInTurn(run, program, floor);
    start_alone();
  }
  const std::string load_after = LoadAverages();

  std::vector<bench::MergeStepTimes> steps;
  for (int run = 0; run < runs; ++run) {
    restore();
    steps.push_back(bench::TimeMergeSteps(store, machine.UpdateFile(), bench::kMergePracticeCode));
  }

  const double program_median = bench::Median(program_ms), floor_median = bench::Median(floor_ms);
  const double peak_mb = peak_kb / 1024.0;
  const double limit_mb = 3 * merged.size() / kMegabyte + 30;
  std::printf(
      "%d stored rules (%.1f MB), %d after the merge (%.1f MB); update %d rules (%d stored keys); "
      "load %s before, %s after\n",
      stored_count, data.stored_document.size() / kMegabyte, data.MergedCount(),
      merged.size() / kMegabyte, data.update_count, data.update_count / 2, load_before.c_str(),
      load_after.c_str());
  std::printf("  whole process: median %.1f ms, mean %.1f ms (%d runs)\n", program_median,
              Mean(program_ms), runs);
  std::printf("  floor (read + one durable write): median %.1f ms, mean %.1f ms\n", floor_median,
              Mean(floor_ms));
  std::printf("  ratio: median %.2f, mean %.2f (goal <= 3)\n", program_median / floor_median,
              Mean(program_ms) / Mean(floor_ms));
  std::printf(
      "  peak RSS of the program %.1f MB (largest run), limit %.1f MB "
      "(3 x document + 30 MB): %s\n",
      peak_mb, limit_mb, peak_mb <= limit_mb ? "within" : "OVER");
  std::printf("  the program alone, without arguments: median %.1f ms, peak RSS %.1f MB\n",
              bench::Median(start_ms), start_peak_kb / 1024.0);
  PrintSteps(steps, program_median);
  std::fflush(stdout);
}

template <typename SeedableStore>
void RunCases(const Where& where, SeedableStore& store, const std::string& parent, int runs,
              const std::vector<int>& stored_counts) {
  std::printf("merge_bench: store %s; program %s\n", where.description.c_str(),
              REPORT_RULE_INSTALLER_PATH);
  for (int stored_count : stored_counts) RunCase(where, store, parent, stored_count, runs);
}

int Run(bool postgres, const std::string& parent, int runs, const std::vector<int>& stored_counts) {
  testkit::TempDir folder(parent, "merge_bench");
  if (postgres) {
    testkit::PostgresServer server(/*durable=*/true);
    server.AddDatabase("tessaly", "installer", "bench-password");
    const std::string connection =
        server.ConnectionString("installer", "bench-password", "tessaly");
    store::PostgresStore store(connection, "[SharedFiles] Connection");
    RunCases({"PostgreSQL on 127.0.0.1 port " + std::to_string(server.port()),
              "Connection=" + connection},
             store, folder.path().string(), runs, stored_counts);
  } else {
    const std::string store_folder = folder.File("shared");
    store::DirectoryStore store(store_folder);
    RunCases({"folder " + store_folder, "Directory=" + store_folder}, store, folder.path().string(),
             runs, stored_counts);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == bench::kLauncherSwitch) return bench::RunLauncher(args);
  // The steps in process take their memory as the program does.
  xml::UseLargeMemory();
  const bool postgres = !args.empty() && args[0] == "--postgres";
  if (postgres) args.erase(args.begin());
  const std::string parent = args.size() > 0 ? args[0] : "/var/tmp";
  const int runs = args.size() > 1 ? std::atoi(args[1].c_str()) : 5;
  std::vector<int> stored_counts;
  for (size_t i = 2; i < args.size(); ++i) stored_counts.push_back(std::atoi(args[i].c_str()));
  if (stored_counts.empty()) stored_counts = {10000, 100000};
  bool usable = !parent.empty() && runs >= 1;
  for (int count : stored_counts) usable = usable && count >= 1;
  if (!usable) {
    std::fprintf(stderr,
                 "usage: merge_bench [--postgres] [parent folder] [runs] [stored rules...]\n");
    return 2;
  }
  try {
    return Run(postgres, parent, runs, stored_counts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "merge_bench: %s\n", e.what());
    return 1;
  }
}
