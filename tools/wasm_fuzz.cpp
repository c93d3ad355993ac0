// wasm_fuzz: decodes, instantiates and calls every function export of each
// input under a small step budget. Any crash or sanitizer report ends the
// process abnormally; "wasm: " failures are expected.
//
//   wasm_fuzz FILE...                  run each file once
//   wasm_fuzz < FILE                   run standard input once (an AFL++ harness)
//   wasm_fuzz --mutate SECS SEED...    random mutations of the seed modules for SECS seconds
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/wasm/wasm.h"
#include "core_js/wasm/wasm_decode.h"
#include "core_js/wasm/wasm_exec.h"
#include "fuzz_mutate.h"

namespace {

using core_js::wasm::Val;
using core_js::wasm::ValType;
namespace exec = core_js::wasm::exec;

constexpr std::uint64_t FUZZ_STEPS = 100'000;
// Memories above this many pages are not made: zeroing them would slow the run.
constexpr std::uint32_t FUZZ_MAX_PAGES = 64;

void run_one(const std::uint8_t* data, std::size_t size) {
  auto module = core_js::wasm::decode::decode({data, size});
  if (!module || module->memory_min > FUZZ_MAX_PAGES) return;
  // memory.grow honours the declared maximum: keep growth small too.
  module->memory_max = std::min(module->memory_max.value_or(FUZZ_MAX_PAGES), FUZZ_MAX_PAGES);
  std::uint64_t steps = 0;
  auto inst = core_js::wasm::Instance::create(std::move(*module), &steps, FUZZ_STEPS);
  if (!inst) return;
  // Imports answer with zero values of their result types.
  const exec::ImportFn imports = [&](std::uint32_t index, std::vector<Val>) -> exec::Result<std::vector<Val>> {
    std::vector<Val> out;
    if (index < inst->module.func_imports.size())
      if (const auto* t = inst->module.type_at(inst->module.func_imports[index].type_index))
        for (ValType r : t->results) out.push_back({r, 0});
    return out;
  };
  const std::vector<core_js::wasm::Export> exports = inst->module.exports;
  for (const auto& e : exports) {
    if (e.kind != 0) continue;
    auto sig = exec::sig_of(*inst, e.index);
    if (!sig) continue;
    std::vector<Val> args;
    for (ValType p : sig->params) args.push_back({p, 1});
    steps = 0;
    (void)exec::call(*inst, e.index, std::move(args), imports, {&steps, FUZZ_STEPS});
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Pieces that often make sections and instructions.
  static constexpr std::string_view PIECES[] = {
      std::string_view("\x01\x04\x01\x60\x00\x00", 6), std::string_view("\x03\x02\x01\x00", 4),
      std::string_view("\x0a\x04\x01\x02\x00\x0b", 6), std::string_view("\x02\x40", 2),
      std::string_view("\x03\x40", 2),  std::string_view("\x0c\x00", 2),
      std::string_view("\x10\x00", 2),  std::string_view("\x41\x7f", 2),
      std::string_view("\x0b", 1),       std::string_view("\xfc\x0a\x00\x00", 4),
      std::string_view("\x40\x00", 2),  std::string_view("\x05\x03\x01\x00\x01", 5),
      std::string_view("\xff\xff\xff\xff\x0f", 5)};
  return tolvar_tools::fuzz_main("wasm_fuzz", argc, argv, {std::string("\0asm\1\0\0\0", 8)}, PIECES, run_one);
}
