/*
 * Checks the environment variables that steer the engine: a flag that counts by presence, the
 * colour scheme, an expression evaluated in a loaded page, and a listing of matching elements.
 * Most tests put a variable in place with EnvVar and then call the function that reads it, so the
 * order of those two steps matters. Results are read from a return value, a media query, the
 * console or captured stderr. The console and the colour scheme outlast a single call, so the
 * tests clear the one and apply the other anew.
 */
#include "engine_shot/switches.h"

#include <gtest/gtest.h>

#include "core_css/stylesheet.h"
#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "render_fixtures.h"

namespace {

using render_test::console_lines;
using render_test::EnvVar;

// "0" and "false" turn the flag on like any other text. Bytes that are not valid text count the
// same as an unset variable.
TEST(Switches, FlagCountsForAnyValidTextTheEmptyOneIncluded) {
  struct Case {
    std::optional<std::string> value;
    bool set;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{"", true}, Case{"1", true}, Case{"0", true},
                        Case{"false", true}, Case{" ", true}, Case{"\xff\xfe", false}}) {
    EnvVar no_js("TOLVAR_NO_JS", c.value);
    EXPECT_EQ(engine_shot::switch_set("TOLVAR_NO_JS"), c.set) << (c.value ? "'" + *c.value + "'" : "unset");
  }
}

// The whole value must match: no trimming, no prefix, and no folding beyond ASCII, as the row with
// a non-ASCII letter shows.
TEST(Switches, DarkOnlyForTheWordDarkInAnyAsciiCase) {
  struct Case {
    std::string_view value;
    bool dark;
  };
  for (const Case& c : {Case{"dark", true}, Case{"DARK", true}, Case{"DaRk", true}, Case{" dark", false},
                        Case{"dark ", false}, Case{"darker", false}, Case{"light", false}, Case{"", false},
                        Case{"d\xC4\xB1rk", false}}) {
    EXPECT_EQ(engine_shot::is_dark_scheme(c.value), c.dark) << c.value;
  }
}

// The blocks depend on their order. The first leaves the scheme dark, so the second proves that an
// unset variable switches it back rather than leaving it alone. The third starts from light and
// shows that invalid text does not select dark.
TEST(Switches, ColorSchemeIsAlwaysAppliedSoAnUnsetVariableResetsDark) {
  const auto dark_now = [] { return core_css::media_matches("(prefers-color-scheme: dark)", 800); };
  {
    EnvVar scheme("TOLVAR_COLOR_SCHEME", "Dark");
    engine_shot::apply_color_scheme_env();
    EXPECT_TRUE(dark_now());
  }
  {
    EnvVar scheme("TOLVAR_COLOR_SCHEME", std::nullopt);
    engine_shot::apply_color_scheme_env();
    EXPECT_FALSE(dark_now());
  }
  {
    EnvVar scheme("TOLVAR_COLOR_SCHEME", "\xff");
    engine_shot::apply_color_scheme_env();
    EXPECT_FALSE(dark_now());
  }
}

TEST(Switches, EvalAfterLogsTheExpressionsValueInThePage) {
  const auto doc = core_js::vm::DocHandle::make(core_html::parse("<title>Tolvar</title><p>x</p>"));
  // The script leaves a global n in the session. The expression further down reads it, which shows
  // that it is evaluated in the page's own scope: n * 7 is 42.
  auto session = core_js::vm::Session::load_scripts(doc, {core_js::vm::PageScript{std::nullopt, "var n = 6;"}});
  {
    EnvVar eval("TOLVAR_EVAL_AFTER", std::nullopt);
    core_js::vm::clear_console();
    engine_shot::eval_after_if_requested(session);
    EXPECT_TRUE(console_lines().empty());
  }
  EnvVar eval("TOLVAR_EVAL_AFTER", "document.title + ' ' + n * 7");
  core_js::vm::clear_console();
  engine_shot::eval_after_if_requested(session);
  EXPECT_EQ(console_lines(), std::vector<std::string>{"[eval] Tolvar 42"});
}

// The lone bracket does not parse. The same session must still evaluate the next expression.
TEST(Switches, EvalAfterOfABadExpressionDoesNotStopThePage) {
  const auto doc = core_js::vm::DocHandle::make(core_html::parse("<p>x</p>"));
  auto session = core_js::vm::Session::load_scripts(doc, {});
  EnvVar eval("TOLVAR_EVAL_AFTER", "(");
  engine_shot::eval_after_if_requested(session);
  // Cleared after the bad expression, so whatever it logged stays out of the comparison and only
  // the second result is checked.
  core_js::vm::clear_console();
  EnvVar again("TOLVAR_EVAL_AFTER", "1 + 1");
  engine_shot::eval_after_if_requested(session);
  EXPECT_EQ(console_lines(), std::vector<std::string>{"[eval] 2"});
}

// With no selector the variable is unset and nothing is printed. The capture starts just before
// the run, so the returned text is that of the dump alone.
std::string dump(std::string_view html, std::optional<std::string> selector) {
  const auto doc = core_html::parse(html);
  EnvVar dump_dom("TOLVAR_DUMP_DOM", std::move(selector));
  testing::internal::CaptureStderr();
  engine_shot::dump_dom_if_requested::run(doc);
  return testing::internal::GetCapturedStderr();
}

// The child count includes text nodes: "x" and the b element make 2. The id, class and style are
// shown even when empty, while href is not shown. A selector that does not parse gives the same
// zero count as one without matches.
TEST(Switches, DumpDomListsMatchesWithDepthAttributesAndChildCount) {
  EXPECT_EQ(dump("<body><a id=\"one\" class=\"c\" href=\"/x\">x<b></b></a><a style='color:\"red\"'>y</a></body>", "a"),
            "[dom]    <a> id=\"one\" class=\"c\" style=\"\" children=2\n"
            "[dom]    <a> id=\"\" class=\"\" style=\"color:\\\"red\\\"\" children=1\n"
            "[dom] 2 element(s) matched \"a\" after scripts\n");
  EXPECT_EQ(dump("<p>x</p>", "div"), "[dom] 0 element(s) matched \"div\" after scripts\n");
  EXPECT_EQ(dump("<p>x</p>", "p[[["), "[dom] 0 element(s) matched \"p[[[\" after scripts\n");
  EXPECT_EQ(dump("<p>x</p>", std::nullopt), "");
}

// With 20000 nested elements, one call frame per level could exhaust the stack. The walk is called
// directly with a selector that matches nothing, so the test is about depth and not about output.
TEST(Switches, DumpDomWalkOfDeepNestingKeepsToTheHeap) {
  std::string html;
  for (int i = 0; i < 20000; ++i) html += "<span>";
  const auto doc = core_html::parse(html);
  std::size_t matched = 0;
  testing::internal::CaptureStderr();
  engine_shot::dump_dom_if_requested::walk(doc, doc.root(), "em", 0, matched);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(matched, 0u);
}

}  // namespace
