#pragma once
// The parsing entry points: a whole document, a fragment in the context of an
// element, and the void-element test used when markup is serialised. A
// document's tokens go to the tree builder in batches as the tokenizer makes
// them; a fragment is tokenized whole first. Parsing never fails.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_dom/lib.h"

namespace core_html {

// Parses a whole HTML document (scripting flag on). The document's quirks flag
// tells whether the doctype (or its absence) put it in quirks mode.
core_dom::Document parse(std::string_view html);

// Parses `html` as the children of a context element named `context_tag` in
// namespace `context_ns` (0 HTML, 1 SVG, 2 MathML). In the returned document node
// 1 is the unattached context element, node 2 the `html` element under the root,
// and the parsed nodes hang below node 2.
core_dom::Document parse_fragment(std::string_view html, std::string_view context_tag, std::uint8_t context_ns);

// The `html` element holding a fragment's nodes: the first child of the root that
// is an element named exactly "html".
std::optional<core_dom::NodeId> fragment_root(const core_dom::Document& doc);

// True exactly for the fourteen void element names, compared byte for byte.
bool is_void_element(std::string_view tag);

}  // namespace core_html
