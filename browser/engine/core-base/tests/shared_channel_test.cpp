/*
 * Covers three helpers: a shared value that checks its borrows at run time, a channel whose sender
 * can be copied into threads, and environment switches, one of which remembers its first answer.
 * Scopes matter here, as leaving a block is what ends a borrow or drops a channel end.
 */
#include "core_base/channel.h"
#include "core_base/env.h"
#include "core_base/shared.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

using namespace core_base;
using namespace std::chrono_literals;

TEST(Shared, ReadersShareAndWriterIsExclusive) {
  auto s = Shared<std::vector<int>>::make(3, 7);
  {
    auto r1 = s.borrow();
    auto r2 = s.borrow();
    EXPECT_EQ(r1->size(), 3u);
    // Both readers are still in scope, so a writer is refused; the end of the block frees the
    // value for borrow_mut below.
    EXPECT_FALSE(s.try_borrow_mut().has_value());
  }
  {
    auto w = s.borrow_mut();
    w->push_back(1);
    EXPECT_FALSE(s.try_borrow().has_value());
  }
  EXPECT_EQ(s.borrow()->size(), 4u);
  // Copying the handle shares the vector, so both handles point to one value and the count is 2.
  auto copy = s;
  EXPECT_TRUE(copy.ptr_eq(s));
  EXPECT_EQ(s.use_count(), 2);
}

TEST(SharedDeathTest, ConflictingBorrowAbortsWithMessage) {
  auto s = Shared<int>::make(1);
  // The block runs in a child process, so the borrows taken there leave s free in this one for the
  // second check.
  EXPECT_DEATH(
      {
        auto r = s.borrow();
        auto w = s.borrow_mut();
      },
      "shared value already borrowed");
  EXPECT_DEATH(
      {
        auto w = s.borrow_mut();
        auto r = s.borrow();
      },
      "already mutably borrowed");
}

TEST(Channel, ManyProducersOneConsumer) {
  auto [tx, rx] = channel<int>();
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([tx = tx, t] {
      for (int i = 0; i < 100; ++i) tx.send(t * 1000 + i);
    });
  { auto drop = std::move(tx); }
  long sum = 0, count = 0;
  // The loop ends once the queue is empty and the last sender is gone. That is why tx is dropped
  // above: while it lived, recv would go on waiting.
  while (auto v = rx.recv()) {
    sum += *v;
    ++count;
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(count, 400);
  // In each thread 0 + 1 + ... + 99 gives 4950, and its offset t * 1000 is added 100 times.
  EXPECT_EQ(sum, 4 * 4950 + 100 * (0 + 1000 + 2000 + 3000));
}

TEST(Channel, TimedReceiveAndDisconnect) {
  auto [tx, rx] = channel<std::string>();
  auto r = rx.recv_timeout(10ms);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), RecvError::Timeout);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  tx.send("x");
  EXPECT_EQ(*rx.recv_timeout(1s), "x");
  { auto drop = std::move(tx); }
  EXPECT_EQ(rx.recv_timeout(1s).error(), RecvError::Disconnected);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, SendFailsWhenReceiverIsGone) {
  auto [tx, rx] = channel<int>();
  { auto drop = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

TEST(Env, SwitchIsReadOnce) {
  setenv("TOLVAR_TEST_ONCE_SWITCH", "1", 1);
  EXPECT_TRUE(env_enabled_once("TOLVAR_TEST_ONCE_SWITCH"));
  setenv("TOLVAR_TEST_ONCE_SWITCH", "0", 1);
  // The first answer is kept, while env_enabled below sees the new value 0.
  EXPECT_TRUE(env_enabled_once("TOLVAR_TEST_ONCE_SWITCH"));
  EXPECT_FALSE(env_enabled("TOLVAR_TEST_ONCE_SWITCH"));
  unsetenv("TOLVAR_TEST_ONCE_SWITCH");
  EXPECT_FALSE(env_value("TOLVAR_TEST_ONCE_SWITCH").has_value());
}
