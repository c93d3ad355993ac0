#pragma once
// Outcome of running one conformance case.
#include <string>

namespace conformance {

struct CaseResult {
  enum class Status { Passed, Failed, Skipped };
  Status status = Status::Skipped;
  std::string description;  // the test's description (matched against departures)
  std::string variant;      // e.g. the initial state; empty when the test has one run
  std::string detail;       // why it failed or was skipped
};

}  // namespace conformance
