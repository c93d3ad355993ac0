// Developer-tools state and the inspection snapshot of a page session.
#include "engine_shot/page_session.h"

namespace engine_shot {

std::string PageSession::devtools_state() const { return "{}"; }
std::string PageSession::inspect_snapshot() { return "{\"nodes\":[]}"; }

}  // namespace engine_shot
