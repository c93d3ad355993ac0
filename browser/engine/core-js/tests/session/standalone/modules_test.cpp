// ES modules as plain scripts (core_js/session/modules.h): modules evaluated
// through the prelude, the wrapper and import(), with top-level await. The
// expected lines are node's for the same modules as files (a probe importing
// them once they have settled).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_js/session/modules.h"
#include "core_js/session/standalone.h"

namespace {

using core_js::modules::module_prelude;
using core_js::modules::wrap_module;

struct Mod {
  const char* url;
  const char* source;
};

// The console lines of the modules evaluated in order, then of `probe` (a
// script that runs once they have settled).
std::vector<std::string> evaluate(std::initializer_list<Mod> modules, const char* probe) {
  std::string script(module_prelude());
  for (const Mod& m : modules) script += wrap_module(m.url, m.source);
  script += "setTimeout(function () {\n" + std::string(probe) + "\n}, 0);\n";
  const core_js::vm::EvalOutput out = core_js::vm::eval_with_output(script);
  std::vector<std::string> lines = out.lines;
  if (!out.result) lines.push_back(out.result.error());
  return lines;
}

TEST(ModuleEvaluation, ImportsExportsAndTopLevelAwait) {
  // An import binds the export of a module evaluated before.
  EXPECT_EQ(evaluate({{"file:///m/a.js", "export const a = 1; export default 'd';"},
                      {"file:///m/b.js", "import d, { a } from './a.js'; console.log(a, d);"}},
                     ""),
            (std::vector<std::string>{"1 d"}));
  // A module that awaits at its top level finishes before the module that
  // imports it goes on, and its exports after the await are bound.
  EXPECT_EQ(evaluate({{"file:///m/a.js",
                       "console.log('a1'); export const a = 1; await new Promise(function (r) { setTimeout(r, 0); });"
                       " console.log('a2'); export const b = a + 1;"},
                      {"file:///m/c.js", "import { a, b } from './a.js'; console.log('c', a, b);"}},
                     "import('file:///m/a.js').then(function (ns) { console.log(ns.a, ns.b); });"),
            (std::vector<std::string>{"a1", "a2", "c 1 2", "1 2"}));
  // for await at the top level.
  EXPECT_EQ(evaluate({{"file:///m/a.js",
                       "var seen = []; for await (const x of [Promise.resolve(1), 2]) seen.push(x);"
                       " export const s = seen.join();"},
                      {"file:///m/c.js", "import { s } from './a.js'; console.log(s);"}},
                     ""),
            (std::vector<std::string>{"1,2"}));
  // import.meta.url and a relative import() after an await are the module's.
  EXPECT_EQ(evaluate({{"file:///m/dir/a.js",
                       "await null; export const u = import.meta.url; export const p = import('../c.js');"},
                      {"file:///m/c.js", "export const c = 'c';"}},
                     "import('file:///m/dir/a.js').then(function (ns) { return ns.p.then(function (c) {"
                     " console.log(ns.u, c.c); }); });"),
            (std::vector<std::string>{"file:///m/dir/a.js c"}));
}

}  // namespace
