// Source text evaluated at run time: the DirectEval instruction, and
// Vm::eval_source_in, which indirect eval and the Function constructor share.
#include <string>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "core_js/interp/exec.h"
#include "run.h"

namespace core_js::vm {

using env::Env;

namespace {

// Eval code: hoisting first, function declarations skipped (the hoisting made
// them), the last expression statement's value left on the stack; without one the
// completion value is pushed at the end.
Chunk compile_eval(const ast::StmtList& program, bool strict) {
  Chunk chunk;
  chunk.strict = strict || !is_sloppy_body(program);
  LoopStack loops;
  emit_hoist(chunk, program);
  bool ends_with_value = false;
  for (std::size_t i = 0; i < program.size(); ++i) {
    const ast::Stmt& s = program[i];
    if (s.is<ast::Stmt::FunctionDecl>() || s.is<ast::Stmt::GeneratorDecl>()) continue;
    const auto* es = s.as<ast::Stmt::ExprStmt>();
    if (es && i + 1 == program.size()) {
      compile_expr(chunk, es->expr);
      ends_with_value = true;
    } else {
      compile_stmt(chunk, s, loops);
    }
  }
  if (!ends_with_value) chunk.emit(Op::simple(OpCode::PushCompletion));
  return chunk;
}

constexpr std::string_view EVAL_REFUSED =
    "Refused to evaluate a string as JavaScript because 'unsafe-eval' is not an allowed source of script";

// The error a source that does not parse throws: a SyntaxError, unless the
// parser's message names its own kind ("RangeError: ...").
Value parse_error(std::string_view message) {
  for (std::string_view kind : {"TypeError", "RangeError", "ReferenceError", "SyntaxError", "EvalError", "URIError"})
    if (message.starts_with(kind) && message.substr(kind.size(), 2) == ": ") return exc(message);
  return error_of("SyntaxError", message);
}

}  // namespace

Flow Run::direct_eval(const Op& op) {
  std::vector<Value> args = pop_args(op.count());
  std::optional<Value> eval = Env::lookup(scope_, "eval");
  if (!eval) {
    if (auto g = vm_.globals.find("eval"); g != vm_.globals.end()) eval = g->second;
  }
  if (!eval) return raise(error_of("ReferenceError", "eval is not defined"));
  ExecResult r;
  if (eval->has_tag(value_layout::TAG_INTRINSIC) && eval->hof() == static_cast<std::uint8_t>(Hof::Eval)) {
    if (args.empty()) return push(Value());
    if (!args[0].is_str()) return push(std::move(args[0]));
    r = vm_.eval_source_in(args[0].str().view(), scope_, op.strict_write());
  } else {
    r = vm_.call(ops_, *eval, Value(), args);
  }
  if (!r) return rethrow(std::move(r.error()));
  return push(std::move(*r));
}

ExecResult Vm::eval_source_in(std::string_view source, EnvRc scope, bool strict) {
  if (!eval_allowed()) return std::unexpected(error_of("EvalError", EVAL_REFUSED));
  auto program = parser::parse_program(source, strict);
  if (!program) return std::unexpected(parse_error(program.error()));
  // Eval code runs nested on the native stack, so it counts as a level of call
  // nesting: recursion through eval ends in a RangeError, not a stack overflow.
  if (nesting_exhausted(depth)) return std::unexpected(exc(STACK_EXCEEDED));
  const OpListRc list = OpListRc::make(compile_eval(*program, strict).ops);
  const std::span<const Op> ops(list.frozen());
  ++depth;
  OpListRc saved = std::move(code);
  code = list;
  const bool outermost = !top_code;
  if (outermost) top_code = ops;
  ExecResult r = exec_inner(ops, 0, {}, std::move(scope), {}, Value(), std::nullopt, ResumeState{});
  if (outermost) top_code.reset();
  code = std::move(saved);
  --depth;
  return r;
}

std::string function_ctor_source(std::span<const Value> args) {
  std::string params, body;
  if (!args.empty()) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (i > 0) params += ',';
      args[i].display(params);
    }
    args.back().display(body);
  }
  return "(function anonymous(" + params + "\n) {\n" + body + "\n})";
}

ExecResult function_from_arguments(Vm& vm, std::span<const Op> ops, std::span<const Value> args) {
  std::vector<Value> texts;
  texts.reserve(args.size());
  for (const Value& a : args) {
    if (!a.is_object() && !a.is_array() && !a.is_function()) {
      texts.push_back(a);
      continue;
    }
    ExecResult text = vm.to_string_vm(ops, a);
    if (!text) return text;
    texts.push_back(std::move(*text));
  }
  return vm.eval_source_in(function_ctor_source(texts), Env::root());
}

}  // namespace core_js::vm
