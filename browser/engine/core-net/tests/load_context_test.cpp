// Per-load network state without a network: current loads and their scopes,
// the per-load recording and replay with the process-wide state beside them,
// and the content blocker's page of each load.
#include "core_net/load_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core_net/dns.h"
#include "core_net/shields.h"
#include "loopback_dns.h"

namespace {

namespace capture = core_net::capture;
namespace shields = core_net::shields;
using core_net::LoadScope;
using core_net::new_load;
using core_url::Url;
using Counts = std::pair<std::size_t, std::uint64_t>;

// ASSERT_TRUE would not compile in a function that returns a value, so a bad URL is recorded as a
// failure and an empty Url is returned.
Url url(const std::string& text) {
  auto u = Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : Url{};
}

std::vector<std::uint8_t> load_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Folds the replay outcomes into one string: the recorded body, "miss: " with the message when a
// replay is set but lacks the key, and "none" when nothing is replayed.
std::string body_of(const capture::ReplayOutcome& outcome) {
  if (auto* r = std::get_if<capture::RecordedResponse>(&outcome)) return std::string(r->body.begin(), r->body.end());
  if (auto* m = std::get_if<capture::Miss>(&outcome)) return "miss: " + m->message;
  return "none";
}

TEST(LoadScope, NestsAndRestoresThePreviousLoad) {
  EXPECT_EQ(core_net::current_load(), nullptr);
  auto outer = new_load();
  auto inner = new_load();
  {
    LoadScope a(outer);
    EXPECT_EQ(core_net::current_load(), outer);
    {
      LoadScope b(inner);
      EXPECT_EQ(core_net::current_load(), inner);
      {
        LoadScope none(nullptr);  // a scope may also leave no load current
        EXPECT_EQ(core_net::current_load(), nullptr);
      }
      EXPECT_EQ(core_net::current_load(), inner);
    }
    EXPECT_EQ(core_net::current_load(), outer);
    // Another thread starts with no load of its own.
    std::thread([] { EXPECT_EQ(core_net::current_load(), nullptr); }).join();
  }
  EXPECT_EQ(core_net::current_load(), nullptr);
}

TEST(LoadCapture, RecordingKeepsTheFirstResponsePerKeyAndStopsWhenTaken) {
  auto load = new_load();
  capture::maybe_record(*load, "get", "http://a/", 200, {}, load_bytes("before"));  // not recording yet
  capture::start_recording(*load);
  capture::maybe_record(*load, "get", "http://a/", 200, {{"x", "1"}}, load_bytes("first"));
  // The method is uppercased for the key, so this is the same entry as "get" above and the first
  // response stays. POST to the same URL is a separate key.
  capture::maybe_record(*load, "GET", "http://a/", 500, {}, load_bytes("second"));
  capture::maybe_record(*load, "POST", "http://a/", 201, {}, load_bytes("post"));
  auto map = capture::take_recording(*load);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("GET http://a/"), (capture::RecordedResponse{{{"x", "1"}}, load_bytes("first"), 200}));
  EXPECT_EQ(map.at("POST http://a/").status, 201);
  // Taking the map also ended the recording, so this response is dropped and the second take is
  // empty.
  capture::maybe_record(*load, "GET", "http://b/", 200, {}, load_bytes("late"));
  EXPECT_TRUE(capture::take_recording(*load).empty());
}

TEST(LoadCapture, ReplayAnswersOnlyItsLoadAndTheProcessStateOnlyThreadsWithout) {
  auto a = new_load();
  auto b = new_load();
  capture::set_replay(*a, {{"GET http://h/x", {{}, load_bytes("from a"), 200}}});
  // The forms without a load argument work on the process-wide state. The same key holds a
  // different body here than in A, so each answer shows which state it came from.
  capture::set_replay({{"GET http://h/x", {{}, load_bytes("process"), 200}}});
  capture::start_recording();
  {
    LoadScope in_a(a);
    EXPECT_EQ(body_of(capture::replay_for_current("GET", "http://h/x")), "from a");
    // A load with a replay set answers an unknown key with a miss. It does not fall back to the
    // process-wide replay or report that nothing is replayed.
    EXPECT_EQ(body_of(capture::replay_for_current("GET", "http://h/y")), "miss: capsule miss: GET http://h/y");
  }
  {
    LoadScope in_b(b);  // B replays nothing: the process-wide replay does not answer it either
    EXPECT_EQ(body_of(capture::replay_for_current("GET", "http://h/x")), "none");
    capture::record_for_current("GET", "http://h/b", 200, {}, load_bytes("b"));  // B does not record
  }
  EXPECT_EQ(body_of(capture::replay_for_current("GET", "http://h/x")), "process");
  capture::record_for_current("GET", "http://h/p", 200, {}, load_bytes("p"));
  // Process-wide state outlives the test, so the replay is cleared, and the recording ended by the
  // take, before later tests run.
  capture::clear_replay();
  auto process = capture::take_recording();
  // Only the response recorded with no load current is here. B's went nowhere, although the
  // process-wide recording was on at the time.
  ASSERT_EQ(process.size(), 1u);
  EXPECT_TRUE(process.contains("GET http://h/p"));
  capture::clear_replay(*a);
  EXPECT_EQ(body_of(capture::replay_lookup(*a, "GET", "http://h/x")), "none");
}

