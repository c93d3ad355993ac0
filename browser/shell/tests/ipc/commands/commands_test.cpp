// Every command the dispatcher answers, through the dispatcher against a real
// database in a temporary folder: a valid call and its answer's key order, the
// first missing key, and a value of the wrong type; then the edge cases of the
// storage, research, blocker and resolver commands.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/frame/frame_commands.h"
#include "browser_lib/tabs/privacy.h"
#include "core_net/doh.h"
#include "ipc_fixture.h"

namespace {

using ipc_test::call;
using ipc_test::call_raw;
using ipc_test::error_of;
using ipc_test::keys_of;
using Keys = std::vector<std::string>;

// One row drives up to three calls, in this order: the valid payload, an empty object, and the
// payload with the wrong type. A row whose payload pointers are all null, such as tab_memory,
// makes no call and only marks its name as covered.
struct Row {
  const char* name;
  // When this is null the success path is not run, and the answer and keys fields are ignored.
  // Such rows can still check the missing key and the wrong type, as close_tab does.
  const char* valid;   // a valid payload
  const char* answer;  // the exact answer text of the valid call; nullptr: any success
  // An empty list turns the key check off. When the answer is an array, a non-empty list here also
  // demands at least one element, so an earlier row must have stored something to read.
  Keys keys;           // the answer object's keys (or its first element's), in order
  // The null case leads to a call with {} only if the row also has a valid payload; with both null
  // the empty call is left out.
  const char* missing; // the first key a call with {} lacks; nullptr: {} is valid
  // It has to supply the required keys that are read ahead of the bad one, because a missing key
  // gives a different error. For integers, 8.0, 200.0 and 1e3 all count as the wrong type, as do
  // negative values for sizes such as width and height. The numbers 0 and 1 do not stand in for
  // booleans.
  const char* bad;     // a payload with a value of the wrong type; nullptr: none
  // The argument the error must name, which is the top-level key even when the wrong value sits
  // deeper: a string in filters.since is reported as `filters`, and a string in privacy.seed as
  // `privacy`. It must be set whenever bad is set, since it is added to a string without a null
  // check.
  const char* bad_key;
};

// These lists are compared as sequences, so a reordered key fails just like a missing or extra
// one. ROWS copies them while the program starts, and objects in one source file are initialised
// from top to bottom, so the lists must stay above ROWS.
const Keys VISIT = {"id", "url", "title", "favicon", "visitedAt"};
const Keys MATCH = {"url", "title", "favicon", "visitCount", "lastVisit"};
const Keys BOOKMARK = {"id", "parentId", "idx", "url", "title", "favicon", "createdAt"};
const Keys DOWNLOAD = {"id", "url", "path", "startedAt", "finishedAt", "success"};
const Keys PROJECT = {"id", "name", "color", "description", "createdAt", "pageCount", "clipCount"};
// Key spelling is compared exactly, including the mix of styles: network_rules and hiding_rules
// use underscores here, while visitedAt and pageCount in the other lists use camel case.
const Keys SHIELDS = {"enabled", "network_rules", "hiding_rules", "lists", "blocked", "allowed", "recent"};
const Keys REWIND = {"url", "title", "snippet", "favicon", "visitedAt"};
const Keys HIGHLIGHT = {"id", "url", "title", "text", "context", "favicon", "createdAt"};
// The first five keys are those of REWIND in the same order, followed by four that only
// memory_search answers.
const Keys MEMORY = {"url", "title", "snippet", "favicon", "visitedAt", "host", "score", "dims", "why"};
const Keys STATS = {"totalVisits", "uniquePages", "uniqueDomains", "firstVisit", "visitsToday", "visits7d",
                    "visits30d", "perHour", "perWeekday", "perDay", "topDomains", "topPages", "busiestHour",
                    "busiestWeekday", "peakDay"};
// A frame also carries "title" (before "unchanged") when its page has one.
const Keys PAINT = {"pngBase64", "width", "height", "engine", "links", "videoMs", "pageHeight", "bandY", "unchanged"};

// In order: rows that read data come after the rows that store it.
const Row ROWS[] = {
    {"setting_set", R"({"key":"theme","value":"dark"})", "null", {}, "key", R"({"key":"theme","value":1})", "value"},
    {"setting_get", R"({"key":"theme"})", R"("dark")", {}, "key", R"({"key":null})", "key"},
    {"history_add", R"({"url":"https://a.example/","title":"A","favicon":null})", "null", {}, "url",
     R"({"url":"https://a.example/","title":"A","favicon":3})", "favicon"},
    {"history_mark_typed", R"({"url":"https://a.example/"})", "null", {}, "url", R"({"url":[]})", "url"},
    {"history_update_meta", R"({"url":"https://a.example/","title":"A2"})", "null", {}, "url",
     R"({"url":"https://a.example/","title":7})", "title"},
    {"history_recent", R"({"limit":10,"offset":0})", nullptr, VISIT, "limit", R"({"limit":8.0,"offset":0})", "limit"},
    {"history_search", R"({"query":"a.example","limit":5})", nullptr, MATCH, "query", R"({"query":"a","limit":"8"})",
     "limit"},
    {"history_top", R"({"limit":5})", nullptr, MATCH, "limit", R"({"limit":1e3})", "limit"},
    {"history_delete_visit", R"({"id":999})", "null", {}, "id", R"({"id":"1"})", "id"},
    {"history_delete_url", R"({"url":"https://gone.example/"})", "null", {}, "url", R"({"url":1})", "url"},
    {"session_save", R"({"winLabel":"main","data":"{\"tabs\":[{\"url\":\"https://m/\"}]}"})", "null", {}, "winLabel",
     R"({"winLabel":"main","data":{"tabs":[]}})", "data"},
    {"session_bootstrap", "{}", R"({"data":"{\"tabs\":[{\"url\":\"https://m/\"}]}","orphan_count":0})",
     {"data", "orphan_count"}, nullptr, nullptr, nullptr},
    {"session_claim_orphan", R"({"winLabel":"win-1"})", "null", {}, "winLabel", R"({"winLabel":null})", "winLabel"},
    {"session_delete", R"({"winLabel":"nobody"})", "null", {}, "winLabel", R"({"winLabel":1})", "winLabel"},
    {"db_key_is_fallback", "{}", "false", {}, nullptr, nullptr, nullptr},
    {"bookmark_put", R"({"id":"b1","parentId":null,"idx":0,"url":"https://b/","title":"B","favicon":null})", "null", {},
     "id", R"({"id":"b1","parentId":5,"idx":0,"title":"B"})", "parentId"},
    {"bookmarks_all", "{}", nullptr, BOOKMARK, nullptr, nullptr, nullptr},
    {"bookmark_delete", R"({"id":"nope"})", "null", {}, "id", R"({"id":false})", "id"},
    {"download_started", R"({"id":"d1","url":"https://d/f.zip","path":"/tmp/f.zip"})", "null", {}, "id",
     R"({"id":"d2","url":"https://d/","path":null})", "path"},
    {"download_finished", R"({"id":"d1","success":true})", "null", {}, "id", R"({"id":"d1","success":1})", "success"},
    {"downloads_list", R"({"limit":5})", nullptr, DOWNLOAD, "limit", R"({"limit":200.0})", "limit"},
    {"downloads_clear", "{}", "null", {}, nullptr, nullptr, nullptr},
    {"research_create_project", R"({"id":"p1","name":"Trips","color":"#f00"})", "null", {}, "id",
     R"({"id":"p9","name":"n","color":1})", "color"},
    {"research_rename_project", R"({"id":"p1","name":"Trips","description":"d"})", "null", {}, "id",
     R"({"id":"p1","name":"n","description":null})", "description"},
    {"research_capture", R"({"projectId":"p1","url":"https://r/","title":"R","domain":"r"})", "null", {}, "projectId",
     R"({"projectId":"p1","url":"u","title":"t","domain":"d","favicon":1})", "favicon"},
    {"research_bump_dwell", R"({"projectId":"p1","url":"https://r/","dwellMs":1500})", "null", {}, "projectId",
     R"({"projectId":"p1","url":"https://r/","dwellMs":1500.5})", "dwellMs"},
    {"research_add_clipping",
     R"({"id":"c1","projectId":"p1","pageUrl":"https://r/","pageTitle":"R","text":"quote","note":""})", "null", {},
     "id", R"({"id":"c2","projectId":"p1","pageUrl":"u","pageTitle":"t","text":"x","note":null})", "note"},
    {"research_project_data", R"({"projectId":"p1"})", nullptr, {"pages", "clippings"}, "projectId",
     R"({"projectId":"p1","query":7})", "query"},
    {"research_list_projects", "{}", nullptr, PROJECT, nullptr, nullptr, nullptr},
    {"research_export_markdown", R"({"projectId":"p1"})", nullptr, {}, "projectId", R"({"projectId":1})", "projectId"},
    {"research_delete_clipping", R"({"id":"c1"})", "null", {}, "id", R"({"id":1})", "id"},
    {"research_delete_page", R"({"id":999})", "null", {}, "id", R"({"id":"1"})", "id"},
    {"research_delete_project", R"({"id":"p1"})", "null", {}, "id", R"({"id":[]})", "id"},
    {"index_page_text", R"({"url":"https://a.example/","title":"A","body":"alpha beta gamma"})", "null", {}, "url",
     R"({"url":"u","title":"t","body":5})", "body"},
    {"rewind_search", R"({"query":"Alpha","limit":5})", nullptr, REWIND, "query", R"({"query":"a","limit":"5"})",
     "limit"},
    {"highlight_save", R"({"url":"https://a.example/","title":"A","text":" alpha quote ","context":"c"})", nullptr,
     {}, "url", R"({"url":"u","title":"t","text":"x","context":"c","favicon":1})", "favicon"},
    {"highlight_list", R"({"limit":5})", nullptr, HIGHLIGHT, "limit", R"({"query":1,"limit":5})", "query"},
    {"memory_search", R"({"query":"alpha","limit":5,"weights":null,"filters":{"host":"A.example"}})", nullptr, MEMORY,
     "query", R"({"query":"a","limit":5,"filters":{"since":"1"}})", "filters"},
    {"ask_reading", R"({"question":"what is alpha quote"})", nullptr, {"answer", "sources", "terms"}, "question",
     R"({"question":[]})", "question"},
    {"history_stats", "{}", nullptr, STATS, nullptr, nullptr, nullptr},
    {"highlight_delete", R"({"id":"nope"})", "null", {}, "id", R"({"id":1})", "id"},
    {"rewind_delete", R"({"url":"https://gone.example/"})", "null", {}, "url", R"({"url":2})", "url"},
    {"history_clear", R"({"sinceMs":null})", "null", {}, nullptr, R"({"sinceMs":1.5})", "sinceMs"},
    {"blocked_tracker_count", "{}", "0", {}, nullptr, nullptr, nullptr},
    {"shields_state", "{}", nullptr, SHIELDS, nullptr, nullptr, nullptr},
    {"shields_set_enabled", R"({"on":false})", "null", {}, "on", R"({"on":0})", "on"},
    {"set_doh_resolver", R"({"url":""})", "null", {}, "url", R"({"url":null})", "url"},
    {"capsule_save", nullptr, nullptr, {}, "path", R"({"path":"/tmp/x","capsuleB64":5})", "capsuleB64"},
    {"capsule_replay_file", nullptr, nullptr, {}, "path", R"({"path":1})", "path"},
    {"capsule_capture", nullptr, nullptr, {}, "url", R"({"url":"http://127.0.0.1:9/","width":"1"})", "width"},
    {"engine_eval_js", R"({"source":"1+2"})", R"({"ok":true,"value":"3","output":[],"error":null})", {}, "source",
     R"({"source":1})", "source"},
    {"engine_render", R"({"html":"<p>x</p>","css":"","width":100})", nullptr, {}, "html",
     R"({"html":"","css":"","width":"1"})", "width"},
    {"engine_paint", R"({"html":"<b>x</b>","css":"","width":64})", nullptr, PAINT, "html",
     R"({"html":"","css":"","width":-1})", "width"},
    {"engine_session_load", R"({"html":"<p>hi</p>","css":"","width":200})", nullptr, PAINT, "html",
     R"({"html":"<p>hi</p>","css":"","width":20.5})", "width"},
    {"engine_session_click", R"({"x":1,"y":1})", nullptr, PAINT, "x", R"({"x":"1","y":1})", "x"},
    {"engine_session_hover", R"({"x":1,"y":1})", nullptr, PAINT, "x", R"({"x":1,"y":null})", "y"},
    {"engine_session_select", R"({"x0":0,"y0":0,"x1":50,"y1":20})", nullptr, {"text", "context", "rects"}, "x0",
     R"({"x0":0,"y0":0,"x1":50,"y1":true})", "y1"},
    {"engine_session_input", R"({"x":1,"y":1,"value":"v"})", nullptr, PAINT, "x", R"({"x":1,"y":1,"value":2})",
     "value"},
    {"engine_session_key", R"({"key":"a"})", nullptr, PAINT, "key", R"({"key":65})", "key"},
    {"engine_session_scroll", R"({"y":0})", nullptr, PAINT, "y", R"({"y":0,"bandY":"1"})", "bandY"},
    {"engine_session_resize", R"({"width":200,"height":100})", nullptr, PAINT, "width",
     R"({"width":200,"height":-5})", "height"},
    {"engine_session_tick", R"({"playheadMs":0})", nullptr, PAINT, "playheadMs", R"({"playheadMs":"0"})", "playheadMs"},
    {"engine_session_pump", "{}", nullptr, {}, nullptr, nullptr, nullptr},
    {"engine_session_console_eval", R"({"source":"1"})", nullptr, {}, "source", R"({"source":{}})", "source"},
    {"engine_session_inspect", "{}", nullptr, {}, nullptr, nullptr, nullptr},
    {"engine_session_devtools", "{}", nullptr, {}, nullptr, nullptr, nullptr},
    {"engine_session_devtools_record", R"({"on":false,"clear":true})", "null", {}, "on", R"({"on":false,"clear":1})",
     "clear"},
    {"engine_session_debugger_state", "{}", nullptr, {}, nullptr, nullptr, nullptr},
    {"engine_session_debugger_sources", "{}", nullptr, {}, nullptr, nullptr, nullptr},
    {"engine_session_debugger_control", R"({"resume":false,"clearBreakpoints":false})", "null", {}, "resume",
     R"({"resume":false,"clearBreakpoints":false,"setBreakpoint":-1})", "setBreakpoint"},
    {"engine_session_debugger_step_state", "{}", nullptr, {}, nullptr, nullptr, nullptr},
    {"engine_session_debugger_timeline", "{}", nullptr, {}, nullptr, nullptr, nullptr},
    {"engine_session_debugger_step_back", "{}", "false", {}, nullptr, nullptr, nullptr},
    {"engine_session_debugger_step_to", R"({"k":0})", nullptr, {}, "k", R"({"k":"0"})", "k"},
    {"engine_session_debugger_step", nullptr, nullptr, {}, "cmd", R"({"cmd":1})", "cmd"},
    {"layout_webviews", nullptr, nullptr, {}, "layouts", R"({"layouts":{}})", "layouts"},
    // The tab commands: their arguments here, their effects under a display (tests/tabs).
    {"create_tab", nullptr, nullptr, {}, "tabId",
     R"({"tabId":"t","url":"https://a/","rect":{"x":0,"y":0,"width":1,"height":1},"visible":true,"incognito":false,)"
     R"("privacy":{"blockTrackers":true,"fingerprintResistance":false,"httpsOnly":false,"seed":"x"}})",
     "privacy"},
    {"close_tab", nullptr, nullptr, {}, "tabId", R"({"tabId":1})", "tabId"},
    {"navigate_tab", nullptr, nullptr, {}, "tabId", R"({"tabId":"t","url":null})", "url"},
    {"reload_tab", nullptr, nullptr, {}, "tabId", R"({"tabId":[]})", "tabId"},
    {"stop_tab", nullptr, nullptr, {}, "tabId", R"({"tabId":false})", "tabId"},
    {"focus_tab", nullptr, nullptr, {}, "tabId", R"({"tabId":{}})", "tabId"},
    {"set_tab_zoom", nullptr, nullptr, {}, "tabId", R"({"tabId":"t","factor":"2"})", "factor"},
    {"set_tab_muted", nullptr, nullptr, {}, "tabId", R"({"tabId":"t","muted":1})", "muted"},
    {"tab_go_back", nullptr, nullptr, {}, "tabId", R"({"tabId":0})", "tabId"},
    {"tab_go_forward", nullptr, nullptr, {}, "tabId", R"({"tabId":0})", "tabId"},
    {"eval_in_tab", nullptr, nullptr, {}, "tabId", R"({"tabId":"t","js":2})", "js"},
    {"eval_in_tab_with_result", nullptr, nullptr, {}, "tabId", R"({"tabId":"t","js":null})", "js"},
    {"capture_tab_state", nullptr, nullptr, {}, "tabId", R"({"tabId":null})", "tabId"},
    {"restore_tab_state", nullptr, nullptr, {}, "tabId", R"({"tabId":7,"snapshot":{}})", "tabId"},
    {"update_tab_privacy", nullptr, nullptr, {}, "tabId",
     R"({"tabId":"t","privacy":{"blockTrackers":1,"fingerprintResistance":false,"httpsOnly":false,"seed":0.5}})",
     "privacy"},
    {"get_tab_url", nullptr, nullptr, {}, "tabId", R"({"tabId":1})", "tabId"},
    {"memory_stats", "{}", nullptr, {"totalMb", "rendererCount", "processes"}, nullptr, nullptr, nullptr},
    {"tab_memory", nullptr, nullptr, {}, nullptr, nullptr, nullptr},
    {"fetch_feed", R"({"url":""})", nullptr, {"source", "items", "error"}, "url", R"({"url":["x"]})", "url"},
    {"fetch_feeds", R"({"urls":[]})", "[]", {}, "urls", R"({"urls":["http://127.0.0.1:9/",2]})", "urls"},
    // Requests to the product's web site (the shell-net tests run them against loopback).
    {"report_browser_stats", nullptr, nullptr, {}, "payload", nullptr, nullptr},
    {"check_browser_update", nullptr, nullptr, {}, nullptr, nullptr, nullptr},
    // Downloads from the network (ShellCommands below runs it without a filter folder).
    {"shields_refresh", nullptr, nullptr, {}, nullptr, nullptr, nullptr},
    // The window commands need the window system (the dispatcher tests cover them without it).
    {"escape_capture", nullptr, nullptr, {}, nullptr, nullptr, nullptr},
    {"set_accent_icon", nullptr, nullptr, {}, nullptr, nullptr, nullptr},
    {"hide_to_tray", nullptr, nullptr, {}, nullptr, nullptr, nullptr},
    {"show_from_tray", nullptr, nullptr, {}, nullptr, nullptr, nullptr},
    {"create_browser_window", nullptr, nullptr, {}, nullptr, nullptr, nullptr},
    {"move_tab_webview", nullptr, nullptr, {}, nullptr, nullptr, nullptr},
};

// The database in a temporary folder and the engine session thread, managed.
class CommandTable : public ipc_test::DatabaseFixture {
 protected:
  // The base fixture comes first so that the database is in place before the engine session
  // starts. The engine_session rows all talk to this one managed session, which is why a page
  // loaded by one row is still there for the next.
  void SetUp() override {
    DatabaseFixture::SetUp();
    browser_lib::manage_engine(browser_lib::engine_bridge::spawn_engine_session(std::nullopt));
  }
  // Teardown mirrors setup: the managed engine session is replaced by none before the base fixture
  // takes the database away.
  void TearDown() override {
    browser_lib::manage_engine(nullptr);
    DatabaseFixture::TearDown();
  }
};

// Two passes. The first plays ROWS from top to bottom against one database and one engine session;
// the second walks the dispatcher's own command table and looks for commands that ROWS leaves out.
TEST_F(CommandTable, EveryAnsweredCommand) {
  std::set<std::string> covered;
  // State carries over from row to row. session_bootstrap expects exactly the text session_save
  // stored, downloads_list needs the row from download_started and must run before
  // downloads_clear, and engine_session_load comes before the clicks and keys. Moving a row can
  // therefore break another one further down.
  for (const auto& row : ROWS) {
    // The assertions below are shared by all rows, so without this trace a failure would not say
    // which command it belongs to.
    SCOPED_TRACE(row.name);
    // Recorded before any call, so rows that make no call count as covered in the second pass too.
    covered.insert(row.name);
    const std::string prefix = std::string("invalid args `");
    if (row.valid) {
      // The unparsed text is kept because the exact comparison below works on characters,
      // including spacing and key order.
      const std::string raw = call_raw(row.name, row.valid);
      // A fatal assertion, since later rows read what this one stores and would only add follow-on
      // failures. The message is cut to 300 characters because some answers are long, such as a
      // frame with its picture in base64.
      ASSERT_TRUE(raw.starts_with("{\"ok\":")) << raw.substr(0, 300);
      if (row.answer) {
        // The row holds only the inner value, which is wrapped here: "null" becomes {"ok":null}
        // and "[]" becomes {"ok":[]}.
        EXPECT_EQ(raw, std::string("{\"ok\":") + row.answer + "}");
      }
      if (!row.keys.empty()) {
        // ordered_json keeps keys in the order they were written, whereas the library's default
        // json type sorts them and would make the order check meaningless. Using auto copies the
        // value out of the temporary document, so it stays valid after this statement.
        auto value = nlohmann::ordered_json::parse(raw)["ok"];
        // List answers are judged by their first element. The check for an empty array must come
        // before the indexing, as there would be no element to take keys from.
        if (value.is_array()) {
          ASSERT_FALSE(value.empty());
          // Assigning an element over its own parent works here because the library's assignment
          // takes its argument by value: the element is copied before the array is replaced.
          value = value[0];
        }
        Keys keys = keys_of(value);
        // Lists are compared by content, so this picks out every row that uses PAINT. Removing the
        // title lets one list serve pages with and without one, while the order of the remaining
        // keys is still checked.
        if (row.keys == PAINT) std::erase(keys, "title");
        EXPECT_EQ(keys, row.keys);
      }
    }
    // The whole message is compared here. For setting_set it reads: invalid args `key` for command
    // `setting_set`: command setting_set missing required key key.
    if (row.missing) {
      EXPECT_EQ(error_of(call(row.name, "{}")), prefix + row.missing + "` for command `" + row.name + "`: command " +
                                                    row.name + " missing required key " + row.missing);
    } else if (row.valid) {
      // This is at least the second call for the command, as the valid payload has already run. A
      // command listed with no missing key must therefore succeed when repeated, as
      // downloads_clear does on a list it has just cleared.
      EXPECT_TRUE(call(row.name, "{}").contains("ok"));
    }
    // Only the start of the message is pinned, up to the word "invalid", because what follows
    // depends on the type that was sent. For setting_get with a null key the error must begin:
    // invalid args `key` for command `setting_get`: invalid.
    if (row.bad) {
      const std::string error = error_of(call(row.name, row.bad));
      const std::string expected = prefix + row.bad_key + "` for command `" + row.name + "`: invalid ";
      // substr returns the whole text when the error is shorter than expected, so a short message
      // fails the comparison instead of throwing. The full error is printed because the comparison
      // shows only the cut part.
      EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
    }
  }
  // Every command with a body is in the table.
  for (const auto& command : ipc_test::lib::command_table()) {
    // Copied into a string because both the set lookup and call_raw below are used with one.
    const std::string name(command.name);
    // Commands with a row were dealt with above. Uncovered names containing "_url" are passed over
    // without a call, so this loop says nothing about them.
    if (covered.count(name) || name.find("_url") != std::string::npos) continue;
    // Raw text is needed here because "unhandled" is a bare word and not a JSON document, so it
    // could not be parsed. A newly implemented command makes this check fail until it gets a row,
    // and until then it really is run with an empty object.
    const std::string raw = call_raw(name, "{}");
    EXPECT_EQ(raw, "unhandled") << name << " answers but is not in the table";
  }
}

// These tests need only the database, so unlike CommandTable they start no engine session.
class StorageCommands : public ipc_test::DatabaseFixture {};

// The history, download, bookmark and session parts run one after another on the same database.
// Each uses its own kind of record, so the counts in one part do not depend on the others, but the
// order of steps inside a part matters.
TEST_F(StorageCommands, WrappersAddNothing) {
  // Two different pages are stored first; the third call then visits the first page again, which
  // makes three visits over two pages.
  ASSERT_EQ(call("history_add", R"({"url":"https://a/","title":"A","favicon":"a.ico"})")["ok"], nullptr);
  ASSERT_EQ(call("history_add", R"({"url":"https://b/","title":"B"})")["ok"], nullptr);
  // An absent favicon and an empty title keep what is stored; the visit still counts.
  ASSERT_EQ(call("history_add", R"({"url":"https://a/","title":""})")["ok"], nullptr);
  auto top = call("history_top", R"({"limit":-1})")["ok"];  // a negative limit reaches storage unchanged
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]["url"], "https://a/");
  EXPECT_EQ(top[0]["title"], "A");
  EXPECT_EQ(top[0]["favicon"], "a.ico");
  EXPECT_EQ(top[0]["visitCount"], 2);
  // history_recent counts visits, not pages: three are stored and an offset of 1 skips one, which
  // leaves 2. The null query is accepted as if the key were absent.
  EXPECT_EQ(call("history_recent", R"({"limit":10,"offset":1,"query":null})")["ok"].size(), 2u);
  // A key that was never stored is answered with null, not with an error.
  EXPECT_EQ(call("setting_get", R"({"key":"never"})")["ok"], nullptr);
  // Two missing keys: the first in table order is named.
  EXPECT_EQ(error_of(call("history_add", "{}")),
            "invalid args `url` for command `history_add`: command history_add missing required key url");
  // Here id is present while url and path are both missing, so the error must move on to url, the
  // next key in line.
  EXPECT_EQ(error_of(call("download_started", R"({"id":"d"})")),
            "invalid args `url` for command `download_started`: command download_started missing required key url");

  // Downloads: a repeated id passes the database's text through; the path stays without one.
  ASSERT_EQ(call("download_started", R"({"id":"d","url":"https://d/","path":"/p1"})")["ok"], nullptr);
  // rfind with position 0 can match only at the very start, so this is a prefix test. The rest of
  // the database's message is left open.
  EXPECT_EQ(error_of(call("download_started", R"({"id":"d","url":"https://d/","path":"/p1"})")).rfind("UNIQUE constraint failed", 0),
            0u);
  // This download is never finished, which is what lets it survive the clear below.
  ASSERT_EQ(call("download_started", R"({"id":"run","url":"https://d/","path":"/p2"})")["ok"], nullptr);
  // Finished without success and with a null path: it must still count as finished, so the clear
  // removes it.
  ASSERT_EQ(call("download_finished", R"({"id":"d","path":null,"success":false})")["ok"], nullptr);
  // Finishing an unknown id must not create a record either; the list size of 2 that follows
  // covers only "d" and "run".
  EXPECT_EQ(call("download_finished", R"({"id":"never","success":true})")["ok"], nullptr);
  auto list = call("downloads_list", R"({"limit":10})")["ok"];
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(call("downloads_clear")["ok"], nullptr);
  list = call("downloads_list", R"({"limit":10})")["ok"];
  // Of the two downloads only the running one is left, recognised by its id and by a finish time
  // that is still null.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], "run");
  EXPECT_EQ(list[0]["finishedAt"], nullptr);

  // Bookmarks: a put over an id keeps its creation time.
  ASSERT_EQ(call("bookmark_put", R"({"id":"f","idx":0,"title":"Folder"})")["ok"], nullptr);
  // The ids form a chain: "g" lies under "c", which lies under the top-level "f". Deleting "c"
  // below therefore hits an entry that has both a parent and a child.
  ASSERT_EQ(call("bookmark_put", R"({"id":"c","parentId":"f","idx":0,"url":"https://c/","title":"C"})")["ok"], nullptr);
  ASSERT_EQ(call("bookmark_put", R"({"id":"g","parentId":"c","idx":0,"url":"https://g/","title":"G"})")["ok"], nullptr);
  // The folder is read as the first element, and the comparison after the second put reads the
  // first element again. Both rely on "f" leading the list, even after its idx goes from 0 to 3.
  const auto created = call("bookmarks_all")["ok"][0]["createdAt"];
  ASSERT_EQ(call("bookmark_put", R"({"id":"f","idx":3,"title":"Renamed"})")["ok"], nullptr);
  EXPECT_EQ(call("bookmarks_all")["ok"][0]["createdAt"], created);
  // The folder above the deleted bookmark must stay, still first and with its new title.
  ASSERT_EQ(call("bookmark_delete", R"({"id":"c"})")["ok"], nullptr);
  auto left = call("bookmarks_all")["ok"];
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left[0]["id"], "f");
  EXPECT_EQ(left[0]["title"], "Renamed");

  // Sessions: the data must be a JSON string, stored as that text.
  EXPECT_EQ(error_of(call("session_save", R"({"winLabel":"w","data":[1]})")),
            "invalid args `data` for command `session_save`: invalid type: sequence, expected a string");
}

// One project is followed from creation through captures and clippings to export. The steps build
// on each other: the page counts below depend on exactly two captures of the same address.
TEST_F(StorageCommands, ResearchCommands) {
  ASSERT_EQ(call("research_create_project", R"({"id":"p","name":"P","color":"#0f0"})")["ok"], nullptr);
  EXPECT_EQ(error_of(call("research_create_project", R"({"id":"p","name":"P","color":"#0f0"})")).rfind("UNIQUE constraint failed", 0),
            0u);
  // The first capture carries the title and icon that must still be there after the second one,
  // which sends no favicon.
  const char* capture = R"({"projectId":"p","url":"https://r/","title":"R","domain":"r","favicon":"r.ico"})";
  ASSERT_EQ(call("research_capture", capture)["ok"], nullptr);
  ASSERT_EQ(call("research_capture", R"({"projectId":"p","url":"https://r/","title":"","domain":"r"})")["ok"], nullptr);
  // Dwell time for an address that was never captured is accepted but must leave no trace: below
  // there is still one page, and its dwellMs is still 0.
  ASSERT_EQ(call("research_bump_dwell", R"({"projectId":"p","url":"https://never/","dwellMs":5})")["ok"], nullptr);
  auto data = call("research_project_data", R"({"projectId":"p","query":""})")["ok"];
  // Both captures used the same project and address, so they must merge into one page with a
  // visitCount of 2. The size check is fatal because the lines after it index the first page.
  ASSERT_EQ(data["pages"].size(), 1u);
  EXPECT_EQ(keys_of(data["pages"][0]), (Keys{"id", "url", "title", "domain", "favicon", "firstVisited", "lastVisited",
                                             "visitCount", "dwellMs"}));
  EXPECT_EQ(data["pages"][0]["visitCount"], 2);
  EXPECT_EQ(data["pages"][0]["title"], "R");
  EXPECT_EQ(data["pages"][0]["favicon"], "r.ico");
  EXPECT_EQ(data["pages"][0]["dwellMs"], 0);
  // The note is a required key, so leaving it out is refused by name. The refused call uses the
  // same id "c" as the valid one that follows.
  EXPECT_EQ(error_of(call("research_add_clipping",
                          R"({"id":"c","projectId":"p","pageUrl":"https://r/","pageTitle":"R","text":"t"})")),
            "invalid args `note` for command `research_add_clipping`: command research_add_clipping missing required key note");
  ASSERT_EQ(call("research_add_clipping",
                 R"({"id":"c","projectId":"p","pageUrl":"https://r/","pageTitle":"R","text":"t","note":"n"})")["ok"],
            nullptr);
  EXPECT_EQ(keys_of(call("research_project_data", R"({"projectId":"p"})")["ok"]["clippings"][0]),
            (Keys{"id", "pageUrl", "pageTitle", "text", "note", "createdAt"}));
  // An unknown project reads as two empty lists in a fixed key order, while exporting the same
  // unknown project below is an error.
  EXPECT_EQ(call("research_project_data", R"({"projectId":"unknown"})")["ok"].dump(), R"({"pages":[],"clippings":[]})");
  EXPECT_TRUE(call("research_export_markdown", R"({"projectId":"p"})")["ok"].is_string());
  // Only the fact that there is an error matters here; its wording is not pinned.
  EXPECT_FALSE(error_of(call("research_export_markdown", R"({"projectId":"unknown"})")).starts_with("<ok"));
}

// The frame's own commands and the opener's reveal refuse bad arguments before
// touching a window, with the dispatcher's wording (a plugin named without its prefix).
TEST(FrameCommands, ArgumentErrorsNameTheCommand) {
  // The error is the complete expected text, compared for equality, unlike the prefix check used
  // for the wrong types in ROWS.
  struct Case {
    const char *name, *args, *error;
  };
  // The reveal cases advance one stage at a time: key missing, not a list, an element that is not
  // a string, an empty list, and finally a well-formed list that is refused for its path. The
  // set_accent_icon case supplies accent, so the error must name dark.
  const Case cases[] = {
      {"escape_capture", "{}",
       "invalid args `active` for command `escape_capture`: command escape_capture missing required key active"},
      {"escape_capture", R"({"active":"yes"})",
       "invalid args `active` for command `escape_capture`: invalid type: string \"yes\", expected a boolean"},
      {"set_accent_icon", R"({"accent":"rose"})",
       "invalid args `dark` for command `set_accent_icon`: command set_accent_icon missing required key dark"},
      {"move_tab_webview", R"({"targetWindow":"win-2"})",
       "invalid args `tabId` for command `move_tab_webview`: command move_tab_webview missing required key tabId"},
      {"plugin:opener|reveal_item_in_dir", R"({"path":"/etc/passwd"})",
       "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir missing required key paths"},
      {"plugin:opener|reveal_item_in_dir", R"({"paths":"/etc/passwd"})",
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/etc/passwd\", expected a sequence"},
      {"plugin:opener|reveal_item_in_dir", R"({"paths":[3]})",
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `3`, expected a string"},
      {"plugin:opener|reveal_item_in_dir", R"({"paths":[]})",
       "invalid args `paths` for command `reveal_item_in_dir`: invalid length 0, expected at least one path"},
      // The list is read: a path outside the downloads folder is refused by the reveal itself.
      {"plugin:opener|reveal_item_in_dir", R"({"paths":["/etc/passwd"]})", "not allowed: /etc/passwd"},
  };
  for (const auto& c : cases) {
    // Several cases share a command name, so the trace includes the arguments as well.
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    // A fresh answer for each case keeps one case's reply from being read as the next one's. It is
    // declared before the invocation that uses its resolver and is read right after the call, so
    // these refusals must arrive before the handler returns.
    ipc_test::Answer answer;
    // The invocation is built by hand and given straight to the handlers, bypassing the
    // dispatcher. Inside this loop the name call means this object and hides the helper function
    // of the same name.
    browser_lib::platform::Invocation call{c.name, c.args, "chrome", "main", answer.resolver(),
                                           "tolvar://localhost/index.html"};
    // The "plugin:" prefix decides which of the two handlers gets the invocation. The full name is
    // passed on, although the expected messages use the short form reveal_item_in_dir.
    const bool taken = std::string_view(c.name).starts_with("plugin:") ? browser_lib::plugin_command(call)
                                                                        : browser_lib::frame_command(call);
    // The handler must claim the command even when it refuses the arguments. This is fatal because
    // the next line parses the reply, which an unclaimed command may not have given.
    ASSERT_TRUE(taken);
    EXPECT_EQ(error_of(nlohmann::ordered_json::parse(answer.raw())), c.error);
  }
}

// Layout records may arrive as objects or as arrays in field order, and a rectangle may take
// either form too. No window exists here, so a payload that decodes correctly ends in the
// missing-window error, which serves as the sign that decoding succeeded.
TEST(ShellCommands, RecordArgumentsThroughTheDispatcher) {
  const std::string prefix = "invalid args `layouts` for command `layout_webviews`: ";
  struct Case {
    const char* args;
    // A string that owns its text, because most of the expected messages are joined from the
    // prefix at run time.
    std::string error;
  };
  // The first case mixes both forms: an object holding an array rectangle, then an array holding
  // an object rectangle. An array must have the exact length, so [0,0,1] is reported as 3 where 4
  // are needed. The repeated tabId must be reported as well, though many JSON parsers would
  // silently keep the last value. An empty list is valid here, unlike the paths of the reveal
  // command.
  const Case cases[] = {
      {R"({"layouts":[{"tabId":"t","rect":[0,0,10,10]},["u",{"x":1,"y":2,"width":3,"height":4}]]})",
       "no application window"},
      {R"({"layouts":[]})", "no application window"},
      {R"({"layouts":[{"tabId":"t"}]})", prefix + "missing field `rect`"},
      {R"({"layouts":[{"tabId":"t","tabId":"u","rect":[0,0,1,1]}]})", prefix + "duplicate field `tabId`"},
      {R"({"layouts":[{"tabId":"t","rect":{"x":0,"y":0,"height":1}}]})", prefix + "missing field `width`"},
      {R"({"layouts":[["t",[0,0,1]]]})", prefix + "invalid length 3, expected struct WebviewRect with 4 elements"},
      {R"({"layouts":[["t"]]})", prefix + "invalid length 1, expected struct WebviewLayout with 2 elements"},
      {R"({"layouts":"t"})", prefix + "invalid type: string \"t\", expected a sequence"},
      {R"({"layouts":[3]})", prefix + "invalid type: integer `3`, expected struct WebviewLayout"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call("layout_webviews", c.args)), c.error) << c.args;
}

TEST(ShellCommands, DnsChoiceAndCounters) {
  namespace doh = core_net::doh;
  // Skipping leaves the whole test, so the counter, refresh and key checks further down do not run
  // either when the variable is set.
  if (std::getenv("TOLVAR_DOH")) GTEST_SKIP() << "TOLVAR_DOH overrides the choice";
  struct Case {
    const char* url;
    doh::DohProvider::Code code;
  };
  // The provider is found by name anywhere in the text, whatever the case of its letters: "QuAd9"
  // inside an address and a bare "CLOUDFLARE" both match. "google and quad9" names two, and Quad9
  // must win, which fixes the order of precedence. The choice outlasts the call that made it, so
  // the list ends with the case that sets it to Off.
  const Case cases[] = {{"https://dns.QuAd9.net/dns-query", doh::DohProvider::Quad9},
                        {"google and quad9", doh::DohProvider::Quad9},
                        {"https://doh.mullvad.net/", doh::DohProvider::Mullvad},
                        {"CLOUDFLARE", doh::DohProvider::Cloudflare},
                        {"dns.google", doh::DohProvider::Google},
                        {"", doh::DohProvider::Off}};
  for (const auto& c : cases) {
    // The payload is built with the JSON library so that the text is quoted and escaped properly,
    // whatever a case contains.
    ASSERT_EQ(call("set_doh_resolver", nlohmann::json{{"url", c.url}}.dump())["ok"], nullptr);
    // The choice is read from the resolver module itself, because the command's own answer is null
    // and does not reveal what was picked.
    EXPECT_EQ(doh::provider().code, c.code) << c.url;
  }
  // The expected number is taken from the live counter and not written as 0, so the check holds
  // even if something else in the process has already raised it.
  EXPECT_EQ(call_raw("blocked_tracker_count"), "{\"ok\":" + std::to_string(browser_lib::privacy::BLOCKED_COUNT.load()) + "}");
  // Without a filter directory the refresh has nothing to do.
  const char* home = std::getenv("HOME");
  // The value is copied because the pointer from getenv may no longer be valid once the
  // environment changes. After that the pointer serves only to tell whether the variable was set,
  // and the null test avoids building a string from a null pointer.
  const std::string saved_home = home ? home : "";
  const char* filters = std::getenv("TOLVAR_FILTERS");
  // The same precaution as for HOME; both variables are removed below so that neither can lead to
  // a filter folder.
  const std::string saved_filters = filters ? filters : "";
  ::unsetenv("HOME");
  ::unsetenv("TOLVAR_FILTERS");
  // This check must stay non-fatal: a fatal one would return at once on failure and leave HOME and
  // TOLVAR_FILTERS unset for the tests that follow.
  EXPECT_EQ(call_raw("shields_refresh"), R"({"ok":[]})");
  // Restored only if it was set before; otherwise a variable that did not exist would come back as
  // an empty one, which programs can tell apart.
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
  if (filters) ::setenv("TOLVAR_FILTERS", saved_filters.c_str(), 1);
  // No state needed.
  browser_lib::manage_storage(nullptr);
  // With no storage managed the command must still answer false instead of an error about missing
  // state.
  EXPECT_EQ(call_raw("db_key_is_fallback"), R"({"ok":false})");
}

}  // namespace
