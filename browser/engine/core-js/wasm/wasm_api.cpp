// The natives behind the "__wasm_" globals. Instances live in a per-thread
// table by id; an export call holds its instance while it runs, and a call
// back into the instance from inside that call runs on the same one.
#include "core_js/wasm/wasm_api.h"

#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core_base/debug_text.h"
#include "core_js/builtins/bytes.h"
#include "core_js/values/bigint.h"
#include "core_js/values/value_access.h"
#include "core_js/values/vm.h"
#include "core_js/wasm/wasm_decode.h"

namespace core_js::wasm::api {

// An instance's id is its index here, so entries must keep their places. An empty entry reads as
// no instance.
std::vector<std::shared_ptr<Instance>>& instances() {
  thread_local std::vector<std::shared_ptr<Instance>> INSTANCES;
  return INSTANCES;
}

// The outer index is the instance id, the inner one the position of the import in the module's
// func_imports.
std::vector<std::vector<Value>>& import_fns() {
  thread_local std::vector<std::vector<Value>> IMPORT_FNS;
  return IMPORT_FNS;
}

namespace {

constexpr std::uint64_t START_STEP_LIMIT = 50'000'000;

// A missing argument reads as undefined, so the natives below need not check how many they were
// given.
const Value& arg(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

// Clamped rather than cast: where size_t has 32 bits, a cast would turn 4294967296 into 0 and name
// the first instance.
std::size_t id_of(const Value& v) {
  const std::uint64_t index = bytes::to_index(v);
  return index > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                         : static_cast<std::size_t>(index);
}

// The pointer is borrowed from the table and lasts only while the entry does. Code that runs wasm
// must hold the shared_ptr instead, as run_instance does.
Instance* find(const Value& id) {
  auto& table = instances();
  const std::size_t i = id_of(id);
  if (i >= table.size() || !table[i]) return nullptr;
  return table[i].get();
}

// The list is copied out, so a script that changes the array later does not disturb a loop over
// it. Anything but an array gives an empty list.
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
      // fmod keeps the sign, so negatives are shifted up by 2^32: -1 becomes 4294967295, and
      // 4294967297 becomes 1. The result is below 2^32, which makes the casts exact.
      const double m = std::fmod(std::trunc(d), 4294967296.0);
      return Val::i32(static_cast<std::uint32_t>(static_cast<std::int64_t>(m < 0 ? m + 4294967296.0 : m)));
    }
    case ValType::I64: return Val::i64(static_cast<std::uint64_t>(bytes::saturating_int64(d)));
    case ValType::F32: return Val::f32(static_cast<float>(d));
    case ValType::F64: return Val::f64(d);
  }
  return {};
}

// Integers come back signed: i32 bits 0xFFFFFFFF give -1. An i64 becomes a BigInt because a double
// cannot hold each 64-bit integer exactly.
Value val_to_script(const Val& v) {
  double d = 0;
  switch (v.type) {
    case ValType::I32: return Value::number(static_cast<double>(static_cast<std::int32_t>(v.bits)));
    case ValType::I64: return Value::bigint(static_cast<__int128>(static_cast<std::int64_t>(v.bits)));
    case ValType::F32: d = std::bit_cast<float>(static_cast<std::uint32_t>(v.bits)); break;
    case ValType::F64: d = std::bit_cast<double>(v.bits); break;
  }
  // A wasm NaN may carry arbitrary payload bits. They are replaced by one quiet NaN, so bits
  // computed by a module do not reach the script value's word.
  return Value::number(std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : d);
}

Value error(std::string_view ctor, std::string_view message) {
  const Value text = Value::string(message);
  return vm::make_error(ctor, std::span<const Value>(&text, 1));
}

// Each instance's memory and table by id, reachable while a call into the
// instance has it out of the table (an imported function reading or growing
// them), and the ids by instance uid (the owners of table slots).
struct Parts {
  std::shared_ptr<Memory> mem;
  std::shared_ptr<Table> table;
  // The instance's uid and the types of its functions, so that a slot
  // reference to them can be made while the instance runs.
  std::uint64_t uid = 0;
  // Indexed by function index, imports included. An entry is null when the function's type was not
  // found, and ref_from refuses such a function.
  std::shared_ptr<const std::vector<std::shared_ptr<const FuncType>>> sigs;
};

