/*
 * Shared helpers that wrap markup into a page, locate elements in it, render its first svg and
 * read or hash the resulting pixels.
 */
#pragma once
// Helpers for the SVG tests: parse markup, find elements, read pixels.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core_dom/lib.h"
#include "core_html/parser.h"
#include "core_layout/svg.h"

namespace svg_test {

using Px = std::array<int, 4>;

inline core_dom::Document parse(std::string_view markup) {
  return core_html::parse(std::string("<!DOCTYPE html><body>") + std::string(markup));
}

// The n-th element (0-based, document order) with the given tag.
inline core_dom::NodeId find(const core_dom::Document& doc, std::string_view tag, int n = 0) {
  // n drops only on a tag match, because && stops earlier otherwise. With no match the id returned
  // lies past the last node.
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto* e = doc.element(core_dom::NodeId{i});
    if (e && e->tag == tag && n-- == 0) return core_dom::NodeId{i};
  }
  return core_dom::NodeId{doc.size() + 1000};
}

inline core_dom::NodeId by_id(const core_dom::Document& doc, std::string_view id) {
  return core_layout::svg::find_by_id(doc, doc.root(), id).value_or(core_dom::NodeId{doc.size() + 1000});
}

// Rows are packed, four bytes per pixel; x and y must lie inside the image.
inline Px px(const core_layout::svg::SvgImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The result is dereferenced at once, so the markup must hold an svg that yields an image.
inline core_layout::svg::SvgImage render(std::string_view markup, float w, float h) {
  core_dom::Document doc = parse(markup);
  return *core_layout::svg::rasterize(doc, find(doc, "svg"), 0xFF000000u, w, h);
}

inline std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Red sits in the low byte: rgba(255, 0, 0) is 0xFF0000FF. Arguments above 255 would spill into
// the next channel.
constexpr std::uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

}  // namespace svg_test
