// Script assembly against the python3 server on loopback: external scripts
// with integrity values, bodies that never come or come too late, and module
// graphs (the prelude, the module fetcher's lines, a bad module skipped
// alone), with the checks that guard module code: integrity-pinned entries
// run the checked bytes, and every module fetch asks the page's policies.
#include <cstdio>

#include "core_js/front/parser.h"
#include "core_security/integrity.h"
#include "scripts_fixtures.h"

namespace {

using namespace page_scripts_test;
using page_resources_test::TempDir;
using page_resources_test::command_output;
using page_resources_test::write_file;
using Strings = std::vector<std::string>;

std::string sri(core_security::integrity::Alg alg, std::string_view text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return core_security::integrity::expected_attribute(alg, bytes);
}

class ScriptsLoopback : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& text) { write_file(dir / ("site/" + name), text); }
  // The page is served at /files/page.html; assembly runs with its URL as base.
  Assembled page(const std::string& html, const engine_shot::HeaderPolicies& headers = {}) {
    put("page.html", html);
    return assemble(html, base_url(server.file("page.html")), headers);
  }
  TempDir dir;
  ScriptServer server{(std::filesystem::create_directories(dir / "site"), dir / "site")};
};

TEST_F(ScriptsLoopback, IntegrityRefusalNamesTheDeliveredSha384) {
  ASSERT_TRUE(server.running());
  put("bad.js", "console.log('tampered')");
  put("any.js", "console.log('any')");
  put("pinned.js", "console.log('pinned')");
  const std::string asked = sri(core_security::integrity::Alg::Sha256, "console.log('original')");
  const auto out = page("<script src=bad.js integrity='" + asked + "'></script>"
                        "<script src=any.js integrity='md5-AAAA sha1-BBBB'></script>"
                        "<script src=pinned.js integrity='" +
                        sri(core_security::integrity::Alg::Sha384, "console.log('pinned')") + "'></script>");
  std::string openssl = command_output("openssl dgst -sha384 -binary " + (dir / "site/bad.js") + " | base64");
  while (!openssl.empty() && openssl.back() == '\n') openssl.pop_back();
  ASSERT_EQ(openssl.size(), 64u);
  EXPECT_EQ(out.err, "[sri] REFUSED " + server.file("bad.js") +
                         ": delivered bytes do not match the pinned hash (expected sha384-" + openssl +
                         ", page asked for " + asked + ")\n");
  EXPECT_EQ(out.labels(), (Strings{server.file("any.js"), server.file("pinned.js")}));
  EXPECT_EQ(out.texts(), (Strings{"console.log('any')", "console.log('pinned')"}));
}

TEST_F(ScriptsLoopback, MissingAndLateBodiesSkippedWithoutALine) {
  ASSERT_TRUE(server.running());
  for (const char* name : {"s1.js", "s2.js", "s3.js", "s4.js"}) put(name, std::string("'") + name + "'");
  // Four slow scripts of one host: three are in flight at once, and the
  // fourth waits for a slot until the deadline has passed and is dropped.
  const std::string html = "<script src=/files/missing.js></script><script src=/status/500></script>"
                           "<script src=/slow/1200/s1.js></script><script src=/slow/1200/s2.js></script>"
                           "<script src=/slow/1200/s3.js></script><script src=/slow/1200/s4.js></script>";
  put("page.html", html);
  // Thirty seconds of this clock pass in 300 milliseconds: time enough for
  // the workers to start, not for the slow answers.
  page_resources_test::FastClock clock(100);
  auto base = base_url(server.file("page.html"));
  engine_shot::FetchContext ctx = engine_shot::FetchContext::for_base(&*base);
  ctx.clock = &clock;
  const auto out = assemble_with(html, base, ctx);
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(out.scripts.size(), 3u);
}

TEST_F(ScriptsLoopback, ModulesGetOnePreludeAndOneGraphPerUnit) {
  ASSERT_TRUE(server.running());
  put("a.mjs", "export const a = 1;");
  put("b.mjs", "import { a } from './a.mjs'; export const b = a + 1;");
  const auto out = page("<script type=module>import { a } from './a.mjs';</script>"
                        "<script>classic()</script><script type=module src=b.mjs></script>");
  EXPECT_EQ(out.err, "");
  const std::string inline_entry = server.file("page.html#inline-module-0");
  EXPECT_EQ(out.labels(), (Strings{"-", "-", server.file("a.mjs"), inline_entry, server.file("a.mjs"),
                                   server.file("b.mjs")}));
  EXPECT_EQ(out.scripts[1].text, engine_shot::module_prelude());
  EXPECT_EQ(out.scripts[2].text, engine_shot::wrap_module(server.file("a.mjs"), "export const a = 1;"));
  EXPECT_EQ(out.scripts[3].text, engine_shot::wrap_module(inline_entry, "import { a } from './a.mjs';"));
  // Without an integrity value the external entry is fetched again by its graph.
  EXPECT_EQ(server.requests("/files/b.mjs"), 2);
  EXPECT_EQ(server.requests("/files/a.mjs"), 2);
}

