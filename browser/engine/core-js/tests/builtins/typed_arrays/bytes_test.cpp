// The byte store through C++ calls: bytes_of, buffer_id_of, write_into, the
// slice native, ids per session, and buffers leaving the table when released.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core_js/builtins/bytes.h"
#include "core_js/values/vm.h"
#include "core_js/session/standalone.h"

namespace {

namespace bytes = core_js::bytes;
namespace vm = core_js::vm;
using bytes::ByteVector;
using core_js::Value;

Value num(double d) { return Value::number(d); }

Value view_over(Value buffer, std::optional<double> offset, std::optional<double> length) {
  vm::BorrowedPairs pairs{{"buffer", std::move(buffer)}};
  if (offset) pairs.emplace_back("byteOffset", num(*offset));
  if (length) pairs.emplace_back("byteLength", num(*length));
  return vm::make_object(std::move(pairs));
}

ByteVector five() { return {1, 2, 3, 4, 5}; }

class ByteStore : public ::testing::Test {
 protected:
  void SetUp() override { bytes::reset(); }
  void TearDown() override { bytes::reset(); }
};

TEST_F(ByteStore, BytesOfArraysAndChains) {
  const Value arr = Value::array({num(256), num(-1), num(1.9), num(NAN), Value::string("7"), num(300), num(-1e300)});
  EXPECT_EQ(bytes::bytes_of(arr), (ByteVector{0, 255, 1, 0, 7, 44, 0}));
  const Value buf = bytes::make_array_buffer(five());
  EXPECT_EQ(bytes::bytes_of(buf), five());
  EXPECT_EQ(bytes::bytes_of(view_over(buf, std::nullopt, std::nullopt)), five());
  EXPECT_EQ(bytes::bytes_of(view_over(buf, 1, 2)), (ByteVector{2, 3}));
  EXPECT_EQ(bytes::bytes_of(view_over(buf, 9, std::nullopt)), ByteVector{});
  EXPECT_EQ(bytes::bytes_of(view_over(buf, 2, 1e300)), (ByteVector{3, 4, 5}));
  // A view of a view narrows twice; an array as a buffer is cut the same way.
  EXPECT_EQ(bytes::bytes_of(view_over(view_over(buf, 1, 3), 1, std::nullopt)), (ByteVector{3, 4}));
  EXPECT_EQ(bytes::bytes_of(view_over(Value::array({num(8), num(9)}), 1, std::nullopt)), (ByteVector{9}));
  for (const Value& v : {Value::string("ab"), num(3), Value::boolean(true), Value(), vm::make_object(vm::OwnedPairs{})})
    EXPECT_FALSE(bytes::bytes_of(v)) << v.debug_text();
}

TEST_F(ByteStore, UnknownIdsGiveNothingEvenBesideABuffer) {
  const Value buf = bytes::make_array_buffer(five());
  const Value forged = vm::make_object(vm::BorrowedPairs{{"__bytes_id", num(77)}, {"buffer", buf}});
  EXPECT_FALSE(bytes::bytes_of(forged));
  EXPECT_EQ(bytes::buffer_id_of(forged), 77u);
  EXPECT_EQ(bytes::buffer_id_of(view_over(view_over(buf, 1, 1), 0, 0)), 0u);
  EXPECT_EQ(bytes::write_into(forged, 0, ByteVector{1}), 0u);
  // A string "__bytes_id" is not numeric: the buffer chain answers.
  const Value stringly = vm::make_object(vm::BorrowedPairs{{"__bytes_id", Value::string("0")}, {"buffer", buf}});
  EXPECT_EQ(bytes::bytes_of(stringly), five());
  // A chain that loops is not binary.
  const Value loop = vm::make_object(vm::OwnedPairs{});
  vm::obj_set(*loop.props().borrow_mut(), std::string_view("buffer"), loop);
  EXPECT_FALSE(bytes::bytes_of(loop));
  EXPECT_FALSE(bytes::buffer_id_of(loop));
  EXPECT_EQ(bytes::write_into(loop, 0, ByteVector{1}), 0u);
  vm::obj_set(*loop.props().borrow_mut(), std::string_view("buffer"), Value());
}

TEST_F(ByteStore, WriteIntoIsAllOrNothingOnABufferAndCutThroughAView) {
  const Value buf = bytes::make_array_buffer(ByteVector(4, 0));
  EXPECT_EQ(bytes::write_into(buf, 2, ByteVector{7, 8, 9}), 0u);
  EXPECT_EQ(bytes::bytes_of(buf), (ByteVector{0, 0, 0, 0}));
  EXPECT_EQ(bytes::write_into(view_over(buf, std::nullopt, 4), 2, ByteVector{7, 8, 9}), 2u);
  EXPECT_EQ(bytes::bytes_of(buf), (ByteVector{0, 0, 7, 8}));
  EXPECT_EQ(bytes::write_into(view_over(buf, 1, 2), 1, ByteVector{5, 6}), 1u);
  EXPECT_EQ(bytes::bytes_of(buf), (ByteVector{0, 0, 5, 8}));
  EXPECT_EQ(bytes::write_into(buf, UINT64_MAX, ByteVector{1}), 0u);
  EXPECT_EQ(bytes::write_into(view_over(buf, 1.8446744073709552e19, std::nullopt), 1, ByteVector{1}), 0u);
  EXPECT_EQ(bytes::write_into(Value::array({num(1)}), 0, ByteVector{1}), 0u);
}

TEST_F(ByteStore, SliceNative) {
  const Value buf = bytes::make_array_buffer(five());
  struct Case {
    std::vector<Value> args;
    ByteVector expected;
  };
  const std::vector<Case> cases = {
      {{num(-2)}, {4, 5}},
      {{num(3), num(1)}, {}},
      {{Value::string("x")}, {}},
      {{}, five()},
      {{Value()}, five()},
      {{num(-1.5)}, {4, 5}},
      {{num(1), Value()}, {2, 3, 4, 5}},
      {{num(1), num(NAN)}, {2, 3, 4, 5}},
      {{num(-100), num(2)}, {1, 2}},
      {{num(1e300)}, {}},
  };
  for (const Case& c : cases) {
    const auto r = bytes::slice(buf, c.args);
    ASSERT_TRUE(r);
    EXPECT_EQ(bytes::bytes_of(*r), c.expected) << c.args.size();
  }
  // Every call registers a new buffer, also for an empty result and a bad `this`.
  const auto a = bytes::slice(buf, {});
  const auto b = bytes::slice(Value::string("no"), {});
  ASSERT_TRUE(a && b);
  EXPECT_NE(bytes::buffer_id_of(*a), bytes::buffer_id_of(*b));
  EXPECT_EQ(bytes::bytes_of(*b), ByteVector{});
}

TEST_F(ByteStore, SharedIdsAndSessionIds) {
  const Value a = bytes::make_array_buffer(five());
  EXPECT_EQ(bytes::buffer_id_of(a), 0u);
  const Value b = bytes::make_array_buffer_over(0, 5);
  EXPECT_EQ(bytes::write_into(b, 0, ByteVector{9}), 1u);
  EXPECT_EQ(bytes::bytes_of(a), (ByteVector{9, 2, 3, 4, 5}));
  bytes::reset();
  EXPECT_EQ(bytes::buffer_id_of(bytes::make_array_buffer({})), 0u);
}

TEST_F(ByteStore, ReleasedBuffersLeaveTheTableAndTheirIdsStayUnknown) {
  bytes::BufferId id;
  {
    const Value a = bytes::make_array_buffer(five());
    id = *bytes::buffer_id_of(a);
    const Value copy = a;  // the same object
    const Value other = bytes::make_array_buffer_over(id, 5);
    EXPECT_TRUE(bytes::find(id));
  }
  EXPECT_FALSE(bytes::find(id));
  EXPECT_EQ(bytes::live_buffers(), 0u);
  // A later buffer never takes the released id, so a stale id stays unknown.
  const Value next = bytes::make_array_buffer(five());
  EXPECT_GT(*bytes::buffer_id_of(next), id);
  EXPECT_FALSE(bytes::bytes_of(vm::make_object(vm::BorrowedPairs{{"__bytes_id", num(static_cast<double>(id))}})));
}

TEST_F(ByteStore, HostPinsAndViewsKeepABuffer) {
  bytes::BufferId id;
  std::optional<bytes::Pin> pin;
  {
    const Value a = bytes::make_array_buffer(five());
    id = *bytes::buffer_id_of(a);
    pin = bytes::pin(id);
  }
  EXPECT_EQ(bytes::live_buffers(), 1u);
  EXPECT_EQ(bytes::length_of(id), 5u);
  pin.reset();
  EXPECT_FALSE(bytes::find(id));
  // A view holds its buffer through its `buffer` member.
  Value view;
  {
    const Value a = bytes::make_array_buffer(five());
    view = view_over(a, 1, std::nullopt);
  }
  EXPECT_EQ(bytes::bytes_of(view), (ByteVector{2, 3, 4, 5}));
  view = Value();
  EXPECT_EQ(bytes::live_buffers(), 0u);
}

// A native that tells a script how many entries the table has.
core_js::value_repr::NativeResult table_size(const Value&, std::span<const Value>) {
  return num(static_cast<double>(bytes::table_size()));
}

void add_table_size(vm::Globals& g) { g.insert_or_assign(std::string("tableSize"), Value::native(&table_size)); }

// The most entries the table had while a script made and dropped `count`
// buffers of `size` bytes, each with a view written through.
double most_entries(int count, int size) {
  const auto r = vm::compile_and_run("var most = 0; for (var i = 0; i < " + std::to_string(count) +
                                         "; i++) { var b = new ArrayBuffer(" + std::to_string(size) +
                                         "); var u = new Uint8Array(b); u[5] = i;"
                                         " if (tableSize() > most) most = tableSize(); } most",
                                     &add_table_size);
  return r && r->is_number() ? r->as_number() : -1;
}

// Each turn registers one buffer (the view shares it); the table drops released
// buffers when it has doubled or 64 MB were registered since the last sweep.
TEST_F(ByteStore, AScriptMakingAndDroppingBuffersKeepsTheTableBounded) {
  const double many_small = most_entries(10000, 1024);
  EXPECT_GT(many_small, 0);
  EXPECT_LE(many_small, 130);
  const double large = most_entries(300, 1 << 20);
  EXPECT_GT(large, 0);
  EXPECT_LE(large, 70);
  EXPECT_LE(bytes::live_buffers(), 2u);
}

TEST_F(ByteStore, IndexConversionAndZeroed) {
  EXPECT_EQ(bytes::to_index(NAN), 0u);
  EXPECT_EQ(bytes::to_index(-1.0), 0u);
  EXPECT_EQ(bytes::to_index(-0.0), 0u);
  EXPECT_EQ(bytes::to_index(3.9), 3u);
  EXPECT_EQ(bytes::to_index(1.8446744073709552e19), UINT64_MAX);
  EXPECT_EQ(bytes::to_index(INFINITY), UINT64_MAX);
  EXPECT_EQ(bytes::to_index(Value::string("7")), 7u);
  EXPECT_FALSE(bytes::zeroed(bytes::MAX_BUFFER_BYTES + 1));
  EXPECT_EQ(bytes::zeroed(3)->size(), 3u);
}

}  // namespace
