#pragma once
// Script assembly: turns a parsed document into the ordered list of scripts a
// page's script session runs. Decides which script elements take part and in
// which order, fetches external scripts, applies the page's Content Security
// Policy, checks Subresource Integrity, and turns ES module scripts and their
// import graphs into plain scripts the engine can run. Whatever it refuses is
// dropped with one line on standard error; the page goes on without it.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_dom/lib.h"
#include "core_js/session/session.h"
#include "core_security/csp.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"

namespace engine_shot {

// One collected script element.
struct ScriptUnit {
  std::optional<core_url::Url> url;           // resolved src; absent inline
  std::optional<std::string> inline_source;   // text children; absent external
  std::optional<std::string> nonce;           // as written
  std::optional<std::string> integrity;       // as written; never inline
  bool deferred = false;                      // runs in the second pass
  bool module = false;                        // type is "module"
  core_dom::NodeId element{};                 // the script element
  // Classic and neither async nor deferred: the parser stops at its end tag
  // and runs it before it goes on.
  bool parser_blocking = false;
};

// Content-Security-Policy values the page's response carried, enforced before
// the policies its meta elements declare.
struct HeaderPolicies {
  std::vector<std::string> enforce;      // Content-Security-Policy
  std::vector<std::string> report_only;  // Content-Security-Policy-Report-Only
};

// Deadline of the external scripts of one assembly.
inline constexpr std::chrono::milliseconds SCRIPTS_DEADLINE{30000};

// The page's scripts in run order, each labelled with its URL when it has one.
// Installs the page's module loader (page_module_loader) on this thread.
std::vector<core_js::vm::PageScript> assemble_page_scripts(
    const core_dom::Document& doc, const std::optional<core_url::Url>& base,
    const HeaderPolicies& headers = {});
// The same with the caller's fetch context (its clock measures the deadline).
std::vector<core_js::vm::PageScript> assemble_page_scripts(
    const core_dom::Document& doc, const std::optional<core_url::Url>& base,
    const HeaderPolicies& headers, const FetchContext& ctx);

namespace collect_script_units {
// Appends a unit for every script element of the subtree (the start node
// included) that takes part, in document order.
void walk(const core_dom::Document& doc, core_dom::NodeId start, const std::optional<core_url::Url>& base,
          std::vector<ScriptUnit>& out);
}  // namespace collect_script_units

namespace csp_from_meta {
// Appends the policy of every Content-Security-Policy(-Report-Only) meta
// element of the subtree with a content attribute, in document order.
void walk(const core_dom::Document& doc, core_dom::NodeId start, core_security::csp::PolicySet& out);
}  // namespace csp_from_meta

// The header policies, each value split into its comma-separated policies.
void push_header_policies(const HeaderPolicies& headers, core_security::csp::PolicySet& out);

// The run-time functions that compiled module code calls (__module_get__,
// __module_set__, __dynamic_import__, ...); a no-op when already defined.
std::string_view module_prelude();

// A module's source wrapped to run as a plain script: its namespace begun
// under `url`, its import.meta.url set, its import() resolving against `url`,
// and the namespace ended however the source finishes. `url` is written as a
// JSON string literal.
std::string wrap_module(std::string_view url, std::string_view source);

// The loader of one module script's graph: the entry's own text first (inline
// source, or the integrity-checked bytes of an external entry), then one
// uncached, cookie-less fetch per module the page's policies allow.
class ModuleFetcher {
 public:
  ModuleFetcher(core_url::Url entry, std::optional<std::string> entry_text,
                const core_security::csp::PolicySet& policies, core_url::Url document);
  std::optional<std::string> operator()(const core_url::Url& url);

 private:
  core_url::Url entry_;
  std::optional<std::string> entry_text_;
  bool entry_asked_ = false;
  const core_security::csp::PolicySet* policies_;
  core_url::Url document_;
};

// The loader of the modules script imports at run time
// (core_js::vm::set_module_loader): the graph of the imported module, less the
// modules already evaluated, loaded as a module script's graph is (one
// uncached, cookie-less fetch per module the policies allow) and wrapped; the
// TypeError message when one of them cannot be fetched. assemble_page_scripts
// installs it for the page it assembles.
core_js::vm::ModuleLoader page_module_loader(core_security::csp::PolicySet policies, core_url::Url document);

}  // namespace engine_shot
