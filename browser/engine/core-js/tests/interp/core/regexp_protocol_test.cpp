// The string methods that search with a pattern (match, matchAll, replace,
// search, split) hand an object argument to its Symbol.match (...) method, and
// the RegExp.prototype symbol methods work through the receiver's exec, flags,
// lastIndex and species constructor. RegExp values hold own properties and
// subclass prototypes, their flags are RegExp.prototype getters, and matchAll
// gives a lazy iterator. Expected values are node's answers.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

// The caller gets back whatever the symbol method returns, with no conversion or check, so the
// matchAll row can hand a plain array of two strings to Array.from. A property that is present but
// not callable, 1 or even false, is a TypeError and not a reason to fall back to the object's
// text: the last row throws although its toString would give a usable pattern.
TEST(RegExpProtocol, StringMethodsCallTheArgumentsSymbolMethod) {
  // Rows that expect an exception catch it inside the snippet and return the constructor's name,
  // with 'no' standing for a throw that did not come, so a wrong outcome still shows up as a plain
  // text difference. The ~ in the raw string delimiter lets a snippet hold a parenthesis followed
  // by a quote without ending the literal.
  const EvalCase cases[] = {
      {R"~('a-b-c'.split({ [Symbol.split](s, lim) { return s + '|' + lim; } }, 7))~", R"~(a-b-c|7)~"},
      {R"~('abc'.match({ [Symbol.match](s) { return 'm:' + s; } }))~", R"~(m:abc)~"},
      {R"~('abc'.search({ [Symbol.search](s) { return 's:' + s; } }))~", R"~(s:abc)~"},
      {R"~('abc'.replace({ [Symbol.replace](s, r) { return s + r; } }, '!'))~", R"~(abc!)~"},
      {R"~(String(Array.from('abc'.matchAll({ [Symbol.matchAll](s) { return [s, s]; } }))))~", R"~(abc,abc)~"},
      {R"~((() => { try { RegExp.prototype[Symbol.split].call(1, 'a'); return 'no'; } catch (e) { return e.constructor.name; } })())~", R"~(TypeError)~"},
      {R"~((() => { try { 'a'.split({ [Symbol.split]: 1 }); return 'no'; } catch (e) { return e.constructor.name; } })())~", R"~(TypeError)~"},
      {R"~(String.prototype.split.call({ toString() { return 'x,y'; } }, ',').length)~", R"~(2)~"},
      {R"~((() => { const o = { [Symbol.match]: false, toString() { return 'a.'; } }; try { 'xa.'.match(o); return 'no'; } catch (e) { return e.constructor.name; } })())~", R"~(TypeError)~"},
  };
  expect_results(cases);
}

TEST(RegExpProtocol, BuiltInSplitAndTheSymbolMethods) {
  // Captures are spliced in between the pieces, and a group that took no part is undefined, which
  // JSON prints as null after "A" and "and". An empty subject gives [""] when the pattern fails on
  // it and [] when the pattern matches it. In the matchAll row each item is text plus index, so
  // "1" at 1 and "2" at 3 print as 11,23.
  const EvalCase cases[] = {
      {R"~(JSON.stringify('hello'.split(new RegExp())))~", R"~(["h","e","l","l","o"])~"},
      {R"~(JSON.stringify('hello'.split(/l*/)))~", R"~(["h","e","o"])~"},
      {R"~(JSON.stringify('A<B>bold</B>and<CODE>coded</CODE>'.split(/<(\/)?([^<>]+)>/)))~", R"~(["A",null,"B","bold","/","B","and",null,"CODE","coded","/","CODE",""])~"},
      {R"~(JSON.stringify('ab'.split(/(?:)/, 1)))~", R"~(["a"])~"},
      {R"~(JSON.stringify(''.split(/a/)) + JSON.stringify(''.split(/(?:)/)))~", R"~([""][])~"},
      {R"~(typeof RegExp.prototype[Symbol.split] + typeof RegExp.prototype[Symbol.match] + typeof RegExp.prototype[Symbol.search] + typeof RegExp.prototype[Symbol.matchAll] + typeof RegExp.prototype[Symbol.replace])~", R"~(functionfunctionfunctionfunctionfunction)~"},
      {R"~(RegExp.prototype[Symbol.split].name + ',' + RegExp.prototype[Symbol.split].length + ',' + RegExp.prototype[Symbol.replace].length)~", R"~([Symbol.split],2,2)~"},
      {R"~([...'a1b2'.matchAll(/\d/g)].map(m => m[0] + m.index).join())~", R"~(11,23)~"},
  };
  expect_results(cases);
}

