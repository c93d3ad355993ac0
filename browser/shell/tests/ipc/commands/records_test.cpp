// The JSON form of the IPC records: the argument records read from an object
// or an array with their exact errors, and the reply records written with
// every key in order.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/tabs/memory.h"
#include "browser_lib/search/memory_search.h"
#include "browser_lib/net/news.h"
#include "browser_lib/tabs/privacy.h"
#include "browser_lib/storage/research.h"
#include "browser_lib/net/shields.h"
#include "browser_lib/storage/storage.h"
#include "browser_lib/tabs/tabs.h"
#include "browser_lib/net/updates.h"
#include "core_net/shields.h"

namespace {

namespace ij = browser_lib::ipc_json;
using ij::Json;

// The reader's error on the text, or "" when it reads.
template <typename T>
std::string error_of(ij::Result<T> (*read)(const Json&), const char* text) {
  // A text that reads gives the empty string, so a case that expects an error but gets a value
  // fails with "" on one side and the wanted message on the other.
  auto got = read(ij::parse(text));
  return got ? std::string() : got.error();
}

// Records are compared as written text rather than as Json values, so key order and number
// spelling count: 7.0 is not the same as 7 here.
std::string text_of(const Json& value) { return ij::dump(value); }

// The parser keeps both members of a repeated key instead of merging them. The record readers
// below depend on that: with one of the two dropped, they could not answer "duplicate field".
TEST(IpcJson, ParseKeepsARepeatedKeyAndRefusesBadText) {
  const Json v = ij::parse(R"({"a":1,"b":{"c":[1,{"d":2}]},"a":3})");
  ASSERT_TRUE(v.is_object());
  // Both "a" members and "b" are counted, which makes three. find_last then takes the later "a",
  // whose value is 3 and not 1.
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(*ij::find_last(v, "a"), 3);
  EXPECT_EQ(v["b"]["c"][1]["d"], 2);
  // In turn: no value at all, an object left open, text after the value, a trailing comma, and a
  // string holding a byte that is not UTF-8. The failure shows as a discarded value, which has to
  // be asked for with is_discarded.
  for (const char* bad : {"", "{", "{} x", "[1,]", "\"\xff\""}) EXPECT_TRUE(ij::parse(bad).is_discarded()) << bad;
  EXPECT_EQ(ij::parse(" [1] \n").size(), 1u);
  // Nesting is accepted up to 512 levels and refused from 513, even though the brackets match in
  // both texts. The 200000 open brackets must also come back as a refusal and not use up the
  // stack.
  EXPECT_FALSE(ij::parse(std::string(512, '[') + std::string(512, ']')).is_discarded());
  EXPECT_TRUE(ij::parse(std::string(513, '[') + std::string(513, ']')).is_discarded());
  EXPECT_TRUE(ij::parse(std::string(200000, '[')).is_discarded());
}

// The messages have two forms. "invalid type" means the JSON value is of another kind, and
// "invalid value" means it is an integer, but one outside the range of the target. The texts are
// compared whole, so a change of wording in a reader fails here.
TEST(IpcJson, ValueReadersRefuseNearMisses) {
  EXPECT_EQ(ij::read_i64(ij::parse("-9223372036854775808")).value(), std::numeric_limits<std::int64_t>::min());
  // A number written with a point or an exponent is floating point even when it is whole, so 8.0
  // and 1e3 are both refused as i64. The message prints the parsed number and not the source text,
  // hence 1000.0 for 1e3.
  EXPECT_EQ(ij::read_i64(ij::parse("8.0")).error(), "invalid type: floating point `8.0`, expected i64");
  EXPECT_EQ(ij::read_i64(ij::parse("1e3")).error(), "invalid type: floating point `1000.0`, expected i64");
  EXPECT_EQ(ij::read_i64(ij::parse("\"8\"")).error(), "invalid type: string \"8\", expected i64");
  // This is one more than the largest i64, while the smallest i64 above still reads. It must be
  // refused rather than wrap round to a negative number.
  EXPECT_EQ(ij::read_i64(ij::parse("9223372036854775808")).error(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(ij::read_bool(ij::parse("1")).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(ij::read_bool(ij::parse("0")).error(), "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(ij::read_u32(ij::parse("-1")).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(ij::read_u32(ij::parse("800.0")).error(), "invalid type: floating point `800.0`, expected u32");
  // The leniency goes one way: an integer is accepted where a float is wanted, but a float is not
  // accepted for an integer. Null does not count as a number.
  EXPECT_EQ(ij::read_f32(ij::parse("3")).value(), 3.0f);
  EXPECT_EQ(ij::read_f64(ij::parse("null")).error(), "invalid type: null, expected f64");
}

TEST(IpcRecords, WeightsAllFourOrNone) {
  namespace ms = browser_lib::memory_search;
  // An object may give its keys in any order, and the unknown key "x" is ignored whatever its
  // type.
  auto w = ms::read_weights(ij::parse(R"({"affinity":0,"relevance":1,"recency":0,"engagement":0,"x":"y"})"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->relevance, 1.0f);
  EXPECT_EQ(w->affinity, 0.0f);
  // An array is read by position: relevance, recency, engagement, affinity. So 0.125 in third
  // place is the engagement and 2 in fourth the affinity, which also shows that values above 1
  // pass unclamped. These fractions are exact in binary, so comparing floats with EXPECT_EQ is
  // sound.
  auto a = ms::read_weights(ij::parse("[0.5, 0.25, 0.125, 2]")).value();
  EXPECT_EQ(a.engagement, 0.125f);
  EXPECT_EQ(a.affinity, 2.0f);
  struct Case {
    const char* text;
    const char* error;
  };
  // When several fields are missing, the first in the record's own order is named: with only
  // engagement given, the error is about relevance. Arrays have one message for too few elements,
  // which names the struct and its length, and another for too many.
  const Case cases[] = {
      {R"({"relevance":1,"recency":0,"engagement":0})", "missing field `affinity`"},
      {R"({})", "missing field `relevance`"},
      {R"({"engagement":0})", "missing field `relevance`"},
      {R"({"relevance":1,"relevance":2,"recency":0,"engagement":0,"affinity":0})", "duplicate field `relevance`"},
      {R"({"relevance":"1","recency":0,"engagement":0,"affinity":0})", "invalid type: string \"1\", expected f32"},
      {"[1,2,3]", "invalid length 3, expected struct Weights with 4 elements"},
      {"[]", "invalid length 0, expected struct Weights with 4 elements"},
      {"[1,2,3,4,5]", "invalid length 5, expected fewer elements in array"},
      {"\"heavy\"", "invalid type: string \"heavy\", expected struct Weights"},
      {"3", "invalid type: integer `3`, expected struct Weights"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(&ms::read_weights, c.text), c.error) << c.text;
}

TEST(IpcRecords, FiltersAreAllOptional) {
  namespace ms = browser_lib::memory_search;
  // A filter left out and a filter given as null both read as unset.
  auto empty = ms::read_filters(ij::parse("{}")).value();
  EXPECT_FALSE(empty.since || empty.until || empty.host || empty.highlighted_only);
  auto f = ms::read_filters(ij::parse(R"({"since":5,"until":null,"host":"a.example","highlightedOnly":true})")).value();
  EXPECT_EQ(f.since, 5);
  EXPECT_FALSE(f.until);
  EXPECT_EQ(f.host, "a.example");
  EXPECT_EQ(f.highlighted_only, true);
  // The array order is since, until, host, highlightedOnly, so the 9 lands in until. Null keeps
  // the place of an unset filter.
  auto arr = ms::read_filters(ij::parse(R"([null, 9, null, false])")).value();
  EXPECT_EQ(arr.until, 9);
  // Optional does not mean lenient: a value that is present must have the right type, and a key
  // may come only once. The array form still needs all four places, so "[1]" fails although each
  // filter could be null.
  EXPECT_EQ(error_of(&ms::read_filters, R"({"since":1.5})"), "invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(error_of(&ms::read_filters, R"({"host":1})"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of(&ms::read_filters, R"({"host":"a","host":"b"})"), "duplicate field `host`");
  EXPECT_EQ(error_of(&ms::read_filters, "[1]"), "invalid length 1, expected struct Filters with 4 elements");
}

TEST(IpcRecords, PrivacyConfigDefaultsAndOrder) {
  namespace pv = browser_lib::privacy;
  // The input has its keys out of order and leaves out permissions and testHooks, which become
  // null and false. The integer seed 7 is stored as a double.
  auto c = pv::read_privacy_config(
                ij::parse(R"({"seed":7,"httpsOnly":true,"fingerprintResistance":false,"blockTrackers":true})"))
               .value();
  EXPECT_TRUE(c.block_trackers);
  EXPECT_TRUE(c.https_only);
  EXPECT_TRUE(c.permissions.is_null());
  EXPECT_FALSE(c.test_hooks);
  EXPECT_EQ(c.seed, 7.0);
  // The output order is fixed and does not follow the input, the two defaults are written out, and
  // the seed comes back as 7.0.
  EXPECT_EQ(text_of(Json(c)),
            R"({"blockTrackers":true,"fingerprintResistance":false,"httpsOnly":true,"permissions":null,"seed":7.0,"testHooks":false})");
  // The script embeds the same JSON as the line above in an assignment to a window property,
  // inside a try block so that a failing assignment does not throw out of the script.
  EXPECT_EQ(pv::update_script(c),
            R"(try { window.__tolvarCfg = {"blockTrackers":true,"fingerprintResistance":false,"httpsOnly":true,"permissions":null,"seed":7.0,"testHooks":false}; } catch (e) {})");
  // The permissions policy passes through unchanged; testHooks may be left off the array's end.
  auto arr = pv::read_privacy_config(ij::parse(R"([false,true,false,{"a.example":{"camera":"deny"}},0.25])")).value();
  // The fourth element is the permissions value and the fifth the seed. The policy is kept as raw
  // JSON, so its nested objects come back as they were sent.
  EXPECT_EQ(text_of(arr.permissions), R"({"a.example":{"camera":"deny"}})");
  EXPECT_EQ(arr.seed, 0.25);
  EXPECT_TRUE(pv::read_privacy_config(ij::parse("[false,true,false,null,1,true]")).value().test_hooks);
  struct Case {
    const char* text;
    const char* error;
  };
  // A default applies only to an absent field: testHooks given as 0 is a type error, not false.
  // For arrays the lengths 5 and 6 read, as shown above, while 4 stops short of the seed and 7 is
  // too long.
  const Case cases[] = {
      {R"({"blockTrackers":true,"fingerprintResistance":true,"httpsOnly":true})", "missing field `seed`"},
      {R"({"seed":1})", "missing field `blockTrackers`"},
      {R"({"seed":1,"blockTrackers":true,"httpsOnly":true})", "missing field `fingerprintResistance`"},
      {R"({"blockTrackers":1,"fingerprintResistance":true,"httpsOnly":true,"seed":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"blockTrackers":true,"fingerprintResistance":true,"httpsOnly":true,"seed":"1"})",
       "invalid type: string \"1\", expected f64"},
      {R"({"blockTrackers":true,"fingerprintResistance":true,"httpsOnly":true,"seed":1,"testHooks":0})",
       "invalid type: integer `0`, expected a boolean"},
      {"[true,true,true,null]", "invalid length 4, expected struct PrivacyConfig with 6 elements"},
      {"[true,true,true,null,1,false,1]", "invalid length 7, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(&pv::read_privacy_config, c.text), c.error) << c.text;
}

TEST(IpcRecords, WebviewRectAndLayout) {
  namespace tabs = browser_lib::tabs;
  // Integers and fractions may be mixed, since the four numbers are read as floating point.
  auto r = tabs::read_webview_rect(ij::parse(R"({"x":0,"y":40,"width":800,"height":600.5})")).value();
  EXPECT_EQ(r.y, 40.0);
  EXPECT_EQ(r.height, 600.5);
  EXPECT_EQ(error_of(&tabs::read_webview_rect, R"({"x":0,"y":0,"height":1})"), "missing field `width`");
  EXPECT_EQ(error_of(&tabs::read_webview_rect, "[1,2]"), "invalid length 2, expected struct WebviewRect with 4 elements");
  // The outer record and the rect inside it each accept either form on their own: here an object
  // holding an array, below an array holding an object. As an array, the layout is the tab id
  // followed by the rect.
  auto l = tabs::read_webview_layout(ij::parse(R"({"rect":[1,2,3,4],"tabId":"t1"})")).value();
  EXPECT_EQ(l.tab_id, "t1");
  EXPECT_EQ(l.rect.width, 3.0);
  EXPECT_EQ(tabs::read_webview_layout(ij::parse(R"(["t2",{"x":1,"y":2,"width":3,"height":4}])")).value().rect.height, 4.0);
  EXPECT_EQ(error_of(&tabs::read_webview_layout, R"({"tabId":"t1"})"), "missing field `rect`");
  // An error inside the rect is passed up as it is, without a path, so the message names `y` and
  // does not mention rect.
  EXPECT_EQ(error_of(&tabs::read_webview_layout, R"({"tabId":"t1","rect":{"x":1}})"), "missing field `y`");
  EXPECT_EQ(error_of(&tabs::read_webview_layout, R"({"tabId":3,"rect":[1,2,3,4]})"),
            "invalid type: integer `3`, expected a string");
}

TEST(IpcRecords, TabEventsWriteTheirKindFirst) {
  namespace tabs = browser_lib::tabs;
  namespace te = tabs::tab_event;
  // The event is built from one of the tab_event structs, and the text is the exact JSON expected
  // for it.
  struct Case {
    tabs::TabEvent event;
    const char* text;
  };
  // Several events carry the same two fields, for example loadStarted, loadFinished and
  // loadFailed, so only the kind tells them apart. A path that is not set is written as null and
  // not left out, and a new window names its opener under openerTabId instead of tabId.
  const Case cases[] = {
      {te::TitleChanged{"t", "T"}, R"({"kind":"titleChanged","tabId":"t","title":"T"})"},
      {te::UrlChanged{"t", "u"}, R"({"kind":"urlChanged","tabId":"t","url":"u"})"},
      {te::LoadStarted{"t", "u"}, R"({"kind":"loadStarted","tabId":"t","url":"u"})"},
      {te::LoadFinished{"t", "u"}, R"({"kind":"loadFinished","tabId":"t","url":"u"})"},
      {te::FaviconChanged{"t", "f"}, R"({"kind":"faviconChanged","tabId":"t","favicon":"f"})"},
      {te::NewWindowRequested{"o", "u"}, R"({"kind":"newWindowRequested","openerTabId":"o","url":"u"})"},
      {te::HttpsUpgrade{"t", "u"}, R"({"kind":"httpsUpgrade","tabId":"t","url":"u"})"},
      {te::DownloadRequested{"t", "u", "/p"}, R"({"kind":"downloadRequested","tabId":"t","url":"u","path":"/p"})"},
      {te::DownloadFinished{"t", "u", std::nullopt, false},
       R"({"kind":"downloadFinished","tabId":"t","url":"u","path":null,"success":false})"},
      {te::DownloadFinished{"t", "u", "/p", true},
       R"({"kind":"downloadFinished","tabId":"t","url":"u","path":"/p","success":true})"},
      {te::LoadFailed{"t", "u"}, R"({"kind":"loadFailed","tabId":"t","url":"u"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(tabs::tab_event_json(c.event)), c.text);
}

TEST(IpcRecords, ReplyRecordsCarryEveryKeyInOrder) {
  namespace news = browser_lib::news;
  namespace memory = browser_lib::memory;
  namespace st = browser_lib::storage;
  // The item has no date and the feed no error. Both keys are still written, as null, so a reader
  // of the reply finds the same keys in each record.
  news::FeedResult feed{"Example", {{"A", "https://a/", "s", "Example", std::nullopt, "https://a/i.png"}}, std::nullopt};
  EXPECT_EQ(text_of(Json(feed)),
            R"({"source":"Example","items":[{"title":"A","url":"https://a/","summary":"s","source":"Example","published":null,"image":"https://a/i.png"}],"error":null})");
  news::FeedResult failed{"x", {}, "fetch failed: connection refused"};
  EXPECT_EQ(text_of(Json(failed)), R"({"source":"x","items":[],"error":"fetch failed: connection refused"})");

  // JSON has no spelling for NaN or infinity, so both are written as null. The float 0.55f must
  // come out as 0.55 and not with the extra digits it would show once widened to a double.
  memory::MemoryStats stats{12.5, 2, {{7, "renderer", 3.25, 0.55f}, {8, "gpu", std::nan(""), INFINITY}}};
  EXPECT_EQ(text_of(Json(stats)),
            R"({"totalMb":12.5,"rendererCount":2,"processes":[{"pid":7,"kind":"renderer","memoryMb":3.25,"cpuPercent":0.55},{"pid":8,"kind":"gpu","memoryMb":null,"cpuPercent":null}]})");
  EXPECT_EQ(text_of(Json(memory::TabProcStat{"t1", 9, 1.5})), R"({"tabId":"t1","pid":9,"memoryMb":1.5})");
  EXPECT_EQ(text_of(Json(browser_lib::updates::UpdateInfo{"1.2", "n", "u", "m", "w"})),
            R"({"version":"1.2","notes":"n","url":"u","macos":"m","windows":"w"})");

  // Default-constructed records show what an empty reply looks like: null for the missing data, 0
  // for the count and [] for each list. The key orphan_count is in snake case, unlike the camel
  // case of most records here.
  EXPECT_EQ(text_of(Json(st::SessionBootstrap{})), R"({"data":null,"orphan_count":0})");
  EXPECT_EQ(text_of(Json(st::AskResult{})), R"({"answer":[],"sources":[],"terms":[]})");
  st::AskResult ask{{st::AskAnswer{"t", "u", "T"}}, {{"u", "T", "s", std::nullopt, 5, true}}, {"word"}};
  EXPECT_EQ(text_of(Json(ask)),
            R"({"answer":[{"text":"t","url":"u","title":"T"}],"sources":[{"url":"u","title":"T","snippet":"s","favicon":null,"visitedAt":5,"highlight":true}],"terms":["word"]})");
  // Only three lists are filled, so the rest of the text shows the defaults. The lists are written
  // at the length they have, without padding: two hours give [1,2]. The busiest hour and weekday
  // start at -1, which cannot be mistaken for index 0, and the peak day at an empty string with
  // count 0.
  st::HistoryStats hs;
  hs.per_hour = {1, 2};
  hs.per_day = {{"2026-12-16", 3}};
  hs.top_domains = {{"a.example", 3, std::nullopt}};
  EXPECT_EQ(text_of(Json(hs)),
            R"({"totalVisits":0,"uniquePages":0,"uniqueDomains":0,"firstVisit":0,"visitsToday":0,"visits7d":0,"visits30d":0,"perHour":[1,2],"perWeekday":[],"perDay":[{"day":"2026-12-16","count":3}],"topDomains":[{"domain":"a.example","count":3,"favicon":null}],"topPages":[],"busiestHour":-1,"busiestWeekday":-1,"peakDay":{"day":"","count":0}})");
  st::PageChanges changes{12, 3, 0.55f, 7, {{"a", "b", "c", "d"}}};
  EXPECT_EQ(text_of(Json(changes)),
            R"({"addedWords":12,"removedWords":3,"changedRatio":0.55,"previousReadAt":7,"snippets":[{"removed":"a","added":"b","contextBefore":"c","contextAfter":"d"}]})");
  EXPECT_EQ(text_of(Json(st::RewindHit{"u", "t", "s", std::nullopt, 4})),
            R"({"url":"u","title":"t","snippet":"s","favicon":null,"visitedAt":4})");
  EXPECT_EQ(text_of(Json(st::Highlight{"i", "u", "t", "x", "c", "f", 9})),
            R"({"id":"i","url":"u","title":"t","text":"x","context":"c","favicon":"f","createdAt":9})");
  // The scores are floats and are written in their short form, 0.1 and 0.2, while a whole number
  // keeps its point, as in 1.0 and 0.0.
  browser_lib::memory_search::MemoryHit hit{"u", "t", "s", std::nullopt, 3, "h", 0.1f, {0.2f, 1, 0, 0.3f}, "recency"};
  EXPECT_EQ(text_of(Json(hit)),
            R"({"url":"u","title":"t","snippet":"s","favicon":null,"visitedAt":3,"host":"h","score":0.1,"dims":{"relevance":0.2,"recency":1.0,"engagement":0.0,"affinity":0.3},"why":"recency"})");
  browser_lib::research::ProjectData data;
  EXPECT_EQ(text_of(Json(data)), R"({"pages":[],"clippings":[]})");
}

TEST(IpcRecords, ShieldsStateRecentIsTheNewestFiftyOfTheKeptList) {
  namespace sh = browser_lib::shields;
  EXPECT_EQ(text_of(Json(sh::ShieldsState{})),
            R"({"enabled":false,"network_rules":0,"hiding_rules":0,"lists":0,"blocked":0,"allowed":0,"recent":[]})");
  std::vector<core_net::shields::BlockedRequest> list;
  // The blocker keeps the first 512 of a page's 600 refusals.
  for (int i = 1; i <= 512; ++i) list.push_back({"https://t/" + std::to_string(i), "||t^", "script"});
  // The list is in the order of arrival, so the newest entries are at its end. The result is the
  // last 50 turned round: from 512 down to 512 - 50 + 1 = 463.
  auto recent = sh::recent_blocked(list);
  ASSERT_EQ(recent.size(), 50u);
  EXPECT_EQ(recent.front().url, "https://t/512");
  EXPECT_EQ(recent.back().url, "https://t/463");
  // The third member is written under the key "type".
  EXPECT_EQ(text_of(Json(recent.front())), R"({"url":"https://t/512","rule":"||t^","type":"script"})");
  // Shrinking keeps the oldest three entries, 1 to 3. A list shorter than fifty is returned whole,
  // still newest first, so entry 3 leads.
  list.resize(3);
  recent = sh::recent_blocked(list);
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].url, "https://t/3");
}

}  // namespace
