// The names functions and classes take from where they are defined: the
// default of a pattern element, a named function expression's own name, class
// members and fields, and the catch clause's pattern parameter. The expected
// texts are node's.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

// A default gives its target's name only to an anonymous function or class written directly as the
// default. Parentheses alone do not matter, so cover is named, but the comma expression (0,
// function () {}) is evaluated as an ordinary value and its name stays empty. The rule holds for
// declarations, assignment patterns, parameters and loop heads alike. Empty names are compared
// with '' inside the script, so that the expected text is a visible "true".
TEST(FunctionNames, DefaultsOfPatternElements) {
  const EvalCase cases[] = {
      {"var [fn = function () {}] = []; fn.name", "fn"},
      {"var [arrow = () => {}] = []; arrow.name", "arrow"},
      {"var {cls = class {}} = {}; cls.name", "cls"},
      {"let {gen = function* () {}} = {}; gen.name", "gen"},
      {"const {cover = (function () {})} = {}; cover.name", "cover"},
      {"var {seq = (0, function () {})} = {}; seq.name === ''", "true"},
      {"var a; [a = function () {}] = []; a.name", "a"},
      {"var b; ({b = () => {}} = {}); b.name", "b"},
      {"function f([p = function () {}] = [], {q = class {}} = {}) { return p.name + q.name } f()", "pq"},
      {"var r = []; for (var [v = function () {}] of [[]]) r.push(v.name); r", "v"},
      {"var r = []; for (let {w = () => 0} of [{}]) r.push(w.name); r", "w"},
      // Only a default names; a value that was there keeps its name.
      {"function keep() {} var [k = function () {}] = [keep]; k.name", "keep"},
      // Any other conditional names nothing.
      {"var c = true ? function () {} : 0; c.name === ''", "true"},
  };
  expect_results(cases);
}

// A name written on the function or class itself wins over the variable, pattern target or
// property that receives it. The async case can read seen right after f() because an async body
// runs synchronously up to its first await, and this one has none.
TEST(FunctionNames, NamedFunctionExpressionsKeepTheirOwnName) {
  const EvalCase cases[] = {
      {"var g = function own() {}; g.name", "own"},
      {"var [h = function own() {}] = []; h.name", "own"},
      {"var o = {m: function own() {}}; o.m.name", "own"},
      {"var gen = function* own() {}; gen.name", "own"},
      {"var x; x = async function own() {}; x.name", "own"},
      // An async function expression may call itself by its name.
      {"var seen; var f = async function self() { seen = typeof self }; f(); seen", "function"},
      {"var k = class Own {}; k.name", "Own"},
  };
  expect_results(cases);
}

// Accessor functions carry a get or set prefix and are fetched through their property descriptors,
// since reading the property would run the getter instead. A symbol key gives its description in
// brackets, or an empty name when it has none, and a private member keeps its # sign. Fields name
// anonymous functions and classes as pattern defaults do, so the one called named keeps its own
// name.
TEST(FunctionNames, ClassMembersAndFields) {
  const EvalCase cases[] = {
      {"class A { foo() {} } A.prototype.foo.name", "foo"},
      {"class A { get b() { return 1 } } Object.getOwnPropertyDescriptor(A.prototype, 'b').get.name", "get b"},
      {"class A { static set c(v) {} } Object.getOwnPropertyDescriptor(A, 'c').set.name", "set c"},
      {"var k = 'zz'; class A { [k]() {} } A.prototype.zz.name", "zz"},
      {"var s = Symbol('desc'); class A { static [s]() {} } A[s].name", "[desc]"},
      {"var s = Symbol(); class A { [s]() {} } A.prototype[s].name === ''", "true"},
      {"class A { [Symbol.iterator]() {} } A.prototype[Symbol.iterator].name", "[Symbol.iterator]"},
      {"class A { #m() {} static n() { return new A().#m.name } } A.n()", "#m"},
      {"class A { static f = function () {} } A.f.name", "f"},
      {"class A { g = () => {} } new A().g.name", "g"},
      {"class A { static c = class {} } A.c.name", "c"},
      {"class A { static #p = function () {}; static n() { return A.#p.name } } A.n()", "#p"},
      {"class A { static own = function named() {} } A.own.name", "named"},
  };
  expect_results(cases);
}

// The pattern is applied before the block runs, defaults included: for a thrown {}, d becomes 4,
// the missing e becomes [5] and so f is 5, which adds up to 9. Taking a thrown null or undefined
// apart raises a TypeError in the catch clause itself. Its own try no longer covers that, so the
// outer try is needed to observe it.
TEST(CatchPatterns, BindTheThrownValue) {
  const EvalCase cases[] = {
      {"var r; try { throw {a: 1, b: 2} } catch ({a, b}) { r = a + b } r", "3"},
      {"var r; try { throw [1, 2, 3] } catch ([x, , ...rest]) { r = [x, rest] } r", "1,3"},
      {"var r; try { throw {} } catch ({d = 4, e: [f] = [5]}) { r = d + f } r", "9"},
      {"var r; try { throw [] } catch ([fn = function () {}]) { r = fn.name } r", "fn"},
      // The bindings are the catch block's: the names stay inside it.
      {"try { throw {p: 1} } catch ({p}) {} typeof p", "undefined"},
      {"var r; try { throw {q: 1} } catch ({q}) { q = 2; r = q } r", "2"},
      {"var r; try { try { throw null } catch ({a}) {} } catch (e) { r = e.name } r", "TypeError"},
      {"var r; try { try { throw undefined } catch ({}) {} } catch (e) { r = e.name } r", "TypeError"},
  };
  expect_results(cases);
}

// These are errors of parsing, so each snippet goes through eval; written directly, it would keep
// the whole script from running. The var case is particular to patterns: with a plain parameter,
// as in catch (a) { var a }, browsers accept the redeclaration.
TEST(CatchPatterns, RedeclaringAParameterNameInTheBlockIsASyntaxError) {
  const EvalCase cases[] = {
      {"var r; try { eval('try {} catch ({a}) { let a }') } catch (e) { r = e.name } r", "SyntaxError"},
      {"var r; try { eval('try {} catch ([a]) { var a }') } catch (e) { r = e.name } r", "SyntaxError"},
      {"var r; try { eval('try {} catch ([a, a]) {}') } catch (e) { r = e.name } r", "SyntaxError"},
  };
  expect_results(cases);
}

// An empty pattern binds nothing but still checks its value. Only null and undefined are refused,
// including the undefined of a missing argument, while primitives such as 0, '' and false pass.
TEST(EmptyObjectPatterns, RequireAnObjectCoercibleValue) {
  const EvalCase cases[] = {
      {"var r; try { var {} = null } catch (e) { r = e.name } r", "TypeError"},
      {"var r; try { (function ({}) {})() } catch (e) { r = e.name } r", "TypeError"},
      {"var r; try { ({} = undefined) } catch (e) { r = e.name } r", "TypeError"},
      {"var {} = 0; let {} = ''; ({} = false); 'ok'", "ok"},
  };
  expect_results(cases);
}

}  // namespace
