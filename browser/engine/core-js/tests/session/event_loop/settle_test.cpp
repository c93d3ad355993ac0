// Page settling with fake fetch and worker sources on a fake clock: how long the
// network and worker waits last and how many settling passes run.
#include <gtest/gtest.h>

#include "loop_test_util.h"
#include "core_js/host/event_queues.h"

namespace {

using namespace loop_test;
using std::chrono::milliseconds;

class Settling : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.emplace(load({}));
    clock_.install();
    auto& s = vm::host_sources();
    s.fetch_in_flight = [this] { return fetch_done_at_ && clock_.elapsed() < *fetch_done_at_ ? 1u : 0u; };
    s.any_worker_alive = [this] { return worker_alive_; };
    s.worker_events_delivered = [this] { return delivered_; };
    s.next_worker_event = [this]() -> std::optional<std::pair<std::uint64_t, vm::WorkerEvent>> {
      if (!worker_alive_ || !answer_every_ || clock_.elapsed() < next_answer_) return std::nullopt;
      ++delivered_;
      next_answer_ = answer_once_ ? milliseconds::max() : clock_.elapsed() + *answer_every_;
      return std::pair{std::uint64_t{1}, vm::WorkerEvent{vm::WorkerEvent::Kind::Message, "1"}};
    };
  }
  void TearDown() override { restore_real_clock_and_sources(); }
  std::optional<vm::Session> session_;
  FakeClock clock_;
  std::optional<milliseconds> fetch_done_at_;
  bool worker_alive_ = false;
  std::optional<milliseconds> answer_every_;
  bool answer_once_ = false;
  milliseconds next_answer_{0};
  std::uint64_t delivered_ = 0;
};

TEST_F(Settling, NothingPendingSettlesWithoutWaiting) {
  run(*session_, "setTimeout(function(){ console.log('t'); }, 5000);");
  vm::clear_console();
  session_->vm.hydrate_settle(session_->chunk.ops);
  EXPECT_EQ(console_texts(), std::vector<std::string>{"t"});
  EXPECT_EQ(clock_.elapsed().count(), 0);
  EXPECT_EQ(clock_.sleeps, 0);
}

TEST_F(Settling, NetworkDrainWaitsAtMostEightSecondsInThreeMillisecondSleeps) {
  fetch_done_at_ = milliseconds(30);
  session_->vm.drain_network(session_->chunk.ops);
  EXPECT_EQ(clock_.elapsed().count(), 30);
  EXPECT_EQ(clock_.sleeps, 10);
  fetch_done_at_ = milliseconds::max();
  const auto start = clock_.elapsed();
  session_->vm.drain_network(session_->chunk.ops);
  EXPECT_GE((clock_.elapsed() - start).count(), 8000);
  EXPECT_LT((clock_.elapsed() - start).count(), 8003);
}

TEST_F(Settling, SettleTimesFollowThePassRules) {
  struct Case {
    const char* name;
    std::optional<milliseconds> fetch_done_at;
    long min_ms;
    long max_ms;
  };
  // A 20 s fetch: passes 0 and 1 wait 8 s each, pass 2 sees it done, pass 3 is
  // quiet. A fetch that never ends: eight passes of 8 s.
  const std::vector<Case> cases = {
      {"20 s fetch", milliseconds(20'000), 20'000, 20'003},
      {"endless fetch", milliseconds::max(), 64'000, 64'030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.now = {};
    fetch_done_at_ = c.fetch_done_at;
    session_->vm.hydrate_settle(session_->chunk.ops);
    EXPECT_GE(clock_.elapsed().count(), c.min_ms);
    EXPECT_LE(clock_.elapsed().count(), c.max_ms);
  }
}

TEST_F(Settling, WorkerDrainEndsAfterSixtyQuietMillisecondsOrFiveSeconds) {
  // No worker: returns at once.
  session_->vm.drain_workers(session_->chunk.ops);
  EXPECT_EQ(clock_.sleeps, 0);
  // A worker that answers once: the drain ends at the first check 60 ms or more
  // after the answer was taken.
  worker_alive_ = true;
  answer_every_ = milliseconds(20);
  next_answer_ = milliseconds(20);
  answer_once_ = true;
  session_->vm.drain_workers(session_->chunk.ops);
  EXPECT_EQ(delivered_, 1u);
  EXPECT_GE(clock_.elapsed().count(), 80);
  EXPECT_LE(clock_.elapsed().count(), 84);
  // A worker that answers every 50 ms keeps it going for 5 s.
  clock_.now = {};
  answer_once_ = false;
  next_answer_ = milliseconds(0);
  answer_every_ = milliseconds(50);
  session_->vm.drain_workers(session_->chunk.ops);
  EXPECT_GE(clock_.elapsed().count(), 5000);
  EXPECT_LE(clock_.elapsed().count(), 5004);
  // A worker that goes away ends the wait at once.
  clock_.now = {};
  worker_alive_ = false;
  answer_every_.reset();
  session_->vm.drain_workers(session_->chunk.ops);
  EXPECT_EQ(clock_.elapsed().count(), 0);
}

TEST_F(Settling, DefinitionFromATimerUpgradesDuringSettling) {
  auto session = load({"upgrades = 0;"
                       "setTimeout(function(){ customElements.define('x-a', function(){ upgrades++; }); }, 1);"},
                      "<body><x-a></x-a></body>");
  vm::clear_console();
  run(session, "console.log(String(upgrades));");
  EXPECT_EQ(console_texts(), std::vector<std::string>{"1"});
}

}  // namespace
