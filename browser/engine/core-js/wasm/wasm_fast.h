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
  Jump,          // imm: target
  JumpIfZero,    // a: condition slot, imm: target
  JumpIfNonZero, // a: condition slot, imm: target
  BrTable,       // a: index slot, b: table position (targets, the default last)
  Copy,          // d <- a
  Const,         // d <- imm
  Return,        // a: first result slot, b: result count
  Call,          // b: function index, d: first argument slot (the callee's frame base)
  CallIndirect,  // b: type index, a: table index slot, d: first argument slot
  GlobalGet,     // d, b: global index
  GlobalSet,     // a, b: global index
  Load,          // d, a: address slot, imm: offset, code: opcode
  Store,         // a: address slot, b: value slot, imm: offset, code: opcode
  MemorySize,    // d
  MemoryGrow,    // d, a
  Select,        // d <- c != 0 ? a : b, with c in imm
  NumGeneric,    // d <- op(a[, b]), code: opcode, types in ta/tb
  MiscGeneric,   // d <- 0xFC op(a[, b[, c in imm]]), code: sub-opcode; operand count in tb
};
// Numeric instructions evaluated in place: NUM_BASE + opcode (d <- a op b) and,
// for i32 operations with a constant second operand, IMM_BASE + opcode
// (d <- a op imm).
inline constexpr std::uint16_t NUM_BASE = 256;
inline constexpr std::uint16_t IMM_BASE = 512;
// i32 comparisons fused with the conditional jump that uses them: jump to d
// when a op b holds (BR_BASE + opcode), when a op imm holds (BRI_BASE), and
// when they do not (NBR_BASE, NBRI_BASE).
inline constexpr std::uint16_t BR_BASE = 768;
inline constexpr std::uint16_t BRI_BASE = 1024;
inline constexpr std::uint16_t NBR_BASE = 1280;
inline constexpr std::uint16_t NBRI_BASE = 1536;

struct FInstr {
  FOp op = FOp::Unreachable;
  std::uint8_t code = 0;
  ValType ta = ValType::I32, tb = ValType::I32;
  std::uint32_t d = 0, a = 0, b = 0;
  std::uint64_t imm = 0;
};

struct Code {
  std::vector<FInstr> code;
  std::vector<std::uint32_t> tables;  // br_table targets, each table followed by its default
  std::vector<ValType> local_types;   // the parameters, then the declared locals
  std::uint32_t frame_slots = 0;      // locals and the deepest operand stack
};

// The register form of the function, or null when the body does not check out
// (the tagged interpreter then runs it as it is).
std::shared_ptr<const Code> compile(const Module& m, const Func& f, const FuncType& type);

// Whether the opcode has a NUM_BASE or an IMM_BASE form.
bool is_fast_num(std::uint8_t op);
bool is_fast_num_imm(std::uint8_t op);

}  // namespace core_js::wasm::fast
