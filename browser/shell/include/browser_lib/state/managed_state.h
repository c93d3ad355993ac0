#pragma once
// The application's managed state: what start-up registers and the commands
// receive (the browser database `Storage`; the engine session joins it when
// the engine bridge is wired in). Read and set on the main thread.
#include <memory>

namespace browser_lib::storage {
class Storage;
}
namespace browser_lib::engine_bridge {
class EngineSession;
}

namespace browser_lib {

// Null until start-up opened the database.
storage::Storage* managed_storage();
void manage_storage(std::unique_ptr<storage::Storage> storage);
// Null until start-up started the engine session thread.
engine_bridge::EngineSession* managed_engine();
void manage_engine(std::unique_ptr<engine_bridge::EngineSession> engine);

}  // namespace browser_lib
