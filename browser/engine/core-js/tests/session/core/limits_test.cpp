// Script limits on a page: a script stopped by the step limit or by the heap
// limit is reported on the console with its script and line, nothing catches
// the stop, and the page goes on (later scripts and timers run). The heap
// count follows the texts that are made and freed.
#include <gtest/gtest.h>

#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "core_js/host/page_state.h"
#include "core_js/session/session.h"
#include "core_js/values/heap_budget.h"
#include "core_js/values/value_repr.h"

namespace {

namespace vm = core_js::vm;
using vm::PageScript;
using Strings = std::vector<std::string>;

class ScriptLimits : public ::testing::Test {
 protected:
  void TearDown() override {
    vm::set_heap_limit(0);
    vm::page_registries().DOCUMENT_URL.reset();
    vm::clear_console();
  }
  // Loads the scripts on a page at https://h.test/page.html, lets it settle
  // and returns its console lines.
  Strings run_page(std::vector<PageScript> scripts) {
    vm::clear_console();
    vm::set_document_url("https://h.test/page.html");
    vm::Session s = vm::Session::load_scripts(vm::DocHandle::make(core_html::parse("<body></body>")), std::move(scripts));
    s.pump();
    Strings texts;
    for (const auto& line : vm::console_snapshot()) texts.push_back(line.text);
    return texts;
  }
};

TEST_F(ScriptLimits, StepLimitNamesTheScriptAndLineAndThePageGoesOn) {
  const Strings lines = run_page({
      PageScript{std::nullopt, "console.log('first');\nfunction spin() {\n  for (;;) {}\n}\n"
                               "try { spin(); } catch (e) { console.log('caught'); }\nconsole.log('not reached');"},
      PageScript{"https://h.test/app.js",
                 "setTimeout(function () {\n  console.log('timer');\n  while (true) {}\n}, 5);\n"
                 "setTimeout(function () { console.log('later timer'); }, 10);"},
  });
  EXPECT_EQ(lines, (Strings{"first",
                            "Uncaught Error: execution step limit exceeded\n"
                            "    at https://h.test/page.html (inline script 1):3",
                            "timer",
                            "Uncaught Error: execution step limit exceeded\n    at https://h.test/app.js:3",
                            "later timer"}));
}

// A script that keeps every text it makes passes a small heap limit: it stops
// with "out of memory" where it allocates, its catch does not run, and once
// the page lets go of the texts, later scripts allocate again.
TEST_F(ScriptLimits, HeapLimitStopsTheScriptAndFreedTextsCountNoMore) {
  const std::uint64_t base = vm::heap_budget().in_use;
  vm::set_heap_limit(base + (8u << 20));
  const Strings lines = run_page({
      PageScript{"https://h.test/grow.js",
                 "var kept = [];\ntry {\n  for (;;) kept.push(new Array(100000).join('x'));\n"
                 "} catch (e) { console.log('caught ' + e); }"},
      PageScript{std::nullopt, "console.log('kept ' + (kept.length > 40 && kept.length < 90));\n"
                               "setTimeout(function () {\n  kept.push(new Array(1000000).join('y'));\n}, 5);"},
      PageScript{std::nullopt, "setTimeout(function () {\n  kept = null;\n"
                               "  console.log('again ' + new Array(1000000).join('z').length);\n}, 10);"},
  });
  EXPECT_EQ(lines, (Strings{"Uncaught RangeError: out of memory (in https://h.test/grow.js)\n"
                            "    at https://h.test/grow.js:3",
                            "kept true",
                            "Uncaught RangeError: out of memory\n    at https://h.test/page.html (inline script 1):3",
                            "again 999999"}));
  EXPECT_LT(vm::heap_budget().in_use, base + (4u << 20));
}

TEST_F(ScriptLimits, TextsAndJoinBuffersAreCountedWhileTheyLive) {
  // A joined text's handle comes from the short-text pool, whose slab stays
  // counted once made: made before the count is read.
  { const auto warm = core_js::value_repr::RcStr::concat(core_js::value_repr::RcStr(std::string(64, 'w')), "w"); }
  const std::uint64_t before = vm::heap_budget().in_use;
  {
    const core_js::value_repr::RcStr big(std::string(1 << 20, 'a'));
    EXPECT_GE(vm::heap_budget().in_use, before + (1u << 20));
    core_js::value_repr::RcStr joined = core_js::value_repr::RcStr::concat(big, std::string(1000, 'b'));
    joined = core_js::value_repr::RcStr::concat(joined, "c");
    EXPECT_GE(vm::heap_budget().in_use, before + (3u << 20));
  }
  EXPECT_EQ(vm::heap_budget().in_use, before);
}

}  // namespace
