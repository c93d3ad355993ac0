/*
 * Builds single elements of a small DOM into layout boxes and checks what replaced elements and
 * form controls get: a natural size, a `replaced` descriptor, a picture or text children. Tests
 * change attributes or styles and call `built` again, which runs build_box on the current state of
 * the document. Image sizes and the SVG hooks reach build_box through global setters, not
 * arguments, so the fixture clears them between tests. Descriptors of drawn controls begin with
 * the byte 0x01, shown as `^` in the expected strings.
 */
#include "core_layout/replaced.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "box_tree_fixture.h"
#include "core_layout/box_tree.h"

namespace {

using namespace core_layout;
using core_dom::NodeId;
using layout_test::Dom;
using layout_test::shape;

using Size = std::pair<float, float>;

// The box that `node` gets (a child of the document root).
LayoutBox built(const Dom& d, NodeId node) {
  auto b = build_box(d.doc, node, d.styles, WsMode::Collapse);
  EXPECT_TRUE(b.has_value());
  // After a failed build the test goes on with an empty box, so its later checks fail too but
  // nothing dereferences an empty optional here.
  return b ? std::move(*b) : LayoutBox();
}

void expect_size(const LayoutBox& b, Size want) {
  // Guards the dereferences below. ASSERT leaves only this helper, so the calling test continues
  // after a failure.
  ASSERT_TRUE(b.natural_size.has_value());
  EXPECT_FLOAT_EQ(b.natural_size->first, want.first);
  EXPECT_FLOAT_EQ(b.natural_size->second, want.second);
}

// Intrinsic sizes are keyed by node index, and a fresh Dom can reuse an index, so sizes left over
// from one test could attach to an image in the next. Clearing the hooks matters as well: the
// library renderer test sets none and relies on the fakes being gone.
struct Replaced : ::testing::Test {
  void SetUp() override { set_intrinsic_sizes({}); }
  void TearDown() override {
    set_intrinsic_sizes({});
    set_inline_svg_hooks({});
  }
};

TEST_F(Replaced, ImgWithoutSizeInformation) {
  Dom d;
  NodeId img = d.el(d.root(), "img");
  LayoutBox b = built(d, img);
  expect_size(b, {16, 16});
  EXPECT_TRUE(b.broken_image);
  EXPECT_FALSE(b.replaced);
  d.doc.set_attribute(img, "alt", "Logo");
  b = built(d, img);
  expect_size(b, {34.88f, 19.2f});
  EXPECT_EQ(b.replaced, "Logo");
  // A blank `alt` differs from a missing one: the image takes no space, yet the descriptor keeps
  // the two spaces untrimmed.
  d.doc.set_attribute(img, "alt", "  ");
  b = built(d, img);
  expect_size(b, {0, 0});
  EXPECT_EQ(b.replaced, "  ");
  d.doc.set_attribute(img, "alt", "ab");
  // Two characters at 6 px each give the width 12, and `line-height` gives the height.
  d.css(img, {{"font-family", "DejaVu Sans Mono"}, {"font-size", "10px"}, {"line-height", "14px"}});
  expect_size(built(d, img), {12, 14});
}

TEST_F(Replaced, ImgSizes) {
  Dom d;
  NodeId img = d.el(d.root(), "img", {{"width", "200px"}});
  set_intrinsic_sizes({{img.index, {400.0f, 300.0f}}});
  LayoutBox b = built(d, img);
  // The `width` attribute alone replaces 400 by 200 and leaves the height at 300; it does not
  // scale.
  expect_size(b, {200, 300});
  EXPECT_FALSE(b.broken_image);
  d.css(img, {{"width", "100px"}});
  // A CSS width does scale, from the size after the attributes: 300 * 100 / 200 = 150. The file's
  // own 400 x 300 ratio would give 75.
  expect_size(built(d, img), {100, 150});
  d.css(img, {{"height", "50px"}});
  expect_size(built(d, img), {100, 50});
  // The css calls add to the existing style, as the 100 x 50 above shows. The width has to go
  // before the height can be tested alone: 200 * 150 / 300 = 100.
  d.styles.clear();
  d.css(img, {{"height", "150px"}});
  expect_size(built(d, img), {100, 150});

  // The second Dom may hand out the same index as the first, so the 400 x 300 entry must be gone
  // before its image is built.
  set_intrinsic_sizes({});
  Dom e;
  NodeId only_style = e.el(e.root(), "img");
  // `em` resolves against the image's own font size, 2 * 10 = 20, though the width is listed
  // first.
  e.css(only_style, {{"width", "2em"}, {"font-size", "10px"}});
  b = built(e, only_style);
  expect_size(b, {20, 100 * 20 / 150.0f});  // 150 x 100 defaults scaled
  EXPECT_TRUE(b.broken_image);
  NodeId zero = e.el(e.root(), "img", {{"width", "0"}});
  e.css(zero, {{"width", "30px"}});
  expect_size(built(e, zero), {0, 100});  // w = 0: the unscaled (w, h)
  // An unreadable attribute falls back to the default 150, while surrounding spaces are accepted.
  NodeId bad = e.el(e.root(), "img", {{"width", "abc"}, {"height", " 40 "}});
  expect_size(built(e, bad), {150, 40});
}

TEST_F(Replaced, ImgContinuesAsOrdinaryElement) {
  Dom d;
  NodeId img = d.el(d.root(), "img");
  // Pseudo-element styles share the style map with real nodes, under the node index plus an
  // offset. An image still gets its generated content; the canvas in MediaElements does not.
  d.css(img.index + PSEUDO_AFTER, {{"content", "'x'"}});
  EXPECT_EQ(shape(built(d, img)), "Inline<img>(Inline(Inline\"x\"))");
}

// The fake hook records its last arguments here for the tests to read. Only the call counter is
// reset, by the test that counts; the others keep their values until the next call.
int raster_calls = 0;
float raster_w = 0;
float raster_h = 0;
std::uint32_t raster_color = 0;
bool raster_vars = false;

std::optional<SvgViewBox> fake_viewbox(const core_dom::Document& doc, NodeId node) {
  // The tests set `viewBox`, so this lookup depends on the document folding the case of attribute
  // names.
  auto v = doc.get_attribute(node, "viewbox");
  if (!v) return std::nullopt;
  if (*v == "0 0 100 50") return SvgViewBox{0, 0, 100, 50};
  return std::nullopt;
}

std::optional<Image> fake_raster(const core_dom::Document&, NodeId, std::uint32_t color, float w, float h,
                                 const core_css::cascade::VarSetRef& vars) {
  ++raster_calls;
  raster_w = w;
  raster_h = h;
  raster_color = color;
  raster_vars = vars != nullptr;
  // The four pixel bytes do not match the width and height on purpose: a buffer of size 4 shows
  // that the picture came from this hook.
  return Image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
               std::make_shared<const std::vector<std::uint8_t>>(4, 0)};
}