TEST(LoadCapture, ANestedLoadSharesItsParentsRecordingAndReplay) {
  auto parent = new_load();
  capture::start_recording(*parent);
  capture::set_replay(*parent, {{"GET http://h/r", {{}, load_bytes("parent's"), 200}}});
  // Passing the parent ties the child to its recording and replay, so what is recorded under the
  // child turns up in the parent's map below.
  auto child = new_load(parent.get());
  {
    LoadScope in_child(child);
    capture::record_for_current("GET", "http://frame/", 200, {}, load_bytes("frame"));
    EXPECT_EQ(body_of(capture::replay_for_current("GET", "http://h/r")), "parent's");
  }
  capture::record_for_current("GET", "http://nobody/", 200, {}, load_bytes(""));  // no load: not the parent's
  auto map = capture::take_recording(*parent);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("GET http://frame/").body, load_bytes("frame"));
  // The child's own page state is its own, not the parent's.
  EXPECT_NE(&child->shields_page, &parent->shields_page);
}

TEST(LoadCapture, RecordingFromManyThreadsWhileTaken) {
  auto load = new_load();
  capture::start_recording(*load);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([load, t] {
      // A new thread has no current load, so each one opens its own scope; without it the
      // responses would go to the process-wide state and not to this load.
      LoadScope scope(load);
      for (int i = 0; i < 200; ++i)
        capture::record_for_current("GET", "http://h/" + std::to_string(t) + "/" + std::to_string(i), 200, {}, {});
    });
  auto early = capture::take_recording(*load);  // may land while the threads record
  for (auto& th : threads) th.join();
  // Taken only after the joins, so no writer is left. It must be empty because the first take
  // stopped the recording, and responses that came later were dropped.
  auto rest = capture::take_recording(*load);
  // How many responses arrive before the first take depends on scheduling, so only the ceiling is
  // fixed: 4 threads times 200.
  EXPECT_LE(early.size(), 800u);
  EXPECT_TRUE(rest.empty());
}

// Holds the variable set for one test and unsets it on scope exit, also when an ASSERT returns
// early. It does not put back an earlier value. Declare it before the first check so that no check
// does a DNS lookup.
struct NoUncloak {
  NoUncloak() { setenv("TOLVAR_NO_UNCLOAK", "", 1); }
  ~NoUncloak() { unsetenv("TOLVAR_NO_UNCLOAK"); }
};

void install(std::string list) { shields::install(std::vector<std::string>{std::move(list)}); }

TEST(LoadShields, EachLoadHasItsOwnPageAndTheProcessPageStaysApart) {
  NoUncloak no_dns;
  install("||ads.com^\n");
  // The process-wide page is set first so that its counts can be compared at the end: anything
  // leaking out of A or B would show there.
  shields::set_page(url("https://process.org/"));
  auto a = new_load();
  auto b = new_load();
  {
    LoadScope in_a(a);
    shields::set_page(url("https://a.org/"));
    EXPECT_EQ(shields::check(url("https://ads.com/a1"), 0), "||ads.com^");
    EXPECT_EQ(shields::check(url("https://a.org/"), 0), std::nullopt);  // A's page document: exempt, not counted
    EXPECT_EQ(shields::check(url("https://cdn.org/a"), 1), std::nullopt);
  }
  {
    LoadScope in_b(b);
    EXPECT_EQ(shields::counts(), (Counts{0, 0}));  // before its set_page, B's page is empty
    shields::set_page(url("https://b.org/"));
    EXPECT_EQ(shields::check(url("https://ads.com/b1"), 1), "||ads.com^");
    EXPECT_EQ(shields::check(url("https://ads.com/b2"), 1), "||ads.com^");
    EXPECT_EQ(shields::counts(), (Counts{2, 0}));
  }
  {
    LoadScope in_a(a);  // B's set_page and refusals left A alone
    // Counts are refused first, then passed. A refused ads.com and let cdn.org through, while its
    // own page document was in neither number.
    EXPECT_EQ(shields::counts(), (Counts{1, 1}));
    // The kind 0 given to check is reported here as "script".
    EXPECT_EQ(shields::blocked(), (std::vector<shields::BlockedRequest>{{"https://ads.com/a1", "||ads.com^", "script"}}));
    EXPECT_EQ(a->shields_page.page_host, "a.org");
  }
  // Nothing reached the process-wide page.
  EXPECT_EQ(shields::counts(), (Counts{0, 0}));
  // With no load current the same check lands on the process-wide page, moving it from 0 to 1
  // refusal while B stays at 2.
  EXPECT_EQ(shields::check(url("https://ads.com/p"), 0), "||ads.com^");
  EXPECT_EQ(shields::counts(), (Counts{1, 0}));
  {
    LoadScope in_b(b);
    EXPECT_EQ(shields::counts(), (Counts{2, 0}));
  }
}