std::vector<Parts>& parts() {
  thread_local std::vector<Parts> PARTS;
  return PARTS;
}

std::unordered_map<std::uint64_t, std::size_t>& ids_by_uid() {
  thread_local std::unordered_map<std::uint64_t, std::size_t> IDS;
  return IDS;
}

// Must run again whenever an instance's memory or table is replaced, as link_memory and link_table
// do. Otherwise the fallback in memory_at and table_at would hand out the old one.
void remember(std::size_t id, const Instance& inst) {
  auto& all = parts();
  if (all.size() <= id) all.resize(id + 1);
  // Linking changes no function types, so the list made for the same uid is kept. A fresh entry
  // has no list and gets one built whatever its uid.
  auto sigs = all[id].uid == inst.uid ? all[id].sigs : nullptr;
  if (!sigs) {
    auto made = std::make_shared<std::vector<std::shared_ptr<const FuncType>>>();
    const std::size_t total = inst.module.imported_funcs + inst.module.funcs.size();
    for (std::size_t f = 0; f < total; ++f) {
      auto sig = exec::sig_of(inst, static_cast<std::uint32_t>(f));
      made->push_back(sig ? std::make_shared<const FuncType>(std::move(*sig)) : nullptr);
    }
    sigs = std::move(made);
  }
  all[id] = Parts{inst.mem, inst.table, inst.uid, std::move(sigs)};
  ids_by_uid()[inst.uid] = id;
}

// The instance itself is asked first; the remembered parts answer when its table entry is empty or
// gone. The result shares ownership, so the memory outlives a change to either table during use.
std::shared_ptr<Memory> memory_at(const Value& id) {
  if (Instance* inst = find(id)) return inst->mem;
  const std::size_t i = id_of(id);
  const auto& all = parts();
  return i < all.size() ? all[i].mem : nullptr;
}

// Works as memory_at does. Null means an unknown id or an instance without a table.
std::shared_ptr<Table> table_at(const Value& id) {
  if (Instance* inst = find(id)) return inst->table;
  const std::size_t i = id_of(id);
  const auto& all = parts();
  return i < all.size() ? all[i].table : nullptr;
}

// The instance id that owns a table slot's function.
std::optional<std::size_t> owner_id(const FuncRef& ref) {
  // Slots name their owner by uid, which is mapped to the id script knows. An owner that is no
  // longer in the map gives nothing, like an empty slot.
  const auto& ids = ids_by_uid();
  const auto it = ids.find(ref.owner);
  if (ref.empty() || it == ids.end()) return std::nullopt;
  return it->second;
}

std::size_t add_instance(Instance inst) {
  auto& table = instances();
  const std::size_t id = table.size();
  // The parts are recorded before the instance is moved from below. The id is the index the
  // push_back is about to fill.
  remember(id, inst);
  table.push_back(std::make_shared<Instance>(std::move(inst)));
  auto& fns = import_fns();
  if (fns.size() <= id) fns.resize(id + 1);
  return id;
}

// A table slot's reference from script: null or (owner instance id, function
// index); nothing for anything else.
std::optional<FuncRef> ref_from(const Value& owner, const Value& func) {
  // A null or undefined owner is a valid request for an empty slot, which differs from nullopt,
  // the answer for a bad reference.
  if (owner.is_null() || owner.is_undefined()) return FuncRef{};
  const std::size_t id = id_of(owner);
  const auto& all = parts();
  const std::uint64_t index = bytes::to_index(func);
  // The tests run in order: the id must be in range before its entry is read, and the index must
  // be in range before its type is.
  if (id >= all.size() || !all[id].sigs || index >= all[id].sigs->size() || !(*all[id].sigs)[index])
    return std::nullopt;
  // The reference shares the remembered type instead of copying it, and carries the uid, not the
  // id.
  return FuncRef{all[id].uid, static_cast<std::uint32_t>(index), (*all[id].sigs)[index]};
}

