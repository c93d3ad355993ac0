// Function.prototype.call, apply and bind, Reflect.construct, eval reached through
// a generic call and the WebAssembly call.
#include "gen_async_test_util.h"

namespace {

using namespace gen_async_test;

TEST(CallIntrinsics, CallApplyBind) {
  const Case cases[] = {
      {"function f() { 'use strict'; return [this, arguments.length] } f.call()", ",0"},
      {"function f(a, b) { return [this.v, a, b] } f.call({v: 'o'}, 1, 2)", "o,1,2"},
      {"function f(a, b) { return [this.v, a, b] } f.apply({v: 'o'}, [3, 4])", "o,3,4"},
      // Array-likes give their elements; null and nothing give none.
      {"function f() { return arguments.length } [f.apply(null, {length: 1, 0: 'x'}), f.apply(null, null), "
       "f.apply(null)]",
       "1,0,0"},
      {"function f(a, b) { return [this.v, a, b] } f.bind({v: 'o'}, 1)(2)", "o,1,2"},
      // A bound function of a bound function keeps the first `this` and all leading arguments.
      {"function f(a, b, c) { return [this.v, a, b, c] } f.bind({v: 'o'}, 1).bind({v: 'p'}, 2)(3)", "o,1,2,3"},
      {"Math.max.call(null, 1, 5) + Math.max.apply(null, [4, 9])", "14"},
      {"var b = (function () { return 1 }).bind(null); [typeof b, b()]", "function,1"},
  };
  expect_results(cases);
}

TEST(CallIntrinsics, ErrorsComeAtTheCall) {
  const Case cases[] = {
      {"var r; try { Function.prototype.call.call(5) } catch (e) { r = e.name + ': ' + e.message } r",
       "TypeError: 5 is not a function"},
      // Binding a value that cannot be called is refused at the bind, as node refuses it.
      {"var r; try { Function.prototype.bind.call(7, null) } catch (e) { r = e.name + ': ' + e.message } r",
       "TypeError: Bind must be called on a function"},
  };
  expect_results(cases);
}

TEST(CallIntrinsics, ReflectConstruct) {
  const Case cases[] = {
      {"Reflect.construct(function () { this.x = 1 }, []).x", "1"},
      {"Reflect.construct(function () { return {y: 2} }, []).y", "2"},
      {"var o = Reflect.construct(function () { this.z = 3; return 5 }, []); o.z", "3"},
      {"Reflect.construct(function (a, b) { this.s = a + b }, [2, 3]).s", "5"},
      {"Reflect.construct(function () { this.n = arguments.length }, {length: 2}).n", "2"},
      {"function C() {} Reflect.construct(C, []) instanceof C", "true"},
      // A built-in constructor object through its constructing native.
      {"String(Reflect.construct(RegExp, ['a+']))", "/a+/"},
      {"var r; try { Reflect.construct(Math.max, []) } catch (e) { r = e.name + ': ' + e.message } r",
       "TypeError: Reflect.construct target is not a constructor"},
      {"var r; try { Reflect.construct(function () {}.bind(null), []) } catch (e) { r = e.message } r",
       "Reflect.construct target is not a constructor"},
      {"var r; try { Reflect.construct(function () { throw 'x' }, []) } catch (e) { r = e } r", "x"},
      // newTarget gives the prototype, as Babel's class helpers build a subclass instance through its parent.
      {"function B() { this.b = 1 } B.prototype.hi = function () { return 'hi' }; function D() {}"
       " D.prototype = Object.create(B.prototype); var r = Reflect.construct(B, [], D);"
       " [Object.getPrototypeOf(r) === D.prototype, r.b, r.hi(), r instanceof D, r instanceof B]",
       "true,1,hi,true,true"},
      {"function P() {} P.prototype.k = 1; var e = Reflect.construct(Error, ['m'], P);"
       " [e.k, e.message, Object.getPrototypeOf(e) === P.prototype]",
       "1,m,true"},
      {"var r; try { Reflect.construct(function () {}, [], 5) } catch (e) { r = e.name + ': ' + e.message } r",
       "TypeError: 5 is not a constructor"},
  };
  expect_results(cases);
}

TEST(CallIntrinsics, EvalThroughACall) {
  const Case cases[] = {
      {"eval.call(null, '1+1')", "2"},
      {"eval.call(null, 5)", "5"},
      {"eval.call(null)", "undefined"},
      // Indirect: a fresh root scope, so a local is not seen.
      {"function f() { var x = 1; return eval.call(null, 'typeof x') } f()", "undefined"},
      {"var r; try { eval.call(null, 'throw 4') } catch (e) { r = e } r", "4"},
  };
  expect_results(cases);
}

TEST(CallIntrinsics, ClassesExtendThroughCall) {
  EXPECT_EQ(eval_text("class A { constructor(x) { this.x = x } } class B extends A { constructor() { super(7) } } "
                      "new B().x"),
            "7");
}

TEST(CallIntrinsics, WasmCallWithoutInstanceThrows) {
  EXPECT_EQ(eval_text("var r; try { __wasm_call(0, 'run', [1]) } catch (e) { r = e.name + ': ' + e.message } r"),
            "RuntimeError: wasm: no such instance");
}

}  // namespace
