// The compiled form of a shader and its runner. `compile_program` turns the
// syntax tree into nodes whose variable names are resolved to slots (one
// index per distinct name of the shader), whose operator, built-in and user
// function are chosen once, and whose literals are ready values; the runner
// keeps each function's variables in a slot frame instead of a name table.
// Everything observable is as the evaluation rules give it for the syntax
// tree: values, messages, the order of evaluation, the step budget and the
// nesting bound (one level per expression node and statement, leaves read
// directly only where that level could not fail).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core_js/gl/glsl.h"
#include "glsl_internal.h"
#include "glsl_program.h"

namespace core_js::gl::glsl {

using namespace detail;

namespace {

// ---------------------------------------------------------------------------
// Compiling

class Compiler {
 public:
  Compiler(const Shader& shader, Program& p) : shader_(shader), p_(p) {}

  std::int32_t sym(const std::string& name) {
    // The new index is the current size of `syms`, so each fresh name must be followed by exactly
    // one push_back. That keeps sym_of, syms and the frame slots in step.
    auto [it, fresh] = p_.sym_of.try_emplace(name, static_cast<std::int32_t>(p_.syms.size()));
    if (fresh) {
      Sym s;
      s.name = name;
      if (name == "gl_PointSize") s.store = Store::Ignored;
      else
        for (const auto& [type, var] : shader_.varyings)
          if (var == name) {
            // Assignments to a varying go to env.varyings_out instead of a slot; store_var acts on
            // this mark.
            s.store = Store::Varying;
            break;
          }
      // The first list that gives a nonzero length wins, in the order varyings, attributes,
      // uniforms. swizzle_target_len falls back on this length when the name has no value in the
      // frame.
      for (const Decls* list : {&shader_.varyings, &shader_.attributes, &shader_.uniforms}) {
        for (const auto& [type, var] : *list)
          if (var == name) {
            s.decl_len = type_len(type);
            break;
          }
        if (s.decl_len) break;
      }
      p_.syms.push_back(std::move(s));
    }
    return it->second;
  }

  // Compiles one node and then its children. Names met on the way get slots in the Program, so the
  // slot count is final only once every expression that will run has been compiled.
  CExpr expr(const Expr& e) {
    CExpr c;
    c.kind = e.kind;
    c.text = e.text;
    {
      // The codes and swizzle packing of resolve_code, whether or not the
      // tree was built with them.
      Expr probe;
      probe.kind = e.kind;
      probe.text = e.text;
      resolve_code(probe);
      c.code = probe.code;
      if (e.kind == Expr::Kind::Member) c.packed = probe.i;
    }
    switch (e.kind) {
      case Expr::Kind::Float: c.literal = GlVal::of_float(e.f); break;
      case Expr::Kind::Int: c.literal = GlVal::of_int(e.i); break;
      case Expr::Kind::Var: c.sym = sym(e.text); break;
      case Expr::Kind::Unary: c.plus = !e.text.empty() && e.text[0] == '+'; break;
      case Expr::Kind::Call:
        if (e.code != BUILTIN_TEXTURE)
          for (std::size_t k = 0; k < shader_.functions.size(); ++k)
            if (shader_.functions[k].name == e.text) {
              // The first function of that name is taken. `call` tests `fn` before it tries the
              // built-ins, so a shader function hides a built-in of the same name.
              c.fn = static_cast<std::int32_t>(k);
              break;
            }
        break;
      default: break;
    }
    c.kids.reserve(e.kids.size());
    for (const Expr& k : e.kids) c.kids.push_back(expr(k));
    // Leaves are the nodes that `eval` and `operand` can read without going through eval_node. A
    // swizzle counts only if it was packed as valid and its base is a plain variable.
    if (e.kind == Expr::Kind::Float || e.kind == Expr::Kind::Int) c.leaf = CExpr::Leaf::Literal;
    else if (e.kind == Expr::Kind::Var) c.leaf = CExpr::Leaf::Var;
    else if (e.kind == Expr::Kind::Member && (c.packed & 0x1000) && c.kids[0].kind == Expr::Kind::Var)
      c.leaf = CExpr::Leaf::VarSwizzle;
    if (e.kind == Expr::Kind::Infix && e.kids.size() == 2) {
      const Expr& r = e.kids[1];
      // Such right operands cannot call a function, so nothing is written while they are read and
      // a pointer to the left value stays good. In `gl_FragColor + f()`, f may assign
      // gl_FragColor, so the left side has to be copied first.
      c.inert_right = r.kind == Expr::Kind::Var || r.kind == Expr::Kind::Float || r.kind == Expr::Kind::Int ||
                      (r.kind == Expr::Kind::Member && r.kids[0].kind == Expr::Kind::Var);
    }
    return c;
  }

