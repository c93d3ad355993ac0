// Strings built by joining: appends that extend a shared buffer in place must
// never change a string another variable holds, and every reader (search,
// slicing, JSON, regular expressions, property keys) sees the joined text.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

TEST(StringBuilding, ConcatKeepsEveryHolderItsOwnText) {
  using core_js::value_repr::RcStr;
  RcStr s;
  for (int i = 0; i < 40; ++i) s = RcStr::concat(s, "ab");  // now in a buffer with room
  const RcStr held = s;
  const RcStr longer = RcStr::concat(s, "X");  // extends the buffer in place
  const RcStr other = RcStr::concat(held, "Y");  // held no longer ends the buffer: a copy
  const RcStr twice = RcStr::concat(longer, longer.view());  // the tail lies in the head's own bytes
  EXPECT_EQ(held.size(), 80u);
  EXPECT_EQ(held.view().substr(76), "abab");
  EXPECT_EQ(longer.view().substr(78), "abX");
  EXPECT_EQ(other.view().substr(78), "abY");
  EXPECT_EQ(twice.view(), std::string(longer.view()) + std::string(longer.view()));
  EXPECT_EQ(RcStr::concat(held, "").view(), held.view());
  EXPECT_EQ(RcStr::concat(RcStr(), "short").view(), "short");
  EXPECT_TRUE(RcStr::concat(RcStr(), "").empty());
}

TEST(StringBuilding, ScriptsSeeJoinedText) {
  const EvalCase cases[] = {
      // b and c keep their text while a grows past them.
      {"var a = ''; for (var i = 0; i < 100; i++) a += 'ab'; var b = a; a += 'X'; b += 'Y'; var c = a; a += 'Z';"
       "[a.length, b.length, c.length, a.slice(-3), b.slice(-3), c.slice(-3)].join()",
       "202,201,201,bXZ,abY,abX"},
      // Two strings grown from one prefix.
      {"var p = ''; for (var i = 0; i < 60; i++) p += 'x'; var q = p + '1'; var r = p + '2'; var t = q + '3';"
       "[p.length, q.slice(-2), r.slice(-2), t.slice(-3), q.length].join()",
       "60,x1,x2,x13,61"},
      // Doubling, and appending a string to itself.
      {"var s = 'ab'; for (var i = 0; i < 12; i++) s = s + s;"
       "[s.length, s.indexOf('ba'), s.lastIndexOf('ab'), s.charCodeAt(4095), s.substring(8190), s.slice(100, 104)].join()",
       "8192,1,8190,98,ab,abab"},
      {"var s = ''; for (var i = 0; i < 40; i++) s += i % 10; var d = s; s += s; s += s;"
       "[s.length, d.length, s.slice(38, 42), s === d + d + d + d].join()",
       "160,40,8901,true"},
      {"var s = ''; for (var i = 0; i < 200; i++) s += 'q\"' + i; var back = JSON.parse(JSON.stringify(s));"
       "[back === s, JSON.stringify(s).length, JSON.stringify({k: s}).slice(0, 12)].join()",
       "true,1092,{\"k\":\"q\\\"0q\\"},
      {"var s = ''; for (var i = 0; i < 300; i++) s += 'ab';"
       "[/(ab)+$/.exec(s)[0].length, s.replace(/b/g, 'c').slice(0, 6), s.split('ba').length, s.match(/a/g).length].join()",
       "600,acacac,300,300"},
      // Empty strings on either side.
      {"var s = ''; for (var i = 0; i < 80; i++) s += 'z';"
       "[('' + s) === s, (s + '') === s, ('' + '').length, (s + '' + '').length, typeof ('' + 1)].join()",
       "true,true,0,80,string"},
      // Operands that are not strings.
      {"var s = ''; for (var i = 0; i < 70; i++) s += i; s += true; s += null; s += 1.5;"
       "[s.length, s.slice(-17), 5 + s.slice(0, 3)].join()",
       "141,676869truenull1.5,5012"},
      // Positions count UTF-16 code units: é is one, the emoji two.
      {"var s = ''; for (var i = 0; i < 50; i++) s += '\u00e9\U0001F600';"
       "[s.length, s.indexOf('\U0001F600', 10), s.codePointAt(1), s.slice(144), encodeURIComponent(s.slice(0, 3))].join()",
       "150,10,128512,\u00e9\U0001F600\u00e9\U0001F600,%C3%A9%F0%9F%98%80"},
      // A built string as a property key, read back while it still grows.
      {"var s = ''; var parts = []; for (var i = 0; i < 100; i++) { s += 'k' + i + ';'; parts.push(s.length); }"
       "var o = {}; o[s] = 1;"
       "[parts[99], s.split(';').length, Object.keys(o)[0] === s, s.startsWith('k0;k1;'), s.endsWith('k99;')].join()",
       "390,101,true,true,true"},
  };
  expect_results(cases);
}

