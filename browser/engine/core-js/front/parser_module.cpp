// Module declarations: import and export, lowered to Import, Export and ExportAll.
#include "parser_internal.h"

namespace core_js::parser {

// Reads a name on the module's side of a specifier, where reserved words and strings are allowed,
// as `default` in `import {default as x}`. Other tokens are left to ident().
Result<std::string> Parser::ident_or_string() {
  const Token& t = peek();
  if (const auto* k = t.as<Token::Keyword>()) {
    ++pos;
    return std::string(k->text);
  }
  if (const auto* s = t.as<Token::String>()) {
    ++pos;
    return s->value;
  }
  return ident();
}

// Passes over a clause such as `with {type: "json"}` after a specifier; its contents are not kept.
// When neither word follows, no token is consumed.
void Parser::skip_import_attributes() {
  if (!peek().is_identifier("with") && !peek().is_identifier("assert")) return;
  ++pos;
  if (!is_punct("{")) return;
  ++pos;
  // The opening brace is already counted, so `{a: {b: 1}}` takes the count through 1, 2, 1 and 0,
  // and the loop ends on the outer brace.
  std::size_t depth_count = 1;
  while (!peek().is<Token::Eof>()) {
    const Token& t = peek();
    ++pos;
    if (t.is_punct("{")) {
      ++depth_count;
    } else if (t.is_punct("}") && --depth_count == 0) {
      return;
    }
  }
}

namespace {

// The string token after "from" (or at an import's start), consumed.
Result<std::string> module_specifier(Parser& p) {
  const auto* s = p.peek().as<Token::String>();
  if (!s) return fail("expected module specifier, found " + lexer::debug_text(p.peek()));
  // The text is copied before moving on. Attributes stand between the specifier and the end of the
  // statement, so they are skipped before end_statement looks for it.
  std::string source = s->value;
  ++p.pos;
  p.skip_import_attributes();
  TRY_VOID(p.end_statement());
  return source;
}

}  // namespace

// Each spec is a local name and the imported name, in that order; no imported name means the whole
// namespace. `import d, {a as b} from 'm'` gives (d, default) and (b, a).
Result<Stmt> Parser::import_decl() {
  ++pos;  // import
  const Token& first = peek();
  if (first.is<Token::String>()) {
    TRY(std::string source, module_specifier(*this));
    // `import 'm'` binds nothing, so its list of specs is empty.
    return Stmt::Import{{}, std::move(source)};
  }
  std::vector<ast::ImportSpec> specs;
  if (const auto* id = first.as<Token::Identifier>()) {
    specs.push_back({std::string(id->text), std::string("default")});
    ++pos;
    eat_punct(",");
  }
  if (eat_punct("*")) {
    if (!eat_keyword_or_ident("as")) return fail("expected 'as' after '*' in import");
    TRY(std::string local, ident());
    specs.push_back({std::move(local), std::nullopt});
  } else if (eat_punct("{")) {
    while (!is_punct("}")) {
      // The imported name may be a keyword or a string, but the name after `as` becomes a binding
      // here and has to be an identifier.
      TRY(std::string imported, ident_or_string());
      std::string local;
      if (eat_keyword_or_ident("as")) {
        TRY(std::string l, ident());
        local = std::move(l);
      } else {
        local = imported;
      }
      specs.push_back({std::move(local), std::move(imported)});
      if (!eat_punct(",")) break;
    }
    TRY_VOID(expect_punct('}'));
  }
  if (!eat_keyword_or_ident("from")) return fail("expected 'from' in import declaration");
  TRY(std::string source, module_specifier(*this));
  return Stmt::Import{std::move(specs), std::move(source)};
}

// The pairs collected here are (exported, local), the reverse of the local-first order of
// ImportSpec, so take care when passing names from one to the other.
Result<Stmt> Parser::export_decl() {
  ++pos;  // export
  if (eat_punct("*")) {
    // `export * as ns from 'm'`: m's namespace imported under a hidden name and
    // exported as ns.
    std::optional<std::string> exported;
    if (eat_keyword_or_ident("as")) {
      TRY(std::string name, ident_or_string());
      exported = std::move(name);
    }
    const std::string local = pos_name("__ns_export", pos);
    if (!eat_keyword_or_ident("from")) return fail("expected 'from' after 'export *'");
    TRY(std::string source, module_specifier(*this));
    // Without `as` there is no name to bind, and the hidden local goes unused.
    if (!exported) return Stmt::ExportAll{std::move(source)};
    std::vector<ast::ImportSpec> specs;
    specs.push_back({local, std::nullopt});
    std::vector<std::pair<std::string, std::string>> names;
    names.emplace_back(std::move(*exported), local);
    return Stmt::Export{Stmt{Stmt::Import{std::move(specs), std::move(source)}}, std::move(names)};
  }
  if (eat_punct("{")) {
    std::vector<std::pair<std::string, std::string>> names;
    while (!is_punct("}")) {
      // Both sides accept keywords and strings, because whether `from` follows is not known until
      // the list has been read: `export {default as x} from 'm'`.
      TRY(std::string local, ident_or_string());
      std::string exported;
      if (eat_keyword_or_ident("as")) {
        TRY(std::string e, ident_or_string());
        exported = std::move(e);
      } else {
        exported = local;
      }
      names.emplace_back(std::move(exported), std::move(local));
      if (!eat_punct(",")) break;
    }
    TRY_VOID(expect_punct('}'));
    if (eat_keyword_or_ident("from")) {
      TRY(std::string source, module_specifier(*this));
      std::vector<ast::ImportSpec> specs;
      // `export {a as b} from 'm'` imports a as a and exports it as b, so the spec is (a, a) and
      // the pair (b, a). The loop reads names before they are moved into the Export.
      for (const auto& [exported, local] : names) specs.push_back({local, local});
      Stmt import = Stmt::Import{std::move(specs), std::move(source)};
      return Stmt::Export{std::move(import), std::move(names)};
    }
    TRY_VOID(end_statement());
    return Stmt::Export{std::nullopt, std::move(names)};
  }
  if (is_keyword("default")) {
    ++pos;
    // Needs `function` right after `async`; an async arrow goes to the expression path below.
    const bool is_async = is_keyword("async") && peek_at(1).is_keyword("function");
    if (is_keyword("class") || is_keyword("function") || is_async) {
      // A declaration without a name binds "default", which is also its name.
      if (is_async) ++pos;
      std::optional<Stmt> parsed;
      if (is_keyword("class")) {
        TRY(Stmt c, class_declaration("default"));
        parsed = std::move(c);
      } else {
        TRY(Stmt f, function_declaration(is_async, "default"));
        parsed = std::move(f);
      }
      Stmt decl = std::move(*parsed);
      // The declaration is asked for its binding: `export default function f() {}` gives (default,
      // f), and an unnamed one gives (default, default).
      std::vector<std::string> declared = declared_names(decl);
      std::vector<std::pair<std::string, std::string>> names;
      if (!declared.empty()) names.emplace_back("default", declared.front());
      return Stmt::Export{std::move(decl), std::move(names)};
    }
    TRY(Expr value, expression(0));
    TRY_VOID(end_statement());
    std::vector<std::pair<std::string, std::string>> names;
    // An expression has no binding to export, so its value goes into a constant with a fixed name,
    // which is then exported as default.
    names.emplace_back("default", "__default_export__");
    Stmt decl = Stmt::VarDecl{"const", "__default_export__", std::move(value)};
    return Stmt::Export{std::move(decl), std::move(names)};
  }
  TRY(Stmt decl, nested_statement());
  std::vector<std::pair<std::string, std::string>> names;
  // Each declared name is exported under itself: `export const a = 1, b = 2` gives (a, a) and (b,
  // b). The names are read before decl is moved.
  for (std::string& n : declared_names(decl)) names.emplace_back(n, n);
  return Stmt::Export{std::move(decl), std::move(names)};
}

}  // namespace core_js::parser
