// Randomised: bytes_of, write_into and slice through plain view objects (and
// views of views) whose byteOffset and byteLength are 0, 2^53, 2^64, -1, NaN or
// small numbers, or absent, checked against a model of the byte-store rules:
// windows clamp without overflow, writes are all or nothing on a buffer and cut
// to a view's window, and nothing reads or writes outside a buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "core_js/builtins/bytes.h"
#include "core_js/values/vm.h"

namespace {

namespace bytes = core_js::bytes;
namespace vm = core_js::vm;
using bytes::ByteVector;
using core_js::Value;

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

const std::vector<double>& extremes() {
  static const std::vector<double> values = {0, 9007199254740992.0, 18446744073709551616.0, -1, std::nan(""), 1, 2, 3, 6};
  return values;
}

std::uint64_t model_index(double d) {
  if (std::isnan(d) || d <= 0) return 0;
  if (d >= 18446744073709551616.0) return MAX;
  return static_cast<std::uint64_t>(d);
}

// A view in the model: which fields it has.
struct ModelView {
  std::optional<double> offset;
  std::optional<double> length;
};

// The window [lo, hi) of the base buffer that a chain of views (outermost
// first) stands for.
std::pair<std::uint64_t, std::uint64_t> model_window(const std::vector<ModelView>& chain, std::uint64_t size) {
  std::uint64_t lo = 0, hi = size;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::uint64_t room = hi - lo;
    const std::uint64_t start = std::min(it->offset ? model_index(*it->offset) : 0, room);
    std::uint64_t len = room - start;
    if (it->length) len = std::min(model_index(*it->length), len);
    lo += start;
    hi = lo + len;
  }
  return {lo, hi};
}

// write_into through the chain (outermost first) at `offset`: the bytes written
// into `model`, per the rules, or 0.
std::uint64_t model_write(const std::vector<ModelView>& chain, std::uint64_t offset, std::size_t count,
                          ByteVector& model, std::uint8_t fill) {
  for (const ModelView& v : chain) {
    if (v.length) {
      const std::uint64_t limit = model_index(*v.length);
      count = offset >= limit ? 0 : std::min<std::uint64_t>(count, limit - offset);
    }
    const std::uint64_t base = v.offset ? model_index(*v.offset) : 0;
    if (base > MAX - offset) return 0;
    offset += base;
  }
  if (offset > MAX - count || offset + count > model.size()) return 0;
  std::fill_n(model.begin() + static_cast<std::ptrdiff_t>(offset), count, fill);
  return count;
}

std::uint64_t model_position(double x, std::uint64_t len) {
  const double n = static_cast<double>(len);
  const double p = x < 0 ? std::max(n + x, 0.0) : (std::isnan(x) ? n : std::min(x, n));
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::trunc(p)), len);
}

class BytesModel : public ::testing::Test {
 protected:
  void SetUp() override { bytes::reset(); }
  void TearDown() override { bytes::reset(); }

  double pick() { return extremes()[rng_() % extremes().size()]; }
  std::optional<double> maybe() { return rng_() % 4 == 0 ? std::nullopt : std::optional<double>(pick()); }

  std::mt19937_64 rng_{51};
};

TEST_F(BytesModel, ViewsAgreeWithTheModel) {
  for (int round = 0; round < 4000; ++round) {
    const std::size_t size = rng_() % 10;
    ByteVector model(size);
    for (std::size_t i = 0; i < size; ++i) model[i] = static_cast<std::uint8_t>(i + 1);
    const Value buffer = bytes::make_array_buffer(model);
    // A chain of one to three views over the buffer, outermost first.
    std::vector<ModelView> chain(1 + rng_() % 3);
    Value view = buffer;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      it->offset = maybe();
      it->length = maybe();
      vm::BorrowedPairs pairs{{"buffer", view}};
      if (it->offset) pairs.emplace_back("byteOffset", Value::number(*it->offset));
      if (it->length) pairs.emplace_back("byteLength", Value::number(*it->length));
      view = vm::make_object(std::move(pairs));
    }
    const auto [lo, hi] = model_window(chain, size);
    ASSERT_LE(lo, hi);
    ASSERT_LE(hi, size);
    EXPECT_EQ(bytes::bytes_of(view), ByteVector(model.begin() + lo, model.begin() + hi));
    EXPECT_EQ(bytes::buffer_id_of(view), bytes::buffer_id_of(buffer));

    // A write at an extreme or small offset.
    const std::uint64_t offset = rng_() % 3 == 0 ? model_index(pick()) : rng_() % 8;
    const std::size_t count = rng_() % 5;
    const std::uint8_t fill = static_cast<std::uint8_t>(0xA0 + round % 16);
    const std::uint64_t written = bytes::write_into(view, offset, ByteVector(count, fill));
    EXPECT_EQ(written, model_write(chain, offset, count, model, fill));
    // The same write straight into the buffer is all or nothing.
    if (rng_() % 4 == 0) {
      const std::uint64_t direct = bytes::write_into(buffer, offset, ByteVector(count, fill));
      EXPECT_EQ(direct, offset <= size && count <= size - offset ? count : 0);
      model_write({}, offset, count, model, fill);
    }
    EXPECT_EQ(bytes::bytes_of(buffer), model);

    // slice of the view: the window's bytes by the start/end rules.
    std::vector<Value> args;
    std::vector<double> numbers;
    for (std::size_t n = rng_() % 3; n > 0; --n) {
      const double x = rng_() % 2 ? pick() : -pick();
      numbers.push_back(x);
      args.push_back(Value::number(x));
    }
    const std::uint64_t len = hi - lo;
    const std::uint64_t start = numbers.empty() ? 0 : model_position(numbers[0], len);
    const std::uint64_t end = numbers.size() < 2 ? len : model_position(numbers[1], len);
    const auto sliced = bytes::slice(view, args);
    ASSERT_TRUE(sliced);
    const ByteVector expected =
        start >= end ? ByteVector{} : ByteVector(model.begin() + lo + start, model.begin() + lo + end);
    EXPECT_EQ(bytes::bytes_of(*sliced), expected);
    EXPECT_EQ(bytes::length_of(*bytes::buffer_id_of(buffer)), size);
  }
}

}  // namespace
