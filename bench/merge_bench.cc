// Measures the installer's merge as a whole process, against the least that any durable change
// of the shared document costs, and then step by step in this process.
//
// For each size of the stored document (10,000 rules, about 4.4 MB, and 100,000 rules, about
// 44 MB, by default) the built program installs an update of 1,000 rules (500 keys already
// stored, spread over the document, and 500 new ones) for one practice, in console mode without
// notification, on a machine of its own (bench/installer_machine.h). The store is restored to
// the stored document before every run. Each program run is paired with two floors of one read
// and one durable write of the same document through the store (bench/document_floor.h): one
// in this process, one as a whole process of its own (bench/floor_process.cc) started and
// measured as the program is, start-up, exit and peak memory included; the three run in turn so
// that a machine that gets busier slows them alike. Then the program installs an update of
// 1,000 rules that the document holds already exactly as the update does, which changes and
// writes nothing, in turn with one read of the document as a whole process and in this process.
// Printed: the times (median and mean), the program's against each floor, with the goal for the
// size (10,000 rules: <= 1.5 x the whole-process floor; 100,000 rules: <= 1.3 x the floor in
// process; the unchanged update: <= 1.1 x one read as a whole process), the program's peak
// resident memory against 2 x the merged document + 30 MB, the merge's steps timed in this
// process on the same data (bench/merge_steps.h), with what the whole process spends beyond
// them, and, for comparison, a run of the program without arguments (start-up and exit alone).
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
// TCP on 127.0.0.1), which the client INI names by its connection string; the floors are then
// one read and one committed write of the document through that store, and one read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <numeric>
#include <optional>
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
// floor_process's switch for one read of the document and no write.
constexpr char kReadOnlySwitch[] = "--read-only";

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

// The goals of the merge, by the size of the stored document: the program's time against the
// whole-process floor, or against the floor in process; none for other sizes.
struct Goals {
  std::optional<double> to_process_floor = std::nullopt;
  std::optional<double> to_floor_in_process = std::nullopt;
};

Goals GoalsFor(int stored_count) {
  if (stored_count == 10000) return {.to_process_floor = 1.5};
  if (stored_count == 100000) return {.to_floor_in_process = 1.3};
  return {};
}

// The unchanged update's goal against one read as a whole process.
constexpr double kUnchangedGoal = 1.1;

// Peak resident memory's goal: 2 x the merged document + 30 MB.
double PeakGoalMb(size_t document_size) { return 2 * document_size / kMegabyte + 30; }

// The runs of one kind of work: their times, and the largest peak of those measured as a whole
// process.
struct Runs {
  std::vector<double> ms;
  long peak_kb = 0;

  void Add(const bench::ProcessRun& run) {
    ms.push_back(run.elapsed_ms);
    peak_kb = std::max(peak_kb, run.peak_rss_kb);
  }
  double Median() const { return bench::Median(ms); }
  double Mean() const { return std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size(); }
  double PeakMb() const { return peak_kb / 1024.0; }
};

void PrintTimes(const char* indent, const char* what, const Runs& runs) {
  std::printf("%s%s: median %.1f ms, mean %.1f ms", indent, what, runs.Median(), runs.Mean());
  if (runs.peak_kb) std::printf(", peak RSS %.1f MB", runs.PeakMb());
  std::printf("\n");
}

// "<label>: median <r>, mean <r>", and the goal when there is one, met or not.
void PrintRatio(const char* indent, const char* label, const Runs& work, const Runs& floor,
                std::optional<double> goal) {
  const double median = work.Median() / floor.Median();
  std::printf("%s%s: median %.2f, mean %.2f", indent, label, median, work.Mean() / floor.Mean());
  if (goal) std::printf(" (goal <= %.1f: %s)", *goal, median <= *goal ? "within" : "OVER");
  std::printf("\n");
}

