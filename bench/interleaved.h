#pragma once
// Side-by-side timing of our code and a reference implementation in one run:
// the two sides alternate round by round (the order flips every round, so
// neither side always runs on a cache the other has just warmed), after one
// untimed warm-up round; each side's minimum and median are reported with the
// ratio ours / theirs of both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tolvar_bench {

struct SideTimes {
  std::vector<double> ms;

  double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
  double median() const {
    if (ms.empty()) return 0;
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

struct Comparison {
  SideTimes ours;
  SideTimes theirs;
};

inline double time_ms(const std::function<void()>& f) {
  const auto t = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Runs `rounds` timed rounds of both sides and prints
//   <title>: <ours_name> min A ms, median B ms; <theirs_name> min C ms, median D ms; ratio min A/C, median B/D
inline Comparison compare_interleaved(const std::string& title, const std::string& ours_name,
                                      const std::function<void()>& ours, const std::string& theirs_name,
                                      const std::function<void()>& theirs, int rounds) {
  Comparison c;
  ours();
  theirs();
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      c.ours.ms.push_back(time_ms(ours));
      c.theirs.ms.push_back(time_ms(theirs));
    } else {
      c.theirs.ms.push_back(time_ms(theirs));
      c.ours.ms.push_back(time_ms(ours));
    }
  }
  std::printf("%s: %s min %.2f ms, median %.2f ms; %s min %.2f ms, median %.2f ms; ratio %s / %s: min %.2f, median %.2f\n",
              title.c_str(), ours_name.c_str(), c.ours.min(), c.ours.median(), theirs_name.c_str(), c.theirs.min(),
              c.theirs.median(), ours_name.c_str(), theirs_name.c_str(), c.ours.min() / c.theirs.min(),
              c.ours.median() / c.theirs.median());
  std::fflush(stdout);
  return c;
}

}  // namespace tolvar_bench
