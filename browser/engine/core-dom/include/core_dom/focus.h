#pragma once
// Focus: which elements can take focus, tree-order walks and the autofocus target.
// The focus-changing operations are Document methods (active_element, set_focus,
// apply_autofocus); declarative shadow roots are applied by
// Document::apply_declarative_shadow_dom.
#include <optional>
#include <vector>

#include "core_dom/lib.h"

namespace core_dom::focus {

// True when the node may take focus: an element that is not disabled, has no
// hidden ancestor-or-self, and has a tabindex, an editable contenteditable, or a
// focusable tag (a/area with href, input not of type hidden, audio/video with
// controls, button, select, textarea, iframe, summary).
bool is_focusable(const Document& doc, NodeId node);

// Appends the start node and then its subtree in pre-order over children (shadow
// roots are not visited, template contents are). Unknown ids are skipped.
void in_tree_order(const Document& doc, NodeId start, std::vector<NodeId>& out);

// The first focusable node in tree order from the root with an autofocus attribute.
std::optional<NodeId> autofocus_target(const Document& doc);

// The first element in tree order from the root whose tag is "body" in any case
// and any namespace.
std::optional<NodeId> body_of(const Document& doc);

}  // namespace core_dom::focus
