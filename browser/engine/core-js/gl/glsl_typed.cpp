// The typed form of a shader's entry. When the kind of every value a run can
// see is known before the run (the kinds of the inputs, uniforms and
// gl_FragCoord it reads, and the kinds its own statements give each
// variable), the entry is turned into a flat list of register instructions
// whose operand kinds and lane counts are fixed: no value-kind dispatch, no
// shared storage, no name lookups while it runs. A register holds the
// four-lane view of its value (what as_vec4 gives) and, for Int and Bool, the
// integer or truth itself.
//
// Loops whose variables change kind between iterations (an int counter that
// `i++` turns into a float) get one copy of their body per kind state until
// the state repeats. A variable whose kind, or whether it is set at all,
// differs between paths that meet is not read again until it is written.
//
// Values that depend only on literals are computed while building (by the
// same instructions); values that depend only on literals and outside values
// are computed once at the start of each run. A variable holding such a value
// is read from it, and loops are unrolled while such values of their
// variables change (a counter with literal bounds), so their conditions and
// counters cost nothing at run time. The steps of a straight run of
// statements are spent at once when the budget is large enough.
//
// Anything else (user function calls, returns, arrays, matrices, indexing,
// varying writes, reads that fail) leaves the entry to the general runner.
// Results, messages, the step count and the variables left behind are the
// general runner's.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core_js/gl/glsl.h"
#include "glsl_internal.h"
#include "glsl_program.h"

namespace core_js::gl::glsl::detail {

namespace {

using Kind = GlVal::Kind;

// The kind of a value: Float, Int, Bool, or Vector of n lanes (1 to 4).
struct Ty {
  Kind kind = Kind::Float;
  std::uint8_t n = 1;
  std::uint8_t len() const { return kind == Kind::Vector ? n : 1; }
  bool operator==(const Ty&) const = default;
};

constexpr Ty FLOAT{Kind::Float, 1};
constexpr Ty INT{Kind::Int, 1};
constexpr Ty BOOL{Kind::Bool, 1};
Ty vec(std::uint8_t n) { return {Kind::Vector, n}; }

enum class Op : std::uint8_t {
  End, Step, Check, Steps, Jmp, Jf, Move, Add, Sub, Mul, Div, Neg, Cmp, Logic, Swz, Unary, Binary, Mix, Clamp, Vec,
  ToFloat, ToInt, Dot, Length, Normalize, Tex, SwzWrite, StoreOut
};

struct Ins {
  Op op = Op::End;
  std::uint8_t sub = 0;  // Cmp, Logic: the operator code; StoreOut: the variable code
  // Operands of length one read through lane 0 (a one-lane vector's other
  // lanes are not its value).
  bool bl = false, br = false, bc = false;
  Kind kind = Kind::Float;  // the result's kind (Neg, Unary: also the operand's)
  std::uint8_t n = 1;       // the result's lanes
  std::uint8_t cnt = 1;     // lanes computed
  std::int32_t dst = -1, a = -1, b = -1, c = -1;
  // Jmp, Jf, Steps: the target; Swz: the packed swizzle; Vec: lane map;
  // SwzWrite: lane list; Move: the variable slot written, or -1. (Steps: `a`
  // steps, `b` the least budget above which none of them fails.)
  std::int32_t x = -1;
  LaneFn1 fn1 = nullptr;
  LaneFn2 fn2 = nullptr;
};

// An outside value the form reads: where the lookup found it and its kind.
// `slot` -1 is gl_FragCoord.
struct Query {
  std::int32_t slot = -1;
  std::uint8_t where = 0;  // 0 inputs, 1 uniforms, 2 nowhere, 3 gl_FragCoord set
  Kind kind = Kind::Float;
  std::uint8_t n = 1;
  std::int32_t reg = -1;
};

struct Found {
  std::uint8_t where = 2;
  Kind kind = Kind::Float;
  std::uint8_t n = 1;
  const GlVal* value = nullptr;
};

Found probe(const Program& p, const Env& env, std::int32_t slot) {
  Found f;
  const GlVal* v = nullptr;
  if (slot < 0) {
    if (env.frag_coord) v = &*env.frag_coord, f.where = 3;
  } else {
    const std::string& name = p.syms[static_cast<std::size_t>(slot)].name;
    if (env.inputs)
      if (auto it = env.inputs->find(name); it != env.inputs->end()) v = &it->second, f.where = 0;
    if (!v && env.uniforms)
      if (auto it = env.uniforms->find(name); it != env.uniforms->end()) v = &it->second, f.where = 1;
  }
  if (v) f.kind = v->kind, f.n = v->n, f.value = v;
  return f;
}

void load(TReg& r, const GlVal& g) {
  r.v = g.as_vec4();
  r.i = g.kind == Kind::Int ? g.i : g.kind == Kind::Bool ? (g.b ? 1 : 0) : 0;
}

GlVal to_val(const TReg& r, Kind kind, std::uint8_t n) {
  switch (kind) {
    case Kind::Vector: return GlVal::vector(r.v, n);
    case Kind::Int: return GlVal::of_int(r.i);
    case Kind::Bool: return GlVal::of_bool(r.i != 0);
    default: return GlVal::of_float(r.v[0]);
  }
}

}  // namespace

struct TypedForm {
  bool ok = false;
  std::vector<Query> queries;
  std::vector<Ins> code;
  std::vector<TReg> init;  // every register, literals filled in
  std::vector<std::array<std::int32_t, 8>> lane_maps;  // Vec: (register, lane) per lane, register -1 for zero
  std::vector<std::vector<std::uint8_t>> lane_lists;   // SwzWrite: the lanes written
  std::size_t slots = 0;
  // Whether the run records which variables it set and their kinds (for
  // runs that leave the variables of main behind).
  bool exporting = false;
  std::uint64_t program = 0;  // the Program's id
};

namespace {

bool execute(const TypedForm& form, const Ins* code, TReg* R, std::uint8_t* set, Env& env);

// ---------------------------------------------------------------------------
// Building

// The most levels of statements and expressions a typed entry may have (the
// general runner's bound is MAX_NESTING; staying well inside it means the
// typed run can never reach it).
constexpr std::uint32_t MAX_TYPED_NESTING = MAX_NESTING - 100;
constexpr std::size_t MAX_TYPED_CODE = 100000;
constexpr std::size_t MAX_LOOP_COPIES = 4;
// Loops whose variables hold known values are unrolled while the values
// differ between iterations, up to this many copies or this much code.
constexpr std::size_t MAX_UNROLL = 16;
constexpr std::size_t MAX_UNROLL_CODE = 20000;

class Builder {
 public:
  Builder(const Program& p, const Env& env, TypedForm& f, bool exporting) : p_(p), env_(env), f_(f) {
    f_.exporting = exporting;
    f_.program = p.id;
    f_.slots = p.syms.size();
    f_.init.resize(f_.slots);
    invariant_.assign(f_.slots, 0);
    known_.assign(f_.slots, 0);
    st_.slots.resize(f_.slots);
  }

