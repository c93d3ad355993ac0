// Module scripts as plain scripts (the engine's prelude and wrapper,
// core_js/session/modules.h), the loader of a module script's graph and the
// loader of the modules script imports at run time.
#include <cstdio>
#include <variant>

#include "core_net/client.h"
#include "engine_shot/modules.h"
#include "engine_shot/scripts.h"

namespace engine_shot {

std::string_view module_prelude() { return core_js::modules::module_prelude(); }

std::string wrap_module(std::string_view url, std::string_view source) {
  return core_js::modules::wrap_module(url, source);
}

// The policy set is kept by address, so it must outlive the fetcher; the entry URL, its text and
// the document URL are held by value.
ModuleFetcher::ModuleFetcher(core_url::Url entry, std::optional<std::string> entry_text,
                             const core_security::csp::PolicySet& policies, core_url::Url document)
    : entry_(std::move(entry)),
      entry_text_(std::move(entry_text)),
      policies_(&policies),
      document_(std::move(document)) {}

// Supplied entry text is returned once, for the first request whose href equals the entry's, and
// without a policy check or a fetch. The flag is set even when there is no text, so a later
// request for the same href takes the policy and network path like an import.
std::optional<std::string> ModuleFetcher::operator()(const core_url::Url& url) {
  const std::string href = url.href();
  if (!entry_asked_ && href == entry_.href()) {
    entry_asked_ = true;
    if (entry_text_) return *entry_text_;
  }
  // Only a Block verdict refuses the load, and it must be asked before the fetch so that a blocked
  // script causes no request.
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

// The returned loader owns its policies and document URL, which keeps the pointer inside each
// call's ModuleFetcher valid. A call yields the wrapped sources in graph order, or one failure
// text for the whole import.
core_js::vm::ModuleLoader page_module_loader(core_security::csp::PolicySet policies, core_url::Url document) {
  return [policies = std::move(policies), document = std::move(document)](
             std::string_view href, const std::function<bool(std::string_view)>& loaded)
             -> std::expected<std::vector<std::string>, std::string> {
    const std::string failure = "Failed to fetch dynamically imported module: " + std::string(href);
    auto entry = core_url::Url::parse(href);
    if (!entry) return std::unexpected(failure);
    ModuleFetcher fetcher(*entry, std::nullopt, policies, document);
    // Set by the loader callback when a module's text can't be had. One missing dependency,
    // however deep, then fails the whole import, so no partial graph is handed over.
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
      // Modules already evaluated were given an empty source above and must not be wrapped as if
      // that were their code. When all are loaded, the result is an empty list, which is still a
      // success.
      if (!loaded(url)) texts.push_back(wrap_module(url, m.source));
    }
    return texts;
  };
}

}  // namespace engine_shot
