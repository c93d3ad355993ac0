#pragma once
// Shared pieces of the paint-cache, hover and selection tests: sessions made
// from HTML text with the embedded fonts, node lookup by id attribute, and
// hand-made display lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core_paint/display_list.h"
#include "engine_shot/page_session.h"
#include "engine_shot/system_fonts.h"

namespace paint_test {

inline std::vector<std::vector<std::uint8_t>> embedded_fonts() {
  return {engine_shot::test_font(), engine_shot::mono_font()};
}

// A session of the HTML text at the width; the test fails without one.
inline engine_shot::PageSession session_of(std::string_view html, std::uint32_t width = 400,
                                           std::string_view css = "") {
  auto page = engine_shot::PageSession::load(html, css, width, embedded_fonts());
  if (!page) ADD_FAILURE() << "load failed: " << page.error();
  return std::move(*page);
}

// The node of the element whose id attribute is `id`.
inline std::uint64_t node_by_id(const engine_shot::PageSession& page, std::string_view id) {
  const auto doc = page.session.doc.borrow();
  for (std::size_t i = 0; i < doc->size(); ++i) {
    if (doc->get_attribute(core_dom::NodeId{i}, "id") == id) return i;
  }
  ADD_FAILURE() << "no element with id " << id;
  return 0;
}

// The centre of a node's cached layout rectangle.
inline std::pair<float, float> centre_of(const engine_shot::PageSession& page, std::uint64_t node) {
  const core_layout::Rect r = page.cache->rects.at(node);
  return {r.x + r.width / 2, r.y + r.height / 2};
}

inline core_paint::DisplayItem text_item(float x, float y, float w, float h, std::string text) {
  core_paint::Text item;
  item.rect = {x, y, w, h};
  item.text = std::move(text);
  item.size = h;
  return item;
}

}  // namespace paint_test
