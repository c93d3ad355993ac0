/*
 * Checks the helpers behind calls from script: what counts as callable, call and apply on objects
 * with a native slot, and the small natives for generators, rest objects and iteration. Arguments
 * go in as a vector of values, and results come back as a NativeResult that the tests dereference.
 * The recorder native stores what it was called with in two thread-local variables, which a test
 * reads right after the call. The last test compares lookups in the table of standard function
 * lengths.
 */
#include <gtest/gtest.h>

#include "values_test_util.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"

namespace core_js::test {
namespace {

thread_local std::vector<Value> SEEN_ARGS;
thread_local Value SEEN_THIS;

// Passed by address as a native, so it cannot capture and leaves its findings in the variables
// above. The arguments are copied, because a span does not own them.
NativeResult recorder(const Value& self, std::span<const Value> args) {
  SEEN_THIS = self;
  SEEN_ARGS.assign(args.begin(), args.end());
  return str("ran");
}

TEST(CallSupport, IsCallable) {
  EXPECT_TRUE(vm::is_callable(Value::function(vm::FnDef::make({}, 0, {}, {}), env::Env::root())));
  EXPECT_TRUE(vm::is_callable(Value::native(&vm::constant::one)));
  EXPECT_TRUE(vm::is_callable(Value::intrinsic(0)));
  // A bound function is an object whose target sits under __bound_target__.
  EXPECT_TRUE(vm::is_callable(obj({{"__bound_target__", Value::native(&vm::constant::one)}})));
  // The built-in constructors are objects with a native call or construct slot.
  EXPECT_TRUE(vm::is_callable(obj({{"__call__", Value::native(&recorder)}})));
  EXPECT_TRUE(vm::is_callable(obj({{"__construct__", Value::native(&recorder)}})));
  EXPECT_TRUE(vm::is_callable(obj({{"__errctor__", str("TypeError")}})));
  // The last entry shows that a __call__ key alone is not enough; its value must be callable too.
  for (Value no : {arr({}), obj({}), str("f"), Value(), obj({{"__call__", num(1)}})})
    EXPECT_FALSE(vm::is_callable(no)) << no.debug_text();
}

TEST(CallSupport, IterResultAndCtorChain) {
  Value r = vm::iter_result(num(5), false);
  // The order of the keys is checked as well, since script can list them.
  EXPECT_EQ(keys_of(vm::own_entries(r)), (std::vector<std::string>{"value", "done"}));
  EXPECT_FALSE(vm::get_member(r, "done").is_true());
  Value chain = arr({});
  Value o = obj({{"__ctorchain__", chain}});
  // The very array that was stored comes back, not a copy; without the key there is no result.
  EXPECT_TRUE(*vm::ctor_chain(*o.props().borrow()) == chain);
  EXPECT_FALSE(vm::ctor_chain(*obj({}).props().borrow()));
}

TEST(CallSupport, ErrorConstructorCall) {
  Value ctor = obj({{"__errctor__", str("TypeError")}});
  Value t = obj({{"keep", num(1)}});
  // The first argument is the object to fill in, the second the message.
  std::vector<Value> args{t, str("m")};
  NativeResult r = vm::callable_object_call(ctor, args);
  ASSERT_TRUE(r);
  // The outcome is in t, not in the result: name and message are written there, and its other
  // properties stay.
  EXPECT_TRUE(r->is_undefined());
  EXPECT_EQ(vm::get_member(t, "name").display_string(), "TypeError");
  EXPECT_EQ(vm::get_member(t, "message").display_string(), "m");
  EXPECT_EQ(vm::get_member(t, "keep").as_number(), 1);
  std::vector<Value> not_obj{num(1), str("m")};
  // A first argument that is no object, no arguments, or a callee that is not callable gives
  // undefined and no error.
  EXPECT_TRUE(vm::callable_object_call(ctor, not_obj)->is_undefined());
  EXPECT_TRUE(vm::callable_object_call(ctor, {})->is_undefined());
  EXPECT_TRUE(vm::callable_object_call(num(1), args)->is_undefined());
}

TEST(CallSupport, CallableObjectCallAndApply) {
  Value c = obj({{"__call__", Value::native(&recorder)}});
  // The first argument takes the place of this and is dropped, so the recorder gets 1 and 2, and
  // undefined as its this.
  std::vector<Value> args{str("t"), num(1), num(2)};
  EXPECT_EQ(vm::callable_object_call(c, args)->display_string(), "ran");
  EXPECT_TRUE(SEEN_THIS.is_undefined());
  EXPECT_EQ(arr(SEEN_ARGS).display_string(), "1,2");
  std::vector<Value> apply_args{str("t"), arr({num(1), num(2)})};
  EXPECT_EQ(vm::callable_object_apply(c, apply_args)->display_string(), "ran");
  EXPECT_EQ(arr(SEEN_ARGS).display_string(), "1,2");
  // A second argument that is not an array gives an empty argument list; the string is not spread
  // into characters.
  std::vector<Value> apply_bad{str("t"), str("xy")};
  vm::callable_object_apply(c, apply_bad);
  EXPECT_TRUE(SEEN_ARGS.empty());
  EXPECT_TRUE(vm::callable_object_call(obj({{"__call__", num(1)}}), args)->is_undefined());
}

TEST(CallSupport, BoundParts) {
  Value b = obj({{"__bound_target__", num(1)}, {"__bound_args__", arr({num(2), num(3)})}});
  auto parts = vm::bound_parts(*b.props().borrow());
  ASSERT_TRUE(parts);
  // No __bound_this__ was stored, so it reads as undefined. The target is required: without it, as
  // in the last check, there are no parts.
  EXPECT_TRUE(parts->this_value.is_undefined());
  EXPECT_EQ(parts->args.size(), 2u);
  EXPECT_FALSE(vm::bound_parts(*obj({{"__bound_this__", num(1)}}).props().borrow()));
}

TEST(RuntimeNatives, ArrayBackedGenerator) {
  // The first argument holds the values to yield, the second the final return value, which is
  // handed out once together with done; after that, next gives undefined.
  std::vector<Value> args{arr({num(1), num(2)}), num(3)};
  Value g = *vm::make_generator(Value(), args);
  EXPECT_EQ(keys_of(vm::own_entries(g)), (std::vector<std::string>{"next", "return"}));
  auto next = [&] {
    Value r = *vm::generator_next(g, {});
    // An exclamation mark stands for done.
    return vm::get_member(r, "value").display_string() + (vm::get_member(r, "done").is_true() ? "!" : "");
  };
  EXPECT_EQ(next(), "1");
  std::vector<Value> seven{num(7)};
  Value ret = *vm::generator_return(g, seven);
  EXPECT_EQ(vm::get_member(ret, "value").as_number(), 7);
  EXPECT_TRUE(vm::get_member(ret, "done").is_true());
  EXPECT_EQ(next(), "2");
  EXPECT_EQ(next(), "3!");
  EXPECT_EQ(next(), "undefined!");
  EXPECT_EQ(next(), "undefined!");
  // Without arguments the generator is finished from its first step.
  Value empty = *vm::make_generator(Value(), {});
  EXPECT_EQ(vm::get_member(*vm::generator_next(empty, {}), "done").is_true(), true);
  EXPECT_TRUE(vm::get_member(*vm::generator_next(empty, {}), "value").is_undefined());
}

TEST(RuntimeNatives, GeneratorIndexIsSanitised) {
  for (Value gi : {num(-5), str("abc")}) {
    std::vector<Value> args{arr({num(1)})};
    Value g = *vm::make_generator(Value(), args);
    // Overwrites the stored position. A negative or non-numeric one must read as 0, so the first
    // element comes out.
    vm::obj_set(*g.props().borrow_mut(), std::string_view("__gi__"), gi);
    EXPECT_EQ(vm::get_member(*vm::generator_next(g, {}), "value").as_number(), 1);
  }
}

TEST(RuntimeNatives, ObjectRestYstarIterarr) {
  Value src = obj({{"a", num(1)}, {"b", num(2)}, {"c", num(3)}, {"1", num(4)}, {"__x", num(5)}, {"@@y", num(6)}, {"_", num(7)}});
  std::vector<Value> args{src, arr({str("b"), num(1)})};
  Value rest = *vm::object_rest(Value(), args);
  // Keys b and 1 are excluded by the list, where the number 1 matches the key "1". Names starting
  // with two underscores or @@ are left out as internal, while a single underscore stays.
  EXPECT_EQ(keys_of(vm::own_entries(rest)), (std::vector<std::string>{"a", "c", "_"}));
  std::vector<Value> iterarr_args{str("ab")};
  Value same = *vm::iterarr(Value(), iterarr_args);
  // A string passes through as it is, while a generator, at the end of this test, is run out into
  // an array.
  EXPECT_TRUE(same.is_str());
  EXPECT_TRUE(vm::iterarr(Value(), {})->is_undefined());
  Value target = arr({num(0)});
  std::vector<Value> ystar_args{target, str("ab")};
  EXPECT_TRUE(vm::ystar(Value(), ystar_args)->is_undefined());
  // The values are appended to the target itself, one per character, and the call returns
  // undefined.
  EXPECT_EQ(target.display_string(), "0,a,b");
  std::vector<Value> gen_args{arr({num(1), num(2)})};
  Value g = *vm::make_generator(Value(), gen_args);
  std::vector<Value> from_gen{g};
  EXPECT_EQ(vm::iterarr(Value(), from_gen)->display_string(), "1,2");
}

TEST(RuntimeNatives, Constants) {
  EXPECT_TRUE(vm::constant::null(Value(), {})->is_null());
  EXPECT_TRUE(vm::constant::true_(Value(), {})->is_true());
  EXPECT_EQ(vm::constant::zero(Value(), {})->as_number(), 0);
  EXPECT_TRUE(vm::constant::empty_string(Value(), {})->is_str());
  EXPECT_TRUE(vm::constant::empty_object(Value(), {})->is_object());
  Value self = obj({});
  EXPECT_TRUE(*vm::constant::this_value(self, {}) == self);
  Value p = *vm::constant::promise_empty_array(Value(), {});
  EXPECT_EQ(vm::object_class_of(p), "Promise");
  EXPECT_EQ(vm::make_error("RangeError", std::vector<Value>{str("m")}).display_string(), "RangeError: m");
}

// A global's rows of the table of standard lengths answer its members as the
// whole table does, whether found from the start or from an earlier global's rows.
TEST(CallSupport, StandardLengthRows) {
  struct Case {
    std::string_view global;
    bool has_rows;
    std::vector<std::pair<std::string_view, std::uint8_t>> keys;
  };
  // The rows probe the name borders: "Ma" is only a prefix of Math and has no rows, and
  // ArrayBuffer must not be mixed with Array. Some keys belong to another global on purpose.
  const std::vector<Case> cases = {
      {"Array", true, {{"Array", 1}, {"Array.from", 1}, {"Array.prototype.push", 1}, {"Array.prototype.pop", 0}}},
      {"ArrayBuffer", true, {{"ArrayBuffer", 1}, {"ArrayBuffer.prototype.slice", 2}, {"Array.from", 1}}},
      {"Ma", false, {{"Math.max", 2}}},
      {"Math", true, {{"Math.max", 2}, {"Math.atan2", 2}, {"Math", 0}}},
      {"NoSuchGlobal", false, {{"NoSuchGlobal", 0}}},
      {"parseInt", true, {{"parseInt", 2}, {"parseFloat", 1}}},
  };
  // Starts empty, so the first case is searched without a real hint.
  vm::StandardLengthRows previous;
  for (const Case& c : cases) {
    const vm::StandardLengthRows rows = vm::standard_native_rows(c.global);
    EXPECT_EQ(!rows.empty(), c.has_rows) << c.global;
    // The cases are in sorted order, so each may start from the previous one's rows.
    const vm::StandardLengthRows hinted = vm::standard_native_rows(c.global, previous.first);
    // Checked for globals without rows too, so an empty range must also come out at the same place
    // with or without a hint.
    EXPECT_EQ(hinted.first, rows.first) << c.global;
    EXPECT_EQ(hinted.last, rows.last) << c.global;
    previous = rows;
    for (const auto& [key, length] : c.keys) {
      // A length of 0 is the answer both for Array.prototype.pop, which takes no arguments, and
      // for a key that is not in the table.
      EXPECT_EQ(vm::standard_native_length(key), length) << key;
      // A key of another global is not among the rows.
      if (key.starts_with(c.global) && (key.size() == c.global.size() || key[c.global.size()] == '.'))
        EXPECT_EQ(vm::standard_native_length(key, rows), length) << key;
      else
        EXPECT_EQ(vm::standard_native_length(key, rows), 0) << key;
    }
  }
}

}  // namespace
}  // namespace core_js::test
