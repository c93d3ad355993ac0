#pragma once
// Phase timing of page loads under TOLVAR_TIMING: each labelled phase writes
// "PREFIX LABEL: MS.Dms" to standard error, measured from the previous mark
// (the start for the first). The mark moves on after every phase, printed or
// not.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine_shot/switches.h"

namespace engine_shot {

class PhaseTimer {
 public:
  // `prefix` comes before the label ("[timing] " or "[timing]  fetch/").
  explicit PhaseTimer(std::string prefix)
      : prefix_(std::move(prefix)), on_(switch_set("TOLVAR_TIMING")), mark_(std::chrono::steady_clock::now()) {}

  void phase(std::string_view label) {
    const auto now = std::chrono::steady_clock::now();
    if (on_) {
      const double ms = std::chrono::duration<double, std::milli>(now - mark_).count();
      const std::string line = prefix_ + std::string(label) + ": ";
      std::fprintf(stderr, "%s%.1fms\n", line.c_str(), ms);
    }
    mark_ = now;
  }

 private:
  std::string prefix_;
  bool on_;
  std::chrono::steady_clock::time_point mark_;
};

}  // namespace engine_shot
