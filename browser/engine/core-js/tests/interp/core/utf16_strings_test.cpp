// Strings as sequences of UTF-16 code units (lengths, indexes, lone surrogates,
// conversions at the edges) and regular expressions over code units or, with
// u, over code points, with Unicode property escapes. Expected values are
// node's answers.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

// Scripts see a string as UTF-16 units, so U+1F600 counts as two: 0x1F600 - 0x10000 is 0xF600,
// whose upper ten bits (0x3D) give 0xD83D, or 55357, and whose lower ten (0x200) give 0xDE00, or
// 56832. A cut may fall between the halves, and joining them again must equal the whole character.
// Iteration (spread, Array.from) goes by code point instead, and passes a lone half through as one
// item.
TEST(Utf16Strings, LengthsIndexesAndLoneSurrogates) {
  const EvalCase cases[] = {
      {R"~('\u{1F600}'.length)~", "2"},
      {R"~('a\u{1F600}b'.length)~", "4"},
      {R"~([..."\u{1F600}"].length)~", "1"},
      {R"~('\u{1F600}'.charCodeAt(0) + ',' + '\u{1F600}'.charCodeAt(1))~", "55357,56832"},
      {R"~('\u{1F600}'.codePointAt(0) + ',' + '\u{1F600}'.codePointAt(1))~", "128512,56832"},
      {R"~('a\u{1F600}b'[2].charCodeAt(0))~", "56832"},
      {R"~('a\u{1F600}b'.at(-2).charCodeAt(0))~", "56832"},
      {R"~('\uD800'.length + ',' + '\uD800'.charCodeAt(0))~", "1,55296"},
      {R"~(('\uD83D' + '\uDE00') === '\u{1F600}')~", "true"},
      {R"~(['\uD83D', '\uDE00'].join('') === '\u{1F600}')~", "true"},
      {R"~(String.fromCharCode(0xD83D, 0xDE00) === '\u{1F600}')~", "true"},
      {R"~(String.fromCharCode(0x1F600).charCodeAt(0))~", "62976"},
      {R"~(String.fromCharCode(65 + 65536, -1).length + ',' + String.fromCharCode(-1).charCodeAt(0))~", "2,65535"},
      {R"~(String.fromCodePoint(0x1F600, 0xD800).length)~", "3"},
      {R"~((() => { try { String.fromCodePoint(0x110000); return 'no'; } catch (e) { return e.name; } })())~", "RangeError"},
      {R"~(JSON.stringify('a\u{1F600}b'.slice(0, 2)))~", "\"a\\ud83d\""},
      {R"~(JSON.stringify('a\u{1F600}b'.slice(2)))~", "\"\\ude00b\""},
      {R"~(JSON.stringify('a\u{1F600}b'.substring(2, 1)))~", "\"\\ud83d\""},
      {R"~(JSON.stringify('\u{1F600}\u{1F600}'.substr(1, 2)))~", "\"\\ude00\\ud83d\""},
      {R"~('x\u{1F600}y\u{1F600}'.indexOf('\u{1F600}', 2) + ',' + 'x\u{1F600}y\u{1F600}'.lastIndexOf('\u{1F600}'))~", "4,4"},
      {R"~('\u{1F4A9}'.indexOf('\uDCA9') + ',' + '\u{1F4A9}'.includes('\uD83D'))~", "1,true"},
      {R"~('x\u{1F600}y'.startsWith('y', 3) + ',' + 'x\u{1F600}y'.endsWith('\u{1F600}', 3))~", "true,true"},
      {R"~('ab'.padStart(5, '\u{1F600}').length + ',' + 'ab'.padEnd(5, '\u{1F600}').charCodeAt(4))~", "5,55357"},
      {R"~(JSON.stringify('\u{1F600}'.split('')))~", "[\"\\ud83d\",\"\\ude00\"]"},
      {R"~(JSON.stringify('\uD800 \uDFFF a\u{1F600}'))~", "\"\\ud800 \\udfff a😀\""},
      {R"~(JSON.parse('"\\ud800"').length + ',' + (JSON.parse('"\\ud83d\\ude00"') === '\u{1F600}'))~", "1,true"},
      {R"~((() => { try { encodeURIComponent('\uD800'); return 'no'; } catch (e) { return e.name; } })())~", "URIError"},
      {R"~(encodeURIComponent('\u{1F600}'))~", "%F0%9F%98%80"},
      {R"~((decodeURIComponent('\uD800') === '\uD800') + ',' + decodeURIComponent('a\uDC00%41').length)~", "true,3"},
      {R"~('\uD800'.isWellFormed() + ',' + 'a\u{1F600}'.isWellFormed())~", "false,true"},
      {R"~(JSON.stringify('\uD800a\uDC00'.toWellFormed()))~", "\"�a�\""},
      {R"~(JSON.stringify('\uD800\u0301'.normalize('NFC')))~", "\"\\ud800́\""},
      {R"~(('\u{1F600}' < '\uFFFF') + ',' + ('\uFFFF' < '\u{10000}'))~", "true,false"},
      {R"~(JSON.stringify(['\uFFFF', '\u{1F600}', 'a', '\uD83D'].sort()))~", "[\"a\",\"\\ud83d\",\"😀\",\"￿\"]"},
      {R"~(Object.keys('a\u{1F600}').length)~", "3"},
      {R"~(Array.prototype.map.call('a\u{1F600}', c => c.charCodeAt(0)).join())~", "97,55357,56832"},
      {R"~(Array.from('a\uD800\u{1F600}', c => c.length).join())~", "1,1,2"},
  };
  expect_results(cases);
}

