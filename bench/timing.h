// Timing helpers for the benchmarks: wall-clock milliseconds of one piece of work, and the
// median of many samples (robust against the odd run that a busy machine slows down).
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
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

// Times `a` and `b` once each, `a` first in even rounds and `b` first in odd ones, so that
// neither always runs on the caches the other has just warmed.
inline void TimeInTurn(int round, const std::function<void()>& a, std::vector<double>& a_ms,
                       const std::function<void()>& b, std::vector<double>& b_ms) {
  if (round % 2 == 0) {
    a_ms.push_back(MillisecondsOf(a));
    b_ms.push_back(MillisecondsOf(b));
  } else {
    b_ms.push_back(MillisecondsOf(b));
    a_ms.push_back(MillisecondsOf(a));
  }
}

}  // namespace bench