  void entry(const std::vector<CStmt>& body) {
    for (const CStmt& s : body) {
      stmt(s);
      if (!ok_) return;
    }
    emit({.op = Op::End});
    // The run-invariant instructions go first; jump targets move past them.
    const std::int32_t shift = static_cast<std::int32_t>(prologue_.size());
    for (Ins& in : f_.code)
      if (in.op == Op::Jmp || in.op == Op::Jf) in.x += shift;
    f_.code.insert(f_.code.begin(), prologue_.begin(), prologue_.end());
    merge_steps();
    f_.ok = ok_ && f_.code.size() <= MAX_TYPED_CODE;
  }

  // Each straight run of instructions (no jump into or out of its middle)
  // with two or more steps and budget checks spends its steps at once when
  // the budget is large enough for none of them to fail; otherwise it runs
  // a copy with the single steps and checks, which then goes on after the
  // run. Nothing else in a run can fail, so the outcome is the same.
  void merge_steps() {
    const std::vector<Ins> code = std::move(f_.code);
    const std::size_t n = code.size();
    std::vector<std::uint8_t> leader(n + 1, 0);
    leader[0] = 1;
    for (std::size_t i = 0; i < n; ++i) {
      const Op op = code[i].op;
      if (op == Op::Jmp || op == Op::Jf) leader[static_cast<std::size_t>(code[i].x)] = 1;
      if (op == Op::Jmp || op == Op::Jf || op == Op::End) leader[i + 1] = 1;
    }
    std::vector<Ins> out;
    std::vector<std::int32_t> at(n + 1, -1);  // a run's first instruction -> its new place
    std::vector<std::pair<std::size_t, std::size_t>> slow;  // runs that got a Steps, by old range
    std::vector<std::size_t> steps_at;                      // their Steps instructions
    for (std::size_t b = 0; b < n;) {
      std::size_t e = b + 1;
      while (e < n && !leader[e]) ++e;
      at[b] = static_cast<std::int32_t>(out.size());
      std::int32_t steps = 0, threshold = 0, counted = 0;
      for (std::size_t i = b; i < e; ++i)
        if (code[i].op == Op::Step || code[i].op == Op::Check) {
          threshold = std::max(threshold, steps);
          ++counted;
          if (code[i].op == Op::Step) ++steps;
        }
      if (counted >= 2) {
        slow.emplace_back(b, e);
        steps_at.push_back(out.size());
        out.push_back({.op = Op::Steps, .a = steps, .b = threshold});
        for (std::size_t i = b; i < e; ++i)
          if (code[i].op != Op::Step && code[i].op != Op::Check) out.push_back(code[i]);
      } else {
        for (std::size_t i = b; i < e; ++i) out.push_back(code[i]);
      }
      b = e;
    }
    at[n] = static_cast<std::int32_t>(out.size());
    for (Ins& in : out)
      if (in.op == Op::Jmp || in.op == Op::Jf) in.x = at[static_cast<std::size_t>(in.x)];
    for (std::size_t k = 0; k < slow.size(); ++k) {
      const auto [b, e] = slow[k];
      out[steps_at[k]].x = static_cast<std::int32_t>(out.size());
      for (std::size_t i = b; i < e; ++i) {
        Ins in = code[i];
        if (in.op == Op::Jmp || in.op == Op::Jf) in.x = at[static_cast<std::size_t>(in.x)];
        out.push_back(in);
      }
      const Op last = code[e - 1].op;
      if (last != Op::Jmp && last != Op::End) out.push_back({.op = Op::Jmp, .x = at[e]});
    }
    f_.code = std::move(out);
  }

 private:
  struct SlotState {
    std::uint8_t tag = 0;  // 0 not set, 1 set with kind `ty`, 2 unknown
    Ty ty;
    // Set with the value of the run-invariant register `kreg` (a literal or
    // a value computed before the statements), which reads take instead;
    // `stored` when the variable's own register holds it too. Equal values
    // share one register.
    bool known = false;
    bool stored = true;
    std::int32_t kreg = -1;
    // Equal states need not agree on `stored`.
    bool operator==(const SlotState& o) const {
      return tag == o.tag && (tag != 1 || (ty == o.ty && known == o.known && (!known || kreg == o.kreg)));
    }
  };
  struct State {
    bool live = true;
    std::vector<SlotState> slots;
    bool operator==(const State&) const = default;
  };
  struct Loop {
    std::vector<std::size_t> breaks, conts;
    std::vector<State> break_states, cont_states;
  };
  struct Val {
    std::int32_t reg = -1;
    Ty ty;
  };

  const Program& p_;
  const Env& env_;
  TypedForm& f_;
  bool ok_ = true;
  State st_;
  std::vector<Loop*> loops_;
  std::uint32_t depth_ = 0;
  std::vector<std::int32_t> ext_reg_;  // slot + 1 -> register of the outside value, -1 none yet
  std::int32_t last_temp_ = -1;        // the temporary register allocated last
  std::vector<std::uint8_t> invariant_;  // per register: the same value all through a run
  std::vector<std::uint8_t> known_;      // per register: a literal, its value known when building
  // Literal values and run-invariant instructions -> the register holding them.
  std::unordered_map<std::string, std::int32_t> numbered_;
  Env fold_env_;                         // the environment of values computed when building
  std::vector<Ins> prologue_;            // the instructions computing such values