  std::vector<CStmt> list(const std::vector<Stmt>& stmts) {
    std::vector<CStmt> out;
    out.reserve(stmts.size());
    for (const Stmt& s : stmts) out.push_back(stmt(s));
    return out;
  }

  CStmt stmt(const Stmt& s) {
    CStmt c;
    c.kind = s.kind;
    // Only declarations write to a slot directly by statement. Assignments reach theirs through
    // the `sym` of the target expression.
    if (s.kind == Stmt::Kind::DeclInit || s.kind == Stmt::Kind::Decl || s.kind == Stmt::Kind::ArrayDecl)
      c.sym = sym(s.name);
    c.name = s.name;
    c.text = s.text;
    c.count = s.count;
    c.has_value = s.has_value;
    c.exprs.reserve(s.exprs.size());
    for (const Expr& e : s.exprs) c.exprs.push_back(expr(e));
    c.body = list(s.body);
    c.else_body = list(s.else_body);
    c.clauses = list(s.clauses);
    return c;
  }

 private:
  const Shader& shader_;
  Program& p_;
};

// ---------------------------------------------------------------------------
// Running

enum class FK : std::uint8_t { Next, Break, Continue, Return, Error };

class Runner {
 public:
  Runner(const Program& p, Env& env, RunState& st) : p_(p), env_(env), st_(st) {}

  GlVal ret;  // the value of the last Return flow

  FK run_list_body(const std::vector<CStmt>& body) {
    for (const CStmt& s : body) {
      const FK f = exec(s);
      // Break and Continue that reach the top of a function body are dropped and the next
      // statement runs. Only Return and Error end the body; run_list, by contrast, hands on every
      // flow but Next.
      if (f == FK::Return || f == FK::Error) return f;
    }
    return FK::Next;
  }

  SlotFrame& frame() { return *cur_; }
  // Needs ensure_frame(depth) first. The two raw pointers are shortcuts into the frame and must
  // change together with `cur_`, or reads and writes would land in different frames.
  void enter_frame(std::uint32_t depth) {
    cur_ = st_.frames[depth].get();
    cur_set_ = cur_->set.data();
    cur_vals_ = cur_->vals.data();
  }

  // Frames are indexed by call depth, so a recursive call gets its own variables. They are held by
  // pointer, so growing the list does not move a frame that a caller is still using.
  void ensure_frame(std::uint32_t depth) {
    while (st_.frames.size() <= depth) {
      auto f = std::make_unique<SlotFrame>();
      f->vals.resize(p_.syms.size());
      f->set.assign(p_.syms.size(), 0);
      st_.frames.push_back(std::move(f));
    }
  }

 private:
  const Program& p_;
  Env& env_;
  RunState& st_;
  // The running function's frame.
  SlotFrame* cur_ = nullptr;
  std::uint8_t* cur_set_ = nullptr;
  GlVal* cur_vals_ = nullptr;

  bool failed(std::string message) {
    env_.error = std::move(message);
    return false;
  }
  FK error_flow(std::string message) {
    env_.error = std::move(message);
    return FK::Error;
  }

  class Nest {
   public:
    // The level is counted on construction and given back by the destructor, so every early return
    // in eval_node and exec leaves the count balanced.
    explicit Nest(Env& env) : env_(env) { ++env_.nesting; }
    ~Nest() { --env_.nesting; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    // Tested after the increment: a node entered at MAX_NESTING - 1 still runs, and one entered at
    // MAX_NESTING fails. The shortcuts for leaves therefore ask for nesting < MAX_NESTING
    // beforehand.
    bool too_deep() const { return env_.nesting > MAX_NESTING; }

   private:
    Env& env_;
  };

  const GlVal* input(std::int32_t sym) {
    const std::size_t k = static_cast<std::size_t>(sym);
    // An input hides a uniform of the same name. A name found in neither is also marked resolved,
    // so a miss costs one lookup per run and then gives null at once.
    if (st_.resolved[k]) return st_.in_ptr[k] ? st_.in_ptr[k] : st_.un_ptr[k];
    return resolve_input(sym);
  }

