#pragma once
// The list of conformance cases whose failure is an intended behaviour of ours.
// One case a line: "file | description | reason"; blank lines and lines
// starting with "#" are ignored. `file` is the test file's name as the runner
// prints it (e.g. "tokenizer/test3.test").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace conformance {

struct Departure {
  std::string file;
  std::string description;
  std::string reason;
};

// Returns the entries, or nothing with `error` set for a malformed line.
std::optional<std::vector<Departure>> parse_departures(std::string_view text, std::string& error);

const Departure* find_departure(const std::vector<Departure>& list, std::string_view file,
                                std::string_view description);

}  // namespace conformance
