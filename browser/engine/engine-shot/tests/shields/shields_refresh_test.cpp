// The refresh of the subscribed lists against a python3 server on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core_net/client.h"
#include "engine_shot/shields.h"
#include "fresh_process.h"
#include "loopback_servers.h"

namespace {

namespace shields = engine_shot::shields;
using core_net_test::Process;
using core_net_test::read_file;
using core_net_test::TempDir;
using shields_test::in_fresh_process;

// Each test gets its own temporary directory and its own server process. The member order matters:
// port_ is read from the first line the server prints, so server_ has to be constructed before it.
class ShieldsRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // with a URL that lacks its port.
    ASSERT_FALSE(port_.empty()) << "the list server did not start";
    // The variable names a subfolder that does not exist yet. Tests that need it beforehand create
    // it themselves; the others leave that to the refresh.
    setenv("TOLVAR_FILTERS", (dir_ / "filters").c_str(), 1);
  }
  void TearDown() override { unsetenv("TOLVAR_FILTERS"); }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }
  std::string filters(const std::string& name) const { return dir_ / ("filters/" + name); }

  // Refreshes two lists from the given paths of the server.
  std::vector<shields::RefreshResult> refresh(const std::string& first, const std::string& second) {
    // The URL strings are kept in a member, so they outlive the table built from them. url() reads
    // only port_, so a test may call it while refresh() is running on another thread.
    urls_ = {url(first), url(second)};
    const std::array<shields::Subscription, 2> table{{{"10-a.txt", urls_[0]}, {"20-b.txt", urls_[1]}}};
    return shields::refresh_lists_from(table);
  }

  TempDir dir_;
  Process server_{{"/usr/bin/python3", std::string(TOLVAR_TEST_DIR) + "/list_server.py"}};
  std::string port_ = server_.first_line();
  std::vector<std::string> urls_;
};

TEST_F(ShieldsRefresh, WritesEachListAndCreatesTheDirectory) {
  const auto results = refresh("/easylist", "/moved");
  const std::string easylist = "[Adblock Plus 2.0]\n! Title: test list\n##.ad-test\n";
  // Results come in the order of the table. A missing error means success, and the last field is
  // the number of bytes in the list.
  EXPECT_EQ(results, (std::vector<shields::RefreshResult>{{"10-a.txt", std::nullopt, easylist.size()},
                                                          {"20-b.txt", std::nullopt, easylist.size()}}));
  EXPECT_EQ(read_file(filters("10-a.txt")), easylist);
  EXPECT_EQ(read_file(filters("20-b.txt")), easylist);
  // The .part name is a stage on the way to the final file and must be gone after success. The
  // directory reader would not take a file with that ending.
  EXPECT_FALSE(std::filesystem::exists(filters("10-a.txt.part")));
}

// Both kinds of refusal are covered: a successful answer whose text is not a filter list, and an
// HTTP error. Neither may touch an existing file, create a new one or leave a partial one behind.
TEST_F(ShieldsRefresh, BadAnswersKeepTheOldCopy) {
  std::filesystem::create_directories(dir_ / "filters");
  std::ofstream(filters("10-a.txt")) << "||old.example^\n";
  const auto results = refresh("/notalist", "/missing");
  EXPECT_EQ(results, (std::vector<shields::RefreshResult>{{"10-a.txt", "response is not a filter list", 0},
                                                          {"20-b.txt", "HTTP 404", 0}}));
  EXPECT_EQ(read_file(filters("10-a.txt")), "||old.example^\n");
  EXPECT_FALSE(std::filesystem::exists(filters("20-b.txt")));
  EXPECT_FALSE(std::filesystem::exists(filters("10-a.txt.part")));
}

// The first two entries fail at different stages, one when its URL is parsed and one when
// connecting. The third must still be fetched, and each entry has its own result.
TEST_F(ShieldsRefresh, InvalidUtf8IsReplacedAndOneFailureDoesNotStopTheNext) {
  const std::string latin1 = url("/latin1");
  const std::array<shields::Subscription, 3> table{{{"10-a.txt", "::not a url"},
                                                    {"20-b.txt", "http://127.0.0.1:1/closed"},
                                                    {"30-c.txt", latin1}}};
  const auto results = shields::refresh_lists_from(table);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].error, "bad url ::not a url");
  // The wording of a connection failure is left open, so only a non-empty message is required.
  ASSERT_TRUE(results[1].error.has_value());
  EXPECT_FALSE(results[1].error->empty());
  EXPECT_EQ(results[1].bytes, 0u);
  EXPECT_EQ(results[2].error, std::nullopt);
  // EF BF BD is U+FFFD in UTF-8, which takes the place of the undecodable input. The reported size
  // is that of the text as written, replacement included, not of the answer as received.
  EXPECT_EQ(read_file(filters("30-c.txt")), "||caf\xEF\xBF\xBD.example^\n");
  EXPECT_EQ(results[2].bytes, read_file(filters("30-c.txt")).size());
}

