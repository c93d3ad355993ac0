// Translation of a decoded body into the register form. The translator keeps
// the operand stack as it will be at run time: each entry's type and where its
// value is (its own stack slot, a local still to be read, or a constant), so
// that local reads and constants fold into their users and a result meant for
// a local is written there directly. Control constructs settle every entry
// into its stack slot, so all paths into a label agree on where values are.
#include "wasm_fast.h"

#include <algorithm>
#include <optional>

#include "core_js/wasm/wasm_decode.h"

namespace core_js::wasm::fast {

namespace {

using decode::NumSig;
using decode::num_sig;

ValType load_type(std::uint8_t op) {
  switch (op) {
    case 0x28: case 0x2C: case 0x2D: case 0x2E: case 0x2F: return ValType::I32;
    case 0x2A: return ValType::F32;
    case 0x2B: return ValType::F64;
    default: return ValType::I64;
  }
}

ValType store_type(std::uint8_t op) {
  switch (op) {
    case 0x36: case 0x3A: case 0x3B: return ValType::I32;
    case 0x38: return ValType::F32;
    case 0x39: return ValType::F64;
    default: return ValType::I64;
  }
}

// The instruction of a load or store: its own for the common widths, the
// general one (which looks at the opcode) for the rest.
FOp load_form(std::uint8_t op) {
  switch (op) {
    case 0x28: case 0x2A: return FOp::Load32;
    case 0x29: case 0x2B: return FOp::Load64;
    case 0x2D: case 0x31: return FOp::Load8U;
    case 0x2C: return FOp::Load8S;
    default: return FOp::Load;
  }
}

FOp store_form(std::uint8_t op) {
  switch (op) {
    case 0x36: case 0x38: case 0x3E: return FOp::Store32;
    case 0x37: case 0x39: return FOp::Store64;
    case 0x3A: case 0x3C: return FOp::Store8;
    default: return FOp::Store;
  }
}

FOp store_const_form(std::uint8_t op) {
  switch (store_form(op)) {
    case FOp::Store32: return FOp::StoreConst32;
    case FOp::Store64: return FOp::StoreConst64;
    case FOp::Store8: return FOp::StoreConst8;
    default: return FOp::StoreConst;
  }
}

enum class Where : std::uint8_t { Slot, Local, Const };

struct Entry {
  ValType type = ValType::I32;
  Where where = Where::Slot;
  std::uint32_t local = 0;
  std::uint64_t imm = 0;
};

struct Ctl {
  Op kind = Op::Block;
  std::uint32_t height = 0;  // stack height below the construct's parameters
  std::vector<ValType> params, results;
  std::uint32_t loop_pc = 0;
  std::vector<std::uint32_t> fixups;        // jumps to the end
  std::optional<std::uint32_t> else_fixup;  // an if's jump to its else
  bool has_else = false;
  bool dead = false;  // the code reached so far in this construct is unreachable
};

class Translator {
 public:
  Translator(const Module& m, const Func& f, const FuncType& type) : m_(m), f_(f), type_(type) {}

  std::shared_ptr<Code> run();

 private:
  const Module& m_;
  const Func& f_;
  const FuncType& type_;
  Code out_;
  std::vector<Entry> stack_;
  std::vector<Ctl> ctl_;
  std::uint32_t L_ = 0;
  std::uint32_t max_height_ = 0;
  // The instruction that last wrote a fresh stack slot, which a following
  // local.set may redirect into the local.
  std::optional<std::uint32_t> producer_;
  std::size_t block_index_ = 0;  // the next entry of the body's block types
  std::uint32_t dead_depth_ = 0;  // constructs opened inside unreachable code
  bool done_dead_ = false;        // the function body itself became unreachable
  bool finished_ = false;

