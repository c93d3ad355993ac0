#include "engine_shot/scripts.h"

namespace engine_shot {

std::vector<core_js::vm::PageScript> assemble_page_scripts(const core_dom::Document&,
                                                           const std::optional<core_url::Url>&,
                                                           const HeaderPolicies&) {
  return {};
}

}  // namespace engine_shot
