#pragma once
// Custom-element definitions and the elements removed after their upgrade.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_js/host/page_state.h"
#include "core_js/interp/exec.h"

namespace core_js::vm {

struct CustomElementRegistries {
  // Element name -> constructor, in name order.
  std::map<std::string, Value, std::less<>> CUSTOM_ELEMENTS;
  // Removed elements that were upgraded.
  std::vector<core_dom::NodeId> CE_DISCONNECTED;
};
CustomElementRegistries& custom_element_registries();
// customElements.define(name, constructor) stores the definition; the sweep that
// follows is run by the caller.
bool define_custom_element(std::string_view name, const Value& constructor);

}  // namespace core_js::vm
