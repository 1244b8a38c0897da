// Timing helpers for the benchmarks: wall-clock milliseconds of one piece of work, the median of
// many samples (robust against the odd run that a busy machine slows down), and rounds of two
// pieces of work compared and the steps of one timed each on its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double MillisecondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

inline double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  if (n == 0) return 0;
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// Runs every piece of `work` once, in order, starting with the `round`th (modulo their number)
// and going round, so that none always runs on the caches another has just warmed.
inline void RunInRotation(int round, const std::vector<std::function<void()>>& work) {
  const size_t n = work.size();
  for (size_t i = 0; i < n; ++i) work[(static_cast<size_t>(round) + i) % n]();
}

// Runs `a` and `b` once each, `a` first in even rounds and `b` first in odd ones.
inline void RunInTurn(int round, const std::function<void()>& a, const std::function<void()>& b) {
  RunInRotation(round, {a, b});
}

// The same, timing each.
inline void TimeInTurn(int round, const std::function<void()>& a, std::vector<double>& a_ms,
                       const std::function<void()>& b, std::vector<double>& b_ms) {
  RunInTurn(
      round, [&] { a_ms.push_back(MillisecondsOf(a)); },
      [&] { b_ms.push_back(MillisecondsOf(b)); });
}

// A piece of work that is timed again and again, and its samples.
struct Timed {
  const char* name;
  std::function<void()> work;
  std::vector<double> ms = {};

  double Median() const { return bench::Median(ms); }
};

// Runs `a` and `b` once each, untimed, to warm up the caches and the allocator; then `runs`
// rounds, each of `a` and `b` in turn (TimeInTurn) and then every one of `steps` once, in order.
inline void TimeRounds(int runs, Timed& a, Timed& b, std::vector<Timed>& steps) {
  a.work();
  b.work();
  for (int round = 0; round < runs; ++round) {
    TimeInTurn(round, a.work, a.ms, b.work, b.ms);
    for (Timed& step : steps) step.ms.push_back(MillisecondsOf(step.work));
  }
}

// "<label>: <name> <median>  <name> <median> ... ms" for `steps` from `first` on, to `count`
// of them (all that follow when negative), medians with two decimals.
inline std::string StepMedians(const std::string& label, const std::vector<Timed>& steps,
                               size_t first = 0, int count = -1) {
  std::string line = label + ":";
  const size_t end = count < 0 ? steps.size() : std::min(steps.size(), first + count);
  for (size_t i = first; i < end; ++i) {
    char median[32];
    std::snprintf(median, sizeof median, " %.2f", steps[i].Median());
    line += (i == first ? " " : "  ") + std::string(steps[i].name) + median;
  }
  return line + " ms";
}

}  // namespace bench
