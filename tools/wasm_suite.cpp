// wasm-suite: runs wast2json output (FILE.json with its .wasm files) through the
// WebAssembly decoder, instances and interpreter, one line per file
// ("NAME: N passed, M failed, K skipped") and the totals on the last line.
//   wasm-suite [--departures FILE] [--floor N] [--whole NAME,...] [-v] FILE.json...
//   wasm-suite --run FILE.wasm EXPORT [ARG...]
//   wasm-suite --run-timed FILE.wasm EXPORT [ARG...]  (also prints the call's CPU time to stderr)
// In scope: module, register, action, assert_return, assert_trap,
// assert_exhaustion, assert_uninstantiable, assert_unlinkable,
// assert_malformed and assert_invalid of binary modules; text modules are
// skipped.
// Departures lines: "FILE EXPORT | rule" or "FILE @LINE | rule" (FILE the JSON
// base name without extension); a listed failure leaves the failed count.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_js/wasm/wasm.h"
#include "core_js/wasm/wasm_decode.h"
#include "core_js/wasm/wasm_exec.h"

namespace {

using core_js::wasm::Instance;
using core_js::wasm::Val;
using core_js::wasm::ValType;
namespace exec = core_js::wasm::exec;
using nlohmann::json;

// A budget per command so that no case can hang the run.
constexpr std::uint64_t STEP_BUDGET = 2'000'000'000;

// An unreadable path gives nullopt, while an empty file gives an empty vector, so callers can tell
// the two apart.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Any other type name gives nullopt, which act reports as an unsupported argument and matches
// treats as a mismatch.
std::optional<ValType> type_named(const std::string& name) {
  if (name == "i32") return ValType::I32;
  if (name == "i64") return ValType::I64;
  if (name == "f32") return ValType::F32;
  if (name == "f64") return ValType::F64;
  return std::nullopt;
}

// NAMES is indexed by the enum's numeric value, so its order must follow ValType. Floats are
// printed with enough digits to read back exactly, and with their bits, since two NaNs or
// differently encoded values may look alike in decimal.
std::string show(const Val& v) {
  static const char* NAMES[] = {"i32", "i64", "f32", "f64"};
  std::string out = NAMES[static_cast<int>(v.type)];
  out += ":";
  char buf[64];
  switch (v.type) {
    case ValType::I32: std::snprintf(buf, sizeof buf, "%d", static_cast<std::int32_t>(v.bits)); break;
    case ValType::I64: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.bits)); break;
    case ValType::F32:
      std::snprintf(buf, sizeof buf, "%.9g (0x%08x)", std::bit_cast<float>(static_cast<std::uint32_t>(v.bits)),
                    static_cast<unsigned>(v.bits));
      break;
    case ValType::F64:
      std::snprintf(buf, sizeof buf, "%.17g (0x%016llx)", std::bit_cast<double>(v.bits),
                    static_cast<unsigned long long>(v.bits));
      break;
  }
  return out + buf;
}

// A departed failure is counted here instead of in `failed`, so the two never overlap.
struct Counts {
  int passed = 0, failed = 0, skipped = 0, departed = 0;
};

// Runs the commands of one JSON file at a time. Loaded modules are shared between the maps below,
// because later modules may import from earlier ones and table entries may refer to them. run_file
// empties this state before each file; only `verbose` and `departures` carry over.
class Suite {
 public:
  bool verbose = false;
  std::set<std::string> departures;  // "FILE KEY"

  Counts run_file(const std::filesystem::path& json_path);

 private:
  std::string file_;
  std::filesystem::path dir_;
  std::vector<std::shared_ptr<Instance>> modules_;
  std::map<std::string, std::shared_ptr<Instance>> named_;
  std::map<std::string, std::shared_ptr<Instance>> registered_;
  // The module that commands without a module name act on. It is null before the first successful
  // load and after a failed "module" command.
  std::shared_ptr<Instance> current_;
  // This memory and the table below are made on the first import and then shared, so what one
  // module of the file writes is visible to the next.
  std::shared_ptr<core_js::wasm::Memory> spectest_memory_;
  std::shared_ptr<core_js::wasm::Table> spectest_table_;
  // Holds each instance that load creates until the next file starts, including those whose
  // instantiation failed part way. Function references in shared tables name their owner by uid
  // and are resolved here.
  std::map<std::uint64_t, std::shared_ptr<Instance>> by_uid_;

