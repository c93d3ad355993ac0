// The command dispatcher: the name table, the caller check, argument decoding
// and its failure texts, and the inline commands against a real database.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "../../ipc/commands/ipc_fixture.h"
#include "../../storage/storage_fixture.h"
#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/state/managed_state.h"
#include "browser_lib/storage/research.h"
#include "ipc/engine_kind.h"

namespace {

namespace lib = browser_lib::lib;
namespace platform = browser_lib::platform;
using storage_test::KEY_A;

using ipc_test::Answer;

// The fields go in by position: name, arguments, webview label, window label, resolver, page.
// Webview `chrome` in window `main` on the asset page is a combination the caller check lets
// through, so a test built on this helper sees the command's own answer and not a refusal.
platform::Invocation ui_call(std::string name, std::string args, platform::Resolver resolver) {
  return {std::move(name), std::move(args), "chrome", "main", std::move(resolver), "tolvar://localhost/index.html"};
}

// Dispatches as the main window's UI webview and waits for the answer.
nlohmann::json call(const std::string& name, const std::string& args = "{}", lib::DispatchOptions options = {}) {
  Answer answer;
  auto invocation = ui_call(name, args, answer.resolver());
  // An unknown name never resolves the answer, so waiting would be pointless. The marker object
  // has neither `ok` nor `err`, and error_of shows it as `<ok {"unhandled":true}>`, which matches
  // no expected text.
  if (!lib::dispatch(invocation, options)) return {{"unhandled", true}};
  return answer.wait();
}

// Returns a string in every case, so a command that succeeds where an error was expected fails the
// comparison with its whole answer in the message.
std::string error_of(const nlohmann::json& answer) {
  return answer.contains("err") ? answer["err"].get<std::string>() : "<ok " + answer.dump() + ">";
}

TEST(DispatcherTable, HoldsEveryNameOnceSortedWithTheKindCounts) {
  auto table = lib::command_table();
  // The total here and the async count below are exact, so adding, removing or changing the kind
  // of a command means updating these numbers too.
  ASSERT_EQ(table.size(), 107u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const lib::Command& a, const lib::Command& b) { return a.name < b.name; }));
  // adjacent_find compares neighbours only, so it proves the names unique only together with the
  // sort check before it.
  EXPECT_EQ(std::adjacent_find(table.begin(), table.end(),
                               [](const lib::Command& a, const lib::Command& b) { return a.name == b.name; }),
            table.end());
  auto async = std::count_if(table.begin(), table.end(), [](const lib::Command& c) { return c.kind == lib::Kind::async; });
  EXPECT_EQ(async, 54);
  // Pins the range of name lengths: `stop_tab` has 8 characters and
  // `engine_session_debugger_step_state` has 34, and no name has 25 or 26. A new command whose
  // name falls outside this pattern fails here.
  for (const auto& row : table) {
    EXPECT_GE(row.name.size(), 8u) << row.name;
    EXPECT_LE(row.name.size(), 34u) << row.name;
    EXPECT_NE(row.name.size(), 25u) << row.name;
    EXPECT_NE(row.name.size(), 26u) << row.name;
    // find_command must give the row's own index in the table, worked out here from its address.
    // 999 lies beyond the 107 rows, so a name that is not found can't pass as a match.
    EXPECT_EQ(lib::find_command(row.name).value_or(999), static_cast<std::size_t>(&row - table.data()));
  }
}

TEST(DispatcherTable, MatchesOnlyExactNames) {
  EXPECT_TRUE(lib::find_command("stop_tab"));
  EXPECT_TRUE(lib::find_command("engine_session_debugger_step_state"));
  // Near misses of real names: one character short or long, another case, a dash for the
  // underscore, a space at either end, and the empty string. Several keep the length of a real
  // name, so a match on length or on part of the text would show up.
  for (const char* name : {"stop_ta", "Stop_tab", "stop-tab", "stop_tab ", " stop_tab", "", "engine_session_debugger_step_statex",
                           "STOP_TAB", "history_update_met", "engine_session_debugger_step_stat"})
    EXPECT_FALSE(lib::find_command(name)) << name;
  EXPECT_EQ(ipc::name(ipc::EngineKind::Tolvar), "Tolvar");
  EXPECT_EQ(ipc::name(ipc::EngineKind::SystemWebview), "SystemWebview");
}