  // The state where two paths meet. A variable set on both with one kind
  // stays set (its register holds the value on both paths: known values are
  // stored before paths meet); anything else is unknown.
  static State merge(const State& a, const State& b) {
    if (!a.live) return b;
    if (!b.live) return a;
    State out = a;
    for (std::size_t k = 0; k < out.slots.size(); ++k) {
      SlotState& x = out.slots[k];
      const SlotState& y = b.slots[k];
      if (x == y) {
        x.stored = x.stored && y.stored;
      } else if (x.tag == 1 && y.tag == 1 && x.ty == y.ty && x.stored && y.stored) {
        x.known = false;
      } else {
        x = SlotState{};
        x.tag = 2;
      }
    }
    return out;
  }

  // Writes every known value not yet in its variable's register.
  void store_known() {
    for (std::size_t k = 0; k < st_.slots.size(); ++k) {
      SlotState& s = st_.slots[k];
      if (s.tag != 1 || !s.known || s.stored) continue;
      const std::int32_t slot = static_cast<std::int32_t>(k);
      emit({.op = Op::Move, .kind = s.ty.kind, .n = s.ty.n, .dst = slot, .a = s.kreg, .x = f_.exporting ? slot : -1});
      s.stored = true;
    }
  }

  // Forgets the known values (after storing them).
  void forget_known() {
    store_known();
    for (SlotState& s : st_.slots) s.known = false;
  }

  bool has_known() const {
    for (const SlotState& s : st_.slots)
      if (s.tag == 1 && s.known) return true;
    return false;
  }

  bool is_known(std::int32_t r) const { return r < 0 || known_[static_cast<std::size_t>(r)]; }
  bool known_true(const Val& v) const { return f_.init[static_cast<std::size_t>(v.reg)].v[0] != 0.0f; }

  Val fail() {
    ok_ = false;
    return {};
  }

  std::size_t emit(const Ins& in) {
    if (f_.code.size() >= MAX_TYPED_CODE) ok_ = false;
    f_.code.push_back(in);
    return f_.code.size() - 1;
  }
  std::int32_t here() const { return static_cast<std::int32_t>(f_.code.size()); }

  std::int32_t reg() {
    f_.init.emplace_back();
    invariant_.push_back(0);
    known_.push_back(0);
    return static_cast<std::int32_t>(f_.init.size() - 1);
  }

  std::int32_t literal(const GlVal& v) {
    TReg value;
    load(value, v);
    return literal_reg({v.kind, v.kind == Kind::Vector ? v.n : std::uint8_t{1}}, value);
  }

  // The register of a literal, one per kind and value bits.
  std::int32_t literal_reg(Ty ty, const TReg& value) {
    std::string key(2 + sizeof value.v + sizeof value.i, '\0');
    key[0] = static_cast<char>(ty.kind), key[1] = static_cast<char>(ty.n);
    std::memcpy(key.data() + 2, value.v.data(), sizeof value.v);
    std::memcpy(key.data() + 2 + sizeof value.v, &value.i, sizeof value.i);
    auto [it, fresh] = numbered_.try_emplace(std::move(key), -1);
    if (fresh) {
      it->second = reg();
      f_.init[static_cast<std::size_t>(it->second)] = value;
      invariant_[static_cast<std::size_t>(it->second)] = 1;
      known_[static_cast<std::size_t>(it->second)] = 1;
    }
    return it->second;
  }

  // The key of a run-invariant instruction: everything but its result register.
  std::string instruction_key(const Ins& in) const {
    std::string key = "I";
    const auto put = [&](const auto& field) { key.append(reinterpret_cast<const char*>(&field), sizeof field); };
    put(in.op), put(in.sub), put(in.bl), put(in.br), put(in.bc), put(in.kind), put(in.n), put(in.cnt);
    put(in.a), put(in.b), put(in.c), put(in.fn1), put(in.fn2);
    if (in.op == Op::Vec) put(f_.lane_maps[static_cast<std::size_t>(in.x)]);
    else put(in.x);
    return key;
  }

  // The outside value of a slot (or gl_FragCoord for -1), recorded as a query.
  Val outside(std::int32_t slot) {
    if (ext_reg_.empty()) ext_reg_.assign(f_.slots + 1, -1);
    std::int32_t& r = ext_reg_[static_cast<std::size_t>(slot + 1)];
    const Found found = probe(p_, env_, slot);
    Ty ty{found.kind, found.kind == Kind::Vector ? found.n : std::uint8_t{1}};
    if (r < 0) {
      r = reg();
      invariant_[static_cast<std::size_t>(r)] = 1;
      f_.queries.push_back({slot, found.where, found.kind, found.n, r});
    }
    if (found.where == 2) return fail();
    const bool plain = found.kind == Kind::Float || found.kind == Kind::Int || found.kind == Kind::Bool ||
                       (found.kind == Kind::Vector && found.n >= 1 && found.n <= 4);
    if (!plain) return fail();
    return {r, ty};
  }

  Val var(const CExpr& e) {
    if (e.code == 2) return outside(-1);
    if (e.code != 0) return fail();  // gl_FragColor or gl_Position read
    const SlotState& s = st_.slots[static_cast<std::size_t>(e.sym)];
    if (s.tag == 1) return {s.known ? s.kreg : e.sym, s.ty};
    if (s.tag == 2) return fail();
    return outside(e.sym);
  }

  Val temp(Ty ty) {
    const Val v{reg(), ty};
    last_temp_ = v.reg;
    return v;
  }

  bool invariant(std::int32_t r) const { return r < 0 || invariant_[static_cast<std::size_t>(r)]; }

  // A value computed by one instruction. One whose operands are all literals
  // is computed now, by the same instruction, into a new literal. One whose
  // operands are all literals, outside values or such values is computed
  // once per run, before the statements: instructions cannot fail and
  // outside values do not change during a run.
  Val make(Ty ty, Ins in) {
    const Val out = temp(ty);
    in.dst = out.reg;
    bool inv = invariant(in.a) && invariant(in.b) && invariant(in.c);
    bool known = in.op != Op::Tex && is_known(in.a) && is_known(in.b) && is_known(in.c);
    if (in.op == Op::Vec)
      for (std::size_t k = 0; k < 4; ++k) {
        const std::int32_t r = f_.lane_maps[static_cast<std::size_t>(in.x)][2 * k];
        inv = inv && invariant(r);
        known = known && is_known(r);
      }
    if (known) {
      const Ins once[2] = {in, {.op = Op::End}};
      execute(f_, once, f_.init.data(), nullptr, fold_env_);
      const TReg value = f_.init[static_cast<std::size_t>(out.reg)];
      return {literal_reg(ty, value), ty};
    } else if (inv) {
      auto [it, fresh] = numbered_.try_emplace(instruction_key(in), out.reg);
      if (!fresh) return {it->second, ty};
      invariant_[static_cast<std::size_t>(out.reg)] = 1;
      prologue_.push_back(in);
    } else {
      emit(in);
    }
    return out;
  }

