// page_scripts_fuzz [--mutate SECONDS [SEED...]] | [FILE...]: runs script
// assembly's pieces on each input. The first byte picks the target: script
// unit collection and meta CSP walking over the input as HTML (then the whole
// assembly without a base, which needs no network), the module wrapper's
// quoting of the input as a URL, or the module graph over the input as module
// source (an in-memory loader). A crash, a sanitizer report or a broken
// invariant (printed, then abort) is a finding.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_html/parser.h"
#include "core_js/front/lexer.h"
#include "core_js/front/parser.h"
#include "engine_shot/modules.h"
#include "engine_shot/scripts.h"
#include "fuzz_mutate.h"

namespace {

using core_js::lexer::Token;

// Prints at most 2000 bytes; the precision means the view needs no terminating zero. The input
// shown lacks the selector byte that run_one strips, so a replay needs it put back.
[[noreturn]] void broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "page_scripts_fuzz: %s\ninput (%zu bytes): %.*s\n", what, input.size(),
               static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data());
  std::abort();
}

// Walks the child lists with its own stack, so deeply nested input cannot exhaust the call stack.
// The callers use the count as an upper bound for script units and policies.
std::size_t count_elements(const core_dom::Document& doc, std::string_view tag) {
  std::size_t n = 0;
  std::vector<core_dom::NodeId> stack{doc.root()};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    if (const auto* e = doc.element(node); e && e->tag == tag) ++n;
    for (core_dom::NodeId child : doc.node(node).children) stack.push_back(child);
  }
  return n;
}

void check_units(const std::vector<engine_shot::ScriptUnit>& units, bool with_base, std::string_view input) {
  for (const auto& u : units) {
    // Equal has_value() results mean that both are set or neither is.
    if (u.url.has_value() == u.inline_source.has_value()) broken("unit is neither or both external and inline", input);
    if (u.inline_source && u.integrity) broken("inline unit with integrity", input);
    if (u.inline_source && core_base::trim_white_space(*u.inline_source).empty()) broken("blank inline unit", input);
    if (u.module && !u.deferred) broken("module unit not deferred", input);
    // Without a base, even an absolute src must give no unit.
    if (u.url && !with_base) broken("external unit without a base", input);
  }
}

void units_and_policies(std::string_view html) {
  const core_dom::Document doc = core_html::parse(html);
  const std::size_t scripts = count_elements(doc, "script");
  static const std::optional<core_url::Url> base = core_url::Url::parse("https://f.test/dir/page.html");
  // Runs the collection twice, with the base and with none. The cast gives both entries one
  // pointer type, without which the list's type cannot be deduced.
  for (const auto* b : {&base, static_cast<const std::optional<core_url::Url>*>(nullptr)}) {
    std::vector<engine_shot::ScriptUnit> units;
    engine_shot::collect_script_units::walk(doc, doc.root(), b ? *b : std::nullopt, units);
    if (units.size() > scripts) broken("more units than script elements", html);
    check_units(units, b != nullptr, html);
  }
  core_security::csp::PolicySet policies;
  engine_shot::csp_from_meta::walk(doc, doc.root(), policies);
  if (policies.policies.size() > count_elements(doc, "meta")) broken("more policies than meta elements", html);
  // Without a base nothing is fetched: the CSP filter, the parse checks and
  // the module units (the prelude alone) run offline.
  const auto out = engine_shot::assemble_page_scripts(doc, std::nullopt, {{std::string(html.substr(0, 64))}, {}});
  std::size_t preludes = 0;
  for (const auto& s : out) {
    if (s.source) broken("labelled script without a base", html);
    // Modules share one prelude script, so a page with two inline modules must still count one at
    // most.
    if (s.text == engine_shot::module_prelude()) ++preludes;
  }
  if (preludes > 1) broken("prelude emitted twice", html);
}

// Null stands for an index past the end as well as for a token that is not a string. The pointer
// leads into tokens and is valid only as long as that vector is unchanged.
const std::string* string_at(const std::vector<Token>& tokens, std::size_t i) {
  if (i >= tokens.size()) return nullptr;
  const auto* s = tokens[i].as<Token::String>();
  return s ? &s->value : nullptr;
}

