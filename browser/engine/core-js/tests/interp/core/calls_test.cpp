// Calls, function entry, closures, construction with new, Vm::call and the
// callable objects of the standard library.
#include "interp_test_util.h"
#include "core_js/builtins/promise.h"
#include "core_js/interp/exec.h"
#include "core_js/host/event_queues.h"

namespace {

using namespace interp_test;
using core_js::vm::make_object;
using core_js::vm::NativeResult;

NativeResult answer_call(const Value&, std::span<const Value>) { return Value::string("call"); }
NativeResult answer_construct(const Value&, std::span<const Value>) { return Value::string("construct"); }
NativeResult count_args(const Value& self, std::span<const Value> args) {
  return Value::string(self.display_string() + "/" + std::to_string(args.size()));
}

TEST(Calls, ArgumentsThisAndParameters) {
  const EvalCase cases[] = {
      {"function f(a, ...r) { return [a, r.length, arguments.length] } f(1, 2, 3)", "1,2,3"},
      {"function f(a, b, ...r) { return [r.length, b === undefined] } f(1)", "0,true"},
      {"function f(a) { arguments[0] = 9; return a } f(1)", "1"},
      {"function f(a) { a = 9; return arguments[0] } f(1)", "1"},
      {"function f(arguments) { return arguments } f(4)", "4"},
      {"function f(a, a) { return a } f(1, 2)", "2"},
      {"function s() { return this } s() === globalThis", "true"},
      {"function t() { 'use strict'; return this } t()", "undefined"},
      {"var o = {v: 7, m: function () { return this.v }}; o.m()", "7"},
      {"function f() { var a = () => [this.v, arguments[0]]; return a(9) } var o = {v: 1, f: f}; o.f(2)", "1,2"},
      {"function f() { return function () { return typeof this } } f()()", "object"},
  };
  expect_results(cases);
}

// Function entry binds "this" and "arguments" only for a body that names them
// (nested arrow functions and direct eval included); every call path must still
// see the same values.
TEST(Calls, ImplicitBindingsOnlyWhereNamed) {
  const EvalCase cases[] = {
      {"function f(a, b, c) { return [a, b, c] } f(1, 2)", "1,2,"},
      {"var o = {v: 1, m: function (a) { return this.v + a }}; o.m(2)", "3"},
      {"function f() { return eval('arguments.length') } f(1, 2, 3)", "3"},
      {"function f() { return eval('this') } f() === globalThis", "true"},
      {"function o() { function i() { return arguments.length } return i() } o(1, 2)", "0"},
      {"function o() { var a = () => () => arguments[1]; return a()() } o(1, 2)", "2"},
      {"function o() { return (() => this)() } o.call('s') + ''", "s"},
      {"[2, 1, 3].sort(function () { return arguments[0] - arguments[1] })", "1,2,3"},
      {"var r = []; [1].forEach(function () { r.push(this === globalThis) }); r", "true"},
      {"function f(a, b) { return [a, b, arguments.length] } f.bind(null, 1)(2)", "1,2,2"},
      {"function C() { return } new C() instanceof C", "true"},
      {"function D() { this.n = arguments.length } new D(1, 2).n", "2"},
      {"var w = {arguments: 5}; function f() { with (w) return arguments } f()", "5"},
      {"function* g() { yield arguments.length } g(1, 2).next().value", "2"},
      {"function f() { var g = function () { return this }; return g() === globalThis } f()", "true"},
  };
  expect_results(cases);
}

// A returning call's scope is reused by the next call when nothing kept it: no
// binding, value or parent of an earlier call may show through, whichever
// function (other parameters, duplicates, rest, implicit bindings) reuses it, and
// a scope a closure kept stays its own.
TEST(Calls, ReusedScopesStartClean) {
  const EvalCase cases[] = {
      {"var y = 'outer'; function f(a) { var r = typeof y; if (a) { var y = a; } return r }"
       " [f(1), f(0), f(2)].join()",
       "undefined,undefined,undefined"},
      {"function f(a) { var t = a; return t } function g(b, c) { return [b, c, typeof t] }"
       " f(1); g(2); f(3); g(4, 5)",
       "4,5,undefined"},
      {"function f(a, b) { return [a, b] } f(1, 2); f(3) + ''", "3,"},
      {"function f(a, a) { return a } function g(x, y) { return y } g(1, 2); f(3); g(4, 5); f(6, 7)", "7"},
      {"function f(a, ...r) { return r.length } function g(a, b, c) { return c } g(1, 2, 3); f(1); g(1, 2, 3);"
       " [f(1, 2), g(9)] + ''",
       "1,"},
      {"function f() { return arguments.length } function g(a) { return this === globalThis } f(1, 2); g(); f(3);"
       " [f(), g(1)] + ''",
       "0,true"},
      {"function mk(n) { return function () { return n } } var a = mk(1); function f(n) { return n } f(2);"
       " var b = mk(3); f(4); [a(), b()] + ''",
       "1,3"},
      {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } fib(15)", "610"},
      {"function f(n) { if (n > 0) throw n; return n } var c = 0; for (var i = 0; i < 3; i++)"
       " { try { f(i) } catch (e) { c += e } } c + f(0)",
       "3"},
      {"var a = [5, 3, 4, 1, 2]; a.sort(function (x, y) { var d = x - y; return d }); a + ''", "1,2,3,4,5"},
  };
  expect_results(cases);
}

// A call binds its scope from the function's layout (implicit names, parameters,
// the names the body declares first) and starts past those declarations; a
// scope reused from another function, or from a construction of the same one,
// must still hold exactly this call's names and values.
TEST(Calls, ScopeLayouts) {
  const EvalCase cases[] = {
      {"function f(a) { var a; return a } f(3)", "3"},
      {"function f(a) { function a() {} return typeof a } f(1)", "function"},
      {"function f(a) { var b; return [a, b] } f(1, 2) + ''", "1,"},
      {"function f() { var v = g(); return v; function g() { return 5 } } f()", "5"},
      {"function f(n) { let k = n; const c = 2; return k * c } f(1) + f(4)", "10"},
      {"var x = 'out'; function f(a) { var x = a; return x } function g(a) { return x } f(1); g(2); f(3); g(4)", "out"},
      {"function f(a) { var x = a; var y; return [x, y] } f(1); f(2) + ''", "2,"},
      {"function f(a) { var s = 0; for (var i = 0; i < a; i++) s += i; return s } f(3) + f(4)", "9"},
      {"function mk(a) { var v = a; return function () { return v } } var p = mk(1), q = mk(2); [p(), q()] + ''",
       "1,2"},
      {"function C(a) { var t = a * 2; this.t = t } var o = {m: function (a) { var t = this.k; return t + a }, k: 1};"
       " var r = []; for (var i = 0; i < 3; i++) { r.push(new C(i).t, o.m(i)) } r + ''",
       "0,1,2,2,4,3"},
      {"function C(a) { var n = arguments.length; this.n = n + a } new C(1, 2).n + new C(5).n", "9"},
      {"function C() { var t = new.target === C; this.t = t } new C().t && !C.call({})", "true"},
      {"function f(a) { var r = [this === globalThis, arguments.length, a]; return r } f(1, 2) + ''", "true,2,1"},
      {"function f(a, b, c, d, e) { var g1, g2, g3, g4, g5, g6, g7, g8, g9, g10, g11, g12; g12 = a + e;"
       " return [g1, g12] } f(1, 2, 3, 4, 5); f(6, 0, 0, 0, 7) + ''",
       ",13"},
      {"var r = []; [1, 2].forEach(function (v) { var d = v * 10; r.push(d) }); r + ''", "10,20"},
      {"function f(a) { var e = eval('var z = a; z'); return [e, z] } f(1); f(2) + ''", "2,2"},
      {"function f(a) { var u; if (a) u = a; return u } f(1); f(0) === undefined", "true"},
      // `var arguments` keeps a function's arguments object; an arrow has none, so it declares a new name.
      {"function f() { var arguments; return typeof arguments + arguments.length } f(1, 2)", "object2"},
      {"function f() { var arguments = 5; return arguments } f(1)", "5"},
      {"function f() { var g = () => { var arguments; return typeof arguments }; return g() } f(1)", "undefined"},
      // A return from inside blocks leaves them and keeps the function's scope
      // for the next call, unless a closure holds a block or the scope.
      {"function f(a) { var v = a; { let b = a * 2; if (a) { return v + b } } return -1 } f(1); f(2) + f(0)", "5"},
      {"function f(a) { var v = a; { let b = a; return function () { return [v, b] } } }"
       " var p = f(1), q = f(2); f(3); [p(), q()] + ''",
       "1,1,2,2"},
      {"function f(a) { var v = a; for (let i = 0; i < 3; i++) { if (i == a) return function () { return v + i } } }"
       " var p = f(1); f(2); p()",
       "2"},
      // More functions called in turn than scopes are kept, and recursion past
      // them: each call still binds exactly its own names.
      {"var fs = []; for (var i = 0; i < 40; i++) fs.push(new Function('a', 'var x' + i + ' = a + ' + i +"
       " '; var y; return [x' + i + ', y]')); var r = 0;"
       " for (var k = 0; k < 3; k++) for (var i = 0; i < 40; i++) { var o = fs[i](k); if (o[0] !== k + i || o[1] !== undefined) r++ } r",
       "0"},
      {"function d(n, m) { var x = n; if (n > 0) { let y = d(n - 1, m); return x + y } return m }"
       " function e(a) { var z; return [a, z] } d(40, 1); e(2); d(40, 2) + e(3)[0]",
       "825"},
  };
  expect_results(cases);
}

TEST(Calls, Closures) {
  const EvalCase cases[] = {
      {"function counter() { var n = 0; return function () { return ++n } } var c = counter(); c(); c(); c()", "3"},
      {"function mk() { return function () {} } var a = mk(), b = mk(); a.p = 1; [a === b, b.p]", "false,"},
      {"var fs = []; for (var i = 0; i < 3; i++) fs[i] = (function (j) { return function () { return j } })(i);"
       "fs[0]() + fs[1]() + fs[2]()",
       "3"},
      {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } fib(15)", "610"},
      {"function outer() { var x = 'o'; function inner() { return x } return inner } outer()()", "o"},
  };
  expect_results(cases);
}

TEST(Calls, NotAFunction) {
  const EvalCase cases[] = {
      {"var f; f()", "Uncaught TypeError: f is not a function (undefined)"},
      {"var o = {}; o()", "Uncaught TypeError: o is not a function ([object Object])"},
      {"var o = {}; o.m()", "Uncaught TypeError: o.m is not a function (undefined)"},
      {"var n = 5; var r_; try { n() } catch (e) { r_ = e.name } r_", "TypeError"},
  };
  expect_results(cases);
  OpBuilder b;
  b.op(OpCode::PushUndef);
  b.call(0);
  Vm vm;
  EXPECT_EQ(text(vm.exec(b.ops(), 0, {}, Env::root())), "thrown TypeError: undefined is not a function");
}

TEST(Calls, SpreadCallsTakeOnlyArrays) {
  OpBuilder b;
  const auto skip = b.jump(OpCode::Jump);
  const auto body = b.here();
  b.load("arguments");
  b.add(Op::named(OpCode::GetMember, RcStr("length")));
  b.op(OpCode::Return);
  b.patch_here(skip);
  b.function(body);
  b.num(5);
  b.op(OpCode::CallSpread);
  Vm vm;
  EXPECT_EQ(text(vm.exec(b.ops(), 0, {}, Env::root())), "0");
  EXPECT_EQ(eval_text("function f() { return arguments.length } f(...[1, 2, 3])"), "3");
}

TEST(Calls, CallableObjects) {
  Snippets s;
  s.vm.globals.insert_or_assign(
      "H", make_object(core_js::vm::BorrowedPairs{{"__construct__", Value::native(&answer_construct)},
                                                  {"__call__", Value::native(&answer_call)}}));
  s.vm.globals.insert_or_assign("C", make_object(core_js::vm::BorrowedPairs{
                                         {"__construct__", Value::native(&answer_construct)}}));
  s.vm.globals.insert_or_assign("S", make_object(core_js::vm::BorrowedPairs{
                                         {"__strctor__", Value::boolean(true)}, {"__call__", Value::native(&count_args)}}));
  EXPECT_EQ(s.eval("H()"), "call");
  EXPECT_EQ(s.eval("new H()"), "construct");
  EXPECT_EQ(s.eval("C()"), "construct");
  // String with an object runs the object's toString as script; other arguments go to the native.
  EXPECT_EQ(s.eval("S({toString: function () { return 'ts' }})"), "ts");
  // ToString never consults valueOf: a toString giving an object gives the object's display text.
  EXPECT_EQ(s.eval("S({toString: function () { return {} }, valueOf: function () { return 4 }})"), "[object Object]");
  EXPECT_EQ(s.eval("S({'@@toPrimitive': function (h) { return h }})"), "string");
  EXPECT_EQ(s.eval("S(5)"), "undefined/1");
  EXPECT_EQ(s.eval("var r_; try { S({toString: function () { throw 'x' }}) } catch (e) { r_ = e } r_"), "x");
  // Bound functions ignore the receiver; bound arguments come first.
  EXPECT_EQ(s.eval("function f(x, y) { return [this.v, x, y] }"
                   "var b = {__bound_target__: f, __bound_this__: {v: 1}, __bound_args__: [2]};"
                   "var o = {v: 9, m: b}; o.m(3)"),
            "1,2,3");
  // Constructed, a bound function constructs its target with its bound
  // arguments in front and a new object as `this`.
  EXPECT_EQ(s.eval("function g(x, y) { return [this.v, x, y] }"
                   "var c = {__bound_target__: g, __bound_this__: {v: 1}, __bound_args__: [2]}; new c(3).join()"),
            ",2,3");
}

thread_local std::string RECORDED;
NativeResult record_args(const Value&, std::span<const Value> args) {
  RECORDED.clear();
  for (const Value& a : args) RECORDED += a.display_string() + "|";
  return Value();
}

// el.M(a, 2, c) with a DOM receiver and a recording native as M, where a's
// toString returns "T" and c's throws.
std::string dom_call(Vm& vm, const char* hint) {
  OpBuilder b;
  const auto skip = b.jump(OpCode::Jump);
  const auto returns_t = b.str("T");
  b.op(OpCode::Return);
  const auto throws = b.str("no");
  b.op(OpCode::Throw);
  b.patch_here(skip);
  b.load("el");
  b.load("rec");
  b.function(returns_t, {}, {}, "toString");
  b.add(Op::make_object({RcStr("toString")}));
  b.num(2);
  b.function(throws, {}, {}, "toString");
  b.add(Op::make_object({RcStr("toString")}));
  b.add(Op::call(OpCode::CallMethod, 3, RcStr(hint)));
  RECORDED = "-";
  EXPECT_TRUE(vm.exec(b.ops(), 0, {}, Env::root()));
  return RECORDED;
}

TEST(Calls, DomTextMethodsGetTheScriptStringOfObjects) {
  Vm vm;
  auto doc = core_js::value_repr::DocHandle::make();
  vm.globals.insert_or_assign("el", Value::dom(doc, doc.borrow_mut()->create_element("div")));
  vm.globals.insert_or_assign("rec", Value::native(&record_args));
  EXPECT_EQ(dom_call(vm, "el.append"), "T|2|[object Object]|");
  EXPECT_EQ(dom_call(vm, "document.body.insertAdjacentHTML"), "T|2|[object Object]|");
  EXPECT_EQ(dom_call(vm, "appendChild"), "[object Object]|2|[object Object]|");
  EXPECT_EQ(dom_call(vm, "el.Append"), "[object Object]|2|[object Object]|");
}

TEST(Calls, ErrorAndFunctionConstructors) {
  const EvalCase cases[] = {
      {"var e = Error('m'); [e.message, e.stack]", "m,Error: m\n    at <anonymous>"},
      {"function f() { return TypeError('t') } f().stack", "TypeError: t\n    at f\n    at <anonymous>"},
      {"new RangeError('r').name", "RangeError"},
      {"Function('a', 'b', 'return a + b')(1, 2)", "3"},
      {"new Function('return 7')()", "7"},
      {"Function()()", "undefined"},
      {"var r_; try { Function('return (') } catch (e) { r_ = typeof e.message } r_", "string"},
  };
  expect_results(cases);
  const Value args[] = {Value::string("a"), Value::string("b"), Value::string("return a + b")};
  EXPECT_EQ(core_js::vm::function_ctor_source(args), "(function anonymous(a,b\n) {\nreturn a + b\n})");
  EXPECT_EQ(core_js::vm::function_ctor_source({}), "(function anonymous(\n) {\n\n})");
}

// Built-in constructors are functions: call, apply, bind and toString are
// Function.prototype's, which run the receiver they are read from (Handlebars
// compiles templates with Function.apply, Q uncurries with Function.call), and
// Array.of and Array.from construct with a script constructor given as `this`.
// The expected values are node's (node 20 has no Iterator: those two rows follow
// the standard).
TEST(Calls, BuiltInConstructorsInheritCallApplyBind) {
  const EvalCase cases[] = {
      {"[Function.call === Function.prototype.call, Object.apply === Function.prototype.apply,"
       " Array.bind === Function.prototype.bind, Date.toString === Function.prototype.toString]",
       "true,true,true,true"},
      {"Function.apply(null, ['a', 'b', 'return a * b'])(6, 7)", "42"},
      {"Function.call(null, 'return typeof this')()", "object"},
      {"Function.bind(null, 'x', 'return x + 1')()(1)", "2"},
      {"Function.call.call(function () { return 1 })", "1"},
      {"var call = Function.call; call.apply(function (a, b) { return this.x + a + b }, [{x: 1}, 2, 3])", "6"},
      {"var slice = Function.call.bind(Array.prototype.slice); slice([1, 2, 3], 1).join()", "2,3"},
      {"[String.call(null, 5) + 1, Number.apply(null, ['5']) + 1, Boolean.call(null, 0), Array.apply(null, [3]).length]",
       "51,6,false,3"},
      {"[Array.apply(null, {length: 2}).length, RegExp.call(null, 'a', 'g').flags, Error.call(null, 'm').message]",
       "2,g,m"},
      {"[typeof Symbol.call(null, 'x'), typeof Date.call(null), Object.apply(null, [{k: 1}]).k]", "symbol,string,1"},
      {"var r_; try { Promise.call(null, function () {}) } catch (e) { r_ = e.name } r_", "TypeError"},
      {"function Foo(n) { this.n = n } var a = Array.of.apply(Foo, [1, 2]); [a instanceof Foo, a.n, a.length, a[1]]",
       "true,2,2,2"},
      {"function Bar() {} var b = Array.from.call(Bar, new Set([3, 4]), function (x) { return x * 2 });"
       " [b instanceof Bar, b.length, b[0], b[1]]",
       "true,2,6,8"},
      {"[Array.isArray(Array.of.call(null, 1)), Array.isArray(Array.from.call(undefined, [1])),"
       " Array.isArray(Array.of.call(() => 1, 5)), Array.of.call(Array, 7).length]",
       "true,true,true,1"},
      // A class's super(...) still initializes the object under construction.
      {"class E extends Error { constructor(m) { super(m); this.x = 1 } } var e = new E('hi');"
       " [e.message, e instanceof E, e instanceof Error, e.x]",
       "hi,true,true,1"},
      {"class P extends Promise {} new P(function (r) { r(1) }) instanceof P", "true"},
      {"class I extends Iterator { next() { return {done: true} } } [typeof Iterator, new I() instanceof I]",
       "function,true"},
      {"var r_; try { Iterator() } catch (e) { r_ = e.name } r_", "TypeError"},
  };
  expect_results(cases);
}

TEST(New, ScriptFunctions) {
  const EvalCase cases[] = {
      {"function A(x) { this.x = x } var a = new A(3); [a.x, typeof a]", "3,object"},
      {"async function A() { this.k = 1 } var a = new A(); [a.k, a._state]", "1,"},
      {"function T() { this.t = typeof new.target } new T().t", "function"},
      {"function T() { return typeof new.target } T()", "undefined"},
      {"var U; new U()", "Uncaught TypeError: U is not a constructor"},
      {"var U; new U(...[])", "Uncaught TypeError: undefined is not a constructor"},
      {"new (function () { this.s = arguments.length })(1, 2).s", "2"},
      {"function R(n) { this.n = n; if (n > 0) this.c = new R(n - 1) } new R(3).c.c.c.n", "0"},
  };
  expect_results(cases);
}

// Built-in methods, statics and global functions are no constructors; the
// global object answers computed reads of its globals; the statics of the
// standard namespaces and constructors are not enumerable and their constants
// are read-only (as node answers).
TEST(New, BuiltinMethodsAreNoConstructors) {
  const EvalCase cases[] = {
      {"var r_ = []; [Math.max, parseInt, Object.keys, String.prototype.at, Array.prototype.push, JSON.stringify]"
       ".forEach(function (f) { try { new f(); r_.push('made') } catch (e) { r_.push(e.name) } }); r_.join()",
       "TypeError,TypeError,TypeError,TypeError,TypeError,TypeError"},
      {"var k_ = 'Array'; [typeof globalThis[k_], globalThis['parseInt'] === parseInt]", "function,true"},
      {"[Object.keys(Math).length, Object.keys(JSON).length, Object.keys(Number).length, Object.keys(Array).length]",
       "0,0,0,0"},
      {"Math.PI = 3; var d_ = Object.getOwnPropertyDescriptor(Math, 'PI'); [Math.PI === 3, d_.writable, "
       "d_.configurable, delete Math.PI]",
       "false,false,false,false"},
      {"new Date(0).getTime() + new Map([[1, 2]]).size", "1"},
  };
  expect_results(cases);
}

TEST(New, Promises) {
  const EvalCase cases[] = {
      {"var p = new Promise(function (res) { res(5) }); [p._state, p._value]", "1,5"},
      {"var p = new Promise(function () { throw 4 }); [p._state, p._value]", "2,4"},
      // The first settlement wins.
      {"var p = new Promise(function (res, rej) { res(1); rej(2) }); [p._state, p._value]", "1,1"},
      {"new Promise(5)._state", "0"},
      {"var log = []; var p = new Promise(function (res) { res(5) }); p.then(function (v) { log.push(v) });"
       "log.length",
       "0"},
  };
  expect_results(cases);
}

TEST(New, PromiseReactionsRunInTheMicrotaskDrain) {
  Snippets s;
  ASSERT_EQ(s.eval("var log = '';"
                   "var p = new Promise(function (res) { res(5) });"
                   "var q = p.then(function (v) { log += 'a' + v; return v + 1 });"
                   "q.then(function (v) { log += 'b' + v });"
                   "var pending = new Promise(function () {});"
                   "var adopted = new Promise(function (res) { res(pending) });"
                   "new Promise(function (res, rej) { rej(7) }).then(undefined, function (e) { log += 'r' + e });"
                   "log"),
            "");
  s.vm.drain_microtasks(s.last_ops());
  EXPECT_EQ(s.vm.globals.at("log").display_string(), "a5r7b6");
  EXPECT_EQ(s.vm.globals.at("q").display_string(), "[object Promise]");
  EXPECT_EQ(core_js::vm::promise_field(s.vm.globals.at("q"), "_value").display_string(), "6");
  // Resolving with a pending promise waits for it; its outcome reaches the
  // adopting promise through a reaction job, as in node.
  const Value adopted = s.vm.globals.at("adopted");
  EXPECT_EQ(core_js::vm::promise_field(adopted, "_state").display_string(), "0");
  core_js::vm::settle_promise(s.vm.globals.at("pending"), false, Value::number(3));
  EXPECT_EQ(core_js::vm::promise_field(adopted, "_state").display_string(), "0");
  s.vm.drain_microtasks(s.last_ops());
  EXPECT_EQ(core_js::vm::promise_field(adopted, "_state").display_string(), "2");
  EXPECT_EQ(core_js::vm::promise_field(adopted, "_value").display_string(), "3");
  core_js::vm::event_loop_registries() = {};
}

TEST(VmCall, KindsAndRestoredState) {
  Snippets s;
  ASSERT_EQ(s.eval("function f(a) { return [typeof this, a] } function sf() { 'use strict'; return this } 0"), "0");
  const auto top = s.last_ops();
  const Value five = Value::number(5);
  EXPECT_EQ(text(s.vm.call(top, s.vm.globals.at("f"), Value(), std::span<const Value>(&five, 1))), "object,5");
  EXPECT_EQ(text(s.vm.call(top, s.vm.globals.at("sf"), Value::number(3), {})), "3");
  EXPECT_EQ(text(s.vm.call(top, Value::native(&count_args), Value::string("t"), {})), "t/0");
  EXPECT_EQ(text(s.vm.call(top, Value::number(1), Value(), {})), "thrown TypeError: 1 is not a function");
  const Value callable =
      make_object(core_js::vm::BorrowedPairs{{"__call__", Value::native(&answer_call)}});
  // A built-in constructor object runs its call slot (map(String) and the like).
  EXPECT_EQ(text(s.vm.call(top, callable, Value(), {})), "call");
  const Value plain = make_object(core_js::vm::BorrowedPairs{{"x", Value::number(1)}});
  EXPECT_EQ(text(s.vm.call(top, plain, Value(), {})), "thrown TypeError: [object Object] is not a function");
  // A function made by eval code lives in the eval code's op list; a failure in it
  // leaves code, top_code and depth as they were.
  ASSERT_EQ(s.eval("var boom = eval('(function boom() { throw new Error(\"b\") })'); 0"), "0");
  EXPECT_EQ(text(s.vm.call(top, s.vm.globals.at("boom"), Value(), {})), "thrown Error: b");
  EXPECT_FALSE(s.vm.code);
  EXPECT_FALSE(s.vm.top_code);
  EXPECT_EQ(s.vm.depth, 0u);
  // Without a globalThis binding a sloppy function keeps undefined as this.
  s.vm.globals.erase("globalThis");
  EXPECT_EQ(text(s.vm.call(top, s.vm.globals.at("f"), Value(), {})), "undefined,");
}

TEST(VmCall, FunctionsOfEvalCodeAndTopLevelCode) {
  const EvalCase cases[] = {
      {"eval('function ev() { return 11 }'); ev()", "11"},
      {"function top() { return 't' } eval('top()')", "t"},
      {"var g = eval('(function () { return function () { return 3 } })')(); g()", "3"},
      {"function twice(f) { return f() + f() } eval('twice(function () { return 2 })')", "4"},
  };
  expect_results(cases);
}

// Object arguments of string and number methods go through their own valueOf,
// toString or Symbol.toPrimitive, and what those throw is thrown.
TEST(Calls, NativeArgumentsUseScriptConversions) {
  const EvalCase cases[] = {
      {"var n = {valueOf() { return 2 }, toString() { return 'x' }}; [(1.2345).toFixed(n), 'hello'.slice(n), 'ab'.repeat(n), 'abc'.padStart({valueOf() { return 5 }}, '-')].join()",
       "1.23,llo,abab,--abc"},
      {"var s = {toString() { return 'l' }}; ['hello'.indexOf(s), 'hello'.lastIndexOf(s), 'hello'.includes(s), 'a'.concat({toString() { return 'b' }}), 'abc'.at({valueOf() { return -1 }})].join()",
       "2,3,true,ab,c"},
      {"var r; try { 'abc'.padStart({valueOf() { throw new Error('vo') }}) } catch (e) { r = e.message } r",
       "vo"},
  };
  expect_results(cases);
}

}  // namespace
