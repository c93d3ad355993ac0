// The natives behind the "__wasm_" globals. Instances live in a per-thread
// table by id; an export call takes its instance out of the table while it
// runs and puts it back on every path.
#include "core_js/wasm/wasm_api.h"

#include <bit>
#include <cmath>
#include <limits>

#include "core_base/debug_text.h"
#include "core_js/builtins/bytes.h"
#include "core_js/values/bigint.h"
#include "core_js/values/value_access.h"
#include "core_js/values/vm.h"
#include "core_js/wasm/wasm_decode.h"

namespace core_js::wasm::api {

std::vector<std::optional<Instance>>& instances() {
  thread_local std::vector<std::optional<Instance>> INSTANCES;
  return INSTANCES;
}

std::vector<std::vector<Value>>& import_fns() {
  thread_local std::vector<std::vector<Value>> IMPORT_FNS;
  return IMPORT_FNS;
}

namespace {

constexpr std::uint64_t START_STEP_LIMIT = 50'000'000;

const Value& arg(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

std::size_t id_of(const Value& v) {
  const std::uint64_t index = bytes::to_index(v);
  return index > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                         : static_cast<std::size_t>(index);
}

Instance* find(const Value& id) {
  auto& table = instances();
  const std::size_t i = id_of(id);
  if (i >= table.size() || !table[i]) return nullptr;
  return &*table[i];
}

std::vector<Value> elements(const Value& v) {
  if (!v.is_array()) return {};
  return *v.array_data().borrow();
}

Value pair(const std::string& a, const std::string& b) {
  return Value::array({Value::string(std::string_view(a)), Value::string(std::string_view(b))});
}

// A script number as a wasm value of the type.
Val number_to_val(double d, ValType type) {
  switch (type) {
    case ValType::I32: {
      // ToInt32: the integer part modulo 2^32; NaN and the infinities give 0.
      if (!std::isfinite(d)) return Val::i32(0);
      const double m = std::fmod(std::trunc(d), 4294967296.0);
      return Val::i32(static_cast<std::uint32_t>(static_cast<std::int64_t>(m < 0 ? m + 4294967296.0 : m)));
    }
    case ValType::I64: return Val::i64(static_cast<std::uint64_t>(bytes::saturating_int64(d)));
    case ValType::F32: return Val::f32(static_cast<float>(d));
    case ValType::F64: return Val::f64(d);
  }
  return {};
}

Value val_to_script(const Val& v) {
  double d = 0;
  switch (v.type) {
    case ValType::I32: return Value::number(static_cast<double>(static_cast<std::int32_t>(v.bits)));
    case ValType::I64: return Value::bigint(static_cast<__int128>(static_cast<std::int64_t>(v.bits)));
    case ValType::F32: d = std::bit_cast<float>(static_cast<std::uint32_t>(v.bits)); break;
    case ValType::F64: d = std::bit_cast<double>(v.bits); break;
  }
  return Value::number(std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : d);
}

Value error(std::string_view ctor, std::string_view message) {
  const Value text = Value::string(message);
  return vm::make_error(ctor, std::span<const Value>(&text, 1));
}

}  // namespace

NativeResult validate(const Value&, std::span<const Value> args) {
  const auto bytes = bytes::bytes_of(arg(args, 0)).value_or(bytes::ByteVector{});
  return Value::boolean(decode::decode(bytes).has_value());
}

NativeResult instantiate(const Value&, std::span<const Value> args) {
  const auto bytes = bytes::bytes_of(arg(args, 0));
  if (!bytes) return Value::number(-1);
  auto module = decode::decode(*bytes);
  if (!module) return Value::number(-1);
  // The start function runs under a step budget of its own, the size of the
  // script engine's, so an endless start loop ends the instantiation.
  std::uint64_t steps = 0;
  auto inst = Instance::create(std::move(*module), &steps, START_STEP_LIMIT);
  if (!inst) return Value::number(-1);
  auto& table = instances();
  const std::size_t id = table.size();
  table.emplace_back(std::move(*inst));
  auto& fns = import_fns();
  if (fns.size() <= id) fns.resize(id + 1);
  return Value::number(static_cast<double>(id));
}

NativeResult export_names(const Value&, std::span<const Value> args) {
  std::vector<Value> names;
  if (const Instance* inst = find(arg(args, 0)))
    for (const Export& e : inst->module.exports)
      if (e.kind == 0) names.push_back(Value::string(std::string_view(e.name)));
  return Value::array(std::move(names));
}

NativeResult has_memory(const Value&, std::span<const Value> args) {
  const Instance* inst = find(arg(args, 0));
  return Value::boolean(inst && (inst->module.memory_min != 0 || !inst->module.data.empty()));
}

NativeResult memory(const Value&, std::span<const Value> args) {
  const Instance* inst = find(arg(args, 0));
  return bytes::make_array_buffer(inst ? inst->memory() : bytes::ByteVector{});
}

NativeResult import_names(const Value&, std::span<const Value> args) {
  std::vector<Value> names;
  if (const Instance* inst = find(arg(args, 0)))
    for (const FuncImport& i : inst->module.func_imports) names.push_back(pair(i.module, i.field));
  return Value::array(std::move(names));
}

NativeResult bind_imports(const Value&, std::span<const Value> args) {
  const std::size_t id = id_of(arg(args, 0));
  auto& fns = import_fns();
  // Ids name instances, so a bind beyond the table names none and keeps nothing.
  if (id >= instances().size()) return Value();
  if (fns.size() <= id) fns.resize(id + 1);
  fns[id] = elements(arg(args, 1));
  return Value();
}

NativeResult global_import_names(const Value&, std::span<const Value> args) {
  std::vector<Value> names;
  if (const Instance* inst = find(arg(args, 0)))
    for (const ImportName& i : inst->module.global_imports) names.push_back(pair(i.module, i.field));
  return Value::array(std::move(names));
}

NativeResult set_import_globals(const Value&, std::span<const Value> args) {
  Instance* inst = find(arg(args, 0));
  if (!inst) return Value();
  const std::vector<Value> values = elements(arg(args, 1));
  const std::size_t n =
      std::min({inst->module.global_imports.size(), inst->globals.size(), values.size(), inst->module.globals.size()});
  for (std::size_t i = 0; i < n; ++i) *inst->globals[i] = number_to_val(values[i].to_number(), inst->module.globals[i].type);
  return Value();
}

NativeResult memory_import_name(const Value&, std::span<const Value> args) {
  const Instance* inst = find(arg(args, 0));
  if (!inst || !inst->module.memory_import) return Value::array({});
  return pair(inst->module.memory_import->module, inst->module.memory_import->field);
}

NativeResult seed_memory(const Value&, std::span<const Value> args) {
  const auto bytes = bytes::bytes_of(arg(args, 1)).value_or(bytes::ByteVector{});
  if (Instance* inst = find(arg(args, 0))) inst->seed_memory(bytes);
  return Value();
}

NativeResult grow(const Value&, std::span<const Value> args) {
  Instance* inst = find(arg(args, 0));
  if (!inst) return Value::number(-1);
  const double d = arg(args, 1).to_number();
  const double delta = std::isnan(d) || d <= 0 ? 0 : d >= 4294967295.0 ? 4294967295.0 : std::trunc(d);
  return Value::number(static_cast<double>(inst->grow(static_cast<std::uint64_t>(delta))));
}

NativeResult export_list(const Value&, std::span<const Value> args) {
  std::vector<Value> out;
  if (const Instance* inst = find(arg(args, 0)))
    for (const Export& e : inst->module.exports) {
      double params = 0;
      if (e.kind == 0) {
        if (auto sig = exec::sig_of(*inst, e.index)) params = static_cast<double>(sig->params.size());
      } else if (e.kind == 3 && e.index < inst->module.globals.size()) {
        params = inst->module.globals[e.index].mutable_ ? 1 : 0;
      }
      out.push_back(Value::array({Value::string(std::string_view(e.name)), Value::number(e.kind),
                                  Value::number(e.index), Value::number(params)}));
    }
  return Value::array(std::move(out));
}

NativeResult global_get(const Value&, std::span<const Value> args) {
  const Instance* inst = find(arg(args, 0));
  const std::uint64_t i = bytes::to_index(arg(args, 1));
  if (!inst || i >= inst->globals.size()) return Value();
  return val_to_script(*inst->globals[i]);
}

NativeResult global_set(const Value&, std::span<const Value> args) {
  Instance* inst = find(arg(args, 0));
  const std::uint64_t i = bytes::to_index(arg(args, 1));
  if (!inst || i >= inst->globals.size()) return Value();
  Val& cell = *inst->globals[i];
  const Value& v = arg(args, 2);
  if (cell.type == ValType::I64) {
    if (!v.is_bigint()) return std::unexpected(error("TypeError", "wasm: an i64 global takes a BigInt"));
    cell = Val::i64(bigint::low_u64(v));
  } else {
    cell = number_to_val(v.to_number(), cell.type);
  }
  return Value();
}

NativeResult link_global(const Value&, std::span<const Value> args) {
  Instance* inst = find(arg(args, 0));
  const Instance* from = find(arg(args, 2));
  const std::uint64_t i = bytes::to_index(arg(args, 1)), j = bytes::to_index(arg(args, 3));
  if (inst && from && i < inst->globals.size() && j < from->globals.size() &&
      inst->globals[i]->type == from->globals[j]->type)
    inst->globals[i] = from->globals[j];
  return Value();
}

NativeResult link_memory(const Value&, std::span<const Value> args) {
  Instance* inst = find(arg(args, 0));
  const Instance* from = find(arg(args, 1));
  if (!inst || !from || inst == from) return Value();
  inst->mem = from->mem;
  // The importing module's data segments are written into the shared memory.
  for (const DataSegment& seg : inst->module.data)
    if (static_cast<std::uint64_t>(seg.offset) + seg.bytes.size() <= inst->mem->bytes.size())
      std::copy(seg.bytes.begin(), seg.bytes.end(), inst->mem->bytes.begin() + seg.offset);
  return Value();
}

NativeResult table_list(const Value&, std::span<const Value> args) {
  std::vector<Value> out;
  if (const Instance* inst = find(arg(args, 0)))
    for (std::uint32_t f : inst->module.table) out.push_back(Value::number(f == EMPTY_SLOT ? -1.0 : f));
  return Value::array(std::move(out));
}

std::expected<Value, Value> call_with_js_imports(std::span<const Value> args, const CallScript& call_script,
                                                 exec::Budget budget) {
  const std::size_t id = id_of(arg(args, 0));
  const std::string name = arg(args, 1).display_string();
  std::optional<Instance> inst;
  {
    auto& table = instances();
    if (id < table.size()) inst.swap(table[id]);
  }
  if (!inst) return std::unexpected(error("RuntimeError", "wasm: no such instance"));
  // Puts the instance back into its slot on every path.
  struct PutBack {
    std::size_t id;
    std::optional<Instance>& inst;
    ~PutBack() { instances()[id] = std::move(inst); }
  } put_back{id, inst};

  const auto sig = inst->export_sig(name);
  if (!sig) return std::unexpected(error("RuntimeError", "wasm: no export " + core_base::debug_quoted(name)));
  const std::vector<Value> given = elements(arg(args, 2));
  std::vector<Val> params;
  params.reserve(sig->params.size());
  for (std::size_t i = 0; i < sig->params.size(); ++i) {
    const Value& v = i < given.size() ? given[i] : arg({}, 0);
    if (sig->params[i] == ValType::I64) {
      if (!v.is_bigint()) return std::unexpected(error("TypeError", "wasm: i64 argument requires a BigInt"));
      params.push_back(Val::i64(bigint::low_u64(v)));
    } else {
      params.push_back(number_to_val(v.to_number(), sig->params[i]));
    }
  }
  std::vector<Value> bound;
  if (id < import_fns().size()) bound = import_fns()[id];
  std::vector<std::vector<ValType>> import_results;
  for (const FuncImport& fi : inst->module.func_imports) {
    const FuncType* t = inst->module.type_at(fi.type_index);
    import_results.push_back(t ? t->results : std::vector<ValType>{});
  }
  std::optional<Value> thrown;
  const exec::ImportFn imports = [&](std::uint32_t index,
                                     std::vector<Val> values) -> exec::Result<std::vector<Val>> {
    const Value* fn = index < bound.size() ? &bound[index] : nullptr;
    if (!fn || (fn->kind() != value_access::ValueKind::Function && fn->kind() != value_access::ValueKind::Native))
      return std::unexpected(std::string("wasm: JS-imported function is not callable"));
    std::vector<Value> script_args;
    script_args.reserve(values.size());
    for (const Val& v : values) script_args.push_back(val_to_script(v));
    auto result = call_script(*fn, script_args);
    if (!result) {
      thrown = std::move(result.error());
      return std::unexpected(std::string("wasm: JS import threw"));
    }
    static const std::vector<ValType> NONE;
    const std::vector<ValType>& types = index < import_results.size() ? import_results[index] : NONE;
    if (types.empty()) return std::vector<Val>{};
    if (types[0] == ValType::I64) {
      if (!result->is_bigint()) {
        // As converting the result to a BigInt would: a TypeError for the caller.
        thrown = error("TypeError", "wasm: JS import must return a BigInt for an i64 result");
        return std::unexpected(std::string("wasm: JS import must return a BigInt for an i64 result"));
      }
      return std::vector<Val>{Val::i64(bigint::low_u64(*result))};
    }
    return std::vector<Val>{number_to_val(result->to_number(), types[0])};
  };
  const std::uint32_t func_index = *inst->export_func(name);
  auto results = exec::call(*inst, func_index, std::move(params), imports, budget);
  if (!results) {
    if (thrown) return std::unexpected(std::move(*thrown));
    if (results.error() == STEP_LIMIT_MESSAGE) return std::unexpected(vm::exc(STEP_LIMIT_MESSAGE));
    return std::unexpected(error("RuntimeError", results.error()));
  }
  if (results->empty()) return Value();
  if (results->size() == 1) return val_to_script(results->front());
  // Several results come back as an array, in order.
  std::vector<Value> values;
  for (const Val& v : *results) values.push_back(val_to_script(v));
  return Value::array(std::move(values));
}

}  // namespace core_js::wasm::api
