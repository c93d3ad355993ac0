/*
 * Checks get_member and get_index on script values, from undefined and numbers to functions,
 * arrays and objects. A test knows a result by its data, by its native function pointer
 * (is_native) or by its intrinsic number (is_hof). Functions and arrays can carry extra
 * properties, which the tests add with obj_set, record_match_meta or array_props::set before
 * reading again. Some tests also call the natives directly, with a this value and a list of
 * arguments.
 */
#include <gtest/gtest.h>

#include "core_js/values/array_props.h"
#include "core_js/regex/regex.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "values_test_util.h"

namespace core_js::test {
namespace {

using vm::get_member;
using vm::Hof;

// The tag is tested first, so native_fn is asked only of a native cell; is_hof does the same
// before it reads the intrinsic number.
bool is_native(const Value& v, NativeFn fn) { return v.has_tag(value_layout::TAG_NATIVE) && v.native_fn() == fn; }
bool is_hof(const Value& v, Hof h) {
  return v.has_tag(value_layout::TAG_INTRINSIC) && v.hof() == static_cast<std::uint8_t>(h);
}

TEST(GetMember, NullishAndPrimitives) {
  // Reading from undefined or null gives undefined at this level, even for names that other values
  // inherit.
  EXPECT_TRUE(get_member(Value(), "toString").is_undefined());
  EXPECT_TRUE(get_member(Value::null(), "hasOwnProperty").is_undefined());
  // A boolean has Boolean.prototype's members, not a number's.
  EXPECT_TRUE(get_member(Value::boolean(true), "toFixed").is_undefined());
  EXPECT_TRUE(get_member(Value::boolean(true), "valueOf").has_tag(value_layout::TAG_NATIVE));
  EXPECT_TRUE(is_native(get_member(num(5), "hasOwnProperty"), &vm::has_own_property));
  EXPECT_TRUE(get_member(num(5), "foo").is_undefined());
  EXPECT_TRUE(is_native(get_member(num(5), "valueOf"), &vm::constant::this_value));
  EXPECT_TRUE(is_native(get_member(num(5), "toLocaleString"), vm::library_native("Number", "toLocaleString")));
  // For strings, toLocaleString is the same function that answers valueOf and toString, whereas
  // numbers have a native of their own.
  EXPECT_TRUE(is_native(get_member(str("x"), "toLocaleString"), &vm::this_text));
  EXPECT_TRUE(is_native(get_member(str("x"), "isPrototypeOf"), &vm::is_prototype_of));
}

TEST(GetMember, NativesAreFreshCellsWithOneIdentity) {
  // Every read makes a new cell, so the words differ, yet the two compare equal. Code that needs
  // to know whether two methods are the same must use ==, not the bits.
  Value a = get_member(str("x"), "slice"), b = get_member(str("x"), "slice");
  EXPECT_NE(a.bits(), b.bits());
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(get_member(str("x"), "slice") == get_member(str("x"), "split"));
  // The older names are aliases and must compare equal to the newer ones, as a script can see. A
  // shared name is not enough for equality: at on a string and at on an array are different
  // functions.
  EXPECT_TRUE(get_member(str("x"), "trimLeft") == get_member(str("x"), "trimStart"));
  EXPECT_TRUE(get_member(str("x"), "trimRight") == get_member(str("x"), "trimEnd"));
  EXPECT_FALSE(get_member(str("x"), "trimStart") == get_member(str("x"), "trimEnd"));
  EXPECT_FALSE(get_member(str("x"), "at") == get_member(arr({}), "at"));
}

TEST(GetMember, Strings) {
  // The emoji takes four bytes in UTF-8 but two UTF-16 units, so the length is 1 + 2 + 1 = 4. The
  // literal is split before "b" because b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(get_member(str("a\xF0\x9F\x98\x80" "b"), "length").as_number(), 4);  // code units
  EXPECT_TRUE(is_hof(get_member(str(""), "replace"), Hof::StrReplace));
  EXPECT_TRUE(is_hof(get_member(str(""), "replaceAll"), Hof::StrReplaceAll));
  for (std::string_view n : {"valueOf", "toString"})
    EXPECT_TRUE(is_native(get_member(str(""), n), &vm::this_text)) << n;
  for (std::string_view n : {"at", "charCodeAt", "@@iterator", "localeCompare", "padStart", "normalize", "toWellFormed"})
    EXPECT_TRUE(get_member(str(""), n).has_tag(value_layout::TAG_NATIVE)) << n;
  EXPECT_TRUE(get_member(str(""), "nope").is_undefined());
}

TEST(GetMember, SymbolsBigIntsRegexes) {
  // A symbol's key holds its description after the second colon, and later colons belong to the
  // description, so "@@sym:3:a:b" gives "a:b". A registered symbol gives the text after "@@for:",
  // and a well-known one the text after "@@".
  EXPECT_EQ(get_member(Value::symbol("@@sym:7:"), "description").display_string(), "");
  EXPECT_EQ(get_member(Value::symbol("@@sym:3:a:b"), "description").display_string(), "a:b");
  EXPECT_EQ(get_member(Value::symbol("@@for:k"), "description").display_string(), "k");
  EXPECT_EQ(get_member(Value::symbol("@@iterator"), "description").display_string(), "iterator");
  EXPECT_TRUE(is_native(get_member(Value::bigint(1), "valueOf"), &vm::constant::this_value));
  EXPECT_TRUE(get_member(Value::bigint(1), "toString") == get_member(Value::bigint(1), "toLocaleString"));
  auto re = value_repr::RegexRc::make(*regex::Regex::parse("x", "g"));
  // The last index lives in a counted cell of its own next to the shared pattern. Writing 4
  // through last_index must show in the next member read, with no copy kept elsewhere.
  Value r = Value::regex(re, value_repr::LastIndexRc::make(0));
  EXPECT_TRUE(get_member(r, "global").is_true());
  EXPECT_FALSE(get_member(r, "ignoreCase").is_true());
  EXPECT_FALSE(get_member(r, "hasIndices").is_true());
  EXPECT_EQ(get_member(r, "lastIndex").as_number(), 0);
  *r.last_index().borrow_mut() = 4;
  EXPECT_EQ(get_member(r, "lastIndex").as_number(), 4);
  EXPECT_EQ(get_member(r, "source").display_string(), "x");
  EXPECT_EQ(get_member(r, "flags").display_string(), "g");
  EXPECT_TRUE(is_native(get_member(r, "toString"), &vm::regexp_to_string));
  EXPECT_TRUE(get_member(r, "exec").has_tag(value_layout::TAG_NATIVE));
}

TEST(GetMember, Functions) {
  // The rest parameter is marked by a name that begins with a zero byte, so its length of 7 has to
  // be given; a plain literal would end at once. It does not count towards length, which is 2.
  auto def = vm::FnDef::make({"a", "b", std::string("\0rest:r", 7)}, 0, value_repr::RcStr("f"), {});
  Value f = Value::function(def, env::Env::root());
  EXPECT_EQ(get_member(f, "length").as_number(), 2);
  EXPECT_EQ(get_member(f, "name").display_string(), "f");
  EXPECT_TRUE(is_hof(get_member(f, "call"), Hof::FnCall));
  EXPECT_TRUE(is_hof(get_member(f, "bind"), Hof::FnBind));
  // Two reads of prototype must give the same object, or properties a script puts on it would be
  // lost.
  Value p1 = get_member(f, "prototype");
  EXPECT_TRUE(p1.is_object());
  EXPECT_TRUE(get_member(f, "prototype") == p1);
  // Properties set on the definition come before the built-in answers: name gives 7 and no longer
  // "f". One stored as undefined simply reads as undefined.
  vm::obj_set(def.borrow_mut()->props, std::string_view("name"), num(7));
  EXPECT_EQ(get_member(f, "name").as_number(), 7);
  vm::obj_set(def.borrow_mut()->props, std::string_view("u"), Value());
  EXPECT_TRUE(get_member(f, "u").is_undefined());
  EXPECT_TRUE(is_native(get_member(f, "hasOwnProperty"), &vm::has_own_property));
}

// Static members are inherited through a "__staticbase__" entry that holds the base class. D finds
// m on B but keeps its own name, so the built-in name is answered before the base is searched.
TEST(GetMember, DerivedClassStatics) {
  auto bdef = vm::FnDef::make({}, 0, value_repr::RcStr("B"), {});
  vm::obj_set(bdef.borrow_mut()->props, std::string_view("m"), num(1));
  Value b = Value::function(bdef, env::Env::root());
  auto ddef = vm::FnDef::make({}, 0, value_repr::RcStr("D"), {});
  vm::obj_set(ddef.borrow_mut()->props, std::string_view("__staticbase__"), b);
  Value d = Value::function(ddef, env::Env::root());
  EXPECT_EQ(get_member(d, "m").as_number(), 1);
  EXPECT_TRUE(get_member(d, "nope").is_undefined());
  EXPECT_EQ(get_member(d, "name").display_string(), "D");
  // a chain that loops back on itself ends
  vm::obj_set(bdef.borrow_mut()->props, std::string_view("__staticbase__"), d);
  EXPECT_TRUE(get_member(d, "nope").is_undefined());
  EXPECT_EQ(get_member(d, "m").as_number(), 1);
  // B and D now hold each other through their properties, and counted references cannot free such
  // a ring. Clearing one list breaks it.
  bdef.borrow_mut()->props.clear();
}

TEST(GetMember, NativesAndIntrinsics) {
  // An intrinsic has its member name and length (node: [].reduce.name is
  // "reduce", its length 1); a native that no global table names has neither.
  for (Value n : {Value::native(&vm::constant::one), Value::intrinsic(3)}) {
    const bool intrinsic = n.kind() == value_access::ValueKind::Intrinsic;
    EXPECT_EQ(get_member(n, "name").display_string(), intrinsic ? "reduce" : "");
    EXPECT_EQ(get_member(n, "length").as_number(), intrinsic ? 1 : 0);
    EXPECT_TRUE(is_hof(get_member(n, "apply"), Hof::FnApply));
    EXPECT_TRUE(is_native(get_member(n, "toString"), &vm::native_fn_to_string));
  }
  EXPECT_EQ(vm::native_fn_to_string(Value(), {})->display_string(), "function () { [native code] }");
}

TEST(GetMember, Arrays) {
  Value a = arr({num(1), num(2)});
  EXPECT_EQ(get_member(a, "length").as_number(), 2);
  EXPECT_TRUE(is_hof(get_member(a, "join"), Hof::ArrayJoin));
  EXPECT_TRUE(is_hof(get_member(a, "findLastIndex"), Hof::FindLastIndex));
  EXPECT_TRUE(is_native(get_member(a, "at"), vm::library_native("Array", "at")));
  // Array.prototype[Symbol.iterator] is the values method itself.
  EXPECT_TRUE(get_member(a, "@@iterator").strict_equals(get_member(a, "values")));
  EXPECT_TRUE(get_member(a, "index").is_undefined());
  // The match details belong to the array's data, not to its elements. Before this call index was
  // undefined; after it index is 4 and input "in", while groups stays undefined because that is
  // what was stored.
  vm::record_match_meta(a.array_data(), vm::MatchMeta{Value(), 4, str("in")});
  EXPECT_EQ(get_member(a, "index").as_number(), 4);
  EXPECT_EQ(get_member(a, "input").display_string(), "in");
  EXPECT_TRUE(get_member(a, "groups").is_undefined());
  array_props::set(a.array_data(), "extra", str("e"));
  // An extra property stored as undefined does not hide the inherited method, so the read below
  // still finds has_own_property.
  array_props::set(a.array_data(), "hasOwnProperty", Value());
  EXPECT_EQ(get_member(a, "extra").display_string(), "e");
  EXPECT_TRUE(is_native(get_member(a, "hasOwnProperty"), &vm::has_own_property));
  // Extra properties belong to one array: another one, made afterwards, must not see them.
  EXPECT_TRUE(get_member(arr({}), "extra").is_undefined());
}

TEST(GetMember, Objects) {
  // As with arrays, an own entry holding undefined lets a built-in method of that name through.
  // With no such method, as for x, the result is undefined.
  Value o = obj({{"hasOwnProperty", Value()}, {"x", Value()}, {"y", num(1)}});
  EXPECT_TRUE(is_native(get_member(o, "hasOwnProperty"), &vm::has_own_property));
  EXPECT_TRUE(get_member(o, "x").is_undefined());
  EXPECT_EQ(get_member(o, "y").as_number(), 1);
  EXPECT_TRUE(is_native(get_member(o, "toString"), &vm::object_to_string));
  EXPECT_TRUE(is_native(get_member(o, "valueOf"), &vm::object_value_of));
  // A plain object has no call. The function methods appear when an entry marks the object as a
  // bound function or an error constructor.
  EXPECT_TRUE(get_member(o, "call").is_undefined());
  Value bound = obj({{"__bound_target__", Value::native(&vm::constant::one)}});
  EXPECT_TRUE(is_hof(get_member(bound, "apply"), Hof::FnApply));
  Value err = obj({{"__errctor__", str("TypeError")}});
  // A built-in constructor has Function.prototype's call, apply and bind.
  EXPECT_TRUE(is_hof(get_member(err, "call"), Hof::FnCall));
  EXPECT_TRUE(is_hof(get_member(err, "apply"), Hof::FnApply));
  EXPECT_TRUE(is_hof(get_member(err, "bind"), Hof::FnBind));
  // An object with "__proto_kind__" answers with the methods of that kind: the string one has
  // slice and a length of 0. Its own entries come first, so map below gives 1 and not the array
  // method.
  Value sp = obj({{"__proto_kind__", str("string")}});
  EXPECT_TRUE(get_member(sp, "slice") == get_member(str(""), "slice"));
  EXPECT_EQ(get_member(sp, "length").as_number(), 0);
  Value ap = obj({{"__proto_kind__", str("array")}, {"map", num(1)}});
  EXPECT_EQ(get_member(ap, "map").as_number(), 1);
  EXPECT_TRUE(is_native(get_member(ap, "push"), vm::library_native("Array", "push")));
  EXPECT_TRUE(is_native(get_member(obj({{"__proto_kind__", str("number")}}), "toFixed"),
                        vm::library_native("Number", "toFixed")));
  // A wrapper object keeps its primitive in this entry, and valueOf unwraps it to 3.
  Value w = obj({{"__primitive__", num(3)}});
  EXPECT_EQ(vm::object_value_of(w, {})->as_number(), 3);
  EXPECT_EQ(vm::object_to_string(obj({{"__class__", str("File")}}), {})->display_string(), "[object File]");
}

TEST(GetMember, HasOwnAndEnumerableNatives) {
  // Marker entries change how a name is seen. "__nonenum_a" keeps a as an own property but takes
  // it out of enumeration; "__get_g" alone makes g an own property, and "__enum_g" makes it
  // enumerable.
  Value o = obj({{"a", num(1)}, {"__nonenum_a", Value::boolean(true)}, {"__get_g", num(0)}, {"__enum_g", num(0)}});
  std::vector<Value> a{str("a")}, g{str("g")}, z{str("z")}, zero{num(0)}, len{str("length")};
  EXPECT_TRUE(vm::has_own_property(o, a)->is_true());
  EXPECT_TRUE(vm::has_own_property(o, g)->is_true());
  EXPECT_FALSE(vm::has_own_property(o, z)->is_true());
  EXPECT_FALSE(vm::property_is_enumerable(o, a)->is_true());
  EXPECT_TRUE(vm::property_is_enumerable(o, g)->is_true());
  // Arrays and strings own their indexes without having entries for them, and an array owns
  // length, which is not enumerable. A number owns nothing.
  EXPECT_TRUE(vm::has_own_property(arr({num(1)}), zero)->is_true());
  EXPECT_TRUE(vm::has_own_property(arr({}), len)->is_true());
  EXPECT_FALSE(vm::property_is_enumerable(arr({}), len)->is_true());
  EXPECT_TRUE(vm::property_is_enumerable(str("x"), zero)->is_true());
  EXPECT_FALSE(vm::has_own_property(num(1), zero)->is_true());
}

TEST(GetIndex, ArraysStringsObjects) {
  EXPECT_EQ(vm::get_index(arr({num(1), num(2)}), num(1)).as_number(), 2);
  // The text "1" must reach the same element as the number 1; other text, such as "length", is
  // read as a member name.
  EXPECT_EQ(vm::get_index(arr({num(1), num(2)}), str("1")).as_number(), 2);
  EXPECT_TRUE(vm::get_index(arr({num(1)}), num(5)).is_undefined());
  EXPECT_EQ(vm::get_index(arr({num(1)}), str("length")).as_number(), 1);
  // Position 1 falls on the first half of a surrogate pair, D83D, which is given alone as the
  // three bytes ED A0 BD.
  EXPECT_EQ(vm::get_index(str("a\xF0\x9F\x98\x80"), num(1)).display_string(), "\xED\xA0\xBD");  // the high half
  // Object keys are text, so the number 1 is turned into "1" before the lookup.
  EXPECT_EQ(vm::get_index(obj({{"1", num(9)}}), num(1)).as_number(), 9);
}

}  // namespace
}  // namespace core_js::test
