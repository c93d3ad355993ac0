// Snippet-to-log tables: the order in which microtasks, timers, intervals and
// animation frames run when a page loads and settles.
#include <gtest/gtest.h>

#include "loop_test_util.h"
#include "core_js/host/event_queues.h"

namespace {

using namespace loop_test;

// Loads small scripts as whole pages and checks the order and number of callbacks that ran, read
// from the console, the queue registries or a fake clock. load returns with the page settled, so a
// log can be compared at once. Tests that measure waiting load an empty page first, then install
// the clock and fetch source, run a script and call drain_timers themselves. Console, clock,
// sources and timer ids live outside the session and outlast it, so TearDown puts the first three
// back.
class EventLoop : public ::testing::Test {
 protected:
  void TearDown() override { restore_real_clock_and_sources(); }
};

struct Case {
  const char* name;
  const char* script;
  std::vector<std::string> log;
};

TEST_F(EventLoop, SnippetsLogInVirtualTimeOrder) {
  // Due times are absolute in virtual time. In the second case a runs at 500 and its nested timer
  // is due at 500 + 0, ahead of b at 600. Ties go by id, so the interval registered first logs f50
  // before g. Frames come at 16 and 32, around the timer at 20. A delay of -5, NaN or none counts
  // as 0 and beats the delay of 1 registered earlier. In the throwing case the interval clears
  // itself on its second tick, at 10, before it throws, so it logs twice.
  const std::vector<Case> cases = {
      {"microtasks before timers, promise reactions before later jobs",
       "setTimeout(function(){ console.log('t'); }, 0);"
       "Promise.resolve(1).then(function(v){ console.log('p' + v); });"
       "queueMicrotask(function(){ console.log('q'); });"
       "console.log('sync');",
       {"sync", "p1", "q", "t"}},
      {"a nested timer due at 0 runs before the later absolute due time: a, c, b",
       "setTimeout(function(){ console.log('a'); setTimeout(function(){ console.log('c'); }, 0); }, 500);"
       "setTimeout(function(){ console.log('b'); }, 600);",
       {"a", "c", "b"}},
      {"smaller due first, whatever the registration order",
       "setTimeout(function(){ console.log('a'); }, 50); setTimeout(function(){ console.log('b'); }, 10);",
       {"b", "a"}},
      {"equal due times run in id order",
       "setTimeout(function(){ console.log('1'); }, 5); setTimeout(function(){ console.log('2'); }, 5);"
       "setTimeout(function(){ console.log('3'); }, 5);",
       {"1", "2", "3"}},
      {"an interval at 10, 20, 30, 40 and at 50 before a timer due at 50",
       "var k = 0; var iv = setInterval(function(){ k += 10; console.log('f' + k); if (k === 60) clearInterval(iv); }, 10);"
       "setTimeout(function(){ console.log('g'); }, 50);",
       {"f10", "f20", "f30", "f40", "f50", "g", "f60"}},
      {"frames at 16 and 32 around a timer due at 20",
       "setTimeout(function(){ console.log('h'); }, 20);"
       "requestAnimationFrame(function(t){ console.log('frame ' + t); });"
       "requestIdleCallback(function(t){ console.log('idle ' + t); });",
       {"frame 16", "h", "idle 32"}},
      {"negative, NaN and missing delays are due at 0, in id order",
       "setTimeout(function(){ console.log('x'); }, 1);"
       "setTimeout(function(){ console.log('neg'); }, -5);"
       "setTimeout(function(){ console.log('nan'); }, NaN);"
       "setTimeout(function(){ console.log('none'); });",
       {"neg", "nan", "none", "x"}},
      {"extra arguments reach the callback, this is undefined",
       "setTimeout(function(a, b){ 'use strict'; console.log(a + ',' + b + ',' + (this === undefined)); }, 0, 1, 2);",
       {"1,2,true"}},
      {"clearInterval from inside its own callback ends it",
       "var n = 0; var iv = setInterval(function(){ n++; console.log('tick' + n); clearInterval(iv); }, 5);"
       "setTimeout(function(){ console.log('end ' + n); }, 100);",
       {"tick1", "end 1"}},
      {"a cancelled timer never runs; cancelling with no argument is harmless",
       "var id = setTimeout(function(){ console.log('no'); }, 5); clearTimeout(id); clearTimeout();"
       "cancelAnimationFrame(requestAnimationFrame(function(){ console.log('no frame'); }));"
       "setTimeout(function(){ console.log('yes'); }, 6);",
       {"yes"}},
      {"microtasks queued by a timer run before the next timer",
       "setTimeout(function(){ Promise.resolve().then(function(){ console.log('job'); }); }, 1);"
       "setTimeout(function(){ console.log('t2'); }, 1);",
       {"job", "t2"}},
      {"a timer callback that throws is reported as uncaught and does not stop the others",
       "setTimeout(function(){ throw new Error('x'); }, 1); setTimeout(function(){ console.log('next'); }, 2);",
       {"Uncaught Error: x", "next"}},
      {"throwing timeouts, intervals and animation frames are each reported like chromium's console",
       "setTimeout(function(){ throw new TypeError('x'); });"
       "var n = 0; var iv = setInterval(function(){ if (++n === 2) clearInterval(iv); throw 'tick' + n; }, 5);"
       "requestAnimationFrame(function(){ throw new RangeError('frame'); });"
       "setTimeout(function(){ console.log('end'); }, 40);",
       {"Uncaught TypeError: x", "Uncaught tick1", "Uncaught tick2", "Uncaught RangeError: frame", "end"}},
      {"queueMicrotask inside a job runs after the jobs already queued",
       "queueMicrotask(function(){ console.log('a'); queueMicrotask(function(){ console.log('c'); }); });"
       "queueMicrotask(function(){ console.log('b'); });",
       {"a", "b", "c"}},
      {"queueMicrotask with no argument returns undefined; a non-callable job is passed through",
       "console.log(String(queueMicrotask())); queueMicrotask(5); queueMicrotask(function(){ console.log('ok'); });",
       {"undefined", "ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vm::clear_console();
    (void)load({c.script});
    EXPECT_EQ(console_texts(), c.log);
  }
}

TEST_F(EventLoop, ZeroIntervalRunsAThousandTimesInOneDrainThenEnds) {
  // With a delay of 0 the interval is due again at the same virtual time, so only a cap on runs
  // lets the load finish.
  auto session = load({"var n = 0; setInterval(function(){ n++; }, 0);"});
  EXPECT_TRUE(vm::event_loop_registries().MACROTASKS.empty());
  vm::clear_console();
  // A top-level var stays readable for later scripts in the session, so the count is logged by a
  // second one.
  run(session, "console.log(String(n));");
  EXPECT_EQ(console_texts(), std::vector<std::string>{"1000"});
}

TEST_F(EventLoop, OneDrainRunsAtMostOneHundredThousandJobs) {
  // Each job queues the next, so the queue never runs dry by itself; k counts the jobs that ran.
  auto session = load({"var k = 0; function f(){ k++; queueMicrotask(f); } queueMicrotask(f);"});
  // The 100,001st job was discarded, so the chain has ended.
  EXPECT_TRUE(vm::event_loop_registries().MICROTASKS.empty());
  vm::clear_console();
  run(session, "console.log(String(k));");
  EXPECT_EQ(console_texts(), std::vector<std::string>{"100000"});
}

TEST_F(EventLoop, TimerIdsGrowByOneAcrossPageLoads) {
  (void)load({"console.log(String(setTimeout(function(){}, 1)));"});
  const double first = std::stod(console_texts().at(0));
  vm::clear_console();
  (void)load({"console.log(String(setTimeout(function(){}, 1)) + ' ' + String(requestAnimationFrame(function(){})));"});
  // Timeouts and animation frames draw from one counter: if the first id was 7, this load logs 8 9
  // and the next id is 10.
  EXPECT_EQ(console_texts().at(0), vm::fmt_number(first + 1) + " " + vm::fmt_number(first + 2));
  EXPECT_EQ(vm::next_timer_id(), static_cast<std::uint64_t>(first) + 3);
}

// With fetches in flight, an entry waits in real time for min(due, what is left
// of the drain's 250 ms), and the waits of one drain share that budget.
TEST_F(EventLoop, FetchWaitsShareOneBudgetPerDrain) {
  struct WaitCase {
    const char* script;
    long waited_ms;
  };
  // In the last row the first timer waits 200 of the 250, so the two after it can add only the 50
  // left.
  const std::vector<WaitCase> cases = {
      {"setTimeout(function(){}, 0);", 0},
      {"setTimeout(function(){}, 100);", 100},
      {"setTimeout(function(){}, 1000);", 250},
      {"setTimeout(function(){}, 200); setTimeout(function(){}, 200); setTimeout(function(){}, 200);", 250},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.script);
    // Loaded before the fake clock and the fetch source are in place, so the page's own settling
    // adds nothing to the measured time.
    auto session = load({});
    FakeClock clock;
    clock.install();
    vm::host_sources().fetch_in_flight = [] { return std::size_t{1}; };
    run(session, c.script);
    session.vm.drain_timers(session.chunk.ops);
    EXPECT_EQ(clock.elapsed().count(), c.waited_ms);
    // The installed clock holds a pointer to the local clock, which dies with this pass, and the
    // next load must not see the endless fetch.
    restore_real_clock_and_sources();
  }
}

TEST_F(EventLoop, FetchDeliveredWhileWaitingRunsItsJobsBeforeTheTimer) {
  auto session = load({});
  FakeClock clock;
  clock.install();
  int pending = 1;
  vm::host_sources().fetch_in_flight = [&] { return static_cast<std::size_t>(pending); };
  // Returns true once it has delivered something. It queues a callback instead of logging
  // directly, so the log shows whether queued jobs run before the due timer.
  vm::host_sources().deliver_fetch = [&](vm::Vm&, std::span<const vm::Op>) {
    if (pending == 0 || clock.elapsed().count() < 10) return false;
    pending = 0;
    vm::queue_callback(Value::native([](const Value&, std::span<const Value>) -> core_js::value_repr::NativeResult {
                         vm::push_console_line(1, "fetched");
                         return Value();
                       }),
                       Value());
    return true;
  };
  run(session, "setTimeout(function(){ console.log('timer'); }, 100);");
  vm::clear_console();
  session.vm.drain_timers(session.chunk.ops);
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"fetched", "timer"}));
  // After the delivery no fetch is in flight, so the timer runs without the other 90 ms.
  EXPECT_EQ(clock.elapsed().count(), 10);
}

}  // namespace
