// Object and Proxy natives, function objects and symbols.
#include <gtest/gtest.h>

#include <thread>

#include "../../interp/core/interp_test_util.h"
#include "core_js/builtins/function.h"
#include "core_js/builtins/object_natives.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/interp/exec.h"

namespace {

using namespace interp_test;
using core_js::vm::BorrowedPairs;
using core_js::vm::make_object;

// The own keys of an object in list order, joined by spaces.
std::string own_keys(const Value& o) {
  // The list is unfiltered, so marker keys such as "__nonenum_x" appear in it. Every key is
  // followed by a space, which is why the expected texts end in one and an object without keys
  // gives an empty string.
  std::string out;
  for (const auto& p : *o.props().borrow()) out += std::string(p.first.view()) + " ";
  return out;
}

// Folds both outcomes of a native into one Value: a result is returned as it is, a throw becomes a
// string beginning with "thrown ". A test can therefore compare texts without unpacking errors.
// Without a third argument the receiver is undefined.
Value call(core_js::vm::NativeFn fn, std::vector<Value> args, Value self = Value()) {
  auto r = fn(self, args);
  return r ? *r : Value::string("thrown " + r.error().display_string());
}

// The attributes of a property are kept as extra marker keys beside it, so the key list shows them
// all. A flag missing from the descriptor counts as false: {value: 1} alone yields the nonconfig,
// nonenum and nonwritable markers.
TEST(DefineProperty, MarkerTable) {
  using core_js::vm::object_define_property;
  struct Case {
    const char* what;
    BorrowedPairs descriptor;
    // The expected list in storage order, which is part of the check: the "__nonconfig_" marker
    // comes before the property, the other markers after it. An accessor has no plain x key but
    // "__get_x" or "__set_x", and it is marked when enumerable, with "__enum_x", where a data
    // property is marked when it is not.
    const char* keys;
  };
  // Any callable will do for both the get and the set side, as no row reads or writes the property
  // afterwards.
  const Value getter = Value::native(&core_js::vm::noop_native);
  // A new property is non-configurable unless the descriptor says configurable:
  // true; the "__nonconfig_" marker says so.
  const Case cases[] = {
      {"value only: read-only, hidden", {{"value", Value::number(1)}}, "__nonconfig_x x __nonenum_x __nonwritable_x "},
      {"enumerable true", {{"value", Value::number(1)}, {"enumerable", Value::boolean(true)}}, "__nonconfig_x x __nonwritable_x "},
      {"enumerable 1 counts as true", {{"value", Value::number(1)}, {"enumerable", Value::number(1)}},
       "__nonconfig_x x __nonwritable_x "},
      {"writable false", {{"value", Value::number(1)}, {"writable", Value::boolean(false)}},
       "__nonconfig_x x __nonenum_x __nonwritable_x "},
      {"writable 0 counts as false", {{"value", Value::number(1)}, {"writable", Value::number(0)}},
       "__nonconfig_x x __nonenum_x __nonwritable_x "},
      {"configurable false: marked", {{"value", Value::number(1)}, {"configurable", Value::boolean(false)},
                                    {"enumerable", Value::boolean(true)}}, "__nonconfig_x x __nonwritable_x "},
      {"getter, enumerable", {{"get", getter}, {"enumerable", Value::boolean(true)}}, "__nonconfig_x __get_x __enum_x "},
      {"getter, enumerable 1", {{"get", getter}, {"enumerable", Value::number(1)}}, "__nonconfig_x __get_x __enum_x "},
      {"setter alone", {{"set", getter}, {"enumerable", Value::boolean(true)}}, "__nonconfig_x __set_x __enum_x "},
      {"get and set", {{"get", getter}, {"set", getter}}, "__nonconfig_x __get_x __set_x "},
      {"no value: undefined", {{"enumerable", Value::boolean(true)}, {"writable", Value::boolean(false)}},
       "__nonconfig_x x __nonwritable_x "},
  };
  for (const Case& c : cases) {
    const Value o = make_object(BorrowedPairs{});
    // The row is const and make_object takes the pairs by move, so a copy is made to be given
    // away.
    BorrowedPairs d = c.descriptor;
    const Value r = call(&object_define_property, {o, Value::string("x"), make_object(std::move(d))});
    // The native must return the very target it was given, not a copy; for objects strict equality
    // is identity.
    EXPECT_TRUE(r.strict_equals(o)) << c.what;
    EXPECT_EQ(own_keys(o), c.keys) << c.what;
  }
}

TEST(DefineProperty, OtherArgumentKinds) {
  using core_js::vm::object_define_property;
  // On an array the key "0" reaches the element itself, so after the call the array reads "2" in
  // place of 1.
  const Value arr = Value::array({Value::number(1)});
  const Value desc = make_object(BorrowedPairs{{"value", Value::number(2)}});
  EXPECT_TRUE(call(&object_define_property, {arr, Value::string("0"), desc}).strict_equals(arr));
  EXPECT_EQ(arr.display_string(), "2");
  // A target that is no object is refused, as node refuses it.
  EXPECT_EQ(call(&object_define_property, {}).display_string(),
            "thrown TypeError: Object.defineProperty called on non-object");
  // A valid key and descriptor are passed here, so the refusal can only come from the target being
  // a number.
  EXPECT_EQ(call(&object_define_property, {Value::number(5), Value::string("x"), desc}).display_string(),
            "thrown TypeError: Object.defineProperty called on non-object");
  const Value o = make_object(BorrowedPairs{});
  // With a number as descriptor the target must stay without any key, markers included. The
  // outcome of the call itself is not looked at.
  call(&object_define_property, {o, Value::string("x"), Value::number(3)});
  EXPECT_EQ(own_keys(o), "");
}

TEST(ObjectTables, Scripts) {
  // Redefining x works only while it is configurable. In the row that says so, the second call
  // also takes away the nonwritable marker, so the later write of 4 succeeds and the marker reads
  // as undefined; without configurable the same call throws. For Object.assign later sources win:
  // 'abc' sets index 0 to "a", then [1] replaces it with 1, while "b" and "c" remain, giving three
  // names.
  const EvalCase cases[] = {
      {"var o = {}; Object.defineProperty(o, 'x', {value: 1, writable: false}); o.x = 2; o.x", "1"},
      {"var o = {}; Object.defineProperty(o, 'x', {value: 1, writable: false, configurable: true});"
       " Object.defineProperty(o, 'x', {value: 3, writable: true}); o.x = 4; o.x + ' ' + o.__nonwritable_x",
       "4 undefined"},
      {"var o = {}; Object.defineProperty(o, 'x', {value: 1, writable: false});"
       " Object.defineProperty(o, 'x', {value: 3, writable: true}); o.x",
       "Uncaught TypeError: Cannot redefine property: x"},
      {"var o = {}; Object.defineProperty(o, 'x', {get: function () { return 7 }}); o.x", "7"},
      {"var o = {__frozen__: true}; Object.defineProperty(o, 'x', {value: 1}); o.x",
       "Uncaught TypeError: Cannot define property x, object is not extensible"},
      {"var a = [1]; Object.defineProperty(a, 'x', {value: 1}) === a", "true"},
      {"var t = {__frozen__: true}; Object.assign(t, {a: 1}); t.a", "1"},
      // A frozen or sealed source's mark is not copied: the target stays open.
      {"var t = {}; Object.assign(t, Object.freeze({b: 1}), Object.seal({c: 2})); t.a = 5; t.a + t.b + t.c", "8"},
      {"var p = {z: 3}; var t = Object.assign({}, {__proto_override__: p}); t.z", "3"},
      // String and array sources give their indices; null and numbers nothing.
      {"var t = Object.assign({}, 'abc', [1], null, 5); Object.getOwnPropertyNames(t).length + ' ' + JSON.stringify(t)",
       "3 {\"0\":1,\"1\":\"b\",\"2\":\"c\"}"},
      {"JSON.stringify(Object.assign({a: 1}, null, {b: 2}, 'xy'))", "{\"0\":\"x\",\"1\":\"y\",\"a\":1,\"b\":2}"},
      {"var s = new String('h\u00e9'); s.k = 1; JSON.stringify(Object.assign({}, s))", "{\"0\":\"h\",\"1\":\"\u00e9\",\"k\":1}"},
      {"var t = {a: 1}; Object.assign(t, t, {b: 2}); t.a + t.b", "3"},
      {"var n = 0; var s = {get x() { n++; return 1 }}; var t = Object.assign({}, s); n + ' ' + t.x + ' ' + n",
       "0 1 1"},
      {"Object.assign(5) + ' ' + Object.assign()", "5 undefined"},
      {"var o = {a: 1}; Object.seal(o) === o && o.__sealed__", "true"},
      {"var o = {a: 1}; Object.preventExtensions(o); o.b = 1; o.b + ' ' + o.__sealed__", "undefined true"},
      {"Object.seal(3) + ' ' + Object.preventExtensions('s') + ' ' + Object.seal()", "3 s undefined"},
      {"({}).toString()", "[object Object]"},
      {"new Number(5).valueOf() + 1", "6"},
      {"var o = {a: 1}; o.valueOf() === o", "true"},
  };
  // The seal and preventExtensions rows both read the __sealed__ mark, so the two calls share it.
  // Given a primitive they hand it back unchanged, and with no argument they give undefined.
  expect_results(cases);
}

// Here the value under test is the receiver, so it goes in as the third argument of call and the
// argument list stays empty.
TEST(ObjectToString, ClassNames) {
  using core_js::vm::object_to_string;
  EXPECT_EQ(call(&object_to_string, {}, Value::array({Value::number(1)})).display_string(), "[object Array]");
  EXPECT_EQ(call(&object_to_string, {}, make_object(BorrowedPairs{})).display_string(), "[object Object]");
  EXPECT_EQ(call(&object_to_string, {}, Value::null()).display_string(), "[object Null]");
  // An object with a "__primitive__" slot stands for a wrapper such as new Number(5);
  // object_value_of must return what the slot holds. A bare primitive receiver, as in the last
  // check, is returned as it is.
  const Value wrapper = make_object(BorrowedPairs{{"__primitive__", Value::number(5)}});
  EXPECT_EQ(call(&core_js::vm::object_value_of, {}, wrapper).display_string(), "5");
  EXPECT_EQ(call(&core_js::vm::object_value_of, {}, Value::string("s")).display_string(), "s");
}

TEST(ObjectNames, KeyFilter) {
  // Two leading underscores mark a key as internal. "_c" has only one and is kept, while "__" is
  // dropped although nothing follows the prefix.
  const Value keys[] = {Value::string("a"), Value::string("__b"), Value::string("__nonenum_a"),
                        Value::string("_c"), Value::string("__")};
  std::string kept;
  for (const Value& k : core_js::vm::own_name_filter(keys)) kept += k.display_string() + " ";
  EXPECT_EQ(kept, "a _c ");
}

TEST(ProxyTables, Construction) {
  // In the revocable row the value read before revoking is 5, from the get trap, and not the
  // target's 1. revoke() itself returns undefined, and the same read afterwards throws, which
  // gives "undefined 5 TypeError". The scripts catch their errors themselves so that the name or
  // message alone can be compared.
  const EvalCase cases[] = {
      {"var t = {a: 1}; var p = new Proxy(t, {}); p.__proxy_target__ === t", "true"},
      {"new Proxy([1, 2], {}).__proxy_target__.length", "2"},
      {"var r; try { new Proxy(function () {}, {}); r = 'made' } catch (e) { r = e.name } r", "made"},
      {"var r; try { new Proxy(1, {}) } catch (e) { r = e.name + ': ' + e.message } r",
       "TypeError: Cannot create proxy with a non-object as target or handler"},
      {"var r; try { new Proxy({}, 'h') } catch (e) { r = e.name } r", "TypeError"},
      {"var r; try { new Proxy(Object.create, {}) } catch (e) { r = e.name } r", "TypeError"},
      {"var r; try { new Proxy() } catch (e) { r = e.name } r", "TypeError"},
      {"var r = Proxy.revocable({a: 1}, {get: function () { return 5 }}); var before = r.proxy.a; var v = r.revoke(); "
       "try { r.proxy.a } catch (e) { v = v + ' ' + before + ' ' + e.name } v",
       "undefined 5 TypeError"},
      {"var r; try { Proxy.revocable(null, {}) } catch (e) { r = e.message } r",
       "Cannot create proxy with a non-object as target or handler"},
  };
  expect_results(cases);
}

// A proxy made directly through make_proxy must hold just the target and the handler, in that
// order.
TEST(ProxyLayout, TwoSlotsInOrder) {
  const Value t = make_object(BorrowedPairs{});
  const Value h = make_object(BorrowedPairs{});
  const Value args[] = {t, h};
  auto p = core_js::vm::make_proxy(args);
  ASSERT_TRUE(p);
  EXPECT_EQ(own_keys(*p), "__proxy_target__ __proxy_handler__ ");
  // A native function is refused as target, while the script function tried next is accepted, so
  // callable values are not all treated alike.
  const Value refused[] = {Value::native(&core_js::vm::noop_native), h};
  EXPECT_FALSE(core_js::vm::make_proxy(refused));
  Snippets s;
  // A script function can only come from running script, so a snippet makes it; the brackets turn
  // the declaration into an expression whose value is returned.
  auto f = s.run("(function () {})");
  ASSERT_TRUE(f);
  const Value with_function[] = {*f, h};
  EXPECT_TRUE(core_js::vm::make_proxy(with_function));
}

TEST(FunctionTables, ToStringAndSlots) {
  // toString gives the name and the parameter list, rest marker included, but leaves out the body
  // of a script function. Two symbols with the same description are different property keys:
  // storing 1 and 2 under them and adding gives 3, where a shared key would give 4.
  const EvalCase cases[] = {
      {"function f(a, b) { return a + b; } f.toString()", "function f(a, b) { }"},
      {"function g() { var x = 1 } g.toString()", "function g() { }"},
      {"function h(a, ...rest) {} h.toString()", "function h(a, ...rest) { }"},
      {"Object.create.toString()", "function create() { [native code] }"},
      {"Array.from.toString()", "function from() { [native code] }"},
      {"var F = Function.__call__; var made = F('a', 'return a'); typeof made + ' ' + made(5)",
       "function undefined"},
      {"var f = Function('a', 'b', 'return a + b'); f(2, 3)", "5"},
      {"new Function('return 7')()", "7"},
      {"typeof Symbol('d')", "symbol"},
      {"Symbol('d') === Symbol('d')", "false"},
      {"Symbol('id').description + ' ' + Symbol().description", "id "},
      {"var o = {}; var a = Symbol('k'), b = Symbol('k'); o[a] = 1; o[b] = 2; o[a] + o[b]", "3"},
  };
  expect_results(cases);
}

TEST(FunctionSource, ExactTexts) {
  // The last argument is the body and those before it are parameters, joined by a comma without a
  // space. The line breaks before the closing bracket and the closing brace matter: a line comment
  // at the end of the parameters or the body would otherwise swallow them.
  const Value three[] = {Value::string("a"), Value::string("b"), Value::string("return a + b")};
  EXPECT_EQ(core_js::vm::function_ctor_source(three), "(function anonymous(a,b\n) {\nreturn a + b\n})");
  EXPECT_EQ(core_js::vm::function_ctor_source({}), "(function anonymous(\n) {\n\n})");
  // A single argument is the body, not a parameter, and a number is turned into text first.
  const Value one[] = {Value::number(1)};
  EXPECT_EQ(core_js::vm::function_ctor_source(one), "(function anonymous(\n) {\n1\n})");
  EXPECT_EQ(call(&core_js::vm::function_to_string, {}, Value::native(&core_js::vm::noop_native)).display_string(),
            "function () { [native code] }");
  // A receiver that cannot be called is refused, as node refuses it.
  const Value refused = call(&core_js::vm::function_to_string, {}, Value::number(1));
  EXPECT_EQ(refused.display_string(), "thrown TypeError: Function.prototype.toString requires that 'this' be a Function");
}

TEST(Symbols, NumberedPerThread) {
  // A fresh thread's first symbol has the number 1.
  std::string first, second, empty, undef;
  // The symbol counter belongs to the thread, so a new thread starts from 1 however many symbols
  // other tests have made on this one. On the main thread the expected numbers would depend on the
  // order of the tests.
  std::thread worker([&] {
    // The text is copied into a std::string at once, because the view points into a Value that is
    // gone at the end of the statement. Plain strings are also all that leaves the worker.
    first = std::string(call(&core_js::vm::symbol_call, {Value::string("id")}).str().view());
    second = std::string(call(&core_js::vm::symbol_call, {Value::string("id")}).str().view());
    empty = std::string(call(&core_js::vm::symbol_call, {}).str().view());
    undef = std::string(call(&core_js::vm::symbol_call, {Value()}).str().view());
  });
  // The strings may be read only after the join, which ends the worker's writes to them.
  worker.join();
  EXPECT_EQ(first, "@@sym:1:id");
  EXPECT_EQ(second, "@@sym:2:id");
  // A symbol without a description still takes the next number, and the text after its last colon
  // is empty.
  EXPECT_EQ(empty, "@@sym:3:");
  EXPECT_EQ(undef, "@@sym:4:undefined");
}

TEST(BoundFunctions, Parts) {
  using core_js::vm::bound_parts;
  const Value target = Value::native(&core_js::vm::noop_native);
  // All three slots are present and well formed, so each part must come back as stored.
  const Value full = make_object(BorrowedPairs{{"__bound_target__", target},
                                               {"__bound_this__", Value::number(4)},
                                               {"__bound_args__", Value::array({Value::number(1)})}});
  auto parts = bound_parts(*full.props().borrow());
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->target.strict_equals(target));
  EXPECT_EQ(parts->this_value.display_string(), "4");
  EXPECT_EQ(parts->args.size(), 1u);
  // Only the target is required. With no "__bound_this__" the receiver is undefined, and a
  // "__bound_args__" that is not an array counts as no arguments.
  const Value bare = make_object(BorrowedPairs{{"__bound_target__", target}, {"__bound_args__", Value::number(1)}});
  parts = bound_parts(*bare.props().borrow());
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->this_value.is_undefined());
  EXPECT_TRUE(parts->args.empty());
  // Without "__bound_target__" the object is not a bound function, and the empty result says so.
  EXPECT_FALSE(bound_parts(*make_object(BorrowedPairs{}).props().borrow()));
}