  // The input or else uniform of that name, looked up once per run.
  [[gnu::noinline]] const GlVal* resolve_input(std::int32_t sym) {
    const std::size_t k = static_cast<std::size_t>(sym);
    st_.resolved[k] = 1;
    const std::string& name = p_.syms[k].name;
    st_.in_ptr[k] = nullptr;
    // The cached pointers lead into the env's own maps. Those entries must stay in place during a
    // run, and in_frame clears the `resolved` marks before the next one.
    st_.un_ptr[k] = nullptr;
    if (env_.inputs)
      if (auto it = env_.inputs->find(name); it != env_.inputs->end()) st_.in_ptr[k] = &it->second;
    if (env_.uniforms)
      if (auto it = env_.uniforms->find(name); it != env_.uniforms->end()) st_.un_ptr[k] = &it->second;
    return st_.in_ptr[k] ? st_.in_ptr[k] : st_.un_ptr[k];
  }

  // The variable lookup, in place.
  [[gnu::always_inline]] const GlVal* find(const CExpr& e) {
    // Codes 1, 2 and 3 are gl_FragColor, gl_FragCoord and gl_Position, which live in the env and
    // not in slots. An optional without a value is an error, not a zero.
    if (e.code != 0) {
      const std::optional<GlVal>& slot = e.code == 1 ? env_.frag_color : e.code == 2 ? env_.frag_coord : env_.position;
      if (slot) return &*slot;
      env_.error = e.code == 1 ? "gl_FragColor read before write"
                               : e.code == 2 ? "gl_FragCoord unavailable" : "gl_Position read before write";
      return nullptr;
    }
    const std::size_t k = static_cast<std::size_t>(e.sym);
    // The search order is local slot, input, uniform, then a varying written earlier. The result
    // points into live storage, so it holds only until that variable is next written. On null,
    // env.error is set.
    if (cur_set_[k]) return &cur_vals_[k];
    if (const GlVal* v = input(e.sym)) return v;
    if (auto it = env_.varyings_out.find(e.text); it != env_.varyings_out.end()) return &it->second;
    env_.error = "undefined variable '" + e.text + "'";
    return nullptr;
  }

  void set_local(std::int32_t sym, GlVal value) {
    const std::size_t k = static_cast<std::size_t>(sym);
    cur_vals_[k] = std::move(value);
    // The flag is what makes the slot visible. Values left by an earlier use of the frame stay in
    // `vals` but are not read while it is 0.
    cur_set_[k] = 1;
  }

  void store_var(const CExpr& target, GlVal value) {
    if (target.code == 3) env_.position = std::move(value);
    else if (target.code == 1) env_.frag_color = std::move(value);
    else {
      const Sym& s = p_.syms[static_cast<std::size_t>(target.sym)];
      // The value was still evaluated by the caller, so its errors and effects count even though
      // the store is dropped.
      if (s.store == Store::Ignored) return;
      if (s.store == Store::Varying) env_.varyings_out.insert_or_assign(s.name, std::move(value));
      else set_local(target.sym, std::move(value));
    }
  }

  // A valid packed swizzle of `base` into `out`.
  static void swizzle_into(const GlVal& base, std::int32_t packed, GlVal& out) {
    const std::array<float, 4> l = base.as_vec4();
    // The mask removes the flag bit: 0x1206 >> 8 is 0x12, and & 7 leaves 2. The lanes then come
    // out as 0x1206 & 3 = 2 and (0x1206 >> 2) & 3 = 1.
    const std::size_t count = (packed >> 8) & 7;
    if (count == 1) {
      put_float(out, l[packed & 3]);
      return;
    }
    std::array<float, 4> picked{};
    for (std::size_t k = 0; k < count; ++k) picked[k] = l[(packed >> (2 * k)) & 3];
    put_vector(out, picked, static_cast<std::uint8_t>(count));
  }

  // Gives a pointer to the value without copying where it can: into a variable's storage, to a
  // literal, or to `scratch` when the value had to be computed. Null means failure with env.error
  // set, and `scratch` must outlive the use of the pointer.
  [[gnu::always_inline]] const GlVal* operand(const CExpr& e, GlVal& scratch) {
    if (e.kind == Expr::Kind::Var) return find(e);
    // Literals and swizzles of a variable are read without recursion when
    // evaluating them could not pass the nesting bound (eval would count
    // one level for them).
    if (env_.nesting < MAX_NESTING) {
      if (e.leaf == CExpr::Leaf::Literal) return &e.literal;
      if (e.leaf == CExpr::Leaf::VarSwizzle) {
        const GlVal* base = find(e.kids[0]);
        if (!base) return nullptr;
        swizzle_into(*base, e.packed, scratch);
        return &scratch;
      }
    }
    return eval_node(e, scratch) ? &scratch : nullptr;
  }

