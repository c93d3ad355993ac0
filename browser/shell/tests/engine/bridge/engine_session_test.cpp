// The engine session thread and the page commands through the dispatcher:
// frame records, band mode, the unchanged reply, the bounds on frame sizes,
// errors before a page exists, and the records' JSON and base64.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/state/managed_state.h"
#include "../../ipc/commands/ipc_fixture.h"

namespace {

namespace eb = browser_lib::engine_bridge;
namespace platform = browser_lib::platform;

// The answer text of one dispatched call: {"ok":...} or {"err":"..."}.
std::string engine_call(const std::string& name, const std::string& args) {
  // Kept as raw text so that tests can check key order and exact number forms; ok_of and err_of
  // parse it when only the values matter.
  return ipc_test::call_raw(name, args, {});
}

nlohmann::json ok_of(const std::string& answer) {
  auto parsed = nlohmann::json::parse(answer);
  // The message is cut to 300 characters because a frame carries its whole image as base64. A
  // missing `ok` does not stop the test: the caller gets a null value and its own checks fail as
  // well.
  EXPECT_TRUE(parsed.contains("ok")) << answer.substr(0, 300);
  return parsed.contains("ok") ? parsed["ok"] : nlohmann::json();
}

std::string err_of(const std::string& answer) {
  auto parsed = nlohmann::json::parse(answer);
  // Success gives `<ok>`, so comparing for inequality with `<ok>` means that some error came back,
  // whatever its text.
  return parsed.contains("err") ? parsed["err"].get<std::string>() : "<ok>";
}

class EngineSessionTest : public ::testing::Test {
 protected:
  // Every test starts its own session with no page loaded, and TearDown unregisters it, so neither
  // pages nor form state carry over between tests.
  void SetUp() override { browser_lib::manage_engine(eb::spawn_engine_session(std::nullopt)); }
  void TearDown() override { browser_lib::manage_engine(nullptr); }
};

// Link A covers rows 0 to 40, an empty block rows 40 to 3040, and link B rows 3040 to 3080. The
// pointer positions in the tests rely on this: (5,10) hits A and (250,1500) hits the empty block.
constexpr const char* PAGE =
    R"({"html":"<body style='margin:0'><a href='https://x.test/a' style='display:block;height:40px'>A</a><div style='height:3000px'></div><a href='https://x.test/b' style='display:block;height:40px'>B</a></body>","css":"","width":300})";

TEST_F(EngineSessionTest, CommandsBeforeAnyPage) {
  // The arguments in these calls all decode, so the error comes from the missing page and not from
  // the argument check.
  EXPECT_EQ(err_of(engine_call("engine_session_pump", "{}")), "no interactive page loaded");
  EXPECT_EQ(err_of(engine_call("engine_session_click", R"({"x":1,"y":2})")), "no interactive page loaded");
  EXPECT_EQ(err_of(engine_call("engine_session_select", R"({"x0":1,"y0":2,"x1":3,"y1":4})")),
            "no interactive page loaded");
}

TEST_F(EngineSessionTest, WholePageFramesAndTheUnchangedHover) {
  auto frame = ok_of(engine_call("engine_session_load", PAGE));
  EXPECT_EQ(frame["width"], 300);
  EXPECT_EQ(frame["engine"], "Tolvar");
  // Without a band height in the load, the frame holds the whole page: its height is the page's
  // height and the band starts at 0.
  EXPECT_EQ(frame["pageHeight"], frame["height"]);
  EXPECT_EQ(frame["bandY"], 0);
  EXPECT_EQ(frame["unchanged"], false);
  // A frame without a navigation leaves the key out altogether instead of sending null, so readers
  // have to test for its presence.
  EXPECT_FALSE(frame.contains("navHref"));
  // `iVBORw0KGgo` is the base64 form of the signature that opens every PNG file.
  EXPECT_EQ(frame["pngBase64"].get<std::string>().rfind("iVBORw0KGgo", 0), 0u);
  ASSERT_GE(frame["links"].size(), 2u);
  EXPECT_EQ(frame["links"].front()["href"], "https://x.test/a");
  EXPECT_EQ(frame["links"].back()["href"], "https://x.test/b");
  // Whole-page mode: a pump repaints; a hover that changes nothing does not.
  EXPECT_EQ(ok_of(engine_call("engine_session_pump", "{}"))["unchanged"], false);
  // The exact text of a reply with nothing new. Its zero sizes and empty link list say nothing
  // about the page, so `unchanged` has to be read before any other field.
  EXPECT_EQ(engine_call("engine_session_hover", R"({"x":250,"y":1500})"),
            R"({"ok":{"pngBase64":"","width":0,"height":0,"engine":"Tolvar","links":[],"videoMs":0,"pageHeight":0,"bandY":0,"unchanged":true}})");
  // A click on a link carries its target, between links and videoMs.
  auto clicked = engine_call("engine_session_click", R"({"x":5,"y":10})");
  // Searched in the raw text because the position of the key among its neighbours is part of the
  // check, and a parsed object would have lost it.
  EXPECT_NE(clicked.find(R"(],"navHref":"https://x.test/a","videoMs":)"), std::string::npos) << clicked.substr(0, 80);
}

// A field 0..30 and its form's button 30..60 (page pixels), a title with a quote.
constexpr const char* FORM_PAGE =
    R"({"html":"<title>Find \"it\"</title><body style='margin:0'><form action='https://x.test/find' style='margin:0'><input name=q value=old style='display:block;margin:0;width:200px;height:30px;box-sizing:border-box'><button style='display:block;margin:0;width:200px;height:30px;box-sizing:border-box'>Go</button></form>","css":"","width":300})";

// The window's clicks and keys carry a browser's default actions: the page's
// title comes with each frame, Ctrl+A and typing replace the field's text, and
// Enter in the field and a click on the button submit the form.
TEST_F(EngineSessionTest, KeysEditFieldsAndFormsSubmitByEnterAndByTheirButton) {
  auto frame = ok_of(engine_call("engine_session_load", FORM_PAGE));
  EXPECT_EQ(frame["title"], "Find \"it\"");
  // Sends an event that must not navigate. The default in value() keeps the failure message from
  // throwing when the key is absent.
  auto plain = [](const std::string& name, const std::string& args) {
    auto reply = ok_of(engine_call(name, args));
    EXPECT_FALSE(reply.contains("navHref")) << name << " " << args << " " << reply.value("navHref", "");
  };
  // y 15 is inside the field (rows 0 to 30) and gives it the focus; the later click at y 45 lands
  // on the button (rows 30 to 60).
  plain("engine_session_click", R"({"x":10,"y":15})");
  plain("engine_session_key", R"({"key":"Control+a"})");
  // With the whole text selected, `n` replaces `old`; the next keys make it `news`, and Backspace
  // leaves `new`.
  for (const char* key : {"n", "e", "w", "s", "Backspace"}) plain("engine_session_key", std::string(R"({"key":")") + key + "\"}");
  auto entered = ok_of(engine_call("engine_session_key", R"({"key":"Enter"})"));
  EXPECT_EQ(entered.value("navHref", ""), "https://x.test/find?q=new");
  EXPECT_EQ(entered["unchanged"], false);
  // The same form can be submitted again because the session only reports the target in navHref
  // and stays on the page; loading the target is left to the caller.
  auto clicked = ok_of(engine_call("engine_session_click", R"({"x":10,"y":45})"));
  EXPECT_EQ(clicked.value("navHref", ""), "https://x.test/find?q=new");
  // Without Ctrl+A, typing goes to the caret at the end of the text.
  ok_of(engine_call("engine_session_load", FORM_PAGE));
  plain("engine_session_click", R"({"x":10,"y":15})");
  plain("engine_session_key", R"({"key":"x"})");
  EXPECT_EQ(ok_of(engine_call("engine_session_key", R"({"key":"Enter"})")).value("navHref", ""),
            "https://x.test/find?q=oldx");
}

// A step back or forward (historyStep) to a page fills its form as it was
// left; a plain load of the same page does not. A kept answer to a form's
// POST that is not kept is refused, and a form that posts where nothing
// answers gives the failure and leaves the page as it was.
TEST_F(EngineSessionTest, HistoryStepsFillFormsAndPostsNeedTheirKeptAnswer) {
  // The process id keeps the folders of test runs going on at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("engine-forms-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const char* html) {
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(html, f);
    std::fclose(f);
  };
  write("form.html",
        "<body style='margin:0'><form method=post action='http://127.0.0.1:1/x' style='margin:0'>"
        "<input name=q value=old style='display:block;margin:0;width:200px;height:30px;box-sizing:border-box'>"
        "<button style='display:block;margin:0;width:200px;height:30px;box-sizing:border-box'>Go</button></form>");
  write("other.html", "<p>other</p>");
  const std::string form = "file://" + (dir / "form.html").string();
  const std::string other = "file://" + (dir / "other.html").string();
  // The url and width are written after the extra keys are taken in, so a test can add historyStep
  // or kept but can't override those two.
  auto load = [&](const std::string& url, nlohmann::json extra = nlohmann::json::object()) {
    extra["url"] = url;
    extra["width"] = 300;
    return engine_call("engine_session_load_url", extra.dump());
  };
  // Asks the page itself for the field's value. The two possible words do not contain each other,
  // so searching the dumped reply for one can't match the other.
  auto field = [&] {
    return ok_of(engine_call("engine_session_console_eval",
                             R"({"source":"document.querySelector('input').value === 'z' ? 'filled' : 'as loaded'"})"))
        .dump();
  };
  ok_of(load(form));
  ok_of(engine_call("engine_session_click", R"({"x":10,"y":15})"));
  ok_of(engine_call("engine_session_key", R"({"key":"Control+a"})"));
  ok_of(engine_call("engine_session_key", R"({"key":"z"})"));
  // Leaving the page with `z` in the field is what gives the later history step something to
  // restore.
  ok_of(load(other));
  ok_of(load(form, {{"historyStep", true}}));
  EXPECT_NE(field().find("filled"), std::string::npos) << field();
  ok_of(load(other));
  // This load comes after the restored one, so it shows that the kept form text is used only when
  // historyStep is set, not whenever the address matches.
  ok_of(load(form));
  EXPECT_NE(field().find("as loaded"), std::string::npos) << field();
  // Nothing was kept under the number 7, so the load is refused. The checks that follow still find
  // the form, so the refusal did not replace the page.
  EXPECT_EQ(err_of(load(form, {{"kept", 7}})),
            "the answer to this form is no longer kept; send the form again to see it");
  // The click presses the button, which posts to port 1 of the local machine. Only the presence of
  // an error is checked, not its wording.
  EXPECT_NE(err_of(engine_call("engine_session_click", R"({"x":10,"y":45})")), "<ok>");
  EXPECT_NE(field().find("as loaded"), std::string::npos) << field();
  std::filesystem::remove_all(dir);
}