  Val expr(const CExpr& e) {
    if (!ok_) return {};
    ++depth_;
    if (depth_ > MAX_TYPED_NESTING) {
      --depth_;
      return fail();
    }
    const Val v = expr_node(e);
    --depth_;
    return ok_ ? v : Val{};
  }

  Val expr_node(const CExpr& e) {
    switch (e.kind) {
      case Expr::Kind::Float: return {literal(e.literal), FLOAT};
      case Expr::Kind::Int: return {literal(e.literal), INT};
      case Expr::Kind::Var: return var(e);
      case Expr::Kind::Member: {
        if (!(e.packed & 0x1000) || e.kids.size() != 1) return fail();
        const Val base = expr(e.kids[0]);
        if (!ok_) return {};
        const std::uint8_t count = static_cast<std::uint8_t>((e.packed >> 8) & 7);
        return make(count == 1 ? FLOAT : vec(count), {.op = Op::Swz, .cnt = count, .a = base.reg, .x = e.packed});
      }
      case Expr::Kind::Unary: {
        if (e.kids.size() != 1) return fail();
        const Val v = expr(e.kids[0]);
        if (!ok_ || e.plus) return v;
        return make(v.ty, {.op = Op::Neg, .kind = v.ty.kind, .a = v.reg});
      }
      case Expr::Kind::Infix: {
        if (e.kids.size() != 2) return fail();
        const Val l = expr(e.kids[0]);
        const Val r = expr(e.kids[1]);
        if (!ok_) return {};
        if (e.code >= OP_ADD && e.code <= OP_DIV) return arith(static_cast<std::uint8_t>(e.code - OP_ADD), l, r);
        if (e.code >= OP_LT && e.code <= OP_NE) {
          return make(BOOL, {.op = Op::Cmp, .sub = e.code, .kind = Kind::Bool, .a = l.reg, .b = r.reg});
        }
        if (e.code == OP_AND || e.code == OP_OR) {
          return make(BOOL, {.op = Op::Logic, .sub = e.code, .kind = Kind::Bool, .a = l.reg, .b = r.reg});
        }
        return fail();
      }
      case Expr::Kind::Ternary: {
        if (e.kids.size() != 3) return fail();
        const Val c = expr(e.kids[0]);
        if (!ok_) return {};
        if (is_known(c.reg)) return expr(e.kids[known_true(c) ? 1 : 2]);
        const std::size_t jf = emit({.op = Op::Jf, .a = c.reg});
        const Val t = expr(e.kids[1]);
        if (!ok_) return {};
        const Val out = temp(t.ty);
        emit({.op = Op::Move, .dst = out.reg, .a = t.reg});
        const std::size_t jmp = emit({.op = Op::Jmp});
        f_.code[jf].x = here();
        const Val o = expr(e.kids[2]);
        if (!ok_ || !(o.ty == t.ty)) return fail();
        emit({.op = Op::Move, .dst = out.reg, .a = o.reg});
        f_.code[jmp].x = here();
        return out;
      }
      case Expr::Kind::Call: return call(e);
      default: return fail();
    }
  }

  Val arith(std::uint8_t sub, const Val& l, const Val& r) {
    const std::uint8_t la = l.ty.len(), lb = r.ty.len();
    const std::uint8_t n = std::min<std::uint8_t>(std::max(la, lb), 4);
    Ty ty = n <= 1 ? (l.ty.kind == Kind::Int && r.ty.kind == Kind::Int ? INT : FLOAT) : vec(n);
    // Lanes of Float, Int and Bool registers are already all the same.
    const Op op = sub == 0 ? Op::Add : sub == 1 ? Op::Sub : sub == 2 ? Op::Mul : Op::Div;
    return make(ty, {.op = op, .bl = la == 1 && l.ty.kind == Kind::Vector, .br = lb == 1 && r.ty.kind == Kind::Vector,
                     .kind = ty.kind, .n = ty.n, .cnt = std::max<std::uint8_t>(n, 1), .a = l.reg, .b = r.reg});
  }

