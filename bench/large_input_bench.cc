// Measures the installer on inputs far larger than any real update, for how its time and memory
// grow with them: updates of many new rules installed into an empty folder store, and one rule
// of 200,000 attributes.
//
// Each case is the built program as a whole process (bench/installer_machine.h), installing the
// update for one practice into a store restored to empty before every run, paired in turn with
// its floor: one read of the update file and one durable write of the merged document through
// the store, the least that installing it costs. Printed: whole process and floor (medians),
// their ratio, and the program's peak resident memory against the goal for the case: for the
// many-rule updates 2 x the update file + 30 MB, for the many-attribute rule 1.5 s whole. The
// many-rule updates should cost time and memory in proportion to their size: their time and
// peak for each megabyte of the update are printed side by side, with what each megabyte more
// costs from one to the next.
//
//   large_input_bench [parent folder] [runs] [update rules...]
//                                        defaults: /var/tmp, 3 runs, 25000 and 200000 rules
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer_machine.h"
#include "merge_case.h"
#include "os/file_system.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "testkit/rule_document_generator.h"
#include "testkit/temp_dir.h"
#include "timing.h"

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

struct Case {
  std::string name;
  std::string update;
  // The goal the case is held to, from the update's size and what a run measured.
  std::function<std::string(const bench::ProcessRun& worst, std::size_t update_size)> goal;
};

// What a case measured: the whole process's median time and the largest peak, for the update's
// size.
struct Measured {
  std::string name;
  double update_mb;
  double median_ms;
  double peak_mb;
};

// Runs `c` `runs` times, each in turn with its floor; prints and returns what it measured.
Measured RunCase(const Case& c, const std::string& parent, int runs) {
  testkit::TempDir folder(parent, "large_input_bench");
  const std::string store_folder = folder.File("shared");
  store::DirectoryStore store(store_folder);
  const bench::InstallerMachine machine(folder.path().string(), "machine",
                                        REPORT_RULE_INSTALLER_PATH, c.update,
                                        "Directory=" + store_folder);
  auto restore = [&] {
    store.WriteSharedFile(rules::kSharedDocumentFileName, "");
    store.WriteSharedFile(rules::kLockFileName, "");
  };
  restore();
  machine.Install(bench::kMergePracticeCode);
  const std::string merged = store.ReadSharedFile(rules::kSharedDocumentFileName);

  std::vector<double> program_ms, floor_ms;
  bench::ProcessRun worst;
  auto program = [&] {
    restore();
    const bench::ProcessRun run = machine.Install(bench::kMergePracticeCode);
    program_ms.push_back(run.elapsed_ms);
    worst.elapsed_ms = std::max(worst.elapsed_ms, run.elapsed_ms);
    worst.peak_rss_kb = std::max(worst.peak_rss_kb, run.peak_rss_kb);
  };
  auto floor = [&] {
    restore();
    floor_ms.push_back(bench::MillisecondsOf([&] {
      const std::string update = os::ReadFile(machine.UpdateFile());
      store.WriteSharedFile(rules::kSharedDocumentFileName, merged);
    }));
  };
  for (int run = 0; run < runs; ++run) bench::RunInTurn(run, program, floor);
  const double program_median = bench::Median(program_ms);
  const double floor_median = bench::Median(floor_ms);
  std::printf("%s: update %.1f MB, merged document %.1f MB\n", c.name.c_str(),
              c.update.size() / kMegabyte, merged.size() / kMegabyte);
  std::printf("  whole process: median %.1f ms, slowest %.1f ms (%d runs)\n", program_median,
              worst.elapsed_ms, runs);
  std::printf("  floor (read the update + one durable write of the merged document): %.1f ms\n",
              floor_median);
  std::printf("  ratio: median %.2f\n", program_median / floor_median);
  std::printf("  peak RSS %.1f MB (largest run); %s\n", worst.peak_rss_kb / 1024.0,
              c.goal(worst, c.update.size()).c_str());
  std::fflush(stdout);
  return {c.name, c.update.size() / kMegabyte, program_median, worst.peak_rss_kb / 1024.0};
}

// Each case's time and peak for each megabyte of its update, and what each megabyte more cost
// from one case to the next: alike when they grow in proportion to the update.
void PrintGrowth(const std::vector<Measured>& cases) {
  std::printf("for each MB of the update:\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Measured& c = cases[i];
    std::printf("  %s (%.1f MB): %.1f ms, peak %.2f MB", c.name.c_str(), c.update_mb,
                c.median_ms / c.update_mb, c.peak_mb / c.update_mb);
    if (i > 0) {
      const Measured& before = cases[i - 1];
      const double more_mb = c.update_mb - before.update_mb;
      std::printf("; each MB more than %s: %.1f ms, peak %.2f MB", before.name.c_str(),
                  (c.median_ms - before.median_ms) / more_mb,
                  (c.peak_mb - before.peak_mb) / more_mb);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

std::string MemoryGoal(const bench::ProcessRun& worst, std::size_t update_size) {
  const double limit_mb = 2 * update_size / kMegabyte + 30;
  const double peak_mb = worst.peak_rss_kb / 1024.0;
  char text[128];
  std::snprintf(text, sizeof text, "goal %.1f MB (2 x update + 30 MB): %s", limit_mb,
                peak_mb <= limit_mb ? "within" : "OVER");
  return text;
}

std::string TimeGoal(const bench::ProcessRun& worst, std::size_t) {
  return std::string("goal 1.5 s whole process: ") + (worst.elapsed_ms <= 1500 ? "within" : "OVER");
}

// One rule whose attributes after its key are `count` distinct names.
std::string ManyAttributeUpdate(int count) {
  std::string text = "<ReportEvents><rule ruleId=\"R1\" practiceCode=\"ABC01\" provider=\"p\"";
  for (int i = 0; i < count; ++i) text += " n" + std::to_string(i) + "=\"\"";
  return text + "/></ReportEvents>";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == bench::kLauncherSwitch) return bench::RunLauncher(args);
  const std::string parent = args.size() > 0 ? args[0] : "/var/tmp";
  const int runs = args.size() > 1 ? std::atoi(args[1].c_str()) : 3;
  std::vector<int> counts;
  for (std::size_t i = 2; i < args.size(); ++i) counts.push_back(std::atoi(args[i].c_str()));
  if (counts.empty()) counts = {25000, 200000};
  if (parent.empty() || runs < 1 ||
      std::any_of(counts.begin(), counts.end(), [](int n) { return n < 1; })) {
    std::fprintf(stderr, "usage: large_input_bench [parent folder] [runs] [update rules...]\n");
    return 2;
  }
  std::printf("large_input_bench: program %s\n", REPORT_RULE_INSTALLER_PATH);
  try {
    std::vector<Measured> many_rules;
    many_rules.reserve(counts.size());
    for (int count : counts) {
      many_rules.push_back(RunCase(
          {std::to_string(count) + " new rules", testkit::GenerateRuleDocument(count), MemoryGoal},
          parent, runs));
    }
    RunCase({"one rule of 200,000 attributes", ManyAttributeUpdate(200000), TimeGoal}, parent,
            runs);
    PrintGrowth(many_rules);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "large_input_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
