// Installation of the filter lists, the filter directory and element hiding.
// Every test that installs runs in a fresh child process (fresh_process.h):
// installation happens once per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core_css/cascade.h"
#include "core_net/client.h"
#include "core_html/parser.h"
#include "engine_shot/shields.h"
#include "fresh_process.h"
#include "loopback_servers.h"

namespace {

namespace shields = engine_shot::shields;
using core_net_test::TempDir;
using shields_test::capture_stderr;
using shields_test::in_fresh_process;

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk when
// the call returns. Binary mode passes them through unchanged, which the fixtures with invalid
// UTF-8 depend on.
void write(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// The computed display of the first element with this id, after the cascade
// of the calling thread (which applies its extra user-agent CSS).
std::string display_of(const core_dom::Document& doc, std::string_view id) {
  // No page stylesheet is passed, so whatever display comes back is due to the user-agent CSS and
  // the thread's extra CSS alone.
  const auto styles = core_css::cascade::cascade(doc, "");
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc.get_attribute(core_dom::NodeId{i}, "id") == id) {
      auto it = styles.find(i);
      // An element without a computed style gives an empty string and a missing id gives "(no
      // element)", so a failed expectation shows which of the two happened.
      return it == styles.end() ? "" : std::string(it->second.display());
    }
  }
  return "(no element)";
}

// Environment changes stay inside the child. The steps run in order of precedence: the variable
// first, then the folder under HOME, then no directory.
TEST(ShieldsListDir, FromTheEnvironment) {
  in_fresh_process([] {
    setenv("TOLVAR_FILTERS", "/some/where", 1);
    setenv("HOME", "/home/x", 1);
    EXPECT_EQ(shields::list_dir(), std::filesystem::path("/some/where"));
    setenv("TOLVAR_FILTERS", "", 1);
    // An empty value still counts as set and is returned as an empty path; HOME is not consulted.
    EXPECT_EQ(shields::list_dir(), std::filesystem::path(""));
    setenv("TOLVAR_FILTERS", "/bad\xff", 1);  // not valid UTF-8: counts as unset
    EXPECT_EQ(shields::list_dir(), std::filesystem::path("/home/x/Library/Application Support/Tolvar/filters"));
    unsetenv("TOLVAR_FILTERS");
    EXPECT_EQ(shields::list_dir(), std::filesystem::path("/home/x/Library/Application Support/Tolvar/filters"));
    unsetenv("HOME");
    EXPECT_EQ(shields::list_dir(), std::nullopt);
  });
}

// The mere presence of the variable switches the shields off. The second half shows that a refused
// call does not use up the one installation: once the variable counts as unset, the same process
// can still install.
TEST(ShieldsInstall, NoShieldsEvenWhenEmptyInstallsNothing) {
  in_fresh_process([] {
    setenv("TOLVAR_NO_SHIELDS", "", 1);
    EXPECT_FALSE(shields::ensure_installed());
    EXPECT_EQ(shields::COSMETIC.get(), nullptr);
    EXPECT_EQ(shields::stats(), shields::Stats{});
    EXPECT_EQ(shields::counts(), (std::pair<std::size_t, std::uint64_t>{0, 0}));
    // A value that is not valid UTF-8 counts as unset.
    setenv("TOLVAR_NO_SHIELDS", "\xff", 1);
    // Installation is pointed at an empty directory, so the result does not depend on filter files
    // the user may have under HOME.
    TempDir dir;
    setenv("TOLVAR_FILTERS", dir.path().c_str(), 1);
    EXPECT_TRUE(shields::ensure_installed());
    EXPECT_NE(shields::COSMETIC.get(), nullptr);
  });
}

TEST(ShieldsInstall, EmptyOrMissingDirectoryGivesTheBuiltInLists) {
  // Each pass forks a child of its own, because a second installation in the same process would
  // not read the directory again.
  for (const bool missing : {false, true}) {
    in_fresh_process([missing] {
      unsetenv("TOLVAR_NO_SHIELDS");
      TempDir dir;
      const std::string path = missing ? dir / "not-there" : dir.path();
      setenv("TOLVAR_FILTERS", path.c_str(), 1);
      EXPECT_EQ(shields::stats(), shields::Stats{});
      EXPECT_TRUE(shields::ensure_installed());
      // The three numbers are network rules, hiding rules and lists. With nothing read from the
      // directory they are the built-in share: 88 and 28 rules from 2 lists. The tests below add
      // to these.
      EXPECT_EQ(shields::stats(), (shields::Stats{88, 28, 2}));
      EXPECT_TRUE(shields::is_enabled());
      EXPECT_FALSE(std::filesystem::exists(dir / "not-there")) << "installation creates no directory";
    });
  }
}

