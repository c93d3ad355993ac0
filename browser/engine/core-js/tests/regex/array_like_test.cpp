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

TEST(ArrayRef, Receivers) {
  const std::string refused = "throws TypeError(\"array method called on non-array\")";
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
      {obj({{"length", str("2")}, {"0", num(1)}}), refused},
      {obj({{"length", num(-1)}}), refused},
      {obj({{"length", num(NAN)}}), refused},
      {obj({{"length", inf}}), refused},
      {obj({{"size", num(1)}}), refused},
      {obj({{"__proto_override__", obj({{"length", num(1)}})}}), refused},  // own properties only
      {obj({{"__get_length", Value::native(&vm::constant::one)}}), refused},  // no getter runs
      {str("ab"), refused},
      {num(2), refused},
      {Value(), refused},
      {Value::native(&vm::array_push), refused},
      // Lengths that cannot be borrowed as a list.
      {obj({{"length", num(4294967296.0)}}), "throws RangeError(\"Invalid array length\")"},
      {obj({{"length", num(1e300)}}), "throws RangeError(\"Invalid array length\")"},
      {obj({{"length", num(static_cast<double>(array_like::MAX_ARRAY_LIKE_LENGTH) + 1)}}),
       "throws RangeError(\"Invalid array length\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(borrowed(c.receiver), c.expected) << show(c.receiver);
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
