// The ES module graph: dependencies found by the token scan, bare
// specifiers, and the dependency order over a loader of in-memory modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine_shot/modules.h"

namespace {

using engine_shot::modules::is_bare;
using engine_shot::modules::Loader;
using engine_shot::modules::resolve_graph;
using engine_shot::modules::static_deps;

using Strings = std::vector<std::string>;

// Specifiers come back in source order, as written and unresolved, and a repeated import stays in
// the list twice: dropping duplicates is left to the graph. Dynamic import() and import.meta give
// nothing, nor do keywords inside strings or comments. Input cut off after the keyword gives an
// empty list.
TEST(ModuleStaticDeps, FormsOfImportAndExport) {
  const struct {
    const char* source;
    Strings want;
  } cases[] = {
      {"import x from './a.js';", {"./a.js"}},
      {"import './side.js';", {"./side.js"}},
      {"import * as ns from \"../n.js\"", {"../n.js"}},
      {"import { a, b as c } from '/abs.js';", {"/abs.js"}},
      {"import d, { e } from 'https://x.test/m.js';", {"https://x.test/m.js"}},
      {"export * from './star.js';", {"./star.js"}},
      {"export { a as b } from './re.js';", {"./re.js"}},
      {"export const x = 1; export function f() {}", {}},
      {"export default 42;", {}},
      {"const m = import('./dyn.js'); const u = import.meta.url;", {}},
      {"import './a.js'; import './a.js';", {"./a.js", "./a.js"}},
      {"let s = 'import x from \"./no.js\"';", {}},
      {"// import x from './no.js'\n/* export * from './no2.js' */", {}},
      {"import\n  {\n x\n }\n from\n './lines.js'", {"./lines.js"}},
      {"export { x }; const from = 1; 'later.js'", {}},
      {"import x from y;", {}},
      {"import", {}},
      {"export", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(static_deps(c.source), c.want) << c.source;
}

TEST(ModuleStaticDeps, FromBeyondSixtyThreeTokensIsNotSeen) {
  // "import { a0, a1, ..., }": "{", n names with n commas and "}" put the
  // "from" 2n + 3 tokens after "import".
  const auto source_with = [](int names) {
    // Each name brings its own comma, the last one too, so n names are exactly 2n tokens between
    // the braces.
    std::string s = "import {";
    for (int i = 0; i < names; ++i) s += " a" + std::to_string(i) + ",";
    return s + " } from './far.js';";
  };
  // Since 2n + 3 is odd, this shape steps over a distance of 64: 30 names give 63, which is still
  // seen, and 31 give 65, which is not.
  EXPECT_EQ(static_deps(source_with(30)), Strings{"./far.js"});  // from at j+63
  EXPECT_EQ(static_deps(source_with(31)), Strings{});              // from at j+65
}

TEST(ModuleIsBare, Table) {
  const struct {
    const char* spec;
    bool bare;
  } cases[] = {
      {"lodash", true},       {"@scope/pkg", true},    {"", true},
      {".", true},            {"..", true},            {"DATA:text/javascript,1", true},
      {"./a.js", false},      {"../a.js", false},      {"/a.js", false},
      {"  ./a.js  ", false},  {"https://x.test/a.js", false},
      {"data:text/javascript,export default 1", false},
      {"node:fs", true},      {"x://y", false},        {".a.js", true},
  };
  // The quotes around the specifier make the empty and the space-padded rows readable in a failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(is_bare(c.spec), c.bare) << '"' << c.spec << '"';
}

// In-memory modules under https://m.test/ with a record of the loader's calls.
struct Modules {
  std::map<std::string, std::string> files;  // path -> source
  // Pathnames in call order, failed lookups included, so tests can check how often and in what
  // order modules were requested.
  Strings asked;
  // The returned loader holds a pointer to this object, so the object must outlive it and stay
  // where it is.
  Loader loader() {
    return [this](const core_url::Url& url) -> std::optional<std::string> {
      // Recorded before the lookup, so a request for a module that isn't there still counts.
      asked.push_back(url.pathname());
      auto it = files.find(url.pathname());
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
  }
};

// The path is joined straight to the host, so it has to begin with "/".
core_url::Url at(const std::string& path) { return *core_url::Url::parse("https://m.test" + path); }

Strings paths(const std::vector<engine_shot::modules::Module>& modules) {
  Strings out;
  for (const auto& m : modules) out.push_back(m.url.pathname());
  return out;
}

// Takes the modules by reference so that the caller can read m.asked afterwards. The result is in
// emission order, with failed modules absent.
Strings resolve(Modules& m, const Strings& entries) {
  std::vector<core_url::Url> urls;
  for (const auto& e : entries) urls.push_back(at(e));
  return paths(resolve_graph(urls, m.loader()).modules);
}

// Requests go down the graph and emission comes back up. x asks for y, y asks for z, and z is
// emitted first, then y. The second import of z, from x, finds it done, so the loader is not
// called again.
TEST(ModuleGraph, DependenciesComeFirst) {
  Modules m{{{"/x.js", "import './y.js'; import './z.js';"}, {"/y.js", "import './z.js';"}, {"/z.js", ""}}, {}};
  EXPECT_EQ(resolve(m, {"/x.js"}), (Strings{"/z.js", "/y.js", "/x.js"}));
  EXPECT_EQ(m.asked, (Strings{"/x.js", "/y.js", "/z.js"}));
}

// The import of x inside y meets a module still in progress and is not followed, so y finishes
// first and the walk ends.
TEST(ModuleGraph, CycleEmitsEachOnceDependencyFirst) {
  Modules m{{{"/x.js", "import './y.js';"}, {"/y.js", "import './x.js';"}}, {}};
  EXPECT_EQ(resolve(m, {"/x.js"}), (Strings{"/y.js", "/x.js"}));
}

// The source is handed on unchanged, comments included, though the token scan skips them.
TEST(ModuleGraph, SourcesTravelWithTheirModules) {
  Modules m{{{"/x.js", "import './y.js'; // x"}, {"/y.js", "// y"}}, {}};
  const auto modules = resolve_graph(std::vector{at("/x.js")}, m.loader()).modules;
  // An ASSERT, because the lines below index both elements.
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].source, "// y");
  EXPECT_EQ(modules[1].source, "import './y.js'; // x");
}

TEST(ModuleGraph, FailedModuleAskedOnceAndLeftOut) {
  // Both x and a import the missing module. The failure is remembered after the first request, and
  // neither importer is dropped because of it.
  Modules m{{{"/x.js", "import './gone.js'; import './a.js';"}, {"/a.js", "import './gone.js';"}}, {}};
  EXPECT_EQ(resolve(m, {"/x.js"}), (Strings{"/a.js", "/x.js"}));
  EXPECT_EQ(m.asked, (Strings{"/x.js", "/gone.js", "/a.js"}));
}

TEST(ModuleGraph, SameEntryTwiceEmittedOnce) {
  Modules m{{{"/x.js", ""}}, {}};
  EXPECT_EQ(resolve(m, {"/x.js", "/x.js"}), Strings{"/x.js"});
  EXPECT_EQ(m.asked.size(), 1u);
}

TEST(ModuleGraph, ChainDeeperThanSixtyFourLevelsStopsAtLevelSixtyFour) {
  Modules m;
  for (int i = 0; i < 70; ++i) m.files["/m" + std::to_string(i) + ".js"] = "import './m" + std::to_string(i + 1) + ".js';";
  // The entry is level 0, so levels 0 to 64 make 65 modules. The source of m65 is there, but m64's
  // import of it is not followed, and the modules above are still emitted.
  const Strings got = resolve(m, {"/m0.js"});
  ASSERT_EQ(m.asked.size(), 65u);
  EXPECT_EQ(m.asked.back(), "/m64.js");
  ASSERT_EQ(got.size(), 65u);
  EXPECT_EQ(got.front(), "/m64.js");
  EXPECT_EQ(got.back(), "/m0.js");
}

// A module reached first below level 64 is left unmarked, so a later,
// shallower path still loads it.
TEST(ModuleGraph, TooDeepIsNotMarkedDone) {
  Modules m;
  for (int i = 0; i < 65; ++i) m.files["/m" + std::to_string(i) + ".js"] = "import './m" + std::to_string(i + 1) + ".js';";
  // Replaces m64's import, which puts deep.js at level 65 on the way down from m0. As the second
  // entry it is at level 0.
  m.files["/m64.js"] = "import './deep.js';";
  m.files["/deep.js"] = "";
  const Strings got = resolve(m, {"/m0.js", "/deep.js"});
  // A single request shows that the visit at level 65 was turned away before the loader was
  // called.
  EXPECT_EQ(std::count(m.asked.begin(), m.asked.end(), "/deep.js"), 1);
  ASSERT_EQ(got.size(), 66u);
  EXPECT_EQ(got.front(), "/m64.js");
  // It comes after m64, which imports it, because it was loaded only once the whole m0 chain had
  // been emitted.
  EXPECT_EQ(got.back(), "/deep.js");
}

TEST(ModuleGraph, SpecifierKindsResolveAgainstTheImporter) {
  Modules m{{{"/dir/x.js",
              "import 'https://m.test/abs.js'; import '/root.js'; import './same.js'; import '../up.js';"
              " import 'data:text/javascript,1';"},
             {"/abs.js", ""}, {"/root.js", ""}, {"/dir/same.js", ""}, {"/up.js", ""}},
            {}};
  // The importer is in /dir/, so './same.js' becomes /dir/same.js while '../up.js' and '/root.js'
  // land at the root. The data: module has no entry in the map, so it is missing here.
  EXPECT_EQ(resolve(m, {"/dir/x.js"}), (Strings{"/abs.js", "/root.js", "/dir/same.js", "/up.js", "/dir/x.js"}));
  // The data: URL was resolved and asked for (its pathname is its payload).
  EXPECT_EQ(m.asked.back(), "text/javascript,1");
}

TEST(ModuleGraph, BareSpecifierReportedWithImporterAndSkipped) {
  // The second specifier holds an escaped quote, which must not end the string early; the message
  // shows it with its backslash.
  Modules m{{{"/x.js", "import 'lodash'; import \"we\\\"ird\"; import './y.js';"}, {"/y.js", ""}}, {}};
  // Capture has to start before the graph is resolved; reading the text back ends it.
  testing::internal::CaptureStderr();
  const Strings got = resolve(m, {"/x.js"});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, (Strings{"/y.js", "/x.js"}));
  EXPECT_EQ(err,
            "[modules] bare specifier \"lodash\" in https://m.test/x.js needs an import map; skipped\n"
            "[modules] bare specifier \"we\\\"ird\" in https://m.test/x.js needs an import map; skipped\n");
}

TEST(ModuleGraph, UnresolvableSpecifierSkippedSilently) {
  // The unclosed "[" makes the host invalid. The specifier has a scheme, so it is not bare and no
  // import map message is due.
  Modules m{{{"/x.js", "import 'http://[bad/x.js';"}}, {}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve(m, {"/x.js"}), Strings{"/x.js"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