// The script ArrayBuffer over a memory: the live bytes of the memory as it was
// at one generation. A grow (of any delta) makes it stale; a stale one is
// detached before script runs again, and the next read makes a new one.
struct BufferView {
  // Weak, so that a cached view does not keep the memory itself alive. It also tells whether the
  // map key still means the same memory.
  std::weak_ptr<Memory> mem;
  // The memory's generation when the buffer was made; a different value now means that the memory
  // has grown since.
  std::uint64_t generation = 0;
  bytes::BufferId id = 0;
  Value buffer;
};

// Keyed by address, which a later memory may reuse after the first is freed. A lookup must
// therefore go through sync_view, which compares the weak pointer too.
std::unordered_map<const Memory*, BufferView>& views() {
  thread_local std::unordered_map<const Memory*, BufferView> VIEWS;
  return VIEWS;
}

// Detaches the memory's script buffer when the memory grew since it was made:
// its byteLength reads 0 and it lets go of the storage.
void sync_view(const Memory& mem) {
  auto& all = views();
  auto it = all.find(&mem);
  if (it == all.end()) return;
  // A view is current only when it belongs to this very memory and the generation matches. The
  // address alone proves neither.
  if (it->second.mem.lock().get() == &mem && it->second.generation == mem.generation) return;
  // If the entry was left by a dead memory at the same address, the lock gives null. The entry is
  // then dropped without detaching anything from the new memory's store.
  if (it->second.mem.lock().get() == &mem && bytes::detach_shared(it->second.id, mem.store))
    vm::obj_set(*it->second.buffer.props().borrow_mut(), std::string_view("byteLength"), Value::number(0));
  all.erase(it);
}

Value buffer_of(const std::shared_ptr<Memory>& mem) {
  // Stale entries go first, so an entry found below belongs to this memory at its present
  // generation.
  sync_view(*mem);
  auto& all = views();
  if (auto it = all.find(mem.get()); it != all.end()) {
    // Still the live view, unless the buffer table was emptied since.
    const auto held = bytes::find(it->second.id);
    // Handing back the cached value keeps the buffer's identity: two reads with no grow between
    // them give script the same object.
    if (held && held->ptr_eq(mem->store)) return it->second.buffer;
    all.erase(it);
  }
  // Views of memories that are gone are dropped as the map grows.
  if (all.size() >= 64) std::erase_if(all, [](const auto& e) { return e.second.mem.expired(); });
  const bytes::BufferId id = bytes::store_shared(mem->store);
  Value buffer = bytes::make_array_buffer_over(id, mem->bytes.size());
  // The generation is stored with the view so that the next sync_view can tell whether a grow came
  // in between.
  all[mem.get()] = BufferView{mem, mem->generation, id, buffer};
  return buffer;
}

}  // namespace

// Empties the tables private to this source. instances() and import_fns() can be reached from
// outside and are left as they are.
void clear_tables() {
  views().clear();
  parts().clear();
  ids_by_uid().clear();
}

// An argument that holds no bytes is decoded as empty input, so the answer is a boolean and not an
// error.
NativeResult validate(const Value&, std::span<const Value> args) {
  const auto bytes = bytes::bytes_of(arg(args, 0)).value_or(bytes::ByteVector{});
  return Value::boolean(decode::decode(bytes).has_value());
}

// Answers the new instance's id, or -1 when the argument holds no bytes, the module does not
// decode or the instance cannot be created.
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
  return Value::number(static_cast<double>(add_instance(std::move(*inst))));
}

// Lists the function exports in module order. An unknown id gives an empty array.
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

// An unknown id gives an empty buffer. The lookup goes through memory_at, so an imported function
// can read the memory in the middle of a call.
NativeResult memory(const Value&, std::span<const Value> args) {
  const auto mem = memory_at(arg(args, 0));
  if (!mem) return bytes::make_array_buffer(bytes::ByteVector{});
  return buffer_of(mem);
}

