// A process of its own: the always-refused host list is read once per process,
// and the shields start uninstalled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core_net/shields.h"

namespace {

namespace shields = core_net::shields;

std::optional<std::string> check(const char* text) { return shields::check(*core_url::Url::parse(text), 0); }

TEST(ShieldsFresh, BeforeInstallAndTheEnvironmentHosts) {
  setenv("TOLVAR_BLOCK_HOSTS", " .Blocked.Example , ,other.test ", 1);
  setenv("TOLVAR_NO_UNCLOAK", "1", 1);
  EXPECT_EQ(shields::hard_blocked::list(), (std::vector<std::string>{"blocked.example", "other.test"}));
  EXPECT_EQ(check("https://cdn.blocked.example/x"), "$TOLVAR_BLOCK_HOSTS");
  EXPECT_EQ(check("https://BLOCKED.example/x"), "$TOLVAR_BLOCK_HOSTS");
  EXPECT_EQ(check("https://notblocked.example/x"), std::nullopt);
  EXPECT_EQ(check("https://anything.test/x"), std::nullopt);
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{0, 0}));
  EXPECT_TRUE(shields::blocked().empty());
  shields::set_enabled(true);
  EXPECT_FALSE(shields::is_enabled());
  shields::set_page(*core_url::Url::parse("https://page.test/"));

  shields::install(std::vector<std::string>{"||ads.test^\n"});
  shields::set_page(*core_url::Url::parse("https://page.test/"));
  EXPECT_EQ(check("https://other.test/"), "$TOLVAR_BLOCK_HOSTS");
  EXPECT_EQ(check("https://ads.test/"), "||ads.test^");
  EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{1, 0}));  // the list's refusal uncounted
  // Read once: a later change of the variable is not seen.
  setenv("TOLVAR_BLOCK_HOSTS", "ads.test", 1);
  EXPECT_EQ(shields::hard_blocked::list().size(), 2u);
}

}  // namespace
