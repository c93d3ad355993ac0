// Runs the web-platform-tests URL data through Url::parse:
//   urltestdata.json     (failure, href, origin and every accessor),
//   setters_tests.json   (each starting href parses and serialises stably; the
//                         setters themselves do not exist: URLs are values),
//   percent-encoding.json (UTF-8 query and fragment encoding).
// Usage: url-wpt-runner [--min-pass N] [--departures FILE] [--verbose] DIR
// Prints "N passed, M failed"; exits non-zero on a failure the departures file
// does not list, or when fewer than N cases pass.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_url/url.h"
#include "departures.h"

namespace {

using nlohmann::json;
using core_url::Url;

// Shared by the three suites, so the totals cover the whole run. departure_used runs parallel to
// departures and must have the same length, which main sets up before the first case is recorded.
struct Tally {
  int passed = 0;
  int departed = 0;
  int failed = 0;
  bool verbose = false;
  std::vector<conformance::Departure> departures;
  std::vector<bool> departure_used;

  // An empty `why` means the case passed. A failure is looked up by file and exact description: a
  // listed one marks its entry and counts as departed, and the first match ends the search. A
  // listed case that passes leaves its entry unmarked, which main reports at the end.
  void record(const std::string& file, const std::string& description, const std::string& why) {
    if (why.empty()) {
      ++passed;
      return;
    }
    for (std::size_t i = 0; i < departures.size(); ++i) {
      if (departures[i].file == file && departures[i].description == description) {
        departure_used[i] = true;
        ++departed;
        if (verbose) std::cout << "DEPARTURE " << file << " | " << description << ": " << why << '\n';
        return;
      }
    }
    ++failed;
    std::cout << "FAIL " << file << " | " << description << " | " << why << '\n';
  }
};

// Writes compact ASCII and replaces invalid UTF-8 instead of throwing. The case descriptions are
// built with it, so a change to the format would stop entries in the departures file from
// matching.
std::string dump(const json& j) { return j.dump(-1, ' ', true, json::error_handler_t::replace); }

std::optional<json> read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // The last argument turns exceptions off: bad JSON comes back as a discarded value and is
  // treated like an unreadable file.
  auto parsed = json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Returns a message for the first part that differs, or an empty string when none does, which is
// what record() takes as a pass.
std::string compare_parts(const json& expected, const Url& url) {
  const std::pair<const char*, std::string> parts[] = {
      {"href", url.href()},         {"origin", url.origin()},     {"protocol", url.protocol()},
      {"username", url.username},   {"password", url.password},   {"host", url.host_str()},
      {"hostname", url.hostname()}, {"port", url.port_str()},     {"pathname", url.pathname()},
      {"search", url.search()},     {"hash", url.hash()},
  };
  for (const auto& [key, actual] : parts) {
    // Parts the test data does not give are not compared. The check must come before the lookup,
    // since reading a missing key from a const json object is undefined.
    if (!expected.contains(key)) continue;
    if (expected[key] != actual)
      return std::string(key) + ": expected " + dump(expected[key]) + ", got " + dump(actual);
  }
  return {};
}

void run_urltestdata(const json& cases, Tally& tally) {
  for (const auto& c : cases) {
    // Entries that are not objects hold no test case.
    if (!c.is_object()) continue;
    const std::string input = c["input"].get<std::string>();
    // The description holds the base as well, with null for none, because the same input may be
    // tried against different bases.
    json key = json::array({c["input"], c.value("base", json())});
    std::optional<Url> base;
    // Kept apart from "no base": otherwise an absolute input with a broken base would be parsed
    // alone and might succeed. A broken base counts as a failure of the case.
    bool base_failed = false;
    if (c.contains("base") && c["base"].is_string()) {
      base = Url::parse(c["base"].get<std::string>());
      base_failed = !base;
    }
    std::optional<Url> url;
    if (!base_failed) url = Url::parse(input, base ? &*base : nullptr);
    bool expect_failure = c.value("failure", false);
    std::string why;
    if (expect_failure) {
      if (url) why = "expected failure, got " + url->href();
    } else if (!url) {
      why = "unexpected failure";
    } else {
      why = compare_parts(c, *url);
    }
    tally.record("urltestdata.json", dump(key), why);
  }
}

void run_setters(const json& groups, Tally& tally) {
  for (const auto& [attribute, cases] : groups.items()) {
    if (attribute == "comment") continue;
    for (const auto& c : cases) {
      const std::string href = c["href"].get<std::string>();
      std::string why;
      auto url = Url::parse(href);
      if (!url) {
        why = "starting href fails to parse";
      } else {
        // The href has to be a fixed point: parsing it and serialising again must give the same
        // text.
        auto again = Url::parse(url->href());
        if (!again || again->href() != url->href()) why = "href does not reparse to itself";
      }
      // new_value is never applied; it only helps to tell cases with the same href apart.
      tally.record("setters_tests.json", dump(json::array({attribute, href, c["new_value"]})), why);
    }
  }
}

void run_percent_encoding(const json& cases, Tally& tally) {
  for (const auto& c : cases) {
    // Outputs for other encodings are ignored, and a case without a UTF-8 output is not counted.
    if (!c.is_object() || !c["output"].contains("utf-8")) continue;
    const std::string input = c["input"].get<std::string>();
    const std::string output = c["output"]["utf-8"].get<std::string>();
    // One parse tests both places, since the same output is expected in the query and in the
    // fragment.
    auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    std::string why;
    // The order matters: later branches use the URL, so the failed parse must be caught first. The
    // fragment is checked only when the query matches.
    if (!url) why = "unexpected failure";
    else if (url->search() != "?" + output) why = "search: got " + dump(url->search());
    else if (url->hash() != "#" + output) why = "hash: got " + dump(url->hash());
    tally.record("percent-encoding.json", dump(json(input)), why);
  }
}

}  // namespace

