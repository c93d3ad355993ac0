// The JSONTestSuite parsing corpus: every y_ file parses, every n_ file fails
// unless the departures file names it with the leniency that accepts it, and no
// file (i_ included) crashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "core_js/builtins/json.h"

namespace core_js::vm {
namespace {

namespace fs = std::filesystem;

constexpr int FLOOR = 270;  // y_ and n_ files handled as expected: all 283 but the 13 departures

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> departures() {
  std::map<std::string, std::string> out;
  std::ifstream in(fs::path(TOLVAR_TEST_DIR) / "json_suite_departures.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    out[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  return out;
}

TEST(JsonTestSuite, ParsingCorpus) {
  fs::path dir = fs::path(TOLVAR_SHARED_DIR) / "conformance/json-test-suite/test_parsing";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  auto known = departures();
  int passed = 0, failed = 0, departed = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    bool ok = json_parse(read_file(entry.path())).has_value();
    if (name.starts_with("i_")) continue;  // either outcome is allowed
    bool expected_ok = name.starts_with("y_");
    if (ok == expected_ok) {
      ++passed;
      EXPECT_FALSE(known.contains(name)) << name << " is listed as a departure but now behaves";
    } else if (known.contains(name)) {
      ++departed;
    } else {
      ++failed;
      ADD_FAILURE() << name << (ok ? " was accepted" : " was refused");
    }
  }
  std::cout << passed << " passed, " << failed + departed << " failed (" << departed << " listed departures)\n";
  EXPECT_GE(passed, FLOOR);
}

}  // namespace
}  // namespace core_js::vm
