#pragma once
// The WebAssembly module model: value and function types, pre-decoded
// instructions, function records, the decoded module, runtime values and the
// instance that owns a module with its memory and globals.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/shared.h"
#include "core_js/values/heap_budget.h"

namespace core_js::wasm {

namespace fast {
struct Code;
}

// The engine's bounds, checked before anything is allocated.
inline constexpr std::uint64_t MAX_LOCALS = 50'000;         // declared locals of one function
inline constexpr std::uint64_t MAX_TABLE_SLOTS = 10'000'000;  // table length reached by element segments
inline constexpr std::uint64_t MAX_PAGES = 65'536;            // declared memory limits
inline constexpr std::uint64_t ENGINE_MAX_PAGES = 16'384;     // memory of one instance (1 GiB)
inline constexpr std::uint64_t PAGE_BYTES = 65'536;
inline constexpr std::uint32_t EMPTY_SLOT = 0xFFFFFFFF;

enum class ValType : std::uint8_t { I32, I64, F32, F64 };

struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;
};

// The instruction forms, in declaration order.
enum class Op : std::uint8_t {
  Unreachable,
  Nop,
  Block,         // a: end index, code: result count, params: parameter count
  Loop,          // a: own index, params: parameter count (the branch arity)
  If,            // a: end index, b: else target, code: result count, params: parameter count
  Else,
  End,
  Br,            // a: depth
  BrIf,          // a: depth
  BrTable,       // a: position in the body's depth lists, b: default depth
  Return,
  Call,          // a: function index
  CallIndirect,  // a: type index
  Drop,
  Select,
  LocalGet,      // a: index
  LocalSet,
  LocalTee,
  GlobalGet,
  GlobalSet,
  Mem,           // a: offset, b: alignment exponent, code: the opcode byte 0x28 to 0x3E
  MemorySize,
  MemoryGrow,
  I32Const,      // b: the value's 32 bits
  I64Const,      // b: the value
  F32Const,      // b: the bit pattern
  F64Const,      // b: the bit pattern
  Num,           // code: the opcode byte 0x45 to 0xC4
  Misc,          // a: the 0xFC sub-opcode, b: the data segment of memory.init and data.drop
};

// One pre-decoded instruction, a fixed-size record.
struct Instr {
  Op op = Op::Nop;
  std::uint8_t code = 0;
  std::uint16_t params = 0;  // parameter count of a block type
  std::uint32_t a = 0;
  std::uint64_t b = 0;
};

// A function body: its instructions, the depth lists of its `br_table`s and
// the block types of its `block`, `loop` and `if` instructions in order (-1 no
// value, -2 - t one result of ValType t, a type index otherwise).
struct Body {
  std::vector<Instr> code;
  std::vector<std::vector<std::uint32_t>> tables;
  std::vector<std::int64_t> block_types;
};

// A run of declared locals of one type.
struct LocalDecl {
  std::uint32_t count = 0;
  ValType type = ValType::I32;
};

struct Func {
  // The local declarations as written (runs, so that a small body cannot
  // expand into a large list at decode time) and their total, the parameters
  // not included; each call expands them into its frame.
  std::vector<LocalDecl> locals;
  std::uint32_t local_count = 0;
  std::shared_ptr<const Body> body;
  std::uint32_t type_index = 0;
  std::uint32_t func_index = 0;
  // The register form of the body, made at the first call (null when the
  // body does not check out and runs tagged).
  mutable std::shared_ptr<const fast::Code> fast;
  mutable bool fast_tried = false;
};

struct ImportName {
  std::string module;
  std::string field;
};

struct FuncImport {
  std::string module;
  std::string field;
  std::uint32_t type_index = 0;
};

// A constant expression: a constant, or `global.get` of an imported global
// (read when the module is instantiated).
struct ConstExpr {
  std::int64_t value = 0;
  std::optional<std::uint32_t> global;
  ValType type = ValType::I32;  // a constant's type (a global.get has its global's)
};

struct Global {
  std::int64_t init = 0;
  std::optional<std::uint32_t> init_global;  // initialised from this (imported) global
  ValType init_type = ValType::I32;          // the type of a constant initialiser
  ValType type = ValType::I32;
  bool mutable_ = false;
};

struct Export {
  std::string name;
  std::uint8_t kind = 0;
  std::uint32_t index = 0;
};

struct DataSegment {
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint32_t> offset_global;  // the offset is this global's value
};

// An active element segment: function indices written into the table at
// instantiation, at a constant offset or at an (imported) global's value.
struct ElemSegment {
  std::uint32_t offset = 0;
  std::optional<std::uint32_t> offset_global;
  std::vector<std::uint32_t> funcs;
};

struct Module {
  std::vector<FuncType> types;
  std::vector<FuncImport> func_imports;
  std::uint32_t imported_funcs = 0;
  std::vector<Func> funcs;
  // The table, declared or imported, and its limits.
  bool has_table = false;
  std::uint32_t table_min = 0;
  std::optional<std::uint32_t> table_max;
  std::optional<ImportName> table_import;
  std::vector<ElemSegment> elems;
  bool has_memory = false;
  std::uint32_t memory_min = 0;
  std::optional<std::uint32_t> memory_max;
  std::optional<ImportName> memory_import;
  std::vector<Global> globals;
  std::vector<ImportName> global_imports;
  std::vector<Export> exports;
  std::optional<std::uint32_t> start;
  std::vector<DataSegment> data;
  // Every data segment, passive ones included, and the data count section's value.
  std::uint32_t data_segments = 0;
  std::optional<std::uint32_t> data_count;
  // Offsets of active segments that are constants of another type than i32.
  bool bad_offset_type = false;

