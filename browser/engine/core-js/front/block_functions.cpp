// Block-level function declarations in sloppy code (ECMAScript B.3.2): a plain
// function declared in a block, a case clause or the body of an if statement
// also binds a var of the enclosing function or script, which the declaration's
// evaluation sets to the function, unless a var of that name would be an early
// error there (a let, const, class or block-level function of an enclosing
// block, or a lexical declaration or parameter of the function).
#include "parser_internal.h"

namespace core_js::parser {

namespace {

using BoundNames = std::vector<std::string_view>;

bool is_bound(const BoundNames& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The let and const (and class) names a statement declares at the top of its list.
void add_lexical(const Stmt& s, BoundNames& out) {
  if (const auto* v = s.as<Stmt::VarDecl>()) {
    if (v->kind == "let" || v->kind == "const") out.push_back(v->name);
  } else if (const auto* seq = s.as<Stmt::VarSeq>()) {
    for (const Stmt& item : seq->items) add_lexical(item, out);
  }
}

void visit_statement(Stmt& s, const BoundNames& enclosing);

// A plain function declaration standing where a block-level one may: marked
// when no enclosing name stops its var.
void mark(Stmt& s, const BoundNames& enclosing) {
  if (auto* f = s.as<Stmt::FunctionDecl>(); f && !f->is_async && !is_bound(enclosing, f->name)) f->annex_b = true;
}

// The statements of one block scope (a block, the clauses of a switch).
void visit_scope(const std::vector<StmtList*>& lists, const BoundNames& enclosing) {
  BoundNames inner = enclosing;
  for (const StmtList* list : lists) {
    for (const Stmt& s : *list) {
      add_lexical(s, inner);
      if (const auto* f = s.as<Stmt::FunctionDecl>()) inner.push_back(f->name);
      if (const auto* g = s.as<Stmt::GeneratorDecl>()) inner.push_back(g->name);
    }
  }
  for (StmtList* list : lists) {
    for (Stmt& s : *list) {
      mark(s, enclosing);
      visit_statement(s, inner);
    }
  }
}

void visit_list(StmtList& list, const BoundNames& enclosing) { visit_scope({&list}, enclosing); }

// The body of an if, else or loop: a function declaration there stands as if
// in a block of its own.
void visit_body(Stmt& s, const BoundNames& enclosing) {
  mark(s, enclosing);
  visit_statement(s, enclosing);
}

void visit_statement(Stmt& s, const BoundNames& enclosing) {
  if (auto* b = s.as<Stmt::Block>()) {
    visit_list(b->items, enclosing);
  } else if (auto* i = s.as<Stmt::If>()) {
    visit_body(*i->cons, enclosing);
    if (i->alt) visit_body(**i->alt, enclosing);
  } else if (auto* w = s.as<Stmt::While>()) {
    visit_statement(*w->body, enclosing);
  } else if (auto* d = s.as<Stmt::DoWhile>()) {
    visit_statement(*d->body, enclosing);
  } else if (auto* wi = s.as<Stmt::With>()) {
    visit_statement(*wi->body, enclosing);
  } else if (auto* l = s.as<Stmt::Labeled>()) {
    visit_statement(*l->body, enclosing);
  } else if (auto* f = s.as<Stmt::For>()) {
    BoundNames inner = enclosing;
    if (f->init) add_lexical(**f->init, inner);
    visit_statement(*f->body, inner);
  } else if (auto* sw = s.as<Stmt::Switch>()) {
    std::vector<StmtList*> lists;
    for (auto& clause : sw->clauses) lists.push_back(&clause.second);
    visit_scope(lists, enclosing);
  } else if (auto* t = s.as<Stmt::Try>()) {
    // A catch parameter written as a name stops no var (B.3.4); the names of a
    // pattern parameter are let declarations at the top of the catch block.
    visit_list(t->block, enclosing);
    if (t->catch_block) visit_list(*t->catch_block, enclosing);
    if (t->finally_block) visit_list(*t->finally_block, enclosing);
  }
}

}  // namespace

void mark_block_functions(StmtList& body, std::span<const std::string> params) {
  BoundNames top;
  for (const std::string& p : params) top.push_back(param_text(p));
  for (const Stmt& s : body) add_lexical(s, top);
  for (Stmt& s : body) visit_statement(s, top);
}

void add_lexical_names(const Stmt& s, std::vector<std::string>& out) {
  BoundNames names;
  add_lexical(s, names);
  out.insert(out.end(), names.begin(), names.end());
}

void mark_block_functions(Stmt& top_statement, std::span<const std::string> top_lexicals) {
  const BoundNames top(top_lexicals.begin(), top_lexicals.end());
  visit_statement(top_statement, top);
}

}  // namespace core_js::parser