TEST(DispatcherCaller, OnlyUiWebviewsOnTheAssetSchemeReachCommands) {
  struct Case {
    const char* webview;
    const char* window;
    const char* page;
    bool allowed;
  };
  const Case cases[] = {
      {"chrome", "main", "tolvar://localhost/index.html", true},
      {"chrome-win-2", "win-2", "tolvar://localhost/", true},
      {"chrome-win-2", "win-3", "tolvar://localhost/", false},
      {"tab-1", "main", "tolvar://localhost/index.html", false},
      {"chrome", "main", "https://example.com/", false},
      {"chrome", "main", "tolvar://localhost.evil.com/", false},
      {"chrome", "main", "", false},
  };
  for (const auto& c : cases) {
    Answer answer;
    platform::Invocation invocation{"engine_eval_js", R"({"source":"1"})", c.webview, c.window, answer.resolver(),
                                    c.page};
    EXPECT_EQ(lib::caller_allowed(invocation), c.allowed) << c.webview << " " << c.page;
    // A refusal still counts as handled: dispatch returns true and the resolver gets the error.
    // False is kept for names that are not in the table.
    ASSERT_TRUE(lib::dispatch(invocation));
    auto got = answer.wait();
    if (c.allowed) {
      EXPECT_TRUE(got.contains("ok")) << got.dump();
    } else {
      EXPECT_EQ(error_of(got), "command engine_eval_js not allowed here");
    }
  }
}

TEST(DispatcherCaller, UnknownNamesAreLeftToTheFramework) {
  for (const char* name : {"no_such_command", "Engine_eval_js", "engine-eval-js", "plugin:window|close"}) {
    Answer answer;
    // The caller is an allowed one, so false can only come from the name.
    EXPECT_FALSE(lib::dispatch(ui_call(name, "{}", answer.resolver()))) << name;
  }
}

// Argument decoding through engine_eval_js (one text), and the texts of each failure.
TEST(DispatcherArgs, TextArgumentRules) {
  const std::string prefix = "invalid args `source` for command `engine_eval_js`: ";
  struct Case {
    const char* args;
    std::string error;  // empty: decodes
  };
  // Unknown extra keys are ignored, and keys are matched by exact case. A null value is a wrong
  // type and not a missing key, while an array or text that is not JSON is reported as if the key
  // were missing.
  const Case cases[] = {
      {R"({"source":"1+1","extra":[1,2]})", ""},
      {"{}", prefix + "command engine_eval_js missing required key source"},
      {R"({"Source":"1"})", prefix + "command engine_eval_js missing required key source"},
      {R"({"source":null})", prefix + "invalid type: null, expected a string"},
      {R"({"source":3})", prefix + "invalid type: integer `3`, expected a string"},
      {R"({"source":true})", prefix + "invalid type: boolean `true`, expected a string"},
      {R"({"source":["a"]})", prefix + "invalid type: sequence, expected a string"},
      {R"({"source":{}})", prefix + "invalid type: map, expected a string"},
      {"[\"1\"]", prefix + "command engine_eval_js missing required key source"},
      {"not json", prefix + "command engine_eval_js missing required key source"},
  };
  for (const auto& c : cases) {
    auto got = call("engine_eval_js", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(got.contains("ok")) << c.args << " " << got.dump();
    } else {
      EXPECT_EQ(error_of(got), c.error) << c.args;
    }
  }
}

TEST(DispatcherEval, AnswersTheEvalRecordInKeyOrder) {
  Answer answer;
  ASSERT_TRUE(lib::dispatch(ui_call("engine_eval_js", R"({"source":"console.log('a', 1); 1 + 2"})", answer.resolver())));
  // Compared as raw text because nlohmann::json sorts object keys when it parses, which would hide
  // the order. The value travels as text (`"3"`), and the arguments of one console.log call are
  // joined by a space.
  EXPECT_EQ(answer.raw(), R"({"ok":{"ok":true,"value":"3","output":["a 1"],"error":null}})");
  // A script that throws is still an `ok` answer of the command; the failure is in the inner
  // record. The `j` delimiter is needed because the source contains `)"`, which would end a plain
  // raw string.
  auto thrown = call("engine_eval_js", R"j({"source":"console.log('x'); throw new Error('boom')"})j")["ok"];
  EXPECT_EQ(thrown["ok"], false);
  EXPECT_EQ(thrown["value"], nullptr);
  EXPECT_EQ(thrown["output"], nlohmann::json::array({"x"}));
  EXPECT_EQ(thrown["error"].get<std::string>().rfind("Uncaught ", 0), 0u) << thrown.dump();
  auto syntax = call("engine_eval_js", R"({"source":"let = ;"})")["ok"];
  EXPECT_EQ(syntax["ok"], false);
  // A syntax error stops the script before any of it runs, so there is no output, unlike the throw
  // above, which keeps the `x` logged before it.
  EXPECT_EQ(syntax["output"], nlohmann::json::array());
}

TEST(DispatcherWindows, WindowCommandsWithoutTheWindowSystem) {
  // The names are called with empty arguments, and the answer is still the window error and not a
  // complaint about a missing key.
  lib::DispatchOptions headless{.windows = false};
  for (const char* name : {"hide_to_tray", "show_from_tray", "create_browser_window", "move_tab_webview"})
    EXPECT_EQ(error_of(call(name, "{}", headless)), "no application window") << name;
}