TEST_F(EngineSessionTest, FailedLoadKeepsThePageAndSelectAnswersItsRecord) {
  ASSERT_EQ(ok_of(engine_call("engine_session_load", PAGE))["width"], 300);
  EXPECT_NE(err_of(engine_call("engine_session_load_url", R"({"url":"not a url","width":200})")), "<ok>");
  auto after = ok_of(engine_call("engine_session_pump", "{}"));
  // The failed load asked for width 200. Seeing 300 shows that neither the page nor its width was
  // touched.
  EXPECT_EQ(after["width"], 300);
  auto sel = ok_of(engine_call("engine_session_select", R"({"x0":0,"y0":0,"x1":300,"y1":30})"));
  EXPECT_TRUE(sel.contains("text") && sel.contains("context") && sel["rects"].is_array()) << sel.dump();
}

TEST_F(EngineSessionTest, FrameSizesAreBoundedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // The limits are tested one step beyond: 16385 and 20001. 4294967295 still fits a u32, so it
  // decodes and is stopped by the width limit, while 800.5 and -1 already fail in decoding, the
  // first as a wrong type and the second as a wrong value.
  const Case cases[] = {
      {"engine_session_load", R"({"html":"","css":"","width":16385})", "width too large (at most 16384)"},
      {"engine_session_load_url", R"({"url":"https://a/","width":4294967295})", "width too large (at most 16384)"},
      {"engine_session_load_url", R"({"url":"https://a/","width":800,"viewportH":20001})",
       "band height too large (at most 20000)"},
      {"engine_session_resize", R"({"width":99999,"height":10})", "width too large (at most 16384)"},
      {"engine_session_resize", R"({"width":800,"height":10,"bandH":20001})", "band height too large (at most 20000)"},
      {"engine_session_resize", R"({"width":800.5,"height":10})",
       "invalid args `width` for command `engine_session_resize`: invalid type: floating point `800.5`, expected u32"},
      {"engine_session_resize", R"({"width":-1,"height":10})",
       "invalid args `width` for command `engine_session_resize`: invalid value: integer `-1`, expected u32"},
      {"engine_session_input", R"({"y":1})",
       "invalid args `x` for command `engine_session_input`: command engine_session_input missing required key x"},
  };
  for (const auto& c : cases) EXPECT_EQ(err_of(engine_call(c.name, c.args)), c.error) << c.name << " " << c.args;
  // Nothing reached the engine: still no page.
  EXPECT_EQ(err_of(engine_call("engine_session_pump", "{}")), "no interactive page loaded");
  // The limits themselves pass.
  EXPECT_EQ(ok_of(engine_call("engine_session_load", R"({"html":"<p>x","css":"","width":16384})"))["width"], 16384);
}

TEST(EngineSessionState, WithoutTheEngineAndAfterItsEnd) {
  browser_lib::manage_engine(nullptr);
  // Without a registered session the command fails earlier than with a session that has no page,
  // and the text names the missing state. Only its start is compared.
  EXPECT_EQ(err_of(engine_call("engine_session_pump", "{}"))
                .rfind("state not managed for field `state` on command `engine_session_pump`", 0),
            0u);
}

TEST(EngineRecords, Base64MatchesRfc4648Vectors) {
  // The lengths from 0 to 6 cover each padding case: `f` needs two `=`, `fo` one and `foo` none.
  // The last vector has bytes above 127, so it catches sign errors, and it reaches the `/` of the
  // alphabet.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [in, out] : vectors) {
    std::vector<std::uint8_t> bytes(in.begin(), in.end());
    EXPECT_EQ(eb::base64(bytes), out) << in;
  }
}

