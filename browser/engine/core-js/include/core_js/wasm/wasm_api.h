#pragma once
// The script side of WebAssembly: the per-thread instance table and the
// natives behind the "__wasm_" globals that the WebAssembly prelude calls.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core_js/values/value_repr.h"
#include "core_js/wasm/wasm.h"
#include "core_js/wasm/wasm_exec.h"

namespace core_js::wasm::api {

using value_repr::NativeResult;

// INSTANCES: the thread's instances by id (ids from 0, never reused). A call
// into an instance holds it while it runs, so calls made from inside it (a
// script import calling an export, a shared table slot) reach the same one.
std::vector<std::shared_ptr<Instance>>& instances();
// IMPORT_FNS: the script values bound to each instance's function imports.
std::vector<std::vector<Value>>& import_fns();

// The twelve plain natives (this value, arguments).
NativeResult validate(const Value&, std::span<const Value> args);
NativeResult instantiate(const Value&, std::span<const Value> args);
NativeResult export_names(const Value&, std::span<const Value> args);
NativeResult has_memory(const Value&, std::span<const Value> args);
NativeResult memory(const Value&, std::span<const Value> args);
NativeResult import_names(const Value&, std::span<const Value> args);
NativeResult bind_imports(const Value&, std::span<const Value> args);
NativeResult global_import_names(const Value&, std::span<const Value> args);
NativeResult set_import_globals(const Value&, std::span<const Value> args);
NativeResult memory_import_name(const Value&, std::span<const Value> args);
NativeResult seed_memory(const Value&, std::span<const Value> args);
NativeResult grow(const Value&, std::span<const Value> args);
// (id): every export as [name, kind, index, n] in export order, n being a
// function's parameter count, 1 for a mutable global and otherwise 0.
NativeResult export_list(const Value&, std::span<const Value> args);
// (id, global index) -> the global's value; (id, global index, value) sets it.
NativeResult global_get(const Value&, std::span<const Value> args);
NativeResult global_set(const Value&, std::span<const Value> args);
// (id, global index, other id, its global index): the global becomes the other
// instance's global (one cell for both), when their types agree.
NativeResult link_global(const Value&, std::span<const Value> args);
// (id, other id): the instance uses the other instance's memory, its data
// segments written into it.
NativeResult link_memory(const Value&, std::span<const Value> args);
// (initial pages, maximum pages or undefined): a new instance that holds only
// a memory (a script-made WebAssembly.Memory), its id; -1 when it cannot be had.
NativeResult memory_new(const Value&, std::span<const Value> args);
// Empties (making them first) the thread's tables beside INSTANCES: the
// script buffers over memories, each instance's memory and table, and the
// instance ids by uid.
void clear_tables();
// Tables, by the id of an instance that holds one (its own or imported):
// (initial, maximum or undefined) -> a new instance holding only a table, its
// id (-1 when it cannot be had);
NativeResult table_new(const Value&, std::span<const Value> args);
// (id) -> the length;
NativeResult table_size(const Value&, std::span<const Value> args);
// (id, i) -> undefined past the end, null for an empty slot, else [owner
// instance id, function index, parameter count];
NativeResult table_get(const Value&, std::span<const Value> args);
// (id, i, owner id or null, function index) -> whether the slot was set;
NativeResult table_set(const Value&, std::span<const Value> args);
// (id, delta, owner id or null, function index) -> the old length or -1;
NativeResult table_grow(const Value&, std::span<const Value> args);
// (id, other id) -> whether the instance now uses the other's table (the
// limits agree), its element segments written into it;
NativeResult link_table(const Value&, std::span<const Value> args);
// (id) -> the table import's [module, field], or [] for none.
NativeResult table_import_name(const Value&, std::span<const Value> args);
// "__wasm_table" (operation, arguments...): the natives above by the names
// "new", "size", "get", "set", "grow", "link" and "import" (one global for all).
NativeResult table_op(const Value&, std::span<const Value> args);

// Calls a script function with `this` undefined: its result or its thrown value.
using CallScript = std::function<std::expected<Value, Value>(const Value& callee, std::span<const Value> args)>;

// "__wasm_call" (id, export name or function index, argument array), run by the interpreter's
// WasmCall intrinsic: the export's first result, undefined, or a value to throw.
// The budget is the script engine's step counter.
std::expected<Value, Value> call_with_js_imports(std::span<const Value> args, const CallScript& call_script,
                                                 exec::Budget budget);

}  // namespace core_js::wasm::api
