// Inline style declarations of elements: the least write of one declaration.
#include "core_base/text.h"
#include "core_js/dom_writes.h"
#include "core_js/vm.h"
#include "core_js/vm_session.h"

namespace core_js::vm {

// Splits the style attribute into declarations, changes or appends one, and writes the whole text
// back. Setting top to 5px on "color:red;top:0" gives "color: red; top: 5px". A node that is not
// an element is ignored.
void dom_style_set(const DocHandle& doc, core_dom::NodeId node, std::string_view property, std::string_view value) {
  std::string style;
  {
    auto d = doc.borrow();
    if (!d->element(node)) return;
    if (auto a = d->get_attribute(node, "style")) style = std::string(*a);
  }
  std::vector<std::pair<std::string, std::string>> declarations;
  std::string_view rest = style;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view decl = rest.substr(0, end);
    // The last declaration may lack a semicolon; then end + 1 exceeds the remaining length, and
    // the clamp keeps remove_prefix in range.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t colon = decl.find(':');
    // Pieces without a colon, such as blank text after a final semicolon, are not written back.
    if (colon == std::string_view::npos) continue;
    declarations.emplace_back(core_base::trim_ascii_whitespace(decl.substr(0, colon)),
                              core_base::trim_ascii_whitespace(decl.substr(colon + 1)));
  }
  bool replaced = false;
  for (auto& [name, current] : declarations) {
    // Names match in any letter case, and the spelling already in the attribute is kept.
    if (core_base::eq_ignore_ascii_case(name, property)) {
      current = std::string(value);
      replaced = true;
      break;
    }
  }
  if (!replaced) declarations.emplace_back(property, value);
  std::string joined;
  for (const auto& [name, v] : declarations) {
    if (!joined.empty()) joined += "; ";
    joined += name + ": " + v;
  }
  doc.borrow_mut()->set_attribute(node, "style", joined);
  mark_page_changed();
}

}  // namespace core_js::vm