// Each file covers one naming or content case, and b.txt is written before a.txt so that creation
// order cannot pass for the expected order.
TEST(ShieldsInstall, DirectoryFilesTakenInOrder) {
  TempDir dir;
  write(dir / "b.txt", "||b.example^\n");
  write(dir / "a.txt", "||a.example^\n##.a-hide\n");
  write(dir / "c.TXT", "||c.example^\n");
  write(dir / "d.txt.part", "||d.example^\n");
  write(dir / ".txt", "||dot.example^\n");
  write(dir / ".x.txt", "||x.example^\n");
  write(dir / "f.txt", "||f.example^\n\xff\xfe\n");  // not valid UTF-8
  std::filesystem::create_directory(dir / "e.txt");  // taken, then unreadable as a file

  // Only names with a lower-case .txt extension count: c.TXT, d.txt.part and the bare .txt are
  // passed over. One invalid byte sequence drops the whole of f.txt, including its valid first
  // line, and the directory e.txt is left out without stopping the rest.
  const auto texts = shields::read_list_files(dir.path());
  // The order is that of the names, and '.' sorts before letters, so .x.txt comes ahead of a.txt
  // and b.txt.
  EXPECT_EQ(texts, (std::vector<std::string>{"||x.example^\n", "||a.example^\n##.a-hide\n", "||b.example^\n"}));

  in_fresh_process([&dir] {
    unsetenv("TOLVAR_NO_SHIELDS");
    setenv("TOLVAR_FILTERS", dir.path().c_str(), 1);
    EXPECT_TRUE(shields::ensure_installed());
    // Three files are taken on top of the built-in lists: 88 + 3 = 91 network rules, 28 + 1 = 29
    // hiding rules (.a-hide) and 2 + 3 = 5 lists.
    EXPECT_EQ(shields::stats(), (shields::Stats{91, 29, 5}));
    // Installation reads the directory once per process.
    write(dir / "g.txt", "||g.example^\n");
    // The repeated call still reports success. Had it read g.txt, the totals would be 92 network
    // rules and 6 lists.
    EXPECT_TRUE(shields::ensure_installed());
    EXPECT_EQ(shields::stats(), (shields::Stats{91, 29, 5}));
  });
}

TEST(ShieldsInstall, DebugLine) {
  in_fresh_process([] {
    unsetenv("TOLVAR_NO_SHIELDS");
    TempDir dir;
    // The second rule has an option the engine does not know. It is counted as skipped and not
    // among the network rules, so the line says 88 + 1 = 89 with 1 skipped, and 2 + 1 = 3 lists.
    write(dir / "a.txt", "||a.example^\n||b.example^$no-such-option\n");
    setenv("TOLVAR_FILTERS", dir.path().c_str(), 1);
    // An empty value is enough to turn the debug output on.
    setenv("TOLVAR_SHIELDS_DEBUG", "", 1);
    const std::string err = capture_stderr([] { EXPECT_TRUE(shields::ensure_installed()); });
    // The whole of the captured text is compared, so installation may print this one line and
    // nothing more.
    EXPECT_EQ(err, "[shields] 89 network rules (1 skipped), 28 hiding rules, 3 lists\n");
  });
}

// Class values are split at tabs, newlines and spaces, then sorted with duplicates removed; "B"
// keeps its case and sorts before "a". An empty class attribute adds no name, but an empty id adds
// the empty string. The html, head and body tags come from the parser, not from the markup.
TEST(ShieldsCosmetic, CollectsNames) {
  core_dom::Document doc = core_html::parse(
      "<div class=\"a\tb\nc a\" id=\"x\"><p class=\"\" id=\"\"></p><SPAN class=\"  B \"></SPAN></div>");
  const auto names = shields::collect_names(doc);
  EXPECT_EQ(names.classes, (std::vector<std::string>{"B", "a", "b", "c"}));
  EXPECT_EQ(names.ids, (std::vector<std::string>{"", "x"}));
  EXPECT_EQ(names.tags, (std::vector<std::string>{"body", "div", "head", "html", "p", "span"}));
}

