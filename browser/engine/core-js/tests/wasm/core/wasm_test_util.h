#pragma once
// Helpers of the WebAssembly tests: modules from text through wabt's wat2wasm
// (unvalidated, as the engine validates nothing either), modules written as
// bytes, and an interpreter with fresh globals for the "__wasm_" hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "core_js/host/event_queues.h"
#include "core_js/interp/exec.h"
#include "core_js/session/standalone.h"
#include "core_js/values/vm.h"
#include "core_js/wasm/wasm.h"
#include "core_js/wasm/wasm_decode.h"
#include "core_js/wasm/wasm_exec.h"

namespace wasm_test {

using Bytes = std::vector<std::uint8_t>;
using core_js::wasm::Val;

// The binary of a module in text form (wat2wasm into a temporary folder).
inline Bytes wat(std::string_view text) {
  static int counter = 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("wasm-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "m.wat") << text;
  const std::string cmd = "wat2wasm --enable-all --no-check " + (dir / "m.wat").string() + " -o " + (dir / "m.wasm").string();
  const int rc = std::system(cmd.c_str());
  Bytes out;
  if (rc == 0) {
    std::ifstream in(dir / "m.wasm", std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(rc, 0) << "wat2wasm failed on:\n" << text;
  return out;
}

// A module of the header and the given section bytes.
inline Bytes module_bytes(std::initializer_list<Bytes> sections) {
  Bytes out = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
  for (const Bytes& s : sections) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// A section: id, size, contents.
inline Bytes section(std::uint8_t id, const Bytes& contents) {
  Bytes out = {id};
  std::size_t n = contents.size();
  do {
    std::uint8_t b = n & 0x7F;
    n >>= 7;
    out.push_back(n ? b | 0x80 : b);
  } while (n);
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

// A module with one function of type () -> (results) whose body is `code`
// (local declarations included), exported as "f".
inline Bytes one_function(const Bytes& results, const Bytes& body) {
  Bytes type = {0x01, 0x60, 0x00, static_cast<std::uint8_t>(results.size())};
  type.insert(type.end(), results.begin(), results.end());
  Bytes code = {0x01};
  Bytes sized = section(0, body);  // reuse the size prefix
  code.insert(code.end(), sized.begin() + 1, sized.end());
  // An empty table and a memory of no pages, so that the body may use both.
  return module_bytes({section(1, type), section(3, {0x01, 0x00}), section(4, {0x01, 0x70, 0x00, 0x00}),
                       section(5, {0x01, 0x00, 0x00}), section(7, {0x01, 0x01, 'f', 0x00, 0x00}), section(10, code)});
}

inline core_js::wasm::Instance instance_of(const Bytes& bytes) {
  auto m = core_js::wasm::decode::decode(bytes);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  if (!m) return {};
  auto inst = core_js::wasm::Instance::create(std::move(*m));
  EXPECT_TRUE(inst.has_value()) << (inst ? "" : inst.error());
  return inst ? std::move(*inst) : core_js::wasm::Instance{};
}

inline const core_js::wasm::exec::ImportFn& no_imports() {
  static const core_js::wasm::exec::ImportFn refuse = [](std::uint32_t, std::vector<Val>)
      -> core_js::wasm::exec::Result<std::vector<Val>> { return std::unexpected(std::string("wasm: no imports")); };
  return refuse;
}

// Calls an export with the arguments: the results or the message.
inline core_js::wasm::exec::Result<std::vector<Val>> invoke(core_js::wasm::Instance& inst, std::string_view name,
                                                            std::vector<Val> args = {}) {
  auto index = inst.export_func(name);
  if (!index) return std::unexpected("no export " + std::string(name));
  return core_js::wasm::exec::call(inst, *index, std::move(args), no_imports());
}

// An interpreter with fresh globals (the "__wasm_" hooks among them).
class ScriptHost {
 public:
  ScriptHost() {
    core_js::vm::reset_event_loop(core_js::vm::event_loop_registries());
    vm_.emplace();
    vm_->globals = core_js::vm::make_globals();
  }
  ~ScriptHost() {
    vm_.reset();
    core_js::vm::reset_event_loop(core_js::vm::event_loop_registries());
    core_js::value_repr::collect_cycles();
  }
  // Runs a script: its last expression's display text, or "threw " and the
  // thrown error's name and message.
  std::string run(std::string_view source) {
    auto program = core_js::parser::parse_program(source);
    if (!program) return "parse error";
    chunks_.push_back(core_js::vm::compile_script(*program));
    vm_->steps = 0;
    auto r = vm_->exec(chunks_.back().ops, 0, {}, core_js::env::Env::root());
    if (r) return r->display_string();
    const core_js::Value& e = r.error();
    if (e.is_object()) {
      auto name = core_js::vm::obj_get(e, "name"), message = core_js::vm::obj_get(e, "message");
      return "threw " + (name ? name->display_string() : "?") + ": " + (message ? message->display_string() : "?");
    }
    return "threw " + e.display_string();
  }
  core_js::vm::Vm& vm() { return *vm_; }

 private:
  std::optional<core_js::vm::Vm> vm_;
  std::vector<core_js::vm::Chunk> chunks_;
};

// A byte array literal for scripts.
inline std::string js_bytes(const Bytes& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
  return out + "]";
}

}  // namespace wasm_test