// The body is the lone identifier x, so a URL that broke out of its quotes would shift or change
// the tokens after it. The input may be invalid UTF-8, so the tokens are compared with its
// sanitized form.
void wrapper_quoting(std::string_view url) {
  const std::string wrapped = engine_shot::wrap_module(url, "x");
  const core_js::lexer::Lexed lexed = core_js::lexer::tokenize(wrapped);
  const std::vector<Token>& tokens = lexed.tokens;
  // __module_begin__ ( Q ) ; try { ( function ( ) { const __import_meta__ = { url : Q } ; x
  const std::string want = core_base::sanitize_utf8(url);
  // The size test comes first because it guards the direct indexing here and up to token 21 below.
  if (tokens.size() < 23 || !tokens[0].is_identifier("__module_begin__") || !tokens[1].is_punct("(") ||
      !tokens[3].is_punct(")") || !tokens[4].is_punct(";") || !tokens[5].is_keyword("try"))
    broken("wrapper head does not tokenize as written", url);
  const std::string* first = string_at(tokens, 2);
  // Counted from 0 in the layout above, the second Q is token 18, url is 16 and x is 21.
  const std::string* second = string_at(tokens, 18);
  if (!first || *first != want) broken("begin argument does not read back as the URL", url);
  if (!second || *second != want || !tokens[16].is_word("url") || !tokens[21].is_identifier("x"))
    broken("import.meta url does not read back as the URL", url);
  // The token checks stop at x; parsing also covers the wrapper's closing part.
  if (!core_js::parser::parse_program(wrapped)) broken("wrapped module does not parse", url);
}

void module_graph(std::string_view source) {
  for (const std::string& spec : engine_shot::modules::static_deps(source)) (void)engine_shot::modules::is_bare(spec);
  std::size_t calls = 0;
  // Every URL loads the same source, so an import of './d/m.js' names a deeper URL at each step:
  // /a/b/c/d/m.js, then /a/b/c/d/d/m.js. Refusing calls after the 200th ends such graphs; a path
  // ending in .none plays a failed load.
  const engine_shot::modules::Loader loader = [&](const core_url::Url& url) -> std::optional<std::string> {
    if (++calls > 200 || url.pathname().ends_with(".none")) return std::nullopt;
    return std::string(source);
  };
  static const core_url::Url entry = *core_url::Url::parse("https://f.test/a/b/c/entry.js");
  const auto modules = engine_shot::modules::resolve_graph(std::span(&entry, 1), loader).modules;
  if (modules.size() > calls) broken("more modules than loads", source);
  // Dependencies come before the module that imports them, which puts the entry last. The empty
  // test guards back().
  if (modules.empty() || modules.back().url.href() != entry.href()) broken("entry is not last", source);
}

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: units_and_policies(text); break;
    case 1: wrapper_quoting(text); break;
    default: module_graph(text); break;
  }
}

// The last piece is U+2028 in UTF-8, a line terminator in JavaScript source.
constexpr std::array<std::string_view, 40> PIECES = {
    "<script",  "</script>", " type=module", " type=' Module '", " type=text/javascript",
    " type='text/javascript;charset=x'", " src=", " src='  '", " defer", " async", " nonce=a", " integrity=",
    "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=", "md5-x", "<meta http-equiv=",
    "Content-Security-Policy", "content-security-policy-report-only", " content=\"", "script-src ",
    "'nonce-a'", "'unsafe-inline'", "'self'", "'none'", "\"", "'", ";", ",", "<div>", "</div>", "<template>",
    "import ", "export ", " from ", "'./m.js'", "'../up.js'", "'lodash'", "* as ns", "{ a, b as c }",
    "\\", "\xe2\x80\xa8"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pool;
  // Mixes an inline script with a nonce, a module, a nested external script with integrity, a type
  // that is not script, and "let = ;", which does not parse.
  const std::string page =
      "<meta http-equiv=content-security-policy content=\"script-src 'nonce-a' 'unsafe-inline'\">"
      "<script nonce=a>go(1)</script><script type=module>import x from './m.js'; export * from '../n.js';</script>"
      "<div><script defer src=x.js integrity=sha384-abc></script><script type=text/plain>no</script></div>"
      "<meta http-equiv=Content-Security-Policy-Report-Only content=\"default-src 'none'\"><script>let = ;</script>";
  // Built by count and character because a literal starting with a zero byte would convert to an
  // empty string.
  pool.push_back(std::string(1, '\0') + page);
  // Holds what quoting must carry through: a quote, a backslash, a line feed, control bytes,
  // U+2028 and the invalid byte 0xff.
  pool.push_back(std::string(1, '\1') + "https://f.test/a\"b\\c\n\x01\x7f\xe2\x80\xa8\xff#frag");
  pool.push_back(std::string(1, '\2') +
                 "import a from './m.js'; import './m.js'; export * from '../up.js'; export { q } from 'bare';"
                 "import('./dyn.js'); import.meta.url; import x from './x.none';");
  return tolvar_tools::fuzz_main("page_scripts_fuzz", argc, argv, std::move(pool), PIECES, run_one);
}