// The HTML parser lower-cases tags itself, so the element is created directly with a mixed-case
// SVG name. The lower case in the result must then come from collect_names.
TEST(ShieldsCosmetic, TagNamesLowerCased) {
  core_dom::Document doc;
  const auto el = doc.create_element_ns("clipPath", core_dom::NS_SVG);
  ASSERT_TRUE(doc.append_child(doc.root(), el).has_value());
  EXPECT_EQ(shields::collect_names(doc).tags, (std::vector<std::string>{"clippath"}));
}

// A walk that used one stack frame per level could run out of stack at 100000 levels. The class
// sits on the innermost element, so the expected result also proves that the walk gets to the
// bottom.
TEST(ShieldsCosmetic, DeepDocumentDoesNotOverflow) {
  core_dom::Document doc;
  core_dom::NodeId parent = doc.root();
  for (int i = 0; i < 100000; ++i) {
    const auto el = doc.create_element("div");
    ASSERT_TRUE(doc.append_child(parent, el).has_value());
    parent = el;
  }
  doc.set_attribute(parent, "class", "deep");
  EXPECT_EQ(shields::collect_names(doc).classes, (std::vector<std::string>{"deep"}));
}

// A fresh child guarantees that no hiding rules are installed. The div would be "block" by
// default, so "inline-block" shows that the CSS set beforehand survived the call.
TEST(ShieldsCosmetic, BeforeInstallationLeavesTheExtraCss) {
  in_fresh_process([] {
    const core_dom::Document doc = core_html::parse("<div id=t class=ad-banner></div>");
    core_css::set_ua_extra("#t{display:inline-block}");
    shields::apply_cosmetic(doc, "example.com");
    EXPECT_EQ(display_of(doc, "t"), "inline-block");
  });
}

TEST(ShieldsCosmetic, HidesWhatTheListsName) {
  in_fresh_process([] {
    unsetenv("TOLVAR_NO_SHIELDS");
    TempDir dir;
    // The directory adds one rule tied to a domain. The other elements hidden below are hit by
    // rules from the built-in lists.
    write(dir / "site.txt", "example.com##.promo\n");
    setenv("TOLVAR_FILTERS", dir.path().c_str(), 1);
    ASSERT_TRUE(shields::ensure_installed());
    const core_dom::Document doc = core_html::parse(
        "<div id=ad class=\"x\tad-banner\"></div><div id=keep class=content></div>"
        "<div id=promo class=promo></div><ins id=ins class=adsbygoogle></ins>");
    // This is set before apply_cosmetic on purpose: if the call added to the extra CSS and did not
    // replace it, #keep would still be "inline-block" below.
    core_css::set_ua_extra("#keep{display:inline-block}");
    shields::apply_cosmetic(doc, "example.com");
    EXPECT_EQ(display_of(doc, "ad"), "none");
    EXPECT_EQ(display_of(doc, "ins"), "none");
    EXPECT_EQ(display_of(doc, "promo"), "none");
    EXPECT_EQ(display_of(doc, "keep"), "block") << "the element-hiding CSS replaces the earlier extra CSS";
    // The second call on the same document replaces the CSS of the first, so .promo is no longer
    // hidden and the div is back at its default.
    shields::apply_cosmetic(doc, "other.org");
    EXPECT_EQ(display_of(doc, "promo"), "block") << "a domain rule stays on its domain";

    // Switching the network blocker off leaves element hiding on.
    shields::set_enabled(false);
    EXPECT_FALSE(shields::is_enabled());
    shields::apply_cosmetic(doc, "example.com");
    EXPECT_EQ(display_of(doc, "ad"), "none");
    shields::set_enabled(true);
  });
}

