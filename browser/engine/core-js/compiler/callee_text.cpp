// The texts that name a callee in call operations and error messages.
#include "core_base/debug_text.h"
#include "core_js/front/ast.h"
#include "core_js/front/number_text.h"
#include "core_js/values/vm.h"
#include "core_js/compiler/compiler.h"
#include "compile_internal.h"

namespace core_js::vm {

namespace {

// Nesting beyond this (only reachable through index expressions inside index
// expressions) is described as "expression".
constexpr int MAX_DESCRIBE_DEPTH = 64;

void describe(const ast::Expr& e, std::string& out, int depth);

void describe_index(const ast::Expr& index, std::string& out, int depth) {
  if (const auto* n = index.as<ast::Expr::Number>()) {
    out += '[';
    append_number_text(out, n->value);
    out += ']';
  } else if (const auto* s = index.as<ast::Expr::Str>()) {
    if (is_identifier_like(s->value)) {
      out += '.';
      out += s->value;
    } else {
      out += '[';
      out += core_base::debug_quoted(s->value);
      out += ']';
    }
  } else if (const auto* id = index.as<ast::Expr::Ident>()) {
    out += '[';
    out += id->name;
    out += ']';
  } else {
    out += '[';
    describe(index, out, depth + 1);
    out += ']';
  }
}

// The next link inward of a chain of members, calls and indexes; null at its base.
const ast::Expr* inner_link(const ast::Expr& e) {
  if (const auto* m = e.as<ast::Expr::Member>()) return &m->object.get();
  if (const auto* c = e.as<ast::Expr::Call>()) return &c->callee.get();
  if (const auto* i = e.as<ast::Expr::Index>()) return &i->object.get();
  return nullptr;
}

void describe(const ast::Expr& e, std::string& out, int depth) {
  // Walk down the chain of objects and callees, then write it from the inside out.
  // Most chains are short: their links are kept on the stack, a longer chain's in
  // a list.
  constexpr std::size_t SHORT_CHAIN = 16;
  const ast::Expr* short_chain[SHORT_CHAIN];
  std::vector<const ast::Expr*> long_chain;
  std::size_t links = 0;
  const ast::Expr* cur = &e;
  for (const ast::Expr* next = inner_link(*cur); next; next = inner_link(*cur)) {
    if (links < SHORT_CHAIN) {
      short_chain[links] = cur;
    } else {
      if (links == SHORT_CHAIN) long_chain.assign(short_chain, short_chain + SHORT_CHAIN);
      long_chain.push_back(cur);
    }
    ++links;
    cur = next;
  }
  const ast::Expr* const* chain = links > SHORT_CHAIN ? long_chain.data() : short_chain;
  if (const auto* id = cur->as<ast::Expr::Ident>()) out += id->name;
  else out += "expression";
  for (std::size_t k = links; k-- > 0;) {
    const ast::Expr& link = *chain[k];
    if (const auto* m = link.as<ast::Expr::Member>()) {
      out += '.';
      out += m->property;
    } else if (link.is<ast::Expr::Call>()) {
      out += "(...)";
    } else if (const auto* i = link.as<ast::Expr::Index>()) {
      if (depth >= MAX_DESCRIBE_DEPTH) out += "[expression]";
      else describe_index(i->index.get(), out, depth);
    }
  }
}

// callee_hint without the string: a view of the tree's text.
std::optional<std::string_view> callee_hint_text(const ast::Expr& e) {
  const ast::Expr* cur = &e;
  while (const auto* seq = cur->as<ast::Expr::Seq>()) {
    if (seq->items.empty()) return std::nullopt;
    cur = &seq->items.back();
  }
  if (const auto* id = cur->as<ast::Expr::Ident>()) return id->name;
  if (const auto* m = cur->as<ast::Expr::Member>()) return m->property;
  if (const auto* m = cur->as<ast::Expr::OptionalMember>()) return m->property;
  return std::nullopt;
}

}  // namespace

std::optional<RcStr> callee_hint(const ast::Expr& e) {
  const auto text = callee_hint_text(e);
  if (!text) return std::nullopt;
  return RcStr(*text);
}

std::string describe_callee(const ast::Expr& e) {
  std::string out;
  describe(e, out, 0);
  return out;
}

namespace compile_detail {

RcStr callee_text(const ast::Expr& callee) {
  // One buffer per thread: the text is only looked up (or copied) by op_text.
  thread_local std::string buffer;
  buffer.clear();
  describe(callee, buffer, 0);
  return op_text(buffer);
}

std::optional<RcStr> callee_hint_op_text(const ast::Expr& callee) {
  const auto text = callee_hint_text(callee);
  if (!text) return std::nullopt;
  return op_text(*text);
}

}  // namespace compile_detail

}  // namespace core_js::vm
