#pragma once
// The register form of a function body that the interpreter runs when it can:
// every operand lives in a numbered 64-bit slot of the call's frame (the
// parameters and locals first, then one slot per operand-stack height), each
// instruction names its source and destination slots, branch targets are
// instruction indices, and reads of locals and small constants are folded into
// the instructions that use them. Bodies whose operand types or stack heights
// do not check out are not translated; the tagged interpreter runs them.
#include <cstdint>
#include <memory>
#include <vector>

#include "core_js/wasm/wasm.h"

namespace core_js::wasm::fast {

enum class FOp : std::uint16_t {
  Unreachable,
  Jump,          // imm: target (all targets are offsets from the jump once translated)
  JumpIfZero,    // a: condition slot, imm: target
  JumpIfNonZero, // a: condition slot, imm: target
  BrTable,       // a: index slot, imm: entry count; the entries follow, one Jump each (the default last)
  Copy,          // d <- a
  Const,         // d <- imm
  Return,        // a: first result slot (0: the results are in place), b: result count
  Call,          // b: function index, a: the callee's place in the module's functions (past the end for an
                 // import), d: first argument slot (the callee's frame base)
  CallIndirect,  // b: type index, a: table index slot, d: first argument slot
  GlobalGet,     // d, b: global index
  GlobalSet,     // a, b: global index
  Load,          // d, a: address slot, b: k, imm: offset, code: opcode
  Store,         // a: address slot, b: value slot, d: k, imm: offset, code: opcode
  StoreConst,    // a: address slot, b: k, d: offset, imm: the value, code: opcode
  MemorySize,    // d
  MemoryGrow,    // d, a
  Select,        // d <- c != 0 ? a : b, with c in imm
  NumGeneric,    // d <- op(a[, b]), code: opcode, types in ta/tb
  MiscGeneric,   // d <- 0xFC op(a[, b[, c in imm]]), code: sub-opcode; operand count in tb
  // Loads and stores of the common widths, each its own instruction. The
  // address of every load and store is (a + k) wrapped to 32 bits, plus the
  // offset: k is an i32.add of a constant folded into the access (0 when
  // none), held in b by loads and constant stores and in d by stores.
  Load32,        // i32.load, f32.load
  Load64,        // i64.load, f64.load
  Load8U,        // i32.load8_u, i64.load8_u
  Load8S,        // i32.load8_s
  Store32,       // i32.store, f32.store, i64.store32
  Store64,       // i64.store, f64.store
  Store8,        // i32.store8, i64.store8
  StoreConst32,
  StoreConst64,
  StoreConst8,
};
// Numeric instructions evaluated in place and i32 comparisons fused with the
// conditional jump that tests them. The codes follow the forms above densely,
// so that one table dispatches every instruction:
// - num_code(op): d <- a op b, for opcodes 0x45 to 0xC4;
// - imm_code(op): d <- a op imm, for the i32 opcodes 0x46 to 0x78;
// - br_code / bri_code(op): jump to d when a op b (a op imm) holds, and
//   nbr_code / nbri_code(op) when it does not, for 0x46 to 0x4F.
static_assert(static_cast<std::uint16_t>(FOp::StoreConst8) < 32, "the instruction forms stay below the numeric codes");
constexpr std::uint16_t num_code(std::uint8_t op) { return static_cast<std::uint16_t>(32 + (op - 0x45)); }
constexpr std::uint16_t imm_code(std::uint8_t op) { return static_cast<std::uint16_t>(160 + (op - 0x46)); }
constexpr std::uint16_t br_code(std::uint8_t op) { return static_cast<std::uint16_t>(211 + (op - 0x46)); }
constexpr std::uint16_t bri_code(std::uint8_t op) { return static_cast<std::uint16_t>(221 + (op - 0x46)); }
constexpr std::uint16_t nbr_code(std::uint8_t op) { return static_cast<std::uint16_t>(231 + (op - 0x46)); }
constexpr std::uint16_t nbri_code(std::uint8_t op) { return static_cast<std::uint16_t>(241 + (op - 0x46)); }
inline constexpr std::uint16_t FIRST_FUSED = 211;

struct FInstr {
  FOp op = FOp::Unreachable;
  std::uint8_t code = 0;
  ValType ta = ValType::I32, tb = ValType::I32;
  std::uint32_t d = 0, a = 0, b = 0;
  std::uint64_t imm = 0;
  // Where the run loop's code for this instruction starts, from the loop's
  // first label; set by the interpreter before it first runs the code.
  std::int32_t h = 0;
};

struct Code {
  std::vector<FInstr> code;
  std::vector<ValType> local_types;   // the parameters, then the declared locals
  std::uint32_t frame_slots = 0;      // locals and the deepest operand stack, at least two past the locals
  std::uint32_t param_count = 0, local_count = 0;  // local_count includes the parameters
};

// The register form of the function, or null when the body does not check out
// (the tagged interpreter then runs it as it is).
std::shared_ptr<Code> compile(const Module& m, const Func& f, const FuncType& type);

// Whether the opcode has a num_code or an imm_code form.
bool is_fast_num(std::uint8_t op);
bool is_fast_num_imm(std::uint8_t op);

}  // namespace core_js::wasm::fast
