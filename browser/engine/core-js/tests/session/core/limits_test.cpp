// Script limits on a page: a script stopped by the step limit or by the heap
// limit is reported on the console with its script and line, nothing catches
// the stop, and the page goes on (later scripts and timers run). The heap
// count follows the texts, array elements, ArrayBuffer bytes and WebAssembly
// memories that are made and freed; memory a script asks for by size is
// refused in the script's own terms when it would pass the limit.
#include <gtest/gtest.h>

#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "core_js/host/page_state.h"
#include "core_js/session/session.h"
#include "core_js/values/heap_budget.h"
#include "core_js/values/task_budget.h"

#include <chrono>
#include "core_js/values/value_repr.h"

namespace {

namespace vm = core_js::vm;
using vm::PageScript;
using Strings = std::vector<std::string>;

class ScriptLimits : public ::testing::Test {
 protected:
  // The tests count steps, not time, so that a loaded machine gives the same
  // lines: each task of the page gets the stand-alone step cap.
  void SetUp() override {
    saved_limits_ = vm::page_task_limits();
    vm::page_task_limits() = vm::TaskLimits{std::nullopt, vm::DEFAULT_STEP_CAP};
  }
  void TearDown() override {
    vm::page_task_limits() = saved_limits_;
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
  vm::TaskLimits saved_limits_;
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

// A page's tasks are limited by time by default; the stop names the limit,
// the script and its line, nothing catches it, and each later task (the next
// script, a timer) starts with a fresh budget. Runaway recursion, which the
// fast-call tiers run, stops the same way.
TEST_F(ScriptLimits, TimeLimitStopsEachRunawayTaskAndThePageGoesOn) {
  EXPECT_EQ((vm::TaskLimits{vm::PAGE_TASK_TIME, std::nullopt}.time), saved_limits_.time);
  EXPECT_FALSE(saved_limits_.steps.has_value());
  vm::page_task_limits() = vm::TaskLimits{std::chrono::milliseconds(100), std::nullopt};
  const Strings lines = run_page({
      PageScript{"https://h.test/spin.js", "console.log('first');\nfunction spin() {\n  for (;;) {}\n}\n"
                                           "try { spin(); } catch (e) { console.log('caught'); }"},
      PageScript{"https://h.test/fib.js",
                 "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
                 "setTimeout(function () {\n  try { fib(90); } catch (e) { console.log('caught'); }\n}, 5);\n"
                 "setTimeout(function () { console.log('later timer ' + fib(10)); }, 10);"},
  });
  EXPECT_EQ(lines, (Strings{"first",
                            "Uncaught Error: execution time limit exceeded (in https://h.test/spin.js)\n"
                            "    at https://h.test/spin.js:3",
                            "Uncaught Error: execution time limit exceeded\n    at https://h.test/fib.js:1",
                            "later timer 55"}));
}

// A script that keeps every text it makes passes a small heap limit: it stops
// with "out of memory" where it allocates, its catch does not run, and once
// the page lets go of the texts, later scripts allocate again (a text made
// without an array: the elements of a million-element array are counted too).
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
                               "  console.log('again ' + 'z'.repeat(999999).length);\n}, 10);"},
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

TEST_F(ScriptLimits, VectorsOfValuesAreCountedWhileTheyLive) {
  const std::uint64_t before = vm::heap_budget().in_use;
  {
    std::vector<core_js::Value> elements(1 << 20);
    EXPECT_EQ(vm::heap_budget().in_use, before + (8u << 20));
    elements.reserve(3 << 20);  // grown: the old storage is given back
    EXPECT_EQ(vm::heap_budget().in_use, before + (24u << 20));
    std::vector<core_js::Value> moved = std::move(elements);
    EXPECT_EQ(vm::heap_budget().in_use, before + (24u << 20));
  }
  EXPECT_EQ(vm::heap_budget().in_use, before);
}

// Arrays that keep growing stop the script near the limit, as texts do; the
// page goes on and the count comes back once the arrays are freed.
TEST_F(ScriptLimits, ArrayElementsAreCountedAndStopTheScriptNearTheLimit) {
  const std::uint64_t base = vm::heap_budget().in_use;
  vm::set_heap_limit(base + (64u << 20));
  const Strings lines = run_page({
      PageScript{"https://h.test/arrays.js",
                 "var a = [];\ntry {\n  for (;;) { a.push(new Array(1e6).fill(0)); }\n"
                 "} catch (e) { console.log('caught ' + e); }"},
      PageScript{std::nullopt, "console.log('kept ' + a.length);\nconsole.log(a[0].length + a[0][999999]);"},
  });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Uncaught RangeError: out of memory (in https://h.test/arrays.js)\n    at https://h.test/arrays.js:3");
  // Eight million bytes an array: seven fit under 64 MiB with the rest of the page.
  EXPECT_TRUE(lines[1] == "kept 6" || lines[1] == "kept 7" || lines[1] == "kept 8") << lines[1];
  EXPECT_EQ(lines[2], "1000000");
  EXPECT_LT(vm::heap_budget().in_use, base + (4u << 20));
}

// ArrayBuffers and typed arrays past the limit are refused with a RangeError
// the script can catch; what fits is still made, and dropped buffers make room.
TEST_F(ScriptLimits, ArrayBuffersPastTheLimitAreRefusedWithACatchableError) {
  const std::uint64_t base = vm::heap_budget().in_use;
  vm::set_heap_limit(base + (16u << 20));
  const Strings lines = run_page({
      PageScript{std::nullopt,
                 "function tryMake(f) {\n  try { return String(f().byteLength); }\n"
                 "  catch (e) { return (e instanceof RangeError) + ' ' + e.message; }\n}\n"
                 "console.log(tryMake(function () { return new ArrayBuffer(32 << 20); }));\n"
                 "console.log(tryMake(function () { return new Float64Array(4 << 20); }));\n"
                 "console.log(tryMake(function () { return new Uint8Array(1 << 20); }));\n"
                 "var kept = [], last = '';\n"
                 "for (var i = 0; i < 40; i++) { last = tryMake(function () { var b = new ArrayBuffer(1 << 20); kept.push(b); return b; }); if (last !== '1048576') break; }\n"
                 "console.log((kept.length >= 10 && kept.length < 16) + ' ' + last);\n"
                 "kept = null;\n"
                 "for (var j = 0; j < 100; j++) new ArrayBuffer(4 << 20);\n"
                 "console.log(tryMake(function () { return new ArrayBuffer(8 << 20); }));"},
  });
  EXPECT_EQ(lines, (Strings{"true Array buffer allocation failed", "true Array buffer allocation failed", "1048576",
                            "true true Array buffer allocation failed", "8388608"}));
}

// A WebAssembly memory that would pass the limit fails the instantiation, and
// memory.grow past it answers -1 while smaller steps still grow.
TEST_F(ScriptLimits, WebAssemblyMemoriesPastTheLimitAreRefused) {
  const std::uint64_t base = vm::heap_budget().in_use;
  vm::set_heap_limit(base + (16u << 20));
  // (memory MIN) (func (export "grow") (param i32) (result i32) local.get 0 memory.grow)
  const std::string module =
      "function mod(minLeb) {\n"
      "  var head = [0, 97, 115, 109, 1, 0, 0, 0, 1, 6, 1, 96, 1, 127, 1, 127, 3, 2, 1, 0,\n"
      "              5, 2 + minLeb.length, 1, 0].concat(minLeb);\n"
      "  var tail = [7, 8, 1, 4, 103, 114, 111, 119, 0, 0, 10, 8, 1, 6, 0, 32, 0, 64, 0, 11];\n"
      "  return new Uint8Array(head.concat(tail));\n}\n";
  const Strings lines = run_page({
      PageScript{std::nullopt,
                 module +
                     "try { new WebAssembly.Module(mod([128, 4])); console.log('made'); }\n"
                     "catch (e) { console.log('refused ' + e.message); }\n"
                     "var inst = new WebAssembly.Instance(new WebAssembly.Module(mod([16])));\n"
                     "console.log(inst.exports.grow(1024), inst.exports.grow(32), inst.exports.grow(0));"},
  });
  EXPECT_EQ(lines, (Strings{"refused WebAssembly.Module(): invalid module", "-1 16 48"}));
}

}  // namespace