  std::uint32_t pc() const { return static_cast<std::uint32_t>(out_.code.size()); }
  std::uint32_t slot(std::size_t height) const { return L_ + static_cast<std::uint32_t>(height); }
  void emit(const FInstr& in) {
    out_.code.push_back(in);
    producer_.reset();
  }
  // Points the jump at `at` to `target` (a fused compare-and-jump keeps its
  // target in d, its immediate being the constant).
  void set_target(std::uint32_t at, std::uint32_t target) {
    FInstr& j = out_.code[at];
    if (static_cast<std::uint16_t>(j.op) >= FIRST_FUSED) j.d = target;
    else j.imm = target;
  }
  // When the condition on top was just computed by an i32 comparison or eqz,
  // takes that instruction back: the jump then evaluates it itself. The
  // comparison's operands sit in locals or above the remaining stack, so the
  // settling that follows cannot change them.
  std::optional<FInstr> take_compare() {
    if (stack_.empty() || stack_.back().where != Where::Slot || !producer_ || *producer_ != pc() - 1) return std::nullopt;
    const FInstr& last = out_.code.back();
    if (last.d != slot(stack_.size() - 1)) return std::nullopt;
    const std::uint16_t op = static_cast<std::uint16_t>(last.op);
    const bool cmp = (op >= num_code(0x45) && op <= num_code(0x4F)) || (op >= imm_code(0x46) && op <= imm_code(0x4F));
    if (!cmp) return std::nullopt;
    FInstr taken = last;
    out_.code.pop_back();
    producer_.reset();
    return taken;
  }
  // A jump on a taken comparison: when it holds (or, negated, when it does not).
  void emit_compare_jump(FInstr cmp, bool negate, std::uint32_t target) {
    const std::uint16_t op = static_cast<std::uint16_t>(cmp.op);
    if (op == num_code(0x45)) {  // eqz
      emit({negate ? FOp::JumpIfNonZero : FOp::JumpIfZero, 0, ValType::I32, ValType::I32, 0, cmp.a, 0, target});
      return;
    }
    FInstr j = cmp;
    if (op >= imm_code(0x46)) {
      const auto wasm_op = static_cast<std::uint8_t>(op - imm_code(0x46) + 0x46);
      j.op = static_cast<FOp>(negate ? nbri_code(wasm_op) : bri_code(wasm_op));
    } else {
      const auto wasm_op = static_cast<std::uint8_t>(op - num_code(0x45) + 0x45);
      j.op = static_cast<FOp>(negate ? nbr_code(wasm_op) : br_code(wasm_op));
    }
    j.d = target;
    emit(j);
  }
  // When the address at that height was just computed by an i32.add of a
  // constant, takes that instruction back: the access adds the constant (in
  // 32 bits) itself. Gives the slot the addition read and sets `k`.
  std::optional<std::uint32_t> take_address_add(std::size_t h, std::uint32_t* k) {
    if (h >= stack_.size() || stack_[h].where != Where::Slot || !producer_ || *producer_ != pc() - 1)
      return std::nullopt;
    const FInstr& last = out_.code.back();
    if (static_cast<std::uint16_t>(last.op) != imm_code(0x6A) || last.d != slot(h)) return std::nullopt;
    const std::uint32_t from = last.a;
    *k = static_cast<std::uint32_t>(last.imm);
    out_.code.pop_back();
    producer_.reset();
    return from;
  }
  // Returns the values on top (their types checked): a single result is
  // returned from where it is, a local or the slot its producer wrote (which
  // then writes the frame's first slot directly); others settle first.
  void emit_return() {
    const auto n = static_cast<std::uint32_t>(type_.results.size());
    const std::size_t h = stack_.size() - n;
    if (n == 1 && stack_[h].where == Where::Local) {
      emit({FOp::Return, 0, ValType::I32, ValType::I32, 0, stack_[h].local, 1, 0});
      return;
    }
    if (n == 1 && stack_[h].where == Where::Slot && producer_ && *producer_ == pc() - 1 &&
        out_.code.back().d == slot(h)) {
      out_.code.back().d = 0;
      emit({FOp::Return, 0, ValType::I32, ValType::I32, 0, 0, 1, 0});
      return;
    }
    for (std::size_t k = h; k < stack_.size(); ++k) settle(k);
    emit({FOp::Return, 0, ValType::I32, ValType::I32, 0, slot(h), n, 0});
  }
  void note_height() {
    if (stack_.size() > max_height_) max_height_ = static_cast<std::uint32_t>(stack_.size());
  }
  // Writes the entry at that height into its own slot.
  void settle(std::size_t h) {
    Entry& e = stack_[h];
    if (e.where == Where::Local) emit({FOp::Copy, 0, e.type, e.type, slot(h), e.local, 0, 0});
    else if (e.where == Where::Const) emit({FOp::Const, 0, e.type, e.type, slot(h), 0, 0, e.imm});
    e.where = Where::Slot;
  }
  void settle_all() {
    for (std::size_t h = 0; h < stack_.size(); ++h) settle(h);
  }
  // The slot that holds the entry's value (a constant is written to its slot).
  std::uint32_t src(std::size_t h) {
    Entry& e = stack_[h];
    if (e.where == Where::Local) return e.local;
    if (e.where == Where::Const) settle(h);
    return slot(h);
  }
  bool pop_typed(ValType t) {
    if (stack_.empty() || stack_.back().type != t) return false;
    stack_.pop_back();
    return true;
  }
  bool top_is(std::size_t n, ValType t) const {
    return stack_.size() >= n && stack_[stack_.size() - n].type == t;
  }
  void push_slot(ValType t) {
    stack_.push_back({t, Where::Slot, 0, 0});
    note_height();
  }
  // A result written into the slot at the current top: it may be redirected.
  void produced() { producer_ = pc() - 1; }

