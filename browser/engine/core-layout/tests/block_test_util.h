#pragma once
// Small builders for block-layout tests: boxes by hand and styles from
// "prop: value; prop: value" texts (longhands only; no cascade involved).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/float_text.h"
#include "core_base/text.h"
#include "core_layout/block.h"
#include "core_layout/layout_box.h"

namespace blocktest {

using core_layout::BoxType;
using core_layout::LayoutBox;
using core_layout::Rect;
using core_layout::block::StyleMap;

inline core_layout::block::ComputedStyle css(std::string_view decls) {
  core_layout::block::ComputedStyle s;
  std::size_t i = 0;
  while (i < decls.size()) {
    std::size_t semi = decls.find(';', i);
    if (semi == std::string_view::npos) semi = decls.size();
    std::string_view d = decls.substr(i, semi - i);
    std::size_t colon = d.find(':');
    if (colon != std::string_view::npos) {
      std::string name(core_base::trim_white_space(d.substr(0, colon)));
      std::string value(core_base::trim_white_space(d.substr(colon + 1)));
      s.props[name] = value;
    }
    i = semi + 1;
  }
  return s;
}

// An element box with node `node` and `tag`.
inline LayoutBox el(std::uint64_t node, std::string tag, std::vector<LayoutBox> kids = {},
                    BoxType type = BoxType::Block) {
  LayoutBox b(type);
  b.node = node;
  b.tag = std::move(tag);
  b.children = std::move(kids);
  return b;
}

inline LayoutBox inl(std::uint64_t node, std::string tag, std::vector<LayoutBox> kids = {}) {
  return el(node, std::move(tag), std::move(kids), BoxType::Inline);
}

// A text box (its node has no style of its own).
inline LayoutBox txt(std::uint64_t node, std::string text) {
  LayoutBox b(BoxType::Inline);
  b.node = node;
  b.text = std::move(text);
  return b;
}

inline LayoutBox anon(std::uint64_t style_node, std::vector<LayoutBox> kids) {
  LayoutBox b(BoxType::Anonymous);
  b.style_node = style_node;
  b.children = std::move(kids);
  return b;
}

inline LayoutBox root(std::vector<LayoutBox> kids) {
  LayoutBox b(BoxType::Block);
  b.tag = "#document";
  b.children = std::move(kids);
  return b;
}

// Numbers the tree in pre-order from 1 (as box construction does) and returns the count.
inline std::size_t number(LayoutBox& b, std::uint32_t& next) {
  std::size_t n = 0;
  std::vector<LayoutBox*> stack{&b};
  while (!stack.empty()) {
    LayoutBox* x = stack.back();
    stack.pop_back();
    x->box_id = next++;
    ++n;
    for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) stack.push_back(&*it);
  }
  return n;
}
inline std::size_t number(LayoutBox& b) {
  std::uint32_t next = 1;
  return number(b, next);
}

inline Rect border_box(const LayoutBox& b) { return b.border_box(); }

// Lays out a root whose children are given, at width `w` (position 0, 0, font 16).
inline void run(LayoutBox& box, const StyleMap& styles, float w,
                const core_layout::TextMeasurer& m = core_layout::ApproxMeasurer{}) {
  core_layout::block::layout_block(box, {styles, m}, {.avail_width = w});
}

// A measurer with fixed metrics: every character is `char_w` wide at size 16
// (scaled with the size), font box 0.8/0.2 and no line metrics.
class FixedMeasurer : public core_layout::TextMeasurer {
 public:
  explicit FixedMeasurer(float char_w = 8.0f) : char_w_(char_w) {}
  float text_width(std::string_view text, bool, core_layout::FontFamily, float size) const override {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return static_cast<float>(n) * char_w_ * size / 16.0f;
  }

 private:
  float char_w_;
};

// Counts text_width calls (to check that cutting text measures few prefixes).
class CountingMeasurer : public FixedMeasurer {
 public:
  using FixedMeasurer::FixedMeasurer;
  float text_width(std::string_view text, bool bold, core_layout::FontFamily f, float size) const override {
    ++calls;
    bytes += text.size();
    return FixedMeasurer::text_width(text, bold, f, size);
  }
  mutable std::size_t calls = 0;
  mutable std::size_t bytes = 0;
};

// One line per box: indentation, type, tag or text, node and the content rect.
inline void dump(const LayoutBox& b, std::string& out, int depth = 0) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += std::string(core_layout::box_type_name(b.box_type));
  if (b.tag) out += " <" + *b.tag + ">";
  if (b.text) out += " \"" + *b.text + "\"";
  if (b.node) out += " #" + std::to_string(*b.node);
  auto f = [](float v) { return core_base::float_text(v); };
  out += " " + f(b.rect.x) + "," + f(b.rect.y) + " " + f(b.rect.width) + "x" + f(b.rect.height) + "\n";
  for (const auto& c : b.children) dump(c, out, depth + 1);
}
inline std::string dump(const LayoutBox& b) {
  std::string out;
  dump(b, out);
  return out;
}

}  // namespace blocktest
