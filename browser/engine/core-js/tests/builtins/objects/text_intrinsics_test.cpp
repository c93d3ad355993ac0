// replace and replaceAll, Object.keys / values / entries, JSON.stringify and JSON.parse.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;
using objects_test::run;

TEST(Replace, RegularExpressionPath) {
  const Case cases[] = {
      {"return 'aaa'.replace(/a/, 'b')", "baa"},
      {"return 'aaa'.replace(/a/g, 'b')", "bbb"},
      {"return 'aaa'.replaceAll(/a/g, 'b')", "bbb"},
      {"return 'aaa'.replaceAll(/a/, 'b')",
       "throws TypeError: String.prototype.replaceAll called with a non-global RegExp argument"},
      {"return 'abc'.replace(/(b)/, '[$1|$&|$$|$0|$x]')", "a[b|b|$|$0|$x]c"},
      {"return 'abc'.replace(/b/, '$2')", "ac"},
      {"return 'abc'.replace(/(b)/, '$12')", "ab2c"},
      {"return 'abc'.replace(/(?<n>b)/, '[$<n>]')", "a[b]c"},
      {"return 'abc'.replace(/(?<n>b)/, '[$<m>]')", "a[]c"},
      {"return 'abc'.replace(/(?<n>b)/, '[$<n]')", "a[$<n]c"},
      {"return 'abc'.replace(/b/, 'x$')", "ax$c"},
      {"return 'abc'.replace(/x*/g, '-')", "-a-b-c-"},
      {"return 'héé'.replace(/é/g, function (m, p) { return p })", "h12"},
      {"return 'ab'.replace(/(x)?b/, function (m, g, p, s) { return typeof g + p + s })", "aundefined1ab"},
      {"var re = /a/g; re.lastIndex = 2; 'aaa'.replace(re, 'b'); return re.lastIndex", "0"},
      {"var re = /a/; re.lastIndex = 2; 'aaa'.replace(re, 'b'); return re.lastIndex", "2"},
      {"return 'ab'.replace(/a/, function () { throw 'no' })", "throws no"},
  };
  expect_cases(cases);
}

// RegExp.$1 ... $9 and the other legacy statics follow the last successful
// match of exec, test, match, replace, search and split; a failed search keeps
// them (MathJax reads its config from the script URL this way). The expected
// values are node's.
TEST(Replace, LegacyRegExpStatics) {
  // A group that took no part in the match reads as an empty string, never undefined: (p)? finds a
  // space after the o of hello. The callback row expects c3 three times because a global replace
  // collects its matches before it calls the function. After 'abc'.search, $1 is b and leftContext
  // a, giving ba; split then leaves its last separator, the underscore.
  const Case cases[] = {
      {"'/x/MathJax.js?config=T'.match(/(^|\\/)MathJax\\.js(\\?.*)?$/);"
       " return [RegExp.$2, RegExp.$1, RegExp['$&']]",
       "?config=T,/,/MathJax.js?config=T"},
      {"/(o)(p)?/.test('hello op'); /zzz/.test('abc');"
       " return JSON.stringify([RegExp.$1, RegExp.$2, RegExp.$9, RegExp.lastMatch, RegExp.lastParen])",
       "[\"o\",\"\",\"\",\"o\",\"\"]"},
      {"var seen = []; 'a1b2c3'.replace(/([a-z])(\\d)/g, function (m) { seen.push(RegExp.$1 + RegExp.$2); return m });"
       " return [seen.join(' '), RegExp.leftContext, RegExp.rightContext, RegExp.input, RegExp['$+']]",
       "c3 c3 c3,a1b2,,a1b2c3,3"},
      {"'x9y'.replace(/(\\d)/, '<$1>'); return [RegExp.$1, RegExp['$`'], RegExp[\"$'\"], RegExp.$_]", "9,x,y,x9y"},
      {"'abc'.search(/(b)/); var a = RegExp.$1 + RegExp.leftContext; 'a-b_c'.split(/([-_])/);"
       " return [a, RegExp.$1, RegExp.rightContext]",
       "ba,_,c"},
      {"'k1k2'.match(/k(\\d)/g); var a = RegExp.$1 + RegExp.lastMatch; var re = /(\\w)x/g; re.exec('axbx');"
       " var b = RegExp.$1; re.exec('axbx'); return [a, b, RegExp.$1]",
       "2k2,a,b"},
      {"'αβγ'.match(/(β)/); return [RegExp.leftContext, RegExp.$1, RegExp.rightContext, typeof RegExp.$9]",
       "α,β,γ,string"},
  };
  expect_cases(cases);
}

