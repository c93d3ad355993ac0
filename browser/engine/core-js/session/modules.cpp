// ES modules as plain scripts: the run-time prelude, the wrapper around each
// module's source, the token scan for static dependencies, the bare-specifier
// test and the depth-first resolution in dependency order.
#include "core_js/session/modules.h"

#include <cstdio>

#include "core_base/text.h"
#include "core_js/builtins/json.h"
#include "core_js/front/lexer.h"

namespace core_js::modules {
namespace {

// Namespaces are objects without a prototype keyed by module URL; a module's
// own URL is the top of the stack while it evaluates, and specifiers resolve
// against it (or against the document once no module is evaluating). The
// names are assigned as global bindings, which window's members read through:
// compiled module code calls them by bare name.
constexpr std::string_view MODULE_PRELUDE = R"JS(// import.meta outside a module: a declaration, since no script may assign it.
var __import_meta__ = { url: "" };
(function () {
  if (typeof __modules__ !== "undefined") return;
  var modules = Object.create(null);
  var stack = [];
  var owns = Object.prototype.hasOwnProperty;
  function lookup(url) {
    return owns.call(modules, url) ? modules[url] : undefined;
  }
  function namespaceOf(url) {
    var ns = lookup(url);
    if (ns === undefined) {
      ns = Object.create(null);
      modules[url] = ns;
    }
    return ns;
  }
  function here() {
    if (stack.length > 0) return stack[stack.length - 1];
    var base = typeof document === "undefined" ? undefined : document.baseURI;
    if (base) return base;
    return typeof location === "undefined" ? "" : location.href;
  }
  function resolve(specifier) {
    try {
      return new URL(specifier, here()).href;
    } catch (e) {
      return specifier;
    }
  }
  __modules__ = modules;
  __module_stack__ = stack;
  __module_begin__ = function (url) {
    stack.push(url);
    namespaceOf(url);
  };
  __module_end__ = function () {
    stack.pop();
  };
  __module_here__ = here;
  __module_url__ = resolve;
  __module_get__ = function (specifier, name) {
    var ns = lookup(resolve(specifier));
    if (ns === undefined) return undefined;
    if (name === null || name === undefined) return ns;
    return owns.call(ns, name) ? ns[name] : undefined;
  };
  __module_set__ = function (name, value) {
    namespaceOf(here())[name] = value;
  };
  __module_star__ = function (specifier) {
    var from = lookup(resolve(specifier));
    if (from === undefined) return;
    var to = namespaceOf(here());
    var keys = Object.keys(from);
    for (var i = 0; i < keys.length; i++) {
      if (keys[i] !== "default") to[keys[i]] = from[keys[i]];
    }
  };
  // import(): the URL of a specifier against the importing script's; a bare
  // name (no import map here) is refused as browsers refuse it.
  function moduleUrl(specifier, base) {
    var s = String(specifier);
    if (!/^(\/|\.\/|\.\.\/)/.test(s)) {
      try {
        return new URL(s).href;
      } catch (e) {
        throw new TypeError("Failed to resolve module specifier '" + s + "'");
      }
    }
    return new URL(s, base).href;
  }
  // The loader and the evaluation of what it brings are kept from the page's
  // later replacements; the evaluation is global code (an indirect eval).
  var later = setTimeout;
  var run = eval;
  var load = __module_load__;
  // A module outside the graphs loaded so far is fetched with the modules it
  // imports in a later task, which evaluates them in dependency order; the
  // promise gets its namespace, or the TypeError of a module that could not
  // be fetched, or what its evaluation threw.
  __module_import__ = function (specifier, base) {
    var url;
    try {
      url = moduleUrl(specifier, base);
    } catch (e) {
      return Promise.reject(e);
    }
    var ns = lookup(url);
    if (ns !== undefined) return Promise.resolve(ns);
    return new Promise(function (resolveImport, rejectImport) {
      later(function () {
        try {
          if (lookup(url) === undefined) {
            var texts = load(url, modules);
            for (var i = 0; i < texts.length; i++) run(texts[i]);
          }
          resolveImport(namespaceOf(url));
        } catch (e) {
          rejectImport(e);
        }
      }, 0);
    });
  };
  // import() outside a module: against the running script's URL, else the
  // document's base.
  __dynamic_import__ = function (specifier) {
    var script = typeof document === "undefined" ? null : document.currentScript;
    var base = stack.length > 0 ? here() : (script && script.src) || here();
    return __module_import__(specifier, base);
  };
})();
)JS";

using core_js::lexer::Token;

// Gives a pointer to the text of a string literal token, or nullptr for a token of another kind.
// The pointer goes into the token itself, so it holds only while the token list lives; the callers
// copy the text at once. An empty literal still gives a non-null pointer.
const std::string* string_value(const Token& token) {
  const auto* s = token.as<Token::String>();
  return s ? &s->value : nullptr;
}

// The specifier of the "from" clause that follows the keyword at `at`, found
// within FROM_LOOKAHEAD tokens; nothing when a ";" or the end comes first.
std::optional<std::string> from_clause(const std::vector<Token>& tokens, std::size_t at) {
  // The last index the scan may look at, cut to the end of the list. With 6 tokens and `at` 0 it
  // is 5 or FROM_LOOKAHEAD, whichever is smaller. The list must not be empty, since size() - 1
  // would wrap around; static_deps calls this only with an index inside the list.
  const std::size_t last = std::min(at + FROM_LOOKAHEAD, tokens.size() - 1);
  for (std::size_t k = at + 1; k <= last; ++k) {
    const Token& t = tokens[k];
    // A statement that ends without a clause must not borrow the next one's: in `export const a =
    // 1; import b from "x"` the scan for the export stops here.
    if (t.is_punct(";")) return std::nullopt;
    if (t.is_word("from")) {
      // The specifier may lie one token past `last`, so the bound is checked against the list and
      // not against the window.
      if (k + 1 < tokens.size()) {
        if (const std::string* s = string_value(tokens[k + 1])) return *s;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// The view is over static text, so it stays valid for the whole run. The prelude has to run before
// any text made by wrap_module, which calls the bindings it assigns, and after `__module_load__`
// exists, which it reads while it sets itself up. Its function returns early when `__modules__` is
// already defined, so a second run keeps the namespaces collected so far.
std::string_view module_prelude() { return MODULE_PRELUDE; }

// Turns a module into a classic script by putting its source in a function body, so that its
// top-level declarations stay out of the global scope. The begin and end calls around it keep the
// module's URL on top of the prelude's stack while the body runs, which is what `__module_get__`
// and `__module_set__` resolve against.
std::string wrap_module(std::string_view url, std::string_view source) {
  // Quoting makes the URL a complete string literal, so a quote or backslash in it cannot end the
  // literal early. The same literal serves the begin call, `import.meta` and the base of import().
  const std::string quoted = vm::json_quote(url);
  std::string out;
  // Room for the source, the three copies of the URL and the fixed pieces, which come to 205
  // bytes. The figure only saves reallocations; a longer wrapper text would still be built
  // correctly.
  out.reserve(source.size() + 3 * quoted.size() + 224);
  out += "__module_begin__(";
  out += quoted;
  // The begin call stays outside the try, so the finally part pops only a URL that was pushed. The
  // constants declared in the function hide the prelude's global bindings of the same names.
  out += ");\ntry { (function(){ const __import_meta__ = { url: ";
  out += quoted;
  // The base is written into the text instead of being read from the stack, because import() may
  // run in a callback long after the module's entry was popped. There "./b.js" must still resolve
  // against this module and not against the document.
  out += " }; const __dynamic_import__ = function (specifier) { return __module_import__(specifier, ";
  out += quoted;
  out += "); };\n";
  // Module code has no HTML-like comments: where the classic-script lexer would
  // skip one, the module fails with a SyntaxError before any of it runs.
  const bool html_comment = (source.find("<!--") != std::string_view::npos ||
                             source.find("-->") != std::string_view::npos) &&
                            core_js::lexer::tokenize(source).html_comment_at.has_value();
  // The throw replaces the source but stands inside the same try, so the stack is still popped.
  if (html_comment) out += "throw new SyntaxError(\"HTML-like comment in a module\");";
  else out += source;
  // The newline comes first because a source may end in a `//` comment, which would otherwise
  // swallow the closing brackets. The finally part pops the URL even when the module throws;
  // without it, later specifiers would resolve against the failed module.
  out += "\n})(); } finally { __module_end__(); }\n";
  return out;
}

// Collects the specifiers of static imports and re-exports in source order, as written and with
// repeats kept; visit ignores a repeat. It walks tokens and not raw text, so the word "import"
// inside a comment or a string literal does not count.
std::vector<std::string> static_deps(std::string_view source) {
  const core_js::lexer::Lexed lexed = core_js::lexer::tokenize(source);
  const std::vector<Token>& tokens = lexed.tokens;
  std::vector<std::string> out;
  std::size_t j = 0;
  while (j < tokens.size()) {
    const Token& t = tokens[j];
    const bool is_import = t.is_keyword("import");
    if (!is_import && !t.is_keyword("export")) {
      ++j;
      continue;
    }
    if (is_import && j + 1 < tokens.size()) {
      const Token& next = tokens[j + 1];
      // A string directly after the keyword is the whole clause, so both tokens are consumed and
      // no "from" is looked for.
      if (const std::string* s = string_value(next)) {
        out.push_back(*s);  // import "side-effect";
        j += 2;
        continue;
      }
      // Neither form is a static dependency. Without this step the scan below could run on and
      // take the "from" clause of a later statement as theirs.
      if (next.is_punct(".") || next.is_punct("(")) {  // import.meta, import()
        ++j;
        continue;
      }
    }
    // Covers `import a, { b } from "x"` as well as `export { c } from "x"` and `export * from
    // "x"`. A plain `export const a = 1;` gives nothing. Only the keyword is stepped over
    // afterwards; the rest of the statement passes through the loop token by token.
    if (auto specifier = from_clause(tokens, j)) out.push_back(std::move(*specifier));
    ++j;
  }
  return out;
}

// Tells whether a specifier names neither a path nor a full URL. "utils" and "lib/a.js" are bare;
// "./a.js", "../a.js" and "/a.js" are not. This decides for static imports only: import() goes
// through moduleUrl in the prelude, which accepts whatever parses as an absolute URL.
bool is_bare(std::string_view specifier) {
  // Trimmed first, so that white space in front of "./" does not make a relative path look bare.
  const std::string_view s = core_base::trim_white_space(specifier);
  if (s.starts_with("/") || s.starts_with("./") || s.starts_with("../")) return false;
  if (s.find("://") != std::string_view::npos) return false;
  // A data: URL need not contain "://", so it has a test of its own. What reaches this line
  // without that prefix is bare.
  return !s.starts_with("data:");
}

// Loads the entries and what they import, and leaves in `modules` each loaded module once, with
// its dependencies ahead of it except where imports form a cycle. One state serves all the
// entries, so a module that two of them share is loaded once and stands where it was first needed.
resolve_graph::resolve_graph(std::span<const core_url::Url> entries, const Loader& loader) {
  GraphState state;
  for (const core_url::Url& entry : entries) visit(entry, loader, state, 0);
  modules.reserve(state.order.size());
  for (core_url::Url& url : state.order) {
    // The key is read here, before the URL is moved into the result below.
    auto it = state.sources.find(url.href());
    if (it == state.sources.end()) continue;
    modules.push_back({std::move(url), std::move(it->second)});
    // The text has been moved out, so its entry goes too and cannot be handed out again as a
    // moved-from string.
    state.sources.erase(it);
  }
}

// Depth-first walk that appends a module after its dependencies. If a imports b and c, and b
// imports c, the calls go a, b, c and the order becomes c, b, a; the second request for c, made by
// a, returns at once.
void resolve_graph::visit(const core_url::Url& url, const Loader& loader, GraphState& state, std::size_t depth) {
  std::string href = url.href();
  // `done` holds modules that are finished or failed to load, `visiting` those whose dependencies
  // are still being walked. Meeting a visiting one means an import cycle: when a and b import each
  // other and a is the entry, b's request for a stops here and the order is b, a.
  if (state.done.contains(href) || state.visiting.contains(href)) return;
  // Limits the recursion. The module is not marked in either set, so a shorter path to it can
  // still load it; a depth of exactly MAX_DEPTH is still allowed.
  if (depth > MAX_DEPTH) return;
  // Marked before the dependencies are walked, or a cycle would recurse until the depth limit.
  state.visiting.insert(href);
  std::optional<std::string> source = loader(url);
  // A module that cannot be loaded is marked done without joining the order. The loader is not
  // asked for it again, and the modules that import it are kept; at run time `__module_get__`
  // gives undefined for a URL without a namespace.
  if (!source) {
    state.visiting.erase(href);
    // The erase above still needs the string, so it is moved only now.
    state.done.insert(std::move(href));
    return;
  }
  // Siblings are visited in the order in which the source names them, which also fixes their order
  // of evaluation when they do not depend on each other.
  for (const std::string& specifier : static_deps(*source)) {
    // Only this dependency is dropped; the module that names it is still evaluated.
    if (is_bare(specifier)) {
      std::fprintf(stderr, "[modules] bare specifier %s in %s needs an import map; skipped\n",
                   vm::json_quote(specifier).c_str(), href.c_str());
      continue;
    }
    // A relative specifier resolves against the importing module's URL and not the entry's. One
    // that does not parse is passed over without a message.
    if (auto dep = core_url::Url::parse(specifier, url)) visit(*dep, loader, state, depth + 1);
  }
  state.visiting.erase(href);
  state.done.insert(href);
  // The text is moved only here, after static_deps has read it. Source and order entry are added
  // together, which the constructor relies on when it pairs them by href.
  state.sources.emplace(href, std::move(*source));
  // Appending after the loop is what puts the dependencies first.
  state.order.push_back(url);
}

}  // namespace core_js::modules
