// The WPT forgiving-base64 vectors through the page's atob: every input the
// WPT decodes gives the same bytes as a byte string; every input it refuses
// throws InvalidCharacterError, unless the lenient decoder's departures list
// (shared with the decoder's own runner) names it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../crypto/wpt_base64_vectors.h"
#include "page_support.h"

namespace {

TEST(AtobWpt, Vectors) {
  const auto vectors = wpt_base64::load();
  if (!vectors) GTEST_SKIP() << "base64.json not present";
  const auto& cases = vectors->cases;
  const auto& departures = vectors->departures;
  // One page runs every case and prints a line per case: the char codes, or
  // the error's name and message.
  std::string script =
      "function run(s) { try { return Array.from(atob(s), c => c.charCodeAt(0)).join(','); }"
      " catch (e) { return 'throws ' + e.name + ' ' + e.message; } }\n";
  for (const auto& entry : cases) script += "console.log(run(" + entry[0].dump() + "));\n";
  const std::vector<std::string> got = files_test::page_lines(script);
  ASSERT_EQ(got.size(), cases.size());
  int passed = 0, failed = 0;
  std::size_t departed = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string input = cases[i][0].get<std::string>();
    bool ok;
    if (cases[i][1].is_null()) {
      ok = got[i] == "throws InvalidCharacterError atob: invalid base64";
      if (!ok && departures.count(input)) {
        ++departed;
        continue;
      }
    } else {
      std::string want;
      for (const auto& b : cases[i][1]) want += (want.empty() ? "" : ",") + std::to_string(b.get<int>());
      ok = got[i] == want;
    }
    ok ? ++passed : ++failed;
    EXPECT_TRUE(ok) << "input " << cases[i][0].dump() << " gave " << got[i];
  }
  std::printf("%d passed, %d failed, %zu listed departures\n", passed, failed, departed);
  EXPECT_EQ(departed, departures.size()) << "a listed departure now passes or is no longer in the vectors";
  EXPECT_GE(passed, 33);
}

}  // namespace