// The symbol methods are generic: a plain object with exec, flags and lastIndex is enough of a
// receiver. In the first row exec returns 'x' twice and then null, which ends the loop, and it
// sees lastIndex 0 at each of the three calls because lastIndex is stepped on by the method itself
// only after an empty match.
TEST(RegExpProtocol, ReceiversExecLastIndexAndSpecies) {
  // Search saves lastIndex, searches from 0 and puts the old value back, hence 5 in the second row
  // and 1 in the sticky row, where the match at 0 fails. A global match starts by resetting
  // lastIndex to 0, so /b/g finds both letters despite starting at 3. In the template row $1, $&,
  // $` and $' expand to B, b, a and c. The last row swaps RegExp.prototype.exec for a counting
  // wrapper and restores it before returning, so the replacement does not outlive the snippet.
  const EvalCase cases[] = {
      {R"~((() => { const calls = []; const o = { flags: 'g', global: true, lastIndex: 0, exec(s) { calls.push(this.lastIndex); return calls.length < 3 ? { 0: 'x', length: 1, index: calls.length } : null; } }; return JSON.stringify(RegExp.prototype[Symbol.match].call(o, 'abc')) + calls.join(':'); })())~", R"~(["x","x"]0:0:0)~"},
      {R"~((() => { const o = { lastIndex: 5, exec() { return { index: 2 }; } }; return RegExp.prototype[Symbol.search].call(o, 'abc') + ',' + o.lastIndex; })())~", R"~(2,5)~"},
      {R"~((() => { const o = { flags: '', exec(s) { return { 0: 'b', 1: 'B', length: 2, index: 1, groups: undefined }; } }; return RegExp.prototype[Symbol.replace].call(o, 'abc', '[$1$&$`$\']'); })())~", R"~(a[Bbac]c)~"},
      {R"~((() => { const o = { flags: '', exec(s) { return { 0: 'b', length: 1, index: 1, groups: { n: 'N' } }; } }; return RegExp.prototype[Symbol.replace].call(o, 'abc', '<$<n>>'); })())~", R"~(a<N>c)~"},
      {R"~('aXbXc'.replace(/x/gi, (m, i) => m + i))~", R"~(aX1bX3c)~"},
      {R"~((() => { const re = /b/g; re.lastIndex = 3; const r = 'abcb'.match(re); return r + ',' + re.lastIndex; })())~", R"~(b,b,0)~"},
      {R"~((() => { const re = /b/y; re.lastIndex = 1; return 'abcb'.search(re) + ',' + re.lastIndex; })())~", R"~(-1,1)~"},
      {R"~((() => { const re = /a/y; re.lastIndex = 1; return String('aab'.match(re)) + ',' + re.lastIndex; })())~", R"~(a,2)~"},
      {R"~((() => { try { 'a'.matchAll(/a/); return 'no'; } catch (e) { return e.constructor.name; } })())~", R"~(TypeError)~"},
      {R"~((() => { const saved = RegExp.prototype.exec; let n = 0; RegExp.prototype.exec = function (s) { n++; return saved.call(this, s); }; const r = 'abc'.replace(/b/, 'X') + 'a1b'.search(/\d/) + String('aa'.match(/a/g)); RegExp.prototype.exec = saved; return r + ':' + (n > 0); })())~", R"~(aXc1a,a:true)~"},
  };
  expect_results(cases);
}