TEST(LoadShields, PagesOfTwoThreadsDoNotFlipEachOther) {
  NoUncloak no_dns;
  install("||ads.com^\n||cdn.net^$domain=a.org\n");
  // cdn.net is refused on A's page only.
  auto run = [](std::string page, int& refused_other) {
    auto load = new_load();
    LoadScope scope(load);
    for (int i = 0; i < 200; ++i) {
      // The page is set again before each check to give the other thread a chance to step in
      // between. If the two shared a page, cdn.net would sometimes pass on A's or be refused on
      // B's.
      shields::set_page(url(page));
      if (shields::check(url("https://cdn.net/x" + std::to_string(i)), 1)) ++refused_other;
    }
  };
  // Each thread writes only its own counter, and both are read after the joins, so plain ints are
  // enough.
  int on_a = 0;
  int on_b = 0;
  std::thread ta([&] { run("https://a.org/", on_a); });
  std::thread tb([&] { run("https://b.org/", on_b); });
  ta.join();
  tb.join();
  EXPECT_EQ(on_a, 200);
  EXPECT_EQ(on_b, 0);
}

TEST(LoadShields, ANewLoadStartsWithAnEmptyPage) {
  NoUncloak no_dns;
  install("||ads.com^\n");
  shields::set_page(url("https://process.org/"));
  // Makes the process-wide page non-empty first; a load that started as a copy of it would show
  // one refusal instead of zero.
  ASSERT_TRUE(shields::check(url("https://ads.com/"), 0));
  auto load = new_load();
  LoadScope scope(load);
  EXPECT_EQ(shields::counts(), (Counts{0, 0}));
  EXPECT_TRUE(shields::blocked().empty());
  EXPECT_EQ(load->shields_page.uncloak_budget, shields::PageState::UNCLOAK_BUDGET);
}

// Runs with DNS lookups on, the opposite of the tests that hold a NoUncloak, and names the
// loopback address as the only server so that lookups stay on this machine.
class LoadUncloaking : public core_net_test::LoopbackDnsTest {
 protected:
  std::string resolv_conf() const override { return "nameserver 127.0.0.1\n"; }
  void SetUp() override {
    unsetenv("TOLVAR_NO_UNCLOAK");
    LoopbackDnsTest::SetUp();
  }
};

TEST_F(LoadUncloaking, TheLookupBudgetIsPerLoad) {
  install("||tracker-cloak.net^\n");
  auto a = new_load();
  auto b = new_load();
  {
    // B's page is set before A spends anything, so B's later result cannot come from a budget
    // refilled by a new set_page.
    LoadScope in_b(b);
    shields::set_page(url("https://page.test/"));
  }
  {
    LoadScope in_a(a);
    shields::set_page(url("https://page.test/"));
    // Sixteen checks are enough to use up A's budget even though they repeat one host. All of them
    // pass, and with the cloaked host below they make the 17 passed requests.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(shields::check(url("https://ok-41.plain.test/a"), 0), std::nullopt);
    // A's budget is spent: the cloaked host passes on A's page.
    EXPECT_EQ(shields::check(url("https://ok-42.cloak.test/x"), 0), std::nullopt);
    EXPECT_EQ(shields::counts(), (Counts{0, 17}));
  }
  {
    LoadScope in_b(b);
    // The list does not match this host itself, only the name its CNAME points to, so the refusal
    // needs a lookup and its text gives both the rule and the alias. A's earlier pass for the same
    // URL must not carry over.
    EXPECT_EQ(shields::check(url("https://ok-42.cloak.test/x"), 0),
              "||tracker-cloak.net^ (via CNAME edge.tracker-cloak.net)");
    EXPECT_EQ(shields::counts(), (Counts{1, 0}));
    // One check cost B one lookup; the sixteen made under A took nothing from it.
    EXPECT_EQ(b->shields_page.uncloak_budget, shields::PageState::UNCLOAK_BUDGET - 1);
  }
}

}  // namespace
