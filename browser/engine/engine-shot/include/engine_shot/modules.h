#pragma once
// The ES module graph of a page's module scripts: the engine's module graph
// (core_js/session/modules.h) under the names the page pipeline uses.
#include "core_js/session/modules.h"

namespace engine_shot::modules {

using core_js::modules::FROM_LOOKAHEAD;
using core_js::modules::GraphState;
using core_js::modules::is_bare;
using core_js::modules::Loader;
using core_js::modules::MAX_DEPTH;
using core_js::modules::Module;
using core_js::modules::resolve_graph;
using core_js::modules::static_deps;

}  // namespace engine_shot::modules