// lastIndex is the one built-in own property: writable, but neither enumerable nor configurable.
// That is why it is missing from Object.keys, why deleting it in strict code throws, and why
// defineProperty may set its value to 3 but then fails to make it enumerable. Names such as source
// and global are found through the prototype, so hasOwnProperty is false for them while the in
// operator is true.
TEST(RegExpProtocol, OwnPropertiesOfRegExpValues) {
  // An own exec, whether assigned or defined, wins over the built-in one for test, replace, match
  // and search, and the non-global match returns exec's object untouched. A literal makes a new
  // object at each evaluation, so the k set on one result of f() is absent from the next.
  // lastIndex keeps the raw value assigned to it and is converted when exec needs it: '1' stays a
  // string until exec matches at 1 and stores 2, and 1.5 is truncated to 1. Without g or y, exec
  // leaves even -1 in place.
  const EvalCase cases[] = {
      {R"~((() => { const re = /a/g; re.foo = 1; re.lastIndex = 2; return re.foo + JSON.stringify(Object.keys(re)) + re.lastIndex; })())~",
       R"~(1["foo"]2)~"},
      {R"~(JSON.stringify(Object.getOwnPropertyNames(/a/gi)) + JSON.stringify(Object.getOwnPropertyDescriptor(/a/, 'lastIndex')))~",
       R"~(["lastIndex"]{"value":0,"writable":true,"enumerable":false,"configurable":false})~"},
      {R"~([/a/.hasOwnProperty('lastIndex'), /a/.hasOwnProperty('source'), /a/g.hasOwnProperty('global'), 'global' in /a/].join())~",
       R"~(true,false,false,true)~"},
      {R"~((() => { const re = /a/; Object.defineProperty(re, 'x', { value: 5 }); re.y = 6; return re.x + ',' + JSON.stringify(Object.keys(re)) + ',' + re.propertyIsEnumerable('x') + re.propertyIsEnumerable('y'); })())~",
       R"~(5,["y"],falsetrue)~"},
      {R"~((() => { const re = /a/; let n = 0; re.exec = function (s) { n++; return null; }; return re.test('a') + ',' + n; })())~",
       R"~(false,1)~"},
      {R"~((() => { const re = /a/; re.exec = () => ({ 0: 'zz', index: 1, length: 1 }); return 'xzzy'.replace(re, '_') + JSON.stringify('x'.match(re)) + 'abc'.search(re); })())~",
       R"~(x_y{"0":"zz","index":1,"length":1}1)~"},
      {R"~((() => { const re = /b/; Object.defineProperty(re, 'exec', { value: () => null }); return String(re.test('b')) + 'abc'.search(re); })())~",
       R"~(false-1)~"},
      {R"~((() => { const re = /a/; re.z = 1; const had = 'z' in re; delete re.z; return had + ',' + re.z + ',' + ('z' in re); })())~",
       R"~(true,undefined,false)~"},
      {R"~((() => { 'use strict'; try { delete /a/.lastIndex; return 'kept'; } catch (e) { return e.constructor.name; } })())~",
       R"~(TypeError)~"},
      {R"~((() => { function f() { return /a/; } const a = f(); a.k = 1; return a.k + ',' + f().k; })())~",
       R"~(1,undefined)~"},
      {R"~((() => { const re = /a/; Object.defineProperty(re, 'g', { get() { return this.source + '!'; } }); return re.g; })())~",
       R"~(a!)~"},
      {R"~((() => { const re = /a/; re[Symbol.iterator] = 4; re[0] = 5; return re[Symbol.iterator] + re[0]; })())~",
       R"~(9)~"},
      {R"~((() => { const re = /a/g; Object.defineProperty(re, 'lastIndex', { value: 3 }); try { Object.defineProperty(re, 'lastIndex', { enumerable: true }); return 'no'; } catch (e) { return re.lastIndex + e.constructor.name; } })())~",
       R"~(3TypeError)~"},
      {R"~((() => { const re = /a/g; re.lastIndex = 'x'; const a = re.lastIndex; re.lastIndex = '1'; const b = typeof re.lastIndex + re.exec('aa').index + re.lastIndex; return a + b; })())~",
       R"~(xstring12)~"},
      {R"~((() => { const re = /b/; re.lastIndex = -1; re.exec('b'); const kept = re.lastIndex; const g = /b/g; g.lastIndex = 1.5; g.exec('abb'); return kept + ',' + g.lastIndex; })())~",
       R"~(-1,2)~"},
  };
  expect_results(cases);
}

