// The WPT application/x-www-form-urlencoded parser vectors through the
// URLSearchParams constructor: every case gives its pairs, except those the
// departures file lists with their rule. Prints "N passed, M failed".
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core_js/builtins/json.h"
#include "core_js/values/vm.h"
#include "core_js/webio/url.h"
#include "core_js/builtins/member_access.h"

namespace {

namespace vm = core_js::vm;
using core_js::Value;

// The fewest cases that must pass.
constexpr int FLOOR = 35;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The inputs the departures file lists: one JSON string per line, then a tab and the reason.
std::set<std::string> departures() {
  std::set<std::string> inputs;
  std::istringstream lines(read_text(std::string(TOLVAR_TEST_DIR) + "/wpt_urlencoded_departures.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto input = vm::json_parse(line.substr(0, line.find('\t')));
    if (input && input->is_str()) inputs.insert(std::string(input->str().view()));
  }
  return inputs;
}

std::string pairs_text(const Value& pairs) {
  std::string out;
  for (const Value& p : *pairs.array_data().borrow())
    out += "[" + vm::get_index(p, Value::number(0)).display_string() + "|" +
           vm::get_index(p, Value::number(1)).display_string() + "]";
  return out;
}

TEST(WptUrlencoded, ParserVectors) {
  const std::string path = std::string(TOLVAR_SHARED_DIR) + "/conformance/wpt-webio/urlencoded-parser-data.json";
  const auto data = vm::json_parse(read_text(path));
  ASSERT_TRUE(data && data->is_array()) << path;
  const std::set<std::string> known = departures();
  int passed = 0, failed = 0;
  for (const Value& c : *data->array_data().borrow()) {
    const Value input = vm::get_member(c, "input");
    const Value params = vm::make_search_params(input);
    const std::string got = pairs_text(*vm::obj_get(params, "__spdata__"));
    const std::string want = pairs_text(vm::get_member(c, "output"));
    const std::string text = input.display_string();
    if (got == want) {
      ++passed;
      EXPECT_FALSE(known.contains(text)) << "listed as a departure but passes: " << text;
    } else {
      ++failed;
      EXPECT_TRUE(known.contains(text)) << "input " << text << ": got " << got << ", want " << want;
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  EXPECT_GE(passed, FLOOR);
}

}  // namespace