TEST(BoundFunctions, CallsThroughBothBindings) {
  // Calling outer with 3 puts its own 2 in front, so inner receives 2 and 3; inner then puts 1 in
  // front and f runs with 1, 2, 3. The receiver is the inner binding's object, so this.t is 'in'
  // and the text is "in:123".
  Snippets s;
  // The inner binding's `this` and leading arguments come first; the outer `this` is dropped.
  auto r = s.run(
      "function f(a, b, c) { return this.t + ':' + a + b + c }"
      "var inner = {__bound_target__: f, __bound_this__: {t: 'in'}, __bound_args__: [1]};"
      "var outer = {__bound_target__: inner, __bound_this__: {t: 'out'}, __bound_args__: [2]};"
      "outer");
  ASSERT_TRUE(r);
  const Value three = Value::number(3);
  // The call passes an undefined receiver, which both bindings override.
  auto out = s.vm.call(s.last_ops(), *r, Value(), std::span<const Value>(&three, 1));
  EXPECT_EQ(text(out), "in:123");
}

TEST(CallbackAdapters, PassResultsAndThrows) {
  Snippets s;
  // Strict mode is needed here: in sloppy mode an undefined receiver would be replaced by the
  // global object and the 'u' branch would not be taken. The argument 'x' selects the throwing
  // path.
  auto f = s.run("(function (a) { 'use strict'; if (a === 'x') throw 'bad'; return (this === undefined ? 'u' : this.k) + a })");
  ASSERT_TRUE(f);
  // The two adapters differ in the receiver: this one takes it as an argument before the list,
  // while the plain one takes none and the function sees undefined. The same function thus gives
  // "K1" and "u1" for the argument "1".
  auto with_receiver = core_js::vm::receiver_callback(s.vm, s.last_ops());
  auto plain = core_js::vm::plain_callback(s.vm, s.last_ops());
  const Value arg = Value::string("1");
  const Value self = make_object(BorrowedPairs{{"k", Value::string("K")}});
  EXPECT_EQ(text(with_receiver(*f, self, std::span<const Value>(&arg, 1))), "K1");
  EXPECT_EQ(text(plain(*f, std::span<const Value>(&arg, 1))), "u1");
  const Value bad = Value::string("x");
  // A throw inside the callback must come back through the adapter as a failed result carrying the
  // thrown value, which text shows as "thrown bad".
  EXPECT_EQ(text(plain(*f, std::span<const Value>(&bad, 1))), "thrown bad");
}

}  // namespace