// An overridden exec has to be called once per attempt, including the one that fails: replacing
// the three a's of 'banana' takes four calls, and so does the global match. The counter lives on
// the instance, so matchAll, which works on a copy made through the species constructor, does not
// disturb the 4 that was already read.
TEST(RegExpProtocol, SubclassesOfRegExp) {
  // In the species row made reaches 3: one for the explicit new, one for the splitter that split
  // builds and one for the copy that matchAll builds. The printed 23 is therefore two matches in
  // 'abab' followed by three constructions. An overriding Symbol.replace or Symbol.split takes
  // over the whole operation, so its return value is the result. A subclass without a constructor
  // passes on no arguments and gets the empty pattern's source, (?:).
  const EvalCase cases[] = {
      {R"~((() => { class R extends RegExp { constructor(s, f) { super(s, f); this.tag = 'r'; } } const r = new R('a', 'g'); return [r instanceof R, r instanceof RegExp, r.tag, r.global, r.source, r.flags, String(r), Object.getPrototypeOf(r) === R.prototype, r.constructor === R].join(); })())~",
       R"~(true,true,r,true,a,g,/a/g,true,true)~"},
      {R"~((() => { class R extends RegExp { exec(s) { this.calls = (this.calls || 0) + 1; return super.exec(s); } } const r = new R('a', 'g'); const out = 'banana'.replace(r, 'o'); return out + r.calls; })())~",
       R"~(bonono4)~"},
      {R"~((() => { class R extends RegExp { exec(s) { this.calls = (this.calls || 0) + 1; return super.exec(s); } } const r = new R('n'); return r.test('banana') + ',' + r.calls + ',' + 'banana'.search(r) + ',' + r.calls; })())~",
       R"~(true,1,2,2)~"},
      {R"~((() => { class R extends RegExp { exec(s) { this.calls = (this.calls || 0) + 1; return super.exec(s); } } const r = new R('a', 'g'); return JSON.stringify('banana'.match(r)) + r.calls + [...'banana'.matchAll(r)].map(m => m.index).join(); })())~",
       R"~(["a","a","a"]41,3,5)~"},
      {R"~((() => { class S extends RegExp { [Symbol.replace](s) { return 'replaced:' + s; } [Symbol.split]() { return ['custom']; } } return 'abc'.replace(new S('b'), 'x') + JSON.stringify('a,b'.split(new S(','))); })())~",
       R"~(replaced:abc["custom"])~"},
      {R"~((() => { let made = 0; class R extends RegExp { constructor(...a) { super(...a); made++; } } const r = new R('b', 'g'); const parts = 'abcb'.split(r); const n = [...'abab'.matchAll(r)].length; return JSON.stringify(parts) + n + made; })())~",
       R"~(["a","c",""]23)~"},
      {R"~((() => { class Q extends RegExp {} const q = new Q(); return q.source + (q instanceof Q) + (/a/ instanceof Q); })())~",
       R"~((?:)truefalse)~"},
  };
  expect_results(cases);
}

TEST(RegExpProtocol, FlagAccessorsArePrototypeGetters) {
  // The logging row records the first letter of each property as it is read. The order of reading,
  // with sticky between the two names that start with u, differs from the alphabetical order of
  // the letters in the result, and both are observable. Redefining the global getter also changes
  // flags to g, which shows that flags goes through the property; the saved descriptor is put back
  // before the final /a/.global. In source, a slash is escaped outside a character class but not
  // inside one, and a newline becomes \n.
  const EvalCase cases[] = {
      {R"~(typeof Object.getOwnPropertyDescriptor(RegExp.prototype, 'global').get + ',' + RegExp.prototype.source + ',' + RegExp.prototype.global + ',' + RegExp.prototype.flags + ',')~",
       R"~(function,(?:),undefined,,)~"},
      {R"~(Object.getOwnPropertyDescriptor(RegExp.prototype, 'flags').get.call({ global: true, sticky: 1, hasIndices: 0, unicode: 'x' }))~",
       R"~(guy)~"},
      {R"~((() => { const log = []; const o = {}; for (const k of ['hasIndices', 'global', 'ignoreCase', 'multiline', 'dotAll', 'unicode', 'unicodeSets', 'sticky']) Object.defineProperty(o, k, { get() { log.push(k[0]); return true; } }); const f = Object.getOwnPropertyDescriptor(RegExp.prototype, 'flags').get.call(o); return f + ' ' + log.join(''); })())~",
       R"~(dgimsuvy hgimdusu)~"},
      {R"~((() => { const out = []; for (const [k, v] of [['flags', 1], ['global', {}], ['source', {}], ['sticky', 'x']]) { try { Object.getOwnPropertyDescriptor(RegExp.prototype, k).get.call(v); out.push('no'); } catch (e) { out.push(e.constructor.name + ': ' + e.message); } } return out.join('|'); })())~",
       R"~(TypeError: RegExp.prototype.flags getter called on non-object 1|TypeError: RegExp.prototype.global getter called on non-RegExp object|TypeError: RegExp.prototype.source getter called on non-RegExp object|TypeError: RegExp.prototype.sticky getter called on non-RegExp object)~"},
      {R"~((() => { const r = /a/dgimsy; return [r.global, r.ignoreCase, r.multiline, r.dotAll, r.unicode, r.unicodeSets, r.sticky, r.hasIndices, r.flags, new RegExp('a', 'yg').flags].join(); })())~",
       R"~(true,true,true,true,false,false,true,true,dgimsy,gy)~"},
      {R"~(new RegExp('/').source + ' ' + new RegExp('[/]').source + ' ' + new RegExp('\n').source + ' ' + new RegExp('').source)~",
       R"~(\/ [/] \n (?:))~"},
      {R"~((() => { const d = Object.getOwnPropertyDescriptor(RegExp.prototype, 'global'); Object.defineProperty(RegExp.prototype, 'global', { get() { return true; }, configurable: true }); const r = /a/; const res = [r.global, r.flags].join(); Object.defineProperty(RegExp.prototype, 'global', d); return res + /a/.global; })())~",
       R"~(true,gfalse)~"},
  };
  expect_results(cases);
}

