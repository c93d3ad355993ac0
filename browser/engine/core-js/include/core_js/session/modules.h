#pragma once
// ES modules as plain scripts: the run-time functions that compiled import and
// export statements call (the prelude), the wrapper that runs one module's
// source as a script under its URL, and the module graph of an entry: the
// static dependencies of a module found by scanning its tokens (no parse),
// resolved against the importing module's URL, each module loaded once
// through the caller's loader, and the modules returned in dependency order
// (every module after the modules it imports) with their source text. Bare
// specifiers, which would need an import map, are reported on standard error
// and skipped. Pages (engine_shot) and the conformance runner load modules
// through these.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core_url/url.h"

namespace core_js::modules {

// The run-time functions that compiled module code calls (__module_get__,
// __module_set__, __dynamic_import__, ...); a no-op when already defined.
std::string_view module_prelude();

// A module's source wrapped to run as a plain script: its namespace begun
// under `url`, its import.meta.url set, its import() resolving against `url`,
// and the namespace ended however the source finishes. `url` is written as a
// JSON string literal. A top-level await waits where it stands (as await
// does in any function body here), so the module finishes before the next
// script runs, as an importer waits for the modules it imports.
std::string wrap_module(std::string_view url, std::string_view source);

// Look-ahead of an import or export keyword for its "from", in tokens.
inline constexpr std::size_t FROM_LOOKAHEAD = 63;
// Deepest import level loaded (the entries are level 0).
inline constexpr std::size_t MAX_DEPTH = 64;

// One module of a resolved graph.
struct Module {
  core_url::Url url;
  std::string source;
};

// A module's source text for its URL, or nothing when it cannot be had.
using Loader = std::function<std::optional<std::string>(const core_url::Url&)>;

// The specifiers of the module's static imports and re-exports, in source
// order, duplicates kept.
std::vector<std::string> static_deps(std::string_view source);

// True for a specifier that is neither a URL nor a path ("lodash", "", ".").
bool is_bare(std::string_view specifier);

// Working state of one resolution, keyed by serialised URL.
struct GraphState {
  std::unordered_map<std::string, std::string> sources;
  std::vector<core_url::Url> order;            // post-order of finished visits
  std::unordered_set<std::string> done;        // finished, or failed to load
  std::unordered_set<std::string> visiting;    // the current path
};

// Resolves the graph of the entries (document order) when constructed;
// `modules` holds the result:
//   std::vector<Module> m = resolve_graph(entries, loader).modules;
struct resolve_graph {
  resolve_graph(std::span<const core_url::Url> entries, const Loader& loader);
  std::vector<Module> modules;

  // One module at depth `depth`: loaded, its dependencies visited, then
  // appended to the order. Depth is bounded by MAX_DEPTH.
  static void visit(const core_url::Url& url, const Loader& loader, GraphState& state, std::size_t depth);
};

}  // namespace core_js::modules
