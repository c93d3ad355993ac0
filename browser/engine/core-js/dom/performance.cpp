// Performance timing: performance.now from the page's first call on the steady
// clock, the toJSON views of performance and its timing and navigation
// objects, the inert PerformanceObserver and the already finished element
// animation.
#include <chrono>

#include "core_js/dom/cssom.h"
#include "core_js/builtins/json.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

namespace core_js::vm {

namespace {

// The epoch of a steady clock is unspecified, so this value means nothing alone; only the
// difference between two readings does. The double keeps fractions of a millisecond.
double steady_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

NativeResult performance_now(const Value&, std::span<const Value>) {
  // Taken by reference so that the origin set below stays in the page registries for later calls.
  auto& origin = page_registries().PERF_ORIGIN;
  const double now = steady_ms();
  // The clock is read before this test, so the call that sets the origin returns exactly 0. With
  // an origin of 5000.25, a later reading of 5012.75 returns 12.5.
  if (!origin) origin = now;
  return Value::number(now - *origin);
}

NativeResult performance_to_json(const Value& self, std::span<const Value>) {
  // The members are read through `self`, and the two nested objects go through the same
  // `plain_snapshot` that `timing_to_json` uses, so both views of `timing` are built alike.
  return make_object(BorrowedPairs{{"timeOrigin", get_member(self, "timeOrigin")},
                                   {"timing", plain_snapshot(get_member(self, "timing"))},
                                   {"navigation", plain_snapshot(get_member(self, "navigation"))}});
}

NativeResult timing_to_json(const Value& self, std::span<const Value>) { return plain_snapshot(self); }

NativeResult performance_observer_ctor(const Value&, std::span<const Value>) {
  return make_object(BorrowedPairs{{"observe", Value::native(&constant::undefined)},
                                   {"disconnect", Value::native(&constant::undefined)},
                                   {"takeRecords", Value::native(&constant::empty_array)}});
}

NativeResult element_animate(const Value&, std::span<const Value>) {
  // One native value serves all six methods, so none of them alters the state fields set here.
  const Value none = Value::native(&constant::undefined);
  return make_object(BorrowedPairs{{"playState", Value::string("finished")},
                                   {"currentTime", Value::number(0)},
                                   {"finished", make_promise(Value(), 1)},
                                   {"play", none},
                                   {"pause", none},
                                   {"cancel", none},
                                   {"finish", none},
                                   {"reverse", none},
                                   {"addEventListener", none}});
}

}  // namespace core_js::vm