  // Table slots holding another module's function call into that module.
  exec::ForeignScope foreign_{[this](const core_js::wasm::FuncRef& ref, std::vector<Val> args) -> exec::Result<std::vector<Val>> {
    // The function runs in its owner, with the owner's memory, globals and imports, not those of
    // the module whose table held the reference.
    auto it = by_uid_.find(ref.owner);
    if (it == by_uid_.end()) return std::unexpected(std::string("wasm: no such instance"));
    Instance& other = *it->second;
    return exec::call(other, ref.func, std::move(args), imports_of(other));
  }};

  exec::Result<std::vector<Val>> call_import(Instance& inst, std::uint32_t index, std::vector<Val> args);
  exec::Result<std::vector<Val>> call_named_import(const core_js::wasm::FuncImport& imp, const Instance* caller,
                                                   std::vector<Val> args);
  exec::Result<std::shared_ptr<Instance>> load(const std::string& filename);
  exec::Result<std::vector<Val>> act(const json& action);
  // The returned function keeps a reference to the instance, so the instance must outlive it and
  // must not move. Instances held in by_uid_ meet both conditions for the length of a file.
  exec::ImportFn imports_of(Instance& inst) {
    return [this, &inst](std::uint32_t i, std::vector<Val> args) { return call_import(inst, i, std::move(args)); };
  }
  // A module name that is not known gives null and does not fall back to the current module, so
  // the command fails with "no module" instead of running somewhere else.
  std::shared_ptr<Instance> target(const json& action) {
    if (action.contains("module")) {
      auto it = named_.find(action["module"].get<std::string>());
      return it == named_.end() ? nullptr : it->second;
    }
    return current_;
  }
};

// The "spectest" module's globals, one cell each per file run.
core_js::wasm::GlobalCell spectest_global(const std::string& field) {
  // Each call makes a new cell. load accepts these globals only for immutable imports, so modules
  // holding separate cells still read the same value.
  if (field == "global_i32") return std::make_shared<Val>(Val::i32(666));
  if (field == "global_i64") return std::make_shared<Val>(Val::i64(666));
  if (field == "global_f32") return std::make_shared<Val>(Val::f32(666.6f));
  if (field == "global_f64") return std::make_shared<Val>(Val::f64(666.6));
  return nullptr;
}

// The "spectest" module's functions, which print nothing here.
std::optional<core_js::wasm::FuncType> spectest_func(const std::string& field) {
  using T = ValType;
  if (field == "print") return core_js::wasm::FuncType{};
  if (field == "print_i32") return core_js::wasm::FuncType{{T::I32}, {}};
  if (field == "print_i64") return core_js::wasm::FuncType{{T::I64}, {}};
  if (field == "print_f32") return core_js::wasm::FuncType{{T::F32}, {}};
  if (field == "print_f64") return core_js::wasm::FuncType{{T::F64}, {}};
  if (field == "print_i32_f32") return core_js::wasm::FuncType{{T::I32, T::F32}, {}};
  if (field == "print_f64_f64") return core_js::wasm::FuncType{{T::F64, T::F64}, {}};
  // An unknown name has no type, which makes load refuse the import.
  return std::nullopt;
}

// Returns the exporter's own cell, not a copy of its value. A module linked to it therefore sees
// later writes, and its own writes reach the exporter.
core_js::wasm::GlobalCell exported_global(const Instance& inst, const std::string& field) {
  for (const auto& e : inst.module.exports)
    if (e.kind == 3 && e.name == field && e.index < inst.globals.size()) return inst.globals[e.index];
  return nullptr;
}

// The export's index is not consulted, because an instance holds a single table. The pointer is
// shared, so importer and exporter work on the same slots.
std::shared_ptr<core_js::wasm::Table> exported_table(const Instance& inst, const std::string& field) {
  for (const auto& e : inst.module.exports)
    if (e.kind == 1 && e.name == field) return inst.table;
  return nullptr;
}

// As with tables, the single memory of the instance is returned and shared with the importer.
std::shared_ptr<core_js::wasm::Memory> exported_memory(const Instance& inst, const std::string& field) {
  for (const auto& e : inst.module.exports)
    if (e.kind == 2 && e.name == field) return inst.mem;
  return nullptr;
}