TEST_F(Replaced, InlineSvgSizesThroughTheHook) {
  set_inline_svg_hooks({&fake_viewbox, &fake_raster});
  // Without an explicit size the natural size is the view box, or 300 x 150, but the raster is
  // enlarged to 512 on its longer side. One given side sets the other by the view box ratio (200
  // gives 100, a height of 25 gives 50); without a view box the other side keeps its default. With
  // both given, the ratio is ignored. Explicit sizes are rastered as they are, even above 512, but
  // never below 1 x 1.
  struct Case {
    const char* viewbox;
    const char* style_width;
    const char* attr_height;
    Size natural;
    Size raster;
  } cases[] = {
      {"0 0 100 50", nullptr, nullptr, {100, 50}, {512, 256}},
      {"0 0 100 50", "200px", nullptr, {200, 100}, {200, 100}},
      {"0 0 100 50", nullptr, "25", {50, 25}, {50, 25}},
      {nullptr, nullptr, nullptr, {300, 150}, {512, 256}},
      {nullptr, "600px", nullptr, {600, 150}, {600, 150}},
      {nullptr, "0.5px", "0.2px", {1, 1}, {1, 1}},
      {"0 0 100 50", "1000px", "10px", {1000, 10}, {1000, 10}},
  };
  for (const auto& c : cases) {
    Dom d;
    NodeId svg = d.el(d.root(), "svg");
    if (c.viewbox) d.doc.set_attribute(svg, "viewBox", c.viewbox);
    if (c.style_width) d.css(svg, {{"width", c.style_width}});
    if (c.attr_height) d.doc.set_attribute(svg, "height", c.attr_height);
    // The child shows that SVG content is left to the rasteriser: the box must end up without
    // children.
    d.el(svg, "rect");
    raster_calls = 0;
    LayoutBox b = built(d, svg);
    expect_size(b, c.natural);
    EXPECT_EQ(raster_calls, 1);
    EXPECT_FLOAT_EQ(raster_w, c.raster.first) << (c.viewbox ? c.viewbox : "-");
    EXPECT_FLOAT_EQ(raster_h, c.raster.second);
    EXPECT_EQ(b.replaced, "svg");
    EXPECT_TRUE(b.children.empty());
    ASSERT_TRUE(b.image);
    EXPECT_EQ(b.image->pixels->size(), 4u);
  }
}