// Returns 0 on success, 1 when the results are not good enough, and 2 when the run could not be
// carried out for lack of arguments or readable files.
int main(int argc, char** argv) {
  int min_pass = 0;
  std::string departures_path;
  std::string dir;
  Tally tally;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--min-pass" && i + 1 < argc) min_pass = std::stoi(argv[++i]);
    else if (arg == "--departures" && i + 1 < argc) departures_path = argv[++i];
    else if (arg == "--verbose") tally.verbose = true;
    else dir = arg;
  }
  if (dir.empty()) {
    std::cerr << "usage: url-wpt-runner [--min-pass N] [--departures FILE] [--verbose] DIR\n";
    return 2;
  }
  if (!departures_path.empty()) {
    std::ifstream in(departures_path);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto list = conformance::parse_departures(text.str(), error);
    // Copying through rdbuf() does not change the state of `in`, so it still tells whether the
    // file could be opened. The list is checked as well, because a readable file may not parse.
    if (!in || !list) {
      std::cerr << "departures: " << (in ? error : "cannot read " + departures_path) << '\n';
      return 2;
    }
    tally.departures = std::move(*list);
    // Sized from the list just moved in; record() indexes both vectors with the same number.
    tally.departure_used.assign(tally.departures.size(), false);
  }
  const std::pair<const char*, void (*)(const json&, Tally&)> suites[] = {
      {"urltestdata.json", run_urltestdata},
      {"setters_tests.json", run_setters},
      {"percent-encoding.json", run_percent_encoding},
  };
  for (const auto& [name, run] : suites) {
    // A suite that cannot be read ends the run at once, so missing data cannot pass for a smaller
    // but successful run.
    auto data = read_json(dir + "/" + name);
    if (!data) {
      std::cerr << "cannot read " << dir << "/" << name << '\n';
      return 2;
    }
    run(*data, tally);
  }
  // Runs after the last suite, when an unmarked entry means that no failing case matched it. This
  // is only a note and does not affect the exit code.
  for (std::size_t i = 0; i < tally.departures.size(); ++i) {
    if (!tally.departure_used[i])
      std::cout << "NOTE departure now passes: " << tally.departures[i].file << " | "
                << tally.departures[i].description << '\n';
  }
  // Listed departures are included in the failures: 3 unlisted and 2 listed ones print as "5
  // failed (2 listed departures)".
  std::cout << tally.passed << " passed, " << tally.failed + tally.departed << " failed ("
            << tally.departed << " listed departures)\n";
  // Only unlisted failures count against the run.
  if (tally.failed > 0) return 1;
  // Catches a drop in the number of passing cases that shows up as no new failure, such as a
  // shorter data file. With the default of 0 it has no effect.
  if (tally.passed < min_pass) {
    std::cout << "below the floor of " << min_pass << " passing cases\n";
    return 1;
  }
  return 0;
}