// Answers a function import by name, looking the module up in registered_ at the time of the call.
// Both running instances, through call_import, and the start function of a module still being
// created, through the links set up in load, end here.
exec::Result<std::vector<Val>> Suite::call_named_import(const core_js::wasm::FuncImport& imp, const Instance* caller,
                                                        std::vector<Val> args) {
  // The prefix is enough here: load has already compared the import with the exact names and types
  // in spectest_func, and none of those functions returns a value.
  if (imp.module == "spectest" && imp.field.starts_with("print")) return std::vector<Val>{};
  auto it = registered_.find(imp.module);
  if (it == registered_.end()) return std::unexpected("wasm: unknown import " + imp.module + "." + imp.field);
  Instance& other = *it->second;
  // A module can be registered under the very name it imports from. The lookup then finds the
  // caller itself, and the call is refused because it could recurse into the same import without
  // end.
  if (&other == caller) return std::unexpected(std::string("wasm: re-entrant import"));
  const auto func = other.export_func(imp.field);
  if (!func) return std::unexpected("wasm: unknown import " + imp.module + "." + imp.field);
  return exec::call(other, *func, std::move(args), imports_of(other));
}

exec::Result<std::vector<Val>> Suite::call_import(Instance& inst, std::uint32_t index, std::vector<Val> args) {
  if (index >= inst.module.func_imports.size()) return std::unexpected(std::string("wasm: bad import"));
  return call_named_import(inst.module.func_imports[index], &inst, std::move(args));
}

// Decodes a module, resolves its imports in the order functions, globals, memory, table, and
// instantiates it. An import that cannot be resolved ends the load before any code of the module
// runs. The caller decides whether the result becomes current_ or gets a name.
exec::Result<std::shared_ptr<Instance>> Suite::load(const std::string& filename) {
  auto bytes = read_file(dir_ / filename);
  // This message lacks the "wasm: " prefix on purpose of the checks in run_file: an assert_trap
  // whose file is missing then counts as a wrong failure, not as the expected trap.
  if (!bytes) return std::unexpected("cannot read " + filename);
  auto module = core_js::wasm::decode::decode(*bytes);
  if (!module) return std::unexpected(module.error());
  // Imports linked before the segments and the start function run: the
  // globals of "spectest" and of registered modules, and function calls
  // answered by the registered modules.
  core_js::wasm::Links links;
  // Every import must name an export of its kind and type.
  for (const auto& imp : module->func_imports) {
    const core_js::wasm::FuncType* want = module->type_at(imp.type_index);
    std::optional<core_js::wasm::FuncType> have;
    if (imp.module == "spectest") have = spectest_func(imp.field);
    else if (auto it = registered_.find(imp.module); it != registered_.end()) have = it->second->export_sig(imp.field);
    // A missing export, a bad type index and a different signature are all refused alike. Types
    // must be equal: an import of print_i32 declared with an i64 parameter does not link.
    if (!have || !want || have->params != want->params || have->results != want->results)
      return std::unexpected("wasm: incompatible import " + imp.module + "." + imp.field);
  }
  // Imported globals come first in the module's global index space, so `globals[i]` describes
  // import `i`. The cells must be pushed in the same order.
  for (std::size_t i = 0; i < module->global_imports.size(); ++i) {
    const auto& imp = module->global_imports[i];
    core_js::wasm::GlobalCell cell;
    // Stays false for "spectest", whose globals are immutable.
    bool mutable_ = false;
    if (imp.module == "spectest") {
      cell = spectest_global(imp.field);
    } else if (auto it = registered_.find(imp.module); it != registered_.end()) {
      cell = exported_global(*it->second, imp.field);
      // The cell carries only a type and a value, so mutability has to be read from the exporter's
      // declaration.
      for (const auto& e : it->second->module.exports)
        if (e.kind == 3 && e.name == imp.field && e.index < it->second->module.globals.size())
          mutable_ = it->second->module.globals[e.index].mutable_;
    }
    // Mutability must agree in both directions: a mutable i32 import of global_i32 is refused
    // although the type fits.
    if (!cell || cell->type != module->globals[i].type || mutable_ != module->globals[i].mutable_)
      return std::unexpected("wasm: incompatible import " + imp.module + "." + imp.field);
    links.globals.push_back(cell);
  }
  if (const auto& imp = module->memory_import) {
    if (imp->module == "spectest" && imp->field == "memory") {
      // The suite's host memory: one page, at most two.
      if (!spectest_memory_) {
        spectest_memory_ = std::make_shared<core_js::wasm::Memory>();
        spectest_memory_->bytes.assign(core_js::wasm::PAGE_BYTES, 0);
        spectest_memory_->max = 2;
      }
      links.memory = spectest_memory_;
    } else if (auto it = registered_.find(imp->module); it != registered_.end()) {
      links.memory = exported_memory(*it->second, imp->field);
    }
    // Reached with no memory when the module is not registered, or when it has no memory export of
    // that name.
    if (!links.memory) return std::unexpected("wasm: unknown import " + imp->module + "." + imp->field);
  }
  if (const auto& imp = module->table_import) {
    if (imp->module == "spectest" && imp->field == "table") {
      // The suite's host table: ten empty slots, at most twenty.
      if (!spectest_table_) {
        spectest_table_ = std::make_shared<core_js::wasm::Table>();
        spectest_table_->elems.resize(10);
        spectest_table_->max = 20;
      }
      links.table = spectest_table_;
    } else if (auto it = registered_.find(imp->module); it != registered_.end()) {
      links.table = exported_table(*it->second, imp->field);
    }
    if (!links.table) return std::unexpected("wasm: unknown import " + imp->module + "." + imp->field);
  }
  // The module is moved into Instance::create below, so the callback needs its own copy of the
  // import list.
  const auto func_imports = module->func_imports;
  links.imports = [this, func_imports](std::uint32_t index, std::vector<Val> args) -> exec::Result<std::vector<Val>> {
    if (index >= func_imports.size()) return std::unexpected(std::string("wasm: bad import"));
    // There is no caller to name yet: the instance is still being built and is not registered, so
    // it cannot be found as its own import.
    return call_named_import(func_imports[index], nullptr, std::move(args));
  };
  std::optional<Instance> partial;
  links.partial = &partial;
  std::uint64_t steps = 0;
  auto inst = Instance::create(std::move(*module), &steps, STEP_BUDGET, &links);
  if (!inst) {
    // Instantiation can fail after the module has already placed references to its functions in a
    // shared table. Keeping the partial instance under its uid lets other modules still call those
    // functions.
    if (partial) {
      auto kept = std::make_shared<Instance>(std::move(*partial));
      by_uid_[kept->uid] = kept;
    }
    return std::unexpected(inst.error());
  }
  // The instance moves to its final heap address before anything refers to it; the import
  // callbacks made later hold plain references.
  auto shared = std::make_shared<Instance>(std::move(*inst));
  by_uid_[shared->uid] = shared;
  return shared;
}

