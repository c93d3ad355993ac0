/*
 * Checks how a CSS family list, a weight and an italic flag turn into one font face, and how a
 * face's slot then leads to subset, optical-size and tracking data. Names in the list are tried in
 * order against the registered web faces and the generic buckets, and a bold or italic that the
 * chosen face lacks is reported as synthesis. The web-font, optical-size and tracking tables are
 * state shared between calls, so tests that fill them run on the fixture that empties them before
 * and after. The parsers and name classifiers need no tables, and the debug line is checked in a
 * process of its own.
 */
#include "core_layout/font_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "font_tables_reset.h"

namespace {

using namespace core_layout;

using FontsReset = core_layout_test::FontTablesReset;

// The argument order differs from the member order of WebFace, where the ranges come second. Tests
// can so leave out the italic flag and the ranges.
WebFace face(std::string family, std::uint16_t slot, std::uint16_t weight, bool italic = false,
             std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {}) {
  return WebFace{std::move(family), std::move(ranges), slot, weight, italic};
}

using ResolveFace = FontsReset;

// Names without a bucket are passed over, so "Foo" yields to Georgia and "cursive, fantasy" to
// monospace. A list with no usable name ends at sans. Bold is already synthesised at weight 600,
// not only at 700.
TEST_F(ResolveFace, GenericBucketsWithoutFaces) {
  EXPECT_EQ(resolve_face("\"Foo\", Georgia, sans-serif", 400, false), (ResolvedFace{FontFamily::serif(), false, false}));
  EXPECT_EQ(resolve_face("", 400, false), (ResolvedFace{FontFamily::sans(), false, false}));
  EXPECT_EQ(resolve_face("Unknown, Other", 700, true), (ResolvedFace{FontFamily::sans(), true, true}));
  EXPECT_EQ(resolve_face("cursive, fantasy, monospace", 400, false).family, FontFamily::mono());
  EXPECT_EQ(resolve_face(" 'Courier New' ", 600, false), (ResolvedFace{FontFamily::mono(), true, false}));
}

TEST_F(ResolveFace, WebFaceWithSynthesis) {
  // Family names are lowercased on registration, so lookups match whatever the case in the style.
  // The only face is an upright 400, hence synthetic bold for 700 and synthetic italic for italic.
  set_web_fonts({face("Open Sans", 5, 400)});
  EXPECT_EQ(web_fonts()[0].family, "open sans");
  EXPECT_EQ(resolve_face("'open sans', sans-serif", 700, false), (ResolvedFace{FontFamily::custom(5), true, false}));
  EXPECT_EQ(resolve_face("'open sans'", 400, true), (ResolvedFace{FontFamily::custom(5), false, true}));
}

TEST_F(ResolveFace, SplitsAtEveryCommaEvenInsideQuotes) {
  // Splitting leaves one quote on each piece, so finding "b" also depends on stray quotes being
  // stripped from the pieces.
  set_web_fonts({face("b", 3, 400)});
  // "a,b" quoted is tried as "a" and then "b".
  EXPECT_EQ(resolve_face("\"a,b\"", 400, false).family, FontFamily::custom(3));
}

TEST_F(ResolveFace, GenericBucketNamesAndFallbackFace) {
  // Faces registered under generic names stand in for the buckets: Times New Roman is classed as
  // serif and so reaches slot 7, and an unknown family ends at the sans-serif face in slot 8.
  set_web_fonts({face("serif", 7, 400), face("sans-serif", 8, 400)});
  EXPECT_EQ(resolve_face("Times New Roman", 400, false).family, FontFamily::custom(7));
  EXPECT_EQ(resolve_face("NoSuchFamily", 400, false).family, FontFamily::custom(8));
  EXPECT_EQ(classify_family("monospace"), FontFamily::mono());
}

// The requested weight decides which way a tie in distance goes. For 400, the lighter of 300 and
// 500 wins; for 600, the heavier of 500 and 700 wins although it is listed later.
TEST_F(ResolveFace, WeightTies) {
  std::vector<WebFace> faces = {face("f", 1, 300), face("f", 2, 500)};
  EXPECT_EQ(best_face_in(faces, "f", 400, false)->slot, 1);
  faces = {face("f", 1, 500), face("f", 2, 700)};
  EXPECT_EQ(best_face_in(faces, "f", 600, false)->slot, 2);
  faces = {face("f", 1, 400), face("f", 2, 400)};
  EXPECT_EQ(best_face_in(faces, "f", 400, false)->slot, 1);  // full tie: the earlier face stays
  EXPECT_EQ(best_face_in(faces, "g", 400, false), std::nullopt);
}

// Slant counts before weight: an italic 700 beats an upright 400 when italic 400 is wanted. With
// upright faces only, weight picks slot 6, so just the italic is synthesised.
TEST_F(ResolveFace, ItalicCandidates) {
  std::vector<WebFace> faces = {face("f", 1, 400), face("f", 2, 700, true)};
  EXPECT_EQ(best_face_in(faces, "f", 400, true), (FaceChoice{2, 700, true}));
  set_web_fonts({face("up", 4, 400), face("up", 6, 700)});
  EXPECT_EQ(resolve_face("up", 700, true), (ResolvedFace{FontFamily::custom(6), false, true}));
}

// Names that contain several generic words show the precedence: "dejavu sans mono" is mono, and
// "pt sans serif" is sans. No bucket for cursive or fantasy means that a family list moves on to
// its next name.
TEST(ClassifyGenericToken, Table) {
  struct Case {
    const char* name;
    std::optional<FontFamily> bucket;
  } cases[] = {
      {"monospace", FontFamily::mono()},    {"dejavu sans mono", FontFamily::mono()},
      {"consolas", FontFamily::mono()},     {"serif", FontFamily::serif()},
      {"times", FontFamily::serif()},       {"playfair display", FontFamily::serif()},
      {"noto serif", FontFamily::serif()},  {"pt sans serif", FontFamily::sans()},
      {"sans-serif", FontFamily::sans()},   {"system-ui", FontFamily::sans()},
      {"interstate", FontFamily::sans()},   {"cursive", std::nullopt},
      {"fantasy", std::nullopt},            {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_generic_token(c.name), c.bucket) << c.name;
}

// Numbers drop their fraction and are held to 1 to 1000, so 1200 becomes 1000 and -5 becomes 1.
// Text after the number is ignored, unreadable text gives 400, and bolder and lighter are fixed at
// 700 and 300 without looking at the parent's weight.
TEST(FontValues, ParseFontWeight) {
  struct Case {
    const char* v;
    std::uint16_t w;
  } cases[] = {{"600", 600}, {"1200", 1000}, {"0", 1},     {"550.7", 550}, {"BOLDER", 700}, {"abc", 400},
               {"", 400},    {" bold ", 700}, {"lighter", 300}, {"Normal", 400}, {"300 extra", 300}, {"nan", 0},
               {"-5", 1},    {"inf", 1000}};
  for (const auto& c : cases) EXPECT_EQ(parse_font_weight(c.v), c.w) << c.v;
}

// Leading space, letter case and an angle after the keyword do not matter, but the keyword must be
// complete.
TEST(FontValues, StyleIsItalic) {
  EXPECT_TRUE(style_is_italic("Italic"));
  EXPECT_TRUE(style_is_italic("oblique"));
  EXPECT_TRUE(style_is_italic(" oblique 10deg"));
  EXPECT_FALSE(style_is_italic("obliq"));
  EXPECT_FALSE(style_is_italic("normal"));
}

// The second argument is the chain's length. Sans is first, mono at index 1, serif at 2 and a
// custom face last, at length - 1. A chain too short for the index gives 0, and so does length 0,
// where the subtraction would wrap around.
TEST(SlotLookups, FamilyChainSlot) {
  EXPECT_EQ(family_chain_slot(FontFamily::sans(), 5), 0u);
  EXPECT_EQ(family_chain_slot(FontFamily::mono(), 2), 1u);
  EXPECT_EQ(family_chain_slot(FontFamily::mono(), 1), 0u);
  EXPECT_EQ(family_chain_slot(FontFamily::serif(), 2), 0u);
  EXPECT_EQ(family_chain_slot(FontFamily::serif(), 3), 2u);
  EXPECT_EQ(family_chain_slot(FontFamily::custom(9), 4), 3u);
  EXPECT_EQ(family_chain_slot(FontFamily::custom(9), 0), 0u);
}

using SlotTables = FontsReset;

// No result means that there is no better slot to switch to: slot 1 covers 'a' itself, no range
// holds 0x4E00, and slot 42 is not registered. Only 0x416 leads from slot 1 to its sibling, slot
// 2.
TEST_F(SlotTables, SubsetSlotFor) {
  set_web_fonts({face("f", 1, 400, false, {{0x00, 0x7F}}), face("f", 2, 400, false, {{0x400, 0x4FF}}),
                 face("f", 3, 700, false, {})});
  EXPECT_EQ(subset_slot_for(1, 'a'), std::nullopt);
  EXPECT_EQ(subset_slot_for(1, 0x416), 2);
  EXPECT_EQ(subset_slot_for(1, 0x4E00), std::nullopt);
  EXPECT_EQ(subset_slot_for(3, 0x4E00), std::nullopt);
  EXPECT_EQ(subset_slot_for(42, 'a'), std::nullopt);
}

// The variant with the nearest size wins: 13 is closest to 12, and 18 is 6 away from both. A slot
// with an empty variant list, or with no entry, is returned as it is.
TEST_F(SlotTables, OpszSlot) {
  set_opsz_variants({OpszEntry{1, {{12.0f, 10}, {24.0f, 11}}}, OpszEntry{2, {}}});
  EXPECT_EQ(opsz_slot(1, 13.0f), 10);
  EXPECT_EQ(opsz_slot(1, 18.0f), 10);  // tie: the earlier variant
  EXPECT_EQ(opsz_slot(1, 30.0f), 11);
  EXPECT_EQ(opsz_slot(2, 30.0f), 2);
  EXPECT_EQ(opsz_slot(3, 30.0f), 3);
}

TEST_F(SlotTables, TrakPx) {
  // Tracking is interpolated between sizes and scaled by size over units per em. At 15 the value
  // is halfway between 20 and 0, so 10 / 1000 * 15 = 0.15. Below the first size its value holds:
  // 20 / 1000 * 8 = 0.16. An entry with 0 units per em gives 0 instead of dividing by zero.
  set_trak({TrakEntry{1, {{10.0f, 20.0f}, {20.0f, 0.0f}}, 1000.0f}, TrakEntry{2, {{10.0f, 5.0f}}, 0.0f}});
  EXPECT_FLOAT_EQ(trak_px(1, 15.0f), 0.15f);
  EXPECT_FLOAT_EQ(trak_px(1, 8.0f), 0.16f);
  EXPECT_FLOAT_EQ(trak_px(1, 30.0f), 0.0f);
  EXPECT_EQ(trak_px(2, 12.0f), 0.0f);
  EXPECT_EQ(trak_px(3, 12.0f), 0.0f);
}

TEST(FontDebugForms, Names) {
  EXPECT_EQ(debug_string(FontFamily::custom(3)), "Custom(3)");
  EXPECT_EQ(debug_string(FontFamily::serif()), "Serif");
  EXPECT_EQ(debug_string(ResolvedFace{FontFamily::mono(), true, false}),
            "ResolvedFace { family: Mono, synth_bold: true, synth_italic: false }");
}

// TOLVAR_FONT_DEBUG is read once per process, so the check runs in a fresh
// process (the threadsafe death-test style re-executes the test binary).
TEST(FontDebugDeathTest, ResolveLineOnStderr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The variable must be set before the first resolve_face call of the process. The explicit exit
  // is needed because a statement that merely returns fails EXPECT_EXIT, and the braces are
  // escaped because the expected output is a regular expression.
  EXPECT_EXIT(
      {
        setenv("TOLVAR_FONT_DEBUG", "", 1);
        resolve_face("Georgia, serif", 700, true);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "resolve \"Georgia, serif\" w=700 i=true -> ResolvedFace \\{ family: Serif, synth_bold: true, "
      "synth_italic: true \\}\n");
}

}  // namespace
