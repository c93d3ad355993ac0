#pragma once
// The inspector snapshot: a laid-out document's tree joined with its box tree
// (each element's attributes, its box model and, when given, its computed
// style), written as one compact JSON text for the developer tools.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_dom/lib.h"
#include "core_layout/layout_box.h"
#include "core_layout/rect.h"
#include "core_layout/style_map.h"

namespace engine_shot::inspect {

// The four rectangles of a box, each [x, y, width, height] in page pixels.
struct BoxModel {
  core_layout::Rect content;
  core_layout::Rect padding;
  core_layout::Rect border;
  core_layout::Rect margin;
  bool operator==(const BoxModel&) const = default;
};

// Node index -> box model of the node's first box in pre-order.
using BoxModelMap = std::unordered_map<std::size_t, BoxModel>;

// One listed node.
struct InspectNode {
  core_dom::NodeId id;
  std::optional<core_dom::NodeId> parent;  // absent for the node the walk started from
  std::string tag;                         // tag name, "#document" or "#text"
  std::vector<core_dom::NodeId> children;  // every child, listed or not
  std::vector<std::pair<std::string, std::string>> attrs;
  std::optional<std::string> text;         // text nodes: the whole untrimmed text
  std::optional<BoxModel> box;
};

// Computed styles by node index, as the cascade gives them.
using StyleMap = core_layout::StyleMap;

struct Snapshot {
  std::vector<InspectNode> nodes;  // document pre-order

  // The JSON text: {"nodes":[...]}; "style" members only with a style map.
  std::string to_json_with(const StyleMap* styles) const;
  // The node's own computed properties (custom properties left out), sorted
  // by name, then by value; empty when the node has no style in the map.
  static std::vector<std::pair<std::string, std::string>> computed(core_dom::NodeId id, const StyleMap& styles);
};

// The document tree from its root with the box models of the box tree.
Snapshot snapshot(const core_layout::LayoutBox& root, const core_dom::Document& doc);

// Fills the map from the box's subtree, in pre-order; the first box of a node
// wins and anonymous boxes add nothing.
void collect_models(const core_layout::LayoutBox& box, BoxModelMap& models);

// Appends the node and its subtree to `out` in pre-order (comments, doctypes,
// fragments and white-space-only text are not listed, nor their subtrees).
void walk_dom(const core_dom::Document& doc, core_dom::NodeId node, bool has_parent, core_dom::NodeId parent,
              const BoxModelMap& models, std::vector<InspectNode>& out);

// The box model of a content rectangle with its padding, border and margin.
BoxModel box_model_of(const core_layout::LayoutBox& box);

// The text as it stands inside a JSON string: backslash and double quote
// escaped, a line feed as a space, every other character below U+0020 as \u00XX.
void append_escaped(std::string& out, std::string_view text);

}  // namespace engine_shot::inspect