// A memory made by script is an instance of an otherwise empty module. It shares the id space with
// real instances, so `memory`, `grow` and `link_memory` take its id as they are.
NativeResult memory_new(const Value&, std::span<const Value> args) {
  Module module;
  // Clamped before narrowing: a request of 4294967296 pages would otherwise wrap to 0, while here
  // it stays one above MAX_PAGES.
  module.memory_min = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes::to_index(arg(args, 0)), MAX_PAGES + 1));
  if (!arg(args, 1).is_undefined())
    module.memory_max = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes::to_index(arg(args, 1)), MAX_PAGES + 1));
  auto inst = Instance::create(std::move(module));
  if (!inst) return Value::number(-1);
  return Value::number(static_cast<double>(add_instance(std::move(*inst))));
}

// The order matters: bind_imports expects its functions at the same positions as these pairs.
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
  // Replaces the whole earlier list. A call already running keeps its own copy, so the change
  // shows from the next call on.
  fns[id] = elements(arg(args, 1));
  return Value();
}

NativeResult global_import_names(const Value&, std::span<const Value> args) {
  std::vector<Value> names;
  if (const Instance* inst = find(arg(args, 0)))
    for (const ImportName& i : inst->module.global_imports) names.push_back(pair(i.module, i.field));
  return Value::array(std::move(names));
}

// Value i goes to global i, which relies on the imported globals standing first. The count is the
// shortest of the four lists, so missing values leave the remaining globals as they were.
NativeResult set_import_globals(const Value&, std::span<const Value> args) {
  Instance* inst = find(arg(args, 0));
  if (!inst) return Value();
  const std::vector<Value> values = elements(arg(args, 1));
  const std::size_t n =
      std::min({inst->module.global_imports.size(), inst->globals.size(), values.size(), inst->module.globals.size()});
  // Written through the pointer into the cell, so an instance that shares this global through
  // link_global sees the new value too.
  for (std::size_t i = 0; i < n; ++i) *inst->globals[i] = number_to_val(values[i].to_number(), inst->module.globals[i].type);
  return Value();
}

// An empty array says that the module imports no memory; otherwise the pair holds the module and
// field names.
NativeResult memory_import_name(const Value&, std::span<const Value> args) {
  const Instance* inst = find(arg(args, 0));
  if (!inst || !inst->module.memory_import) return Value::array({});
  return pair(inst->module.memory_import->module, inst->module.memory_import->field);
}

NativeResult table_import_name(const Value&, std::span<const Value> args) {
  const Instance* inst = find(arg(args, 0));
  if (!inst || !inst->module.table_import) return Value::array({});
  return pair(inst->module.table_import->module, inst->module.table_import->field);
}

NativeResult seed_memory(const Value&, std::span<const Value> args) {
  const auto bytes = bytes::bytes_of(arg(args, 1)).value_or(bytes::ByteVector{});
  if (Instance* inst = find(arg(args, 0))) inst->seed_memory(bytes);
  return Value();
}

NativeResult grow(const Value&, std::span<const Value> args) {
  const auto mem = memory_at(arg(args, 0));
  if (!mem) return Value::number(-1);
  const double d = arg(args, 1).to_number();
  // NaN and negatives become 0, fractions are cut (2.9 gives 2) and large values stop at 2^32 - 1.
  // The cast below is undefined for a double outside the integer's range.
  const double delta = std::isnan(d) || d <= 0 ? 0 : d >= 4294967295.0 ? 4294967295.0 : std::trunc(d);
  const std::int64_t old = mem->grow(static_cast<std::uint64_t>(delta));
  // After a successful grow, even by 0, the old buffer is detached before script runs again. A
  // failed grow leaves the generation alone, so the buffer stays.
  sync_view(*mem);
  return Value::number(static_cast<double>(old));
}

// Each entry is [name, kind, index, extra]. The extra number is the parameter count for a
// function, 1 or 0 for a mutable or constant global, and 0 in the other cases.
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

// An unknown instance or an index out of range reads as undefined.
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
  // A reference to the cell itself, which linked instances may share, so that the assignment below
  // reaches all of them.
  Val& cell = *inst->globals[i];
  const Value& v = arg(args, 2);
  if (cell.type == ValType::I64) {
    if (!v.is_bigint()) return std::unexpected(error("TypeError", "wasm: an i64 global takes a BigInt"));
    cell = Val::i64(bigint::low_u64(v));
  } else {
    // Converted to the type the cell already has, so a set cannot change a global's type.
    cell = number_to_val(v.to_number(), cell.type);
  }
  return Value();
}

