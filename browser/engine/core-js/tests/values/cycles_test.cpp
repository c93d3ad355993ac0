/*
 * Builds values and scopes that refer to themselves, which reference counting alone cannot free,
 * and checks that the cycle collector frees the unreachable ones and keeps the rest. Cells are
 * counted against a baseline taken inside each test, because the counters are global. Collection
 * runs only when called for, either directly or through the check for a due run.
 */
#include <gtest/gtest.h>

#include "values_test_util.h"
#include "core_js/builtins/member_access.h"

namespace core_js::test {
namespace {

using env::Env;

// What a call of `function f(){ function g(){} return 1 }` leaves behind: a
// function scope whose binding g holds a closure over that same scope.
double call_f(const value_repr::EnvRc& global, const value_repr::FnDefRc& g_template) {
  auto scope = Env::child(global, true);
  Value g = Value::function(vm::FnDef::instantiate(g_template, vm::OpListRc()), scope);
  scope.borrow_mut()->bindings.insert_or_assign("g", std::move(g));
  return 1;
}

TEST(CycleCollector, ClosureCyclesStayFlat) {
  auto global = Env::root();
  auto g_template = vm::FnDef::make({}, 0, value_repr::RcStr("g"), {});
  // Garbage from earlier tests must go before the baseline is taken. If it were freed later,
  // live_cells() could fall below cells0 and the unsigned difference for the peak would wrap to a
  // huge value.
  value_repr::collect_cycles();
  std::uint64_t cells0 = value_repr::live_cells();
  std::uint64_t peak = 0;
  for (int i = 0; i < 1000000; ++i) {
    call_f(global, g_template);
    value_repr::collect_cycles_if_due();  // the interpreter's quiet points
    peak = std::max(peak, value_repr::live_cells() - cells0);
  }
  value_repr::collect_cycles();
  EXPECT_EQ(value_repr::live_cells(), cells0);
  EXPECT_LT(peak, 30000u);  // bounded by the collection threshold, not by the call count
  // Each call scope held a reference to its parent, so a count of 1 shows that every one of them
  // let go.
  EXPECT_EQ(global.use_count(), 1u);
}

TEST(CycleCollector, DroppedObjectGraphIsFreed) {
  std::uint64_t cells0 = value_repr::live_cells();
  std::uint64_t boxes0 = value_repr::live_tracked_boxes();
  {
    // The three values refer to one another and a also to itself. When the block ends only these
    // inner references remain, so the cells stay alive until the collector runs.
    Value a = obj({}), b = obj({{"a", a}}), list = arr({a, b});
    vm::obj_set(*a.props().borrow_mut(), std::string_view("b"), b);
    vm::obj_set(*a.props().borrow_mut(), std::string_view("list"), list);
    vm::obj_set(*a.props().borrow_mut(), std::string_view("self"), a);
  }
  EXPECT_GT(value_repr::live_cells(), cells0);
  EXPECT_GT(value_repr::collect_cycles(), 0u);
  EXPECT_EQ(value_repr::live_cells(), cells0);
  EXPECT_EQ(value_repr::live_tracked_boxes(), boxes0);
}

TEST(CycleCollector, LiveStructuresAreUntouched) {
  Value keep = obj({});
  vm::obj_set(*keep.props().borrow_mut(), std::string_view("self"), keep);  // a cycle held from outside
  Value arr_cycle = arr({num(1)});
  arr_cycle.array_data().borrow_mut()->push_back(arr_cycle);
  auto scope = Env::root();
  Value f = Value::function(vm::FnDef::make({}, 0, {}, {}), scope);
  scope.borrow_mut()->bindings.insert_or_assign("f", f);
  Value inner = obj({{"v", str("kept")}});
  Value holder = arr({inner});
  vm::obj_set(*keep.props().borrow_mut(), std::string_view("holder"), holder);
  // With both direct handles gone, the inner object is reachable only through keep and then the
  // array. The collector has to follow that whole path to see that it is in use.
  holder = Value();
  inner = Value();
  value_repr::collect_cycles();
  EXPECT_TRUE(vm::obj_get(keep, "self")->strict_equals(keep));
  EXPECT_EQ(arr_cycle.array_data().borrow()->size(), 2u);
  EXPECT_TRUE(Env::lookup(scope, "f")->strict_equals(f));
  Value h = *vm::obj_get(keep, "holder");
  EXPECT_EQ(vm::get_member(vm::get_index(h, num(0)), "v").display_string(), "kept");
  // the cycles are garbage once the outside references go
  keep = Value();
  arr_cycle = Value();
  f = Value();
  scope = value_repr::EnvRc();
  h = Value();
  // Three separate cycles have lost their outside references: the object, the array, and the scope
  // with its closure. The last has two members, so the count may be above 3.
  EXPECT_GE(value_repr::collect_cycles(), 3u);
}

TEST(CycleCollector, BorrowedBoxesPostponeCollection) {
  Value a = obj({});
  vm::obj_set(*a.props().borrow_mut(), std::string_view("self"), a);
  Value b = arr({});
  a = Value();
  {
    // The borrowed array is not part of the cycle, yet one open borrow puts off the whole run,
    // which then reports 0 freed.
    auto guard = b.array_data().borrow();
    EXPECT_EQ(value_repr::collect_cycles(), 0u);
  }
  EXPECT_GE(value_repr::collect_cycles(), 1u);  // the cycle goes at the next quiet point
}

TEST(CycleCollector, StatsCount) {
  std::uint64_t runs = value_repr::cycle_stats().runs;
  value_repr::collect_cycles();
  EXPECT_EQ(value_repr::cycle_stats().runs, runs + 1);
}

}  // namespace
}  // namespace core_js::test