  // Copies the top `n` values to the slots of the label at `height` and jumps
  // (or, for a conditional branch, emits nothing but the copies; the caller
  // arranges the jump).
  void move_values(std::uint32_t to_height, std::size_t n) {
    const std::size_t from = stack_.size() - n;
    if (from == to_height) return;
    for (std::size_t i = 0; i < n; ++i)
      emit({FOp::Copy, 0, stack_[from + i].type, stack_[from + i].type, slot(to_height + i), slot(from + i), 0, 0});
  }
  bool branch_arity(std::uint32_t depth, const std::vector<ValType>** types, std::uint32_t* height) {
    if (depth > ctl_.size()) return false;
    if (depth == ctl_.size()) {  // the function's own label
      *types = &type_.results;
      *height = 0;
      return true;
    }
    const Ctl& c = ctl_[ctl_.size() - 1 - depth];
    *types = c.kind == Op::Loop ? &c.params : &c.results;
    *height = c.height;
    return true;
  }
  bool check_top(const std::vector<ValType>& types) const {
    if (stack_.size() < types.size()) return false;
    for (std::size_t i = 0; i < types.size(); ++i)
      if (stack_[stack_.size() - types.size() + i].type != types[i]) return false;
    return true;
  }
  // An unconditional jump to the label at that depth, values in place.
  bool jump_to(std::uint32_t depth) {
    const std::vector<ValType>* types = nullptr;
    std::uint32_t height = 0;
    if (!branch_arity(depth, &types, &height) || !check_top(*types)) return false;
    if (depth == ctl_.size()) {
      emit({FOp::Return, 0, ValType::I32, ValType::I32, 0, slot(stack_.size() - types->size()),
            static_cast<std::uint32_t>(types->size()), 0});
      return true;
    }
    move_values(height, types->size());
    Ctl& c = ctl_[ctl_.size() - 1 - depth];
    if (c.kind == Op::Loop) {
      emit({FOp::Jump, 0, ValType::I32, ValType::I32, 0, 0, 0, c.loop_pc});
    } else {
      c.fixups.push_back(pc());
      emit({FOp::Jump, 0, ValType::I32, ValType::I32, 0, 0, 0, 0});
    }
    return true;
  }
  // The code that follows, up to the end or else of the innermost construct
  // (or of the body), cannot be reached.
  void mark_dead() {
    if (ctl_.empty()) {
      done_dead_ = true;
      stack_.clear();
      return;
    }
    ctl_.back().dead = true;
    stack_.resize(ctl_.back().height);
  }
  bool block_type(std::int64_t bt, std::vector<ValType>* params, std::vector<ValType>* results);
  bool step(const Instr& in, const Body& b);
  bool end_construct();
};

bool Translator::block_type(std::int64_t bt, std::vector<ValType>* params, std::vector<ValType>* results) {
  params->clear();
  results->clear();
  if (bt == -1) return true;
  if (bt < -1) {
    if (bt < -5) return false;
    results->push_back(static_cast<ValType>(-2 - bt));
    return true;
  }
  const FuncType* t = m_.type_at(static_cast<std::uint32_t>(bt));
  if (!t) return false;
  *params = t->params;
  *results = t->results;
  return true;
}

bool Translator::end_construct() {
  Ctl c = std::move(ctl_.back());
  ctl_.pop_back();
  if (!c.dead) {
    if (stack_.size() != c.height + c.results.size() || !check_top(c.results)) return false;
    settle_all();
  }
  stack_.resize(c.height);
  for (ValType t : c.results) push_slot(t);
  if (c.kind == Op::If && !c.has_else) {
    if (c.params != c.results) return false;
    set_target(*c.else_fixup, pc());
  }
  for (std::uint32_t at : c.fixups) set_target(at, pc());
  producer_.reset();
  return true;
}

bool Translator::step(const Instr& in, const Body& b) {
  using T = ValType;
  // Unreachable code up to the end (or else) of the construct is skipped,
  // nested constructs included.
  if (ctl_.empty() ? done_dead_ : ctl_.back().dead) {
    if (in.op == Op::Block || in.op == Op::Loop || in.op == Op::If) {
      ++dead_depth_;
      ++block_index_;
      return true;
    }
    if (dead_depth_ > 0) {
      if (in.op == Op::End) --dead_depth_;
      return true;
    }
    if (in.op != Op::End && in.op != Op::Else) return true;
  }
  switch (in.op) {
    case Op::Unreachable:
      emit({FOp::Unreachable});
      mark_dead();
      return true;
    case Op::Nop: return true;
    case Op::Block:
    case Op::Loop:
    case Op::If: {
      if (block_index_ >= b.block_types.size()) return false;
      Ctl c;
      c.kind = in.op;
      if (!block_type(b.block_types[block_index_++], &c.params, &c.results)) return false;
      if (in.op == Op::If) {
        if (!c.params.empty() || !top_is(1, T::I32)) return false;  // an if with parameters runs tagged
        if (auto cmp = take_compare()) {
          stack_.pop_back();
          settle_all();
          c.else_fixup = pc();
          emit_compare_jump(*cmp, true, 0);
        } else {
          const std::uint32_t cond = src(stack_.size() - 1);
          stack_.pop_back();
          settle_all();
          c.else_fixup = pc();
          emit({FOp::JumpIfZero, 0, T::I32, T::I32, 0, cond, 0, 0});
        }
      } else {
        settle_all();
      }
      if (!check_top(c.params)) return false;
      c.height = static_cast<std::uint32_t>(stack_.size() - c.params.size());
      c.loop_pc = pc();
      ctl_.push_back(std::move(c));
      producer_.reset();
      return true;
    }
    case Op::Else: {
      if (ctl_.empty() || ctl_.back().kind != Op::If || ctl_.back().has_else) return false;
      Ctl& c = ctl_.back();
      if (!c.dead) {
        if (stack_.size() != c.height + c.results.size() || !check_top(c.results)) return false;
        settle_all();
        c.fixups.push_back(pc());
        emit({FOp::Jump, 0, T::I32, T::I32, 0, 0, 0, 0});
      }
      set_target(*c.else_fixup, pc());
      c.has_else = true;
      c.dead = false;
      stack_.resize(c.height);
      for (ValType t : c.params) push_slot(t);
      producer_.reset();
      return true;
    }
    case Op::End:
      if (ctl_.empty()) {
        // The function's end: its results go to the first slots of the frame.
        if (!done_dead_) {
          if (stack_.size() != type_.results.size() || !check_top(type_.results)) return false;
          emit_return();
        }
        finished_ = true;
        return true;
      }
      return end_construct();
    case Op::Br:
      settle_all();
      if (!jump_to(in.a)) return false;
      mark_dead();
      return true;
    case Op::BrIf: {
      if (!top_is(1, T::I32)) return false;
      std::optional<FInstr> cmp = take_compare();
      const std::uint32_t cond = cmp ? 0 : src(stack_.size() - 1);
      stack_.pop_back();
      settle_all();
      const std::vector<ValType>* types = nullptr;
      std::uint32_t height = 0;
      if (!branch_arity(in.a, &types, &height) || !check_top(*types)) return false;
      const bool moves = in.a == ctl_.size() || stack_.size() - types->size() != height;
      if (!moves) {
        Ctl& c = ctl_[ctl_.size() - 1 - in.a];
        const std::uint32_t target = c.kind == Op::Loop ? c.loop_pc : 0;
        if (c.kind != Op::Loop) c.fixups.push_back(pc());
        if (cmp) emit_compare_jump(*cmp, false, target);
        else emit({FOp::JumpIfNonZero, 0, T::I32, T::I32, 0, cond, 0, target});
        return true;
      }
      const std::uint32_t skip = pc();
      if (cmp) emit_compare_jump(*cmp, true, 0);
      else emit({FOp::JumpIfZero, 0, T::I32, T::I32, 0, cond, 0, 0});
      if (!jump_to(in.a)) return false;
      set_target(skip, pc());
      producer_.reset();
      return true;
    }
    case Op::BrTable: {
      if (!top_is(1, T::I32) || in.a >= b.tables.size()) return false;
      const std::uint32_t index = src(stack_.size() - 1);
      stack_.pop_back();
      settle_all();
      std::vector<std::uint32_t> depths = b.tables[in.a];
      depths.push_back(static_cast<std::uint32_t>(in.b));
      emit({FOp::BrTable, 0, T::I32, T::I32, 0, index, 0, static_cast<std::uint64_t>(depths.size())});
      // The entries, jumps to the landings, follow the instruction; one
      // landing per entry then: its copies and its jump.
      const std::uint32_t entries = pc();
      for (std::size_t k = 0; k < depths.size(); ++k) emit({FOp::Jump, 0, T::I32, T::I32, 0, 0, 0, 0});
      for (std::size_t k = 0; k < depths.size(); ++k) {
        set_target(entries + static_cast<std::uint32_t>(k), pc());
        if (!jump_to(depths[k])) return false;
      }
      mark_dead();
      return true;
    }
    case Op::Return:
      if (!check_top(type_.results)) return false;
      emit_return();
      mark_dead();
      return true;
    case Op::Call:
    case Op::CallIndirect: {
      const FuncType* sig = nullptr;
      std::uint32_t table_slot = 0;
      if (in.op == Op::Call) {
        std::uint32_t type_index = 0;
        if (in.a < m_.imported_funcs) {
          if (in.a >= m_.func_imports.size()) return false;
          type_index = m_.func_imports[in.a].type_index;
        } else {
          const Func* f = m_.find_func(in.a);
          if (!f) return false;
          type_index = f->type_index;
        }
        sig = m_.type_at(type_index);
      } else {
        sig = m_.type_at(in.a);
        if (!top_is(1, T::I32)) return false;
        table_slot = src(stack_.size() - 1);
        if (stack_.back().where == Where::Local) {
          // The index is read after the arguments settle; keep it in its slot.
          settle(stack_.size() - 1);
          table_slot = slot(stack_.size() - 1);
        }
        stack_.pop_back();
      }
      if (!sig || !check_top(sig->params)) return false;
      settle_all();
      const std::uint32_t base = slot(stack_.size() - sig->params.size());
      stack_.resize(stack_.size() - sig->params.size());
      if (in.op == Op::Call) {
        // A defined callee's place among the module's functions, for the
        // direct call (past the end for an import).
        const Func* callee = in.a < m_.imported_funcs ? nullptr : m_.find_func(in.a);
        table_slot = callee ? static_cast<std::uint32_t>(callee - m_.funcs.data()) : UINT32_MAX;
      }
      emit({in.op == Op::Call ? FOp::Call : FOp::CallIndirect, 0, T::I32, T::I32, base, table_slot, in.a, 0});
      for (ValType t : sig->results) push_slot(t);
      return true;
    }
    case Op::Drop:
      if (stack_.empty()) return false;
      stack_.pop_back();
      return true;
    case Op::Select: {
      if (stack_.size() < 3 || !top_is(1, T::I32)) return false;
      const std::size_t h = stack_.size() - 3;
      if (stack_[h].type != stack_[h + 1].type) return false;
      const ValType t = stack_[h].type;
      const std::uint32_t a = src(h), bb = src(h + 1), c = src(h + 2);
      stack_.resize(h);
      emit({FOp::Select, 0, t, t, slot(h), a, bb, c});
      push_slot(t);
      produced();
      return true;
    }
    case Op::LocalGet:
      if (in.a >= out_.local_types.size()) return false;
      stack_.push_back({out_.local_types[in.a], Where::Local, in.a, 0});
      note_height();
      return true;
    case Op::LocalSet:
    case Op::LocalTee: {
      if (in.a >= out_.local_types.size() || !top_is(1, out_.local_types[in.a])) return false;
      // Pending reads of this local below the top take its old value first.
      for (std::size_t h = 0; h + 1 < stack_.size(); ++h)
        if (stack_[h].where == Where::Local && stack_[h].local == in.a) settle(h);
      Entry& top = stack_.back();
      const std::size_t h = stack_.size() - 1;
      if (top.where == Where::Local) {
        if (top.local != in.a) emit({FOp::Copy, 0, top.type, top.type, in.a, top.local, 0, 0});
      } else if (top.where == Where::Const) {
        emit({FOp::Const, 0, top.type, top.type, in.a, 0, 0, top.imm});
      } else if (producer_ && *producer_ == pc() - 1 && out_.code[*producer_].d == slot(h)) {
        out_.code[*producer_].d = in.a;  // the producer writes the local directly
        producer_.reset();
      } else {
        emit({FOp::Copy, 0, top.type, top.type, in.a, slot(h), 0, 0});
      }
      const ValType t = top.type;
      stack_.pop_back();
      if (in.op == Op::LocalTee) stack_.push_back({t, Where::Local, in.a, 0});
      return true;
    }
    case Op::GlobalGet:
      if (in.a >= m_.globals.size()) return false;
      push_slot(m_.globals[in.a].type);
      emit({FOp::GlobalGet, 0, T::I32, T::I32, slot(stack_.size() - 1), 0, in.a, 0});
      produced();
      return true;
    case Op::GlobalSet: {
      if (in.a >= m_.globals.size() || !top_is(1, m_.globals[in.a].type)) return false;
      const std::uint32_t a = src(stack_.size() - 1);
      stack_.pop_back();
      emit({FOp::GlobalSet, 0, T::I32, T::I32, 0, a, in.a, 0});
      return true;
    }
    case Op::Mem: {
      if (in.code <= 0x35) {
        if (!top_is(1, T::I32)) return false;
        std::uint32_t k = 0;
        const auto folded = take_address_add(stack_.size() - 1, &k);
        const std::uint32_t addr = folded ? *folded : src(stack_.size() - 1);
        stack_.pop_back();
        const ValType t = load_type(in.code);
        push_slot(t);
        emit({load_form(in.code), in.code, t, t, slot(stack_.size() - 1), addr, k, in.a});
        produced();
        return true;
      }
      if (in.code > 0x3E || !top_is(1, store_type(in.code)) || !top_is(2, T::I32)) return false;
      if (stack_.back().where == Where::Const) {
        // A constant stored: the value travels in the instruction.
        const std::uint64_t value = stack_.back().imm;
        std::uint32_t k = 0;
        const auto folded = take_address_add(stack_.size() - 2, &k);
        const std::uint32_t addr = folded ? *folded : src(stack_.size() - 2);
        stack_.resize(stack_.size() - 2);
        emit({store_const_form(in.code), in.code, T::I32, T::I32, in.a, addr, k, value});
        return true;
      }
      std::uint32_t k = 0;
      // The value is read in place (a local), so no instruction stands
      // between the address's addition and the store.
      const auto folded =
          stack_.back().where == Where::Local ? take_address_add(stack_.size() - 2, &k) : std::nullopt;
      const std::uint32_t value = src(stack_.size() - 1), addr = folded ? *folded : src(stack_.size() - 2);
      stack_.resize(stack_.size() - 2);
      emit({store_form(in.code), in.code, T::I32, T::I32, k, addr, value, in.a});
      return true;
    }
    case Op::MemorySize:
      push_slot(T::I32);
      emit({FOp::MemorySize, 0, T::I32, T::I32, slot(stack_.size() - 1), 0, 0, 0});
      produced();
      return true;
    case Op::MemoryGrow: {
      if (!top_is(1, T::I32)) return false;
      const std::uint32_t a = src(stack_.size() - 1);
      stack_.pop_back();
      push_slot(T::I32);
      emit({FOp::MemoryGrow, 0, T::I32, T::I32, slot(stack_.size() - 1), a, 0, 0});
      produced();
      return true;
    }
    case Op::I32Const:
    case Op::I64Const:
    case Op::F32Const:
    case Op::F64Const: {
      const ValType t = in.op == Op::I32Const   ? T::I32
                        : in.op == Op::I64Const ? T::I64
                        : in.op == Op::F32Const ? T::F32
                                                : T::F64;
      stack_.push_back({t, Where::Const, 0, in.b});
      note_height();
      return true;
    }
    case Op::Num: {
      const NumSig sig = num_sig(in.code);
      if (!top_is(1, sig.in) || (sig.n == 2 && !top_is(2, sig.in))) return false;
      const std::size_t h = stack_.size() - static_cast<std::size_t>(sig.n);
      FInstr out{FOp::NumGeneric, in.code, sig.in, sig.in, slot(h), 0, 0, 0};
      if (sig.n == 2 && stack_.back().where == Where::Const && is_fast_num_imm(in.code)) {
        out.op = static_cast<FOp>(imm_code(in.code));
        out.imm = stack_.back().imm;
        out.a = src(h);
      } else {
        out.a = src(h);
        if (sig.n == 2) out.b = src(h + 1);
        if (is_fast_num(in.code)) {
          out.op = static_cast<FOp>(num_code(in.code));
        } else {
          out.op = FOp::NumGeneric;
          out.imm = static_cast<std::uint64_t>(sig.n);
        }
      }
      stack_.resize(h);
      push_slot(sig.out);
      emit(out);
      produced();
      return true;
    }
    case Op::Misc: {
      if (in.a <= 7) {
        const ValType from = (in.a & 2) ? T::F64 : T::F32;
        const ValType to = in.a >= 4 ? T::I64 : T::I32;
        if (!top_is(1, from)) return false;
        const std::uint32_t a = src(stack_.size() - 1);
        stack_.pop_back();
        push_slot(to);
        emit({FOp::MiscGeneric, static_cast<std::uint8_t>(in.a), from, T::I32, slot(stack_.size() - 1), a, 1, 0});
        produced();
        return true;
      }
      if (in.a == 10 || in.a == 11) {
        if (!top_is(1, T::I32) || !top_is(2, T::I32) || !top_is(3, T::I32)) return false;
        const std::size_t h = stack_.size() - 3;
        const std::uint32_t a = src(h), bb = src(h + 1), c = src(h + 2);
        stack_.resize(h);
        emit({FOp::MiscGeneric, static_cast<std::uint8_t>(in.a), T::I32, T::I32, 0, a, bb, c});
        return true;
      }
      return false;
    }
  }
  return false;
}

std::shared_ptr<Code> Translator::run() {
  const Body* body = f_.body.get();
  if (!body) return nullptr;
  out_.local_types = type_.params;
  for (const LocalDecl& d : f_.locals) out_.local_types.insert(out_.local_types.end(), d.count, d.type);
  L_ = static_cast<std::uint32_t>(out_.local_types.size());
  for (const Instr& in : body->code) {
    if (finished_ || !step(in, *body)) return nullptr;
  }
  if (!finished_) return nullptr;
  // Jump targets become offsets from the jumping instruction, which is all
  // the running loop needs.
  for (std::uint32_t at = 0; at < out_.code.size(); ++at) {
    FInstr& j = out_.code[at];
    if (static_cast<std::uint16_t>(j.op) >= FIRST_FUSED)
      j.d = static_cast<std::uint32_t>(static_cast<std::int32_t>(j.d) - static_cast<std::int32_t>(at));
    else if (j.op == FOp::Jump || j.op == FOp::JumpIfZero || j.op == FOp::JumpIfNonZero)
      j.imm = static_cast<std::uint64_t>(static_cast<std::int64_t>(j.imm) - static_cast<std::int64_t>(at));
  }
  // Two slots past the locals at least, which the direct call's zeroing of
  // the locals relies on.
  out_.frame_slots = L_ + std::max<std::uint32_t>(max_height_, 1) + 1;
  out_.param_count = static_cast<std::uint32_t>(type_.params.size());
  out_.local_count = L_;
  return std::make_shared<Code>(std::move(out_));
}

}  // namespace

bool is_fast_num(std::uint8_t op) {
  return op == 0x45 || (op >= 0x46 && op <= 0x4F) || op == 0x50 || (op >= 0x51 && op <= 0x5A) ||
         (op >= 0x5B && op <= 0x66) || (op >= 0x6A && op <= 0x6C) || (op >= 0x71 && op <= 0x78) ||
         (op >= 0x7C && op <= 0x7E) || (op >= 0x83 && op <= 0x8A) || (op >= 0x92 && op <= 0x95) ||
         (op >= 0xA0 && op <= 0xA3) || op == 0x99 || op == 0x9A || op == 0x9F || op == 0xA7 || op == 0xAC ||
         op == 0xAD || op == 0xB2 || op == 0xB6 || op == 0xB7 || op == 0xB8 || op == 0xB9 || op == 0xBB ||
         (op >= 0xBC && op <= 0xC4);
}

bool is_fast_num_imm(std::uint8_t op) {
  return (op >= 0x46 && op <= 0x4F) || (op >= 0x6A && op <= 0x6C) || (op >= 0x71 && op <= 0x78);
}

std::shared_ptr<Code> compile(const Module& m, const Func& f, const FuncType& type) {
  return Translator(m, f, type).run();
}

}  // namespace core_js::wasm::fast