  Val call(const CExpr& e) {
    if (e.fn >= 0) return fail();
    std::vector<Val> args;
    args.reserve(e.kids.size());
    for (const CExpr& k : e.kids) {
      args.push_back(expr(k));
      if (!ok_) return {};
    }
    static const std::uint8_t C_FLOAT = builtin_code("float"), C_INT = builtin_code("int"),
                              C_VEC2 = builtin_code("vec2"), C_VEC4 = builtin_code("vec4"),
                              C_MIX = builtin_code("mix"), C_CLAMP = builtin_code("clamp"),
                              C_DOT = builtin_code("dot"), C_LENGTH = builtin_code("length"),
                              C_NORMALIZE = builtin_code("normalize");
    const std::uint8_t code = e.code;
    const auto at = [&](std::size_t k) { return k < args.size() ? args[k].reg : -1; };
    if (code == BUILTIN_TEXTURE) {
      return make(vec(4), {.op = Op::Tex, .kind = Kind::Vector, .n = 4, .a = at(0), .b = at(1)});
    }
    if (code == C_FLOAT || code == C_INT) {
      return make(code == C_FLOAT ? FLOAT : INT, {.op = code == C_FLOAT ? Op::ToFloat : Op::ToInt, .a = at(0)});
    }
    if (code >= C_VEC2 && code <= C_VEC4) return vec_ctor(static_cast<std::uint8_t>(code - C_VEC2 + 2), args);
    if (const LaneFn1 fn = unary_lane_fn(code)) {
      if (args.empty()) return fail();
      return make(args[0].ty, {.op = Op::Unary, .kind = args[0].ty.kind, .n = args[0].ty.n, .a = args[0].reg,
            .fn1 = fn});
    }
    if (const LaneFn2 fn = binary_lane_fn(code)) {
      if (args.size() < 2) return fail();
      const std::uint8_t la = args[0].ty.len(), lb = args[1].ty.len();
      const std::uint8_t n = std::min<std::uint8_t>(std::max(la, lb), 4);
      const Ty ty = n <= 1 ? FLOAT : vec(n);
      return make(ty, {.op = Op::Binary, .bl = la == 1, .br = lb == 1, .kind = ty.kind, .n = ty.n,
            .cnt = std::max<std::uint8_t>(n, 1), .a = args[0].reg, .b = args[1].reg, .fn2 = fn});
    }
    if (code == C_MIX || code == C_CLAMP) {
      if (args.size() < 3) return fail();
      const Ty ty = args[0].ty;
      const std::uint8_t la = ty.len(), lb = args[1].ty.len(), lc = args[2].ty.len();
      const std::uint8_t cnt = code == C_MIX ? std::min<std::uint8_t>(std::max(la, lb), 4) : la;
      return make(ty, {.op = code == C_MIX ? Op::Mix : Op::Clamp, .bl = lb == 1, .br = lc == 1, .bc = lc == 1,
                       .kind = ty.kind, .n = ty.n, .cnt = cnt, .a = args[0].reg, .b = args[1].reg, .c = args[2].reg});
    }
    if (code == C_DOT) {
      if (args.size() < 2) return fail();
      return make(FLOAT, {.op = Op::Dot, .cnt = std::min<std::uint8_t>(std::max(args[0].ty.len(), args[1].ty.len()), 4),
            .a = args[0].reg, .b = args[1].reg});
    }
    if (code == C_LENGTH || code == C_NORMALIZE) {
      if (args.empty()) return fail();
      const Ty ty = code == C_LENGTH ? FLOAT : args[0].ty;
      return make(ty, {.op = code == C_LENGTH ? Op::Length : Op::Normalize, .kind = ty.kind, .n = ty.n,
            .cnt = args[0].ty.len(), .a = args[0].reg});
    }
    return fail();
  }

  Val vec_ctor(std::uint8_t n, const std::vector<Val>& args) {
    std::array<std::int32_t, 8> map;
    map.fill(-1);
    if (args.size() == 1 && args[0].ty.len() == 1) {
      for (std::size_t k = 0; k < 4; ++k) map[2 * k] = args[0].reg, map[2 * k + 1] = 0;
    } else {
      std::size_t filled = 0;
      for (const Val& a : args) {
        for (std::size_t k = 0; k < a.ty.len() && filled < n; ++k, ++filled)
          map[2 * filled] = a.reg, map[2 * filled + 1] = static_cast<std::int32_t>(k);
        if (filled >= n) break;
      }
    }
    f_.lane_maps.push_back(map);
    return make(vec(n), {.op = Op::Vec, .kind = Kind::Vector, .n = n,
          .x = static_cast<std::int32_t>(f_.lane_maps.size() - 1)});
  }

  // ---- statements

  void set_local(std::int32_t slot, const Val& v) {
    SlotState& s = st_.slots[static_cast<std::size_t>(slot)];
    if (invariant(v.reg) && v.reg >= 0) {
      // Reads take the invariant register; the variable's register is
      // written when paths meet (or at once when the run leaves its
      // variables behind).
      s = SlotState{};
      s.tag = 1, s.ty = v.ty, s.known = true, s.stored = false, s.kreg = v.reg;
      if (f_.exporting) store_known();
      return;
    }
    Ins* last = f_.code.empty() ? nullptr : &f_.code.back();
    if (!f_.exporting && last && v.reg == last_temp_ && last->dst == v.reg &&
        last->op != Op::Move && last->op != Op::Jmp && last->op != Op::Jf && last->op != Op::Step &&
        last->op != Op::Check) {
      // The value was computed by the last instruction into a temporary:
      // it writes the variable instead (every instruction reads its
      // operands before writing).
      last->dst = slot;
    } else {
      emit({.op = Op::Move, .kind = v.ty.kind, .n = v.ty.n, .dst = slot, .a = v.reg,
            .x = f_.exporting ? slot : -1});
    }
    s = SlotState{};
    s.tag = 1, s.ty = v.ty;
  }

  void assign_to(const CExpr& target, const Val& v) {
    if (target.kind == Expr::Kind::Var) {
      if (target.code == 1 || target.code == 3) {
        emit({.op = Op::StoreOut, .sub = target.code, .kind = v.ty.kind, .n = v.ty.n, .a = v.reg});
        return;
      }
      if (p_.syms[static_cast<std::size_t>(target.sym)].store != Store::Local) {
        fail();
        return;
      }
      set_local(target.sym, v);
      return;
    }
    if (target.kind == Expr::Kind::Member && target.kids.size() == 1 && target.kids[0].kind == Expr::Kind::Var) {
      const CExpr& base = target.kids[0];
      if (base.code != 0 || p_.syms[static_cast<std::size_t>(base.sym)].store != Store::Local) {
        fail();
        return;
      }
      const Val current = expr(base);
      auto idx = swizzle_indices(target.text);
      if (!ok_ || !idx) {
        fail();
        return;
      }
      const SlotState& s = st_.slots[static_cast<std::size_t>(base.sym)];
      const std::uint8_t declared = p_.syms[static_cast<std::size_t>(base.sym)].decl_len;
      const std::uint8_t n = s.tag == 1 ? s.ty.len() : declared ? declared : 4;
      if (n < 1 || n > 4) {
        fail();
        return;
      }
      f_.lane_lists.push_back(std::move(*idx));
      emit({.op = Op::SwzWrite, .kind = Kind::Vector, .n = n, .dst = base.sym, .a = current.reg, .b = v.reg,
            .x = static_cast<std::int32_t>(f_.lane_lists.size() - 1)});
      SlotState& written = st_.slots[static_cast<std::size_t>(base.sym)];
      written = SlotState{};
      written.tag = 1, written.ty = vec(n);
      return;
    }
    fail();
  }