// The program's summary lines of its last run, on one line.
std::string Summary(const bench::InstallerMachine& machine) {
  std::string text = machine.OutputText();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

using StepField = double bench::MergeStepTimes::*;

double MedianOf(const std::vector<bench::MergeStepTimes>& runs, StepField field) {
  std::vector<double> samples;
  samples.reserve(runs.size());
  for (const bench::MergeStepTimes& run : runs) samples.push_back(run.*field);
  return bench::Median(samples);
}

// The median of each step over all runs, their sum, and what the whole process took beyond it.
void PrintSteps(const char* indent, const std::vector<bench::MergeStepTimes>& runs,
                double whole_process_ms) {
  using bench::MergeStepTimes;
  const std::pair<const char*, StepField> steps[] = {
      {"load update", &MergeStepTimes::load_update},
      {"lock", &MergeStepTimes::lock},
      {"read", &MergeStepTimes::read},
      {"scan", &MergeStepTimes::scan},
      {"rules", &MergeStepTimes::rules},
      {"serialise", &MergeStepTimes::serialise},
      {"write", &MergeStepTimes::write},
      {"unlock", &MergeStepTimes::unlock},
  };
  std::printf("%ssteps in process, medians of %zu runs (ms):", indent, runs.size());
  double sum = 0;
  for (const auto& [name, field] : steps) {
    const double median = MedianOf(runs, field);
    sum += median;
    std::printf(" %s %.1f", name, median);
  }
  std::printf(
      "\n%s  (the merged text scanned noting every rule, which the merge does not do, alone "
      "%.1f ms); sum %.1f ms; the whole process took %.1f ms more\n",
      indent, MedianOf(runs, &MergeStepTimes::every_key), sum, whole_process_ms - sum);
}

// What a case runs: the data, and a machine for each of its two updates, the merge and the
// unchanged one, on the store that `where` names. `store` is the benchmark's own object of that
// store (a store::DirectoryStore or a store::PostgresStore), for restoring the document, for
// the floors and for the steps.
template <typename SeedableStore>
class Case {
 public:
  Case(const Where& where, SeedableStore& store, const std::string& parent, int stored_count)
      : data_(bench::MakeMergeCase(kUpdateRules, stored_count)),
        store_(store),
        machine_(parent, "machine-" + std::to_string(stored_count), REPORT_RULE_INSTALLER_PATH,
                 data_.update_document, where.client_ini_line),
        unchanged_machine_(parent, "unchanged-" + std::to_string(stored_count),
                           REPORT_RULE_INSTALLER_PATH, data_.unchanged_update_document,
                           where.client_ini_line),
        floor_command_{FLOOR_PROCESS_PATH, where.client_ini_line},
        read_command_{FLOOR_PROCESS_PATH, where.client_ini_line, kReadOnlySwitch} {}

  // Runs the merge `runs` times, each in turn with the two floors, then its steps in process,
  // and prints what they measured.
  void RunMerge(int runs) {
    // A first run of each, untimed, brings the program and the document into the caches, and
    // shows that the merge does what is measured.
    Restore();
    machine_.Install(bench::kMergePracticeCode);
    const std::string summary = Summary(machine_);
    const std::string merged = store_.ReadSharedFile(kSharedDocumentFileName);
    if (CountRules(merged) != static_cast<size_t>(data_.MergedCount())) {
      throw std::runtime_error("the merged document holds " + std::to_string(CountRules(merged)) +
                               " rules, not " + std::to_string(data_.MergedCount()));
    }
    machine_.Launch(floor_command_);

    Runs program, floor_in_process, floor_process, start_alone;
    const std::string load_before = LoadAverages();
    for (int run = 0; run < runs; ++run) {
      bench::RunInRotation(run, {[&] {
                                   Restore();
                                   program.Add(machine_.Install(bench::kMergePracticeCode));
                                 },
                                 [&] {
                                   Restore();
                                   floor_in_process.ms.push_back(bench::MillisecondsOf(
                                       [&] { bench::ReadAndRewriteDocument(store_); }));
                                 },
                                 [&] {
                                   Restore();
                                   floor_process.Add(machine_.Launch(floor_command_));
                                 }});
      start_alone.Add(machine_.StartAlone());
    }
    const std::string load_after = LoadAverages();
    const std::vector<bench::MergeStepTimes> steps = Steps(machine_, runs);

    const Goals goals = GoalsFor(data_.stored_count);
    const double peak_goal_mb = PeakGoalMb(merged.size());
    std::printf(
        "%d stored rules (%.1f MB), %d after the merge (%.1f MB); update %d rules (%d stored "
        "keys); %d runs; load %s before, %s after\n",
        data_.stored_count, data_.stored_document.size() / kMegabyte, data_.MergedCount(),
        merged.size() / kMegabyte, data_.update_count, data_.update_count / 2, runs,
        load_before.c_str(), load_after.c_str());
    std::printf("  the program says: %s\n", summary.c_str());
    PrintTimes("  ", "whole process", program);
    PrintTimes("  ", "floor in process (read + one durable write)", floor_in_process);
    PrintTimes("  ", "floor as a whole process (the same, started as the program is)",
               floor_process);
    PrintRatio("  ", "ratio to the floor in process", program, floor_in_process,
               goals.to_floor_in_process);
    PrintRatio("  ", "ratio to the whole-process floor", program, floor_process,
               goals.to_process_floor);
    std::printf(
        "  peak RSS of the program %.1f MB (largest run), goal %.1f MB "
        "(2 x merged document + 30 MB): %s\n",
        program.PeakMb(), peak_goal_mb, program.PeakMb() <= peak_goal_mb ? "within" : "OVER");
    std::printf("  the program alone, without arguments: median %.1f ms, peak RSS %.1f MB\n",
                start_alone.Median(), start_alone.PeakMb());
    PrintSteps("  ", steps, program.Median());
    std::fflush(stdout);
  }

  // Runs the unchanged update `runs` times, each in turn with one read in process and one as a
  // whole process, then its steps in process, and prints what they measured.
  void RunUnchanged(int runs) {
    Restore();
    unchanged_machine_.Install(bench::kMergePracticeCode);
    const std::string summary = Summary(unchanged_machine_);
    const std::string all_unchanged = " 0 added, " + std::to_string(data_.update_count) +
                                      " replaced (" + std::to_string(data_.update_count) +
                                      " unchanged)";
    if (summary.find(all_unchanged) == std::string::npos ||
        store_.ReadSharedFile(kSharedDocumentFileName) != data_.stored_document) {
      throw std::runtime_error("the unchanged update changed the document: " + summary);
    }
    machine_.Launch(read_command_);

    // Nothing changes the document: the runs need no restore between them.
    Runs program, read_in_process, read_process;
    const std::string load_before = LoadAverages();
    for (int run = 0; run < runs; ++run) {
      bench::RunInRotation(
          run, {[&] { program.Add(unchanged_machine_.Install(bench::kMergePracticeCode)); },
                [&] {
                  read_in_process.ms.push_back(
                      bench::MillisecondsOf([&] { bench::ReadDocument(store_); }));
                },
                [&] { read_process.Add(machine_.Launch(read_command_)); }});
    }
    const std::string load_after = LoadAverages();
    const std::vector<bench::MergeStepTimes> steps = Steps(unchanged_machine_, runs);

    std::printf("  unchanged: %d stored rules as stored; load %s before, %s after\n",
                data_.update_count, load_before.c_str(), load_after.c_str());
    std::printf("    the program says: %s\n", summary.c_str());
    PrintTimes("    ", "whole process", program);
    PrintTimes("    ", "one read in process", read_in_process);
    PrintTimes("    ", "one read as a whole process", read_process);
    PrintRatio("    ", "ratio to one read as a whole process", program, read_process,
               kUnchangedGoal);
    PrintSteps("    ", steps, program.Median());
    std::fflush(stdout);
  }

 private:
  void Restore() {
    store_.WriteSharedFile(kSharedDocumentFileName, data_.stored_document);
    store_.WriteSharedFile(kLockFileName, "");
  }

  // The steps in process of `runs` merges of `machine`'s update, each into the stored document.
  std::vector<bench::MergeStepTimes> Steps(const bench::InstallerMachine& machine, int runs) {
    std::vector<bench::MergeStepTimes> steps;
    for (int run = 0; run < runs; ++run) {
      Restore();
      steps.push_back(
          bench::TimeMergeSteps(store_, machine.UpdateFile(), bench::kMergePracticeCode));
    }
    return steps;
  }

  const bench::MergeCase data_;
  SeedableStore& store_;
  const bench::InstallerMachine machine_;
  const bench::InstallerMachine unchanged_machine_;
  const std::vector<std::string> floor_command_;
  const std::vector<std::string> read_command_;
};

template <typename SeedableStore>
void RunCases(const Where& where, SeedableStore& store, const std::string& parent, int runs,
              const std::vector<int>& stored_counts) {
  std::printf("merge_bench: store %s; program %s\n", where.description.c_str(),
              REPORT_RULE_INSTALLER_PATH);
  for (int stored_count : stored_counts) {
    Case<SeedableStore> c(where, store, parent, stored_count);
    c.RunMerge(runs);
    c.RunUnchanged(runs);
  }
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