TEST_F(Replaced, InlineSvgColourAndVars) {
  set_inline_svg_hooks({&fake_viewbox, &fake_raster});
  Dom d;
  NodeId svg = d.el(d.root(), "svg");
  built(d, svg);
  EXPECT_EQ(raster_color, 0xFF000000u);
  EXPECT_FALSE(raster_vars);
  d.css(svg, {{"color", "#ff0000"}});
  // The style entry exists by now because of the css call above. Before that the element had no
  // style, and the hook received null variables and black.
  d.styles[svg.index].vars = std::make_shared<core_css::cascade::VarSet>();
  built(d, svg);
  // Red sits in the lowest byte and alpha in the highest. An unreadable colour falls back to
  // opaque black below.
  EXPECT_EQ(raster_color, 0xFF0000FFu);
  EXPECT_TRUE(raster_vars);
  d.css(svg, {{"color", "not-a-colour"}});
  built(d, svg);
  EXPECT_EQ(raster_color, 0xFF000000u);
}

TEST_F(Replaced, InlineSvgWithTheLibraryRenderer) {
  Dom d;
  NodeId svg = d.el(d.root(), "svg", {{"viewBox", "0 0 100 50"}});
  d.el(svg, "rect", {{"width", "100"}, {"height", "50"}, {"fill", "red"}});
  LayoutBox b = built(d, svg);
  expect_size(b, {100, 50});
  ASSERT_TRUE(b.image);
  EXPECT_EQ(b.image->width, 512u);
  EXPECT_EQ(b.image->height, 256u);
  ASSERT_EQ(b.image->pixels->size(), 512u * 256u * 4u);
  const auto& px = *b.image->pixels;
  // Row 128, column 256, four bytes per pixel: the centre of the picture. The rect fills the view
  // box, so red and alpha are both full there.
  std::size_t mid = (128u * 512u + 256u) * 4u;
  EXPECT_EQ(px[mid], 255);
  EXPECT_EQ(px[mid + 3], 255);
}

TEST_F(Replaced, MediaElements) {
  Dom d;
  NodeId video = d.el(d.root(), "video", {{"width", " 640px "}, {"height", "x"}});
  d.el(video, "source");
  LayoutBox v = built(d, video);
  // Spaces and a `px` suffix are accepted in the width; the unreadable height falls back to 150.
  expect_size(v, {640, 150});
  EXPECT_EQ(v.replaced, "video");
  EXPECT_TRUE(v.children.empty());
  LayoutBox a = built(d, d.el(d.root(), "audio"));
  expect_size(a, {300, 40});
  EXPECT_EQ(a.replaced, "audio");
  LayoutBox c = built(d, d.el(d.root(), "canvas", {{"width", "10"}, {"height", "20"}}));
  expect_size(c, {10, 20});
  EXPECT_FALSE(c.replaced);
  LayoutBox f = built(d, d.el(d.root(), "iframe", {{"title", "Map"}}));
  expect_size(f, {300, 150});
  EXPECT_EQ(f.replaced, "Map");
  NodeId with_pseudo = d.el(d.root(), "canvas");
  d.css(with_pseudo.index + PSEUDO_BEFORE, {{"content", "'x'"}});
  EXPECT_TRUE(built(d, with_pseudo).children.empty());
}

