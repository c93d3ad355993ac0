#pragma once
// Helpers of the baseline-tier tests: lowering the first loop of a snippet,
// and running a snippet with the tiers on and off in fresh interpreters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "core_js/jit/jit.h"
#include "core_js/session/standalone.h"

namespace jit_test {

using core_js::Value;
using core_js::env::Env;
using core_js::vm::Chunk;
using core_js::vm::Op;
using core_js::vm::OpCode;

inline std::unique_ptr<Chunk> compile(std::string_view source) {
  auto program = core_js::parser::parse_program(source);
  EXPECT_TRUE(program.has_value()) << source;
  if (!program) return std::make_unique<Chunk>();
  return std::make_unique<Chunk>(core_js::vm::compile_script(*program));
}

// The positions (head, back edge) of the first backward jump of the ops.
inline std::optional<std::pair<std::size_t, std::size_t>> first_loop(std::span<const Op> ops) {
  for (std::size_t p = 0; p < ops.size(); ++p)
    if (ops[p].code() == OpCode::Jump && ops[p].target() < p) return std::pair{ops[p].target(), p};
  return std::nullopt;
}

// The region of the snippet's first loop, one rendering per instruction joined
// by "; ", or "rejected".
inline std::string lower_first_loop(std::string_view source) {
  auto chunk = compile(source);
  auto loop = first_loop(chunk->ops);
  if (!loop) return "no loop";
  auto lowered = core_js::jit::analyze(chunk->ops, loop->first, loop->second);
  if (!lowered) return "rejected";
  std::string out;
  for (const auto& f : lowered->code) {
    if (!out.empty()) out += "; ";
    out += f.debug_text();
  }
  return out;
}

// What a run of a snippet left: its result text and how its loops fared.
struct RunOutcome {
  std::string text;
  std::size_t loops_kept = 0;    // lowered loops that the region never gave up
  std::size_t loops_failed = 0;  // lowered loops given up by the region
};

// Runs the script in a fresh interpreter, with the tiers on or off.
inline RunOutcome run_script(std::string_view source, bool tiers) {
  core_js::jit::TEST_FORCE_OFF = !tiers;
  RunOutcome out;
  {
    auto chunk = compile(source);
    core_js::vm::Vm vm;
    vm.globals = core_js::vm::make_globals();
    auto r = vm.exec(chunk->ops, 0, {}, Env::root());
    out.text = r ? r->display_string() : "thrown " + r.error().display_string();
    for (const auto& [list, tier] : vm.jit.lists)
      for (const auto& [head, loop] : tier.loops) ++(loop.failed ? out.loops_failed : out.loops_kept);
    vm.globals.clear();
  }
  core_js::value_repr::collect_cycles();
  core_js::jit::TEST_FORCE_OFF = false;
  return out;
}

// A printer for results that tells -0, NaN, holes and strings apart.
inline constexpr std::string_view SHOW = R"JS(
function show(v) {
  if (typeof v === "number") { if (v !== v) return "NaN"; if (v === 0 && 1 / v < 0) return "-0"; return "" + v; }
  if (typeof v === "string") return "'" + v + "'";
  if (Array.isArray(v)) { var o = "["; for (var i = 0; i < v.length; i++) { if (i) o += ","; o += (i in v) ? show(v[i]) : "<hole>"; } return o + "]"; }
  if (v && typeof v === "object") { var s = "{"; var ks = Object.keys(v); for (var j = 0; j < ks.length; j++) { if (j) s += ","; s += ks[j] + ":" + show(v[ks[j]]); } return s + "}"; }
  return "" + v;
}
)JS";

}  // namespace jit_test
