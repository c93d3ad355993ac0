#include "browser_lib/state/managed_state.h"

#include <utility>

#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/storage/storage.h"

namespace browser_lib {
namespace {
std::unique_ptr<storage::Storage> g_storage;
// Never destroyed at exit: the engine thread outlives the process's static state.
engine_bridge::EngineSession* g_engine = nullptr;
}

storage::Storage* managed_storage() { return g_storage.get(); }
void manage_storage(std::unique_ptr<storage::Storage> storage) { g_storage = std::move(storage); }
engine_bridge::EngineSession* managed_engine() { return g_engine; }
void manage_engine(std::unique_ptr<engine_bridge::EngineSession> engine) {
  delete std::exchange(g_engine, engine.release());
}

}  // namespace browser_lib
