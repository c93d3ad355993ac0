// The per-thread slot of the script storage backend.
#include "core_js/host/storage_host.h"

namespace core_js::storage_host {

namespace {

std::unique_ptr<StorageBackend>& slot() {
  thread_local std::unique_ptr<StorageBackend> BACKEND;
  return BACKEND;
}

}  // namespace

void set_storage_backend(std::unique_ptr<StorageBackend> backend) { slot() = std::move(backend); }

StorageBackend* backend() { return slot().get(); }

}  // namespace core_js::storage_host