// Creating the iterator runs no match; each next() makes one exec call, as the counting row shows.
// The iterator works on a copy that took its lastIndex when matchAll was called, so setting
// re.lastIndex to 2 afterwards neither hides matches (still 3) nor gets overwritten (still 2).
TEST(RegExpProtocol, MatchAllGivesALazyIterator) {
  // After an empty match the position has to move on, or the iterator would never finish: 'ab'
  // gives 0,1,2. With the u flag the step is a whole code point, so the emoji's two units take it
  // from 0 to 2. The check for a global pattern belongs to the string method; calling
  // /b/[Symbol.matchAll] directly is allowed and yields one match. A string argument is compiled
  // as a pattern, so '.' matches all four characters of 'a.b.'.
  const EvalCase cases[] = {
      {R"~((() => { const it = 'abab'.matchAll(/a/g); return [Array.isArray(it), typeof it.next, it[Symbol.toStringTag], Object.prototype.toString.call(it), it[Symbol.iterator]() === it].join(); })())~",
       R"~(false,function,RegExp String Iterator,[object RegExp String Iterator],true)~"},
      {R"~((() => { const it = 'abab'.matchAll(/a/g); const a = it.next(), b = it.next(), c = it.next(); return [a.value.index, a.done, b.value.index, c.value, c.done].join(); })())~",
       R"~(0,false,2,,true)~"},
      {R"~((() => { const P = Object.getPrototypeOf('x'.matchAll(/x/g)); return Object.getOwnPropertyNames(P).join() + Object.getPrototypeOf(P).hasOwnProperty(Symbol.iterator) + P.next.name + P.next.length; })())~",
       R"~(nexttruenext0)~"},
      {R"~((() => { try { 'x'.matchAll(/x/); return 'no'; } catch (e) { return e.constructor.name + ': ' + e.message; } })())~",
       R"~(TypeError: String.prototype.matchAll called with a non-global RegExp argument)~"},
      {R"~((() => { const re = /a/g; const it = 'aaa'.matchAll(re); re.lastIndex = 2; return [...it].length + ',' + re.lastIndex; })())~",
       R"~(3,2)~"},
      {R"~((() => { let calls = 0; const re = /a/g; const it = 'aaa'.matchAll(re); const saved = RegExp.prototype.exec; RegExp.prototype.exec = function (s) { calls++; return saved.call(this, s); }; it.next(); const first = calls; RegExp.prototype.exec = saved; return first; })())~",
       R"~(1)~"},
      {R"~([...'ab'.matchAll(/(?:)/g)].map(m => m.index).join() + '|' + [...'\u{1F600}x'.matchAll(/(?:)/gu)].map(m => m.index).join() + '|' + [.../b/[Symbol.matchAll]('abcb')].length)~",
       R"~(0,1,2|0,2,3|1)~"},
      {R"~((() => { const it = 'x'.matchAll(/x/g); try { it.next.call({}); return 'no'; } catch (e) { return e.constructor.name + ': ' + e.message; } })())~",
       R"~(TypeError: Method %RegExpStringIterator%.prototype.next called on incompatible receiver #<Object>)~"},
      {R"~([...'a.b.'.matchAll('.')].length + ',' + Array.from('aXbX'.matchAll(/X/g), m => m.index).join())~",
       R"~(4,1,3)~"},
  };
  expect_results(cases);
}

