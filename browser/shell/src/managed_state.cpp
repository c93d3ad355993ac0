/*
 * Owns the process-wide Storage; managed_storage lends a raw pointer to it, null until
 * manage_storage installs one.
 */
#include "browser_lib/managed_state.h"

#include "browser_lib/storage.h"

namespace browser_lib {
namespace {
std::unique_ptr<storage::Storage> g_storage;
}

storage::Storage* managed_storage() { return g_storage.get(); }
void manage_storage(std::unique_ptr<storage::Storage> storage) { g_storage = std::move(storage); }

}  // namespace browser_lib
