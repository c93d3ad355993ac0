#pragma once
// A console reporter that also prints, for each (ours, theirs) pair of benchmark
// name prefixes, the ratio of their rates as "ratio OURS / THEIRS: R". A run's
// rate is its "bytes_per_second" counter when it has one, else its
// "requests_per_second" counter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RateRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RateRatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      for (const char* counter : {"requests_per_second", "bytes_per_second"}) {
        if (auto it = r.counters.find(counter); it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [ours, theirs] : pairs_) {
      const double a = find(ours), b = find(theirs);
      if (a > 0 && b > 0) std::printf("ratio %s / %s: %.2f\n", ours.c_str(), theirs.c_str(), a / b);
    }
  }

 private:
  double find(const std::string& prefix) const {
    for (const auto& [name, rate] : rates_) {
      if (name.rfind(prefix, 0) == 0) return rate;
    }
    return 0;
  }
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> rates_;
};
