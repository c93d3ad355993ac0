// Module scripts as plain scripts: the run-time prelude that compiled import
// and export statements call, the wrapper around each module's source, the
// loader of a module script's graph and the loader of the modules script
// imports at run time.
#include <cstdio>
#include <variant>

#include "core_js/builtins/json.h"
#include "core_net/client.h"
#include "engine_shot/modules.h"
#include "engine_shot/scripts.h"

namespace engine_shot {
namespace {

// Namespaces are objects without a prototype keyed by module URL; a module's
// own URL is the top of the stack while it evaluates, and specifiers resolve
// against it (or against the document once no module is evaluating). The
// names are assigned as global bindings, which window's members read through:
// compiled module code calls them by bare name.
constexpr std::string_view MODULE_PRELUDE = R"JS((function () {
  if (window.__modules__) return;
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
  __import_meta__ = { url: "" };
})();
)JS";

}  // namespace

std::string_view module_prelude() { return MODULE_PRELUDE; }

std::string wrap_module(std::string_view url, std::string_view source) {
  const std::string quoted = core_js::vm::json_quote(url);
  std::string out;
  out.reserve(source.size() + 3 * quoted.size() + 224);
  out += "__module_begin__(";
  out += quoted;
  out += ");\ntry { (function(){ const __import_meta__ = { url: ";
  out += quoted;
  out += " }; const __dynamic_import__ = function (specifier) { return __module_import__(specifier, ";
  out += quoted;
  out += "); };\n";
  out += source;
  out += "\n})(); } finally { __module_end__(); }\n";
  return out;
}

ModuleFetcher::ModuleFetcher(core_url::Url entry, std::optional<std::string> entry_text,
                             const core_security::csp::PolicySet& policies, core_url::Url document)
    : entry_(std::move(entry)),
      entry_text_(std::move(entry_text)),
      policies_(&policies),
      document_(std::move(document)) {}

std::optional<std::string> ModuleFetcher::operator()(const core_url::Url& url) {
  const std::string href = url.href();
  if (!entry_asked_ && href == entry_.href()) {
    entry_asked_ = true;
    if (entry_text_) return *entry_text_;
  }
  const auto verdict = policies_->allows_load(core_security::csp::Kind::Script, url, document_);
  if (std::holds_alternative<core_security::csp::Block>(verdict)) {
    std::fprintf(stderr, "[csp] blocked %s\n", href.c_str());
    return std::nullopt;
  }
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  auto response = core_net::fetch_cached(url, jar, cache);
  if (!response) {
    std::fprintf(stderr, "[modules] %s -> %s\n", href.c_str(), response.error().c_str());
    return std::nullopt;
  }
  if (response->status > 399) {
    std::fprintf(stderr, "[modules] %s -> HTTP %u\n", href.c_str(), static_cast<unsigned>(response->status));
    return std::nullopt;
  }
  return response->body_text();
}

core_js::vm::ModuleLoader page_module_loader(core_security::csp::PolicySet policies, core_url::Url document) {
  return [policies = std::move(policies), document = std::move(document)](
             std::string_view href, const std::function<bool(std::string_view)>& loaded)
             -> std::expected<std::vector<std::string>, std::string> {
    const std::string failure = "Failed to fetch dynamically imported module: " + std::string(href);
    auto entry = core_url::Url::parse(href);
    if (!entry) return std::unexpected(failure);
    ModuleFetcher fetcher(*entry, std::nullopt, policies, document);
    bool fetch_failed = false;
    // An evaluated module brings no source and so no imports of its own.
    const modules::Loader loader = [&](const core_url::Url& url) -> std::optional<std::string> {
      if (loaded(url.href())) return std::string();
      auto text = fetcher(url);
      if (!text) fetch_failed = true;
      return text;
    };
    const std::vector<modules::Module> graph = modules::resolve_graph(std::span(&*entry, 1), loader).modules;
    if (fetch_failed) return std::unexpected(failure);
    std::vector<std::string> texts;
    for (const modules::Module& m : graph) {
      const std::string url = m.url.href();
      if (!loaded(url)) texts.push_back(wrap_module(url, m.source));
    }
    return texts;
  };
}

}  // namespace engine_shot