// Shares the cell instead of copying its value: a later global_set through either instance is seen
// by both. Indices out of range or differing types leave the global as it was.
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
  // Linking an instance to itself must stop here, since the loop below would write its data
  // segments over whatever the memory holds by now.
  if (!inst || !from || inst == from) return Value();
  inst->mem = from->mem;
  // Keeps the remembered memory in step with the instance, so that memory_at's fallback finds the
  // shared one.
  remember(id_of(arg(args, 0)), *inst);
  // The importing module's data segments are written into the shared memory.
  for (const DataSegment& seg : inst->module.data)
    if (static_cast<std::uint64_t>(seg.offset) + seg.bytes.size() <= inst->mem->bytes.size())
      std::copy(seg.bytes.begin(), seg.bytes.end(), inst->mem->bytes.begin() + seg.offset);
  return Value();
}

// Like memory_new, wraps the table in an instance of an otherwise empty module so that it gets an
// id. Failure gives -1.
NativeResult table_new(const Value&, std::span<const Value> args) {
  Module module;
  module.has_table = true;
  // The clamp to one past the maximum lets the next line see an oversized request; narrowing
  // 4294967296 directly would give 0 and pass.
  module.table_min = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes::to_index(arg(args, 0)), MAX_TABLE_SLOTS + 1));
  if (module.table_min > MAX_TABLE_SLOTS) return Value::number(-1);
  if (!arg(args, 1).is_undefined())
    module.table_max = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes::to_index(arg(args, 1)), 0xFFFFFFFFu));
  auto inst = Instance::create(std::move(module));
  if (!inst) return Value::number(-1);
  return Value::number(static_cast<double>(add_instance(std::move(*inst))));
}

NativeResult table_size(const Value&, std::span<const Value> args) {
  const auto t = table_at(arg(args, 0));
  return Value::number(t ? static_cast<double>(t->elems.size()) : 0);
}

// There are three kinds of answer: undefined for no table or an index out of range, null for a
// slot that is empty or whose owner is unknown, and otherwise [owner id, function index, parameter
// count].
NativeResult table_get(const Value&, std::span<const Value> args) {
  const auto t = table_at(arg(args, 0));
  const std::uint64_t i = bytes::to_index(arg(args, 1));
  if (!t || i >= t->elems.size()) return Value();
  const FuncRef& ref = t->elems[i];
  const auto owner = owner_id(ref);
  if (!owner) return Value::null();
  return Value::array({Value::number(static_cast<double>(*owner)), Value::number(ref.func),
                       Value::number(ref.sig ? static_cast<double>(ref.sig->params.size()) : 0)});
}

// False means that nothing was written: there is no table, the index is out of range, or the
// reference is bad. A null owner clears the slot.
NativeResult table_set(const Value&, std::span<const Value> args) {
  const auto t = table_at(arg(args, 0));
  const std::uint64_t i = bytes::to_index(arg(args, 1));
  const auto ref = ref_from(arg(args, 2), arg(args, 3));
  if (!t || i >= t->elems.size() || !ref) return Value::boolean(false);
  t->elems[i] = *ref;
  return Value::boolean(true);
}

// The new slots get the given reference, or stay empty for a null owner. Answers the old size, or
// -1 when the reference is bad or the limit is passed.
NativeResult table_grow(const Value&, std::span<const Value> args) {
  const auto t = table_at(arg(args, 0));
  const auto ref = ref_from(arg(args, 2), arg(args, 3));
  if (!t || !ref) return Value::number(-1);
  return Value::number(static_cast<double>(t->grow(bytes::to_index(arg(args, 1)), *ref)));
}

