// The texts that name a callee in call operations and error messages.
#include "core_base/debug_text.h"
#include "core_base/float_text.h"
#include "core_js/ast.h"
#include "core_js/vm.h"

namespace core_js::vm {

namespace {

// Nesting beyond this (only reachable through index expressions inside index
// expressions) is described as "expression".
constexpr int MAX_DESCRIBE_DEPTH = 64;

void describe(const ast::Expr& e, std::string& out, int depth);

// Writes one index link. A string that looks like an identifier is written as a member, so a["b"]
// reads a.b, and other strings stay quoted in brackets. Only the last branch calls back into
// describe, and it alone raises the depth.
void describe_index(const ast::Expr& index, std::string& out, int depth) {
  if (const auto* n = index.as<ast::Expr::Number>()) {
    out += "[";
    core_base::append_double_text(out, n->value);
    out += "]";
  } else if (const auto* s = index.as<ast::Expr::Str>()) {
    if (is_identifier_like(s->value)) out += "." + s->value;
    else out += "[" + core_base::debug_quoted(s->value) + "]";
  } else if (const auto* id = index.as<ast::Expr::Ident>()) {
    out += "[" + id->name + "]";
  } else {
    out += "[";
    describe(index, out, depth + 1);
    out += "]";
  }
}

// Writes readable text for a callee, leaving out call arguments: a.b[i](x).c becomes
// "a.b[i](...).c". A chain's length costs no recursion, only nested index expressions do.
void describe(const ast::Expr& e, std::string& out, int depth) {
  // Walk down the chain of objects and callees, then write it from the inside out.
  std::vector<const ast::Expr*> chain;
  const ast::Expr* cur = &e;
  while (true) {
    if (const auto* m = cur->as<ast::Expr::Member>()) {
      chain.push_back(cur);
      cur = &m->object.get();
    } else if (const auto* c = cur->as<ast::Expr::Call>()) {
      chain.push_back(cur);
      cur = &c->callee.get();
    } else if (const auto* i = cur->as<ast::Expr::Index>()) {
      chain.push_back(cur);
      cur = &i->object.get();
    } else {
      break;
    }
  }
  // The chain's innermost object is written first; one that is not a plain identifier appears as
  // "expression".
  if (const auto* id = cur->as<ast::Expr::Ident>()) out += id->name;
  else out += "expression";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const ast::Expr& link = **it;
    if (const auto* m = link.as<ast::Expr::Member>()) {
      out += "." + m->property;
    } else if (link.is<ast::Expr::Call>()) {
      out += "(...)";
    } else if (const auto* i = link.as<ast::Expr::Index>()) {
      // At the limit the index is not visited at all, which bounds the recursion between the two
      // functions.
      if (depth >= MAX_DESCRIBE_DEPTH) out += "[expression]";
      else describe_index(i->index.get(), out, depth);
    }
  }
}

}  // namespace

// Gives just the final name, unlike describe_callee: a.b yields "b". For a sequence the last item
// counts, since that is its value, so (0, a.b) also yields "b". An empty sequence or a callee
// without a name, such as the result of a call, yields nullopt.
std::optional<RcStr> callee_hint(const ast::Expr& e) {
  const ast::Expr* cur = &e;
  while (const auto* seq = cur->as<ast::Expr::Seq>()) {
    if (seq->items.empty()) return std::nullopt;
    cur = &seq->items.back();
  }
  if (const auto* id = cur->as<ast::Expr::Ident>()) return RcStr(id->name);
  if (const auto* m = cur->as<ast::Expr::Member>()) return RcStr(m->property);
  if (const auto* m = cur->as<ast::Expr::OptionalMember>()) return RcStr(m->property);
  return std::nullopt;
}

std::string describe_callee(const ast::Expr& e) {
  std::string out;
  describe(e, out, 0);
  return out;
}

}  // namespace core_js::vm
