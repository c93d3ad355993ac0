// URLSearchParams objects through js-page: parsing, serialising, the methods,
// the initial-value forms and snapshots, and the forEach intrinsic.
#include <gtest/gtest.h>

#include "webio_test_util.h"

namespace {

using webio_test::Case;

TEST(SearchParams, ParseAndSerialise) {
  static constexpr Case CASES[] = {
      {"var p = new URLSearchParams('a=1&&b=2=3&c');\n"
       "console.log(JSON.stringify([...p])); console.log(p.toString());",
       "[[\"a\",\"1\"],[\"b\",\"2=3\"],[\"c\",\"\"]]\na=1&b=2%3D3&c="},
      {"var p = new URLSearchParams('a+b=c%20d'); console.log(p.get('a b') + '|' + p);", "c d|a+b=c+d"},
      {"console.log(JSON.stringify([...new URLSearchParams('??x=1')]));", "[[\"x\",\"1\"]]"},
      {"console.log(new URLSearchParams({k: \"!~*'()=&-_. +\"}).toString());", "k=!~*'()%3D%26-_.+%2B"},
      // "+" is replaced before decoding, so %2B stays a plus; bad escapes stay.
      {"var p = new URLSearchParams('a=%2B+%zz%4&%C3%A9=%E2%82%AC%FF');\n"
       "console.log(p.get('a') + '|' + p.get('\\u00e9') + '|' + p);",
       "+ %zz%4|\u20ac\ufffd|a=%2B+%25zz%254&%C3%A9=%E2%82%AC%EF%BF%BD"},
      {"var p = new URLSearchParams('b=1&a=2&b=0'); p.sort(); console.log(p.toString());", "a=2&b=1&b=0"},
      // The sort is on UTF-8 bytes: U+FF41 before U+1F600 (UTF-16 order would swap them).
      {"var p = new URLSearchParams('\U0001F600=1&\uFF41=2&Z=3&a=4'); p.sort(); console.log(p.toString());",
       "Z=3&a=4&%EF%BD%81=2&%F0%9F%98%80=1"},
      {"console.log('[' + new URLSearchParams() + '][' + new URLSearchParams('') + '][' + "
       "new URLSearchParams('&&') + ']');",
       "[][][]"},
  };
  webio_test::check_page_cases(CASES);
}

TEST(SearchParams, Methods) {
  static constexpr Case CASES[] = {
      {"var p = new URLSearchParams('a=1&b=2&a=3');\n"
       "console.log(p.get('a') + ' ' + p.getAll('a').join('+') + ' ' + p.has('b') + ' ' + p.has('z') + ' ' + "
       "p.get('z'));",
       "1 1+3 true false null"},
      // set replaces the first match only; a new name is appended.
      {"var p = new URLSearchParams('a=1&b=2&a=3'); p.set('a', 'x'); p.set('c', 'y'); console.log(String(p));",
       "a=x&b=2&a=3&c=y"},
      {"var p = new URLSearchParams('a=1&b=2&a=3'); p.delete('a'); p.delete('nope', 'x'); console.log(String(p));",
       "b=2"},
      // Appended values stay unconverted; serialising writes their text.
      {"var p = new URLSearchParams(); p.append('n', 1); p.append(2, true); p.set('o', null);\n"
       "console.log(typeof p.get('n') + ' ' + typeof p.get('2') + ' ' + p.get('o') + ' ' + p);",
       "number boolean null n=1&2=true&o=null"},
      // Missing arguments read as undefined.
      {"var p = new URLSearchParams(); p.append(); console.log(p + ' ' + p.has() + ' ' + p.get('undefined'));",
       "undefined=undefined true undefined"},
      // Names match by text form, case-sensitively.
      {"var p = new URLSearchParams([[1, 'one']]); console.log(p.get('1') + ' ' + p.has('A') + ' ' + p.get(1));",
       "one false one"},
      // A receiver without a pair list gets neutral results.
      {"var p = new URLSearchParams('a=1'); var o = {get: p.get, getAll: p.getAll, has: p.has, set: p.set, "
       "sort: p.sort, toString: p.toString, keys: p.keys};\n"
       "o.set('a', 1); o.sort(); console.log(o.get('a') + ' ' + o.getAll('a').length + ' ' + o.has('a') + ' [' + "
       "o.toString() + '] ' + [...o.keys()].length);",
       "null 0 false [] 0"},
  };
  webio_test::check_page_cases(CASES);
}

TEST(SearchParams, InitialValuesAndSnapshots) {
  static constexpr Case CASES[] = {
      // Array elements by index: a two-character string gives its characters;
      // values are kept as given, missing ones are undefined.
      {"var p = new URLSearchParams(['ab', ['k', 2], ['solo'], 'xyz']);\n"
       "console.log(JSON.stringify(p.getAll('a')) + ' ' + typeof p.get('k') + ' ' + p.get('solo') + ' ' + p);",
       "[\"b\"] number undefined a=b&k=2&solo=undefined&x=y"},
      // Object inits: "__" keys and callables skipped, values as text.
      {"var p = new URLSearchParams({a: 1, __b: 2, _c: 3, f: function () {}, g: Math.max, h: [1, 2]});\n"
       "console.log(String(p) + ' ' + typeof p.get('a'));",
       "a=1&_c=3&h=1%2C2 string"},
      // A copy of another object's pairs is independent.
      {"var a = new URLSearchParams('x=1'); var b = new URLSearchParams(a); b.append('y', 2); a.set('x', 9);\n"
       "console.log(a + ' ' + b);",
       "x=9 x=1&y=2"},
      {"console.log('[' + new URLSearchParams(42) + '][' + new URLSearchParams(true) + ']');", "[][]"},
      // Iterators and getAll work on the pairs at the call.
      {"var p = new URLSearchParams('a=1&b=2'); var it = p.entries(); var all = p.getAll('a');\n"
       "p.set('a', 'z'); p.append('a', 3); p.delete('b');\n"
       "console.log(JSON.stringify([...it]) + ' ' + all.join(',') + ' ' + p);",
       "[[\"a\",\"1\"],[\"b\",\"2\"]] 1 a=z&a=3"},
      // forEach: (value, name, params) on a copy; a throw stops it.
      {"var p = new URLSearchParams('a=1&b=2&c=3'); var seen = [];\n"
       "p.forEach(function (v, k, o) { seen.push(k + v + (o === p)); if (k === 'a') p.delete('b'); });\n"
       "console.log(seen.join(' '));\n"
       "var n = 0; try { p.forEach(function () { n++; throw new Error('stop'); }); } catch (e) { console.log(e.message + n); }",
       "a1true b2true c3true\nstop1"},
      // Called without new it is the same constructor; keys and values as stored.
      {"var p = URLSearchParams([[1, 2]]); console.log(typeof [...p.keys()][0] + ' ' + typeof [...p.values()][0]);",
       "number number"},
  };
  webio_test::check_page_cases(CASES);
}

}  // namespace