NativeResult link_table(const Value&, std::span<const Value> args) {
  Instance* inst = find(arg(args, 0));
  const auto from = table_at(arg(args, 1));
  if (!inst || !from) return Value::boolean(false);
  // Already linked: succeeding at once avoids writing the element segments again over slots that
  // may have changed since.
  if (from == inst->table) return Value::boolean(true);
  const Module& m = inst->module;
  // A declared maximum must be met by a table that has one no larger. An import of minimum 2 and
  // maximum 10 takes a table of 5 slots with maximum 8, but refuses the same table with no
  // maximum.
  if (from->elems.size() < m.table_min || (m.table_max && (!from->max || *from->max > *m.table_max)))
    return Value::boolean(false);
  // Kept alive here so that a failed link can put it back.
  const auto own = inst->table;
  inst->table = from;
  // The importing module's element segments are written into the shared
  // table; when one does not fit, nothing is and the link fails.
  if (!inst->write_elems()) {
    inst->table = own;
    return Value::boolean(false);
  }
  // Recorded after the segments went in, so a failed link leaves the remembered table unchanged.
  remember(id_of(arg(args, 0)), *inst);
  return Value::boolean(true);
}

// One native serves the table operations: the first argument names the operation and the rest are
// passed on as that operation's own arguments. An unknown name gives undefined.
NativeResult table_op(const Value& this_value, std::span<const Value> args) {
  const std::string op = arg(args, 0).display_string();
  // subspan(1) on an empty span is undefined behaviour, so an empty list is passed as it is.
  const std::span<const Value> rest = args.empty() ? args : args.subspan(1);
  if (op == "new") return table_new(this_value, rest);
  if (op == "size") return table_size(this_value, rest);
  if (op == "get") return table_get(this_value, rest);
  if (op == "set") return table_set(this_value, rest);
  if (op == "grow") return table_grow(this_value, rest);
  if (op == "link") return link_table(this_value, rest);
  if (op == "import") return table_import_name(this_value, rest);
  return Value();
}

