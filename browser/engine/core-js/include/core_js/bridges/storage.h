#pragma once
// Web Storage objects over the page's in-memory maps, and the persistence of
// the page's storage through the thread's storage backend.
#include <optional>
#include <string>
#include <string_view>

#include "core_js/values/value_repr.h"
#include "core_js/host/page_state.h"

namespace core_js::vm {

using value_repr::Value;

// "scheme://host[:port]" of an http or https document URL with a host.
std::optional<std::string> storage_origin(std::string_view document_url);
std::optional<std::string> storage_origin();
// A new Storage object over LOCAL_STORAGE (true) or SESSION_STORAGE (false).
Value make_storage(bool local);
// Hand the whole content of a kind to the backend (when one is installed and the
// page has a storage origin).
void persist_local_storage();
void persist_idb();
// Fill LOCAL_STORAGE / IDB from the backend's text for the page's origin.
void restore_storage();

}  // namespace core_js::vm
