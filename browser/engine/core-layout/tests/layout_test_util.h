#pragma once
// Helpers shared by the core_layout test files: a paragraph laid out from
// hand-built boxes (`Para`) and a canvas text sink that records its calls
// (`RecordingText`). The box builders and measurers they use are in
// block_test_util.h; the HTML fixtures of tests/block-golden in block_fixtures.h.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "block_test_util.h"
#include "core_layout/canvas.h"

namespace layout_test {

// One <p> (node 1, styled by `style`) under a root box, laid out with `lay`.
struct Para {
  blocktest::StyleMap styles;
  blocktest::LayoutBox tree;
  explicit Para(std::string_view style) { styles[1] = blocktest::css(style); }
  blocktest::LayoutBox& p() { return tree.children[0]; }
  void lay(std::vector<blocktest::LayoutBox> kids, float w, const core_layout::TextMeasurer& m) {
    tree = blocktest::root({blocktest::el(1, "p", std::move(kids))});
    blocktest::run(tree, styles, w, m);
  }
  // The text of each child of the paragraph ("<box>" for a box without text).
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& c : p().children) out.push_back(c.text.value_or("<box>"));
    return out;
  }
};

// Records every text call of a canvas or SVG rasterisation. With `mark_anchor`
// it also sets the anchor pixel to the text colour (so a test sees where text
// went in the picture); text_width is `advance` times the size per byte of text
// (0: every text is zero wide).
class RecordingText : public core_layout::canvas::CanvasText {
 public:
  struct Options {
    bool mark_anchor = false;
    float advance = 0;
  };
  struct Call {
    std::string text;
    float x, y, size;
    std::array<std::uint8_t, 4> color;
    std::string align, family;
  };
  std::vector<Call> calls;

  RecordingText() = default;
  explicit RecordingText(Options options) : options_(options) {}

  void fill_text(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::string_view text,
                 float x, float y, float size, std::array<std::uint8_t, 4> color, std::string_view align,
                 std::string_view family) override {
    calls.push_back({std::string(text), x, y, size, color, std::string(align), std::string(family)});
    if (!options_.mark_anchor) return;
    auto ix = static_cast<std::int64_t>(x), iy = static_cast<std::int64_t>(y);
    if (ix >= 0 && iy >= 0 && ix < width && iy < height) {
      std::uint8_t* p = pixels.data() + (iy * width + ix) * 4;
      for (int i = 0; i < 4; ++i) p[i] = color[i];
    }
  }
  float text_width(std::string_view text, std::string_view, float size) override {
    return static_cast<float>(text.size()) * size * options_.advance;
  }

 private:
  Options options_;
};

}  // namespace layout_test
