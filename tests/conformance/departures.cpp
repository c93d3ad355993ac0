/*
 * Reads a list of departures from text, one "file | description | reason" per line, and looks
 * entries up again by file and description. Parsing stops at the first bad line and returns
 * nothing but a numbered message, so a caller never gets a partial list.
 */
#include "departures.h"

namespace conformance {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::vector<Departure>> parse_departures(std::string_view text, std::string& error) {
  std::vector<Departure> out;
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = trim(text.substr(start, nl - start));
    start = nl + 1;
    // Blank and comment lines are counted too, so the number in a message matches the text,
    // starting at 1.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    std::size_t a = line.find(" | ");
    // Splitting at the first and the last separator lets the description contain " | " itself: "a
    // | x | y | z" has the description "x | y".
    std::size_t b = a == std::string_view::npos ? a : line.rfind(" | ");
    if (a == std::string_view::npos || b == a) {
      error = "line " + std::to_string(number) + ": expected \"file | description | reason\"";
      return std::nullopt;
    }
    Departure d{std::string(trim(line.substr(0, a))), std::string(trim(line.substr(a + 3, b - a - 3))),
                std::string(trim(line.substr(b + 3)))};
    if (d.file.empty() || d.description.empty() || d.reason.empty()) {
      error = "line " + std::to_string(number) + ": empty field";
      return std::nullopt;
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Both fields must match exactly, and the first of several equal entries wins. The pointer leads
// into the list.
const Departure* find_departure(const std::vector<Departure>& list, std::string_view file,
                                std::string_view description) {
  for (const auto& d : list) {
    if (d.file == file && d.description == description) return &d;
  }
  return nullptr;
}

}  // namespace conformance