// Four kinds of object times five methods give the twenty results of the first row. Functions and
// arrays carry the symbol method themselves, while the class instance and the Object.create result
// find it on their prototype. The number after the colon counts arguments: replace and split
// forward their second one, the other three drop the 'x'.
TEST(RegExpProtocol, AnyObjectPatternDispatches) {
  // A symbol property that is null or undefined counts as absent, so those objects fall back to
  // toString. null is searched for as the text null, but undefined leaves split with the whole
  // string and match with an empty match, which explains the double space before a_b. Replacing
  // the empty string inserts at each boundary with replaceAll and only at the start with replace.
  // A replacer function gets the match, the captures, the index, the subject and, if there are
  // named groups, the groups object.
  const EvalCase cases[] = {
      {R"~((() => { const out = []; for (const make of [() => function () {}, () => [], () => new (class {})(), () => Object.create({})]) { for (const m of ['replace', 'split', 'search', 'match', 'matchAll']) { const o = make(); const holder = Array.isArray(o) || typeof o === 'function' ? o : Object.getPrototypeOf(o); holder[Symbol[m]] = function (...a) { return (this === o) + ':' + a.length; }; out.push('subj'[m](o, 'x')); } } return out.join(' '); })())~",
       R"~(true:2 true:2 true:1 true:1 true:1 true:2 true:2 true:1 true:1 true:1 true:2 true:2 true:1 true:1 true:1 true:2 true:2 true:1 true:1 true:1)~"},
      {R"~('anullb'.replace(null, 'X') + ' ' + 'a,b'.split(undefined) + ' ' + 'xnull'.search(null) + ' ' + 'undefined'.match(undefined) + ' ' + 'aundefinedb'.replaceAll(undefined, '_'))~",
       R"~(aXb a,b 1  a_b)~"},
      {R"~((() => { const o = { [Symbol.replace]: null, toString() { return 'b'; } }; const p = { [Symbol.split]: undefined, toString() { return ','; } }; return 'abc'.replace(o, 'X') + JSON.stringify('a,b'.split(p)); })())~",
       R"~(aXc["a","b"])~"},
      {R"~((() => { try { 'abc'.search({ [Symbol.search]: 1 }); return 'no'; } catch (e) { return e.constructor.name; } })())~",
       R"~(TypeError)~"},
      {R"~((() => { Function.prototype[Symbol.match] = function () { return 'fnproto'; }; const r = 'x'.match(function () {}); delete Function.prototype[Symbol.match]; return r; })())~",
       R"~(fnproto)~"},
      {R"~((() => { try { 'x'.replaceAll(/x/, 'y'); return 'no'; } catch (e) { return e.constructor.name + ': ' + e.message; } })())~",
       R"~(TypeError: String.prototype.replaceAll called with a non-global RegExp argument)~"},
      {R"~('a,b'.replaceAll([','], ';') + 'xax'.replaceAll(/a/g, '$&$&') + '|' + 'abc'.replaceAll('', '-') + '|' + 'abc'.replace('', '-') + '|' + 'abc'.replace({ toString() { return 'b'; } }, 'X'))~",
       R"~(a;bxaax|-a-b-c-|-abc|aXc)~"},
      {R"~('ab'.replace(/(?<x>a)/g, (...a) => JSON.stringify(a)))~",
       R"~(["a","a",0,"ab",{"x":"a"}]b)~"},
  };
  expect_results(cases);
}

// match, search and matchAll compile a string argument, so a lone parenthesis or bracket is a
// SyntaxError whose message quotes the pattern. matchAll compiles with the g flag, and its message
// therefore reads /(/g where the others have no flag.
TEST(RegExpProtocol, PatternTextsThatDoNotCompileThrow) {
  // The second row holds the counterpart: split and replace take a string literally, so '(' is
  // found as plain text. A missing argument means the empty pattern, which search finds at 0 and
  // match returns as [""], and the number 1 is turned into the text 1 first.
  const EvalCase cases[] = {
      {R"~((() => { const out = []; for (const f of [() => 'ab'.match('('), () => 'x'.search('['), () => new RegExp('('), () => RegExp(')'), () => 'x'.matchAll('(')]) { try { f(); out.push('no'); } catch (e) { out.push(e.constructor.name + ': ' + e.message); } } return out.join('|'); })())~",
       R"~(SyntaxError: Invalid regular expression: /(/: Unterminated group|SyntaxError: Invalid regular expression: /[/: Unterminated character class|SyntaxError: Invalid regular expression: /(/: Unterminated group|SyntaxError: Invalid regular expression: /)/: Unmatched ')'|SyntaxError: Invalid regular expression: /(/g: Unterminated group)~"},
      {R"~(JSON.stringify('a1'.match(1)) + 'abc'.search() + JSON.stringify('abc'.match()) + JSON.stringify('a(b'.split('(')) + 'a(b'.replace('(', '_'))~",
       R"~(["1"]0[""]["a","b"]a_b)~"},
  };
  expect_results(cases);
}

}  // namespace