 public:
  // The evaluation of an expression into `out`, leaves without recursion.
  [[gnu::always_inline]] bool eval(const CExpr& e, GlVal& out) {
    // At the nesting bound even a leaf goes to eval_node, which counts the level and reports the
    // error, so the shortcut does not change where a deep expression fails.
    if (e.leaf != CExpr::Leaf::None && env_.nesting < MAX_NESTING) {
      if (e.leaf == CExpr::Leaf::Literal) {
        out = e.literal;
        return true;
      }
      const GlVal* v = find(e.leaf == CExpr::Leaf::Var ? e : e.kids[0]);
      if (!v) return false;
      if (e.leaf == CExpr::Leaf::Var) out = *v;
      else swizzle_into(*v, e.packed, out);
      return true;
    }
    return eval_node(e, out);
  }

 private:

  bool take(Parsed<GlVal>&& r, GlVal& out) {
    if (!r) return failed(std::move(r.error()));
    out = std::move(*r);
    return true;
  }

 public:
  // One node, counted as one level of nesting.
  bool eval_node(const CExpr& e, GlVal& out) {
    Nest nest(env_);
    if (nest.too_deep()) return failed(std::string(DEEP_MSG));
    switch (e.kind) {
      case Expr::Kind::Float:
      case Expr::Kind::Int: out = e.literal; return true;
      case Expr::Kind::Var: {
        const GlVal* v = find(e);
        if (!v) return false;
        out = *v;
        return true;
      }
      case Expr::Kind::Member: {
        GlVal scratch;
        const GlVal* base = operand(e.kids[0], scratch);
        if (!base) return false;
        // Without the packed flag the swizzle is invalid or too long, and swizzle_read works from
        // the text to produce the error message.
        if (!(e.packed & 0x1000)) return take(swizzle_read(*base, e.text), out);
        swizzle_into(*base, e.packed, out);
        return true;
      }
      case Expr::Kind::Call: return call(e, out);
      case Expr::Kind::Unary:
        if (!eval(e.kids[0], out)) return false;
        if (!e.plus) out = negate(std::move(out));
        return true;
      case Expr::Kind::Infix: {
        GlVal ls, rs;
        // The left operand is read in place only when the right one cannot move it.
        const GlVal* l = e.inert_right ? operand(e.kids[0], ls) : (eval(e.kids[0], ls) ? &ls : nullptr);
        if (!l) return false;
        const GlVal* r = operand(e.kids[1], rs);
        if (!r) return false;
        // A matrix on the left of `*` is kept out because it may need a true matrix product, which
        // binop_code selects. For the others, the distance from OP_ADD picks the character, so `*`
        // is at position 2.
        if (e.code >= OP_ADD && e.code <= OP_DIV && !(e.code == OP_MUL && l->kind == GlVal::Kind::Matrix)) {
          arith_into("+-*/"[e.code - OP_ADD], *l, *r, out);
          return true;
        }
        if (e.code >= OP_LT && e.code <= OP_NE) {
          // The comparisons of binop_code, on first components.
          const bool v = compare_first(e.code, l->first(), r->first());
          put_bool(out, v);
          return true;
        }
        // Left for here are `&&`, `||`, products with a matrix on the left and operators without a
        // code, which fail with their text in the message.
        return take(binop_code(e.code, e.text, *l, *r), out);
      }
      case Expr::Kind::Ternary: return eval_ternary(e, out);
      case Expr::Kind::Index: return eval_index(e, out);
    }
    return failed("invalid expression");
  }

 private:
  [[gnu::noinline]] bool eval_ternary(const CExpr& e, GlVal& out) {
    GlVal c;
    if (!eval(e.kids[0], c)) return false;
    // Only the chosen branch is evaluated, so errors, steps and writes in the other one do not
    // happen.
    return eval(e.kids[cond_true(c) ? 1 : 2], out);
  }

  [[gnu::noinline]] bool eval_index(const CExpr& e, GlVal& out) {
    GlVal base, index;
    // The base is evaluated before the index and copied, so a call inside the index cannot change
    // the value being indexed.
    if (!eval(e.kids[0], base) || !eval(e.kids[1], index)) return false;
    return take(index_read(std::move(base), index), out);
  }

