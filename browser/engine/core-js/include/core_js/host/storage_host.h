#pragma once
// The persistence interface of script storage: the embedder installs one backend
// per script thread, and the engine hands it the whole `localStorage` ("local")
// or IndexedDB ("idb") content of an origin as JSON text on every change, and
// asks it for that text when a page session starts.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core_js::storage_host {

class StorageBackend {
 public:
  virtual ~StorageBackend() = default;
  // The text last stored for the origin and kind, or nothing.
  virtual std::optional<std::string> load(std::string_view origin, std::string_view kind) = 0;
  // Replaces the stored text for the origin and kind.
  virtual void store(std::string_view origin, std::string_view kind, std::string_view json) = 0;
};

// Installs the backend for the calling thread (the thread-local slot BACKEND),
// releasing any backend installed before; a null backend empties the slot.
void set_storage_backend(std::unique_ptr<StorageBackend> backend);
// The calling thread's backend, or null.
StorageBackend* backend();

}  // namespace core_js::storage_host
