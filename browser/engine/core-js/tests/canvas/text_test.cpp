// Canvas text: the font parser, measureText, text recording, the script text
// measurer and the colour normaliser.
#include <limits>
#include <utility>

#include "canvas_test_util.h"

namespace {

using namespace canvas_test;

// Checks canvas text and colour handling at two levels. Some tests call the font parser, the text
// measurer or the colour serialiser directly with a table of inputs. The others run a script in a
// CanvasPage and compare what it logs, or the operations it records, with exact strings. Text is
// measured first with the page's default measurer, then with FixedFonts, which is swapped into the
// shared text hook for a single script and taken out again before the results are compared.
TEST(CanvasFont, SizeFromThePiecesFamilyFromThePxSplit) {
  struct Case {
    const char* text;
    float size;
    const char* family;
  };
  // Without a lowercase "px" the split falls back to "pt", so the "pt" inside "Optima" ends that
  // family at "O", while "20PX" and "1in" give a size but leave the default family. Units convert
  // at 96 to the inch: 12pt is 12 / 72 * 96 = 16. Zero and negative sizes come through the parser
  // unchanged.
  const Case CASES[] = {
      {"bold 16px Arial", 16, "Arial"},
      {"12pt serif", 16, "serif"},
      {"italic 20PX Georgia", 20, "sans-serif"},
      {"16px \"Helvetica Neue\"", 16, "Helvetica Neue"},
      {"16px 'Times'", 16, "Times"},
      {"12px Arial, sans-serif", 12, "Arial, sans-serif"},
      {"16px Optima", 16, "Optima"},
      {"12pt Optima", 16, "O"},
      {"huge", 10, "sans-serif"},
      {"", 10, "sans-serif"},
      {"0px x", 0, "x"},
      {"-5px a", -5, "a"},
      {"1in x", 96, "sans-serif"},
      {"1.5e1px mono", 15, "mono"},
      {"+2px a", 2, "a"},
      {"small 2cm", 96 / 2.54f * 2, "sans-serif"},
      // Unicode white space separates pieces too.
      {"bold\u00a018px\u3000Serif", 18, "Serif"},
      // The family is the text between the first two "px".
      {"10px a 20px b", 10, "a 20"},
      {"px", 10, "sans-serif"},
  };
  for (const Case& c : CASES) {
    const vm::CanvasFont font = vm::parse_canvas_font(c.text);
    EXPECT_FLOAT_EQ(font.size, c.size) << c.text;
    EXPECT_EQ(font.family, c.family) << c.text;
  }
  EXPECT_TRUE(std::isinf(vm::parse_canvas_font("infpx x").size));
  // NaN equals nothing, itself included, so this row could not pass the equality check in the
  // table loop.
  EXPECT_TRUE(std::isnan(vm::parse_canvas_font("NaNpx x").size));
  // 1e50 is beyond the largest float, about 3.4e38, so the size becomes infinity rather than
  // falling back to 10.
  EXPECT_TRUE(std::isinf(vm::parse_canvas_font("1e50px x").size));
}

TEST(CanvasFont, MeasureTextCountsCharactersAtTheStateSize) {
  CanvasPage page;
  // The braces give m its own block, so the snippet can appear twice in one script without
  // declaring the same const again.
  const char* REPORT = "{ const m = ctx.measureText(t);"
                       "console.log(m.width, m.actualBoundingBoxLeft, m.actualBoundingBoxRight,"
                       "  m.actualBoundingBoxAscent, m.actualBoundingBoxDescent, m.fontBoundingBoxAscent,"
                       "  m.fontBoundingBoxDescent, m.emHeightAscent, m.emHeightDescent, m.alphabeticBaseline); }";
  // Five characters at half of size 10 make 25. Empty text has no width but keeps the 8 and 2 of
  // the font.
  EXPECT_EQ(page.lines(std::string("var t = 'hello';") + REPORT + "t = ''; " + REPORT),
            (Texts{"25 0 25 8 2 8 2 8 2 0", "0 0 0 8 2 8 2 8 2 0"}));
  // The emoji counts as one character, not as two UTF-16 units. Sizes of zero, NaN and below zero
  // measure as 10, so 'ab' gives 2 * 5 = 10 there, against 20 at 20px.
  EXPECT_EQ(page.lines("console.log(ctx.measureText('\u00e9\u00e9\u00e9').width, ctx.measureText().width,"
                       "  ctx.measureText('\U0001F600').width);"
                       "ctx.font = '20px serif'; console.log(ctx.measureText('ab').width);"
                       "ctx.font = '0px x'; console.log(ctx.measureText('ab').width);"
                       "ctx.font = 'NaNpx x'; console.log(ctx.measureText('ab').width);"
                       "ctx.font = '-4px x'; console.log(ctx.measureText('ab').width);"
                       "console.log(ctx.measureText.call(5, 'abcd').width);"),
            (Texts{"15 0 5", "20", "10", "10", "10", "20"}));
  // Measuring records nothing beyond the font writes.
  EXPECT_EQ(page.ops().size(), 4u);
}

// A renderer with its own fonts: 7 pixels a byte at size 10, ascent 9 and descent 3.
class FixedFonts final : public canvas::CanvasText {
 public:
  void fill_text(std::span<std::uint8_t>, std::uint32_t, std::uint32_t, std::string_view, float, float, float,
                 std::array<std::uint8_t, 4>, std::string_view, std::string_view) override {}
  // Differs on purpose from half the size per character: 'ab' at size 10 is 14 here and 10 by
  // default, so the result shows which measurer answered.
  float text_width(std::string_view text, std::string_view, float size) override {
    return static_cast<float>(text.size()) * 0.7f * size;
  }
  std::pair<float, float> font_extent(std::string_view, float size) override { return {0.9f * size, 0.3f * size}; }
};

canvas::CanvasText* fixed_fonts() {
  static FixedFonts FONTS;
  return &FONTS;
}

TEST(CanvasFont, MeasureTextAsksThePageFontsWithAlignAndBaseline) {
  CanvasPage page;
  // The old hook is kept because later tests measure through the same one; it has to go back once
  // the script has run.
  auto* const installed = std::exchange(vm::canvas_source_hooks().text, &fixed_fonts);
  const Texts lines = page.lines(
      "function report(t) { const m = ctx.measureText(t);"
      "  console.log(m.width, m.actualBoundingBoxLeft, m.actualBoundingBoxRight, m.actualBoundingBoxAscent,"
      "    m.actualBoundingBoxDescent, m.fontBoundingBoxAscent, m.fontBoundingBoxDescent, m.alphabeticBaseline); }"
      "report('ab'); ctx.textAlign = 'center'; ctx.textBaseline = 'top'; report('ab');"
      "ctx.textAlign = 'right'; ctx.textBaseline = 'bottom'; report('ab');"
      "ctx.textAlign = 'left'; ctx.textBaseline = 'middle'; report('ab');");
  vm::canvas_source_hooks().text = installed;
  // The baselines sit on the em box: the extent scaled to the size, 7.5 above and 2.5 below.
  EXPECT_EQ(lines, (Texts{"14 0 14 9 3 9 3 0", "14 7 7 1.5 10.5 1.5 10.5 -7.5", "14 14 0 11.5 0.5 11.5 0.5 2.5",
                          "14 0 14 6.5 5.5 6.5 5.5 -2.5"}));
}

TEST(CanvasFont, TextCallsRecordTextAndAnchor) {
  CanvasPage page;
  // Missing text records as empty and missing coordinates as 0, while null becomes the word
  // 'null'. The maximum width of the first call does not show in its record.
  page.run("ctx.fillText('hi', 1, 2, 1); ctx.fillText(); ctx.strokeText(42, '3'); ctx.fillText(null, 1);");
  EXPECT_EQ(page.ops(), (Texts{"FillText 'hi' 1 2", "FillText '' 0 0", "StrokeText '42' 3 0", "FillText 'null' 1 0"}));
  vm::ScriptCanvasText measurer;
  EXPECT_FLOAT_EQ(measurer.text_width("abc", "serif", 12), 18);
  // Four bytes but two characters: 2 * 0.5 * 10 = 10.
  EXPECT_FLOAT_EQ(measurer.text_width("\xc3\xa9\xc3\xa9", "", 10), 10);
}

TEST(CanvasColour, SerialisedAsHexWhenOpaqueElseRgbaWithTwoDecimals) {
  struct Case {
    const char* text;
    std::optional<std::string> out;
  };
  // The choice between hex and rgba follows the alpha before rounding: fe is 254 / 255 = 0.996,
  // which prints as 1 yet stays in the rgba form.
  const Case CASES[] = {
      {"red", "#ff0000"},
      {"RED", "#ff0000"},
      {"#ABC", "#aabbcc"},
      {"rgb(255, 128, 0)", "#ff8000"},
      {"rgba(255, 0, 0, 0.5)", "rgba(255, 0, 0, 0.5)"},
      {"rgba(1, 2, 3, 0)", "rgba(1, 2, 3, 0)"},
      {"#0000ff80", "rgba(0, 0, 255, 0.5)"},
      {"#00000040", "rgba(0, 0, 0, 0.25)"},
      {"#000000fe", "rgba(0, 0, 0, 1)"},
      {"#00000001", "rgba(0, 0, 0, 0)"},
      {"#0f08", "rgba(0, 255, 0, 0.53)"},
      {"hsl(120, 100%, 50%)", "#00ff00"},
      {"hsla(0, 100%, 50%, 0.3)", "rgba(255, 0, 0, 0.3)"},
      {"transparent", "rgba(0, 0, 0, 0)"},
      {"nonsense", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : CASES) EXPECT_EQ(vm::serialize_canvas_color(c.text), c.out) << c.text;
  // Every alpha byte: two decimals at most, and the byte's own rounding.
  for (int a = 0; a < 255; ++a) {
    char text[16];
    std::snprintf(text, sizeof text, "#102030%02x", a);
    const std::string out = vm::serialize_canvas_color(text).value();
    // For a = 128: 128 / 255 * 100 is 50.2, rounded to 50, giving 0.5.
    const double expected = std::round(a / 255.0 * 100.0) / 100.0;
    EXPECT_EQ(out, "rgba(16, 32, 48, " + vm::fmt_number(expected) + ")") << a;
    // Both sides above go through fmt_number, so a long tail of digits would match itself; the
    // length limit catches that.
    EXPECT_LE(out.size(), std::string("rgba(16, 32, 48, 0.00)").size());
  }
}

}  // namespace