TEST_F(ScriptsLoopback, ModuleFetcherLinesAndABadModuleSkippedAlone) {
  ASSERT_TRUE(server.running());
  put("bad.mjs", "export const = ;");
  put("good.mjs", "import 'lit'; export const g = 1;");
  const auto out = page("<script type=module>"
                        "import './bad.mjs'; import './good.mjs'; import './gone.mjs';"
                        "import 'http://127.0.0.1:1/refused.mjs'; import '/status/503';"
                        "</script>");
  const std::string entry = server.file("page.html#inline-module-0");
  EXPECT_EQ(out.labels(), (Strings{"-", server.file("good.mjs"), entry}));
  const auto parsed = core_js::parser::parse_program("export const = ;");
  ASSERT_FALSE(parsed);
  std::istringstream lines(out.err);
  Strings got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 5u) << out.err;
  EXPECT_EQ(got[0], "[modules] bare specifier \"lit\" in " + server.file("good.mjs") + " needs an import map; skipped");
  EXPECT_EQ(got[1], "[modules] " + server.file("gone.mjs") + " -> HTTP 404");
  EXPECT_TRUE(got[2].starts_with("[modules] http://127.0.0.1:1/refused.mjs -> ")) << got[2];
  EXPECT_GT(got[2].size(), std::string("[modules] http://127.0.0.1:1/refused.mjs -> ").size());
  EXPECT_EQ(got[3], "[modules] " + server.base() + "/status/503 -> HTTP 503");
  EXPECT_EQ(got[4], "engine: skipping unparseable module " + server.file("bad.mjs") + ": " + parsed.error());
}

TEST_F(ScriptsLoopback, IntegrityPinnedModuleEntryRunsTheCheckedBytes) {
  ASSERT_TRUE(server.running());
  const std::string source = "export const pinned = 1;";
  put("pinned.mjs", source);
  put("tampered.mjs", "export const tampered = 1;");
  const auto out = page("<script type=module src=pinned.mjs integrity='" +
                        sri(core_security::integrity::Alg::Sha384, source) + "'></script>");
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(out.texts(), (Strings{std::string(engine_shot::module_prelude()),
                                  engine_shot::wrap_module(server.file("pinned.mjs"), source)}));
  EXPECT_EQ(server.requests("/files/pinned.mjs"), 1);
  // A refused entry never reaches the graph, so no prelude either.
  const auto refused = page("<script type=module src=tampered.mjs integrity='" +
                            sri(core_security::integrity::Alg::Sha384, "export const original = 1;") + "'></script>");
  EXPECT_TRUE(refused.scripts.empty());
  EXPECT_TRUE(refused.err.starts_with("[sri] REFUSED " + server.file("tampered.mjs") + ": ")) << refused.err;
  EXPECT_EQ(server.requests("/files/tampered.mjs"), 1);
}

TEST_F(ScriptsLoopback, ModuleFetchesAskThePolicies) {
  ASSERT_TRUE(server.running());
  put("same.mjs", "export const s = 1;");
  put("other.mjs", "export const o = 1;");
  const std::string other = "http://localhost:" + std::to_string(server.port) + "/files/other.mjs";
  const std::string module = "<script type=module nonce=n>import './same.mjs'; import '" + other + "';</script>";
  const auto out = page("<meta http-equiv=content-security-policy content=\"script-src 'self' 'nonce-n'\">" + module);
  EXPECT_EQ(out.err, "[csp] blocked " + other + "\n");
  EXPECT_EQ(out.labels(), (Strings{"-", server.file("same.mjs"), server.file("page.html#inline-module-0")}));
  EXPECT_EQ(server.requests("/files/other.mjs"), 0);
  // Header policies guard module fetches too; report-only ones say nothing.
  const auto header = page(module, {{"script-src 'self' 'nonce-n'"}, {}});
  EXPECT_EQ(header.err, "[csp] blocked " + other + "\n");
  const auto report = page(module, {{}, {"script-src 'self' 'nonce-n'"}});
  EXPECT_EQ(report.err, "");
  EXPECT_EQ(report.labels(), (Strings{"-", server.file("same.mjs"), other, server.file("page.html#inline-module-0")}));
}