// new RegExp(re, flags) takes the given flags; RegExp(re) without new and
// without flags is re itself, with new a copy. The expected values are node's.
TEST(Replace, RegExpFromRegExp) {
  // Given flags replace the old ones and are not merged. In the last row 's' therefore drops i,
  // x(y) no longer matches 'aXY', and the null from exec shows as nothing after the final comma.
  // The copy n starts with lastIndex 0 although r has 3.
  const Case cases[] = {
      {"return [String(new RegExp(/a/g, 'i')), String(RegExp(/a/g, 'my')), String(new RegExp(/b/y)),"
       " String(RegExp(/c/, undefined))]",
       "/a/i,/a/my,/b/y,/c/"},
      {"var r = /c/m; r.lastIndex = 3; var n = new RegExp(r);"
       " return [RegExp(r) === r, n === r, n.lastIndex, RegExp(r, 'g') === r, new RegExp(r, 'g').global]",
       "true,false,0,false,true"},
      {"var r = new RegExp(/x(y)/gi, 's'); return [r.source, r.flags, r.global, r.ignoreCase, r.dotAll, r.exec('aXY')]",
       "x(y),s,false,false,true,"},
  };
  expect_cases(cases);
}

TEST(Replace, TextPath) {
  // A string pattern is literal, so '.' matches only the dot. Matches do not overlap: 'aa' is
  // found in 'aaaa' at 0 and 2, giving bb. Pattern, replacement and a callback's result are
  // converted to text, which is why a missing replacement inserts "undefined".
  const Case cases[] = {
      {"return 'héllo'.replace('l', function (m, p) { return p })", "hé2lo"},
      {"return 'abc'.replace('', 'x')", "xabc"},
      {"return 'abc'.replaceAll('', 'x')", "xaxbxcx"},
      {"return 'a.a'.replaceAll('.', '$&$&')", "a..a"},
      {"return 'xy'.replace('x', '$$&')", "$xy"},
      {"return 'xy'.replace('x', '$1$`')", "$1$`y"},
      {"return 'ab'.replace('a', function () { return {} })", "[object Object]b"},
      {"return 'aaaa'.replaceAll('aa', 'b')", "bb"},
      {"return 'a1a'.replace(1, 2)", "a2a"},
      {"return 'abc'.replace('x', 'y')", "abc"},
      {"return 'ab'.replace('b')", "aundefined"},
  };
  expect_cases(cases);
}

TEST(ObjectListings, KeysValuesEntries) {
  // Integer keys come first in ascending order, then strings as inserted, hence 2,b,a. The getters
  // need enumerable: true, as defineProperties defaults to false and the listing would skip them.
  // What a getter throws passes through Object.values.
  const Case cases[] = {
      {"return JSON.stringify(Object.entries({x: 1}))", "[[\"x\",1]]"},
      {"return Object.keys({b: 1, 2: 0, a: 1})", "2,b,a"},
      {"return Object.values({a: 1, b: 'x'})", "1,x"},
      {"return Object.keys([7, 8])", "0,1"},
      {"return Object.keys(5).length", "0"},
      {"var o = {}; Object.defineProperties(o, {g: {get: function () { return 4 }, enumerable: true}});"
       "return Object.values(o)",
       "4"},
      {"var o = {}; Object.defineProperties(o, {g: {get: function () { throw 'got' }, enumerable: true}});"
       "return Object.values(o)",
       "throws got"},
      {"var o = Object.freeze({a: 1}); return Object.keys(o)", "a"},
  };
  expect_cases(cases);
}