  // The function record with that function index, or null.
  const Func* find_func(std::uint32_t func_index) const;
  // The type at the index, or null.
  const FuncType* type_at(std::uint32_t type_index) const;
};

// One runtime value: its tag and its bits (an F32 in the low 32 bits).
struct Val {
  ValType type = ValType::I32;
  std::uint64_t bits = 0;

  static Val i32(std::uint32_t v) { return {ValType::I32, v}; }
  static Val i64(std::uint64_t v) { return {ValType::I64, v}; }
  static Val f32_bits(std::uint32_t v) { return {ValType::F32, v}; }
  static Val f64_bits(std::uint64_t v) { return {ValType::F64, v}; }
  static Val f32(float f);
  static Val f64(double d);
  bool operator==(const Val&) const = default;
};

// The message of a call stopped by the script engine's step budget.
inline constexpr std::string_view STEP_LIMIT_MESSAGE = "execution step limit exceeded";
inline constexpr std::string_view CALL_STACK_EXHAUSTED = "wasm: call stack exhausted";

// A table slot: a function of some instance (its uid and function index, with
// its type for the checks of call_indirect), or nothing (owner 0).
struct FuncRef {
  std::uint64_t owner = 0;
  std::uint32_t func = EMPTY_SLOT;
  std::shared_ptr<const FuncType> sig;
  bool empty() const { return owner == 0; }
};

// A table of function references, shared by the instance that defines it, the
// instances that import it and the script objects over it.
struct Table {
  std::vector<FuncRef> elems;
  std::optional<std::uint32_t> max;
  // table.grow: the old length, or -1 past the maximum or the engine's bound.
  std::int64_t grow(std::uint64_t delta, const FuncRef& init = {});
};

// A linear memory, shared by the instance that defines it, the instances that
// import it and the script objects over it.
struct Memory {
  // The bytes live in a shared cell, so that a script ArrayBuffer can be a view
  // of the live memory rather than a copy; `bytes` is that cell's vector.
  Memory() : store(core_base::Shared<std::vector<std::uint8_t>>::make()), bytes(*store.borrow_mut()) {}
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  core_base::Shared<std::vector<std::uint8_t>> store;
  std::vector<std::uint8_t>& bytes;
  std::optional<std::uint32_t> max;  // in pages
  // The capacity as counted toward the thread's script heap: memory that would
  // pass its limit is refused (a failed instantiation, -1 from memory.grow).
  vm::HeapShare counted;
  // Bumped by every successful memory.grow, a zero delta included: a script
  // buffer handed out before it is stale and is detached.
  std::uint64_t generation = 0;

  std::uint64_t pages() const { return bytes.size() / PAGE_BYTES; }
  // memory.grow: the old page count, or -1 when the delta would pass the
  // maximum, the engine limit, the script heap limit or what can be allocated.
  std::int64_t grow(std::uint64_t delta_pages);
};

class Instance;

// A global's storage, shared between the instance that defines or imports it
// and the script objects over it.
using GlobalCell = std::shared_ptr<Val>;

// What the embedder links into a new instance before its segments and its
// start function run: the imported globals' cells in import order (a missing
// or null cell gets a fresh zero), the imported memory (used in place of one of
// the module's own), and the answer to the start function's calls of imported
// functions (none: they are refused).
struct Links {
  std::vector<GlobalCell> globals;
  std::shared_ptr<Memory> memory;
  std::shared_ptr<Table> table;
  std::function<std::expected<std::vector<Val>, std::string>(std::uint32_t, std::vector<Val>)> imports;
  // When set, an instantiation whose start function fails leaves the instance
  // here: functions its segments wrote into a shared table stay callable.
  std::optional<Instance>* partial = nullptr;
};

class Instance {
 public:
  Module module;
  std::shared_ptr<Memory> mem = std::make_shared<Memory>();
  std::shared_ptr<Table> table = std::make_shared<Table>();
  std::vector<GlobalCell> globals;
  // This instance's identity in table slots: unique in the thread, never 0.
  std::uint64_t uid = 0;

  // A reference to one of this instance's functions (imported ones included).
  FuncRef ref(std::uint32_t func_index) const;
  // Writes the module's element segments into the table in order; false, with
  // nothing written, when one does not fit.
  bool write_elems();

  std::vector<std::uint8_t>& memory() { return mem->bytes; }
  const std::vector<std::uint8_t>& memory() const { return mem->bytes; }
  Val& global(std::size_t i) { return *globals[i]; }

  // A new instance of the module: memory, globals, data and element segments,
  // then the start function, which stops once `steps` passes `step_limit` when
  // a counter is given. Defined with the interpreter.
  static std::expected<Instance, std::string> create(Module module, std::uint64_t* steps = nullptr,
                                                     std::uint64_t step_limit = 0, const Links* links = nullptr);
  // The export's signature: the first export of kind 0 with that name.
  std::optional<FuncType> export_sig(std::string_view name) const;
  // The function index of that export.
  std::optional<std::uint32_t> export_func(std::string_view name) const;
  // Writes the bytes at the start of memory, extending it to their length, then
  // the data segments that fit again. False (nothing changed) when the bytes
  // exceed the engine's memory limit.
  bool seed_memory(std::span<const std::uint8_t> bytes);
  // memory.grow on the instance's memory.
  std::int64_t grow(std::uint64_t delta_pages) { return mem->grow(delta_pages); }
};

}  // namespace core_js::wasm
