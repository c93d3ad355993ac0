#pragma once
// The ES module graph of a page's module scripts: the static dependencies of
// a module found by scanning its tokens (no parse), resolved against the
// importing module's URL, each module loaded once through the caller's
// loader, and the modules returned in dependency order (every module after
// the modules it imports) with their source text. Bare specifiers, which
// would need an import map, are reported on standard error and skipped.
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

namespace engine_shot::modules {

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

}  // namespace engine_shot::modules
