#pragma once
// Hand-built box trees for the flex, grid, table, positioning, multi-column and
// hit-testing tests: boxes with node keys, styles set per key, and a compact
// geometry dump.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "core_base/float_text.h"
#include "core_layout/block.h"
#include "core_layout/layout_box.h"

namespace modes_test {

using core_layout::BoxType;
using core_layout::LayoutBox;
using core_layout::block::StyleMap;
using Props = std::initializer_list<std::pair<const char*, const char*>>;

struct Tree {
  StyleMap styles;
  std::uint64_t next = 1;

  // A box for a new node with the given tag and style.
  LayoutBox box(const char* tag, Props props = {}, BoxType type = BoxType::Block) {
    LayoutBox b(type);
    b.node = next++;
    b.tag = tag;
    auto& s = styles[b.node.value()];
    for (const auto& [k, v] : props) s.props[k] = v;
    if (!s.props.contains("display")) s.props["display"] = type == BoxType::Block ? "block" : "inline";
    return b;
  }
  // A text run (its own node, no style).
  LayoutBox text(const char* t) {
    LayoutBox b(BoxType::Inline);
    b.node = next++;
    b.text = t;
    return b;
  }
  void css(const LayoutBox& b, Props props) {
    auto& s = styles[b.node.value()];
    for (const auto& [k, v] : props) s.props[k] = v;
  }
};

inline std::string f(float v) { return core_base::float_text(v); }

// "x,y wxh" of the content box.
inline std::string geom(const LayoutBox& b) {
  return f(b.rect.x) + "," + f(b.rect.y) + " " + f(b.rect.width) + "x" + f(b.rect.height);
}

}  // namespace modes_test
