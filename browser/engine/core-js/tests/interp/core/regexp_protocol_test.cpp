// The string methods that search with a pattern (match, matchAll, replace,
// search, split) hand an object argument to its Symbol.match (...) method, and
// the RegExp.prototype symbol methods work through the receiver's exec, flags,
// lastIndex and species constructor. Expected values are node's answers.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

TEST(RegExpProtocol, StringMethodsCallTheArgumentsSymbolMethod) {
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

TEST(RegExpProtocol, ReceiversExecLastIndexAndSpecies) {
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

}  // namespace
