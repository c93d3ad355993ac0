// The tab webviews' rules without a display: the tracker test and list, the
// privacy script's text, HTTPS-only exemptions, download names and memory figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "browser_lib/tabs/memory.h"
#include "browser_lib/tabs/privacy.h"
#include "browser_lib/tabs/tabs.h"

namespace privacy = browser_lib::privacy;
namespace tabs = browser_lib::tabs;
namespace memory = browser_lib::memory;

// The rows fix how the text is split. The host runs from the first "://" to the next "/" or "?"
// and matches a listed name either whole or behind a dot, while an entry with a slash is searched
// for as plain text in what follows "://".
TEST(Trackers, TestTable) {
  struct Case {
    const char* url;
    bool tracker;
  };
  const Case cases[] = {
      {"https://DOUBLECLICK.NET/ad", true},             // ASCII case folded
      {"https://stats.doubleclick.net/x", true},        // a name below a listed host
      {"https://doubleclick.net:443/", false},          // the port stays part of the host
      {"https://user@doubleclick.net/", false},         // so does user information
      {"https://notdoubleclick.net/", false},           // glued to a longer label
      {"https://example.com/?r=facebook.com/tr", true},  // a path entry anywhere in the rest
      {"https://www.facebook.com/tr?id=1", true},
      {"https://www.facebook.com/", false},
      {"doubleclick.net/x", true},  // no "://": the whole text
      {"doubleclick.net?x", true},
      {"https://a.example/x://doubleclick.net", false},   // the rest keeps the second "://"
      {"https://a.example/x://facebook.com/tr", true},
      {"", false},
      {"://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(privacy::is_tracker(c.url), c.tracker) << c.url;
}

TEST(Trackers, ListShape) {
  auto list = privacy::tracker_list();
  std::set<std::string_view> distinct(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), list.size());
  // An entry with a slash counts as a path, one without a slash and with exactly one dot as two
  // labels, and the rest as more.
  int two = 0, more = 0, paths = 0;
  for (auto entry : list) {
    EXPECT_GE(entry.size(), 7u) << entry;
    EXPECT_LE(entry.size(), 30u) << entry;
    // A match ignores the case of the URL, as the DOUBLECLICK.NET row above shows, while the list
    // itself keeps to lower case.
    for (char c : entry) EXPECT_FALSE(c >= 'A' && c <= 'Z') << entry;
    if (entry.find('/') != std::string_view::npos) {
      ++paths;
      EXPECT_NE(entry.front(), '/');
      EXPECT_NE(entry.back(), '/');
    } else if (std::count(entry.begin(), entry.end(), '.') == 1) {
      ++two;
    } else {
      ++more;
    }
    // Each entry has to be hit by a URL made of nothing but itself, whether it is matched as a
    // host or as text.
    EXPECT_TRUE(privacy::is_tracker("https://" + std::string(entry))) << entry;
  }
  // The groups add up to the total, 81 + 13 + 10 = 104, so adding or removing an entry means
  // changing the total and one group count together.
  EXPECT_EQ(list.size(), 104u);
  EXPECT_EQ(two, 81);
  EXPECT_EQ(more, 13);
  EXPECT_EQ(paths, 10);
}

TEST(PrivacyScript, EmbedsListAndConfig) {
  auto config = privacy::read_privacy_config(browser_lib::ipc_json::parse(
      R"({"seed":0.25,"httpsOnly":false,"fingerprintResistance":true,"blockTrackers":true,"extra":1})"));
  ASSERT_TRUE(config) << config.error();
  // The input leaves out testHooks and permissions, which are optional and come out as false and
  // null. The unknown key extra is accepted and does not reach the script.
  EXPECT_FALSE(config->test_hooks);
  EXPECT_TRUE(config->permissions.is_null());
  const std::string script = privacy::build_init_script(*config);
  // The keys come out in alphabetical order whatever the order of the input, and the defaults are
  // written out too. The match is on exact text, so a change of order or spacing fails here.
  EXPECT_NE(script.find(R"(window.__tolvarCfg = {"blockTrackers":true,"fingerprintResistance":true,)"
                        R"("httpsOnly":false,"permissions":null,"seed":0.25,"testHooks":false};)"),
            std::string::npos);
  EXPECT_NE(script.find(R"(var TRACKERS = ["doubleclick.net",)"), std::string::npos);
  EXPECT_TRUE(script.starts_with("(function () {\n  if (window.__tolvarPrivacyInstalled) return;"));
  // The update opens with the assignment and not with the installed check, which would make it
  // return early in a page that is already set up.
  EXPECT_TRUE(privacy::update_script(*config).starts_with("try { window.__tolvarCfg = {\"blockTrackers\":true,"));
  // A missing required key is named.
  auto missing = privacy::read_privacy_config(browser_lib::ipc_json::parse(R"({"blockTrackers":true})"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("fingerprintResistance"), std::string::npos) << missing.error();
}

TEST(HttpsOnly, Exemptions) {
  struct Case {
    const char* scheme;
    const char* host;
    bool upgrade;
  };
  const Case cases[] = {
      {"http", "example.com", true},  {"http", "127.0.0.2", false},     {"http", "[::1]", false},
      {"http", "", true},             {"http", "localhost", false},     {"http", "a.b.localhost", false},
      {"http", "127.0.0.1", false},   {"http", "x.onion", false},       {"http", "xlocalhost", true},
      {"https", "example.com", false}, {"ws", "example.com", false},
      // private and link-local networks, and their neighbours just outside
      {"http", "10.1.2.3", false},    {"http", "192.168.0.10", false},  {"http", "172.16.0.1", false},
      {"http", "172.31.255.255", false}, {"http", "172.32.0.1", true},  {"http", "172.15.0.1", true},
      {"http", "169.254.1.1", false}, {"http", "192.169.0.1", true},    {"http", "11.0.0.1", true},
      {"http", "10.example.com", true}, {"http", "1.2.3.4.5", true},    {"http", "256.0.0.1", true},
      {"http", "[fd00::5]", false},   {"http", "[fe80::1]", false},     {"http", "[fec0::1]", true},
      {"http", "[2001:db8::1]", true}, {"http", "[::2]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(tabs::needs_https_upgrade(c.scheme, c.host), c.upgrade) << c.host;
}

// Reserved are the id "chrome" itself and whatever starts with "chrome-", even with nothing after
// the hyphen. "chromex" shows that the hyphen is part of the prefix.
TEST(TabIds, ReservedForTheInterface) {
  EXPECT_TRUE(tabs::reserved_tab_id("chrome"));
  EXPECT_TRUE(tabs::reserved_tab_id("chrome-win-1"));
  EXPECT_TRUE(tabs::reserved_tab_id("chrome-"));
  EXPECT_FALSE(tabs::reserved_tab_id("chrom"));
  EXPECT_FALSE(tabs::reserved_tab_id("chromex"));
  EXPECT_FALSE(tabs::reserved_tab_id("tab-1"));
}

TEST(Downloads, Names) {
  struct Case {
    std::string proposed, segment, name;
  };
  // A proposed name wins over the segment, and "download" stands in when nothing usable is left:
  // "/" loses its only character, and "." and ".." are refused. The last row passes its length
  // because it holds a NUL; of its ten bytes the three control bytes go, leaving "abc.txt".
  const Case cases[] = {
      {"report.pdf", "x", "report.pdf"},
      {"", "file%20name.zip", "file%20name.zip"},  // undecoded
      {"", "", "download"},
      {"../../x", "", "....x"},  // no separators survive
      {"..", "", "download"},
      {".", "", "download"},
      {"/", "", "download"},
      {std::string("a\0b\nc\x7f.txt", 10), "", "abc.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(tabs::download_name(c.proposed, c.segment), c.name) << c.proposed;
  // Cut to 255 bytes without splitting a character.
  std::string longname;
  for (int i = 0; i < 200; ++i) longname += "\xc3\xa9";  // 400 bytes
  const std::string cut = tabs::download_name(longname, "");
  // Byte 255 would be the first half of the 128th two-byte character, so that character is dropped
  // whole: 127 * 2 = 254.
  EXPECT_EQ(cut.size(), 254u);
}

// Gives each test an empty directory of its own, so the numbers in claimed names do not depend on
// files from another run. The text "old" written by touch lets a test see whether an existing file
// was changed.
class DownloadDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/tolvar-dl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void touch(const std::string& name) { std::ofstream(dir_ + "/" + name) << "old"; }
  std::string dir_;
};

TEST_F(DownloadDir, NumberedCandidatesNeverOverwrite) {
  touch("report.pdf");
  touch("report (1).pdf");
  // Claiming reserves the name as well as finding it: the same request made twice gives (2) and
  // then (3), with nothing written in between.
  EXPECT_EQ(tabs::claim_download_path(dir_, "report.pdf").value(), dir_ + "/report (2).pdf");
  EXPECT_EQ(tabs::claim_download_path(dir_, "report.pdf").value(), dir_ + "/report (3).pdf");
  touch("README");
  EXPECT_EQ(tabs::claim_download_path(dir_, "README").value(), dir_ + "/README (1)");
  touch(".bashrc");
  EXPECT_EQ(tabs::claim_download_path(dir_, ".bashrc").value(), dir_ + "/.bashrc (1)");
  std::ifstream old(dir_ + "/report.pdf");
  std::string text;
  old >> text;
  EXPECT_EQ(text, "old");
  // A long name still fits once numbered.
  const std::string longname(255, 'a');
  // File names on Linux commonly stop at 255 bytes, so " (1)" cannot just be added. The name has
  // to give up four bytes first: 251 + 4 = 255.
  touch(longname);
  auto numbered = tabs::claim_download_path(dir_, longname);
  ASSERT_TRUE(numbered) << numbered.error();
  EXPECT_EQ(std::filesystem::path(*numbered).filename().string().size(), 255u);
  // A missing directory is an error, not a file elsewhere.
  EXPECT_FALSE(tabs::claim_download_path(dir_ + "/none", "a.txt"));
}

// With true as the second argument the name does not matter. Otherwise a part of the name decides,
// in any case, and the order of the tests counts: "gpu-msedgewebview2" also contains the name that
// alone means a page renderer, yet GPU wins.
TEST(Memory, Classify) {
  EXPECT_EQ(memory::classify("anything", true), "Browser UI");
  EXPECT_EQ(memory::classify("WebContent", true), "Browser UI");
  EXPECT_EQ(memory::classify("com.apple.WebKit.WEBCONTENT", false), "Page renderer");
  EXPECT_EQ(memory::classify("gpu-msedgewebview2", false), "GPU");
  EXPECT_EQ(memory::classify("msedgewebview2", false), "Page renderer");
  EXPECT_EQ(memory::classify("WebKitWebProcess", false), "Page renderer");
  EXPECT_EQ(memory::classify("WebKitNetworkProcess", false), "Networking");
  EXPECT_EQ(memory::classify("WebKitGPUProcess", false), "GPU");
  EXPECT_EQ(memory::classify("Networking", false), "Networking");
  EXPECT_EQ(memory::classify("python3", false), "Helper");
}

TEST(Memory, RoundingTotalsAndOrder) {
  EXPECT_DOUBLE_EQ(memory::mib(1572864), 1.5);
  EXPECT_DOUBLE_EQ(memory::mib(1100000), 1.0);
  EXPECT_DOUBLE_EQ(memory::round1(0.25), 0.3);  // half away from zero
  EXPECT_DOUBLE_EQ(memory::round1(-0.25), -0.3);
  const std::uint64_t small = 41943;  // 0.04 MiB
  std::vector<memory::ProcSample> before = {{1, 0, "tolvar", small, 0},
                                            {2, 1, "WebKitWebProcess", small, 0},
                                            {3, 1, "WebKitNetworkProcess", small, 10}};
  auto after = before;
  after[0].cpu_ticks = 50;  // half of a core over 1 s at 100 ticks/s
  after[2].cpu_ticks = 10;
  // The own pid is 1, the interval 1 second and the rate 100 ticks per second, so process 1 used
  // (50 - 0) / 100 = 50 percent of a core.
  auto stats = memory::summarise(before, after, 1, 1.0, 100.0);
  // Sizes are added before rounding: 3 * 0.04 = 0.12 gives 0.1, while adding the rounded figures
  // would give 0.0.
  EXPECT_DOUBLE_EQ(stats.total_mb, 0.1);
  EXPECT_EQ(stats.renderer_count, 1u);
  ASSERT_EQ(stats.processes.size(), 3u);
  // Equal memory keeps the gathered order.
  EXPECT_EQ(stats.processes[0].pid, 1u);
  EXPECT_EQ(stats.processes[0].kind, "Browser UI");
  EXPECT_FLOAT_EQ(stats.processes[0].cpu_percent, 50.0f);
  EXPECT_EQ(stats.processes[1].pid, 2u);
  EXPECT_EQ(stats.processes[2].pid, 3u);
  EXPECT_DOUBLE_EQ(stats.processes[2].memory_mb, 0.0);
  after[2].rss_bytes = 3 * 1048576;
  stats = memory::summarise(before, after, 1, 1.0, 100.0);
  EXPECT_EQ(stats.processes[0].pid, 3u);  // largest first
}

// This runs on the live system, so it checks only what holds on each run and no exact figures.
TEST(Memory, OwnProcessTree) {
  const auto own = static_cast<std::uint32_t>(getpid());
  auto stats = memory::memory_stats();
  ASSERT_FALSE(stats.processes.empty());
  bool found = false;
  for (const auto& p : stats.processes)
    if (p.pid == own) {
      found = true;
      EXPECT_EQ(p.kind, "Browser UI");
      EXPECT_GT(p.memory_mb, 0.0);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(memory::process_tree(own).front(), own);
}

// The probe answers in JSON text, so a string arrives with its quotes. Only a non-empty string
// gives an icon; the other answers, broken JSON included, give nullopt.
TEST(TabScripts, Texts) {
  EXPECT_EQ(tabs::favicon_from_probe(R"("https://a/x.ico")"), "https://a/x.ico");
  EXPECT_EQ(tabs::favicon_from_probe(R"("")"), std::nullopt);
  EXPECT_EQ(tabs::favicon_from_probe("null"), std::nullopt);
  EXPECT_EQ(tabs::favicon_from_probe("{"), std::nullopt);
  EXPECT_EQ(tabs::favicon_from_probe("3"), std::nullopt);
  EXPECT_TRUE(tabs::restore_state_script(R"({"forms":[]})").starts_with("(() => {\n  const snap = {\"forms\":[]};"));
  EXPECT_TRUE(tabs::restore_state_script("{}").ends_with("})()"));
  EXPECT_NE(tabs::mute_script(true).find("const muted = true;"), std::string::npos);
  EXPECT_NE(tabs::mute_script(false).find("const muted = false;"), std::string::npos);
  // A parsed URL comes back normalised, with the host in lower case and an empty path written as
  // "/".
  EXPECT_EQ(tabs::parse_url("https://A.example").value(), "https://a.example/");
  EXPECT_TRUE(tabs::parse_url("nope").error().starts_with("invalid url nope: "));
}