  void assign(const CStmt& s) {
    if (s.exprs.size() != 2) {
      fail();
      return;
    }
    const Val value = expr(s.exprs[1]);
    if (!ok_) return;
    if (s.text.size() == 1) {
      assign_to(s.exprs[0], value);
      return;
    }
    const Val current = expr(s.exprs[0]);
    if (!ok_) return;
    const char op = s.text.empty() ? 0 : s.text[0];
    const char* ops = "+-*/";
    const char* at = op ? std::strchr(ops, op) : nullptr;
    if (!at) {
      fail();
      return;
    }
    assign_to(s.exprs[0], arith(static_cast<std::uint8_t>(at - ops), current, value));
  }

  void list(const std::vector<CStmt>& body) {
    for (const CStmt& s : body) {
      if (!ok_ || !st_.live) return;
      stmt(s);
    }
  }

  void stmt(const CStmt& s) {
    if (!ok_ || !st_.live) return;
    ++depth_;
    if (depth_ > MAX_TYPED_NESTING) {
      fail();
      return;
    }
    emit({.op = Op::Step});
    switch (s.kind) {
      case Stmt::Kind::DeclInit: {
        if (s.exprs.empty()) {
          fail();
          break;
        }
        const Val v = expr(s.exprs[0]);
        if (ok_) set_local(s.sym, v);
        break;
      }
      case Stmt::Kind::Decl: set_local(s.sym, {literal(GlVal::of_float(0.0f)), FLOAT}); break;
      case Stmt::Kind::Assign: assign(s); break;
      case Stmt::Kind::ExprStmt:
        if (s.exprs.empty()) fail();
        else expr(s.exprs[0]);
        break;
      case Stmt::Kind::If: {
        if (s.exprs.empty()) {
          fail();
          break;
        }
        const Val c = expr(s.exprs[0]);
        if (!ok_) break;
        if (is_known(c.reg)) {
          list(known_true(c) ? s.body : s.else_body);
          break;
        }
        store_known();
        const std::size_t jf = emit({.op = Op::Jf, .a = c.reg});
        const State before = st_;
        list(s.body);
        store_known();
        const State after_then = st_;
        const std::size_t jmp = emit({.op = Op::Jmp});
        f_.code[jf].x = here();
        st_ = before;
        list(s.else_body);
        store_known();
        f_.code[jmp].x = here();
        st_ = merge(after_then, st_);
        break;
      }
      case Stmt::Kind::For: loop(s, false); break;
      case Stmt::Kind::While: loop(s, true); break;
      case Stmt::Kind::Block: list(s.body); break;
      case Stmt::Kind::Break:
      case Stmt::Kind::Continue: {
        if (loops_.empty()) {
          fail();
          break;
        }
        Loop& lp = *loops_.back();
        const bool brk = s.kind == Stmt::Kind::Break;
        store_known();
        (brk ? lp.breaks : lp.conts).push_back(emit({.op = Op::Jmp}));
        (brk ? lp.break_states : lp.cont_states).push_back(st_);
        st_.live = false;
        break;
      }
      default: fail(); break;
    }
    --depth_;
  }