// Each text knows whether it is all ASCII, from its own bytes or from the
// head it was joined to and the tail it took: short copies, texts in a shared
// buffer, in-place extensions and the copies made when a holder no longer ends
// the buffer.
TEST(StringBuilding, AsciiFactFollowsTheBytes) {
  using core_js::value_repr::RcStr;
  EXPECT_TRUE(RcStr().is_ascii());
  EXPECT_TRUE(RcStr("plain").is_ascii());
  EXPECT_FALSE(RcStr("caf\u00e9").is_ascii());
  EXPECT_FALSE(RcStr(std::string(100, 'a') + "\u00e9").is_ascii());  // the byte past the last word
  EXPECT_FALSE(RcStr("\u00e9" + std::string(100, 'a')).is_ascii());
  EXPECT_FALSE(RcStr("ab", "\u00e9").is_ascii());
  RcStr s;
  for (int i = 0; i < 40; ++i) s = RcStr::concat(s, "ab");
  const RcStr ascii = s;
  const RcStr mixed = RcStr::concat(s, "\u00e9");      // extends the buffer in place
  const RcStr after = RcStr::concat(ascii, "x");        // a copy of the ASCII head
  const RcStr still = RcStr::concat(mixed, "yz");       // ASCII tail on a mixed head
  const RcStr self = RcStr::concat(mixed, ascii.view());  // the tail lies in the buffer's ASCII bytes
  EXPECT_TRUE(ascii.is_ascii());
  EXPECT_FALSE(mixed.is_ascii());
  EXPECT_TRUE(after.is_ascii());
  EXPECT_FALSE(still.is_ascii());
  EXPECT_FALSE(self.is_ascii());
  EXPECT_TRUE(RcStr::concat(RcStr(), "ab").is_ascii());
  EXPECT_FALSE(RcStr::concat(RcStr(), "\u00e9").is_ascii());
  EXPECT_TRUE(RcStr::concat(RcStr("a"), "b").is_ascii());
  EXPECT_FALSE(RcStr::concat(RcStr("\u00e9"), "b").is_ascii());
  // Sizes stay whole under the flag.
  EXPECT_EQ(mixed.size(), 82u);
  EXPECT_EQ(still.view().substr(80), "\u00e9yz");
}

// Lengths and positions of texts joined and cut from ASCII and other parts
// (the answers node gives).
TEST(StringBuilding, MixedTextsCountCharacters) {
  const EvalCase cases[] = {
      {"('ab' + 'c\u00e9').length", "4"},
      {"('ab' + 'c\u00e9').slice(0, 3) + 'd'", "abcd"},
      {"(('ab' + 'c\u00e9').slice(0, 3) + 'de').charCodeAt(4)", "101"},
      {"var m = 'x'.repeat(60) + '\u00e9' + 'y'.repeat(60);"
       "[m.length, m.indexOf('y'), m.lastIndexOf('x'), m.charCodeAt(60), m[61], m.slice(61).length,"
       " m.slice(59, 62)].join()",
       "121,61,59,233,y,60,x\u00e9y"},
      {"var s = ''; for (var i = 0; i < 70; i++) s += 'ab';"
       "[s.length, s.charCodeAt(139), s.lastIndexOf('ab', 9)].join()",
       "140,98,8"},
      {"var s = ''; for (var i = 0; i < 70; i++) s += 'ab'; s += '\u20ac'; for (i = 0; i < 5; i++) s += 'c';"
       "[s.length, s.indexOf('c'), s[140], s.charCodeAt(141)].join()",
       "146,141,\u20ac,99"},
      {"var s = ''; for (var i = 0; i < 70; i++) s += 'ab'; var t = s + '\u20ac', u = s + 'z';"
       "[t.length, u.length, u.charCodeAt(140), u.indexOf('z')].join()",
       "141,141,122,140"},
      {"var s = 'x'; for (var i = 0; i < 40; i++) s += '\u00e9';"
       "[s.slice(1, 3).length, s.substring(20).length, (s.slice(0, 1) + 'yz').charAt(2)].join()",
       "2,21,z"},
      {"'caf\u00e9 ok caf\u00e9 ok'.lastIndexOf('ok')", "13"},
      {"'caf\u00e9 ok caf\u00e9 ok'.split('\u00e9').join('e').length", "15"},
  };
  expect_results(cases);
}

TEST(StringBuilding, OverlongResultIsRangeError) {
  EXPECT_EQ(eval_text("var s = 'x'.repeat(2 ** 28 + 1), r = 'no error'; try { s + s } catch (e) { r = e.name + ': ' + e.message } r"),
            "RangeError: Invalid string length");
}

// Named properties set on arrays (TypeScript's node lists carry pos and end)
// are own properties.
TEST(ArrayExpandos, AreOwnProperties) {
  const EvalCase cases[] = {
      {"var a = [1, 2]; a.pos = -1; [a.hasOwnProperty('pos'), Object.prototype.hasOwnProperty.call(a, 'pos'),"
       "Object.hasOwn(a, 'pos'), a.hasOwnProperty('end'), a.hasOwnProperty(1), a.hasOwnProperty(2)].join()",
       "true,true,true,false,true,false"},
  };
  expect_results(cases);
}

}  // namespace
