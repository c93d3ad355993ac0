// Validation of a decoded module: the operand-stack typing of every function
// body (with the stack of an unreachable stretch of code taking any type, as a
// branch, return or unreachable leaves it) and the module-level rules on
// indices, limits, constant expressions, exports and the start function.
#include <set>
#include <string>
#include <vector>

#include "core_js/wasm/wasm_decode.h"

namespace core_js::wasm::decode {

namespace {

Result<void> invalid(std::string message) { return std::unexpected("wasm: " + std::move(message)); }

// An operand type, or ANY for an operand of unreachable code.
constexpr int ANY = -1;
// Operand stack entries are plain ints so that ANY can stand beside the value types; this holds as
// long as no ValType has the value -1.
int t(ValType v) { return static_cast<int>(v); }

// A load's or store's value type and natural alignment (log2 of its width).
struct MemSig {
  ValType type;
  std::uint32_t align;
  bool store;
};

// The default handles 0x3E, so callers must pass an opcode from 0x28 to 0x3E. The alignment
// follows the bytes in memory, not the value type: 0x34 loads 4 bytes into an i64, which gives I64
// with alignment 2.
MemSig mem_sig(std::uint8_t op) {
  using T = ValType;
  switch (op) {
    case 0x28: return {T::I32, 2, false};
    case 0x29: return {T::I64, 3, false};
    case 0x2A: return {T::F32, 2, false};
    case 0x2B: return {T::F64, 3, false};
    case 0x2C: case 0x2D: return {T::I32, 0, false};
    case 0x2E: case 0x2F: return {T::I32, 1, false};
    case 0x30: case 0x31: return {T::I64, 0, false};
    case 0x32: case 0x33: return {T::I64, 1, false};
    case 0x34: case 0x35: return {T::I64, 2, false};
    case 0x36: return {T::I32, 2, true};
    case 0x37: return {T::I64, 3, true};
    case 0x38: return {T::F32, 2, true};
    case 0x39: return {T::F64, 3, true};
    case 0x3A: return {T::I32, 0, true};
    case 0x3B: return {T::I32, 1, true};
    case 0x3C: return {T::I64, 0, true};
    case 0x3D: return {T::I64, 1, true};
    default: return {T::I64, 2, true};  // 0x3E
  }
}

// One open block of the body being checked. Its operands are the entries of vals_ from height
// upwards, its parameters included; what lies below belongs to the enclosing blocks, and pop
// refuses to reach it.
struct Ctrl {
  Op kind = Op::Block;
  std::vector<ValType> params, results;
  std::size_t height = 0;
  bool unreachable = false;
};

// Checks one function body in a single forward pass: run feeds each instruction to step, which
// pops the operand types it needs from vals_ and pushes those it produces, with the open blocks
// kept in ctrls_. An object serves one run, since the stacks are not cleared.
class BodyChecker {
 public:
  BodyChecker(const Module& m, const Func& f, const FuncType& type) : m_(m), f_(f), type_(type) {}

  Result<void> run();

 private:
  const Module& m_;
  const Func& f_;
  const FuncType& type_;
  std::vector<ValType> locals_;
  std::vector<int> vals_;
  std::vector<Ctrl> ctrls_;