class DispatcherStorage : public storage_test::StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    // The commands find the database through the managed state, so it has to be registered there
    // before any call. db_ points at that same database, which lets tests prepare and check rows
    // without the dispatcher.
    browser_lib::manage_storage(start_with_key(KEY_A));
    db_ = browser_lib::managed_storage();
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    // Unregisters the database before the base fixture cleans up, so no later command can reach
    // it. db_ must not be used after this.
    browser_lib::manage_storage(nullptr);
    StorageFixture::TearDown();
  }
  browser_lib::storage::Storage* db_ = nullptr;
};

TEST_F(DispatcherStorage, EmptyDatabaseAnswers) {
  // Having nothing to list, claim, update or delete is no error: the list is an empty array and
  // the other three answer null.
  EXPECT_EQ(call("research_list_projects")["ok"], nlohmann::json::array());
  EXPECT_EQ(call("session_claim_orphan", R"({"winLabel":"win-1"})")["ok"], nullptr);
  EXPECT_EQ(call("history_update_meta", R"({"url":"https://a/"})")["ok"], nullptr);
  EXPECT_EQ(call("research_delete_clipping", R"({"id":"none"})")["ok"], nullptr);
}

TEST_F(DispatcherStorage, HistoryMetaOptionalsAndFirstFailureOnly) {
  namespace storage = browser_lib::storage;
  ASSERT_TRUE(storage::history_add(*db_, "https://a/", "Old", std::string("old.ico")));
  // Two bad arguments: only the first in decoding order is reported, nothing changes.
  EXPECT_EQ(error_of(call("history_update_meta", R"({"url":5,"title":7})")),
            "invalid args `url` for command `history_update_meta`: invalid type: integer `5`, expected a string");
  // With the url now valid, title is the first bad argument, and the equally bad favicon goes
  // unmentioned.
  EXPECT_EQ(error_of(call("history_update_meta", R"({"url":"https://a/","title":7,"favicon":8})")),
            "invalid args `title` for command `history_update_meta`: invalid type: integer `7`, expected a string");
  // null means absent: the stored favicon stays.
  EXPECT_EQ(call("history_update_meta", R"({"url":"https://a/","title":"New","favicon":null})")["ok"], nullptr);
  // One row proves that the update changed the existing entry and did not add a second.
  auto top = storage::history_top(*db_, 5).value();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].title, "New");
  EXPECT_EQ(top[0].favicon, "old.ico");
}

TEST_F(DispatcherStorage, ProjectsAndOrphansCarryTheirJson) {
  namespace storage = browser_lib::storage;
  ASSERT_TRUE(browser_lib::research::research_create_project(*db_, "p1", "Trips", "#ff0000"));
  auto projects = call("research_list_projects")["ok"];
  ASSERT_EQ(projects.size(), 1u);
  // Keys in declaration order, on the answer's own text.
  Answer answer;
  ASSERT_TRUE(lib::dispatch(ui_call("research_list_projects", "{}", answer.resolver())));
  // The creation time is not known in advance, so it is taken from the first answer and spliced
  // into the expected text.
  EXPECT_EQ(answer.raw(), R"({"ok":[{"id":"p1","name":"Trips","color":"#ff0000","description":"","createdAt":)" +
                              std::to_string(projects[0]["createdAt"].get<std::int64_t>()) +
                              R"(,"pageCount":0,"clipCount":0}]})");
  EXPECT_EQ(projects[0]["name"], "Trips");
  EXPECT_EQ(projects[0]["pageCount"], 0);

  ASSERT_TRUE(storage::session_save(*db_, "main", R"({"tabs":[{"url":"https://m/"}]})"));
  ASSERT_TRUE(storage::session_save(*db_, "win-a", R"({"tabs":[{"url":"https://o/"}]})"));
  // Two sessions are saved but only one is an orphan: the session of `main` does not count, which
  // leaves `win-a` for the claim below.
  ASSERT_EQ(storage::session_bootstrap(*db_).value().orphan_count, 1);
  // The session text travels as a JSON string, not parsed.
  EXPECT_EQ(call("session_claim_orphan", R"({"winLabel":"win-b"})")["ok"], R"({"tabs":[{"url":"https://o/"}]})");
  // Null is refused here because winLabel is required, whereas the optional favicon treats it as
  // absent.
  EXPECT_EQ(error_of(call("session_claim_orphan", R"({"winLabel":null})")),
            "invalid args `winLabel` for command `session_claim_orphan`: invalid type: null, expected a string");
}

TEST(DispatcherState, DatabaseCommandsBeforeTheStateIsManaged) {
  // Clears the state itself, so the result does not depend on which tests ran before. Only the
  // start of the message is compared.
  browser_lib::manage_storage(nullptr);
  EXPECT_EQ(error_of(call("research_list_projects")).rfind(
                "state not managed for field `db` on command `research_list_projects`", 0),
            0u);
}

}  // namespace
