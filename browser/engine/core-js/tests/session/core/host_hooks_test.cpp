// The host hooks: viewport, layout callback and rectangles, ResizeObserver
// queueing and the paint counter.
#include <gtest/gtest.h>

#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/cssom.h"
#include "session_test_util.h"

namespace {

using namespace session_test;
namespace vm = core_js::vm;
using core_dom::NodeId;

// Checks the page state that a host drives directly: the layout callback, the rectangle map, the
// viewport, the paint counter and the queueing of ResizeObservers. These live in page registries
// shared by the tests, so the fixture empties the ones it touches before and after each test. The
// viewport and the paint counter are not put back, so the paint test compares with a value read at
// its start.
class HostHooks : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    auto& r = vm::page_registries();
    // The first test's hook captures a local by reference, so it must be dropped before a later
    // query could call it.
    vm::set_layout_hook(nullptr);
    r.LAYOUT_RECTS.clear();
    r.RO_LIVE.clear();
    r.OBSERVER_QUEUE.clear();
  }
};

TEST_F(HostHooks, LayoutHookRunsOnceUntilTheNextChange) {
  int runs = 0;
  vm::set_layout_hook([&runs] {
    ++runs;
    // A hook that itself asks for geometry does not run again.
    (void)vm::layout_rect_of(NodeId{1});
    vm::set_layout_rects({{NodeId{1}, vm::LayoutRect{1, 2, 3, 4}}});
  });
  EXPECT_EQ(vm::layout_rect_of(NodeId{1}), (vm::LayoutRect{1, 2, 3, 4}));
  // A miss does not rerun the hook: with nothing changed since the first query, the map it
  // installed still answers.
  EXPECT_EQ(vm::layout_rect_of(NodeId{2}), std::nullopt);
  EXPECT_EQ(runs, 1);
  vm::mark_page_changed();
  (void)vm::layout_rect_of(NodeId{1});
  (void)vm::layout_rect_of(NodeId{1});
  EXPECT_EQ(runs, 2);
}

TEST_F(HostHooks, NoHookAnswersFromTheCurrentMap) {
  vm::set_layout_rects({{NodeId{3}, vm::LayoutRect{0, 0, 10, 10}}});
  EXPECT_EQ(vm::layout_rect_of(NodeId{3})->width, 10);
  EXPECT_EQ(vm::layout_rect_of(NodeId{4}), std::nullopt);
}

TEST_F(HostHooks, ViewportIsStoredUnchanged) {
  vm::set_viewport(-5, 0);
  EXPECT_EQ(vm::page_registries().VIEWPORT, (std::pair<float, float>{-5, 0}));
}

TEST_F(HostHooks, PaintEpochMovesOnlyOnPageChanges) {
  const std::uint64_t before = vm::paint_epoch();
  // Neither installing rectangles nor querying one counts as a page change.
  vm::set_layout_rects({});
  (void)vm::layout_rect_of(NodeId{0});
  EXPECT_EQ(vm::paint_epoch(), before);
  vm::mark_page_changed();
  EXPECT_EQ(vm::paint_epoch(), before + 1);
}

TEST_F(HostHooks, EveryInstallationQueuesEveryObservingResizeObserver) {
  const Value target = str("t");
  const Value observer = vm::make_object(vm::BorrowedPairs{
      {"__kind", str("ro")}, {"__observed", Value::array({target})}, {"__pending", Value::array({})}});
  // Observes nothing, so an installation has no target to queue for it.
  const Value idle = vm::make_object(vm::BorrowedPairs{
      {"__kind", str("ro")}, {"__observed", Value::array({})}, {"__pending", Value::array({})}});
  const Value other_kind = vm::make_object(vm::BorrowedPairs{
      {"__kind", str("io")}, {"__observed", Value::array({target})}, {"__pending", Value::array({})}});
  auto& r = vm::page_registries();
  r.RO_LIVE = {observer, idle, other_kind};
  vm::set_layout_rects({});
  ASSERT_EQ(r.OBSERVER_QUEUE.size(), 1u);
  EXPECT_TRUE(r.OBSERVER_QUEUE[0].strict_equals(observer));
  EXPECT_EQ(own(observer, "__pending").array_data().borrow()->size(), 1u);
  // Identical rectangles again: queued again (once in the queue, the target once).
  vm::set_layout_rects({});
  EXPECT_EQ(r.OBSERVER_QUEUE.size(), 1u);
  EXPECT_EQ(own(observer, "__pending").array_data().borrow()->size(), 1u);
  // Only the queue is emptied; the target stays in "__pending", and the observer must still be
  // queued again.
  r.OBSERVER_QUEUE.clear();
  vm::set_layout_rects({});
  EXPECT_EQ(r.OBSERVER_QUEUE.size(), 1u);
}

}  // namespace