 public:
  // A Call node: its arguments, then the texture lookup, user function or built-in.
  [[gnu::noinline]] bool call(const CExpr& e, GlVal& out) {
    if (e.fn < 0 && e.code != BUILTIN_TEXTURE && e.kids.size() == 1) {
      // One argument to a built-in: a variable or literal argument is read in
      // place when evaluating it could not pass the nesting bound.
      const CExpr& k = e.kids[0];
      GlVal scratch;
      const GlVal* arg = &scratch;
      if (k.leaf == CExpr::Leaf::Var && env_.nesting < MAX_NESTING) arg = find(k);
      else if (k.leaf == CExpr::Leaf::Literal && env_.nesting < MAX_NESTING) arg = &k.literal;
      else if (!eval(k, scratch)) return false;
      if (!arg) return false;
      // A span of one over the argument where it lies, which saves copying a variable or literal
      // into ArgValues.
      const std::span<const GlVal> one(arg, 1);
      // fast_builtin returns false when it does not take the call, and the general `builtin` then
      // computes the result or gives the error.
      if (fast_builtin(e.code, one, out)) return true;
      return take(builtin(e.code, e.text, one), out);
    }
    // Arguments are evaluated from left to right and the first failure ends the call. ArgValues
    // owns them, which lets user_call move them into the callee's slots.
    ArgValues args;
    for (const CExpr& a : e.kids)
      if (!eval(a, args.next())) return false;
    const std::span<GlVal> values = args.values();
    if (e.code == BUILTIN_TEXTURE) {
      out = texture_lookup(values, env_);
      return true;
    }
    if (e.fn >= 0) return user_call(p_.fns[static_cast<std::size_t>(e.fn)], values, out);
    if (fast_builtin(e.code, values, out)) return true;
    return take(builtin(e.code, e.text, values), out);
  }

 private:
  bool user_call(const CFn& fn, std::span<GlVal> args, GlVal& out) {
    // A call costs one step besides those of its statements. Both a spent budget and too many
    // calls within calls are reported with DEEP_MSG.
    if (env_.budget == 0 || env_.call_depth >= MAX_CALL_DEPTH) return failed(std::string(DEEP_MSG));
    --env_.budget;
    const std::uint32_t depth = env_.call_depth + 1;
    ensure_frame(depth);
    SlotFrame& callee = *st_.frames[depth];
    // Clearing the flags is enough to start with no variables; the old values are left to be
    // overwritten. The flags must be cleared before the parameters are set.
    std::fill(callee.set.begin(), callee.set.end(), 0);
    for (std::size_t k = 0; k < fn.params.size(); ++k) {
      const std::size_t slot = static_cast<std::size_t>(fn.params[k]);
      // A parameter without an argument starts as 0.0 and surplus arguments are ignored, so the
      // count is not checked here.
      callee.vals[slot] = k < args.size() ? std::move(args[k]) : GlVal::of_float(0.0f);
      callee.set[slot] = 1;
    }
    ++env_.call_depth;
    SlotFrame* const caller = cur_;
    enter_frame(depth);
    const FK f = run_list_body(fn.body);
    // The caller's frame and the call depth are restored before the flow is looked at, so Error
    // and Return leave the runner in the same state as a normal end.
    cur_ = caller;
    cur_set_ = caller->set.data();
    cur_vals_ = caller->vals.data();
    --env_.call_depth;
    if (f == FK::Error) return false;
    if (f == FK::Return) {
      // `ret` is shared by all calls of this runner, so it is taken here at once, before another
      // function can return.
      out = std::move(ret);
      return true;
    }
    // A body that ends without a Return gives 0.0, as does a bare `return`.
    out = GlVal::of_float(0.0f);
    return true;
  }

  // Finds the length a variable keeps after a swizzle write: that of its current local value, else
  // the declared one, else 4. Writing one lane of a two-component local thus stores two components
  // again.
  std::uint8_t swizzle_target_len(const CExpr& base) {
    const std::size_t k = static_cast<std::size_t>(base.sym);
    SlotFrame& f = frame();
    if (f.set[k]) return f.vals[k].len();
    const std::uint8_t declared = p_.syms[k].decl_len;
    return declared ? declared : 4;
  }