// The u flag changes what one step of matching consumes, a unit or a whole pair, but not how
// positions are reported: index, lastIndex and the replace callback's offset count units in both
// modes. Under u, half of a pair cannot match by itself, and two surrogate escapes side by side in
// a class read as one character.
TEST(Utf16Strings, RegularExpressionsOverUnitsOrCodePoints) {
  // The empty-pattern row shows the step size. The subject has three units; with u the empty match
  // lands at 0, 2 and 3, adding three dashes for length 6, and without u also at 1, inside the
  // pair, for length 7.
  const EvalCase cases[] = {
      {R"~(/^.$/.test('\u{1F600}') + ',' + /^..$/.test('\u{1F600}'))~", "false,true"},
      {R"~(/^.$/u.test('\u{1F600}') + ',' + /^..$/u.test('\u{1F600}'))~", "true,false"},
      {R"~(/\uD83D/.test('\u{1F600}') + ',' + /\uD83D/u.test('\u{1F600}'))~", "true,false"},
      {R"~(/^[\uD83D\uDE00]$/u.test('\u{1F600}') + ',' + /^[\u{1F600}]$/u.test('\u{1F600}'))~", "true,true"},
      {R"~('a\u{1F600}b'.search(/b/) + ',' + 'a\u{1F600}b'.match(/b/).index)~", "3,3"},
      {R"~((() => { const re = /b/g; re.exec('\u{1F600}b'); return re.lastIndex; })())~", "3"},
      {R"~([...'\u{1F600}\u{1F600}'.matchAll(/./gu)].map(m => m.index).join())~", "0,2"},
      {R"~('\u{1F600}x'.replace(/(?:)/gu, '-').length + ',' + '\u{1F600}x'.replace(/(?:)/g, '-').length)~", "6,7"},
      {R"~('a\u{1F600}b'.replace(/b/, (m, i) => i))~", "a😀3"},
      {R"~(JSON.stringify('\u{1F600}a\u{1F600}'.split(/a/)))~", "[\"😀\",\"😀\"]"},
  };
  expect_results(cases);
}

// Property escapes exist only under u; without it \p is a plain p, so the pattern matches the
// literal text p{L}. Bad names are built through new RegExp because a regex literal would fail
// when the script is parsed, before its try block could run. A script name needs its Script=
// prefix, hence the error for a bare Greek.
TEST(Utf16Strings, UnicodePropertyEscapes) {
  // Several characters are picked because near-identical properties disagree on them: U+30FC is
  // shared by Hiragana and Katakana through Script_Extensions yet has neither as its Script,
  // U+0345 is alphabetic though a combining mark, and # is Emoji without Emoji_Presentation. The
  // \P{L} replacement gives the emoji a single dot, since it is consumed as one code point.
  const EvalCase cases[] = {
      {R"~(/^\p{Script=Greek}+$/u.test('αβγ') + ',' + /\p{sc=Grek}/u.test('a'))~", "true,false"},
      {R"~(/\p{Script_Extensions=Hira}/u.test('\u30FC') + ',' + /\p{Script=Hira}/u.test('\u30FC') + ',' + /\p{scx=Kana}/u.test('\u30FC'))~", "true,false,true"},
      {R"~(/^\p{L}+$/u.test('aé中\u{10400}') + ',' + /\p{L}/u.test('1'))~", "true,false"},
      {R"~(/\p{Lu}/u.test('É') + ',' + /\p{Lu}/u.test('é') + ',' + /\p{Lt}/u.test('\u1F88'))~", "true,false,true"},
      {R"~(/\p{General_Category=Letter}/u.test('x') + ',' + /\p{gc=Nd}/u.test('\u0663') + ',' + /\p{Decimal_Number}/u.test('x'))~", "true,true,false"},
      {R"~(/\p{Alphabetic}/u.test('\u0345') + ',' + /\p{Alpha}/u.test('1'))~", "true,false"},
      {R"~(/\p{Emoji}/u.test('\u{1F600}') + ',' + /\p{Emoji_Presentation}/u.test('#') + ',' + /\p{Emoji}/u.test('#'))~", "true,false,true"},
      {R"~(/\p{White_Space}/u.test('\u3000') + ',' + /\p{Zs}/u.test('\n') + ',' + /\P{White_Space}/u.test(' '))~", "true,false,false"},
      {R"~('a1\u00e9_\u{1F600}'.replace(/\P{L}/gu, '.'))~", "a.é.."},
      {R"~('ab\u{1F600}'.match(/\p{Any}/gu).length + ',' + /\p{ASCII}/u.test('\x7f') + ',' + /\p{Assigned}/u.test('\u0378'))~", "3,true,false"},
      {R"~(/[\p{N}\p{Lu}]/u.test('5') + ',' + /[^\p{L}]/u.test('a') + ',' + /[\P{L}]/u.test('a'))~", "true,false,false"},
      {R"~(/\p{L}/.test('p{L}') + ',' + /\p{L}/.test('a'))~", "true,false"},
      {R"~((() => { try { new RegExp('\\p{Foo}', 'u'); return 'ok'; } catch (e) { return e.name; } })())~", "SyntaxError"},
      {R"~((() => { try { new RegExp('\\p{Script=Foo}', 'u'); return 'ok'; } catch (e) { return e.name; } })())~", "SyntaxError"},
      {R"~((() => { try { new RegExp('\\p{Greek}', 'u'); return 'ok'; } catch (e) { return e.name; } })())~", "SyntaxError"},
      {R"~(/\p{Ideographic}/u.test('中') + ',' + /\p{ID_Start}/u.test('$') + ',' + /\p{ID_Continue}/u.test('1'))~", "true,false,true"},
  };
  expect_results(cases);
}

}  // namespace