// Directories are put where files should go, one at the partial name and one at the final name, so
// the first list fails on opening and the second on renaming.
TEST_F(ShieldsRefresh, WriteAndRenameFailures) {
  std::filesystem::create_directories(dir_ / "filters/10-a.txt.part");  // the partial file cannot be opened
  std::filesystem::create_directories(dir_ / "filters/20-b.txt/inside");  // a non-empty directory in the way
  const auto results = refresh("/easylist", "/privacy");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].error, "Is a directory");
  // The directory that was in the way must survive: cleaning up after a failed open must not
  // remove something the refresh did not create.
  EXPECT_TRUE(std::filesystem::is_directory(filters("10-a.txt.part")));
  ASSERT_TRUE(results[1].error.has_value());
  EXPECT_FALSE(results[1].error->empty());
  EXPECT_EQ(results[1].bytes, 0u);
  EXPECT_FALSE(std::filesystem::exists(filters("20-b.txt.part"))) << "a failed rename removes the partial file";
  EXPECT_TRUE(std::filesystem::is_directory(filters("20-b.txt/inside")));
}

TEST_F(ShieldsRefresh, DirectoryFailures) {
  // A regular file stands where a parent directory is needed, so the filter directory cannot be
  // created.
  std::ofstream(dir_ / "plain-file") << "x";
  const std::string under_file = dir_ / "plain-file/filters";
  setenv("TOLVAR_FILTERS", under_file.c_str(), 1);
  const auto results = refresh("/easylist", "/privacy");
  // When the directory itself fails there is a single result, named after the directory, and not
  // one for each list.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].name, under_file);
  EXPECT_EQ(results[0].error, "Not a directory");
  EXPECT_EQ(results[0].bytes, 0u);

  // With neither variable set there is no filter directory, and the refresh returns no results at
  // all. The child keeps the removal of HOME away from the other tests.
  in_fresh_process([this] {
    unsetenv("TOLVAR_FILTERS");
    unsetenv("HOME");
    EXPECT_TRUE(refresh("/easylist", "/privacy").empty());
  });
}

TEST_F(ShieldsRefresh, OwnRequestsExemptAndSwitchKept) {
  in_fresh_process([this] {
    unsetenv("TOLVAR_NO_SHIELDS");
    // The rule is installed from a directory of its own. The installed rules stay in force for the
    // process, while the refresh below writes its files here, where TOLVAR_FILTERS now points.
    const std::string installed = dir_ / "installed";
    std::filesystem::create_directories(installed);
    std::ofstream(installed + "/block.txt") << "||127.0.0.1^\n";
    setenv("TOLVAR_FILTERS", installed.c_str(), 1);
    ASSERT_TRUE(shields::ensure_installed());
    // This fetch is the control: unless the rule really refuses the server, the successful refresh
    // below would prove nothing.
    const auto blocked = core_net::fetch(*core_url::Url::parse(url("/easylist")));
    ASSERT_FALSE(blocked.has_value()) << "the installed rule refuses the list server";

    // The refresh's own requests pass the rule, so the lists arrive; blocking stays on.
    auto results = refresh("/easylist", "/privacy");
    EXPECT_EQ(results[0].error, std::nullopt);
    EXPECT_EQ(results[1].error, std::nullopt);
    EXPECT_TRUE(shields::is_enabled());

    // Off stays off, also when every fetch fails.
    shields::set_enabled(false);
    results = refresh("/missing", "/notalist");
    // Both fetches have to fail here, so that the switch is checked after a refresh without a
    // single success.
    EXPECT_TRUE(results[0].error && results[1].error);
    EXPECT_FALSE(shields::is_enabled());
    shields::set_enabled(true);
    results = refresh("/missing", "/missing");
    // The 404 shows that the request reached the server although blocking is on, so the exemption
    // holds for failing lists too.
    EXPECT_EQ(results[0].error, "HTTP 404");
    EXPECT_TRUE(shields::is_enabled());
  });
}

// While a refresh waits for its list server, the rest of the process stays
// under the blocker, and the user's switch made meanwhile outlasts the refresh.
TEST_F(ShieldsRefresh, OtherThreadsStayBlockedDuringARefresh) {
  // The server's paths replace sleeping: one request is held, a second confirms that the first has
  // arrived, and a third lets it go. The checks in between therefore run while the refresh is
  // still under way.
  in_fresh_process([this] {
    unsetenv("TOLVAR_NO_SHIELDS");
    const std::string installed = dir_ / "installed";
    std::filesystem::create_directories(installed);
    std::ofstream(installed + "/block.txt") << "||blocked.example^\n";
    setenv("TOLVAR_FILTERS", installed.c_str(), 1);
    ASSERT_TRUE(shields::ensure_installed());

    // The other thread fills this vector, so it is read only after the join.
    std::vector<shields::RefreshResult> results;
    std::thread refresher([&] { results = refresh("/slow", "/privacy"); });
    const auto started = core_net::fetch(*core_url::Url::parse(url("/slow-started")));
    EXPECT_TRUE(started.has_value()) << "the refresh's first request reached the server";

    // The refresh is held at its first list: a page request on this thread is refused.
    const auto during = core_net::fetch(*core_url::Url::parse("http://blocked.example/ad.js"));
    ASSERT_FALSE(during.has_value());
    // The exact message matters, because a failed name lookup for this host would also leave the
    // fetch without a value.
    EXPECT_EQ(during.error(), "blocked by filter rule ||blocked.example^");
    // The switch is changed while the refresh is waiting. If the refresh put back the state it
    // found at its start, blocking would be on again at the end.
    shields::set_enabled(false);

    (void)core_net::fetch(*core_url::Url::parse(url("/release")));
    refresher.join();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].error, std::nullopt);
    EXPECT_EQ(results[1].error, std::nullopt);
    EXPECT_FALSE(shields::is_enabled()) << "the switch made during the refresh is kept";
  });
}

}  // namespace