 public:
  bool assign_to(const CExpr& target, GlVal value) {
    if (target.kind == Expr::Kind::Var) {
      store_var(target, std::move(value));
      return true;
    }
    if (target.kind == Expr::Kind::Member) {
      const CExpr& base = target.kids[0];
      if (base.kind != Expr::Kind::Var) return failed("only simple swizzle writes are supported");
      GlVal current;
      // The other lanes have to be kept, so the variable is read first. A swizzle write to a name
      // that has no value yet therefore fails with the error of that read.
      if (!eval(base, current)) return false;
      std::array<float, 4> l = current.as_vec4();
      auto idx = swizzle_indices(target.text);
      if (!idx) return failed(std::move(idx.error()));
      const std::array<float, 4> v = value.as_vec4();
      // Source lanes are taken in order and go to the named places: indices 2, 0 with the value
      // (7, 9) set lane 2 to 7 and lane 0 to 9. The `min` keeps the source index inside the four
      // lanes.
      for (std::size_t j = 0; j < idx->size(); ++j) l[(*idx)[j]] = v[std::min<std::size_t>(j, 3)];
      const std::uint8_t n = swizzle_target_len(base);
      store_var(base, GlVal::vector(l, n));
      return true;
    }
    if (target.kind == Expr::Kind::Index) {
      const CExpr& base = target.kids[0];
      if (base.kind != Expr::Kind::Var)
        return failed("only simple array element writes (name[i] = ...) are supported");
      GlVal index;
      if (!eval(target.kids[1], index)) return false;
      const std::int32_t i = sat_i32(index.first());
      SlotFrame& f = frame();
      const std::size_t k = static_cast<std::size_t>(base.sym);
      // Only an array already declared in the running function can be written by element. Inputs,
      // uniforms and a caller's arrays are not in this frame's slots and give the error.
      if (!f.set[k] || f.vals[k].kind != GlVal::Kind::Array) return failed("'" + base.text + "' is not a local array");
      std::vector<GlVal>& elements = f.vals[k].elems_mut();
      if (i < 0 || static_cast<std::size_t>(i) >= elements.size())
        return failed("array index " + std::to_string(i) + " out of bounds (len " + std::to_string(elements.size()) +
                      ")");
      elements[static_cast<std::size_t>(i)] = std::move(value);
      return true;
    }
    return failed("invalid assignment target");
  }


 private:
  bool run_assign(const CStmt& s) {
    GlVal value;
    // The right side is evaluated before the target is read or its index evaluated, so calls in it
    // take effect first.
    if (!eval(s.exprs[1], value)) return false;
    // A text of one character is plain assignment. Otherwise the first character is the operator,
    // so `+=` gives '+'.
    if (s.text.size() == 1) return assign_to(s.exprs[0], std::move(value));
    GlVal current;
    if (!eval(s.exprs[0], current)) return false;
    const char op = s.text[0];
    // `*=` on a matrix goes through binop_code instead, so it can become a matrix product. Any
    // other character gets OP_NONE and ends as the unsupported operator error.
    if (op == '+' || op == '-' || op == '/' || (op == '*' && current.kind != GlVal::Kind::Matrix))
      return assign_to(s.exprs[0], arith(op, current, value));
    const std::uint8_t code = op == '*' ? OP_MUL : OP_NONE;
    auto result = binop_code(code, std::string_view(s.text).substr(0, 1), current, value);
    if (!result) return failed(std::move(result.error()));
    return assign_to(s.exprs[0], std::move(*result));
  }

  // The loop body: true ends the loop with `end`, false goes on.
  bool loop_body(const std::vector<CStmt>& body, FK& end) {
    for (const CStmt& s : body) {
      const FK f = exec(s);
      switch (f) {
        case FK::Next: break;
        // The loop absorbs Break by ending with Next, so an outer loop does not see it. Continue
        // only ends this pass, while Return and Error leave through `end`.
        case FK::Break: end = FK::Next; return true;
        case FK::Continue: return false;
        default: end = f; return true;
      }
    }
    return false;
  }

  FK run_for(const CStmt& s) {
    // clauses[0] is the start and clauses[1] the step, and both must be present. Each runs through
    // exec and uses a step of the budget, so even a loop with an empty body runs out in the end.
    if (exec(s.clauses[0]) == FK::Error) return FK::Error;
    if (env_.budget == 0) return error_flow(std::string(RUNAWAY_MSG));
    for (;;) {
      GlVal c;
      if (!eval(s.exprs[0], c)) return FK::Error;
      if (!cond_true(c)) return FK::Next;
      FK end = FK::Next;
      if (loop_body(s.body, end)) return end;
      if (exec(s.clauses[1]) == FK::Error) return FK::Error;
      // A budget that reaches zero after the step clause is an error, even if the condition would
      // have ended the loop next.
      if (env_.budget == 0) return error_flow(std::string(RUNAWAY_MSG));
    }
  }

  [[gnu::noinline]] FK array_decl(const CStmt& s) {
    // The size is checked before the vector is built, so an oversized count allocates nothing.
    if (s.count > MAX_ARRAY_ELEMENTS)
      return error_flow("array '" + s.name + "' of " + std::to_string(s.count) + " elements is larger than " +
                        std::to_string(MAX_ARRAY_ELEMENTS));
    set_local(s.sym, GlVal::array(std::vector<GlVal>(s.count, zero_value(s.text))));
    return FK::Next;
  }