using Attrs = std::vector<std::pair<const char*, const char*>>;

std::string descriptor_of(const char* tag, const Attrs& attrs, layout_test::Props props = {}) {
  Dom d;
  NodeId n = d.el(d.root(), tag);
  for (const auto& [k, v] : attrs) d.doc.set_attribute(n, k, v);
  if (props.size() != 0) d.css(n, props);
  LayoutBox b = built(d, n);
  std::string r = b.replaced.value_or("(none)");
  // Makes the leading 0x01 printable. An absent descriptor reads `(none)`, which keeps it apart
  // from an empty one.
  if (!r.empty() && r[0] == '\x01') r = "^" + r.substr(1);
  return r;
}

TEST_F(Replaced, Meter) {
  // The letter rates the value by its distance from the optimum's region. With low 2, high 5 and
  // optimum 1, the value 1 gives g, 3 gives y and 7 gives r; optimum 8 turns the order round. The
  // number is the position between min and max: a reversed range gives 0, and an infinite max is
  // replaced by 1, to which the value 2 is clamped.
  struct Case {
    Attrs attrs;
    const char* want;
  } cases[] = {
      {{{"value", "0.5"}}, "^mtrg0.5000"},
      {{{"min", "5"}, {"max", "1"}}, "^mtrg0.0000"},
      {{{"value", "0.25"}}, "^mtrg0.2500"},
      {{{"value", "7"}, {"max", "10"}, {"low", "2"}, {"high", "5"}, {"optimum", "1"}}, "^mtrr0.7000"},
      {{{"value", "3"}, {"max", "10"}, {"low", "2"}, {"high", "5"}, {"optimum", "1"}}, "^mtry0.3000"},
      {{{"value", "1"}, {"max", "10"}, {"low", "2"}, {"high", "5"}, {"optimum", "1"}}, "^mtrg0.1000"},
      {{{"value", "9"}, {"max", "10"}, {"low", "2"}, {"high", "5"}, {"optimum", "8"}}, "^mtrg0.9000"},
      {{{"value", "1"}, {"max", "10"}, {"low", "2"}, {"high", "5"}, {"optimum", "8"}}, "^mtrr0.1000"},
      {{{"value", "4"}, {"max", "10"}, {"low", "2"}, {"high", "5"}, {"optimum", "8"}}, "^mtry0.4000"},
      {{{"value", "9"}, {"max", "10"}, {"low", "2"}, {"high", "5"}}, "^mtry0.9000"},
      {{{"value", "2"}, {"max", "inf"}}, "^mtrg1.0000"},
      {{{"value", "x"}, {"min", "nan"}}, "^mtrg0.0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(descriptor_of("meter", c.attrs), c.want);
  Dom d;
  NodeId m = d.el(d.root(), "meter");
  d.css(m, {{"font-size", "10px"}});
  expect_size(built(d, m), {50, 10});
}

TEST_F(Replaced, Progress) {
  // -1 stands for no usable progress: a missing value, or a max of 0 even when a value is set. An
  // unreadable or negative value is 0 instead, and 3 of 2 is clamped to 1.
  EXPECT_EQ(descriptor_of("progress", {}), "^prg-1.0000");
  EXPECT_EQ(descriptor_of("progress", {{"value", "3"}, {"max", "2"}}), "^prg1.0000");
  EXPECT_EQ(descriptor_of("progress", {{"value", "1"}, {"max", "4"}}), "^prg0.2500");
  EXPECT_EQ(descriptor_of("progress", {{"value", "x"}}), "^prg0.0000");
  EXPECT_EQ(descriptor_of("progress", {{"value", "1"}, {"max", "0"}}), "^prg-1.0000");
  EXPECT_EQ(descriptor_of("progress", {{"value", "-1"}}), "^prg0.0000");
  Dom d;
  expect_size(built(d, d.el(d.root(), "progress")), {160, 16});
}

TEST_F(Replaced, InputDescriptors) {
  EXPECT_EQ(descriptor_of("input", {{"type", "checkbox"}, {"checked", ""}, {"disabled", ""}}), "^ctlc1d");
  EXPECT_EQ(descriptor_of("input", {{"type", "Radio"}}), "^ctlr0");
  EXPECT_EQ(descriptor_of("input", {{"type", "radio"}}, {{"appearance", " NONE "}}), "(none)");
  EXPECT_EQ(descriptor_of("input", {{"type", "radio"}}, {{"-webkit-appearance", "none"}}), "(none)");
  // The prefixed property counts only when `appearance` itself is absent, so `auto` wins here and
  // the control is still drawn.
  EXPECT_EQ(descriptor_of("input", {{"type", "radio"}}, {{"appearance", "auto"}, {"-webkit-appearance", "none"}}),
            "^ctlr0");
  EXPECT_EQ(descriptor_of("input", {{"type", "color"}, {"value", "#FFA500"}}), "^col#FFA500");
  // Only the hex form is accepted, so a colour name becomes black. A valid value is trimmed but
  // keeps the case of its letters.
  EXPECT_EQ(descriptor_of("input", {{"type", "color"}, {"value", "orange"}}), "^col#000000");
  EXPECT_EQ(descriptor_of("input", {{"type", "color"}, {"value", " #00ff00 "}}), "^col#00ff00");
  // With no value the thumb sits in the middle of 0 to 100. An empty range (min equal to max)
  // gives 0 rather than a division by zero, and 150 is clamped to the end.
  EXPECT_EQ(descriptor_of("input", {{"type", "range"}}), "^rng0.5000");
  EXPECT_EQ(descriptor_of("input", {{"type", "range"}, {"min", "10"}, {"max", "10"}}), "^rng0.0000");
  EXPECT_EQ(descriptor_of("input", {{"type", "range"}, {"value", "150"}}), "^rng1.0000");
  EXPECT_EQ(descriptor_of("input", {{"type", "file"}}), "^fil");
  EXPECT_EQ(descriptor_of("input", {{"type", "date"}}), "^cal");
  EXPECT_EQ(descriptor_of("input", {{"type", "week"}}), "^cal");
  EXPECT_EQ(descriptor_of("input", {{"type", "month"}}), "^cal");
  EXPECT_EQ(descriptor_of("input", {{"type", "datetime-local"}}), "^cal");
  EXPECT_EQ(descriptor_of("input", {{"type", "time"}}), "^clk");
  EXPECT_EQ(descriptor_of("input", {}), "(none)");
}

TEST_F(Replaced, InputNaturalSizes) {
  Dom d;
  expect_size(built(d, d.el(d.root(), "input", {{"type", "checkbox"}})), {13, 13});
  expect_size(built(d, d.el(d.root(), "input", {{"type", "file"}})), {253, 21});
  expect_size(built(d, d.el(d.root(), "input", {{"type", "color"}})), {50, 27});
  expect_size(built(d, d.el(d.root(), "input", {{"type", "range"}})), {129, 16});
  NodeId big = d.el(d.root(), "input", {{"type", "radio"}});
  // The width is 2 * 10 = 20; the negative height is ignored and the default 13 stays.
  d.css(big, {{"width", "2em"}, {"height", "-3px"}, {"font-size", "10px"}});
  expect_size(built(d, big), {20, 13});
  EXPECT_FALSE(built(d, d.el(d.root(), "input")).natural_size);
}

TEST_F(Replaced, InputTextChildren) {
  // A blank value gives way to the placeholder. Passwords get one bullet per character, not per
  // byte (three for a text of four UTF-8 bytes), while their placeholder stays readable. A date is
  // rewritten with slashes and shows its own format hint instead of the placeholder. Checkbox and
  // range values never become text.
  struct Case {
    Attrs attrs;
    const char* want;
  } cases[] = {
      {{{"type", "submit"}}, "Inline<input>(Inline\"Submit\")"},
      {{{"type", "reset"}}, "Inline<input>(Inline\"Reset\")"},
      {{{"type", "submit"}, {"value", "Go  now"}}, "Inline<input>(Inline\"Go now\")"},
      {{{"placeholder", "Name"}}, "Inline<input>(Inline\"Name\")"},
      {{{"value", "  "}, {"placeholder", "P"}}, "Inline<input>(Inline\"P\")"},
      {{{"type", "password"}, {"value", "ab\u00E9"}}, "Inline<input>(Inline\"\u2022\u2022\u2022\")"},
      {{{"type", "password"}, {"placeholder", "pw"}}, "Inline<input>(Inline\"pw\")"},
      {{{"type", "date"}, {"value", "2024-03-09"}}, "Inline<input>=^cal(Inline\"2024/03/09\")"},
      {{{"type", "date"}, {"placeholder", "ignored"}}, "Inline<input>=^cal(Inline\"yyyy/mm/dd\")"},
      {{{"type", "checkbox"}, {"value", "on"}}, "Inline<input>=^ctlc0"},
      {{{"type", "range"}, {"value", "5"}}, "Inline<input>=^rng0.0500"},
      {{}, "Inline<input>"},
  };
  for (const auto& c : cases) {
    Dom d;
    NodeId n = d.el(d.root(), "input");
    for (const auto& [k, v] : c.attrs) d.doc.set_attribute(n, k, v);
    EXPECT_EQ(shape(built(d, n)), c.want);
  }
}

TEST_F(Replaced, PlaceholderStyleKey) {
  Dom d;
  NodeId n = d.el(d.root(), "input", {{"placeholder", "Name"}});
  // The text child borrows the input's own style key as long as no placeholder style exists.
  EXPECT_EQ(built(d, n).children[0].node, n.index);
  d.css(n.index + PSEUDO_PLACEHOLDER, {{"color", "gray"}});
  EXPECT_EQ(built(d, n).children[0].node, n.index + (6ull << 44));
  // A real value is not placeholder text, so the key goes back to the input although the
  // placeholder style is still there. The button label below is treated the same way.
  d.doc.set_attribute(n, "value", "v");
  EXPECT_EQ(built(d, n).children[0].node, n.index);
  NodeId s = d.el(d.root(), "input", {{"type", "submit"}});
  d.css(s.index + PSEUDO_PLACEHOLDER, {{"color", "gray"}});
  EXPECT_EQ(built(d, s).children[0].node, s.index);
}

TEST_F(Replaced, TextareaKeepsItsContent) {
  Dom d;
  NodeId ta = d.el(d.root(), "textarea", {{"placeholder", "Say"}});
  d.text(ta, "hello");
  EXPECT_EQ(shape(built(d, ta)), "Inline<textarea>(Inline\"Say\", Inline\"hello\")");
}

TEST_F(Replaced, SelectDropDownAndListBox) {
  Dom d;
  NodeId sel = d.el(d.root(), "select");
  NodeId a = d.el(sel, "option", {{"selected", ""}});
  d.text(a, " A ");
  NodeId b = d.el(sel, "option");
  d.text(b, "B");
  // The closed control shows just the selected option, with the spaces around its text kept.
  EXPECT_EQ(shape(built(d, sel)), "Inline<select>(Inline\" A \")");
  d.doc.set_attribute(sel, "multiple", "");
  LayoutBox lb = built(d, sel);
  EXPECT_EQ(shape(lb), "Inline<select>=^listbox(Block=^selrow(Inline\" A \"), Block(Inline\"B\"))");
  // The text of a row has no node to find a style by; the font size is carried on the box itself.
  EXPECT_EQ(lb.children[0].children[0].font_size, 16.0f);
  EXPECT_FALSE(lb.children[0].children[0].node);
}

TEST_F(Replaced, SelectModes) {
  // An unreadable or overflowing `size` counts as absent: 4 rows with `multiple`, a drop-down
  // without. A size of 1 is also a drop-down unless `multiple` is set, and 0 with `multiple` still
  // shows one row.
  struct Case {
    const char* size;
    bool multiple;
    std::size_t rows;  // 0: drop-down
  } cases[] = {
      {nullptr, false, 0}, {nullptr, true, 4}, {"1", false, 0}, {"2", false, 2}, {"+3", false, 3},
      {"x", false, 0},     {"x", true, 4},     {"0", true, 1},  {"2", true, 2},  {"99999999999999999999999", true, 4},
  };
  for (const auto& c : cases) {
    Dom d;
    NodeId sel = d.el(d.root(), "select");
    if (c.size) d.doc.set_attribute(sel, "size", c.size);
    if (c.multiple) d.doc.set_attribute(sel, "multiple", "");
    // Six options are more than any expected row count, so the number of children shows the limit
    // set by `size`.
    for (int i = 0; i < 6; ++i) d.text(d.el(sel, "option"), "o");
    LayoutBox b = built(d, sel);
    if (c.rows == 0) {
      EXPECT_FALSE(b.replaced) << (c.size ? c.size : "-");
      EXPECT_EQ(b.children.size(), 1u);
    } else {
      EXPECT_EQ(b.replaced, std::string("\x01listbox")) << (c.size ? c.size : "-");
      EXPECT_EQ(b.children.size(), c.rows) << (c.size ? c.size : "-");
    }
  }
  Dom e;
  NodeId empty = e.el(e.root(), "select", {{"multiple", ""}});
  EXPECT_EQ(shape(built(e, empty)), "Inline<select>");  // a list box needs an entry
}

TEST_F(Replaced, SelectGroups) {
  Dom d;
  NodeId sel = d.el(d.root(), "select", {{"size", "9"}});
  d.css(sel, {{"font-size", "12px"}});
  NodeId g = d.el(sel, "optgroup", {{"label", " Fruit  list "}});
  d.text(d.el(g, "option"), "Apple");
  NodeId sel_opt = d.el(g, "option", {{"selected", ""}});
  d.text(sel_opt, "Pear");
  d.el(sel, "optgroup");  // no label: no entry
  d.text(d.el(sel, "option"), "Plain");
  // Text directly inside the select produces no row.
  d.text(sel, "stray text");
  LayoutBox b = built(d, sel);
  // The group label takes a row of its own, and its options are indented by three no-break spaces,
  // which whitespace collapsing leaves alone.
  EXPECT_EQ(shape(b),
            "Inline<select>=^listbox(Block(Inline\" Fruit list \"), Block(Inline\"\u00A0\u00A0\u00A0Apple\"), "
            "Block=^selrow(Inline\"\u00A0\u00A0\u00A0Pear\"), Block(Inline\"Plain\"))");
  EXPECT_EQ(b.children[0].children[0].node, g.index);
  EXPECT_EQ(b.children[1].children[0].font_size, 12.0f);
  d.doc.remove_attribute(sel, "size");
  // The indent belongs to the list box only; the drop-down shows the bare option text.
  EXPECT_EQ(shape(built(d, sel)), "Inline<select>(Inline\"Pear\")");
}

TEST(ReplacedHelpers, Fraction4AndFontSize) {
  EXPECT_EQ(fraction4(0.25f), "0.2500");
  EXPECT_EQ(fraction4(-1.0f), "-1.0000");
  EXPECT_EQ(fraction4(1.0f / 3.0f), "0.3333");
  EXPECT_EQ(fraction4(0.00015f), "0.0002");  // 1.50000007e-4 as f32
  EXPECT_EQ(control_font_size(nullptr), 16.0f);
  core_css::cascade::ComputedStyle s;
  s.props["font-size"] = " 12.5px ";
  EXPECT_EQ(control_font_size(&s), 12.5f);
  // Only a px value is read here. Relative units are not resolved and give the default 16, as does
  // a null style.
  s.props["font-size"] = "1em";
  EXPECT_EQ(control_font_size(&s), 16.0f);
}

}  // namespace
