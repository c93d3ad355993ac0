// Randomised: views and DataViews whose byteOffset, length and byteLength are
// set to extreme values (0, 2^53, 2^64, -1, NaN, ...) before reads, writes and
// the view natives. Nothing may read or write outside a buffer, change a
// buffer's length, or loop over elements that are not there.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace {

namespace ta = core_js::typed_arrays;
namespace bytes = core_js::bytes;
namespace vm = core_js::vm;
using core_js::Value;

// Values that strain index conversion: 2^53, after which doubles skip whole numbers, 2^64, which
// no 64-bit index can hold, fractions, negatives, non-finite numbers, strings and an empty value.
const std::vector<Value>& extremes() {
  static const std::vector<Value> values = {
      Value::number(0),          Value::number(9007199254740992.0), Value::number(18446744073709551616.0),
      Value::number(-1),         Value::number(std::nan("")),       Value::number(1),
      Value::number(3),          Value::number(7.5),                Value::number(1e300),
      Value::number(-1e300),     Value::number(std::numeric_limits<double>::infinity()),
      Value::string("5"),        Value::string("x"),                Value(),
  };
  return values;
}

class Extremes : public ::testing::Test {
 protected:
  void SetUp() override { bytes::reset(); }
  void TearDown() override { bytes::reset(); }

  Value pick() { return extremes()[rng_() % extremes().size()]; }
  // Draws zero to three arguments, so natives also meet missing ones.
  std::vector<Value> some_args() {
    std::vector<Value> args;
    for (std::size_t n = rng_() % 4; n > 0; --n) args.push_back(pick());
    return args;
  }
  // Stores straight into the object's property map, without running a script assignment.
  void set(const Value& v, std::string_view key) { vm::obj_set(*v.props().borrow_mut(), key, pick()); }

  // The fixed seed repeats the same sequence of draws, so a failure can be reproduced.
  std::mt19937_64 rng_{20261214};
};

// Most results are discarded, since a stray access or an endless loop would show as a crash, a
// sanitizer report or a hang. What is asserted is that copies never hold more elements than the
// buffer has bytes, and that the buffer keeps its size.
TEST_F(Extremes, ViewsAndDataViewsStayInsideTheirBuffers) {
  for (int round = 0; round < 3000; ++round) {
    // Sizes run from 0 to 23, so some views lie outside their buffer even before any field is
    // changed.
    const std::size_t size = rng_() % 24;
    const bytes::BufferId id = ta::new_buffer(bytes::ByteVector(size, 0xAB));
    const ta::Kind kind(static_cast<ta::Kind::Code>(rng_() % 11));
    const Value view = ta::make_view(kind, id, rng_() % 4, rng_() % 8);
    const Value dv = ta::make_dataview(id, rng_() % 4, rng_() % 8);
    // Each field is changed in about half the rounds, which mixes honest values with extreme ones.
    for (std::string_view key : {"byteOffset", "length", "byteLength"})
      if (rng_() % 2) set(view, key);
    for (std::string_view key : {"byteOffset", "byteLength"})
      if (rng_() % 2) set(dv, key);

    for (int op = 0; op < 6; ++op) {
      const std::vector<Value> args = some_args();
      switch (rng_() % 10) {
        case 0: (void)ta::index_get(view, pick()); break;
        case 1: (void)ta::index_set(view, pick(), pick()); break;
        case 2: (void)ta::js_fill(view, args); break;
        // The view is its own source here, so the ranges read and written can overlap.
        case 3: (void)ta::js_set(view, std::vector<Value>{view, pick()}); break;
        case 4: (void)ta::js_subarray(view, args); break;
        case 5: (void)ta::js_slice(view, args); break;
        // The shift picks a width of 1, 2, 4 or 8 bytes.
        case 6: (void)ta::dv_read(dv, args, 1 << (rng_() % 4), rng_() % 2, rng_() % 2); break;
        case 7: (void)ta::dv_write(dv, args, 1 << (rng_() % 4), rng_() % 2); break;
        case 8: (void)bytes::write_into(rng_() % 2 ? view : dv, bytes::to_index(pick()), bytes::ByteVector(rng_() % 5, 1)); break;
        default: {
          (void)bytes::bytes_of(view);
          (void)ta::input_bytes(view);
          if (auto values = ta::view_values(view)) {
            EXPECT_LE(values->size(), size);
          }
          if (auto copy = ta::construct(ta::Kind::Uint8, std::vector<Value>{view})) {
            EXPECT_LE(vm::get_member(*copy, "length").as_number(), static_cast<double>(size));
          }
        }
      }
    }
    // Both views are still in scope and hold the buffer, so the id can be looked up.
    EXPECT_EQ(bytes::length_of(id), size);
  }
}

// With every extreme byte offset (forged into the view's own field), a view
// reads only elements of its buffer, or nothing (undefined) while it lies out
// of bounds, and a write lands inside the buffer or nowhere.
TEST_F(Extremes, ByteOffsetBeyondTheBufferWritesNothing) {
  // One Float64 fills the eight-byte buffer exactly, so only offset 0 fits; offset 1 would already
  // need nine bytes.
  for (const Value& offset : extremes()) {
    const bytes::BufferId id = ta::new_buffer(bytes::ByteVector(8, 0));
    const Value view = ta::make_view(ta::Kind::Float64, id, 0, 1);
    vm::obj_set(*view.props().borrow_mut(), std::string_view("__offset"), offset);
    // Negative numbers and NaN convert to 0 and so count as in bounds.
    const std::uint64_t at = bytes::to_index(offset);
    ta::index_set(view, Value::number(0), Value::number(1));
    (void)ta::js_fill(view, std::vector<Value>{Value::number(2)});
    const Value read = *ta::index_get(view, Value::number(0));
    const bytes::ByteVector after = *bytes::find(id)->borrow();
    if (at == 0) {
      // The fill ran after the element write, so 2 rather than 1 must remain.
      EXPECT_EQ(read.as_number(), 2);
    } else {
      // The buffer is known, so the read answers undefined instead of giving an empty result.
      EXPECT_TRUE(read.is_undefined()) << offset.debug_text();
      EXPECT_EQ(after, bytes::ByteVector(8, 0)) << offset.debug_text();
    }
  }
}

}  // namespace