  [[gnu::noinline]] FK run_while(const CStmt& s) {
    if (env_.budget == 0) return error_flow(std::string(RUNAWAY_MSG));
    for (;;) {
      if (env_.budget == 0) return error_flow(std::string(RUNAWAY_MSG));
      // A while loop has no step clause to pay for a pass, so the pass itself costs one. Otherwise
      // an empty body under a true condition would never end.
      --env_.budget;
      GlVal c;
      if (!eval(s.exprs[0], c)) return FK::Error;
      if (!cond_true(c)) return FK::Next;
      FK end = FK::Next;
      if (loop_body(s.body, end)) return end;
      if (env_.budget == 0) return error_flow(std::string(RUNAWAY_MSG));
    }
  }

  // Hands Break and Continue up as well, so that an `if` or block inside a loop can end or
  // continue that loop.
  FK run_list(const std::vector<CStmt>& list) {
    for (const CStmt& s : list) {
      const FK f = exec(s);
      if (f != FK::Next) return f;
    }
    return FK::Next;
  }

 public:
  FK exec(const CStmt& s) {
    // With a budget of 1, one simple statement runs and brings it to 0, and the next one fails
    // here. The check comes before the decrement so the counter cannot go below zero.
    if (env_.budget == 0) return error_flow(std::string(RUNAWAY_MSG));
    --env_.budget;
    Nest nest(env_);
    if (nest.too_deep()) return error_flow(std::string(DEEP_MSG));
    switch (s.kind) {
      case Stmt::Kind::DeclInit: {
        GlVal v;
        if (!eval(s.exprs[0], v)) return FK::Error;
        set_local(s.sym, std::move(v));
        return FK::Next;
      }
      case Stmt::Kind::Decl: set_local(s.sym, GlVal::of_float(0.0f)); return FK::Next;
      case Stmt::Kind::Assign: return run_assign(s) ? FK::Next : FK::Error;
      case Stmt::Kind::ExprStmt: {
        // The value is thrown away; the expression is run for what its calls write and for its
        // errors.
        GlVal v;
        return eval(s.exprs[0], v) ? FK::Next : FK::Error;
      }
      case Stmt::Kind::If: {
        GlVal c;
        if (!eval(s.exprs[0], c)) return FK::Error;
        return run_list(cond_true(c) ? s.body : s.else_body);
      }
      case Stmt::Kind::For: return run_for(s);
      case Stmt::Kind::While: return run_while(s);
      case Stmt::Kind::ArrayDecl: return array_decl(s);
      case Stmt::Kind::Return:
        if (s.has_value) {
          GlVal v;
          if (!eval(s.exprs[0], v)) return FK::Error;
          // Evaluated into a local first because calls within the expression set `ret` themselves
          // and empty it again.
          ret = std::move(v);
        } else {
          ret = GlVal::of_float(0.0f);
        }
        return FK::Return;
      // A block has no frame of its own: a name declared inside it uses the same slot as that name
      // elsewhere in the function.
      case Stmt::Kind::Block: return run_list(s.body);
      case Stmt::Kind::Break: return FK::Break;
      case Stmt::Kind::Continue: return FK::Continue;
    }
    return FK::Next;
  }
};

}  // namespace

namespace {

std::shared_ptr<Program> build(const Shader& shader, const std::vector<Stmt>& body) {
  auto p = std::make_shared<Program>();
  Compiler c(shader, *p);
  // Functions are added in the order of shader.functions, because CExpr::fn is an index into that
  // list and is used on `fns` when calling.
  p->fns.reserve(shader.functions.size());
  for (const GlslFn& fn : shader.functions) {
    CFn f;
    for (const std::string& param : fn.params) f.params.push_back(c.sym(param));
    f.body = c.list(fn.body);
    p->fns.push_back(std::move(f));
  }
  p->entry = c.list(body);
  return p;
}

// Runs `work` (Runner&) -> R in the env: the running function's variables are
// the slots of a frame loaded from env.locals, and written back to it after
// the run when the env asks for them.
template <class Work>
auto in_frame(const Program& program, Env& env, RunState& st, bool export_locals, Work&& work) {
  const std::size_t n = program.syms.size();
  if (st.in_ptr.size() != n) {
    // Frames only hold slots: any program with the same slot count reuses them.
    st.frames.clear();
    st.in_ptr.assign(n, nullptr);
    st.un_ptr.assign(n, nullptr);
    st.resolved.assign(n, 0);
  }
  // Done on every run, as the env may bring other input and uniform maps and the cached pointers
  // would then be stale.
  std::fill(st.resolved.begin(), st.resolved.end(), 0);
  Runner runner(program, env, st);
  // The run starts at the env's current call depth, so the depth limit goes on counting from there
  // and deeper calls use the frames above this one.
  const std::uint32_t base = env.call_depth;
  runner.ensure_frame(base);
  runner.enter_frame(base);
  SlotFrame& top = *st.frames[base];
  std::fill(top.set.begin(), top.set.end(), 0);
  // Locals whose name the program does not use have no slot. They are skipped and stay untouched
  // in env.locals.
  for (const auto& [name, value] : env.locals)
    if (auto it = program.sym_of.find(name); it != program.sym_of.end()) {
      top.vals[static_cast<std::size_t>(it->second)] = value;
      top.set[static_cast<std::size_t>(it->second)] = 1;
    }
  auto result = work(runner);
  // This also happens after a failed run, so assignments made before the error are kept. The
  // values are moved out, and the frame's flags are cleared before it is used again.
  if (export_locals)
    for (std::size_t k = 0; k < n; ++k)
      if (top.set[k]) env.locals.insert_or_assign(program.syms[k].name, std::move(top.vals[k]));
  return result;
}

Flow to_flow(FK f, Runner& runner, Env& env) {
  Flow out;
  if (f == FK::Error) {
    // The message is moved out of the env, which is why this is called once, at the end of a run.
    // Break and Continue get here only from exec_stmt, as run_list_body drops them.
    out.kind = Flow::Kind::Error;
    out.message = std::move(env.error);
  } else if (f == FK::Return) {
    out.kind = Flow::Kind::Return;
    out.value = std::move(runner.ret);
  } else if (f == FK::Break) {
    out.kind = Flow::Kind::Break;
  } else if (f == FK::Continue) {
    out.kind = Flow::Kind::Continue;
  }
  return out;
}

// The shader's functions plus one expression, run alone.
Parsed<GlVal> run_expr(const Shader& shader, const Expr& e, Env& env, bool as_call) {
  auto p = build(shader, {});
  // A second Compiler can add to the same Program because the name table lives there. It must
  // finish before in_frame, which sizes the frames by the number of symbols.
  const CExpr c = Compiler(shader, *p).expr(e);
  RunState st;
  return in_frame(*p, env, st, false, [&](Runner& r) -> Parsed<GlVal> {
    GlVal out;
    // `call` is entered directly for a call expression, so that node itself does not count as a
    // nesting level, while `eval` may count one.
    if (!(as_call ? r.call(c, out) : r.eval(c, out))) return std::unexpected(std::move(env.error));
    return out;
  });
}

}  // namespace

std::shared_ptr<const Program> compile_program(const Shader& shader, const std::vector<Stmt>& body) {
  return build(shader, body);
}

Flow run_body(const Shader& shader, const std::vector<Stmt>& body, Env& env) {
  std::shared_ptr<const Program> owned;
  const Program* program = shader.program.get();
  // The stored program fits only shader.main, and the test is by address. A different body, even
  // an equal copy, is compiled for this run and kept alive by `owned`.
  if (!program || &body != &shader.main) {
    owned = build(shader, body);
    program = owned.get();
  }
  // The state stays with the env, so later runs with the same number of slots reuse its frames.
  if (!env.run_state) env.run_state = std::make_shared<RunState>();
  // run_typed is tried only with the stored program. When it returns false, the slot runner below
  // does the whole run.
  if (Flow typed; !owned && run_typed(*program, env, *env.run_state, typed)) return typed;
  return in_frame(*program, env, *env.run_state, env.export_locals, [&](Runner& r) {
    return to_flow(r.run_list_body(program->entry), r, env);
  });
}

Flow exec_stmt(const Shader& shader, const Stmt& s, Env& env) {
  auto p = build(shader, {});
  const CStmt c = Compiler(shader, *p).stmt(s);
  // A fresh state keeps this single statement from disturbing the frames held in env.run_state.
  // Locals are always written back, so its declarations are there for the next statement.
  RunState st;
  return in_frame(*p, env, st, true, [&](Runner& r) { return to_flow(r.exec(c), r, env); });
}

Parsed<GlVal> eval(const Shader& shader, const Expr& e, Env& env) { return run_expr(shader, e, env, false); }

Parsed<GlVal> call(const Shader& shader, const Expr& call_expr, Env& env) {
  return run_expr(shader, call_expr, env, true);
}

Parsed<void> assign_to(const Shader& shader, const Expr& target, GlVal value, Env& env) {
  auto p = build(shader, {});
  const CExpr c = Compiler(shader, *p).expr(target);
  RunState st;
  // Locals are exported because a plain variable target is written to a slot, and the write would
  // otherwise be lost with the frame.
  return in_frame(*p, env, st, true, [&](Runner& r) -> Parsed<void> {
    if (!r.assign_to(c, std::move(value))) return std::unexpected(std::move(env.error));
    return {};
  });
}

}  // namespace core_js::gl::glsl
