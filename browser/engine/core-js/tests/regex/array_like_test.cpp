#include <gtest/gtest.h>

#include <cmath>

#include "core_js/builtins/array_like.h"
#include "core_js/values/array_props.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/member_access.h"
#include "natives_test_util.h"

namespace core_js::test {
namespace {

using array_like::array_ref;

// The borrowed list as text, or the thrown value.
std::string borrowed(const Value& receiver) {
  auto r = array_ref(receiver);
  if (!r) return "throws " + show(r.error());
  return show(Value::array_rc(r->elements)) + (r->source ? " with write-back" : "");
}

// The lists of receivers of every kind, as node's array methods read them.
TEST(ArrayRef, Receivers) {
  const std::string nullish = "throws TypeError(\"Array.prototype method called on null or undefined\")";
  const std::string read_only =
      "throws TypeError(\"Cannot assign to read only property 'length' of object '[object String]'\")";
  const Value inf = num(INFINITY);
  struct Case {
    Value receiver;
    std::string expected;
  };
  const Case cases[] = {
      {arr({num(1)}), "[1]"},
      {obj({{"length", num(2)}, {"0", num(1)}, {"1", num(2)}}), "[1,2] with write-back"},
      {obj({{"1", num(2)}, {"0", num(1)}, {"length", num(2)}, {"0", num(9)}}), "[1,2] with write-back"},
      {obj({{"length", num(3)}}), "[undefined,undefined,undefined] with write-back"},
      {obj({{"length", num(2.5)}, {"2", num(1)}}), "[undefined,undefined] with write-back"},
      {obj({{"length", num(-0.0)}}), "[] with write-back"},
      {obj({{"length", num(1)}, {"+0", num(1)}, {"00", num(2)}}), "[undefined] with write-back"},
      // `length` goes through ToLength: texts are numbers, bad values 0.
      {obj({{"length", str("2")}, {"0", num(1)}}), "[1,undefined] with write-back"},
      {obj({{"length", num(-1)}}), "[] with write-back"},
      {obj({{"length", num(NAN)}}), "[] with write-back"},
      {obj({{"size", num(1)}}), "[] with write-back"},
      // The prototype chain's length, and a native getter's.
      {obj({{"__proto_override__", obj({{"length", num(1)}})}}), "[undefined] with write-back"},
      {obj({{"__get_length", Value::native(&vm::constant::one)}, {"0", num(5)}}), "[5] with write-back"},
      // Texts lend their characters for reading only; other primitives are empty.
      {str("ab"), read_only},
      {obj({{"__primitive__", str("ab")}}), read_only},
      {num(2), "[]"},
      {Value::native(&vm::array_push), "[]"},
      {Value(), nullish},
      {Value::null(), nullish},
      // Lengths that cannot be borrowed as a list.
      {inf, "[]"},
      {obj({{"length", inf}}), "throws RangeError(\"Invalid array length\")"},
      {obj({{"length", num(4294967296.0)}}), "throws RangeError(\"Invalid array length\")"},
      {obj({{"length", num(1e300)}}), "throws RangeError(\"Invalid array length\")"},
      {obj({{"length", num(static_cast<double>(array_like::MAX_ARRAY_LIKE_LENGTH) + 1)}}),
       "throws RangeError(\"Invalid array length\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(borrowed(c.receiver), c.expected) << show(c.receiver);
}

// Reading leaves an array-like object as it was; a text lends its characters.
TEST(ArrayRef, ReadsWriteNothingBack) {
  struct Case {
    Value receiver;
    std::string expected;
  };
  const Case cases[] = {
      {obj({{"length", num(2)}, {"1", num(1)}}), "[undefined,1]"},
      {obj({{"__proto_override__", obj({{"length", num(1)}})}}), "[undefined]"},
      {str("a\xc3\xa9" "b"), "[\"a\",\"\xc3\xa9\",\"b\"]"},
      {obj({{"__primitive__", str("xy")}}), "[\"x\",\"y\"]"},
      {num(1), "[]"},
  };
  for (const Case& c : cases) {
    const std::string before = show(c.receiver);
    {
      auto r = array_ref(c.receiver, array_like::Access::Read);
      ASSERT_TRUE(r) << before;
      EXPECT_FALSE(r->source.has_value()) << before;
      EXPECT_EQ(show(Value::array_rc(r->elements)), c.expected) << before;
      r->elements.borrow_mut()->clear();  // as a change would
    }
    EXPECT_EQ(show(c.receiver), before);
  }
}

// The argument lists of apply and Reflect.construct.
TEST(ArrayRef, ListFromArrayLike) {
  const std::string not_object = "throws TypeError(\"CreateListFromArrayLike called on non-object\")";
  struct Case {
    Value v;
    std::string expected;
  };
  const Case cases[] = {
      {arr({num(1), num(2)}), "[1,2]"},
      {obj({{"length", num(2)}, {"0", str("a")}}), "[\"a\",undefined]"},
      {obj({{"__proto_override__", obj({{"length", num(1)}})}, {"0", num(7)}}), "[7]"},
      {obj({}), "[]"},
      {str("ab"), not_object},
      {num(1), not_object},
      {Value(), not_object},
  };
  for (const Case& c : cases) {
    auto list = array_like::list_from_array_like(c.v);
    const std::string got = list ? show(Value::array(std::vector<Value>(*list))) : "throws " + show(list.error());
    EXPECT_EQ(got, c.expected) << show(c.v);
  }
  // The object keeps its keys: nothing is written back.
  Value o = obj({{"length", num(3)}});
  (void)array_like::list_from_array_like(o);
  EXPECT_EQ(show(o), "{length:3}");
}

// Holes stay holes when a change is written back: only keys that hold a value
// (or held one) are written.
TEST(ArrayRef, WriteBackKeepsHoles) {
  Value o = obj({{"length", num(3)}, {"1", str("b")}});
  EXPECT_EQ(call(&vm::array_push, o, {str("d")}), "4");
  EXPECT_EQ(show(o), "{1:\"b\",3:\"d\",length:4}");
  Value u = obj({{"length", num(1)}, {"0", Value()}});
  EXPECT_EQ(call(&vm::array_push, u, {Value()}), "2");
  EXPECT_EQ(show(u), "{0:undefined,length:2}");
}

TEST(ArrayRef, ArraysAreBorrowedInPlace) {
  Value a = arr({num(1)});
  auto r = array_ref(a);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->elements.ptr_eq(a.array_data()));
  EXPECT_FALSE(r->source.has_value());
}

TEST(ArrayRef, WriteBackSetsDeletesThenSetsLength) {
  Value o = obj({{"x", num(0)},
                 {"3", str("d")},
                 {"0", str("a")},
                 {"+5", num(5)},
                 {"05", num(5)},
                 {"5.0", num(5)},
                 {"-1", num(-1)},
                 {"2", str("c")},
                 {"99999999999999999999", num(1)},  // does not fit 64 bits: not an index
                 {"length", num(4)},
                 {"1", str("b")}});
  {
    auto r = array_ref(o);
    ASSERT_TRUE(r);
    r->elements.borrow_mut()->resize(2);  // as pop or splice would
  }
  EXPECT_EQ(show(o), "{0:\"a\",1:\"b\",x:0,5.0:5,-1:-1,99999999999999999999:1,length:2}");
  std::vector<std::string> keys;
  for (const auto& p : *o.props().borrow()) keys.emplace_back(p.first.view());
  EXPECT_EQ(keys, (std::vector<std::string>{"x", "0", "5.0", "-1", "99999999999999999999", "length", "1"}));

  // Growing appends the new index keys and moves nothing.
  Value g = obj({{"length", num(1)}, {"0", str("a")}});
  EXPECT_EQ(call(&vm::array_push, g, {str("b"), str("c")}), "3");
  keys.clear();
  for (const auto& p : *g.props().borrow()) keys.emplace_back(p.first.view());
  EXPECT_EQ(keys, (std::vector<std::string>{"length", "0", "1", "2"}));
}

TEST(ArrayRef, MovedBorrowWritesBackOnce) {
  Value o = obj({{"length", num(0)}});
  {
    auto r = array_ref(o);
    ASSERT_TRUE(r);
    array_like::ArrayRef moved = std::move(*r);
    moved.elements.borrow_mut()->push_back(num(7));
  }
  EXPECT_EQ(show(o), "{0:7,length:1}");
}

TEST(ArrayRef, TypedArrayViewsBorrowAsUndefined) {
  // A view keeps its elements in its buffer, not in own index properties.
  Value view = obj({{"__ta", num(1)}, {"length", num(2)}, {"byteLength", num(2)}});
  EXPECT_EQ(borrowed(view), "[undefined,undefined] with write-back");
}

std::vector<Value> two_nodes(const Value&) { return {str("n1"), str("n2")}; }

TEST(ArrayRef, HtmlCollectionsAreSnapshots) {
  Value collection = obj({{"__htmlcollection__", Value::boolean(true)}, {"length", num(5)}});
  EXPECT_EQ(borrowed(collection), "[]");  // no query installed: nothing matches
  array_like::set_live_collection_query(&two_nodes);
  EXPECT_EQ(borrowed(collection), "[\"n1\",\"n2\"]");
  EXPECT_EQ(call(&vm::array_push, collection, {str("n3")}), "3");
  EXPECT_EQ(call(&vm::array_with, collection, {num(0), str("x")}), "[\"x\",\"n2\"]");
  EXPECT_EQ(show(collection), "{length:5}");  // nothing written back
  EXPECT_EQ(collection.props().borrow()->size(), 2u);
  array_like::set_live_collection_query(nullptr);
}

TEST(ArrayProps, SideTable) {
  Value a = arr({num(1)});
  array_props::set(a.array_data(), "foo", num(1));
  EXPECT_EQ(show(vm::get_member(a, "foo")), "1");
  EXPECT_TRUE(array_props::has(a.array_data(), "foo"));
  EXPECT_FALSE(array_props::has(a.array_data(), "bar"));
  array_props::set(a.array_data(), "bar", num(2));
  array_props::set(a.array_data(), "foo", num(3));
  EXPECT_EQ(show(vm::get_member(a, "foo")), "3");
  EXPECT_EQ(show(vm::get_member(a, "bar")), "2");

  Value other = arr({});
  EXPECT_FALSE(array_props::has(other.array_data(), "foo"));
  {
    Value gone = arr({});
    array_props::set(gone.array_data(), "foo", num(1));
  }
  // A new array never sees the properties of a dropped one.
  for (int i = 0; i < 100; ++i) {
    Value fresh = arr({});
    EXPECT_FALSE(array_props::has(fresh.array_data(), "foo"));
    array_props::set(fresh.array_data(), "n", num(i));
  }
  EXPECT_TRUE(array_props::has(a.array_data(), "foo"));
}

}  // namespace
}  // namespace core_js::test