TEST_F(ScriptsLoopback, PageShotRunPrintsTheConsole) {
  ASSERT_TRUE(server.running());
  put("a.mjs", "export const a = 1;\nexport default 'dflt';\nconsole.log('a runs', import.meta.url.endsWith('/a.mjs'));");
  put("b.mjs", "export * from './a.mjs';\nexport const b = 2;");
  put("c.js", "console.log('external classic')");
  put("page.html",
      "<script>console.log('classic 1')</script>"
      "<script type=module>\nimport { a, default as d } from './a.mjs';\nimport * as ns from './b.mjs';\n"
      "console.log('module', a, d, ns.b, ns.a, ns.default);\n"
      "import('./a.mjs').then(m => console.log('dynamic', m.a));\n"
      "import('./never.mjs').catch(e => console.log(e.message));\n</script>"
      "<script defer>console.log('deferred')</script><script src=c.js></script>");
  const std::string out = command_output(std::string(PAGE_SHOT_TOOL) + " run " + server.file("page.html") + " 2>&1");
  EXPECT_EQ(out, "[modules] " + server.file("never.mjs") +
                     " -> HTTP 404\nclassic 1\nexternal classic\na runs true\nmodule 1 dflt 2 1 undefined\n"
                     "dynamic 1\ndeferred\nFailed to fetch dynamically imported module: " +
                     server.file("never.mjs") + "\n");
  // A FILE page runs its inline and local scripts.
  const std::string file = command_output(std::string(PAGE_SHOT_TOOL) + " run " + (dir / "site/page.html") + " 2>/dev/null");
  EXPECT_TRUE(file.starts_with("classic 1\nexternal classic\n")) << file;
}

// An external classic script blocks the parser like an inline one: it sees the
// document parsed up to its element, itself as the current script, while the
// module and deferred scripts run once parsing is done. Expected lines as
// headless Chromium logs them for the same files.
TEST_F(ScriptsLoopback, ExternalScriptsRunAtTheirElementDeferredOnesAfterParsing) {
  ASSERT_TRUE(server.running());
  put("e.js", "console.log('external', document.readyState, document.currentScript.src.endsWith('/e.js'),"
              " document.getElementById('later'))");
  put("d.js", "console.log('deferred', document.readyState, !!document.getElementById('later'))");
  put("page.html",
      "<script src=e.js></script><p id=later></p><script type=module>console.log('module', document.readyState,"
      " !!document.getElementById('later'))</script><script src=d.js defer></script>"
      "<script>console.log('inline', document.readyState)</script>");
  const std::string out =
      command_output(std::string(PAGE_SHOT_TOOL) + " run " + server.file("page.html") + " 2>/dev/null");
  EXPECT_EQ(out, "external loading true null\ninline loading\nmodule interactive true\ndeferred interactive true\n");
}

// import() of modules outside every static graph, from a classic script and
// from a module: fetched with their imports (resolved against the importing
// script's URL), each module evaluated once, the promise given the namespace;
// a module that cannot be fetched or a bare name rejects with a TypeError.
TEST_F(ScriptsLoopback, RunTimeImportsFetchTheirGraphs) {
  ASSERT_TRUE(server.running());
  put("lib/x.mjs",
      "import { y } from './y.mjs';\nexport const x = 'x' + y;\nexport function more() { return import('./z.mjs'); }");
  put("lib/y.mjs", "export const y = 'y';\nconsole.log('y runs');");
  put("lib/z.mjs", "import { y } from './y.mjs';\nexport default 'z' + y;");
  put("lib/boot.js", "import('./x.mjs').then(ns => { console.log('x', ns.x); return ns.more(); })"
                     ".then(ns => console.log('z', ns.default));");
  put("page.html",
      "<script src=lib/boot.js></script><script>"
      "import('./lib/gone.mjs').catch(e => console.log(e instanceof TypeError, e.message));"
      "import('bare').catch(e => console.log(e.name, e.message));"
      "import('./lib/x.mjs').then(ns => console.log('again', ns.x));</script>");
  const std::string out =
      command_output(std::string(PAGE_SHOT_TOOL) + " run " + server.file("page.html") + " 2>/dev/null");
  EXPECT_EQ(out, "TypeError Failed to resolve module specifier 'bare'\ny runs\nx xy\n"
                 "true Failed to fetch dynamically imported module: " + server.file("lib/gone.mjs") +
                 "\nagain xy\nz zy\n");
  EXPECT_EQ(server.requests("/files/lib/y.mjs"), 1);
  EXPECT_EQ(server.requests("/files/lib/x.mjs"), 1);
}

}  // namespace