// Carries out one action: "get" reads an exported global, and any other type calls an exported
// function. Errors raised here, such as a missing export, have no "wasm: " prefix, so run_file
// does not take them for traps.
exec::Result<std::vector<Val>> Suite::act(const json& action) {
  auto inst = target(action);
  if (!inst) return std::unexpected(std::string("no module"));
  const std::string field = action.value("field", "");
  if (action.value("type", "") == "get") {
    auto v = exported_global(*inst, field);
    if (!v) return std::unexpected("no global " + field);
    return std::vector<Val>{*v};
  }
  std::vector<Val> args;
  for (const auto& a : action.value("args", json::array())) {
    auto t = type_named(a.value("type", ""));
    if (!t) return std::unexpected("unsupported argument type " + a.value("type", ""));
    // The JSON writes values as unsigned decimal bit patterns, floats included: an i32 of -1 is
    // "4294967295" and an f32 of 1.0 is "1065353216".
    args.push_back({*t, std::stoull(a["value"].get<std::string>())});
  }
  const auto func = inst->export_func(field);
  if (!func) return std::unexpected("no export " + field);
  // The count starts at zero for each action, so one long call does not use up the budget of the
  // next.
  std::uint64_t steps = 0;
  return exec::call(*inst, *func, std::move(args), imports_of(*inst), {&steps, STEP_BUDGET});
}

