#pragma once
// Helpers for the display list builder tests: hand-made layout boxes and
// style maps, and short descriptions of the items the builder emits.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"
#include "core_paint/builder.h"
#include "core_paint/display_list.h"

namespace builder_test {

using core_layout::LayoutBox;
using core_paint::Color;
using core_paint::DisplayItem;
using core_paint::ItemList;
using Props = std::initializer_list<std::pair<const char*, const char*>>;

// An element box with a node, a content rectangle and optional children.
inline LayoutBox element(std::uint64_t node, float x, float y, float w, float h, std::vector<LayoutBox> kids = {},
                         const char* tag = "div") {
  LayoutBox b(core_layout::BoxType::Block);
  b.node = node;
  b.tag = std::string(tag);
  b.rect = core_layout::Rect{x, y, w, h};
  b.children = std::move(kids);
  return b;
}

// A text-run box carrying the node whose style applies to it.
inline LayoutBox text_run(std::uint64_t node, float x, float y, float w, float h, const char* text) {
  LayoutBox b(core_layout::BoxType::Inline);
  b.node = node;
  b.text = std::string(text);
  b.rect = core_layout::Rect{x, y, w, h};
  return b;
}

inline void edges(core_layout::Edges& e, float t, float r, float b, float l) { e = core_layout::Edges{t, r, b, l}; }

struct StyleSet {
  core_layout::StyleMap map;
  StyleSet& set(std::uint64_t node, Props props) {
    auto& style = map[node];
    for (const auto& [k, v] : props) style.props[k] = v;
    return *this;
  }
};

// The builder's output for one tree.
inline ItemList build(const LayoutBox& root, const StyleSet& s) {
  return core_paint::build_display_list_styled(root, s.map);
}

// Items of one box painted through paint_styled with the root context.
inline ItemList paint(const LayoutBox& box, const StyleSet& s, float font_size = 16.0f) {
  core_paint::DisplayList out;
  core_paint::paint_styled(box, core_paint::PaintContext{s.map, core_paint::Inherited{0xff111111u, false, font_size}}, out);
  return std::move(out.items);
}

// The variant names of a list, nested groups in brackets: "SolidRect Clipped[Text]".
inline std::string shape(const ItemList& items) {
  static const char* NAMES[] = {"SolidRect", "RoundRect", "RoundRing", "BoxShadow", "LinearGradient",
                                "RadialGradient", "BgImage", "ConicGradient", "Transformed", "Filtered",
                                "BackdropFilter", "Blended", "Clipped", "Polygon", "Border", "Text",
                                "Image", "Transformed3D", "Masked"};
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ' ';
    out += NAMES[item.kind()];
    if (const auto* kids = item.children()) out += "[" + shape(*kids) + "]";
  }
  return out;
}

template <class T>
const T& get(const DisplayItem& item) {
  return std::get<T>(item.v);
}

inline Color rgb(std::uint32_t v, std::uint8_t a = 255) {
  return Color{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), a};
}

}  // namespace builder_test
