#pragma once
// Timing of one piece of work for the device benchmarks: the median and the 99th percentile of many
// runs, after a warm-up of a tenth of them. `prepare`, when given, runs untimed before each run.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

struct Figures {
  double p50;
  double p99;
};

inline Figures timeRuns(int iterations, const std::function<void()>& work,
                        const std::function<void()>& prepare = nullptr) {
  for (int i = 0; i < iterations / 10 + 1; ++i) {  // warm-up
    if (prepare) prepare();
    work();
  }
  std::vector<double> us;
  us.reserve(size_t(iterations));
  for (int i = 0; i < iterations; ++i) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    work();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}