// Whether a result matches an expected value of the JSON: bit for bit, NaN
// classes by their bit pattern.
bool matches(const Val& got, const json& expected) {
  auto t = type_named(expected.value("type", ""));
  if (!t || got.type != *t) return false;
  const std::string value = expected.value("value", "");
  // The mask drops the sign, so either sign is accepted. A canonical NaN must then equal the quiet
  // pattern exactly, while an arithmetic one needs at least those bits. For f32, 0xFFC00000 passes
  // both tests, and 0x7FC00001 passes only the arithmetic one.
  if (value == "nan:canonical" || value == "nan:arithmetic") {
    const std::uint64_t quiet = *t == ValType::F32 ? 0x7FC00000u : 0x7FF8000000000000ull;
    const std::uint64_t mask = *t == ValType::F32 ? 0x7FFFFFFFu : 0x7FFFFFFFFFFFFFFFull;
    const std::uint64_t bits = got.bits & mask;
    return value == "nan:canonical" ? bits == quiet : (bits & quiet) == quiet;
  }
  // Comparing bits and not numbers tells 0.0 from -0.0, which for f32 are 0 and 2147483648.
  std::uint64_t want = std::stoull(value);
  std::uint64_t have = got.bits;
  // Only the low half carries a 32-bit value, so the upper half of the cell takes no part in the
  // comparison.
  if (*t == ValType::I32 || *t == ValType::F32) want &= 0xFFFFFFFFu, have &= 0xFFFFFFFFu;
  return want == have;
}

// Runs the commands in file order, since each may depend on modules loaded or registered before
// it. A command leaves `failure` empty to pass; the tally at the end of the loop sorts the others
// into departed and failed. Skipped commands leave the loop early and reach neither.
Counts Suite::run_file(const std::filesystem::path& json_path) {
  Counts c;
  file_ = json_path.stem().string();
  dir_ = json_path.parent_path();
  // Names, registrations and shared host objects from the previous file must not satisfy the
  // imports of this one.
  modules_.clear();
  named_.clear();
  registered_.clear();
  current_.reset();
  spectest_memory_.reset();
  spectest_table_.reset();
  by_uid_.clear();
  // A file that cannot be opened reads as empty input, which the parser rejects, so it is also
  // counted as one failure.
  std::ifstream in(json_path);
  json doc;
  try {
    doc = json::parse(in);
  } catch (const std::exception& e) {
    std::cerr << file_ << ": cannot parse: " << e.what() << "\n";
    ++c.failed;
    return c;
  }
  for (const auto& cmd : doc.value("commands", json::array())) {
    const std::string type = cmd.value("type", "");
    const int line = cmd.value("line", 0);
    std::string failure;
    // The key starts as the line and becomes the export name when the command has an action with a
    // field. The tally still tries the line separately, so a departure may use either form.
    std::string key = "@" + std::to_string(line);
    const auto action_key = [&](const json& a) {
      if (a.contains("field")) key = a["field"].get<std::string>();
    };
    if (type == "module") {
      auto loaded = load(cmd.value("filename", ""));
      if (!loaded) {
        failure = "module failed: " + loaded.error();
        // Without this, the commands that follow would run against the previous module and could
        // pass or fail for the wrong reason.
        current_.reset();
      } else {
        current_ = *loaded;
        modules_.push_back(current_);
        if (cmd.contains("name")) named_[cmd["name"].get<std::string>()] = current_;
      }
    } else if (type == "register") {
      std::shared_ptr<Instance> inst = current_;
      // Without a name, the current module is registered. An unknown name is a failure, not a
      // reason to use the current one.
      if (cmd.contains("name")) {
        auto it = named_.find(cmd["name"].get<std::string>());
        inst = it == named_.end() ? nullptr : it->second;
      }
      if (!inst) failure = "register: no module";
      else registered_[cmd.value("as", "")] = inst;
    } else if (type == "action") {
      action_key(cmd["action"]);
      // Returned values are ignored; the command fails only when the action does.
      auto r = act(cmd["action"]);
      if (!r) failure = "action failed: " + r.error();
    } else if (type == "assert_return") {
      action_key(cmd["action"]);
      auto r = act(cmd["action"]);
      const auto& expected = cmd.value("expected", json::array());
      if (!r) {
        failure = "failed: " + r.error();
      } else if (r->size() != expected.size()) {
        failure = "got " + std::to_string(r->size()) + " results";
      } else {
        // The loop runs to the end, so with several mismatches the message shows the last one.
        for (std::size_t i = 0; i < r->size(); ++i)
          if (!matches((*r)[i], expected[i]))
            failure = "got " + show((*r)[i]) + ", expected " + expected[i].dump();
      }
    } else if (type == "assert_trap" || type == "assert_exhaustion") {
      exec::Result<std::vector<Val>> r;
      if (cmd.contains("action")) {
        action_key(cmd["action"]);
        r = act(cmd["action"]);
      } else {
        // Without an action, the trap must come from instantiating the module. A successful load
        // is turned into an empty result so that the check below sees it as a missing trap.
        auto loaded = load(cmd.value("filename", ""));
        if (loaded) r = std::vector<Val>{};
        else r = std::unexpected(loaded.error());
      }
      // Exhaustion needs the exact call stack message. A plain trap accepts any error with the
      // "wasm: " prefix, and the expected text is printed but not compared.
      if (r) failure = "no trap (expected " + cmd.value("text", "") + ")";
      else if (type == "assert_exhaustion" && r.error() != core_js::wasm::CALL_STACK_EXHAUSTED)
        failure = "wrong failure: " + r.error();
      else if (!r.error().starts_with("wasm: ")) failure = "wrong failure: " + r.error();
    } else if (type == "assert_uninstantiable" || type == "assert_malformed" || type == "assert_invalid" ||
               type == "assert_unlinkable") {
      if (cmd.value("module_type", "binary") != "binary") {
        ++c.skipped;
        continue;
      }
      auto bytes = read_file(dir_ / cmd.value("filename", ""));
      if (!bytes) {
        failure = "cannot read module";
      } else if (type == "assert_malformed" || type == "assert_invalid") {
        // Malformed and invalid modules must both be refused by the decoder alone, before any
        // linking. Any decoding error passes, whatever its wording.
        if (core_js::wasm::decode::decode(*bytes)) failure = "decoded (expected " + cmd.value("text", "") + ")";
      } else if (type == "assert_unlinkable") {
        // Decoding is tried first because load reports decoding and linking errors through the
        // same result, and only a linking error should pass here.
        auto module = core_js::wasm::decode::decode(*bytes);
        if (!module) failure = "did not decode: " + module.error();
        else if (auto inst = load(cmd.value("filename", ""))) failure = "linked (expected " + cmd.value("text", "") + ")";
      } else {
        // The separate decode again rules out the wrong kind of error. load then really
        // instantiates the module, so a partial instance it leaves behind stays reachable for
        // later commands.
        auto module = core_js::wasm::decode::decode(*bytes);
        if (!module) failure = "did not decode: " + module.error();
        else if (auto inst = load(cmd.value("filename", ""))) failure = "instantiated";
      }
    } else {
      ++c.skipped;  // anything newer
      continue;
    }
    // An empty message is a pass even if the command is listed as a departure. A failure is looked
    // up by key, by line and by "*", which covers the whole file.
    if (failure.empty()) {
      ++c.passed;
    } else if (departures.contains(file_ + " " + key) || departures.contains(file_ + " @" + std::to_string(line)) ||
               departures.contains(file_ + " *")) {
      ++c.departed;
      if (verbose) std::cerr << file_ << ":" << line << " (" << key << ") departure: " << failure << "\n";
    } else {
      ++c.failed;
      std::cerr << file_ << ":" << line << " (" << key << ") " << type << " " << failure << "\n";
    }
  }
  return c;
}

