// The element codec, element keys and the host helpers through C++ calls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace {

namespace ta = core_js::typed_arrays;
namespace bytes = core_js::bytes;
using core_js::Value;
using ta::Kind;

// Used below both as an input and as the expected output for a result that holds no number.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// A string key names an element when it is a plain decimal number with a whole value of zero or
// more, however it is spelled: "70e-1" is 7 and "-0" is 0. Hex, spaces, a bare leading point and
// an unfinished exponent disqualify it. A huge finite number saturates, so 1e300 becomes
// UINT64_MAX, while "1e400" overflows to infinity and names nothing.
TEST(NumericIndex, KeysThatNameElements) {
  struct Case {
    Value key;
    // Empty when the key is no element index at all, which differs from an index too large for the
    // view.
    std::optional<std::uint64_t> index;
  };
  const std::vector<Case> cases = {
      {Value::string("7"), 7},       {Value::string("7.0"), 7},   {Value::string("+7"), 7},
      {Value::string("7e0"), 7},     {Value::string("-0"), 0},    {Value::string("00"), 0},
      {Value::string("0.0"), 0},     {Value::string("70e-1"), 7}, {Value::number(-0.0), 0},
      {Value::number(3), 3},         {Value::number(1e300), UINT64_MAX},
      {Value::string(" 0"), {}},     {Value::string("0x0"), {}},  {Value::string("-1"), {}},
      {Value::string("1.5"), {}},    {Value::string("length"), {}}, {Value::string(""), {}},
      {Value::string("Infinity"), {}}, {Value::string("NaN"), {}}, {Value::string("1e400"), {}},
      {Value::string(".5"), {}},     {Value::string("5 "), {}},   {Value::string("1e"), {}},
      {Value::number(-1), {}},       {Value::number(0.5), {}},    {Value::number(NaN), {}},
      {Value::number(Inf), {}},      {Value::bigint(1), {}},      {Value::boolean(true), {}},
      {Value(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ta::numeric_index(c.key), c.index) << c.key.debug_text();
}

// Integer kinds drop the fraction and keep the low bits, so 200 in Int8 becomes 200 - 256 = -56.
// Inputs outside the signed 64-bit range behave as its nearest end: infinity ends in ff bytes and
// gives 255, minus infinity ends in zero bytes and gives 0. Uint8Clamped limits to 0..255 and
// rounds ties to even, so 2.5 and 1.5 both give 2. The input 0.49999999999999994 catches rounding
// done by adding 0.5, which would reach 1. BigInt kinds take no plain number and come back as NaN.
TEST(ElementCodec, EncodeRulesPerKind) {
  struct Case {
    Kind kind;
    double in;
    double out;
  };
  const std::vector<Case> cases = {
      {Kind::Uint8, -1, 255},          {Kind::Uint8, 256, 0},          {Kind::Uint8, 1.9, 1},
      {Kind::Uint8, NaN, 0},           {Kind::Uint8, Inf, 255},        {Kind::Uint8, -Inf, 0},
      {Kind::Uint8, 9.3e18, 255},      {Kind::Int8, 200, -56},         {Kind::Int8, 130, -126},
      {Kind::Uint8Clamped, 2.5, 2},    {Kind::Uint8Clamped, 1.5, 2},   {Kind::Uint8Clamped, -1, 0},
      {Kind::Uint8Clamped, 300, 255},  {Kind::Uint8Clamped, NaN, 0},   {Kind::Uint8Clamped, 0.49999999999999994, 0},
      {Kind::Uint8Clamped, 254.5, 254}, {Kind::Int16, 65537, 1},       {Kind::Int16, 9223372036854775808.0, -1},
      {Kind::Uint16, -1, 65535},       {Kind::Uint32, -1, 4294967295}, {Kind::Int32, 2147483648, -2147483648},
      {Kind::Int32, -1e300, 0},        {Kind::Float32, 0.1, 0.10000000149011612},
      {Kind::Float32, 1e300, Inf},     {Kind::Float64, -0.5, -0.5},   {Kind::BigInt64, 1, NaN},
      {Kind::BigUint64, 1, NaN},
  };
  for (const Case& c : cases) {
    const double got = ta::ViewReader::roundtrip(c.kind, c.in);
    // NaN is unequal to itself, so the equality check in the other branch could not accept it.
    if (std::isnan(c.out)) EXPECT_TRUE(std::isnan(got)) << c.kind.name() << " " << c.in;
    else EXPECT_EQ(got, c.out) << c.kind.name() << " " << c.in;
  }
}

// The third argument is a byte offset, and the whole element must fit: a Uint16 at 2 needs four
// bytes where there are three. With UINT64_MAX, offset plus size wraps to a small number, so a
// bounds check that simply adds the two would let it pass.
TEST(ElementCodec, ElementsOutsideTheBytes) {
  std::vector<std::uint8_t> b = {1, 2, 3};
  EXPECT_TRUE(std::isnan(ta::decode(Kind::Uint16, b, 2)));
  EXPECT_TRUE(std::isnan(ta::decode(Kind::Uint8, b, UINT64_MAX)));
  EXPECT_TRUE(std::isnan(ta::decode(Kind::Float64, b, 0)));
  EXPECT_EQ(ta::decode(Kind::Uint16, b, 1), 0x0302);  // little-endian, unaligned
  // A write that does not fit is dropped whole, without storing the bytes that would fit or
  // growing the vector.
  ta::encode(Kind::Uint32, b, 0, 5);
  ta::encode(Kind::Uint16, b, UINT64_MAX, 5);
  ta::encode(Kind::BigInt64, b, 0, 5);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{1, 2, 3}));
}

