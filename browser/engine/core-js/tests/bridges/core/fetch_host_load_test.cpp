// The fetch bridge's request threads work for the page load that started the
// request: its replay answers them, and a request started without a load is
// not answered by it.
#include <gtest/gtest.h>

#include <map>

#include "bridge_test_util.h"
#include "core_js/bridges/fetch_host.h"
#include "core_net/load_context.h"

namespace {

namespace fetch_host = core_js::fetch_host;
using bridge_test::wait_until;

std::string body_text(const fetch_host::FetchDone& done) {
  if (!done.result) return "error: " + done.result.error();
  return std::string(done.result->body.begin(), done.result->body.end());
}

TEST(FetchHostLoad, RequestThreadsAreAnsweredByTheirLoadsReplay) {
  fetch_host::next_generation();
  while (fetch_host::poll_done()) {
  }
  // Port 9 on loopback: nothing listens, so only a replay gives a body.
  const std::string url = "http://127.0.0.1:9/script.json";
  auto load = core_net::new_load();
  core_net::capture::set_replay(*load, {{"GET " + url, {{{"content-type", "application/json"}}, {'{', '}'}, 200}}});
  std::uint64_t in_load = 0;
  {
    core_net::LoadScope scope(load);
    in_load = fetch_host::start(url, {});
  }
  const std::uint64_t without = fetch_host::start(url, {});
  std::map<std::uint64_t, fetch_host::FetchDone> got;
  wait_until([&] {
    while (auto done = fetch_host::poll_done()) got.emplace(done->id, std::move(*done));
    return got.contains(in_load) && got.contains(without);
  });
  ASSERT_TRUE(got.contains(in_load) && got.contains(without));
  EXPECT_EQ(body_text(got.at(in_load)), "{}");
  EXPECT_EQ(got.at(in_load).status, 200);
  EXPECT_FALSE(got.at(without).result);
}

}  // namespace
