// Hostile and malformed input: the value readers and the builder never crash,
// stay bounded, and keep the thread's state clean.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "builder_test_util.h"
#include "core_css/stylesheet.h"
#include "core_paint/borders.h"
#include "core_paint/color.h"
#include "core_paint/dashes.h"
#include "core_paint/gradient.h"
#include "core_paint/markers.h"
#include "../src/paint_internal.h"

using namespace builder_test;
using namespace core_paint;

namespace {

// Deterministic mutations of well-formed seeds: characters replaced, dropped,
// duplicated and spliced from a small alphabet of syntax characters.
std::vector<std::string> mutations(const std::vector<std::string>& seeds, int per_seed) {
  // The last five bytes belong to multi-byte UTF-8 sequences. Edits pick single bytes, so the
  // readers also see broken UTF-8.
  static const std::string alphabet = "()%,/ #-.0123456789abcdefinrstxpgdeg\t\xc3\xa9\xe2\x80\x83";
  // The fixed seed and plain modulo give the same strings on each run and with each standard
  // library; the library distributions would not promise that.
  std::mt19937 rng(12345);
  std::vector<std::string> out;
  for (const auto& seed : seeds) {
    for (int i = 0; i < per_seed; ++i) {
      std::string s = seed;
      const int edits = 1 + static_cast<int>(rng() % 6);
      // The empty check guards the modulo below: erasing can use up the string, and rng() % 0 is
      // undefined.
      for (int e = 0; e < edits && !s.empty(); ++e) {
        const std::size_t at = rng() % s.size();
        switch (rng() % 4) {
          case 0:
            s[at] = alphabet[rng() % alphabet.size()];
            break;
          case 1:
            s.erase(at, 1 + rng() % 3);
            break;
          case 2:
            // substr cuts its count at the end of the string and returns a copy, so inserting into
            // s cannot disturb the text being inserted.
            s.insert(at, s.substr(at, 1 + rng() % 8));
            break;
          default:
            s.insert(at, 1, alphabet[rng() % alphabet.size()]);
            break;
        }
      }
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace

TEST(BuilderHostile, ValueReadersSurviveMutations) {
  const std::vector<std::string> seeds = {
      "rgb(255 128 0 / 50%)", "hsl(120deg, 50%, 25%)", "oklch(0.7 0.1 200 / 0.5)",
      "color-mix(in oklch, red 30%, color(display-p3 1 0 0))", "rgb(from lab(50 20 30) r g b / alpha)",
      "light-dark(#abc, hwb(10 20% 30%))",
      "linear-gradient(in oklab 45deg, red 10%, 30%, blue 90%)",
      "repeating-radial-gradient(circle at 10px 20%, red 0, blue 5px, 20%, green 40px)",
      "conic-gradient(from 1rad at 30% 30%, red 0.1turn 20%, blue 100grad)",
      "repeating-conic-gradient(red 0deg 10deg, blue 20deg)",
  };
  // Ten seeds give 3000 strings, and each one goes to all seven readers whatever its syntax, so a
  // gradient is also tried as a filter or a list marker.
  for (const std::string& s : mutations(seeds, 300)) {
    (void)parse_color(s);
    (void)build_gradient_item(s, Rect{0, 0, 100, 50}, Radii::all(3));
    (void)parse_filter(s);
    (void)parse_border_radius(s, 100, 50, 16);
    (void)parse_shadow_len(s, 16);
    (void)radial_geometry(s, 100, 50);
    (void)format_list_marker(7, s);
  }
  // The results are dropped on purpose: the test passes by getting here without a crash or a hang.
  SUCCEED();
}

TEST(BuilderHostile, DeepAndLongValues) {
  // Unbalanced parentheses, very long stop lists, deep filter nesting.
  std::string open(100000, '(');
  // A reader that recursed once for each parenthesis would need 100000 stack frames here.
  EXPECT_FALSE(parse_color("rgb" + open));
  EXPECT_TRUE(parse_filter("blur" + open).empty());
  std::string many = "linear-gradient(red";
  for (int i = 0; i < 5000; ++i) many += ", 50%, blue";
  many += ")";
  EXPECT_TRUE(build_gradient_item(many, Rect{0, 0, 100, 100}, Radii{}).has_value());
  std::string rep = "repeating-linear-gradient(red 0%";
  // The stops span 0.001% of the gradient line, so filling it would take 100 / 0.001 = 100000
  // repeats of 2001 stops, about 200 million.
  for (int i = 0; i < 2000; ++i) rep += ", blue 0.001%";
  rep += ")";
  // The repetition would exceed the stop bound: nothing to paint, no blow-up.
  const auto item = build_gradient_item(rep, Rect{0, 0, 100, 100}, Radii{});
  ASSERT_TRUE(item.has_value());
  EXPECT_TRUE(std::get<LinearGradient>(item->v).stops.empty());
}

TEST(BuilderHostile, HugeGeometry) {
  // A dotted ring so long it would need millions of dots is drawn solid.
  const auto ring = dashes::ring_dashes(Rect{0, 0, 1e7f, 1e7f}, Radii::all(10), Color{}, true, 1);
  ASSERT_EQ(ring.size(), 1u);
  // Kind 2 is the RoundRing entry in the name table that shape uses.
  EXPECT_EQ(ring[0].kind(), 2u);
  StyleSet s;
  // The sizes sit just below the largest float, about 3.4e38, so plain sums overflow to infinity:
  // the shadow offset 1e38 plus the box width 3e38 is one.
  s.set(1, {{"border-radius", "1e30px"}, {"border-top-style", "dashed"}, {"border-right-style", "dashed"},
            {"border-bottom-style", "dashed"}, {"border-left-style", "dashed"}, {"box-shadow", "1e38px 1e38px 1e38px"},
            {"background-color", "red"}, {"outline", "3e38px dotted red"}, {"column-count", "3"},
            {"column-rule", "1px dotted"}, {"column-gap", "-1e30px"}});
  LayoutBox box = element(1, 0, 0, 3e38f, 3e38f);
  edges(box.border, 1, 1, 1, 1);
  const ItemList items = paint(box, s);
  EXPECT_FALSE(items.empty());
  // This ceiling catches dash, dot or column loops whose count grows with the box size.
  EXPECT_LT(items.size(), 500000u);
}

TEST(BuilderHostile, TextShadowLayersAreBounded) {
  StyleSet s;
  std::string layers = "1px 1px red";
  for (int i = 0; i < 200; ++i) layers += ", 1px 1px blue";
  s.set(1, {{"text-shadow", layers.c_str()}});
  const ItemList items = paint(text_run(1, 0, 0, 10, 10, "x"), s);
  // The value has 201 layers; what remains is the allowed number of shadows plus one item for the
  // text itself.
  EXPECT_EQ(items.size(), MAX_TEXT_SHADOWS + 1);
}

TEST(BuilderHostile, StateIsCleanAfterEveryBuild) {
  StyleSet s;
  // Each property here drives one piece of per-thread state: perspective the parent projection,
  // the text clip its background, and the uniform scale the fast rewrite. Anything left behind
  // would leak into the next build on this thread.
  s.set(1, {{"perspective", "100px"}, {"background-image", "linear-gradient(red, blue)"}, {"background-clip", "text"},
            {"transform", "scale(2)"}});
  s.set(2, {{"transform", "translate(1px)"}, {"appearance", "auto"}});
  LayoutBox box = element(1, 0, 0, 10, 10, {element(2, 0, 0, 5, 5, {text_run(3, 0, 0, 1, 1, "t")}, "input")});
  box.children[0].natural_size = std::pair<float, float>{5, 5};
  // The literal is split because c is a hex digit: written as one string, the escape would swallow
  // it and change the first character.
  box.children[0].replaced = std::string("\x01" "ctlc1");
  (void)build(box, s);
  EXPECT_FALSE(core_paint::paint_state().text_clip.has_value());
  EXPECT_FALSE(core_paint::paint_state().parent_persp.has_value());
  EXPECT_TRUE(core_paint::paint_state().fast_xform.empty());
}

TEST(BuilderHostile, ColourSchemeIsPerThread) {
  core_css::set_color_scheme(false);
  std::optional<Color> other;
  std::thread t([&] {
    core_css::set_color_scheme(true);
    other = parse_color("light-dark(white, black)");
  });
  // The join has to come before other is read, since the worker thread writes it without a lock.
  t.join();
  EXPECT_EQ(other, (Color{0, 0, 0, 255}));
  EXPECT_EQ(parse_color("light-dark(white, black)"), (Color{255, 255, 255, 255}));
}