// Runs one export outside the suite, with no registered modules and no step limit passed here.
// Returns 2 for wrong usage, 1 when reading, decoding, instantiating or calling fails, and 0 after
// printing the results.
int run_one(int argc, char** argv, bool timed) {
  if (argc < 4) {
    std::cerr << "usage: wasm-suite --run FILE.wasm EXPORT [ARG...]\n";
    return 2;
  }
  auto bytes = read_file(argv[2]);
  if (!bytes) {
    std::cerr << "wasm-suite: cannot read " << argv[2] << "\n";
    return 1;
  }
  auto module = core_js::wasm::decode::decode(*bytes);
  if (!module) {
    std::cerr << module.error() << "\n";
    return 1;
  }
  auto inst = Instance::create(std::move(*module));
  if (!inst) {
    std::cerr << inst.error() << "\n";
    return 1;
  }
  auto sig = inst->export_sig(argv[3]);
  if (!sig) {
    std::cerr << "wasm: no export " << argv[3] << "\n";
    return 1;
  }
  std::vector<Val> args;
  for (std::size_t i = 0; i < sig->params.size(); ++i) {
    // Arguments start at argv[4]. Parameters without one become zero, and surplus arguments are
    // ignored.
    const char* text = 4 + static_cast<int>(i) < argc ? argv[4 + i] : "0";
    switch (sig->params[i]) {
      // Base 0 also accepts a 0x prefix. Parsing as signed 64 bits and then narrowing lets both -1
      // and 0xFFFFFFFF give the same i32.
      case ValType::I32: args.push_back(Val::i32(static_cast<std::uint32_t>(std::stoll(text, nullptr, 0)))); break;
      case ValType::I64: args.push_back(Val::i64(static_cast<std::uint64_t>(std::stoll(text, nullptr, 0)))); break;
      case ValType::F32: args.push_back(Val::f32(std::stof(text))); break;
      case ValType::F64: args.push_back(Val::f64(std::stod(text))); break;
    }
  }
  // An export that calls an import fails with this message, since this mode has nothing to answer
  // it with.
  const exec::ImportFn refuse = [](std::uint32_t, std::vector<Val>) -> exec::Result<std::vector<Val>> {
    return std::unexpected(std::string("wasm: imports are not bound"));
  };
  // std::clock counts processor time, and the two readings enclose only the call, so decoding and
  // instantiation are left out.
  const std::clock_t started = std::clock();
  auto results = exec::call(*inst, *inst->export_func(argv[3]), std::move(args), refuse);
  const std::clock_t ended = std::clock();
  if (timed) std::fprintf(stderr, "cpu_ms %.1f\n", 1000.0 * static_cast<double>(ended - started) / CLOCKS_PER_SEC);
  if (!results) {
    std::cerr << results.error() << "\n";
    return 1;
  }
  for (const Val& v : *results) std::cout << show(v) << "\n";
  return 0;
}