TEST(EngineRecords, JsonFormsKeepOrderNullsAndShortestFloats) {
  eb::PaintResult r;
  r.png_base64 = "AA==";
  r.width = 2;
  r.height = 3;
  // Infinity here and NaN below have no form in JSON and must come out as null. 0.1f has to print
  // as 0.1; widened to a double first it would give 0.10000000149011612. The quote in the href
  // checks escaping.
  r.links.push_back({0.1f, std::numeric_limits<float>::infinity(), 1.5f, 2, "h\"q"});
  r.video_ms = std::numeric_limits<double>::quiet_NaN();
  r.page_height = 3;
  r.band_y = 0.3f;
  // nav_href was never set, so its key is missing from the expected text, while the numbers that
  // have no JSON form keep their keys with null.
  EXPECT_EQ(eb::to_json_text(r),
            R"({"pngBase64":"AA==","width":2,"height":3,"engine":"Tolvar","links":[{"x":0.1,"y":null,"width":1.5,"height":2,"href":"h\"q"}],"videoMs":null,"pageHeight":3,"bandY":0.3,"unchanged":false})");
  eb::SelectResult s{"a", "b", {{1, 2.5f, 3, 4}}};
  // A rectangle of a selection is a bare array of four numbers, unlike a link, which is an object
  // with named sides.
  EXPECT_EQ(eb::to_json_text(s), R"({"text":"a","context":"b","rects":[[1,2.5,3,4]]})");
}

