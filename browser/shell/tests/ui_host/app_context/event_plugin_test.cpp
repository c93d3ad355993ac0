// The event plugin's listen and unlisten bodies: a page's listener ids and the
// names it may listen to.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser_lib/platform/webviews.h"
#include "browser_lib/frame/ui_plugins.h"

namespace {

namespace platform = browser_lib::platform;

// Runs one plugin call from `webview` and gives its answer ({"ok":…} or {"err":…}).
nlohmann::json call(std::string_view webview, std::string command, const nlohmann::json& args) {
  // The resolver fills this local variable by reference, so the command has to answer before it
  // returns. A later answer would miss the parse below and write to a variable that is gone.
  std::string answer;
  platform::Invocation invocation{std::move(command), args.dump(), std::string(webview), "main",
                                  platform::make_resolver([&](std::string text) { answer = std::move(text); }),
                                  "tolvar://localhost/index.html"};
  // The command reports that it took the call even when the answer is an error, which the argument
  // error cases further down rely on.
  EXPECT_TRUE(browser_lib::ui_plugins::command(invocation));
  return nlohmann::json::parse(answer);
}

// Listeners outlive a single call and belong to the webview that made them, so the test ends both
// of its own before it finishes.
TEST(EventPlugin, ListenGivesDistinctIdsAndUnlistenEndsOnlyThatListener) {
  const auto first = call("chrome", "plugin:event|listen", {{"event", "tab-event"}, {"handler", 1}});
  const auto second = call("chrome", "plugin:event|listen", {{"event", "tab-event"}, {"handler", 2}});
  ASSERT_TRUE(first["ok"].is_number_unsigned()) << first;
  ASSERT_TRUE(second["ok"].is_number_unsigned()) << second;
  EXPECT_NE(first["ok"], second["ok"]);
  EXPECT_TRUE(platform::listens_to("chrome", "tab-event"));
  EXPECT_FALSE(platform::listens_to("chrome-win-1", "tab-event"));  // per page

  // Another page's id, another event's name or an unknown id end nothing.
  EXPECT_EQ(call("chrome-win-1", "plugin:event|unlisten", {{"event", "tab-event"}, {"eventId", first["ok"]}}),
            nlohmann::json({{"ok", nullptr}}));
  // An unlisten that matches nothing still answers ok with null. The answer therefore does not
  // tell whether a listener ended, and listens_to is asked instead.
  EXPECT_EQ(call("chrome", "plugin:event|unlisten", {{"event", "open-url"}, {"eventId", first["ok"]}})["ok"], nullptr);
  EXPECT_EQ(call("chrome", "plugin:event|unlisten", {{"event", "tab-event"}, {"eventId", 999999}})["ok"], nullptr);
  call("chrome", "plugin:event|unlisten", {{"event", "tab-event"}, {"eventId", first["ok"]}});
  EXPECT_TRUE(platform::listens_to("chrome", "tab-event"));  // the second one still listens
  call("chrome", "plugin:event|unlisten", {{"event", "tab-event"}, {"eventId", second["ok"]}});
  EXPECT_FALSE(platform::listens_to("chrome", "tab-event"));
}

TEST(EventPlugin, BadNamesAndIdsAreArgumentErrors) {
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* error;
  };
  // The event name is checked before the other arguments: the listen rows give no handler, yet the
  // error names the event. An eventId has to be an unsigned number, so -1 and the string "1" are
  // both refused. The emit row shows that the name rule is shared and that a letter outside ASCII
  // breaks it. The message gives the command without its plugin prefix.
  const Case cases[] = {
      {"plugin:event|listen", nlohmann::json::object(), "invalid args `event` for command `listen`"},
      {"plugin:event|listen", {{"event", ""}}, "invalid args `event` for command `listen`"},
      {"plugin:event|listen", {{"event", "a b"}}, "invalid args `event` for command `listen`"},
      {"plugin:event|listen", {{"event", 7}}, "invalid args `event` for command `listen`"},
      {"plugin:event|unlisten", {{"event", "x"}}, "invalid args `eventId` for command `unlisten`"},
      {"plugin:event|unlisten", {{"event", "x"}, {"eventId", -1}}, "invalid args `eventId` for command `unlisten`"},
      {"plugin:event|unlisten", {{"event", "x"}, {"eventId", "1"}}, "invalid args `eventId` for command `unlisten`"},
      {"plugin:event|emit", {{"event", "é"}}, "invalid args `event` for command `emit`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("chrome", c.command, c.args), nlohmann::json({{"err", c.error}})) << c.command << " " << c.args;
  }
  // A refused name must not leave a listener behind, which the error answer alone would not show.
  EXPECT_FALSE(platform::listens_to("chrome", "a b"));
  // Names of letters, digits and "-", "/", ":", "_" are fine.
  EXPECT_TRUE(call("chrome", "plugin:event|listen", {{"event", "tolvar:escape/x_1-2"}})["ok"].is_number());
}

}  // namespace