// Names match exactly, including case, and an unknown name gives None, whose element size is zero.
TEST(KindNames, FromNameAndSizes) {
  EXPECT_EQ(Kind::from_name("Uint8ClampedArray"), Kind::Uint8Clamped);
  EXPECT_EQ(Kind::from_name("BigUint64Array").size(), 8u);
  EXPECT_EQ(Kind::from_name("uint8array"), Kind::None);
  EXPECT_EQ(Kind::from_name("DataView"), Kind::None);
  EXPECT_EQ(Kind(Kind::None).size(), 0u);
}

// Clears the byte store around each test, so that buffers and ids from one test cannot affect the
// next.
class HostHelpers : public ::testing::Test {
 protected:
  void SetUp() override { bytes::reset(); }
  void TearDown() override { bytes::reset(); }
};

TEST_F(HostHelpers, InputBytesOfViewsBuffersAndDataViews) {
  // Each byte equals its own offset, so a result shows which range was read.
  const auto id = ta::new_buffer({0, 1, 2, 3, 4, 5, 6, 7});
  const Value u = ta::make_view(Kind::Uint8, id, 2, 3);
  EXPECT_EQ(ta::input_bytes(u), (bytes::ByteVector{2, 3, 4}));
  EXPECT_EQ(ta::input_bytes(core_js::vm::get_member(u, "buffer"))->size(), 8u);
  // A DataView yields its whole buffer here, not its two-byte window.
  EXPECT_EQ(ta::input_bytes(ta::make_dataview(id, 1, 2))->size(), 8u);
  // A view reaching past its buffer's end is out of bounds: it has no bytes.
  EXPECT_EQ(ta::input_bytes(ta::make_view(Kind::Uint16, id, 6, 9)), bytes::ByteVector{});
  // The length counts elements, not bytes: one Uint16 at offset 6 ends exactly at 8 and still
  // fits.
  EXPECT_EQ(ta::input_bytes(ta::make_view(Kind::Uint16, id, 6, 1)), (bytes::ByteVector{6, 7}));
  EXPECT_EQ(ta::input_bytes(ta::make_view(Kind::Uint16, id, 8, 1)), bytes::ByteVector{});
  // Values that are not binary give an empty optional, while an out of bounds view gives an empty
  // vector.
  EXPECT_FALSE(ta::input_bytes(Value::string("x")));
  EXPECT_FALSE(ta::input_bytes(core_js::vm::make_object(core_js::vm::OwnedPairs{})));
}

TEST_F(HostHelpers, PinnedViewsAndReaders) {
  std::optional<ta::PinnedView> pinned;
  bytes::BufferId id;
  {
    const Value f = ta::f32_view_over(std::vector<float>{1.5f, -2.0f});
    EXPECT_EQ(core_js::vm::get_member(f, "length").as_number(), 2);
    EXPECT_EQ(ta::index_get(f, Value::number(1))->as_number(), -2.0);
    // The pin has to be taken while the view is alive, because leaving this block drops the last
    // value that holds the buffer.
    pinned = ta::view_pin(f);
    ASSERT_TRUE(pinned);
    id = pinned->pin.id;
    const ta::ViewReader r = ta::view_reader(f);
    EXPECT_EQ(r.kind, Kind::Float32);
    EXPECT_EQ(r.length, 2u);
    // Decoding takes bytes, not elements: element 1 of a Float32 view starts at byte 4.
    EXPECT_EQ(ta::decode(r.kind, *r.bytes->borrow(), 4), -2.0);
  }
  // The pin alone keeps the buffer; writes through it are seen by new views.
  ta::encode(Kind::Float32, *pinned->pin.bytes.borrow_mut(), 0, 9);
  EXPECT_EQ(ta::index_get(ta::make_view(Kind::Float32, id, 0, 1), Value::number(0))->as_number(), 9);
  pinned.reset();
  EXPECT_FALSE(bytes::find(id));
  // Building a view over a released id still works; its reader then reports None.
  EXPECT_EQ(ta::view_reader(ta::make_view(Kind::Float32, id, 0, 1)).kind, Kind::None);
  EXPECT_FALSE(ta::view_pin(Value::number(1)));
}

// The object claims four Uint8 elements over an id that was never registered. Reading index 0
// gives an empty result, yet the write returns true. Index 4 lies past the claimed length and
// reads as undefined, and "length" is no element key, so it is left unanswered.
TEST_F(HostHelpers, ElementAccessWithAnUnknownBufferIsNotHandled) {
  const Value forged = core_js::vm::make_object(core_js::vm::BorrowedPairs{
      {"__ta", Value::string("Uint8Array")},
      {"buffer", core_js::vm::make_object(core_js::vm::BorrowedPairs{{"__bytes_id", Value::number(99)}})},
      {"__length", Value::number(4)}});
  EXPECT_FALSE(ta::index_get(forged, Value::number(0)));
  EXPECT_TRUE(ta::index_set(forged, Value::number(0), Value::number(1)));
  EXPECT_TRUE(ta::index_get(forged, Value::number(4))->is_undefined());
  EXPECT_FALSE(ta::index_get(forged, Value::string("length")));
  EXPECT_FALSE(ta::index_set(Value::array({}), Value::number(0), Value::number(1)));
}

}  // namespace