TEST(ShieldsCosmetic, DebugLines) {
  in_fresh_process([] {
    unsetenv("TOLVAR_NO_SHIELDS");
    TempDir dir;
    setenv("TOLVAR_FILTERS", dir.path().c_str(), 1);
    ASSERT_TRUE(shields::ensure_installed());
    setenv("TOLVAR_SHIELDS_DEBUG", "1", 1);
    const core_dom::Document doc = core_html::parse("<div class=\"ad-slot other\" id=main></div>");
    const std::string err = capture_stderr([&] { shields::apply_cosmetic(doc, "news.test"); });
    const auto names = shields::collect_names(doc);
    // The selectors are looked up again with the same inputs, so the expected count and byte size
    // follow the lists and need no change when a rule is added. The name counts are fixed by the
    // markup: ad-slot and other, main, and html, head, body and div.
    const auto set = shields::COSMETIC.get()->for_document("news.test", names.classes, names.ids, names.tags);
    EXPECT_NE(std::find(set.selectors.begin(), set.selectors.end(), ".ad-slot"), set.selectors.end());
    // Searching backwards from position 0 can only match at the very start, so this requires the
    // selector line to be the first one printed.
    EXPECT_EQ(err.rfind("[shields] news.test: " + std::to_string(set.selectors.size()) + " hiding selectors (" +
                            std::to_string(set.to_css().size()) + " bytes) from 2 classes / 1 ids / 4 tags\n",
                        0),
              0u)
        << err;
    // The DNS count and the times vary from run to run, so only the fixed pieces around them are
    // looked for.
    EXPECT_NE(err.find("[shields] news.test: 0 requests blocked, 0 allowed, "), std::string::npos) << err;
    EXPECT_NE(err.find(" DNS lookups ("), std::string::npos) << err;
    EXPECT_NE(err.find("ms total)\n"), std::string::npos) << err;
  });
}

TEST(ShieldsCosmetic, DebugLinesListTheBlockedRequests) {
  in_fresh_process([] {
    unsetenv("TOLVAR_NO_SHIELDS");
    TempDir dir;
    // This network rule refuses the loopback address itself, so the fetch below has something to
    // be blocked by without needing a server.
    write(dir / "local.txt", "||127.0.0.1^\n");
    setenv("TOLVAR_FILTERS", dir.path().c_str(), 1);
    ASSERT_TRUE(shields::ensure_installed());
    core_net::shields::set_page(*core_url::Url::parse("http://page.test/"));
    // Refused before any connection is made.
    EXPECT_FALSE(core_net::fetch(*core_url::Url::parse("http://127.0.0.1:1/lib/x.js")).has_value());
    // The first number of counts() is that of blocked requests, and blocked() keeps an entry for
    // each; the debug output below is printed from requests made before the debug variable was
    // set.
    EXPECT_EQ(shields::counts().first, 1u);
    ASSERT_EQ(shields::blocked().size(), 1u);
    setenv("TOLVAR_SHIELDS_DEBUG", "", 1);
    const core_dom::Document doc = core_html::parse("<p>text</p>");
    const std::string err = capture_stderr([&] { shields::apply_cosmetic(doc, "page.test"); });
    EXPECT_NE(err.find("[shields] page.test: 1 requests blocked, 0 allowed, "), std::string::npos) << err;
    // The leading newline in the search text requires the entry to stand on a line of its own,
    // after an earlier one. It gives the request type, the URL and the rule that matched.
    EXPECT_NE(err.find("\n[shields]   script http://127.0.0.1:1/lib/x.js  <- ||127.0.0.1^\n"), std::string::npos)
        << err;
  });
}

TEST(ShieldsInstall, ConcurrentFirstCallsAgree) {
  in_fresh_process([] {
    unsetenv("TOLVAR_NO_SHIELDS");
    TempDir dir;
    setenv("TOLVAR_FILTERS", dir.path().c_str(), 1);
    std::vector<std::thread> threads;
    // The counter is atomic because the threads add to it at the same time. It and the vector
    // outlive the threads, which are joined before anything is read.
    std::atomic<int> installed{0};
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] { installed += shields::ensure_installed() ? 1 : 0; });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(installed.load(), 4);
    // Four racing first calls must leave the same totals as a single call.
    EXPECT_EQ(shields::stats(), (shields::Stats{88, 28, 2}));
    EXPECT_EQ(shields::COSMETIC.get()->rule_count, 28u);
  });
}

}  // namespace