  // A for loop (init, then per iteration: condition, body, step, and the
  // budget check) or a while loop (per iteration: a step, the condition, the
  // body and the budget check); one copy of the iteration per kind state.
  void loop(const CStmt& s, bool is_while) {
    if (s.exprs.empty() || (!is_while && s.clauses.size() != 2)) {
      fail();
      return;
    }
    if (!is_while) {
      stmt(s.clauses[0]);
      if (!ok_ || !st_.live) {
        fail();
        return;
      }
    }
    emit({.op = Op::Check});
    Loop lp;
    loops_.push_back(&lp);
    std::vector<std::pair<State, std::int32_t>> heads;
    std::vector<std::size_t> exits;
    State out_state;
    out_state.live = false;
    bool closed = false;
    std::size_t plain_copies = 0;
    // Jumps back to the copy whose state this is, if any.
    const auto close_to_head = [&] {
      for (const auto& [state, at] : heads)
        if (state == st_) {
          store_known();
          emit({.op = Op::Jmp, .x = at});
          return true;
        }
      return false;
    };
    while (ok_) {
      if (has_known() && (heads.size() >= MAX_UNROLL || f_.code.size() + prologue_.size() > MAX_UNROLL_CODE)) {
        forget_known();
        if ((closed = close_to_head())) break;
      }
      if (!has_known() && ++plain_copies > MAX_LOOP_COPIES) {
        fail();
        break;
      }
      heads.emplace_back(st_, here());
      if (is_while) emit({.op = Op::Step});
      const Val c = expr(s.exprs[0]);
      if (!ok_) break;
      if (!is_known(c.reg)) {
        store_known();
        exits.push_back(emit({.op = Op::Jf, .a = c.reg}));
        out_state = merge(out_state, st_);
      } else if (!known_true(c)) {
        // The loop ends here.
        store_known();
        exits.push_back(emit({.op = Op::Jmp}));
        out_state = merge(out_state, st_);
        closed = true;
        break;
      }
      lp.conts.clear();
      lp.cont_states.clear();
      list(s.body);
      if (!ok_) break;
      if (!lp.conts.empty()) store_known();
      for (std::size_t j : lp.conts) f_.code[j].x = here();
      for (const State& cs : lp.cont_states) st_ = merge(st_, cs);
      if (!st_.live) {
        closed = true;
        break;
      }
      if (!is_while) stmt(s.clauses[1]);
      if (!ok_ || !st_.live) {
        fail();
        break;
      }
      emit({.op = Op::Check});
      if ((closed = close_to_head())) break;
    }
    loops_.pop_back();
    if (!ok_ || !closed) {
      fail();
      return;
    }
    for (std::size_t j : exits) f_.code[j].x = here();
    for (std::size_t j : lp.breaks) f_.code[j].x = here();
    for (const State& bs : lp.break_states) out_state = merge(out_state, bs);
    st_ = out_state;
  }
};

// ---------------------------------------------------------------------------
// Running

// Four lanes as one value (the compiler's vector type).
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline F4 ld(const TReg& r) {
  F4 x;
  std::memcpy(&x, r.v.data(), sizeof x);
  return x;
}
[[gnu::always_inline]] inline void st(TReg& r, F4 x) { std::memcpy(r.v.data(), &x, sizeof x); }
[[gnu::always_inline]] inline F4 splat(float f) { return F4{f, f, f, f}; }
// Lanes at and past `count` set to +0.
[[gnu::always_inline]] inline F4 keep(F4 x, std::uint8_t count) {
  static constexpr I4 MASKS[5] = {{0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};
  I4 bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= MASKS[count];
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

[[gnu::always_inline]] inline float sat_float(std::int32_t& i, float f) {
  i = sat_i32(f);
  return static_cast<float>(i);
}

[[gnu::always_inline]] inline void put_bool_reg(TReg& r, bool b) {
  r.i = b ? 1 : 0;
  st(r, splat(b ? 1.0f : 0.0f));
}

// Writes lanes as a value of the kind: Float broadcasts lane 0, Int
// saturates it, Bool tests it, Vector keeps the lanes.
[[gnu::always_inline]] inline void put_lanes(TReg& r, Kind kind, F4 l) {
  switch (kind) {
    case Kind::Float: st(r, splat(l[0])); return;
    case Kind::Int: st(r, splat(sat_float(r.i, l[0]))); return;
    case Kind::Bool: put_bool_reg(r, l[0] != 0.0f); return;
    default: st(r, l); r.i = 0; return;
  }
}

// The two operands of a lane rule, a one-lane vector read through lane 0.
[[gnu::always_inline]] inline F4 left(const Ins& in, const TReg* R) {
  const F4 x = ld(R[in.a]);
  return in.bl ? splat(x[0]) : x;
}
[[gnu::always_inline]] inline F4 right(const Ins& in, const TReg* R) {
  const F4 y = ld(R[in.b]);
  return in.br ? splat(y[0]) : y;
}

// The result of + - * / on all four lanes: Int saturated, Vector with the
// lanes past its length zero, Float already the same in every lane.
[[gnu::always_inline]] inline void arith_out(const Ins& in, TReg& D, F4 r) {
  if (in.kind == Kind::Int) st(D, splat(sat_float(D.i, r[0])));
  else st(D, in.cnt < 4 && in.kind == Kind::Vector ? keep(r, in.cnt) : r);
}

bool execute(const TypedForm& form, const Ins* code, TReg* R, std::uint8_t* set, Env& env) {
  std::uint64_t budget = env.budget;
  std::size_t pc = 0;
  for (;;) {
    const Ins& in = code[pc++];
    switch (in.op) {
      case Op::End: env.budget = budget; return true;
      case Op::Step:
        if (budget == 0) {
          env.budget = 0;
          return false;
        }
        --budget;
        break;
      case Op::Check:
        if (budget == 0) {
          env.budget = 0;
          return false;
        }
        break;
      case Op::Steps:
        if (budget > static_cast<std::uint64_t>(in.b)) budget -= static_cast<std::uint64_t>(in.a);
        else pc = static_cast<std::size_t>(in.x);
        break;
      case Op::Jmp: pc = static_cast<std::size_t>(in.x); break;
      case Op::Jf:
        if (!(R[in.a].v[0] != 0.0f)) pc = static_cast<std::size_t>(in.x);
        break;
      case Op::Move:
        R[in.dst] = R[in.a];
        if (in.x >= 0) {
          const std::size_t k = static_cast<std::size_t>(in.x);
          set[3 * k] = 1, set[3 * k + 1] = static_cast<std::uint8_t>(in.kind), set[3 * k + 2] = in.n;
        }
        break;
      case Op::Add: arith_out(in, R[in.dst], left(in, R) + right(in, R)); break;
      case Op::Sub: arith_out(in, R[in.dst], left(in, R) - right(in, R)); break;
      case Op::Mul: arith_out(in, R[in.dst], left(in, R) * right(in, R)); break;
      case Op::Div: arith_out(in, R[in.dst], left(in, R) / right(in, R)); break;
      case Op::Neg: {
        const TReg& A = R[in.a];
        TReg& D = R[in.dst];
        switch (in.kind) {
          case Kind::Int: st(D, splat(sat_float(D.i, -static_cast<float>(A.i)))); break;
          case Kind::Bool: D = A; break;
          default: st(D, -ld(A)); break;
        }
        break;
      }
      case Op::Cmp: {
        const bool v = compare_first(in.sub, R[in.a].v[0], R[in.b].v[0]);
        put_bool_reg(R[in.dst], v);
        break;
      }
      case Op::Logic: {
        const bool a = R[in.a].v[0] != 0.0f, b = R[in.b].v[0] != 0.0f;
        put_bool_reg(R[in.dst], in.sub == OP_AND ? (a && b) : (a || b));
        break;
      }
      case Op::Swz: {
        const TReg& A = R[in.a];
        TReg& D = R[in.dst];
        if (in.cnt == 1) {
          st(D, splat(A.v[static_cast<std::size_t>(in.x & 3)]));
        } else {
          F4 picked{};
          for (std::size_t k = 0; k < in.cnt; ++k) picked[k] = A.v[static_cast<std::size_t>((in.x >> (2 * k)) & 3)];
          st(D, picked);
        }
        break;
      }
      case Op::Unary: {
        const TReg& A = R[in.a];
        TReg& D = R[in.dst];
        if (in.kind == Kind::Vector) {
          const F4 x = ld(A);
          st(D, F4{in.fn1(x[0]), in.fn1(x[1]), in.fn1(x[2]), in.fn1(x[3])});
        } else {
          put_lanes(D, in.kind, splat(in.fn1(A.v[0])));
        }
        break;
      }
      case Op::Binary: {
        const F4 x = left(in, R), y = right(in, R);
        F4 res{};
        for (std::size_t k = 0; k < in.cnt; ++k) res[k] = in.fn2(x[k], y[k]);
        put_lanes(R[in.dst], in.kind, res);
        break;
      }
      case Op::Mix: {
        const F4 X = ld(R[in.a]), Y = ld(R[in.b]), T0 = ld(R[in.c]);
        const F4 t = in.bc ? splat(T0[0]) : T0;
        put_lanes(R[in.dst], in.kind, keep((1.0f - t) * X + t * Y, in.cnt));
        break;
      }
      case Op::Clamp: {
        F4 r = ld(R[in.a]);
        const F4 L = ld(R[in.b]), H = ld(R[in.c]);
        const F4 lo = in.bl ? splat(L[0]) : L, hi = in.br ? splat(H[0]) : H;
        r = r < lo ? lo : r;
        r = r > hi ? hi : r;
        put_lanes(R[in.dst], in.kind, keep(r, in.cnt));
        break;
      }
      case Op::Vec: {
        const std::array<std::int32_t, 8>& map = form.lane_maps[static_cast<std::size_t>(in.x)];
        std::array<float, 4> out{};
        for (std::size_t k = 0; k < 4; ++k)
          if (map[2 * k] >= 0) out[k] = R[map[2 * k]].v[static_cast<std::size_t>(map[2 * k + 1])];
        R[in.dst].v = out;
        break;
      }
      case Op::ToFloat: {
        const float f = in.a < 0 ? 0.0f : R[in.a].v[0];
        R[in.dst].v = {f, f, f, f};
        break;
      }
      case Op::ToInt: {
        TReg& D = R[in.dst];
        D.i = in.a < 0 ? 0 : sat_i32(R[in.a].v[0]);
        const float f = static_cast<float>(D.i);
        D.v = {f, f, f, f};
        break;
      }
      case Op::Dot: {
        const TReg &A = R[in.a], &B = R[in.b];
        float sum = -0.0f;
        for (std::size_t k = 0; k < in.cnt; ++k) sum += A.v[k] * B.v[k];
        R[in.dst].v = {sum, sum, sum, sum};
        break;
      }
      case Op::Length: {
        const TReg& X = R[in.a];
        float sum = -0.0f;
        for (std::size_t k = 0; k < in.cnt; ++k) sum += X.v[k] * X.v[k];
        const float f = std::sqrt(sum);
        R[in.dst].v = {f, f, f, f};
        break;
      }
      case Op::Normalize: {
        std::array<float, 4> X = R[in.a].v;
        float sum = -0.0f;
        for (std::size_t k = 0; k < std::max<std::size_t>(in.cnt, 1); ++k) sum += X[k] * X[k];
        if (sum > 0) {
          const float r = std::sqrt(sum);
          for (float& f : X) f /= r;
        }
        put_lanes(R[in.dst], in.kind, F4{X[0], X[1], X[2], X[3]});
        break;
      }
      case Op::Tex: {
        const std::int32_t unit = in.a < 0 ? 0 : sat_i32(R[in.a].v[0]);
        const float s = in.b < 0 ? 0.0f : R[in.b].v[0], t = in.b < 0 ? 0.0f : R[in.b].v[1];
        R[in.dst].v = env.sampler ? env.sampler->sample(unit, s, t) : std::array<float, 4>{1, 1, 1, 1};
        break;
      }
      case Op::SwzWrite: {
        std::array<float, 4> l = R[in.a].v;
        const std::array<float, 4> v = R[in.b].v;
        const std::vector<std::uint8_t>& idx = form.lane_lists[static_cast<std::size_t>(in.x)];
        for (std::size_t j = 0; j < idx.size(); ++j) l[idx[j]] = v[std::min<std::size_t>(j, 3)];
        TReg& D = R[in.dst];
        D.v = l;
        D.i = 0;
        const std::size_t k = static_cast<std::size_t>(in.dst);
        set[3 * k] = 1, set[3 * k + 1] = static_cast<std::uint8_t>(Kind::Vector), set[3 * k + 2] = in.n;
        break;
      }
      case Op::StoreOut:
        (in.sub == 1 ? env.frag_color : env.position) = to_val(R[in.a], in.kind, in.n);
        break;
    }
  }
}

// Whether the outside values the form read when it was built are found in
// the same places with the same kinds; their registers are loaded when so.
bool matches(const TypedForm& form, const Program& p, const Env& env, TReg* regs) {
  for (const Query& q : form.queries) {
    const Found f = probe(p, env, q.slot);
    if (f.where != q.where || (f.where != 2 && (f.kind != q.kind || f.n != q.n))) return false;
    if (regs && f.value) load(regs[q.reg], *f.value);
  }
  return true;
}

// Cached forms per program; a program read with many kinds keeps the first few.
constexpr std::size_t MAX_FORMS = 16;

std::shared_ptr<const TypedForm> form_for(const Program& p, const Env& env) {
  std::lock_guard lock(p.typed_mu);
  for (const auto& f : p.typed_forms)
    if (f->exporting == env.export_locals && matches(*f, p, env, nullptr)) return f;
  auto form = std::make_shared<TypedForm>();
  Builder(p, env, *form, env.export_locals).entry(p.entry);
  if (!form->ok) {
    // Only the queries decide next time; the code is not kept.
    form->code.clear();
    form->init.clear();
  }
  if (p.typed_forms.size() < MAX_FORMS) p.typed_forms.push_back(form);
  return form;
}

}  // namespace

bool run_typed(const Program& p, Env& env, RunState& st, Flow& out) {
  if (!env.typed || env.call_depth != 0 || env.nesting != 0 || !env.locals.empty()) return false;
  const TypedForm* form = st.typed.get();
  if (form && form->program != p.id) form = nullptr;
  if (!form || !form->ok || form->exporting != env.export_locals || !matches(*form, p, env, st.typed_regs.data())) {
    if (form && !form->ok && form->exporting == env.export_locals && matches(*form, p, env, nullptr)) return false;
    st.typed = form_for(p, env);
    form = st.typed.get();
    if (!form->ok) return false;
    st.typed_regs = form->init;
    st.typed_set.assign(3 * form->slots, 0);
    matches(*form, p, env, st.typed_regs.data());
  }
  std::uint8_t* set = st.typed_set.data();
  if (env.export_locals) std::fill(st.typed_set.begin(), st.typed_set.end(), 0);
  TReg* R = st.typed_regs.data();
  const bool done = execute(*form, form->code.data(), R, set, env);
  ++env.typed_runs;
  out = Flow{};
  if (!done) {
    out.kind = Flow::Kind::Error;
    out.message = std::string(RUNAWAY_MSG);
    env.error.clear();
  }
  if (env.export_locals)
    for (std::size_t k = 0; k < form->slots; ++k)
      if (set[3 * k])
        env.locals.insert_or_assign(p.syms[k].name, to_val(R[k], static_cast<Kind>(set[3 * k + 1]), set[3 * k + 2]));
  return true;
}

}  // namespace core_js::gl::glsl::detail