  void push(int v) { vals_.push_back(v); }
  void push_all(const std::vector<ValType>& ts) {
    for (ValType v : ts) push(t(v));
  }
  Result<int> pop() {
    const Ctrl& c = ctrls_.back();
    // At its floor the block owns no more operands. Unreachable code gets ANY here without
    // shrinking the stack, so vals_ stays at height.
    if (vals_.size() == c.height) {
      if (c.unreachable) return ANY;
      return std::unexpected(std::string("wasm: type mismatch"));
    }
    const int v = vals_.back();
    vals_.pop_back();
    return v;
  }
  // An ANY on either side matches. The result is the more definite of the two types, so popping
  // ANY where i32 is expected returns i32.
  Result<int> pop(int expect) {
    auto v = pop();
    if (!v) return v;
    if (*v != ANY && expect != ANY && *v != expect) return std::unexpected(std::string("wasm: type mismatch"));
    return *v == ANY ? expect : *v;
  }
  // The last type is on top of the stack, so the list is consumed from its end: for {i32, i64} the
  // i64 is popped first.
  Result<void> pop_all(const std::vector<ValType>& ts) {
    for (std::size_t i = ts.size(); i-- > 0;)
      if (auto v = pop(t(ts[i])); !v) return std::unexpected(v.error());
    return {};
  }
  // The caller has already popped the parameters, so vals_.size() is the floor of the new block
  // and must be recorded before push_all puts them back above it. params is copied into the frame,
  // not moved, because push_all still reads it.
  void push_ctrl(Op kind, std::vector<ValType> params, std::vector<ValType> results) {
    ctrls_.push_back({kind, params, std::move(results), vals_.size(), false});
    push_all(params);
  }
  // The results are popped while the frame is still on ctrls_, because pop takes its floor and
  // unreachable flag from the back frame. The frame is returned so that End and Else can reuse its
  // kind and types.
  Result<Ctrl> pop_ctrl() {
    if (ctrls_.empty()) return std::unexpected(std::string("wasm: type mismatch"));
    if (auto ok = pop_all(ctrls_.back().results); !ok) return std::unexpected(ok.error());
    // Extra operands under the results are an error: a block with result i32 that ends with two
    // i32 values still has one above height here.
    if (vals_.size() != ctrls_.back().height) return std::unexpected(std::string("wasm: type mismatch"));
    Ctrl c = std::move(ctrls_.back());
    ctrls_.pop_back();
    return c;
  }
  // A branch to a loop jumps back to its start and so must supply the parameters; a branch to
  // another kind of block leaves it and supplies the results.
  const std::vector<ValType>& label_types(const Ctrl& c) const { return c.kind == Op::Loop ? c.params : c.results; }
  void set_unreachable() {
    vals_.resize(ctrls_.back().height);
    ctrls_.back().unreachable = true;
  }
  // Negative codes are inline forms, the others type indices. -1 leaves both lists empty; -2 and
  // below give one result, so -2 maps to ValType value 0 and -5 to 3. The caller must pass empty
  // lists, as the single result is appended.
  Result<void> block_type(std::int64_t code, std::vector<ValType>& params, std::vector<ValType>& results) const {
    if (code == -1) return {};
    if (code <= -2) {
      results.push_back(static_cast<ValType>(-2 - code));
      return {};
    }
    const FuncType* ft = m_.type_at(static_cast<std::uint32_t>(code));
    if (!ft) return invalid("unknown type");
    params = ft->params;
    results = ft->results;
    return {};
  }
  const FuncType* func_type(std::uint32_t index) const {
    if (index < m_.imported_funcs)
      return index < m_.func_imports.size() ? m_.type_at(m_.func_imports[index].type_index) : nullptr;
    const Func* f = m_.find_func(index);
    return f ? m_.type_at(f->type_index) : nullptr;
  }
  Result<void> step(const Instr& in, std::size_t& block_index);
};

Result<void> BodyChecker::run() {
  locals_ = type_.params;
  for (const LocalDecl& d : f_.locals) locals_.insert(locals_.end(), d.count, d.type);
  // The body itself is the outermost frame. Its kind is Block, so a branch to it takes the
  // function's results, as a return does. It starts without operands because parameters are
  // reached as locals.
  ctrls_.push_back({Op::Block, {}, type_.results, 0, false});
  std::size_t block_index = 0;
  const auto& code = f_.body->code;
  for (std::size_t pc = 0; pc < code.size(); ++pc) {
    // The end that closes the outermost frame empties ctrls_. Stopping here on a later instruction
    // also keeps step from calling back() on an empty vector.
    if (ctrls_.empty()) return invalid("operators remaining after end of function");
    if (auto ok = step(code[pc], block_index); !ok) return ok;
  }
  if (!ctrls_.empty()) return invalid("unexpected end of function");
  return {};
}

Result<void> BodyChecker::step(const Instr& in, std::size_t& block_index) {
  const auto need = [](bool ok, const char* message) -> Result<void> {
    if (!ok) return invalid(message);
    return {};
  };
  const auto pops = [&](std::initializer_list<ValType> ts) -> Result<void> {
    return pop_all(std::vector<ValType>(ts));
  };
  switch (in.op) {
    case Op::Unreachable: set_unreachable(); return {};
    case Op::Nop: return {};
    case Op::Block:
    case Op::Loop:
    case Op::If: {
      if (block_index >= f_.body->block_types.size()) return invalid("type mismatch");
      std::vector<ValType> params, results;
      // Block types are stored apart from the code, in the order of the block, loop and if
      // instructions, so each of these must consume exactly one entry, even in unreachable code.
      if (auto ok = block_type(f_.body->block_types[block_index++], params, results); !ok) return ok;
      if (in.op == Op::If)
        if (auto c = pop(t(ValType::I32)); !c) return std::unexpected(c.error());
      if (auto ok = pop_all(params); !ok) return ok;
      push_ctrl(in.op, std::move(params), std::move(results));
      return {};
    }
    case Op::Else: {
      if (ctrls_.back().kind != Op::If) return invalid("else without if");
      // Closing the first arm checks that it left exactly the block's results; the second arm then
      // starts from the same parameters in a fresh, reachable frame.
      auto c = pop_ctrl();
      if (!c) return std::unexpected(c.error());
      // Recording the kind as Else makes a second else fail the test above and exempts the block
      // from the rule for an if without else.
      push_ctrl(Op::Else, std::move(c->params), std::move(c->results));
      return {};
    }
    case Op::End: {
      auto c = pop_ctrl();
      if (!c) return std::unexpected(c.error());
      // An if without else passes its parameters through as its results.
      if (c->kind == Op::If && c->params != c->results) return invalid("type mismatch");
      push_all(c->results);
      return {};
    }
    case Op::Br: {
      // Depth counts outwards from the innermost frame. With three frames open, depth 2 gives
      // index 3 - 1 - 2 = 0, the function itself, and depth 3 is rejected.
      if (in.a >= ctrls_.size()) return invalid("unknown label");
      if (auto ok = pop_all(label_types(ctrls_[ctrls_.size() - 1 - in.a])); !ok) return ok;
      set_unreachable();
      return {};
    }
    case Op::BrIf: {
      if (in.a >= ctrls_.size()) return invalid("unknown label");
      if (auto c = pop(t(ValType::I32)); !c) return std::unexpected(c.error());
      const auto types = label_types(ctrls_[ctrls_.size() - 1 - in.a]);
      if (auto ok = pop_all(types); !ok) return ok;
      // When the branch is not taken, execution goes on with the same operands, so they are put
      // back.
      push_all(types);
      return {};
    }
    case Op::BrTable: {
      if (auto c = pop(t(ValType::I32)); !c) return std::unexpected(c.error());
      if (in.b >= ctrls_.size()) return invalid("unknown label");
      const auto def = label_types(ctrls_[ctrls_.size() - 1 - in.b]);
      if (in.a >= f_.body->tables.size()) return invalid("unknown label");
      for (std::uint32_t depth : f_.body->tables[in.a]) {
        if (depth >= ctrls_.size()) return invalid("unknown label");
        const auto types = label_types(ctrls_[ctrls_.size() - 1 - depth]);
        if (types.size() != def.size()) return invalid("type mismatch");
        // Each target's types must fit the operands as they are.
        std::vector<int> taken;
        for (std::size_t i = types.size(); i-- > 0;) {
          auto v = pop(t(types[i]));
          if (!v) return std::unexpected(v.error());
          taken.push_back(*v);
        }
        for (std::size_t i = taken.size(); i-- > 0;) push(taken[i]);
      }
      if (auto ok = pop_all(def); !ok) return ok;
      set_unreachable();
      return {};
    }
    case Op::Return:
      if (auto ok = pop_all(type_.results); !ok) return ok;
      set_unreachable();
      return {};
    case Op::Call: {
      const FuncType* ft = func_type(in.a);
      if (!ft) return invalid("unknown function " + std::to_string(in.a));
      if (auto ok = pop_all(ft->params); !ok) return ok;
      push_all(ft->results);
      return {};
    }
    case Op::CallIndirect: {
      if (!m_.has_table) return invalid("unknown table");
      const FuncType* ft = m_.type_at(in.a);
      if (!ft) return invalid("unknown type");
      // The table element index lies above the call's arguments, so it has to come off before
      // them.
      if (auto c = pop(t(ValType::I32)); !c) return std::unexpected(c.error());
      if (auto ok = pop_all(ft->params); !ok) return ok;
      push_all(ft->results);
      return {};
    }
    case Op::Drop:
      if (auto v = pop(); !v) return std::unexpected(v.error());
      return {};
    case Op::Select: {
      if (auto c = pop(t(ValType::I32)); !c) return std::unexpected(c.error());
      // The first value popped has no expected type and sets the one for the second. If one of
      // them is ANY, the other's type is pushed; if both are, ANY is pushed.
      auto a = pop();
      if (!a) return std::unexpected(a.error());
      auto b = pop(*a);
      if (!b) return std::unexpected(b.error());
      push(*a == ANY ? *b : *a);
      return {};
    }
    case Op::LocalGet:
    case Op::LocalSet:
    case Op::LocalTee: {
      if (in.a >= locals_.size()) return invalid("unknown local " + std::to_string(in.a));
      const int lt = t(locals_[in.a]);
      if (in.op == Op::LocalGet) {
        push(lt);
        return {};
      }
      if (auto v = pop(lt); !v) return std::unexpected(v.error());
      if (in.op == Op::LocalTee) push(lt);
      return {};
    }
    case Op::GlobalGet:
    case Op::GlobalSet: {
      if (in.a >= m_.globals.size()) return invalid("unknown global " + std::to_string(in.a));
      const Global& g = m_.globals[in.a];
      if (in.op == Op::GlobalGet) {
        push(t(g.type));
        return {};
      }
      if (!g.mutable_) return invalid("global is immutable");
      if (auto v = pop(t(g.type)); !v) return std::unexpected(v.error());
      return {};
    }
    case Op::Mem: {
      if (auto ok = need(m_.has_memory, "unknown memory 0"); !ok) return ok;
      const MemSig sig = mem_sig(in.code);
      // Both sides are log2 values: a full i32 load may state 0, 1 or 2, while 3 is rejected.
      if (in.b > sig.align) return invalid("alignment must not be larger than natural");
      if (sig.store) {
        if (auto v = pop(t(sig.type)); !v) return std::unexpected(v.error());
        if (auto a = pop(t(ValType::I32)); !a) return std::unexpected(a.error());
        return {};
      }
      if (auto a = pop(t(ValType::I32)); !a) return std::unexpected(a.error());
      push(t(sig.type));
      return {};
    }
    case Op::MemorySize:
      if (auto ok = need(m_.has_memory, "unknown memory 0"); !ok) return ok;
      push(t(ValType::I32));
      return {};
    case Op::MemoryGrow:
      if (auto ok = need(m_.has_memory, "unknown memory 0"); !ok) return ok;
      if (auto v = pop(t(ValType::I32)); !v) return std::unexpected(v.error());
      push(t(ValType::I32));
      return {};
    case Op::I32Const: push(t(ValType::I32)); return {};
    case Op::I64Const: push(t(ValType::I64)); return {};
    case Op::F32Const: push(t(ValType::F32)); return {};
    case Op::F64Const: push(t(ValType::F64)); return {};
    case Op::Num: {
      const NumSig sig = num_sig(in.code);
      for (int i = 0; i < sig.n; ++i)
        if (auto v = pop(t(sig.in)); !v) return std::unexpected(v.error());
      push(t(sig.out));
      return {};
    }
    case Op::Misc: {
      if (in.a <= 7) {
        // The saturating truncations: f32 or f64 to i32 or i64.
        const ValType from = (in.a & 2) ? ValType::F64 : ValType::F32;
        // Bit 1 picks the source type and the threshold 4 the target: 6 has bit 1 set and is at
        // least 4, so it converts f64 to i64.
        const ValType to = in.a >= 4 ? ValType::I64 : ValType::I32;
        if (auto v = pop(t(from)); !v) return std::unexpected(v.error());
        push(t(to));
        return {};
      }
      if (in.a == 8 || in.a == 9) {
        if (!m_.data_count) return invalid("data count section required");
        if (in.b >= *m_.data_count) return invalid("unknown data segment " + std::to_string(in.b));
        // Dropping a segment takes no operands and needs no memory, so it returns before both of
        // those checks.
        if (in.a == 9) return {};
      }
      if (auto ok = need(m_.has_memory, "unknown memory 0"); !ok) return ok;
      return pops({ValType::I32, ValType::I32, ValType::I32});
    }
  }
  return {};
}

// A constant expression's type, checked against what it initialises: a
// global.get names an imported (so earlier) global that is immutable.
Result<void> check_const(const Module& m, std::optional<std::uint32_t> global, ValType type, ValType want,
                         std::size_t imported_globals) {
  if (global) {
    // The first bound is the rule and the second keeps the indexing inside m.globals. An index
    // equal to the number of imports names the module's own first global and is refused.
    if (*global >= imported_globals || *global >= m.globals.size()) return invalid("unknown global " + std::to_string(*global));
    if (m.globals[*global].mutable_) return invalid("constant expression required");
    type = m.globals[*global].type;
  }
  if (type != want) return invalid("type mismatch");
  return {};
}

}  // namespace

// The operand count, operand type and result type of opcodes 0x45 to 0xC4.
NumSig num_sig(std::uint8_t op) {
  using T = ValType;
  // The ranges are tested in ascending order and each test relies on the ones before it: 0x52
  // passes the first three and matches the fourth, two i64 operands with an i32 result. An opcode
  // below 0x45 would match the second test, so callers must stay within the range.
  if (op == 0x45) return {1, T::I32, T::I32};
  if (op <= 0x4F) return {2, T::I32, T::I32};
  if (op == 0x50) return {1, T::I64, T::I32};
  if (op <= 0x5A) return {2, T::I64, T::I32};
  if (op <= 0x60) return {2, T::F32, T::I32};
  if (op <= 0x66) return {2, T::F64, T::I32};
  if (op <= 0x69) return {1, T::I32, T::I32};
  if (op <= 0x78) return {2, T::I32, T::I32};
  if (op <= 0x7B) return {1, T::I64, T::I64};
  if (op <= 0x8A) return {2, T::I64, T::I64};
  if (op <= 0x91) return {1, T::F32, T::F32};
  if (op <= 0x98) return {2, T::F32, T::F32};
  if (op <= 0x9F) return {1, T::F64, T::F64};
  if (op <= 0xA6) return {2, T::F64, T::F64};
  switch (op) {
    case 0xA7: return {1, T::I64, T::I32};
    case 0xA8: case 0xA9: return {1, T::F32, T::I32};
    case 0xAA: case 0xAB: return {1, T::F64, T::I32};
    case 0xAC: case 0xAD: return {1, T::I32, T::I64};
    case 0xAE: case 0xAF: return {1, T::F32, T::I64};
    case 0xB0: case 0xB1: return {1, T::F64, T::I64};
    case 0xB2: case 0xB3: return {1, T::I32, T::F32};
    case 0xB4: case 0xB5: return {1, T::I64, T::F32};
    case 0xB6: return {1, T::F64, T::F32};
    case 0xB7: case 0xB8: return {1, T::I32, T::F64};
    case 0xB9: case 0xBA: return {1, T::I64, T::F64};
    case 0xBB: return {1, T::F32, T::F64};
    case 0xBC: return {1, T::F32, T::I32};
    case 0xBD: return {1, T::F64, T::I64};
    case 0xBE: return {1, T::I32, T::F32};
    case 0xBF: return {1, T::I64, T::F64};
    case 0xC0: case 0xC1: return {1, T::I32, T::I32};
    default: return {1, T::I64, T::I64};  // 0xC2 to 0xC4
  }
}

// Stops at the first failure. Type indices are checked first because later steps follow them: the
// loop over the bodies dereferences the type it looks up.
Result<void> validate(const Module& m) {
  const std::size_t total_funcs = m.imported_funcs + m.funcs.size();
  for (const FuncImport& fi : m.func_imports)
    if (!m.type_at(fi.type_index)) return invalid("unknown type");
  for (const Func& f : m.funcs)
    if (!m.type_at(f.type_index)) return invalid("unknown type");
  const std::size_t imported_globals = m.global_imports.size();
  for (std::size_t i = imported_globals; i < m.globals.size(); ++i) {
    const Global& g = m.globals[i];
    if (auto ok = check_const(m, g.init_global, g.init_type, g.type, imported_globals); !ok) return ok;
  }
  if (m.bad_offset_type) return invalid("type mismatch");
  for (const DataSegment& d : m.data)
    if (d.offset_global)
      if (auto ok = check_const(m, d.offset_global, ValType::I32, ValType::I32, imported_globals); !ok) return ok;
  for (const ElemSegment& e : m.elems) {
    if (e.offset_global)
      if (auto ok = check_const(m, e.offset_global, ValType::I32, ValType::I32, imported_globals); !ok) return ok;
    for (std::uint32_t f : e.funcs)
      if (f >= total_funcs) return invalid("unknown function " + std::to_string(f));
  }
  if (m.start) {
    if (*m.start >= total_funcs) return invalid("unknown function " + std::to_string(*m.start));
    const std::uint32_t type_index = *m.start < m.imported_funcs ? m.func_imports[*m.start].type_index
                                                                 : m.find_func(*m.start)->type_index;
    const FuncType* ft = m.type_at(type_index);
    if (!ft || !ft->params.empty() || !ft->results.empty()) return invalid("start function");
  }
  std::set<std::string> names;
  for (const Export& e : m.exports) {
    // insert reports false for a name already seen. The set is shared by the kinds, so a function
    // and a memory cannot both be exported as "a".
    if (!names.insert(e.name).second) return invalid("duplicate export name");
    switch (e.kind) {
      case 0:
        if (e.index >= total_funcs) return invalid("unknown function " + std::to_string(e.index));
        break;
      case 1:
        // The module records just whether it has a table, so 0 is the one index that can be valid;
        // memories work the same way.
        if (e.index != 0 || !m.has_table) return invalid("unknown table " + std::to_string(e.index));
        break;
      case 2:
        if (e.index != 0 || !m.has_memory) return invalid("unknown memory " + std::to_string(e.index));
        break;
      case 3:
        if (e.index >= m.globals.size()) return invalid("unknown global " + std::to_string(e.index));
        break;
      default: return invalid("malformed export kind");
    }
  }
  for (const Func& f : m.funcs) {
    const FuncType* ft = m.type_at(f.type_index);
    // run dereferences the body, so a function that has none is passed over.
    if (!f.body) continue;
    if (auto ok = BodyChecker(m, f, *ft).run(); !ok) return ok;
  }
  return {};
}

}  // namespace core_js::wasm::decode