TEST(EngineRecords, CdpPendingOnlyForANumericTopLevelAwaitId) {
  // Only a number directly under the top-level object counts. The other inputs contain the same
  // word as a value, one level down, with a string value, in an array and in text that is not
  // JSON, so a plain text search would be fooled by each of them.
  EXPECT_EQ(eb::cdp_await_id(R"({"cdpAwaitId":7})"), 7u);
  EXPECT_EQ(eb::cdp_await_id(R"({"result":{"value":"cdpAwaitId"}})"), std::nullopt);
  EXPECT_EQ(eb::cdp_await_id(R"({"result":{"cdpAwaitId":3}})"), std::nullopt);
  EXPECT_EQ(eb::cdp_await_id(R"({"cdpAwaitId":"3"})"), std::nullopt);
  EXPECT_EQ(eb::cdp_await_id(R"(["cdpAwaitId"])"), std::nullopt);
  EXPECT_EQ(eb::cdp_await_id("not json cdpAwaitId"), std::nullopt);
}

}  // namespace

namespace {

// The start-up hook registers a running engine thread with its script storage.
TEST(EngineStartup, StartEngineRegistersTheSessionWithScriptStorage) {
  const auto dir = std::filesystem::temp_directory_path() / ("tolvar-engine-start-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  browser_lib::startup::EngineStart start;
  start.script_storage = std::pair(dir / "engine-sites.db", std::string(64, 'c'));
  browser_lib::lib::start_engine(start);
  ASSERT_NE(browser_lib::managed_engine(), nullptr);
  // The page's script writes to localStorage, so the load goes through the script storage
  // configured above.
  EXPECT_EQ(ok_of(engine_call("engine_session_load",
                              R"j({"html":"<script>localStorage.setItem('k','v')</script>","css":"","width":10})j"))["width"],
            10);
  // The session is unregistered before its database file is checked and the folder deleted.
  browser_lib::manage_engine(nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir / "engine-sites.db"));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(EngineOneShot, PaintsFramesAndBoundsTheWidth) {
  // The one-shot commands need no session: this test registers none, and the paint still answers a
  // full frame.
  auto frame = ok_of(engine_call("engine_paint", R"({"html":"<p>hi</p>","css":"p{color:red}","width":0})"));
  EXPECT_EQ(frame["width"], 1);  // width 0 renders at 1
  EXPECT_EQ(frame["pageHeight"], frame["height"]);
  EXPECT_EQ(frame["links"], nlohmann::json::array());
  EXPECT_EQ(frame["unchanged"], false);
  EXPECT_EQ(err_of(engine_call("engine_paint", R"({"html":"","css":"","width":16385})")),
            "width too large (at most 16384)");
  EXPECT_EQ(err_of(engine_call("engine_paint_url", R"({"url":"https://a/","width":70000})")),
            "width too large (at most 16384)");
  EXPECT_EQ(err_of(engine_call("engine_paint", R"({"css":"","width":5})")),
            "invalid args `html` for command `engine_paint`: command engine_paint missing required key html");
  // The width is within bounds, so this call gets as far as the address. Only the start of the
  // message is fixed.
  EXPECT_EQ(err_of(engine_call("engine_paint_url", R"({"url":"not a url","width":50})")).rfind("bad url ", 0), 0u);
}

// A page painted by URL carries the boxes it was painted from and its node
// count, for an inspection of the page on show; a paint of HTML text does not.
TEST(EngineOneShot, PaintByUrlCarriesItsBoxTree) {
  const auto file = std::filesystem::temp_directory_path() / ("engine-boxes-" + std::to_string(::getpid()) + ".html");
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<body style='margin:0'><h1 style='margin:0;height:30px;font-size:20px'>Hi</h1>"
               "<div style='height:10px;width:50px;background-color:red'></div></body>", f);
    std::fclose(f);
  }
  auto frame = ok_of(engine_call("engine_paint_url", nlohmann::json{{"url", "file://" + file.string()}, {"width", 200}}.dump()));
  // The answer already holds everything the checks need, so the file goes first and is not left
  // behind if one of them fails.
  std::filesystem::remove(file);
  ASSERT_TRUE(frame.contains("render")) << frame.dump().substr(0, 300);
  const auto& render = frame["render"];
  EXPECT_EQ(render["nodeCount"], 7);  // #document, html, head, body, h1, its text, div
  // A box's tag is not always a string, so the type is tested before it is copied; pushing another
  // JSON type into a string would throw.
  std::vector<std::string> tags;
  for (const auto& box : render["boxes"])
    if (box["tag"].is_string()) tags.push_back(box["tag"]);
  EXPECT_NE(std::ranges::find(tags, "h1"), tags.end());
  for (const auto& box : render["boxes"]) {
    if (box["tag"] != "div") continue;
    // The div starts where the heading ends: 30 pixels high, with no margins on it or the body.
    // The background is reported in the words of the style, `red`, not as colour numbers.
    EXPECT_EQ(box["y"], 30);
    EXPECT_EQ(box["width"], 50);
    EXPECT_EQ(box["background"], "red");
  }
  EXPECT_FALSE(ok_of(engine_call("engine_paint", R"({"html":"<p>hi</p>","css":"","width":50})")).contains("render"));
}

}  // namespace

namespace {

TEST(EngineRender, BorderBoxesStylesAndTheSkippedDocumentBox) {
  auto answer = engine_call(
      "engine_render",
      R"({"html":"<div id=a style='padding:5px;border:2px solid;width:100px;height:20px;background-color:red;font-size:12 px'></div>","css":"div{color:blue}","width":300})");
  auto result = ok_of(answer);
  EXPECT_EQ(result["engine"], "Tolvar");
  EXPECT_GE(result["nodeCount"], 4);
  // The document node is part of nodeCount but gets no box, so the two numbers are not meant to
  // agree.
  for (const auto& box : result["boxes"]) EXPECT_NE(box["tag"], "#document");
  const nlohmann::json* div = nullptr;
  for (const auto& box : result["boxes"])
    if (box["tag"] == "div") div = &box;
  ASSERT_NE(div, nullptr) << answer.substr(0, 400);
  EXPECT_EQ((*div)["width"], 114);  // 100 + 2 * 5 + 2 * 2
  // The same sum as for the width: 20 + 2 * 5 + 2 * 2. Both sizes are those of the border box, not
  // of the content.
  EXPECT_EQ((*div)["height"], 34);
  EXPECT_EQ((*div)["kind"], "block");
  // This colour comes from the separate css argument, while the sizes come from the style
  // attribute, so both sources must reach the result.
  EXPECT_EQ((*div)["color"], "blue");
  EXPECT_EQ(answer.find("\"x\"") < answer.find("\"fontStyle\""), true);
  EXPECT_EQ(err_of(engine_call("engine_render", R"({"html":"","css":"","width":"3"})")),
            "invalid args `width` for command `engine_render`: invalid type: string \"3\", expected f32");
}

TEST(EngineRender, PxFontSizes) {
  EXPECT_EQ(eb::px_font_size("12px"), 12.0f);
  EXPECT_EQ(eb::px_font_size(" 12 px "), 12.0f);
  EXPECT_EQ(eb::px_font_size("1.5px"), 1.5f);
  // Both a number and the `px` unit are needed: `12` lacks the unit and ` px` the number, and
  // neither other units nor leading letters are accepted. Spaces around and between the two parts
  // are fine, as shown above.
  for (const char* none : {"px", "1.5em", "medium", "", "12", "x12px", " px"})
    EXPECT_EQ(eb::px_font_size(none), std::nullopt) << none;
}

}  // namespace

#include "core_paint/png.h"
#include "core_paint/raster.h"

namespace {

// A small decoder of the test's own, so the encoder is not checked against itself. It expects only
// characters of the base64 alphabet and stops at the first `=`.
std::vector<std::uint8_t> from_base64(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    if (ch == '=') break;
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    acc = (acc << 6) | static_cast<std::uint32_t>(alphabet.find(ch));
    bits += 6;
    // Each character adds 6 bits, and a byte leaves as soon as 8 are waiting. For `Zg==`: Z is 25
    // and g is 32, so acc is 25 * 64 + 32 = 1632 with 12 bits; shifted right by 4 that gives 102,
    // the letter f. The cast drops the bits already written, and the 4 left over are padding.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

TEST(EngineRecords, EncodeFbCarriesThePngOfTheFrame) {
  for (auto [w, h] : {std::pair(1u, 1u), std::pair(3u, 2u), std::pair(7u, 5u)}) {
    core_paint::raster::Framebuffer frame(w, h);
    // 37 is odd, so the values repeat only after 256 bytes. The largest frame has 7 * 5 * 4 = 140,
    // so all its bytes differ and a swapped or shifted one would show.
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 37);
    auto result = eb::encode_fb(frame, "Tolvar");
    EXPECT_EQ(result.png_base64.size() % 4, 0u);
    // Compares with the PNG encoder's output for the same pixels, so this checks that the image
    // arrives complete through base64, not that the PNG itself is right.
    EXPECT_EQ(from_base64(result.png_base64), core_paint::png::encode_rgba(w, h, frame.pixels).value());
    EXPECT_EQ(result.width, w);
    EXPECT_EQ(result.height, h);
    EXPECT_EQ(result.page_height, h);
    EXPECT_FALSE(result.unchanged);
    EXPECT_FALSE(result.nav_href);
  }
}

}  // namespace
