// Parameter automation: the events the schedulers record and the curve's
// value at a time, walked in insertion order.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core_js/media/web_audio.h"
#include "core_js/values/vm.h"

namespace {

namespace wa = core_js::web_audio;
using core_js::Value;

// One recorded event, with its fields in the order push_event takes them. Kind 0 sets a value, 1
// is a linear ramp, 2 an exponential ramp and 3 a set-target. For a ramp, time is where it ends;
// for a set-target it is where the approach starts, and tc shapes only that kind.
struct Ev {
  double kind, value, time, tc;
};

// A row holds def, the value the parameter is made with, then the events in push order, the time t
// to ask for and the value expected there.
struct CurveCase {
  const char* name;
  double def;
  std::vector<Ev> events;
  double t;
  double expected;
};

// A ramp with no event before it runs from time 0 and the starting value: 1 to 0.2 over 0.04 gives
// 1 - 0.8 * 0.01 / 0.04 = 0.8 at 0.01, and 1 to 0.01 over 2 gives 1 * 0.01^(1/2) = 0.1 at 1. A
// set-target leaves the gap shrinking by exp(-(t - time) / tc), so 0.25 after its start with tc
// 0.25 the gap of 0.9 is multiplied by exp(-1).
const CurveCase CURVE_CASES[] = {
    {"no events: the current value", 440, {}, 3, 440},
    {"before a later set-value event: the value automation began from", 440, {{0, 880, 1, 0}}, 0, 440},
    {"a first linear ramp starts from the value before it", 1, {{1, 0.2, 0.04, 0}}, 0.01, 0.8},
    {"a first exponential ramp starts from the value before it", 1, {{2, 0.01, 2, 0}}, 1, 0.1},
    {"a first set-target holds the value before it until its time", 1, {{3, 0.1, 0.5, 0.25}}, 0.25, 1},
    {"then approaches its target from that value", 1, {{3, 0.1, 0.5, 0.25}}, 0.75, 0.1 + 0.9 * std::exp(-1.0)},
    {"after a set-value event", 440, {{0, 880, 1, 0}}, 2, 880},
    {"linear ramp midway", 1, {{0, 0, 0, 0}, {1, 1, 1, 0}}, 0.5, 0.5},
    {"linear ramp after its end", 1, {{0, 0, 0, 0}, {1, 1, 1, 0}}, 2, 1},
    {"a linear ramp over no time gives its end value", 1, {{1, 5, -0.5, 0}, {0, 9, 10, 0}}, -1, 5},
    {"exponential ramp midway", 1, {{0, 1, 0, 0}, {2, 100, 2, 0}}, 1, 10},
    {"exponential ramp to 0 gives 0 over the interval", 1, {{0, 1, 0, 0}, {2, 0, 2, 0}}, 1, 0},
    {"exponential ramp from a negative value", 1, {{0, -1, 0, 0}, {2, 4, 2, 0}}, 1, 4},
    {"set-target not yet started holds the previous value", 1, {{0, 1, 0, 0}, {3, 0, 1, 0.5}}, 0.5, 1},
    {"the last set-target keeps approaching", 1, {{0, 1, 0, 0}, {3, 0, 1, 0.5}}, 2, std::exp(-2.0)},
    {"a set-target followed by another event jumps to its target", 1, {{3, 0, 1, 0.5}, {0, 2, 3, 0}}, 2, 0},
    {"a set-target with time constant 0 gives its target", 1, {{0, 1, 0, 0}, {3, 0.25, 1, 0}}, 2, 0.25},
    {"an event of kind 7 acts as set-value", 5, {{0, 1, 0, 0}, {7, 9, 2, 0}}, 1, 1},
    {"out-of-order events are walked in list order", 1, {{0, 3, 5, 0}, {0, 4, 1, 0}}, 6, 4},
    {"an event at a NaN time counts as passed", 1, {{0, 3, NAN, 0}, {0, 4, 10, 0}}, 2, 3},
};

// Events go in exactly as listed, since the out-of-order row depends on nothing sorting them. Each
// push also overwrites the parameter's value, so a row that expects 440 before an 880 event shows
// that the curve starts from the value held before the first push.
Value param_with(const CurveCase& c) {
  Value p = wa::make_param(c.def);
  for (const Ev& e : c.events) wa::push_event(p, e.kind, e.value, e.time, e.tc);
  return p;
}

class CurveCases : public ::testing::TestWithParam<CurveCase> {};

// The tolerance absorbs rounding in the rows that use exponentials and powers. The row's name goes
// into the failure message because the generated test names carry only an index.
TEST_P(CurveCases, ValueAtTime) {
  const CurveCase& c = GetParam();
  const wa::Curve curve = wa::Curve::from_param(param_with(c));
  EXPECT_NEAR(curve.at(c.t), c.expected, 1e-12) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, CurveCases, ::testing::ValuesIn(CURVE_CASES));

// Anything that is not a parameter object yields a curve of 0 with no error, and the string "7" is
// not converted to a number.
TEST(Curve, FromNonParameters) {
  EXPECT_EQ(wa::Curve::from_param(Value::undefined()).at(1), 0);
  EXPECT_EQ(wa::Curve::from_param(Value::string("7")).base, 0);
  // A non-object event gives a set-value event of 0 at time 0.
  Value p = wa::make_param(2);
  // Pushing straight into the stored list bypasses push_event, the only way here to get a
  // non-object among the events. The base stays 2, yet the value at time 1 is 0 because the
  // substitute event at time 0 has already passed.
  auto events = core_js::vm::obj_get(p, "__events");
  events->array_data().borrow_mut()->push_back(Value::number(5));
  const wa::Curve curve = wa::Curve::from_param(p);
  ASSERT_EQ(curve.events.size(), 1u);
  EXPECT_EQ(curve.at(1), 0);
  EXPECT_EQ(curve.base, 2);
}

TEST(Curve, PushEventOnNonObjectsDoesNothing) {
  // There is nothing to assert for a plain number: the call passes by returning.
  wa::push_event(Value::number(1), 0, 5, 0, 0);
  Value p = core_js::vm::make_object(core_js::vm::BorrowedPairs{{"value", Value::number(1)}});
  // The value becomes 5 at once although the ramp ends at time 2, because scheduling writes the
  // value without waiting. The missing list is not created either.
  wa::push_event(p, 1, 5, 2, 0);  // no event list: only the value changes
  EXPECT_EQ(wa::num(p, "value", 0), 5);
  EXPECT_FALSE(core_js::vm::obj_get(p, "__events").has_value());
}

// The fallback covers a missing property, a non-number and a non-object holder. NaN is still a
// number, so it comes back as it is, and neither "3" nor true is converted.
TEST(Num, OwnNumbersOnly) {
  Value o = core_js::vm::make_object(core_js::vm::BorrowedPairs{
      {"a", Value::number(NAN)}, {"b", Value::string("3")}, {"c", Value::boolean(true)}});
  EXPECT_TRUE(std::isnan(wa::num(o, "a", 1)));
  EXPECT_EQ(wa::num(o, "b", 1), 1);
  EXPECT_EQ(wa::num(o, "c", 1), 1);
  EXPECT_EQ(wa::num(Value::number(4), "a", 9), 9);
  // Counts drop the fraction, and negative or NaN input becomes 0. Values too large saturate,
  // because converting 1e30 to a 64-bit integer directly is undefined in C++.
  EXPECT_EQ(wa::trunc_count(-3), 0u);
  EXPECT_EQ(wa::trunc_count(NAN), 0u);
  EXPECT_EQ(wa::trunc_count(2.9), 2u);
  EXPECT_EQ(wa::trunc_count(1e30), std::numeric_limits<std::uint64_t>::max());
}

// Channel 1 keeps its two samples although the buffer reports a length of 4, so code that walks
// length frames must check each channel's own size. A channel index past the end reads as empty.
TEST(Buffers, FilledKeepsChannelLengths) {
  Value b = wa::make_audio_buffer_filled({{1, 2, 3, 4}, {5, 6}}, 8000);
  EXPECT_EQ(wa::num(b, "length", -1), 4);
  EXPECT_EQ(wa::num(b, "numberOfChannels", -1), 2);
  EXPECT_EQ(wa::channel_n(b, 1), (std::vector<float>{5, 6}));
  EXPECT_TRUE(wa::channel_n(b, 2).empty());
  // With no channels given, the buffer still reports one while its list stays empty, so the
  // reported count cannot be used as an index bound.
  Value e = wa::make_audio_buffer_filled({}, 8000);
  EXPECT_EQ(wa::num(e, "numberOfChannels", -1), 1);
  EXPECT_TRUE(wa::prop(e, "__pcm").array_data().borrow()->empty());
}

// The result has half as many bins as the size used. 100 falls back to 64 and gives 32 bins, 1 <<
// 30 is held to 32768 and gives 16384, and even size 0 yields one bin.
TEST(Spectrum, SizesBeyondTheBoundOrNotPowersOfTwo) {
  const std::vector<float> ones(64, 1.0f);
  EXPECT_EQ(wa::analyser_freq_db(ones, 0, 0).size(), 1u);
  EXPECT_EQ(wa::analyser_freq_db(ones, 3, 0).size(), 1u);
  EXPECT_EQ(wa::analyser_freq_db(ones, 100, 0).size(), 32u);
  EXPECT_EQ(wa::analyser_freq_db(ones, 1u << 30, 0).size(), 16384u);
  // Smoothing only scales: 1 - 0.8 lowers every bin by 20 log10(5) dB.
  const auto raw = wa::analyser_freq_db(ones, 32, 0), smoothed = wa::analyser_freq_db(ones, 32, 0.8);
  // Bin 0 is compared because a constant input puts its energy there, which keeps both decibel
  // values finite.
  EXPECT_NEAR(raw[0] - smoothed[0], 20 * std::log10(5.0), 1e-9);
}

}  // namespace
