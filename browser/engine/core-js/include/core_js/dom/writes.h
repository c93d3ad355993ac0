#pragma once
// Writes to host objects: the members of DOM nodes, inline style declarations,
// data sets and 2D canvas contexts that script assigns, and the least DOM write
// operations they use (member writes the interpreter leaves to the bindings,
// one inline-style declaration, markup that replaces a node's children).
#include <span>
#include <string_view>

#include "core_js/interp/exec.h"

namespace core_js::vm {

// A DOM member write that is neither a canvas size nor markup, in this order:
// an event-handler slot ("on" + a-z), the document's title, the member table
// (reflected attributes, character data, text content, control values with
// their saved default, select and radio state, boolean attributes, scroll
// offsets, media state, the cookie) and, for every other name or a row whose
// node does not fit, an expando property of the node. Never throws.
// `window`: an expando of the document node is the window's; false: the document's.
void dom_set_member(const DocHandle& doc, core_dom::NodeId node, std::string_view name, const Value& value,
                    bool window = true);

// Sets one declaration of the element's inline "style" attribute (names compared
// ASCII case-insensitively; an existing declaration's value replaced in place,
// else a new one appended; written back joined with "; ") and marks the page
// changed.
void dom_style_set(const DocHandle& doc, core_dom::NodeId node, std::string_view property, std::string_view value);

// Replaces the node's children with the nodes of `markup` parsed as a fragment
// in the node's context, and reports the change as one child-list mutation.
void dom_set_inner_html(const DocHandle& doc, core_dom::NodeId node, std::string_view markup);

// `receiver.name = value` (computed: `receiver[key] = value`) where the receiver
// is a DOM node, a style declaration, a data set or a canvas context. Never
// throws: conversions that run script drop what they throw.
void host_set_member(Vm& vm, std::span<const Op> ops, const Value& receiver, std::string_view name,
                     const Value& value);
// The data-* attributes of a data set's element under their camel-cased
// names, in attribute order; `delete dataset.name` removes one.
std::vector<std::pair<std::string, std::string>> dataset_entries(const Value& dataset);
void dataset_delete(const Value& dataset, std::string_view name);

void host_set_index(Vm& vm, std::span<const Op> ops, const Value& receiver, std::string_view key,
                    const Value& value);

}  // namespace core_js::vm