namespace {

// Runs a function of the instance with its imports bound to script functions;
// a value the script threw lands in `thrown`.
exec::Result<std::vector<Val>> run_instance(std::size_t id, std::uint32_t func_index, std::vector<Val> params,
                                            const CallScript& call_script, exec::Budget budget,
                                            std::optional<Value>& thrown) {
  // Held for the call: the table may grow (an import instantiating a module)
  // or be emptied while it runs.
  std::shared_ptr<Instance> inst;
  {
    auto& table = instances();
    if (id < table.size()) inst = table[id];
  }
  if (!inst) return std::unexpected(std::string("wasm: no such instance"));
  // A copy, because script run by an import may bind other functions or grow the outer list
  // meanwhile. The pointers taken in the callback below point into this copy.
  std::vector<Value> bound;
  if (id < import_fns().size()) bound = import_fns()[id];
  std::vector<std::vector<ValType>> import_results;
  for (const FuncImport& fi : inst->module.func_imports) {
    const FuncType* t = inst->module.type_at(fi.type_index);
    // An import without a known type still gets an empty entry, which keeps the positions equal to
    // the import indices.
    import_results.push_back(t ? t->results : std::vector<ValType>{});
  }
  const exec::ImportFn imports = [&](std::uint32_t index,
                                     std::vector<Val> values) -> exec::Result<std::vector<Val>> {
    const Value* fn = index < bound.size() ? &bound[index] : nullptr;
    if (!fn || (fn->kind() != value_access::ValueKind::Function && fn->kind() != value_access::ValueKind::Native))
      return std::unexpected(std::string("wasm: JS-imported function is not callable"));
    // The script may read the memory: a buffer the module outgrew is detached first.
    sync_view(*inst->mem);
    std::vector<Value> script_args;
    script_args.reserve(values.size());
    for (const Val& v : values) script_args.push_back(val_to_script(v));
    auto result = call_script(*fn, script_args);
    if (!result) {
      // The script's own error value is kept aside, since the wasm error can carry only text. That
      // text serves to unwind the call, and call_with_js_imports hands the saved value to the
      // caller.
      thrown = std::move(result.error());
      return std::unexpected(std::string("wasm: JS import threw"));
    }
    static const std::vector<ValType> NONE;
    const std::vector<ValType>& types = index < import_results.size() ? import_results[index] : NONE;
    // An import declared without results drops whatever the script function returned.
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
  auto results = exec::call(*inst, func_index, std::move(params), imports, budget);
  // The module may have grown its memory without calling an import, so the buffer is checked once
  // more before control returns to script. This happens after a failed call as well.
  sync_view(*inst->mem);
  return results;
}

}  // namespace

// Takes the instance id, the function and an array of arguments. It resolves the signature,
// converts the arguments by it, runs the function and turns the results or the failure back into
// script values.
std::expected<Value, Value> call_with_js_imports(std::span<const Value> args, const CallScript& call_script,
                                                 exec::Budget budget) {
  const std::size_t id = id_of(arg(args, 0));
  // The function: an export's name, or a function index (a table slot's).
  const bool by_index = arg(args, 1).is_number();
  const std::string name = by_index ? std::string() : arg(args, 1).display_string();
  // Used just to resolve the function and its signature. run_instance looks the id up again and
  // holds the instance for the run.
  const Instance* inst = find(arg(args, 0));
  if (!inst) return std::unexpected(error("RuntimeError", "wasm: no such instance"));
  std::optional<std::uint32_t> func_index;
  std::optional<FuncType> sig;
  if (by_index) {
    // Clamped before narrowing, so that a huge index cannot wrap round to a small one that names a
    // real function.
    func_index = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes::to_index(arg(args, 1)), EMPTY_SLOT));
    if (auto s = exec::sig_of(*inst, *func_index)) sig = std::move(*s);
  } else {
    func_index = inst->export_func(name);
    sig = inst->export_sig(name);
  }
  if (!sig || !func_index)
    return std::unexpected(error("RuntimeError", "wasm: no export " + core_base::debug_quoted(name)));
  const std::vector<Value> given = elements(arg(args, 2));
  std::vector<Val> params;
  params.reserve(sig->params.size());
  // The signature sets the count: extra arguments are ignored and missing ones read as undefined.
  // A missing i64 is therefore a TypeError, while a missing i32 becomes NaN and then 0.
  for (std::size_t i = 0; i < sig->params.size(); ++i) {
    const Value& v = i < given.size() ? given[i] : arg({}, 0);
    if (sig->params[i] == ValType::I64) {
      if (!v.is_bigint()) return std::unexpected(error("TypeError", "wasm: i64 argument requires a BigInt"));
      params.push_back(Val::i64(bigint::low_u64(v)));
    } else {
      params.push_back(number_to_val(v.to_number(), sig->params[i]));
    }
  }
  // Declared ahead of the foreign scope, whose callback refers to it. Nested runs write to the
  // same place, so an error thrown under another instance reaches this caller too.
  std::optional<Value> thrown;
  // A table slot holding another instance's function runs that instance.
  const exec::ForeignScope foreign([&](const FuncRef& ref, std::vector<Val> values) -> exec::Result<std::vector<Val>> {
    // The owner is looked up at the time of the call, so a slot whose owner has left the map fails
    // with an error.
    const auto owner = owner_id(ref);
    if (!owner) return std::unexpected(std::string("wasm: no such instance"));
    return run_instance(*owner, ref.func, std::move(values), call_script, budget, thrown);
  });
  auto results = run_instance(id, *func_index, std::move(params), call_script, budget, thrown);
  if (!results) {
    // The order matters: a saved script error comes with a wasm message of its own and must win
    // over it. The step limit is told apart by its text and raised through vm::exc, and what
    // remains becomes a RuntimeError.
    if (thrown) return std::unexpected(std::move(*thrown));
    if (results.error() == STEP_LIMIT_MESSAGE) return std::unexpected(vm::exc(STEP_LIMIT_MESSAGE));
    return std::unexpected(error("RuntimeError", results.error()));
  }
  // No result gives undefined and a single one is returned bare, without an array around it.
  if (results->empty()) return Value();
  if (results->size() == 1) return val_to_script(results->front());
  // Several results come back as an array, in order.
  std::vector<Value> values;
  for (const Val& v : *results) values.push_back(val_to_script(v));
  return Value::array(std::move(values));
}

}  // namespace core_js::wasm::api
