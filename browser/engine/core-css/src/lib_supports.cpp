// @supports conditions (work in progress).
#include "core_css/lib.h"

namespace core_css {
bool supports_matches(std::string_view) { return false; }
}  // namespace core_css
