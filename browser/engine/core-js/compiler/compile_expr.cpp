// The expression compiler: one recursive walk of the tree, no symbol table, no
// temporaries; every expression leaves one value on the stack. Names are resolved
// at run time through the cache slot of each Load/LoadOrUndefined/Store.
#include <cstdio>
#include <cstdlib>

#include "core_js/compiler/compiler.h"
#include "core_js/regex/regex.h"
#include "compile_internal.h"

namespace core_js::vm {

using namespace compile_detail;
using ast::Expr;

namespace compile_detail {

void internal_error(std::string_view what) {
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace compile_detail

namespace {

bool is_spread(const Expr& e) { return e.is<Expr::Spread>(); }

bool has_spread(const ast::ExprList& items) {
  for (const Expr& e : items)
    if (is_spread(e)) return true;
  return false;
}

// Down the callee/object links of calls, members and indexes: does the walk reach
// an optional link?
bool chain_has_optional(const Expr& start) {
  const Expr* cur = &start;
  while (true) {
    if (cur->is<Expr::OptionalMember>() || cur->is<Expr::OptionalIndex>() || cur->is<Expr::OptionalCall>())
      return true;
    if (const auto* c = cur->as<Expr::Call>()) cur = &c->callee.get();
    else if (const auto* m = cur->as<Expr::Member>()) cur = &m->object.get();
    else if (const auto* i = cur->as<Expr::Index>()) cur = &i->object.get();
    else return false;
  }
}

void emit_set_member(Chunk& chunk, std::string_view property) {
  Op set = Op::named(OpCode::SetMember, op_text(property));
  emit(chunk, chunk.strict ? std::move(set.mark_strict_write()) : std::move(set));
}

// `this.p = this.q ...`: the value's first op reads `this` again right after the
// object's read (nothing can jump between them), so it copies the object instead.
// Outside with bodies `this` names no property of an object: reading it runs no
// code and gives the same value.
void reuse_this(Chunk& chunk, const Expr& object, std::size_t object_at) {
  const auto* id = object.as<Expr::Ident>();
  if (!id || id->name != "this" || chunk.in_with || object_at + 1 >= chunk.ops.size()) return;
  const Op& next = chunk.ops[object_at + 1];
  if (next.code() == OpCode::Load && next.str().view() == "this") chunk.ops[object_at + 1] = Op::simple(OpCode::Dup);
}

void compile_each(Chunk& chunk, const ast::ExprList& items) {
  for (const Expr& e : items) compile_expr(chunk, e);
}

void compile_regex(Chunk& chunk, const Expr::RegexLit& r) {
  auto parsed = regex::Regex::parse(r.body, r.flags);
  if (parsed) {
    emit(chunk, Op::push_regex(RegexRc::make(std::move(*parsed))));
    return;
  }
  // The literal throws when it is evaluated; the script around it still compiles.
  emit(chunk, Op::push_str(RcStr("Invalid regular expression: /" + r.body + "/")));
  emit_simple(chunk, OpCode::Throw);
}

// Every item but the last is dropped; the last too when `discarded`.
void compile_seq(Chunk& chunk, const Expr::Seq& s, bool discarded) {
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    if (i > 0) emit_simple(chunk, OpCode::Pop);
    if (discarded || i + 1 < s.items.size()) compile_discarded(chunk, s.items[i]);
    else compile_expr(chunk, s.items[i]);
  }
}

void compile_unary(Chunk& chunk, const Expr::Unary& u) {
  const std::string& op = u.op;
  if (op == "typeof") {
    if (const auto* id = u.expr->as<Expr::Ident>()) {
      if (needs_init_check(chunk, id->name)) compile_checked_read(chunk, id->name, OpCode::LoadOrUndefined);
      else emit_variable(chunk, OpCode::LoadOrUndefined, id->name);
    } else {
      compile_expr(chunk, *u.expr);
    }
    emit_simple(chunk, OpCode::Typeof);
  } else if (op == "delete") {
    if (const auto* m = u.expr->as<Expr::Member>()) {
      // In strict code a delete that fails throws a TypeError.
      compile_expr(chunk, *m->object);
      Op del = Op::named(OpCode::DeleteMember, op_text(m->property));
      emit(chunk, chunk.strict ? std::move(del.mark_strict_write()) : std::move(del));
    } else if (const auto* ix = u.expr->as<Expr::Index>()) {
      compile_expr(chunk, *ix->object);
      compile_expr(chunk, *ix->index);
      Op del = Op::simple(OpCode::DeleteIndex);
      emit(chunk, chunk.strict ? std::move(del.mark_strict_write()) : std::move(del));
    } else {
      compile_expr(chunk, *u.expr);
      emit_simple(chunk, OpCode::Pop);
      emit(chunk, Op::push_bool(true));
    }
  } else if (op == "void") {
    compile_expr(chunk, *u.expr);
    emit_simple(chunk, OpCode::Pop);
    emit_simple(chunk, OpCode::PushUndef);
  } else {
    compile_expr(chunk, *u.expr);
    if (op == "!") emit_simple(chunk, OpCode::Not);
    else if (op == "-") emit_simple(chunk, OpCode::Neg);
    else if (op == "+") emit_simple(chunk, OpCode::ToNum);
    else if (op == "~") emit_simple(chunk, OpCode::BitNot);
    // "++" and "--" come only from compile_update: the new value of an update.
    else if (op == "++") emit(chunk, Op::to_numeric(1));
    else if (op == "--") emit(chunk, Op::to_numeric(-1));
    // Any other operator text yields the operand's value.
  }
}

// The operator of a compound assignment to a member as the parser gives it, the
// operator with its "=" ("-=", ">>>="); nothing for any other text.
std::optional<BinOp> compound_operator(std::string_view text) {
  if (text.size() < 2 || text.back() != '=' || BinOp::from_str(text)) return std::nullopt;
  return BinOp::from_str(text.substr(0, text.size() - 1));
}

void compile_binary(Chunk& chunk, const Expr::Binary& b) {
  compile_expr(chunk, *b.left);
  compile_expr(chunk, *b.right);
  if (b.op == "instanceof") {
    emit_simple(chunk, OpCode::InstanceOf);
  } else if (b.op == "in") {
    emit_simple(chunk, OpCode::In);
  } else if (auto op = BinOp::from_str(b.op)) {
    emit(chunk, Op::bin(*op));
  } else if (auto compound = compound_operator(b.op)) {
    emit(chunk, Op::bin(*compound));
  } else {
    emit_simple(chunk, OpCode::Pop);
    emit_simple(chunk, OpCode::Pop);
    emit_simple(chunk, OpCode::PushUndef);
  }
}

// The conditional jumps test the top of the stack without popping it, so each path
// pops the tested value itself.
void compile_logical(Chunk& chunk, const Expr::Logical& l) {
  compile_expr(chunk, *l.left);
  if (l.op == "||") {
    std::size_t to_right = emit_forward(chunk, OpCode::JumpIfFalse);
    std::size_t to_end = emit_forward(chunk, OpCode::Jump);
    patch_here(chunk, to_right);
    emit_simple(chunk, OpCode::Pop);
    compile_expr(chunk, *l.right);
    patch_here(chunk, to_end);
    return;
  }
  std::size_t to_end = emit_forward(chunk, l.op == "&&" ? OpCode::JumpIfFalse : OpCode::JumpIfNotNullish);
  emit_simple(chunk, OpCode::Pop);
  compile_expr(chunk, *l.right);
  patch_here(chunk, to_end);
}

}  // namespace

// `name`: the name a pattern element's default gives its anonymous function or
// class (Expr::Conditional::default_value); empty for any other conditional.
void compile_detail::compile_conditional(Chunk& chunk, const Expr::Conditional& c, std::string_view name) {
  compile_expr(chunk, *c.test);
  std::size_t to_alt = emit_forward(chunk, OpCode::JumpIfFalse);
  emit_simple(chunk, OpCode::Pop);
  if (c.default_value && !name.empty()) compile_named_value(chunk, *c.cons, name);
  else compile_expr(chunk, *c.cons);
  std::size_t to_end = emit_forward(chunk, OpCode::Jump);
  patch_here(chunk, to_alt);
  emit_simple(chunk, OpCode::Pop);
  compile_expr(chunk, *c.alt);
  patch_here(chunk, to_end);
}

namespace {

void compile_call(Chunk& chunk, const Expr::Call& c) {
  const Expr& callee = *c.callee;
  const bool spread = has_spread(c.args);
  const auto* member = callee.as<Expr::Member>();
  const auto* index = callee.as<Expr::Index>();
  if (member || index) {
    if (member) {
      compile_expr(chunk, *member->object);
      emit_simple(chunk, OpCode::Dup);
      emit_named(chunk, OpCode::GetMember, member->property);
    } else {
      compile_expr(chunk, *index->object);
      emit_simple(chunk, OpCode::Dup);
      compile_expr(chunk, *index->index);
      emit_simple(chunk, OpCode::GetIndex);
    }
    if (spread) {
      compile_args_array(chunk, c.args);
      emit_simple(chunk, OpCode::CallMethodSpread);
    } else {
      compile_each(chunk, c.args);
      emit(chunk, Op::call(OpCode::CallMethod, c.args.size(), callee_text(callee)));
    }
    return;
  }
  const auto* id = callee.as<Expr::Ident>();
  if (id && id->name == "eval" && !spread) {
    compile_each(chunk, c.args);
    // Direct eval in strict code runs its text as strict code.
    Op call = Op::counted(OpCode::DirectEval, c.args.size());
    emit(chunk, chunk.strict ? std::move(call.mark_strict_write()) : std::move(call));
    return;
  }
  compile_expr(chunk, callee);
  if (spread) {
    compile_args_array(chunk, c.args);
    emit_simple(chunk, OpCode::CallSpread);
  } else {
    compile_each(chunk, c.args);
    emit(chunk, Op::call(OpCode::Call, c.args.size(), callee_hint_op_text(callee)));
  }
}

void compile_new(Chunk& chunk, const Expr::New& n) {
  compile_expr(chunk, *n.callee);
  if (has_spread(n.args)) {
    compile_args_array(chunk, n.args);
    emit_simple(chunk, OpCode::NewSpread);
  } else {
    compile_each(chunk, n.args);
    emit(chunk, Op::new_op(n.args.size(), callee_text(*n.callee)));
  }
}

void compile_array(Chunk& chunk, const Expr::Array& a) {
  if (!has_spread(a.items)) {
    compile_each(chunk, a.items);
    emit(chunk, Op::counted(OpCode::MakeArray, a.items.size()));
    return;
  }
  compile_args_array(chunk, a.items);
}

}  // namespace

namespace compile_detail {
namespace {
// The name an anonymous class expression being compiled takes from the binding
// or key it is stored under, until its constructor is compiled.
thread_local std::optional<std::string> CLASS_NAME_HINT;
}  // namespace

bool is_anonymous_class(const Expr& value) {
  const auto* call = value.as<Expr::Call>();
  if (!call || !call->args.empty()) return false;
  const auto* f = call->callee->as<Expr::Function>();
  if (!f || f->is_arrow || f->body.empty()) return false;
  const auto* d = f->body.front().as<ast::Stmt::VarDecl>();
  return d && d->name.starts_with("__clsx");
}

std::string take_class_name_hint() {
  std::string name = CLASS_NAME_HINT.value_or(std::string());
  CLASS_NAME_HINT.reset();
  return name;
}

}  // namespace compile_detail

// An anonymous function, generator or class expression compiled with the name
// that the key or binding it is stored under gives it (a function written with
// a name keeps its own), a pattern element's default likewise; any other
// expression as it is.
void compile_detail::compile_named_value(Chunk& chunk, const Expr& value, std::string_view name) {
  if (is_anonymous_class(value)) {
    CLASS_NAME_HINT = std::string(name);
    compile_expr(chunk, value);
    CLASS_NAME_HINT.reset();
    return;
  }
  if (const auto* f = value.as<Expr::Function>()) {
    compile_function_full(chunk, {.params = f->params, .body = f->body, .is_async = f->is_async,
                                  .is_arrow = f->is_arrow, .is_generator = false,
                                  .name = f->name.empty() ? name : std::string_view(f->name), .strict = f->strict});
  } else if (const auto* g = value.as<Expr::Generator>()) {
    compile_function_full(chunk, {.params = g->params, .body = g->body, .is_async = g->is_async,
                                  .is_arrow = false, .is_generator = true,
                                  .name = g->name.empty() ? name : std::string_view(g->name), .strict = g->strict});
  } else if (const auto* c = value.as<Expr::Conditional>(); c && c->default_value) {
    compile_conditional(chunk, *c, name);
  } else {
    compile_expr(chunk, value);
  }
}

namespace {

// The name an object literal's static key gives a function stored under it: the
// key, "get k" / "set k" for an accessor; nothing for the internal keys.
std::optional<std::string> literal_function_name(std::string_view key) {
  if (key.starts_with("__get_")) return "get " + std::string(key.substr(6));
  if (key.starts_with("__set_")) return "set " + std::string(key.substr(6));
  if (key.starts_with("__")) return std::nullopt;
  return std::string(key);
}

void compile_literal_value(Chunk& chunk, const ast::ObjKey& key, const Expr& value) {
  if (const auto* s = key.as<ast::ObjKey::Static>()) {
    if (auto name = literal_function_name(s->name)) return compile_named_value(chunk, value, *name);
  }
  compile_expr(chunk, value);
}

void compile_object(Chunk& chunk, const Expr::Object& o) {
  bool spread = false;
  for (const auto& [key, value] : o.props) spread = spread || key.is<ast::ObjKey::Spread>();
  if (!spread) {
    std::vector<std::optional<RcStr>> keys;
    keys.reserve(o.props.size());
    for (const auto& [key, value] : o.props) {
      if (const auto* s = key.as<ast::ObjKey::Static>()) {
        keys.emplace_back(op_text(s->name));
      } else if (const auto* k = key.as<ast::ObjKey::Computed>()) {
        compile_expr(chunk, *k->expr);
        keys.emplace_back(std::nullopt);
      }
      compile_literal_value(chunk, key, value);
    }
    emit(chunk, Op::make_object(std::move(keys)));
    return;
  }
  std::vector<ObjSlot> slots;
  slots.reserve(o.props.size());
  for (const auto& [key, value] : o.props) {
    if (const auto* s = key.as<ast::ObjKey::Static>()) {
      slots.push_back({ObjSlot::Kind::Named, op_text(s->name)});
    } else if (const auto* k = key.as<ast::ObjKey::Computed>()) {
      compile_expr(chunk, *k->expr);
      slots.push_back({ObjSlot::Kind::Computed, RcStr()});
    } else {
      slots.push_back({ObjSlot::Kind::Spread, RcStr()});
    }
    compile_literal_value(chunk, key, value);
  }
  emit(chunk, Op::make_object_spread(std::move(slots)));
}

// x++ is compiled as the assignment x = ToNumeric(x) + step over copies of the
// target, so the target's parts run again at each use; the value of x++ is the
// target's first read, ToNumeric. A variable is read once: its old numeric value
// is kept on the stack while the new one is stored. An update whose value is
// dropped (`discarded`) compiles as the prefix form, which keeps no old value.
void compile_update(Chunk& chunk, const Expr::Update& u, bool discarded) {
  const int step = u.op == "++" ? 1 : -1;
  const bool prefix = u.prefix || discarded;
  const Expr& target = *u.target;
  if (const auto* id = target.as<Expr::Ident>()) {
    compile_expr(chunk, target);
    if (is_const_binding(chunk, id->name)) {
      emit_simple(chunk, OpCode::Pop);
      compile_const_assignment(chunk, id->name);
      return;
    }
    if (prefix) {
      emit(chunk, Op::to_numeric(step));
    } else {
      emit(chunk, Op::to_numeric(0));
      emit_simple(chunk, OpCode::Dup);
      emit(chunk, Op::to_numeric(step));
    }
    emit_variable(chunk, OpCode::Store, id->name);
    if (!prefix) emit_simple(chunk, OpCode::Pop);
    return;
  }
  const auto* member = target.as<Expr::Member>();
  if (prefix && member && !chain_has_optional(*member->object)) {
    // The object once, kept for the store: object, Dup, GetMember, the step, SetMember.
    compile_expr(chunk, *member->object);
    emit_simple(chunk, OpCode::Dup);
    emit_named(chunk, OpCode::GetMember, member->property);
    emit(chunk, Op::to_numeric(step));
    emit_set_member(chunk, member->property);
    return;
  }
  // The new value: the target read again, then ToNumeric plus the step.
  auto sum = [&] { return Expr(Expr::Unary{u.op, Expr(target)}); };
  std::optional<Expr> assignment;
  if (const auto* m = target.as<Expr::Member>()) {
    assignment = Expr(Expr::AssignMember{*m->object, m->property, sum()});
  } else if (const auto* ix = target.as<Expr::Index>()) {
    assignment = Expr(Expr::AssignIndex{*ix->object, *ix->index, sum()});
  }
  if (!assignment) {
    compile_expr(chunk, target);
    return;
  }
  if (prefix) {
    compile_expr(chunk, *assignment);
    return;
  }
  compile_expr(chunk, target);
  emit(chunk, Op::to_numeric(0));
  compile_expr(chunk, *assignment);
  emit_simple(chunk, OpCode::Pop);
}

// yield* (ECMAScript 15.5.5): the iteration record stays below while the
// delegate's results are handed on. Each turn IterNextSend(0) calls next, throw
// or return with what the generator was resumed with (value, mode); an async
// generator awaits the outcome; IterNextSend(1) reads it as (value, is_return,
// done). A result not done is yielded as it is (the delegating Yield neither
// wraps nor awaits it) and the resumption comes back as (value, mode); a done
// one ends the loop with its value, or returns it from the generator when the
// delegate answered a return.
//   <expr> GetIterator(async) PushUndef PushNum(0)
//   loop: IterNextSend(0) [Await] IterNextSend(1) JumpIfFalse yield Pop JumpIfFalse value
//         Swap Pop Return
//   value: Swap Pop Jump end
//   yield: Pop Pop Yield(1) Jump loop
//   end:
void compile_yield(Chunk& chunk, const Expr::Yield& y) {
  // The end of a generator's parameter prologue: a plain yield of undefined.
  if (!y.delegate || !y.arg) {
    if (y.arg) compile_expr(chunk, **y.arg);
    else emit_simple(chunk, OpCode::PushUndef);
    emit_simple(chunk, OpCode::Yield);
    return;
  }
  const bool async = body_facts().async_generator;
  compile_expr(chunk, **y.arg);
  emit(chunk, Op::counted(OpCode::GetIterator, async ? 1 : 0));
  emit_simple(chunk, OpCode::PushUndef);
  emit(chunk, Op::push_num(0));
  const std::size_t loop = chunk.ops.size();
  emit(chunk, Op::counted(OpCode::IterNextSend, 0));
  if (async) emit_simple(chunk, OpCode::Await);
  emit(chunk, Op::counted(OpCode::IterNextSend, 1));
  const std::size_t to_yield = emit_forward(chunk, OpCode::JumpIfFalse);
  emit_simple(chunk, OpCode::Pop);
  const std::size_t to_value = emit_forward(chunk, OpCode::JumpIfFalse);
  emit_simple(chunk, OpCode::Pop);
  emit_simple(chunk, OpCode::Swap);
  emit_simple(chunk, OpCode::Pop);
  emit_simple(chunk, OpCode::Return);
  patch_here(chunk, to_value);
  emit_simple(chunk, OpCode::Pop);
  emit_simple(chunk, OpCode::Swap);
  emit_simple(chunk, OpCode::Pop);
  const std::size_t to_end = emit_forward(chunk, OpCode::Jump);
  patch_here(chunk, to_yield);
  emit_simple(chunk, OpCode::Pop);
  emit_simple(chunk, OpCode::Pop);
  emit(chunk, Op::counted(OpCode::Yield, 1));
  emit(chunk, Op::jump(OpCode::Jump, loop));
  patch_here(chunk, to_end);
}

}  // namespace

namespace compile_detail {

void compile_discarded(Chunk& chunk, const Expr& e) {
  if (const auto* u = e.as<Expr::Update>()) compile_update(chunk, *u, true);
  else if (const auto* s = e.as<Expr::Seq>()) compile_seq(chunk, *s, true);
  else compile_expr(chunk, e);
}

}  // namespace compile_detail

void compile_args_array(Chunk& chunk, const ast::ExprList& args) {
  std::vector<bool> flags;
  flags.reserve(args.size());
  for (const Expr& a : args) {
    if (const auto* s = a.as<Expr::Spread>()) {
      flags.push_back(true);
      compile_expr(chunk, *s->expr);
    } else {
      flags.push_back(false);
      compile_expr(chunk, a);
    }
  }
  emit(chunk, Op::make_array_spread(std::move(flags)));
}

void compile_expr(Chunk& chunk, const Expr& e) {
  std::visit(
      [&](const auto& raw) {
        const auto& n = ast::unbox(raw);
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Number>) {
          emit(chunk, Op::push_num(n.value));
        } else if constexpr (std::is_same_v<N, Expr::BigIntLit>) {
          emit(chunk, Op::push_bigint(n.value));
        } else if constexpr (std::is_same_v<N, Expr::Seq>) {
          compile_seq(chunk, n, false);
        } else if constexpr (std::is_same_v<N, Expr::RegexLit>) {
          compile_regex(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::Str>) {
          emit(chunk, Op::push_str(op_text(n.value)));
        } else if constexpr (std::is_same_v<N, Expr::Bool>) {
          emit(chunk, Op::push_bool(n.value));
        } else if constexpr (std::is_same_v<N, Expr::Null>) {
          emit_simple(chunk, OpCode::PushNull);
        } else if constexpr (std::is_same_v<N, Expr::Undefined>) {
          emit_simple(chunk, OpCode::PushUndef);
        } else if constexpr (std::is_same_v<N, Expr::Ident>) {
          if (needs_init_check(chunk, n.name)) compile_checked_read(chunk, n.name, OpCode::Load);
          else emit_variable(chunk, n.name == "__newtarget__" ? OpCode::LoadOrUndefined : OpCode::Load, n.name);
        } else if constexpr (std::is_same_v<N, Expr::Unary>) {
          compile_unary(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::Binary>) {
          compile_binary(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::Logical>) {
          compile_logical(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::Assign>) {
          // A name of the lowerings' own ("__" first) gives none.
          if (n.name.starts_with("__")) compile_expr(chunk, *n.value);
          else compile_named_value(chunk, *n.value, n.name);
          if (needs_init_check(chunk, n.name)) {
            // A write to a binding whose declaration has not run throws.
            compile_checked_read(chunk, n.name, OpCode::Load);
            emit_simple(chunk, OpCode::Pop);
          }
          if (is_const_binding(chunk, n.name)) {
            emit_simple(chunk, OpCode::Pop);
            compile_const_assignment(chunk, n.name);
          } else {
            emit_variable(chunk, OpCode::Store, n.name);
          }
        } else if constexpr (std::is_same_v<N, Expr::Conditional>) {
          compile_conditional(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::Call>) {
          if (chain_has_optional(*n.callee)) compile_optional_chain(chunk, e);
          else compile_call(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::IterArr>) {
          // A pattern that reads a known count of values marks its operand
          // (parser::iter_arr): the instruction takes that count.
          const auto* call = n.expr->template as<Expr::Call>();
          const auto* marker = call ? call->callee->template as<Expr::Ident>() : nullptr;
          const auto* take = marker && marker->name == parser::ITER_TAKE_MARKER && call->args.size() == 2
                                 ? call->args[1].template as<Expr::Number>()
                                 : nullptr;
          if (take) {
            compile_expr(chunk, call->args[0]);
            emit(chunk, Op::counted(OpCode::IterArr, static_cast<std::size_t>(take->value)));
          } else {
            compile_expr(chunk, *n.expr);
            emit_simple(chunk, OpCode::IterArr);
          }
        } else if constexpr (std::is_same_v<N, Expr::Member>) {
          if (chain_has_optional(*n.object)) {
            compile_optional_chain(chunk, e);
          } else {
            compile_expr(chunk, *n.object);
            emit_named(chunk, OpCode::GetMember, n.property);
          }
        } else if constexpr (std::is_same_v<N, Expr::Index>) {
          if (chain_has_optional(*n.object)) {
            compile_optional_chain(chunk, e);
          } else {
            compile_expr(chunk, *n.object);
            compile_expr(chunk, *n.index);
            emit_simple(chunk, OpCode::GetIndex);
          }
        } else if constexpr (std::is_same_v<N, Expr::AssignMember>) {
          const std::size_t object_at = chunk.ops.size();
          compile_expr(chunk, *n.object);
          const auto* b = n.value->template as<Expr::Binary>();
          const auto* read = b ? b->left->template as<Expr::Member>() : nullptr;
          const auto compound = b ? compound_operator(b->op) : std::nullopt;
          // The read's object is the target's own, unless a lowering put another
          // name there (a super reference reads from its snapshot).
          const auto* name = n.object->template as<Expr::Ident>();
          const auto* read_name = read ? read->object->template as<Expr::Ident>() : nullptr;
          if (compound && read && read->property == n.property && (!name || (read_name && read_name->name == name->name))) {
            // o.p op= e: the object once, kept for the store under the read.
            emit_simple(chunk, OpCode::Dup);
            emit_named(chunk, OpCode::GetMember, n.property);
            compile_expr(chunk, *b->right);
            emit(chunk, Op::bin(*compound));
          } else {
            compile_expr(chunk, *n.value);
            reuse_this(chunk, *n.object, object_at);
          }
          emit_set_member(chunk, n.property);
        } else if constexpr (std::is_same_v<N, Expr::AssignIndex>) {
          compile_expr(chunk, *n.object);
          compile_expr(chunk, *n.index);
          compile_expr(chunk, *n.value);
          Op set = Op::simple(OpCode::SetIndex);
          emit(chunk, chunk.strict ? std::move(set.mark_strict_write()) : std::move(set));
        } else if constexpr (std::is_same_v<N, Expr::Array>) {
          compile_array(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::Object>) {
          compile_object(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::Function>) {
          compile_function_full(chunk, {.params = n.params, .body = n.body, .is_async = n.is_async,
                                        .is_arrow = n.is_arrow, .is_generator = false, .name = n.name,
                                        .strict = n.strict});
        } else if constexpr (std::is_same_v<N, Expr::Generator>) {
          compile_function_full(chunk, {.params = n.params, .body = n.body, .is_async = n.is_async,
                                        .is_arrow = false, .is_generator = true, .name = n.name, .strict = n.strict});
        } else if constexpr (std::is_same_v<N, Expr::Yield>) {
          compile_yield(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::New>) {
          compile_new(chunk, n);
        } else if constexpr (std::is_same_v<N, Expr::Await>) {
          compile_expr(chunk, *n.expr);
          emit_simple(chunk, OpCode::Await);
        } else if constexpr (std::is_same_v<N, Expr::Update>) {
          compile_update(chunk, n, false);
        } else if constexpr (std::is_same_v<N, Expr::Spread>) {
          compile_expr(chunk, *n.expr);  // a spread outside a list: its operand
        } else {
          static_assert(std::is_same_v<N, Expr::OptionalMember> || std::is_same_v<N, Expr::OptionalIndex> ||
                        std::is_same_v<N, Expr::OptionalCall>);
          compile_optional_chain(chunk, e);
        }
      },
      e.node);
}

// ---------------------------------------------------------------------------
// Optional chains: every short circuit jumps to one shared PushUndef after the
// chain.

void compile_optional_chain(Chunk& chunk, const Expr& e) {
  std::vector<std::size_t> exits;
  compile_chain_link(chunk, e, exits);
  if (exits.empty()) return;
  std::size_t over = emit_forward(chunk, OpCode::Jump);
  for (std::size_t at : exits) patch_here(chunk, at);
  emit_simple(chunk, OpCode::PushUndef);
  patch_here(chunk, over);
}

void guard(Chunk& chunk, std::vector<std::size_t>& exits) {
  emit_simple(chunk, OpCode::Dup);
  std::size_t go_on = emit_forward(chunk, OpCode::JumpIfNotNullish);
  emit_simple(chunk, OpCode::Pop);
  emit_simple(chunk, OpCode::Pop);
  exits.push_back(emit_forward(chunk, OpCode::Jump));
  patch_here(chunk, go_on);
  emit_simple(chunk, OpCode::Pop);
}

void compile_chain_link(Chunk& chunk, const Expr& e, std::vector<std::size_t>& exits) {
  if (const auto* m = e.as<Expr::OptionalMember>()) {
    compile_chain_link(chunk, *m->object, exits);
    guard(chunk, exits);
    emit_named(chunk, OpCode::GetMember, m->property);
  } else if (const auto* ix = e.as<Expr::OptionalIndex>()) {
    compile_chain_link(chunk, *ix->object, exits);
    guard(chunk, exits);
    compile_expr(chunk, *ix->index);
    emit_simple(chunk, OpCode::GetIndex);
  } else if (const auto* oc = e.as<Expr::OptionalCall>()) {
    compile_call_on_chain(chunk, *oc->callee, oc->args, exits, CallLink::Optional);
  } else if (const auto* m = e.as<Expr::Member>(); m && chain_has_optional(*m->object)) {
    compile_chain_link(chunk, *m->object, exits);
    emit_named(chunk, OpCode::GetMember, m->property);
  } else if (const auto* ix = e.as<Expr::Index>(); ix && chain_has_optional(*ix->object)) {
    compile_chain_link(chunk, *ix->object, exits);
    compile_expr(chunk, *ix->index);
    emit_simple(chunk, OpCode::GetIndex);
  } else if (const auto* c = e.as<Expr::Call>(); c && chain_has_optional(*c->callee)) {
    compile_call_on_chain(chunk, *c->callee, c->args, exits, CallLink::Plain);
  } else {
    compile_expr(chunk, e);
  }
}

void compile_call_on_chain(Chunk& chunk, const Expr& callee, const ast::ExprList& args,
                           std::vector<std::size_t>& exits, CallLink link) {
  const bool spread = has_spread(args);
  const Expr* object = nullptr;
  const std::string* property = nullptr;
  const Expr* index = nullptr;
  bool guarded = false;
  if (const auto* m = callee.as<Expr::Member>()) {
    object = &m->object.get(), property = &m->property;
  } else if (const auto* ix = callee.as<Expr::Index>()) {
    object = &ix->object.get(), index = &ix->index.get();
  } else if (const auto* om = callee.as<Expr::OptionalMember>()) {
    object = &om->object.get(), property = &om->property, guarded = true;
  } else if (const auto* oi = callee.as<Expr::OptionalIndex>()) {
    object = &oi->object.get(), index = &oi->index.get(), guarded = true;
  }
  if (!object) {
    compile_chain_link(chunk, callee, exits);
    if (link == CallLink::Optional) guard(chunk, exits);
    if (spread) {
      compile_args_array(chunk, args);
      emit_simple(chunk, OpCode::CallSpread);
    } else {
      compile_each(chunk, args);
      emit(chunk, Op::call(OpCode::Call, args.size(), callee_hint_op_text(callee)));
    }
    return;
  }
  compile_chain_link(chunk, *object, exits);
  if (guarded) guard(chunk, exits);
  // The method part: receiver, method, and for an optional call a nullish test that
  // drops both.
  emit_simple(chunk, OpCode::Dup);
  if (property) {
    emit_named(chunk, OpCode::GetMember, *property);
  } else {
    compile_expr(chunk, *index);
    emit_simple(chunk, OpCode::GetIndex);
  }
  if (link == CallLink::Optional) {
    emit_simple(chunk, OpCode::Dup);
    std::size_t go_on = emit_forward(chunk, OpCode::JumpIfNotNullish);
    emit_simple(chunk, OpCode::Pop);
    emit_simple(chunk, OpCode::Pop);
    emit_simple(chunk, OpCode::Pop);
    exits.push_back(emit_forward(chunk, OpCode::Jump));
    patch_here(chunk, go_on);
    emit_simple(chunk, OpCode::Pop);
  }
  if (spread) {
    compile_args_array(chunk, args);
    emit_simple(chunk, OpCode::CallMethodSpread);
  } else {
    compile_each(chunk, args);
    emit(chunk, Op::call(OpCode::CallMethod, args.size(), callee_text(callee)));
  }
}

}  // namespace core_js::vm
