// The Array-like methods of typed-array views, each case checked against node
// (the expected texts are node's output for the same script).
#include "../../dom/core/dom_test_util.h"
#include "core_js/builtins/typed_arrays.h"
#include "typed_arrays_test_util.h"

namespace {

using ta_test::check_cases;

// Runs short scripts against typed-array views and compares the text of each result with the
// expected one. Most tests hand a table of script and text pairs to `check_cases`, grouped by the
// kind of method: joining, callbacks, searching, ordering and iteration. The last two take another
// path, one through a page with a canvas and one through `compile_and_run` with an extra native
// that detaches a buffer. Several rows put a view's own method beside the `Array.prototype` one,
// because the two differ in result type and order.
TEST(TypedArrayMethods, JoinAndText) {
  // Values are converted when stored, so the clamped view holds 255 for 300 and 0 for -4 before
  // anything is joined. A separator of undefined means the comma, but null is used as the text
  // `null` and 0 as `0`, giving `1null2` and `102`. `toSorted` must leave `u` as it was and still
  // return a `Uint8Array`.
  check_cases({
      {"new Uint8ClampedArray([1, 2, 300, -4]).join()",
       "1,2,255,0"},
      {"new Uint8Array([1, 2, 3]).join(' - ')",
       "1 - 2 - 3"},
      {"new Float64Array([-0, 0.5, NaN, Infinity, 1e21]).join()",
       "0,0.5,NaN,Infinity,1e+21"},
      {"new BigInt64Array([1n, -2n]).join(';')",
       "1;-2"},
      {"new Uint8Array(0).join()",
       ""},
      {"String(new Int16Array([7, -8]))",
       "7,-8"},
      {"var u = new Uint8Array([3, 1, 2]); var v = u.toSorted(); u.join() + ' ' + v.join() + ' ' + (v instanceof Uint8Array)",
       "3,1,2 1,2,3 true"},
      {"new Uint8Array([1, 2, 3]).slice(-2).join() + ' ' + new Uint8Array([1, 2, 3]).subarray(1).join() + ' ' + new Uint8Array(3).fill(4, 1).join()",
       "2,3 2,3 0,4,4"},
      {"var u = new Uint8Array(4); u.set([9, 8], 1); u.join()",
       "0,9,8,0"},
      {"new Uint16Array([1000, 2]).toLocaleString()",
       "1,000,2"},
      {"Array.prototype.join.call(new Uint8Array([4, 5]), '+') + ' ' + Array.prototype.slice.call(new Uint8Array([4, 5, 6]), 1).join()",
       "4+5 5,6"},
      {"(function () { try { Uint8Array.prototype.join.call([1, 2]); } catch (e) { return e.name; } })()",
       "TypeError"},
      {"new Uint8Array([1, 2]).join(null) + ' ' + new Uint8Array([1, 2]).join(undefined) + ' ' + new Uint8Array([1, 2]).join(0)",
       "1null2 1,2 102"},
  });
}

// ToUint8Clamp rounds halves to even, on construction and on element writes.
TEST(TypedArrayMethods, ClampedRoundsHalfToEven) {
  // 0.5 goes to 0, 1.5 and 2.5 both go to 2, and 253.5 and 254.5 both go to 254. 2.5000001 is no
  // tie and gives 3. NaN gives 0. The second row writes by index, so construction and assignment
  // must round alike.
  check_cases({
      {"Array.from(new Uint8ClampedArray([0.5, 1.5, 2.5, 3.5, 254.5, 253.5, 2.4999, 2.5000001, -0.5, 255.5, NaN])).join()",
       "0,2,2,4,254,254,2,3,0,255,0"},
      {"var c = new Uint8ClampedArray(2); c[0] = 2.5; c[1] = 3.5; c.join()",
       "2,4"},
  });
}

// Array.prototype's walks called on a view give plain arrays and order by text;
// only a view's own methods give views.
TEST(TypedArrayMethods, ArrayPrototypeWalksOnViews) {
  // The plain array from `Array.prototype.map` keeps 400 and 600, while the view's own `map`
  // stores them in bytes, as 144 and 88. Sorting shows the other difference: by text 10 comes
  // before 9, by number after it. The typed-array classes share one `map`, which is not the one
  // arrays use and which refuses a plain array as its receiver.
  check_cases({
      {"var u = new Uint8Array([1, 2, 3]); var m = Array.prototype.map.call(u, function (x) { return x * 200; }); "
       "Array.isArray(m) + ' ' + m.join() + ' ' + u.map(function (x) { return x * 200; }).join()",
       "true 200,400,600 200,144,88"},
      {"var f = Array.prototype.filter.call(new Int8Array([1, -2, 3]), function (x) { return x > 0; }); Array.isArray(f) + ' ' + f.join()",
       "true 1,3"},
      {"var s = Array.prototype.toSorted.call(new Uint8Array([10, 9, 1])); Array.isArray(s) + ' ' + s.join() + ' ' + "
       "Array.prototype.sort.call(new Uint8Array([10, 9, 1])).join() + ' ' + new Uint8Array([10, 9, 1]).sort().join()",
       "true 1,10,9 1,10,9 1,9,10"},
      {"(Uint8Array.prototype.map === Array.prototype.map) + ' ' + (Uint8Array.prototype.map === Int8Array.prototype.map) + ' ' + "
       "Uint8Array.prototype.filter.name + Uint8Array.prototype.filter.length",
       "false true filter1"},
      {"attempt(function () { return Uint8Array.prototype.map.call([1], function (x) { return x; }); })",
       "TypeError: this is not a typed array."},
  });
}

// A view's own enumerable properties are its elements by index, then what script
// added; the fields it keeps internally never show.
TEST(TypedArrayMethods, OwnKeysAreIndexes) {
  // JSON writes a view as an object with index keys, not in array brackets. Key listing, `for in`,
  // spread and `Object.assign` must agree on the same set, and `length` is not in it, not even for
  // `getOwnPropertyNames`.
  check_cases({
      {"JSON.stringify(Object.keys(new Uint8Array([1, 2]))) + ' ' + JSON.stringify(Object.entries(new Int8Array([-1])))",
       "[\"0\",\"1\"] [[\"0\",-1]]"},
      {"JSON.stringify(new Uint8Array([1, 2])) + ' ' + JSON.stringify({a: new Float64Array([0.5])})",
       "{\"0\":1,\"1\":2} {\"a\":{\"0\":0.5}}"},
      {"var u = new Uint8Array(2); u.extra = 'x'; var k = []; for (var i in u) k.push(i); "
       "k.join() + ' ' + JSON.stringify(Object.keys(u)) + ' ' + JSON.stringify(Object.assign({}, {...u}))",
       "0,1,extra [\"0\",\"1\",\"extra\"] {\"0\":0,\"1\":0,\"extra\":\"x\"}"},
      {"var u = new Int16Array(2); u.extra = 1; JSON.stringify(Object.getOwnPropertyNames(u))",
       "[\"0\",\"1\",\"extra\"]"},
  });
}

// Callbacks get the element, its index and the view itself. Results of `map` go through the
// element type: 100 * 2 is 200, which an `Int8Array` holds as -56, and 0.1 in a `Float32Array`
// reads back as 0.10000000149011612.
TEST(TypedArrayMethods, CallbackWalks) {
  // Without a start value `reduce` begins with the first element, so an empty view has nothing to
  // give and throws. With `x` as the start, each step adds a comma, the element and its index:
  // `x,10`, then `,21`, then `,32`. Elements are read as the walk reaches them, so the 9 stored
  // during the first callback is seen at index 2. On an empty view `every` is true and `some` is
  // false, whatever the callback returns.
  check_cases({
      {"new Int8Array([1, 2, 3]).map(function (x, i) { return x * 10 + i; }).join()",
       "10,21,32"},
      {"new Int8Array([100, 2]).map(function (x) { return x * 2; }).join() + ' ' + Object.prototype.toString.call(new Int8Array(1).map(function (x) { return x; }))",
       "-56,4 [object Int8Array]"},
      {"new Float32Array([1.5, 2.5, 3.5]).filter(function (x) { return x > 2; }).join()",
       "2.5,3.5"},
      {"new Uint8Array([5, 6]).filter(function () { return false; }).length",
       "0"},
      {"var s = []; new Uint16Array([4, 5]).forEach(function (x, i, a) { s.push(x + '@' + i + ':' + a.length); }); s.join()",
       "4@0:2,5@1:2"},
      {"var t = {k: 3}; var r = []; new Uint8Array([1]).forEach(function () { r.push(this.k); }, t); r.join()",
       "3"},
      {"new Uint8Array([1, 2, 3, 4]).reduce(function (a, b) { return a + b; })",
       "10"},
      {"new Uint8Array([1, 2, 3]).reduce(function (a, b, i) { return a + ',' + b + i; }, 'x')",
       "x,10,21,32"},
      {"new Uint8Array([1, 2, 3]).reduceRight(function (a, b) { return a + '' + b; })",
       "321"},
      {"(function () { try { new Uint8Array(0).reduce(function () {}); } catch (e) { return e.name + ': ' + e.message; } })()",
       "TypeError: Reduce of empty array with no initial value"},
      {"new Uint8Array([1, 2, 3]).find(function (x) { return x > 1; }) + ' ' + new Uint8Array([1, 2, 3]).findIndex(function (x) { return x > 1; }) + ' ' + new Uint8Array([1, 2, 3]).findLast(function (x) { return x < 3; }) + ' ' + new Uint8Array([1, 2, 3]).findLastIndex(function (x) { return x > 5; }) + ' ' + new Uint8Array([1]).find(function () { return false; })",
       "2 1 2 -1 undefined"},
      {"new Uint8Array([1, 2]).every(function (x) { return x > 0; }) + ' ' + new Uint8Array([1, 2]).some(function (x) { return x > 1; }) + ' ' + new Uint8Array(0).every(function () { return false; }) + ' ' + new Uint8Array(0).some(function () { return true; })",
       "true true true false"},
      {"var u = new Uint8Array([1, 2, 3]); var seen = []; u.forEach(function (x, i) { if (i === 0) u[2] = 9; seen.push(x); }); seen.join()",
       "1,2,9"},
      {"(function () { try { new Uint8Array(1).map(5); } catch (e) { return e.name; } })()",
       "TypeError"},
      {"typeof Uint8Array.prototype.map + ' ' + typeof Float32Array.prototype.join + ' ' + typeof Object.getPrototypeOf(Int8Array.prototype).forEach",
       "function function function"},
      {"new Uint8Array([1, 2, 3]).map(String).join('') + ' ' + new Float32Array([0.1]).map(function (x) { return x; })[0]",
       "123 0.10000000149011612"},
      {"var o = new Uint8Array([1, 2, 3]); o.findLast(function (x, i, a) { return a === o && x < 3; })",
       "2"},
  });
}

TEST(TypedArrayMethods, SearchesAndAt) {
  // Searches compare without conversion: the text `1` does not match 1, nor the number 5 the
  // BigInt 5n. `includes` finds NaN but `indexOf` does not. A negative start counts from the end,
  // so -1 on four elements starts at index 3, and a start of -Infinity means 0 for `indexOf` but
  // nothing to search for `lastIndexOf`. `at` does convert its index, so `'1'` reads element 1.
  check_cases({
      {"new Uint8Array([3, 1, 2, 1]).indexOf(1) + ' ' + new Uint8Array([3, 1, 2, 1]).indexOf(1, 2) + ' ' + new Uint8Array([3, 1, 2, 1]).indexOf(1, -1) + ' ' + new Uint8Array([3, 1]).indexOf(9) + ' ' + new Uint8Array([3, 1]).indexOf('1')",
       "1 3 3 -1 -1"},
      {"new Float64Array([NaN, 1]).includes(NaN) + ' ' + new Float64Array([NaN]).indexOf(NaN) + ' ' + new Float64Array([-0]).includes(0) + ' ' + new Uint8Array([1, 2]).includes(1, 1) + ' ' + new Uint8Array([1, 2]).includes(2, -1)",
       "true -1 true false true"},
      {"new BigInt64Array([5n, 6n]).indexOf(6n) + ' ' + new BigInt64Array([5n]).includes(5) + ' ' + new BigInt64Array([5n]).includes(5n)",
       "1 false true"},
      {"var u = new Uint8Array([7, 8, 9]); u.at(0) + ' ' + u.at(-1) + ' ' + u.at(3) + ' ' + u.at(-4) + ' ' + u.at('1')",
       "7 9 undefined undefined 8"},
      {"new Uint8Array([9, 8, 7]).lastIndexOf(9, -Infinity) + ' ' + new Uint8Array([9, 8, 7]).indexOf(7, Infinity) + ' ' + new Uint8Array([9]).indexOf(9, -Infinity)",
       "-1 -1 0"},
  });
}

// The default sort is numeric, with -0 before 0 and NaN last. Both zeros join as `0`, so the row
// divides 1 by the first element and expects -Infinity. A comparator that returns NaN counts as
// finding the elements equal.
TEST(TypedArrayMethods, OrderAndCopies) {
  // A subarray shares its storage, so reversing elements 1 to 3 through it changes `u`.
  // Overlapping `copyWithin` must act as if the source were read first: copying index 0 onwards to
  // index 2 of 1,2,3,4,5 gives 1,2,1,2,3, where a plain forward loop would end in 1,2,1. `with`
  // changes a copy, storing 300 as 44, and throws for an index equal to the length.
  check_cases({
      {"new Int32Array([10, -1, 2, 100, 9]).sort().join()",
       "-1,2,9,10,100"},
      {"new Float64Array([3, NaN, -0, 0, -Infinity, 1]).sort().join() + ' ' + (1 / new Float64Array([0, -0]).sort()[0])",
       "-Infinity,0,0,1,3,NaN -Infinity"},
      {"new Uint8Array([1, 5, 3]).sort(function (a, b) { return b - a; }).join()",
       "5,3,1"},
      {"new BigUint64Array([10n, 2n, 33n]).sort().join()",
       "2,10,33"},
      {"var u = new Uint8Array([1, 2, 3, 4]); u.reverse() === u && u.join()",
       "4,3,2,1"},
      {"var u = new Uint8Array([1, 2, 3, 4, 5]); u.subarray(1, 4).reverse(); u.join()",
       "1,4,3,2,5"},
      {"new Int16Array([1, 2, 3]).toReversed().join()",
       "3,2,1"},
      {"var u = new Uint8Array([1, 2, 3, 4, 5]); u.copyWithin(0, 3) === u && u.join()",
       "4,5,3,4,5"},
      {"var u = new Uint8Array([1, 2, 3, 4, 5]); u.copyWithin(1, 0, 3); u.join()",
       "1,1,2,3,5"},
      {"var u = new Uint8Array([1, 2, 3, 4, 5]); u.copyWithin(-2, -4, -3); u.join()",
       "1,2,3,2,5"},
      {"var u = new Uint16Array([1, 2, 3, 4, 5]); u.copyWithin(2, 0); u.join()",
       "1,2,1,2,3"},
      {"var u = new Uint8Array([7, 8, 9]); u.with(1, 300).join() + ' ' + u.join()",
       "7,44,9 7,8,9"},
      {"(function () { try { new Uint8Array(2).with(2, 1); } catch (e) { return e.name; } })()",
       "RangeError"},
      {"var u = new Uint8Array([3, 1, 2]); Array.prototype.reverse.call(u); u.join()",
       "2,1,3"},
      {"var o = new Uint8Array([1, 2, 3]); o.sort(function () { return NaN; }).join()",
       "1,2,3"},
      {"new Int8Array([5, -3, 0]).sort(function (a, b) { return a - b; }).join()",
       "-3,0,5"},
  });
}

TEST(TypedArrayMethods, Iterators) {
  // The default iterator gives the values. Each entry is an index and value pair, which the outer
  // `join` turns into text such as `0,7`.
  check_cases({
      {"var u = new Uint8Array([7, 8]); [...u.keys()].join() + ' ' + [...u.values()].join() + ' ' + [...u.entries()].join('|') + ' ' + [...u].join()",
       "0,1 7,8 0,7|1,8 7,8"},
      {"var u = new Uint8Array([7, 8]); var it = u[Symbol.iterator](); it.next().value + ' ' + it.next().value + ' ' + it.next().done",
       "7 8 true"},
      {"new Uint8Array([10, 20]).entries().next().value.join()",
       "0,10"},
  });
}

TEST(TypedArrayMethods, LastIndexOfSliceSet) {
  // An explicit undefined as the start converts to 0, so only index 0 is searched, whereas leaving
  // it out starts at the end. -4 on four elements also means index 0, which holds 3, so 1 is not
  // found. A start past the end is cut to the last index.
  check_cases({
      {"new Uint8Array([3, 1, 2, 1]).lastIndexOf(1) + ' ' + new Uint8Array([3, 1, 2, 1]).lastIndexOf(1, 2) + ' ' + new Uint8Array([3, 1, 2, 1]).lastIndexOf(1, -4) + ' ' + new Uint8Array([1, 1]).lastIndexOf(1, undefined) + ' ' + new Uint8Array([1, 1]).lastIndexOf(1, 99)",
       "3 1 -1 0 1"},
  });
}

// The pixels of a canvas, a Uint8ClampedArray, take the Array-like methods.
TEST(TypedArrayMethods, ImageDataPixels) {
  // Two untouched pixels of four bytes each give eight zeros. Adding 300 clamps to 255 in the
  // result of `map`, which shows that `map` and `filter` keep the clamped class instead of falling
  // back to plain bytes.
  EXPECT_EQ(dom_test::run("<canvas id=c width=2 height=1></canvas>",
                          "var d = document.getElementById('c').getContext('2d').getImageData(0, 0, 2, 1).data;"
                          "console.log(d.join(), d.map(function (x) { return x + 300; }).join(' '),"
                          " d.indexOf(0), Object.prototype.toString.call(d.filter(function () { return true; })));"),
            "0,0,0,0,0,0,0,0 255 255 255 255 255 255 255 255 0 [object Uint8ClampedArray]");
}

// Standard script has no global `detach`, so this adds one to the globals it is given; an entry
// already under that name is replaced.
void with_detach_native(core_js::vm::Globals& globals) {
  globals.insert_or_assign(std::string("detach"),
                           core_js::Value::native(&core_js::typed_arrays::detach_array_buffer));
}

TEST(TypedArrayMethods, DetachedBufferThrows) {
  // These cases need their own loop, because each run must be given the native that adds `detach`.
  // The expected messages name the method called, so one shared text for all methods would not
  // pass.
  const ta_test::Case cases[] = {
      {"u.join()", "TypeError: Cannot perform %TypedArray%.prototype.join on a detached ArrayBuffer"},
      {"u.map(x => x)", "TypeError: Cannot perform %TypedArray%.prototype.map on a detached ArrayBuffer"},
      {"u.indexOf(1)", "TypeError: Cannot perform %TypedArray%.prototype.indexOf on a detached ArrayBuffer"},
      {"u.sort()", "TypeError: Cannot perform %TypedArray%.prototype.sort on a detached ArrayBuffer"},
  };
  for (const auto& c : cases) {
    // The buffer is detached before the method runs, while `u` still refers to it. Each case is
    // placed as the body of an arrow function, so it has to be a single expression, and it is
    // evaluated only when `attempt` calls it.
    const std::string script = std::string(ta_test::PRELUDE) + "var u = new Uint8Array([1, 2]); detach(u.buffer); attempt(() => " +
                               std::string(c.script) + ")";
    const auto r = core_js::vm::compile_and_run(script, &with_detach_native);
    // If the run itself fails, its error text is compared instead, so the reason shows in the
    // mismatch.
    EXPECT_EQ(r ? r->display_string() : r.error(), c.expected) << c.script;
  }
}

}  // namespace