// Reads the list into "FILE KEY" strings, the form run_file builds for its lookups. An unreadable
// list ends the program, because going on without it would report each listed failure as a new
// one.
std::set<std::string> read_departures(const char* path) {
  std::set<std::string> out;
  std::ifstream in(path);
  if (!in) {
    std::cerr << "wasm-suite: cannot read " << path << "\n";
    std::exit(2);
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The rule after the bar is optional: without a bar, `find` gives npos and substr takes the
    // whole line. "i32 add | reason" is stored as "i32 add".
    const std::size_t bar = line.find('|');
    std::string head = line.substr(0, bar);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    std::istringstream words(head);
    std::string file, key;
    words >> file >> key;
    // A line with a file but no key is dropped; covering a whole file takes an explicit "*".
    if (!file.empty() && !key.empty()) out.insert(file + " " + key);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The single-run modes are recognised only as the first argument.
  if (argc > 1 && std::strcmp(argv[1], "--run") == 0) return run_one(argc, argv, false);
  if (argc > 1 && std::strcmp(argv[1], "--run-timed") == 0) return run_one(argc, argv, true);
  Suite suite;
  // Negative means that no floor was given.
  long floor = -1;
  std::set<std::string> whole;
  std::vector<std::filesystem::path> files;
  // All arguments are read before any file runs, so options may also follow the file names.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--departures" && i + 1 < argc) suite.departures = read_departures(argv[++i]);
    else if (a == "--floor" && i + 1 < argc) floor = std::stol(argv[++i]);
    else if (a == "--whole" && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      for (std::string name; std::getline(list, name, ',');) whole.insert(name);
    } else if (a == "-v") suite.verbose = true;
    else files.emplace_back(a);
  }
  Counts total;
  bool ok = true;
  for (const auto& f : files) {
    const Counts c = suite.run_file(f);
    const std::string name = f.stem().string();
    std::cout << name << ": " << c.passed << " passed, " << c.failed << " failed, " << c.skipped << " skipped\n";
    // A file listed here may not rely on departures: even a failure that is excused elsewhere
    // breaks it.
    if (whole.contains(name) && (c.failed || c.departed)) {
      std::cerr << name << ": must pass whole\n";
      ok = false;
    }
    total.passed += c.passed, total.failed += c.failed, total.skipped += c.skipped, total.departed += c.departed;
  }
  if (!suite.departures.empty()) std::cout << "departures: " << total.departed << " listed failures\n";
  std::cout << total.passed << " passed, " << total.failed << " failed, " << total.skipped << " skipped\n";
  // A floor demands both enough passes and no unlisted failure: with a floor of 100, 120 passed
  // and 1 failed still exits with 1. Without a floor, failures are printed but do not change the
  // exit status.
  if (floor >= 0 && (total.passed < floor || total.failed > 0)) ok = false;
  return ok ? 0 : 1;
}
