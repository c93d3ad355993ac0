// Script assembly without the network: which script elements take part and
// how, the run order, meta and header CSP, parse validation, the switch, and
// module units whose graph is only their own inline text.
#include <cstdlib>

#include "core_js/front/parser.h"

#include "scripts_fixtures.h"

namespace {

using namespace page_scripts_test;
using engine_shot::ScriptUnit;
using Strings = std::vector<std::string>;

const std::optional<core_url::Url> BASE = base_url("https://p.test/dir/page.html");

// Stops at collection: no policy check, no parse check and no reordering, so the units come back
// in document order. The document dies on return, so a test that looks up a unit's element must
// keep a document of its own, as ParserBlockingScriptsCarryTheirElement does.
std::vector<ScriptUnit> units_of(const std::string& html, const std::optional<core_url::Url>& base) {
  const core_dom::Document doc = core_html::parse(html);
  std::vector<ScriptUnit> units;
  engine_shot::collect_script_units::walk(doc, doc.root(), base, units);
  return units;
}

// One unit as "kind url-or-text nonce integrity" with d for deferred.
std::string describe(const ScriptUnit& u) {
  // A unit carries either a URL or inline text. The text is dereferenced when the URL is absent,
  // so a unit with neither would break this helper. Brackets around inline text make kept spaces
  // visible, as in "classic [ b() ]".
  std::string s = u.module ? "module" : "classic";
  if (u.deferred) s += " d";
  s += u.url ? " " + u.url->href() : " [" + *u.inline_source + "]";
  if (u.nonce) s += " n=" + *u.nonce;
  if (u.integrity) s += " i=" + *u.integrity;
  return s;
}

// The type is trimmed and compared without regard to case, but a parameter such as ";
// charset=utf-8" makes it a different type and the element is left out. A blank src counts as no
// src, so the inline text is used. Text of nothing but white space gives no unit, yet other text
// keeps its outer spaces. The nonce keeps its case and spaces, and integrity is carried only by
// the external script.
TEST(ScriptUnits, OneElementEach) {
  const struct {
    const char* html;
    const char* want;  // "" when the element is not collected
  } cases[] = {
      {"<script>a()</script>", "classic [a()]"},
      {"<script type=''>a()</script>", "classic [a()]"},
      {"<script type='  '>a()</script>", "classic [a()]"},
      {"<script type=' Text/JavaScript '>a()</script>", "classic [a()]"},
      {"<script type=application/ecmascript>a()</script>", "classic [a()]"},
      {"<script type=text/ecmascript>a()</script>", "classic [a()]"},
      {"<script type=application/javascript>a()</script>", "classic [a()]"},
      {"<script type='text/javascript; charset=utf-8'>a()</script>", ""},
      {"<script type=application/x-javascript>a()</script>", ""},
      {"<script type=text/template>a()</script>", ""},
      {"<script type=importmap>{}</script>", ""},
      {"<script type=' MODULE '>a()</script>", "module d [a()]"},
      {"<script type=module src=m.js></script>", "module d https://p.test/dir/m.js"},
      {"<script defer>a()</script>", "classic d [a()]"},
      {"<script async src=x.js></script>", "classic https://p.test/dir/x.js"},
      {"<script nomodule>a()</script>", "classic [a()]"},
      {"<script src='  /x.js '></script>", "classic https://p.test/x.js"},
      {"<script src='   '> b() </script>", "classic [ b() ]"},
      {"<script src=''>b()</script>", "classic [b()]"},
      {"<script>  \n\t </script>", ""},
      {"<script></script>", ""},
      {"<script src='http://[bad'></script>", ""},
      {"<script nonce=AbC integrity=sha256-x src=x.js></script>",
       "classic https://p.test/dir/x.js n=AbC i=sha256-x"},
      {"<script nonce=' sp ' integrity=sha256-x>a()</script>", "classic [a()] n= sp "},
  };
  for (const auto& c : cases) {
    const auto units = units_of(c.html, BASE);
    // An empty want stands for no unit at all, which differs from a unit with empty text.
    if (*c.want == '\0') {
      EXPECT_TRUE(units.empty()) << c.html;
    } else {
      // ASSERT rather than EXPECT, because the next line indexes units[0]. A failure here ends the
      // whole test, so later rows are not tried.
      ASSERT_EQ(units.size(), 1u) << c.html;
      EXPECT_EQ(describe(units[0]), c.want) << c.html;
    }
  }
}

// With no base, a relative src cannot be resolved and its element gives no unit, classic or
// module. The last script has a blank src, which counts as none, so its text b() is still
// collected.
TEST(ScriptUnits, WithoutBaseExternalScriptsAreNotCollected) {
  const auto units = units_of("<script src=x.js></script><script type=module src=m.js></script>"
                              "<script>a()</script><script src=' '>b()</script>",
                              std::nullopt);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(describe(units[0]), "classic [a()]");
  EXPECT_EQ(describe(units[1]), "classic [b()]");
}

// HTML text cannot produce this tree, since the parser reads everything inside a script as raw
// text. The tree therefore has to be put together through the document's own calls.
TEST(ScriptUnits, InlineTextIsDirectTextChildrenOnly) {
  // A script element built by hand with an element child between two texts.
  core_dom::Document doc = core_html::parse("<body></body>");
  const core_dom::NodeId script = doc.create_element("script");
  // The root's last child is the html element, and the last child of that is the body. The empty
  // body tag in the markup gives the test a place to append to.
  const core_dom::NodeId body = doc.node(doc.node(doc.root()).children.back()).children.back();
  ASSERT_TRUE(doc.append_child(body, script));
  ASSERT_TRUE(doc.append_child(script, doc.create_text("x(")));
  // The inner element is itself a script with text, so the case covers two things at once: its
  // text must not leak into the outer script, and it must not become a second unit.
  const core_dom::NodeId inner = doc.create_element("script");
  ASSERT_TRUE(doc.append_child(inner, doc.create_text("inner()")));
  ASSERT_TRUE(doc.append_child(script, inner));
  ASSERT_TRUE(doc.append_child(script, doc.create_text(")")));
  std::vector<ScriptUnit> units;
  engine_shot::collect_script_units::walk(doc, doc.root(), BASE, units);
  ASSERT_EQ(units.size(), 1u);  // the nested script is not walked
  // The two direct texts are joined with nothing between them: "x(" and ")" give "x()".
  EXPECT_EQ(*units[0].inline_source, "x()");
}

// The walk goes depth first: script 2 sits deeper than script 3 but comes earlier in the text, so
// it is collected earlier.
TEST(ScriptUnits, NestedScriptsInDocumentOrder) {
  const auto units = units_of("<div><script>1</script><p><script>2</script></p></div><script>3</script>"
                              "<template><script>4</script></template>",
                              BASE);
  Strings got;
  for (const auto& u : units) got.push_back(*u.inline_source);
  EXPECT_EQ(got.front(), "1");
  EXPECT_EQ(got[1], "2");
  EXPECT_EQ(got[2], "3");
}

// The parser stops at classic scripts without async (inline ones ignore it)
// and without defer; the run list carries their element so the session runs
// them against the part parsed so far.
TEST(ScriptUnits, ParserBlockingScriptsCarryTheirElement) {
  // The inline async row blocks while the external async row does not, because async has effect
  // only with a src. An inline defer does count here, so that row does not block.
  const struct {
    const char* html;
    bool blocking;
  } cases[] = {
      {"<script>a()</script>", true},
      {"<script async>a()</script>", true},
      {"<script src=x.js></script>", true},
      {"<script async src=x.js></script>", false},
      {"<script defer src=x.js></script>", false},
      {"<script defer>a()</script>", false},
      {"<script type=module>a()</script>", false},
      {"<script type=module src=m.js></script>", false},
  };
  for (const auto& c : cases) {
    // Parsed here instead of through units_of because the unit's element is an id into this
    // document, which must still be alive for the lookup below.
    const core_dom::Document doc = core_html::parse(c.html);
    std::vector<ScriptUnit> units;
    engine_shot::collect_script_units::walk(doc, doc.root(), BASE, units);
    ASSERT_EQ(units.size(), 1u) << c.html;
    EXPECT_EQ(units[0].parser_blocking, c.blocking) << c.html;
    const auto* element = doc.element(units[0].element);
    ASSERT_NE(element, nullptr) << c.html;
    EXPECT_EQ(element->tag, "script") << c.html;
  }
  // The deferred script is first in the page but second in the run list. Only the blocking one
  // keeps its element; the deferred one runs after parsing, when there is no partly parsed
  // document to match.
  const auto out = assemble("<script defer>'d'</script><p></p><script>'c'</script>", BASE);
  ASSERT_EQ(out.scripts.size(), 2u);
  EXPECT_EQ(out.scripts[0].text, "'c'");
  ASSERT_TRUE(out.scripts[0].element.has_value());
  EXPECT_FALSE(out.scripts[0].deferred);
  EXPECT_FALSE(out.scripts[1].element.has_value());
  EXPECT_TRUE(out.scripts[1].deferred);
}

// Six elements give seven scripts, since the module prelude is added in front of the first module.
// The first pass takes c1, a1 and c2, with the inline async ignored, and then d1, m1 and d2 follow
// in document order.
TEST(ScriptOrder, FirstPassThenDeferredInDocumentOrder) {
  const auto out = assemble("<script defer>'d1'</script><script>'c1'</script>"
                            "<script type=module>'m1'</script><script async>'a1'</script>"
                            "<script defer>'d2'</script><script>'c2'</script>",
                            BASE);
  EXPECT_EQ(out.err, "");
  ASSERT_EQ(out.scripts.size(), 7u);
  EXPECT_EQ(out.scripts[0].text, "'c1'");
  EXPECT_EQ(out.scripts[1].text, "'a1'");
  EXPECT_EQ(out.scripts[2].text, "'c2'");
  EXPECT_EQ(out.scripts[3].text, "'d1'");
  EXPECT_EQ(out.scripts[4].text, engine_shot::module_prelude());
  // The number in the name is the script's zero-based place in the document, not in the run list
  // or among modules: d1 is 0, c1 is 1 and m1 is 2. The expected text comes from wrap_module
  // itself, whose exact bytes are pinned in ModuleWrapper below.
  EXPECT_EQ(out.scripts[5].text, engine_shot::wrap_module("https://p.test/dir/page.html#inline-module-2", "'m1'"));
  EXPECT_EQ(out.scripts[6].text, "'d2'");
  // Only the module has a source name. The classic scripts and the prelude have none and show as
  // "-".
  EXPECT_EQ(out.labels(), (Strings{"-", "-", "-", "-", "-", "https://p.test/dir/page.html#inline-module-2", "-"}));
}

// The fragment "top" gives way to the module's own, so the name never holds two fragments. The
// module is the second script, hence the number 1, and it sits at index 2 behind the classic
// script and the prelude.
TEST(ScriptOrder, InlineModuleEntryReplacesTheBaseFragment) {
  const auto out = assemble("<script>1</script><script type=module>'m'</script>", base_url("https://p.test/a#top"));
  ASSERT_EQ(out.scripts.size(), 3u);
  EXPECT_EQ(out.scripts[2].source, "https://p.test/a#inline-module-1");
}

// An inline module takes its name from the base, so without one neither module is emitted, and
// nothing is reported. The prelude still appears, and just once for the two modules.
TEST(ScriptOrder, InlineModuleWithoutBaseEmitsOnlyThePrelude) {
  const auto out = assemble("<script type=module>'m'</script><script type=module>'n'</script>", std::nullopt);
  EXPECT_EQ(out.texts(), Strings{std::string(engine_shot::module_prelude())});
  EXPECT_EQ(out.err, "");
}

// The switch goes by presence and not by meaning, so both the empty value and "0" turn scripts
// off.
TEST(ScriptOrder, NoJsSwitchCountsWhenEmpty) {
  ASSERT_EQ(setenv("TOLVAR_NO_JS", "", 1), 0);
  const auto off = assemble("<script>a()</script>", BASE);
  ASSERT_EQ(setenv("TOLVAR_NO_JS", "0", 1), 0);
  const auto off_zero = assemble("<script>a()</script>", BASE);
  ASSERT_EQ(setenv("TOLVAR_NO_JS", "\xff", 1), 0);  // not valid text: does not count
  const auto invalid = assemble("<script>a()</script>", BASE);
  // The variable belongs to the whole process, so it is removed before the checks and does not
  // reach later tests. The last assemble call relies on this too, as it shows the result with the
  // variable unset.
  unsetenv("TOLVAR_NO_JS");
  const auto on = assemble("<script>a()</script>", BASE);
  EXPECT_TRUE(off.scripts.empty());
  EXPECT_TRUE(off_zero.scripts.empty());
  EXPECT_EQ(invalid.scripts.size(), 1u);
  EXPECT_EQ(on.scripts.size(), 1u);
}

// A script that fails to parse is dropped alone; the ones before and after it still run.
TEST(ScriptParse, UnparseableClassicSkippedWithLine) {
  const auto out = assemble("<script>ok(1)</script><script>let = = ;</script><script>ok(2)</script>", BASE);
  EXPECT_EQ(out.texts(), (Strings{"ok(1)", "ok(2)"}));
  const auto parsed = core_js::parser::parse_program("let = = ;");
  // Guards the read of parsed.error() below. Taking the message from the parser keeps this test
  // independent of its wording, so only the engine's own prefix and final newline are fixed here.
  ASSERT_FALSE(parsed);
  EXPECT_EQ(out.err, "engine: skipping unparseable script inline script: " + parsed.error() + "\n");
}

// The prelude stays although the only module is dropped. Just the start of the message is
// compared, because the parser's own error text follows it.
TEST(ScriptParse, UnparseableInlineModuleSkippedAfterThePrelude) {
  const auto out = assemble("<script type=module>export let = ;</script>", BASE);
  EXPECT_EQ(out.texts(), Strings{std::string(engine_shot::module_prelude())});
  EXPECT_TRUE(out.err.starts_with(
      "engine: skipping unparseable module https://p.test/dir/page.html#inline-module-0: "))
      << out.err;
}

// --- meta CSP ------------------------------------------------------------

core_security::csp::PolicySet meta_policies(const std::string& html) {
  const core_dom::Document doc = core_html::parse(html);
  core_security::csp::PolicySet set;
  engine_shot::csp_from_meta::walk(doc, doc.root(), set);
  return set;
}

// Unlike a script's type, http-equiv is not trimmed: case is ignored, but a leading space means no
// match. A missing content gives no policy, while an empty content gives one. A meta element deep
// in the body counts as well.
TEST(MetaCsp, WhichMetaElementsGivePolicies) {
  const struct {
    const char* html;
    int policies;
    bool report_only;
  } cases[] = {
      {"<meta http-equiv=Content-Security-Policy content=\"script-src 'none'\">", 1, false},
      {"<meta http-equiv=CONTENT-SECURITY-POLICY-REPORT-ONLY content=\"script-src 'none'\">", 1, true},
      {"<meta http-equiv=' content-security-policy' content=\"script-src 'none'\">", 0, false},
      {"<meta http-equiv=content-security-policy>", 0, false},
      {"<meta name=content-security-policy content=\"script-src 'none'\">", 0, false},
      {"<meta http-equiv=content-security-policy content=''>", 1, false},
      {"<body><div><meta http-equiv=content-security-policy content=\"script-src 'none'\"></div>", 1, false},
  };
  for (const auto& c : cases) {
    const auto set = meta_policies(c.html);
    ASSERT_EQ(static_cast<int>(set.policies.size()), c.policies) << c.html;
    // Rows that expect no policy have no first entry to look at.
    if (c.policies) {
      EXPECT_EQ(set.policies[0].report_only, c.report_only) << c.html;
    }
  }
}

// Nonces compare with case, so K1 does not match k1. default-src governs scripts when script-src
// is absent, while img-src has no say over them. A report-only policy neither blocks nor prints
// here. In the last row each nonce satisfies one policy and fails the other, so both scripts are
// blocked, with one line each.
TEST(MetaCsp, InlineVerdicts) {
  const std::string meta = "<meta http-equiv=content-security-policy content=\"";
  const struct {
    std::string html;
    Strings ran;
    std::string err;
  } cases[] = {
      {meta + "script-src 'sha256-lo2N4c58AJlaxLlGKBdkhkmEKqDdIFDdmP5QJPyfwXo='\"><script>a()</script>", {},
       "[csp] blocked inline script\n"},
      {meta + "script-src 'nonce-k1'\"><script nonce=k1>a()</script><script nonce=K1>b()</script>", {"a()"},
       "[csp] blocked inline script\n"},
      {meta + "script-src 'unsafe-inline'\"><script>a()</script>", {"a()"}, ""},
      {meta + "default-src 'self'\"><script>a()</script>", {}, "[csp] blocked inline script\n"},
      {meta + "img-src 'none'\"><script>a()</script>", {"a()"}, ""},
      {"<meta http-equiv=content-security-policy-report-only content=\"script-src 'none'\"><script>a()</script>",
       {"a()"}, ""},
      // Two policies: each must allow.
      {meta + "script-src 'unsafe-inline'\">" + meta + "script-src 'nonce-z'\"><script>a()</script>"
           "<script nonce=z>b()</script>",
       {"b()"}, "[csp] blocked inline script\n"},
      {meta + "script-src 'nonce-z'\">" + meta + "script-src 'nonce-y'\"><script nonce=z>a()</script>"
           "<script nonce=y>b()</script>",
       {}, "[csp] blocked inline script\n[csp] blocked inline script\n"},
  };
  for (const auto& c : cases) {
    const auto out = assemble(c.html, BASE);
    EXPECT_EQ(out.texts(), c.ran) << c.html;
    EXPECT_EQ(out.err, c.err) << c.html;
  }
}

TEST(MetaCsp, ExternalScriptsBlockedByUrlBeforeAnyFetch) {
  // Nothing listens on port 1 of loopback: the blocked unit never reaches the
  // fetch, and the allowed one, whose fetch fails, is skipped without a line.
  const auto out = assemble("<meta http-equiv=content-security-policy content=\"script-src 'self'\">"
                            "<script src=/a.js></script><script src=https://other.test/b.js></script>",
                            base_url("http://127.0.0.1:1/page.html"));
  // The page's origin includes the port, so /a.js resolves to the same origin and passes 'self'.
  // The other host does not, and only that refusal leaves a line.
  EXPECT_EQ(out.err, "[csp] blocked https://other.test/b.js\n");
  EXPECT_TRUE(out.scripts.empty());
}

// The first list in the braces holds enforced header values and the second holds report-only ones.
// Under the nonce policy a() is refused and only b() carries the matching nonce.
TEST(HeaderCsp, EnforcedBeforeAndWithMetaPolicies) {
  const std::string page = "<script>a()</script><script nonce=n1>b()</script>";
  EXPECT_EQ(assemble(page, BASE, {{"script-src 'nonce-n1'"}, {}}).texts(), Strings{"b()"});
  // Report-only header policies refuse nothing.
  const auto report = assemble(page, BASE, {{}, {"script-src 'none'"}});
  EXPECT_EQ(report.texts(), (Strings{"a()", "b()"}));
  EXPECT_EQ(report.err, "");
  // A header value may hold several policies separated by commas.
  const auto two = assemble(page, BASE, {{"script-src 'unsafe-inline', script-src 'nonce-n1'"}, {}});
  // The first policy in the value would allow both scripts; the second demands the nonce. Since
  // each policy must agree, only b() is left. Had the value been read as one policy, the comma
  // would not have separated them.
  EXPECT_EQ(two.texts(), Strings{"b()"});
  EXPECT_EQ(two.err, "[csp] blocked inline script\n");
  // A meta policy still applies on top of a header policy.
  const auto both = assemble("<meta http-equiv=content-security-policy content=\"script-src 'none'\">" + page, BASE,
                             {{"script-src 'unsafe-inline'"}, {}});
  // The header allows any inline script, but the meta policy refuses them all, and a nonce does
  // not help against 'none'.
  EXPECT_TRUE(both.scripts.empty());
}

// The order is enforced header values, then report-only ones, then meta policies. The value " ,
// style-src b" has an empty piece before its comma, which adds no policy, so the total is four and
// not five.
TEST(HeaderCsp, PushedBeforeMetaPolicies) {
  const core_dom::Document doc =
      core_html::parse("<meta http-equiv=content-security-policy content=\"img-src 'none'\">");
  core_security::csp::PolicySet set;
  engine_shot::push_header_policies({{"script-src a", " , style-src b"}, {"font-src c"}}, set);
  engine_shot::csp_from_meta::walk(doc, doc.root(), set);
  // Must hold before the indexing below, which reads up to policies[3].
  ASSERT_EQ(set.policies.size(), 4u);
  EXPECT_EQ(set.policies[0].directives[0].name, "script-src");
  EXPECT_EQ(set.policies[1].directives[0].name, "style-src");
  EXPECT_EQ(set.policies[2].directives[0].name, "font-src");
  EXPECT_TRUE(set.policies[2].report_only);
  EXPECT_EQ(set.policies[3].directives[0].name, "img-src");
}

// --- wrapper and prelude ---------------------------------------------------

TEST(ModuleWrapper, ByteForByte) {
  // The body sits in a function inside try and finally, so __module_end__ is reached even when the
  // module throws and the stack of open modules stays balanced. The source is copied through
  // unchanged, and the URL is written as a string literal in three places.
  EXPECT_EQ(engine_shot::wrap_module("https://p.test/m.js", "export const a = 1;"),
            "__module_begin__(\"https://p.test/m.js\");\n"
            "try { (function(){ const __import_meta__ = { url: \"https://p.test/m.js\" }; "
            "const __dynamic_import__ = function (specifier) { return __module_import__(specifier, "
            "\"https://p.test/m.js\"); };\n"
            "export const a = 1;\n"
            "})(); } finally { __module_end__(); }\n");
  // A quote, a backslash, a newline and a control character in the URL must be escaped in all
  // three places, or the generated script would not parse. The empty source still leaves its own
  // line.
  EXPECT_EQ(engine_shot::wrap_module("a\"b\\c\nd\x01", ""),
            "__module_begin__(\"a\\\"b\\\\c\\nd\\u0001\");\n"
            "try { (function(){ const __import_meta__ = { url: \"a\\\"b\\\\c\\nd\\u0001\" }; "
            "const __dynamic_import__ = function (specifier) { return __module_import__(specifier, "
            "\"a\\\"b\\\\c\\nd\\u0001\"); };\n"
            "\n"
            "})(); } finally { __module_end__(); }\n");
}

// Runs the prelude's functions in a real page, since the text comparison above cannot show how
// they behave.
TEST(ModulePrelude, RunTimeFunctions) {
  // No module loader: a module outside the registry cannot be fetched.
  vm::set_module_loader({});
  std::vector<vm::PageScript> scripts;
  scripts.push_back({std::nullopt, std::string(engine_shot::module_prelude())});
  scripts.push_back({std::nullopt,
                     "__modules__['https://p.test/keep'] = {k: 1};"
                     "console.log(__module_here__());"
                     "console.log(__module_get__('./none.js') === undefined, __module_get__('./none.js', 'x'));"
                     "__dynamic_import__('./none.js').catch(function (e) {"
                     "  console.log(e instanceof TypeError, e.message); });"
                     "__module_begin__('https://p.test/lib/a.js');"
                     "console.log(__module_here__(), __module_stack__.length);"
                     "__module_set__('x', 5); __module_set__('default', 'd');"
                     "console.log(__module_url__('./b.js'), __module_url__('http://[bad'));"
                     "__module_end__();"
                     "console.log(__module_get__('lib/a.js', 'x'), __module_get__('./lib/a.js').default);"
                     "console.log(__module_get__('lib/a.js', 'toString'), __module_get__('toString'));"
                     "__module_begin__('https://p.test/star.js'); __module_star__('./lib/a.js');"
                     "__module_star__('./missing.js'); __module_end__();"
                     "console.log(JSON.stringify(Object.keys(__module_get__('star.js'))));"
                     "__dynamic_import__('./lib/a.js').then(function (ns) { console.log('dyn', ns.x); });"
                     "console.log(__import_meta__.url === '');"});
  // A second prelude changes nothing: the table made above survives.
  scripts.push_back({std::nullopt, std::string(engine_shot::module_prelude())});
  scripts.push_back({std::nullopt, "console.log(__modules__['https://p.test/keep'].k);"});
  // __module_star__ copies x but leaves out default, and the missing module adds nothing, hence
  // ["x"]. Promise callbacks run after the script that set them, so "dyn 5" follows the final
  // "true" of that script. The failed import was asked for first, yet its line comes last.
  EXPECT_EQ(run_page(std::move(scripts), "https://p.test/page.html"),
            (Strings{"https://p.test/page.html", "true undefined", "https://p.test/lib/a.js 1",
                     "https://p.test/lib/b.js http://[bad", "5 d", "undefined undefined", "[\"x\"]", "true",
                     "dyn 5", "1", "true Failed to fetch dynamically imported module: https://p.test/none.js"}));
}

}  // namespace
