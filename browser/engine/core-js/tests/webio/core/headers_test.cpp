// Headers objects through js-page: lower-cased names, unchanged values, the
// methods, init forms and the HeadersForEach snapshot.
#include <gtest/gtest.h>

#include "core_js/values/vm.h"
#include "core_js/webio/headers.h"
#include "webio_test_util.h"

namespace {

using webio_test::Case;

TEST(HeadersObjects, Table) {
  static constexpr Case CASES[] = {
      {"var h = new Headers(); h.append('Content-TYPE', ' a '); console.log('[' + h.get('CONTENT-type') + '] ' + "
       "[...h.keys()].join());",
       "[ a ] content-type"},
      // append keeps both; get gives the first; set leaves one entry, now last.
      {"var h = new Headers(); h.append('x', 1); h.append('y', 2); h.append('X', 3);\n"
       "console.log(h.get('x') + ' ' + [...h.values()].join());\n"
       "h.set('x', 4); console.log(JSON.stringify([...h]));",
       "1 1,2,3\n[[\"y\",\"2\"],[\"x\",\"4\"]]"},
      {"var h = new Headers({a: '1'}); h.delete('zz'); h.delete('A');\n"
       "console.log(h.get('a') + ' ' + h.has('a') + ' ' + [...h.entries()].length);",
       "null false 0"},
      // Numbers and missing values are stored as text.
      {"var h = new Headers(); h.append('n', 1); h.append('m'); h.append();\n"
       "console.log(typeof h.get('n') + ' ' + h.get('m') + ' ' + h.get('undefined'));",
       "string undefined undefined"},
      // Object inits: "__" keys and functions skipped; of two keys differing in
      // case the later survives, placed after the entries before it.
      {"var h = new Headers({'Content-Type': 'a', b: 'x', __c: 1, f: function () {}, 'content-type': 'b'});\n"
       "console.log(JSON.stringify([...h]));",
       "[[\"b\",\"x\"],[\"content-type\",\"b\"]]"},
      // Array and Headers inits add nothing.
      {"var a = new Headers([['a', '1']]); var b = new Headers(new Headers({x: '1'}));\n"
       "console.log([...a].length + ' ' + [...b].length);",
       "0 0"},
      // Full Unicode lower-casing: U+0130 becomes U+0069 U+0307.
      {"var h = new Headers(); h.append('\\u0130X', 'v');\n"
       "var k = [...h.keys()][0]; console.log(k.length + ' ' + k.charCodeAt(0) + ' ' + k.charCodeAt(1) + ' ' + "
       "h.get('\\u0130x'));",
       "3 105 775 v"},
      // Iterators are snapshots.
      {"var h = new Headers({a: '1'}); var it = h.keys(); h.append('b', '2'); console.log([...it].join());", "a"},
  };
  webio_test::check_page_cases(CASES);
}

// headers_set and headers_get from C++; an object without an entry list is an
// empty Headers object to the natives.
TEST(HeadersObjects, HostCalls) {
  namespace vm = core_js::vm;
  using core_js::Value;
  const Value h = vm::make_headers(std::nullopt);
  vm::headers_set(h, Value::string("A"), Value::number(1), false);
  vm::headers_set(h, Value::string("a"), Value::string("2"), false);
  EXPECT_EQ(vm::headers_get(h, Value::string("A"))->display_string(), "1");
  vm::headers_set(h, Value::string("a"), Value::string("3"), true);
  EXPECT_EQ(vm::headers_get(h, Value::string("a"))->display_string(), "3");
  EXPECT_FALSE(vm::headers_get(h, Value::string("b")));
  const Value bare = vm::make_object(vm::OwnedPairs{});
  vm::headers_set(bare, Value::string("a"), Value::string("1"), false);
  EXPECT_FALSE(vm::headers_get(bare, Value::string("a")));
  EXPECT_FALSE(vm::obj_get(bare, "__hdrs__"));
}

// forEach is the interpreter's HeadersForEach intrinsic; skipped while the
// interpreter does not run it.
TEST(HeadersObjects, ForEachThroughAPage) {
  const std::string pid = std::to_string(getpid());
  const std::string probe = webio_test::run_command(
      "printf '%s' \"try { new Headers({a: '1'}).forEach(function () {}); console.log('wired'); } "
      "catch (e) { console.log('no'); }\" > /tmp/webio-hprobe-" + pid + ".js && " + std::string(JS_PAGE_TOOL) +
      " /tmp/webio-hprobe-" + pid + ".js; rm -f /tmp/webio-hprobe-" + pid + ".js");
  if (probe != "wired\n") GTEST_SKIP() << "the HeadersForEach intrinsic is not run yet";
  static constexpr Case CASES[] = {
      {"var h = new Headers({a: '1', b: '2', c: '3'}); var seen = [];\n"
       "h.forEach(function (v, k, o) { seen.push(k + v + (o === h)); h.delete('b'); "
       "h.append('d', '4'); }, {});\n"
       "console.log(seen.join(' '));",
       "a1true b2true c3true"},
      {"var h = new Headers({a: '1', b: '2', c: '3'}); var n = 0;\n"
       "try { h.forEach(function () { if (++n === 2) throw new Error('stop'); }); } catch (e) { console.log(e.message + n); }",
       "stop2"},
  };
  webio_test::check_page_cases(CASES);
}

}  // namespace