TEST(Json, Stringify) {
  // The indent is capped at ten characters: 20 becomes ten spaces, a longer string is cut, and é
  // counts once despite its two bytes. 0.5 truncates to 0 and gives compact output. An array
  // replacer filters at every level, so the nested c goes too. A cycle must also be caught when a
  // replacer function hands back the same objects.
  const Case cases[] = {
      {"return JSON.stringify({a: 1}, null, 20)", "{\n          \"a\": 1\n}"},
      {"return JSON.stringify({a: 1}, null, 'abcdefghijkl')", "{\nabcdefghij\"a\": 1\n}"},
      {"return JSON.stringify({a: 1}, null, 0.5)", "{\"a\":1}"},
      {"return JSON.stringify([1], null, true)", "[1]"},
      {"return JSON.stringify([1], null, 'éé')", "[\néé1\n]"},
      {"return JSON.stringify([1], null, 'ééééééééééé')", "[\néééééééééé1\n]"},
      {"return JSON.stringify(undefined)", "undefined"},
      {"return typeof JSON.stringify(function () {})", "undefined"},
      {"return JSON.stringify({a: 1, b: 2}, ['b'])", "{\"b\":2}"},
      {"return JSON.stringify({a: {a: 1, c: 3}, c: 3}, ['a'])", "{\"a\":{\"a\":1}}"},
      {"return JSON.stringify({a: 1, b: [2]}, function (k, v) { return typeof v === 'number' ? v * 10 : v })",
       "{\"a\":10,\"b\":[20]}"},
      {"return JSON.stringify({a: 1, b: 2}, function (k, v) { return k === 'a' ? undefined : v })", "{\"b\":2}"},
      {"return JSON.stringify({d: {toJSON: function () { return 'D' }}})", "{\"d\":\"D\"}"},
      {"return JSON.stringify({x: 1}, function (k, v) { throw 'r' })", "throws r"},
      {"var o = {}; o.o = o; return JSON.stringify(o)", "throws TypeError: Converting circular structure to JSON"},
      {"var a = []; a.push(a); return JSON.stringify(a)", "throws TypeError: Converting circular structure to JSON"},
      {"var o = {}; o.o = o; return JSON.stringify(o, function (k, v) { return v })",
       "throws TypeError: Converting circular structure to JSON"},
      {"var o = {}; Object.defineProperties(o, {g: {get: function () { return 2 }, enumerable: true}});"
       "return JSON.stringify(o)",
       "{\"g\":2}"},
  };
  expect_cases(cases);
}

TEST(Json, Parse) {
  // The reviver visits children before their holder and the root last under an empty key, hence
  // 0|a|. A __proto__ key must become an own property: going through the setter would ignore the
  // primitive 1 and the read would give the prototype object.
  const Case cases[] = {
      {"return JSON.parse()", "throws SyntaxError"},
      {"return JSON.stringify(JSON.parse('[1]', function (k, v) { return v }))", "[1]"},
      {"return JSON.stringify(JSON.parse('{\"a\":[1,{\"b\":2}]}', function (k, v) {"
       " return typeof v === 'number' ? v + 1 : v }))",
       "{\"a\":[2,{\"b\":3}]}"},
      {"return JSON.stringify(JSON.parse('{\"a\":1,\"b\":2}', function (k, v) { return k === 'a' ? undefined : v }))",
       "{\"b\":2}"},
      {"var keys = []; JSON.parse('{\"a\":[1]}', function (k, v) { keys.push(k); return v }); return keys.join('|')",
       "0|a|"},
      {"return JSON.parse('[1]', function () { throw 'rv' })", "throws rv"},
      {"return JSON.parse(5)", "5"},
      {"return JSON.parse('{\"__proto__\": 1}').__proto__", "1"},
  };
  // This loop stands in for expect_cases because the SyntaxError row checks only the start of the
  // text, leaving the message free.
  for (const Case& c : cases) {
    const std::string got = run(c.source);
    // The string_view makes this compare characters; == on two const char* would compare
    // addresses.
    if (std::string_view(c.expected) == "throws SyntaxError")
      EXPECT_TRUE(got.starts_with("throws SyntaxError")) << got;
    else
      EXPECT_EQ(got, c.expected) << c.source;
  }
}

// The reviver and replacer walks and the writer stop at a fixed depth with a
// RangeError; nothing recurses on the native stack without bound.
TEST(Json, DeepValuesEndInARangeError) {
  // A loop at run time builds the 5000 nested arrays, so the script's own source stays shallow and
  // only the JSON walk meets the depth.
  const std::string deep = "var v = 0; for (var i = 0; i < 5000; i++) v = [v];";
  EXPECT_EQ(run(deep + "return JSON.stringify(v, function (k, x) { return x })"),
            "throws RangeError: maximum call stack size exceeded");
  // 900 levels must still pass: the reviver runs once for each of the 900 arrays and once for the
  // 0, giving 901.
  EXPECT_EQ(run("var t = ''; for (var i = 0; i < 900; i++) t += '['; t += '0';"
                "for (var i = 0; i < 900; i++) t += ']';"
                "var n = 0; JSON.parse(t, function (k, x) { n++; return x }); return n"),
            "901");
  // Without a replacer, only the error's name is checked. The second run in the message is
  // evaluated only when the check fails.
  EXPECT_TRUE(run(deep + "return JSON.stringify(v)").starts_with("throws RangeError")) << run(deep + "return JSON.stringify(v)");
  // Each of the 500 levels adds six characters, {"a": and the closing brace, around a single 0:
  // 500 * 6 + 1 = 3001.
  EXPECT_EQ(run("var v = 0; for (var i = 0; i < 500; i++) v = {a: v};"
                "return JSON.stringify(v, function (k, x) { return x }).length"),
            std::to_string(500 * 6 + 1));
}

}  // namespace
