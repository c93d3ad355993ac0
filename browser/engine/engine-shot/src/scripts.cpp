// Script assembly: the switch, the CSP filter, the fetch of external scripts
// with their integrity check, and the two passes that validate classic
// scripts and expand module scripts into their graphs.
#include "engine_shot/scripts.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <variant>

#include "core_base/utf8.h"
#include "core_js/dom/script_policy.h"
#include "core_js/front/parser.h"
#include "core_security/integrity.h"
#include "engine_shot/modules.h"

namespace engine_shot {
namespace {

namespace csp = core_security::csp;

// Set to any valid text, the empty one included (invalid UTF-8 does not count).
bool no_js() {
  const char* value = std::getenv("TOLVAR_NO_JS");
  return value && core_base::is_valid_utf8(value);
}

// The URL 'self' is measured against when the page has no base.
const core_url::Url& placeholder_document() {
  static const core_url::Url url = *core_url::Url::parse("https://localhost/");
  return url;
}

std::string unit_name(const ScriptUnit& unit) { return unit.url ? unit.url->href() : "inline script"; }

// CSP 3, 4.2: the units the policies let through, each refusal logged.
std::vector<ScriptUnit> csp_filter(std::vector<ScriptUnit> units, const csp::PolicySet& policies,
                                   const core_url::Url& document) {
  if (policies.policies.empty()) return units;
  std::vector<ScriptUnit> kept;
  kept.reserve(units.size());
  for (ScriptUnit& unit : units) {
    std::optional<std::string_view> nonce;
    if (unit.nonce) nonce = *unit.nonce;
    const csp::Verdict verdict = unit.url ? policies.allows_load(csp::Kind::Script, *unit.url, document)
                                          : policies.allows_inline(csp::Kind::Script, nonce, std::nullopt);
    if (std::holds_alternative<csp::Block>(verdict)) {
      std::fprintf(stderr, "[csp] blocked %s\n", unit_name(unit).c_str());
      continue;
    }
    kept.push_back(std::move(unit));
  }
  return kept;
}

std::string bytes_text(const Bytes& body) {
  return core_base::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

// W3C Subresource Integrity, 3.3.5: a body that matches no listed digest is
// refused with a line naming what it would have to be pinned to.
bool passes_integrity(const ScriptUnit& unit, const Bytes& body) {
  if (!unit.integrity) return true;
  if (core_security::integrity::check(*unit.integrity, body) != core_security::integrity::MISMATCH) return true;
  const std::string expected = core_security::integrity::expected_attribute(core_security::integrity::Alg::Sha384, body);
  std::fprintf(stderr,
               "[sri] REFUSED %s: delivered bytes do not match the pinned hash (expected %s, page asked for %s)\n",
               unit.url->href().c_str(), expected.c_str(), unit.integrity->c_str());
  return false;
}

// Unit index -> fetched text of every external unit whose body arrived in time
// and passed its integrity check.
std::map<std::size_t, std::string> fetch_external(const std::vector<ScriptUnit>& units, const FetchContext& ctx) {
  RequestList requests;
  for (std::size_t i = 0; i < units.size(); ++i)
    if (units[i].url) requests.emplace_back(i, *units[i].url);
  std::map<std::size_t, std::string> texts;
  if (requests.empty()) return texts;
  for (const auto& [index, body] : fetch_resources_parallel(std::move(requests), ctx.after(SCRIPTS_DEADLINE), ctx)) {
    const ScriptUnit& unit = units[index];
    if (passes_integrity(unit, body)) texts.emplace(index, bytes_text(body));
  }
  return texts;
}

// Whether a classic script's text has "import" followed by "(" after white
// space, as an import() call has (a comment or string may match too).
bool may_import(std::string_view text) {
  for (std::size_t at = text.find("import"); at != std::string_view::npos; at = text.find("import", at + 6)) {
    std::size_t next = at + 6;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
      ++next;
    if (next < text.size() && text[next] == '(') return true;
  }
  return false;
}

struct Assembly {
  const std::vector<ScriptUnit>& units;
  std::map<std::size_t, std::string>& fetched;
  const std::optional<core_url::Url>& base;
  const csp::PolicySet& policies;
  const core_url::Url& document;
  std::vector<core_js::vm::PageScript> out;
  bool prelude_emitted = false;
  bool deferred_pass = false;

  // The run-time functions of modules go before the first module script, or
  // before an earlier classic script that may call import().
  void emit_prelude() {
    if (prelude_emitted) return;
    out.push_back({std::nullopt, std::string(module_prelude()), std::nullopt, deferred_pass});
    prelude_emitted = true;
  }

  void classic(const ScriptUnit& unit, std::string text) {
    if (auto parsed = core_js::parser::parse_program(text); !parsed) {
      std::fprintf(stderr, "engine: skipping unparseable script %s: %s\n", unit_name(unit).c_str(),
                   parsed.error().c_str());
      return;
    }
    if (may_import(text)) emit_prelude();
    std::optional<std::string> label;
    if (unit.url) label = unit.url->href();
    std::optional<core_dom::NodeId> element;
    if (unit.parser_blocking) element = unit.element;
    out.push_back({std::move(label), std::move(text), element, unit.deferred});
  }

  // The entry URL of an inline module: its own fragment on the base URL.
  core_url::Url inline_entry(std::size_t index) const {
    auto url = core_url::Url::parse("#inline-module-" + std::to_string(index), *base);
    return url ? std::move(*url) : *base;
  }

  // The graph's entry URL and the text its fetcher answers first with; none
  // for an inline module without a base.
  std::optional<std::pair<core_url::Url, std::optional<std::string>>> module_entry(std::size_t index,
                                                                                   const ScriptUnit& unit,
                                                                                   std::string text) const {
    if (unit.url) {
      // An integrity-pinned entry runs the bytes that were checked, not a
      // second download that nothing checks.
      if (unit.integrity) return std::pair{*unit.url, std::optional(std::move(text))};
      return std::pair{*unit.url, std::optional<std::string>()};
    }
    if (!base) return std::nullopt;
    return std::pair{inline_entry(index), std::optional(std::move(text))};
  }

  void module(std::size_t index, const ScriptUnit& unit, std::string text) {
    emit_prelude();
    auto entry = module_entry(index, unit, std::move(text));
    if (!entry) return;
    ModuleFetcher fetcher(entry->first, std::move(entry->second), policies, document);
    const modules::Loader loader = std::ref(fetcher);
    for (const modules::Module& m : modules::resolve_graph(std::span(&entry->first, 1), loader).modules) {
      const std::string href = m.url.href();
      if (auto parsed = core_js::parser::parse_program(m.source); !parsed) {
        std::fprintf(stderr, "engine: skipping unparseable module %s: %s\n", href.c_str(), parsed.error().c_str());
        continue;
      }
      out.push_back({href, wrap_module(href, m.source), std::nullopt, true});
    }
  }

  void pass(bool deferred) {
    deferred_pass = deferred;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const ScriptUnit& unit = units[i];
      if (unit.deferred != deferred) continue;
      std::string text;
      if (unit.url) {
        auto it = fetched.find(i);
        if (it == fetched.end()) continue;
        text = std::move(it->second);
      } else {
        text = *unit.inline_source;
      }
      if (unit.module) module(i, unit, std::move(text));
      else classic(unit, std::move(text));
    }
  }
};

}  // namespace

std::vector<core_js::vm::PageScript> assemble_page_scripts(const core_dom::Document& doc,
                                                           const std::optional<core_url::Url>& base,
                                                           const HeaderPolicies& headers) {
  return assemble_page_scripts(doc, base, headers, FetchContext::for_base(base ? &*base : nullptr));
}

std::vector<core_js::vm::PageScript> assemble_page_scripts(const core_dom::Document& doc,
                                                           const std::optional<core_url::Url>& base,
                                                           const HeaderPolicies& headers, const FetchContext& ctx) {
  if (no_js()) return {};
  std::vector<ScriptUnit> units;
  collect_script_units::walk(doc, doc.root(), base, units);
  csp::PolicySet policies;
  push_header_policies(headers, policies);
  csp_from_meta::walk(doc, doc.root(), policies);
  const core_url::Url& document = base ? *base : placeholder_document();
  units = csp_filter(std::move(units), policies, document);
  auto fetched = fetch_external(units, ctx);
  Assembly assembly{units, fetched, base, policies, document, {}, false, false};
  assembly.pass(false);
  assembly.pass(true);
  // The page's scripts ask the same policies for what they insert and connect to.
  core_js::vm::page_script_policy() = policies;
  core_js::vm::set_module_loader(page_module_loader(std::move(policies), document));
  return std::move(assembly.out);
}

}  // namespace engine_shot
