// The UI command permissions: the table's shape and the decision rule.
#include <gtest/gtest.h>

#include "browser_lib/ui_host/permissions.h"

namespace {

namespace perm = browser_lib::permissions;

// is_local() accepts the first address and turns down the second, so in the rows below they stand
// for the shell's own page and for an ordinary web page.
constexpr std::string_view kUi = "tolvar://localhost/index.html";
constexpr std::string_view kSite = "https://example.com/page";

TEST(Permissions, TableShape) {
  const auto& table = perm::table();
  // the capability's 116 plus the downloads page's open_path and the settings' window theme
  EXPECT_EQ(table.allowed.size(), 118u);
  // The 118 keys hold one grant each, and 42 repeats come on top: 3 for autostart, 4 for webview,
  // 2 for dialog, 1 each for opener and process, 30 window commands named twice, and the third
  // grant of is_maximized. Adding a command to build() therefore moves both totals.
  EXPECT_EQ(perm::grant_count(table), 160u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_FALSE(table.app_permission_set);
  ASSERT_EQ(table.global_scopes.size(), 1u);
  // Vector equality compares order too, so rearranging the patterns in build() fails this check.
  EXPECT_EQ(table.global_scopes.at("opener").allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(table.global_scopes.at("opener").deny.empty());
  struct Count {
    std::string_view key;
    std::size_t grants;
  };
  for (const Count& c : {Count{"plugin:window|is_maximized", 3}, Count{"plugin:window|minimize", 2},
                         Count{"plugin:window|close", 1}, Count{"plugin:window|set_theme", 1}, Count{"plugin:window|start_dragging", 1},
                         Count{"plugin:autostart|enable", 2}, Count{"plugin:dialog|message", 1},
                         Count{"plugin:dialog|open", 2}, Count{"plugin:opener|open_url", 1},
                         Count{"plugin:opener|reveal_item_in_dir", 2}, Count{"plugin:process|exit", 1},
                         Count{"plugin:webview|webview_size", 2}, Count{"plugin:event|listen", 1}}) {
    SCOPED_TRACE(std::string(c.key));
    // A missing key has to end the test here, because at() on the next line would throw for it.
    ASSERT_TRUE(table.allowed.contains(std::string(c.key)));
    EXPECT_EQ(table.allowed.at(std::string(c.key)).size(), c.grants);
  }
}

TEST(Permissions, GlobPatterns) {
  struct Case {
    std::string_view pattern, label;
    bool match;
  };
  // A pattern must cover the whole label, and case counts. "win-*" fails on "window-2" at the
  // fourth character, where "-" meets "d" and no star has been passed to fall back on. "a*b*c"
  // fails on "abcb" because the "c" is matched one character too early and the last star finds no
  // other.
  const Case cases[] = {
      {"main", "main", true},        {"main", "Main", false},       {"main", "main2", false},
      {"win-*", "win-", true},       {"win-*", "win-7", true},      {"win-*", "window-2", false},
      {"chrome", "chromeX", false},  {"chrome-*", "chrome-win-7", true}, {"chrome-*", "chrome", false},
      {"*", "", true},               {"a*b*c", "aXbYc", true},      {"a*b*c", "abcb", false},
      {"*-*", "x-y-z", true},        {"", "", true},                {"", "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(perm::glob_match(c.pattern, c.label), c.match) << c.pattern << " / " << c.label;
  }
}

TEST(Permissions, DecisionTable) {
  struct Case {
    std::string_view command, window, webview, url;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|minimize", "main", "chrome", kUi, true},
      {"plugin:event|listen", "win-7", "chrome-win-7", kUi, true},
      {"plugin:event|listen", "main", "tab-1", kSite, false},  // window fits, origin is remote
      {"history_stats", "main", "tab-1", kSite, false},        // application command from a web page
      {"history_stats", "main", "chrome", kUi, true},
      {"history_stats", "other", "webview", kUi, true},  // application commands ignore the labels
      {"no_such_command", "main", "chrome", kUi, true},  // the dispatcher's "not found", not a refusal
      {"plugin:window|maximize", "main", "chrome", kUi, false},
      {"plugin:window|set_size", "main", "chrome", kUi, false},
      {"plugin:log|log", "main", "chrome", kUi, false},
      {"plugin:global-shortcut|register", "main", "chrome", kUi, false},
      {"plugin:window|minimize", "Main", "Chrome", kUi, false},
      {"plugin:window|minimize", "window-2", "chromeX", kUi, false},
      {"plugin:window|minimize", "win-", "x", kUi, true},       // the window pattern alone fits
      {"plugin:window|minimize", "x", "chrome-9", kUi, true},   // the webview pattern alone fits
      {"plugin:window|is_maximized", "main", "chrome", kUi, true},
      {"plugin:WINDOW|minimize", "main", "chrome", kUi, false},
      {"plugin:window|minimize", "main", "chrome", "tolvar://localhostevil/", false},
      {"plugin:window|minimize", "main", "chrome", "http://localhost:1430/", false},  // release build
      {perm::CHANNEL_FETCH, "main", "tab-1", kSite, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.window) + " " + std::string(c.webview) + " " +
                 std::string(c.url));
    const auto decision = perm::decide(perm::table(), c.command, c.window, c.webview, c.url);
    EXPECT_EQ(decision.has_value(), c.allowed);
    if (!c.allowed) {
      // error() may be read only when there is no value, hence the guard. The message repeats the
      // command as it was sent, "plugin:" prefix included.
      EXPECT_EQ(decision.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(Permissions, IdenticalGrantsActAsOne) {
  // decide() returns every grant that fits without merging equal ones, so the size shows the
  // repeats while the verdict is the same for three as for one.
  const auto three = perm::decide(perm::table(), "plugin:window|is_maximized", "main", "chrome", kUi);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->size(), 3u);
  const auto one = perm::decide(perm::table(), "plugin:window|close", "main", "chrome", kUi);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->size(), 1u);
}

TEST(Permissions, DeniedEntriesRefuseWhateverTheirContext) {
  // The table is copied because table() hands out a shared constant that the other tests read as
  // well.
  perm::Table table = perm::table();
  // Neither the remote pattern nor the labels of this entry fit the call below. It still refuses,
  // because decide() only asks whether the denied list for the key is non-empty.
  table.denied["plugin:window|minimize"].push_back({false, "https://nowhere/*", {"none"}, {"none"}, std::nullopt});
  EXPECT_FALSE(perm::decide(table, "plugin:window|minimize", "main", "chrome", kUi).has_value());
  // With this flag set, an application command needs a grant even from a local page, and the table
  // has none for "history_stats".
  table.app_permission_set = true;
  EXPECT_FALSE(perm::decide(table, "history_stats", "main", "chrome", kUi).has_value());
}

TEST(Permissions, RouteSplitsAtTheFirstBar) {
  struct Case {
    std::string_view name;
    bool plugin;
    std::string_view target, command;
  };
  // Whatever follows a second bar is dropped, so "plugin:a|b|c" yields "a" and "b". Without the
  // exact prefix "plugin:" the name stays whole, bar included, as "pluginx|y" shows.
  const Case cases[] = {
      {"plugin:window|minimize", true, "window", "minimize"},
      {"plugin:a|b|c", true, "a", "b"},
      {"plugin:event", true, "event", ""},
      {"plugin:|x", true, "", "x"},
      {"history_stats", false, "", "history_stats"},
      {"pluginx|y", false, "", "pluginx|y"},
  };
  for (const auto& c : cases) {
    const auto r = perm::route(c.name);
    EXPECT_EQ(r.plugin, c.plugin) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.command, c.command) << c.name;
  }
  EXPECT_EQ(perm::not_found("minimize"), "Command minimize not found");
  // Sixteen random bytes written as two hex digits each give 32 characters. The next check pins
  // that the key is made once and then stays the same for the process.
  EXPECT_EQ(perm::invocation_key().size(), 32u);
  EXPECT_EQ(perm::invocation_key(), perm::invocation_key());
}

}  // namespace

#include "browser_lib/frame/ui_plugins.h"

namespace {

TEST(UiPlugins, AppQueries) {
  namespace ui = browser_lib::ui_plugins;
  // The answers are JSON text, so strings carry their own quotes while the boolean below has none.
  // The number repeats kVersion in app_context.cpp and has to be changed together with it.
  EXPECT_EQ(ui::app_query("version"), "\"0.1.190\"");
  EXPECT_EQ(ui::app_query("name"), "\"Tolvar Browser\"");
  EXPECT_EQ(ui::app_query("identifier"), "\"com.tolvar.browser\"");
  EXPECT_EQ(ui::app_query("supports_multiple_windows"), "true");
  EXPECT_FALSE(ui::app_query("set_theme").has_value());  // not granted, no body: "not found"
  // Every granted app command has a body.
  for (const auto& [key, grants] : browser_lib::permissions::table().allowed) {
    if (key.starts_with("plugin:app|")) {
      // 11 is the length of "plugin:app|", which leaves the bare command name that app_query()
      // takes.
      EXPECT_TRUE(ui::app_query(key.substr(11)).has_value()) << key;
    }
  }
}

}  // namespace
