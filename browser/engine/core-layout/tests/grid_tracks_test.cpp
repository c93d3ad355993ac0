// Content distribution keywords and grid track lists, counting and sizing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core_layout/content_dist.h"
#include "core_layout/grid.h"
#include "flex_fixture.h"

using namespace core_layout;
using grid::GridTrack;
using grid::TrackKind;

namespace {

// Checks the number work behind grid columns and rows: spreading free space, parsing and counting
// track lists, and turning tracks into pixel widths. The early cases call one function at a time
// on plain text and numbers; the last ones go through grid_columns, which joins parsing, gaps,
// line names, content hints and sizing for a styled container. Most expectations are exact float
// comparisons, so inputs are chosen to divide evenly or the sums are written in a fixed order.
// Oversized and deeply nested input is covered as well, where the point is a bounded result.
struct DistCase {
  const char* value;
  std::size_t count;
  float free;
  // The space before the first track, and the extra space between neighbours on top of any CSS
  // gap.
  float offset, gap;
};

TEST(ContentDist, DistributeTable) {
  // With 100 free, space-between over 3 tracks gives 100 / 2 = 50 between them; space-around over
  // 4 gives 100 / 4 = 25, with half of it at the start; space-evenly over 4 gives 100 / 5 = 20
  // throughout. A single track gets no gap. Keywords are trimmed but case-sensitive, "safe" is
  // accepted before "center" yet "safe end" gives 0, and negative free space gives 0 even for
  // "unsafe center".
  const DistCase cases[] = {
      {"space-between", 1, 100, 0, 0},   {"space-between", 3, 100, 0, 50},
      {"space-around", 4, 100, 12.5, 25}, {"space-evenly", 4, 100, 20, 20},
      {"space-around", 1, 100, 50, 0},   {"space-evenly", 1, 100, 50, 0},
      {"  center ", 2, 30, 15, 0},       {"Center", 2, 30, 0, 0},
      {"center", 2, -30, 0, 0},          {"unsafe center", 2, -30, 0, 0},
      {"safe center", 2, 30, 15, 0},     {"flex-end", 0, 50, 0, 0},
      {"end", 2, 40, 40, 0},             {"right", 1, 40, 40, 0},
      {"safe end", 2, 40, 0, 0},         {"normal", 3, 40, 0, 0},
      {"", 3, 40, 0, 0},                 {"space-between", 3, -10, 0, 0},
  };
  for (const auto& c : cases) {
    auto [o, g] = content_dist::distribute(c.value, c.count, c.free);
    // The keyword and count are printed on failure because the loop gives no other hint of the
    // row.
    EXPECT_FLOAT_EQ(o, c.offset) << c.value << " n=" << c.count;
    EXPECT_FLOAT_EQ(g, c.gap) << c.value << " n=" << c.count;
  }
  // A NaN free space is not negative: it flows through.
  auto [o, g] = content_dist::distribute("center", 2, NAN);
  // Only the offset is computed from the free space for "center", so the gap stays a plain 0.
  EXPECT_TRUE(std::isnan(o));
  EXPECT_EQ(g, 0.0f);
}

// The axis's own value wins if it is given, and after trimming a blank one reads as "normal".
// Otherwise the shorthand is split on whitespace: the first word is for Align, the second for
// Justify, a single word serves both, and further words are ignored.
TEST(ContentDist, Resolved) {
  EXPECT_EQ(content_dist::resolved(std::nullopt, "start end", content_dist::PlaceAxis::Justify), "end");
  EXPECT_EQ(content_dist::resolved(std::nullopt, "start end", content_dist::PlaceAxis::Align), "start");
  EXPECT_EQ(content_dist::resolved(std::nullopt, "center", content_dist::PlaceAxis::Justify), "center");
  EXPECT_EQ(content_dist::resolved("   ", std::nullopt, content_dist::PlaceAxis::Justify), "normal");
  EXPECT_EQ(content_dist::resolved("  space-around ", "start end", content_dist::PlaceAxis::Justify), "space-around");
  EXPECT_EQ(content_dist::resolved(std::nullopt, "  ", content_dist::PlaceAxis::Align), "normal");
  EXPECT_EQ(content_dist::resolved(std::nullopt, "a  b c", content_dist::PlaceAxis::Justify), "b");
}

TEST(GridTracks, ParseTrack) {
  // The arguments after the text are the base for percentages and the font size for em.
  EXPECT_EQ(grid::parse_track("100px", 0, 16), GridTrack::fixed(100));
  // A plain negative length is kept as it is, whereas a negative calc() result is held at 0
  // further down.
  EXPECT_EQ(grid::parse_track("-5px", 0, 16), GridTrack::fixed(-5));
  EXPECT_EQ(grid::parse_track("2fr", 0, 16), GridTrack::fr(2));
  // A missing number before the unit reads as one share.
  EXPECT_EQ(grid::parse_track("fr", 0, 16), GridTrack::fr(1));
  EXPECT_EQ(grid::parse_track("25%", 400, 16), GridTrack::fixed(100));
  EXPECT_EQ(grid::parse_track("2em", 0, 10), GridTrack::fixed(20));
  // rem does not use the em base passed in: 2rem is 32 although that base is 10.
  EXPECT_EQ(grid::parse_track("2rem", 0, 10), GridTrack::fixed(32));
  EXPECT_EQ(grid::parse_track("auto", 0, 16), GridTrack::automatic());
  EXPECT_EQ(grid::parse_track("min-content", 0, 16).kind, TrackKind::MinContent);
  EXPECT_EQ(grid::parse_track("max-content", 0, 16).kind, TrackKind::MaxContent);
  EXPECT_EQ(grid::parse_track("40", 0, 16), GridTrack::fixed(40));
  // fit-content(): the limit in px, a percentage of the base; a bad one reads as auto.
  EXPECT_EQ(grid::parse_track("fit-content(100px)", 0, 16), (GridTrack{TrackKind::FitContent, 100, 0}));
  EXPECT_EQ(grid::parse_track("fit-content(25%)", 400, 16), (GridTrack{TrackKind::FitContent, 100, 0}));
  EXPECT_EQ(grid::parse_track("fit-content(-5px)", 400, 16), GridTrack::automatic());
  EXPECT_EQ(grid::parse_track("[a]", 0, 16), GridTrack::automatic());
  // 50% of the 200 base is 100, plus 10.
  EXPECT_EQ(grid::parse_track("calc(50% + 10px)", 200, 16), GridTrack::fixed(110));
  EXPECT_EQ(grid::parse_track("calc(-50px)", 200, 16), GridTrack::fixed(0));
  // minmax_fr takes the share first and the minimum second, the reverse of the CSS order.
  // minmax_fixed likewise takes the maximum first, and an auto minimum becomes 0.
  EXPECT_EQ(grid::parse_track("minmax(100px, 1fr)", 0, 16), GridTrack::minmax_fr(1, 100));
  EXPECT_EQ(grid::parse_track("minmax(auto, 200px)", 0, 16), GridTrack::minmax_fixed(200, 0));
  // An auto maximum is treated as one fr share with the given minimum, so such a track competes
  // for leftover space.
  EXPECT_EQ(grid::parse_track("minmax(10px, auto)", 0, 16), GridTrack::minmax_fr(1, 10));
  EXPECT_EQ(grid::parse_track("minmax(10px)", 0, 16), GridTrack::automatic());
  // An infinite length would spread through every later sum, so it is read as 0.
  EXPECT_EQ(grid::parse_track("infpx", 0, 16), GridTrack::fixed(0));
}

TEST(GridTracks, RepeatAndCount) {
  // After the text and the two unit bases comes the gap, which matters for the automatic repeat
  // counts.
  auto t = grid::parse_tracks("repeat(3, 100px 1fr)", 0, 16, 0);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0], GridTrack::fixed(100));
  EXPECT_EQ(t[5], GridTrack::fr(1));
  EXPECT_TRUE(grid::parse_tracks("repeat(0, 100px)", 0, 16, 0).empty());
  // n tracks need n * 100 + (n - 1) * 10 px, so the count is (350 + 10) / (100 + 10) rounded down,
  // which is 3.
  EXPECT_EQ(grid::parse_tracks("repeat(auto-fill, 100px)", 350, 16, 10).size(), 3u);
  // Not even one track fits in 50 px, but the count is held at 1 or more.
  EXPECT_EQ(grid::parse_tracks("repeat(auto-fit, 100px)", 50, 16, 10).size(), 1u);
  // An empty or unreadable count repeats the list once, while a repeat() with no comma, two lines
  // down, yields no tracks at all.
  EXPECT_EQ(grid::parse_tracks("repeat(, 10px)", 0, 16, 0).size(), 1u);
  EXPECT_EQ(grid::parse_tracks("repeat(x, 10px)", 0, 16, 0).size(), 1u);
  EXPECT_EQ(grid::parse_tracks("repeat(2 10px)", 0, 16, 0).size(), 0u);
  EXPECT_EQ(grid::parse_tracks("10px repeat(2, 5px) auto", 0, 16, 0).size(), 4u);
  // Counting has no container width to work with, so an automatic repeat counts as one pass of its
  // list.
  EXPECT_EQ(grid::count_tracks("repeat(auto-fill, 100px)"), 1u);
  // 3 passes of 2 tracks, plus the auto.
  EXPECT_EQ(grid::count_tracks("repeat(3, 100px 1fr) auto"), 7u);
  // The malformed repeat() adds nothing and only the token after it counts, in step with
  // parse_tracks.
  EXPECT_EQ(grid::count_tracks("repeat(2 10px) a"), 1u);
  EXPECT_EQ(grid::count_tracks("repeat(2, 10px a"), 1u);  // one unclosed token
  EXPECT_EQ(grid::count_tracks(""), 0u);
}

// Page CSS cannot ask for billions of tracks: counts, nesting and totals are held.
TEST(GridTracks, HostileCountsAreClamped) {
  // This count still parses as a number and is then clamped, unlike the next one, which does not
  // fit.
  EXPECT_EQ(grid::parse_tracks("repeat(4000000000, 1px)", 0, 16, 0).size(), grid::MAX_TRACKS);
  EXPECT_EQ(grid::parse_tracks("repeat(99999999999999999999999, 1px)", 0, 16, 0).size(), 1u);  // overflow reads as 1
  // Unclamped this would be 10000 * 10000 * 2 = 200 million tracks, so the limit has to hold on
  // the total and not just on each count.
  EXPECT_EQ(grid::parse_tracks("repeat(10000, repeat(10000, 1px 2px))", 0, 16, 0).size(), grid::MAX_TRACKS);
  EXPECT_EQ(grid::count_tracks("repeat(10000, repeat(10000, 1px 2px))"), grid::MAX_TRACKS);
  EXPECT_EQ(grid::count_tracks("repeat(4000000000, 1px) 1px"), grid::MAX_TRACKS);
  // The count comes from a division here, about 10^13, and has to be limited before it is used as
  // a size.
  EXPECT_EQ(grid::parse_tracks("repeat(auto-fill, 0.0001px)", 1e9f, 16, 0).size(), grid::MAX_TRACKS);
  // Negative gaps never divide by a non-positive number.
  EXPECT_EQ(grid::parse_tracks("repeat(auto-fill, 10px)", 100, 16, -10).size(), 1u);
  // Nested 20000 deep, so neither the call stack nor the doubling at each level may follow the
  // input. Only the upper limit is asserted, as the exact count is not part of the contract.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "repeat(2, ";
  deep += "1px";
  for (int i = 0; i < 20000; ++i) deep += ")";
  EXPECT_LE(grid::parse_tracks(deep, 0, 16, 0).size(), grid::MAX_TRACKS);
  EXPECT_LE(grid::count_tracks(deep), grid::MAX_TRACKS);
  // The same depth for minmax(). The result is discarded; returning at all is what counts.
  std::string mm;
  for (int i = 0; i < 20000; ++i) mm += "minmax(";
  mm += "1px, 2px";
  for (int i = 0; i < 20000; ++i) mm += ")";
  (void)grid::parse_track(mm, 0, 16);
}

TEST(GridTracks, Helpers) {
  // The space after the comma sits inside the parentheses and does not end the token; the end is
  // the index just past the closing one.
  EXPECT_EQ(grid::top_token_end("minmax(1px, 2px) auto"), 16u);
  EXPECT_EQ(grid::top_token_end("auto"), 4u);
  EXPECT_EQ(grid::top_token_end(""), 0u);
  // The comma in b,c is nested and skipped, so the split comes at the outer one. The second half
  // keeps its leading space, so a caller has to trim it.
  auto p = grid::split_top_comma("a(b,c), d");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->first, "a(b,c)");
  EXPECT_EQ(p->second, " d");
  EXPECT_FALSE(grid::split_top_comma("a(b,c)"));
  EXPECT_EQ(grid::len("50%", 200, 16), 100);
  EXPECT_EQ(grid::len("2em", 200, 10), 20);
  EXPECT_EQ(grid::len("12", 200, 10), 12);
  // rem is not a unit that len() knows, and it reads as 0; parse_track does handle it.
  EXPECT_EQ(grid::len("1rem", 200, 10), 0);
  EXPECT_EQ(grid::len(std::nullopt, 200, 10), 0);
  EXPECT_EQ(grid::len("", 200, 10), 0);
}

// After the tracks come the content width hints, the minimum content hints, the available size and
// the gap. Hint lists may be shorter than the track list, and missing entries count as 0.
TEST(GridTracks, SizeTracks) {
  using V = std::vector<float>;
  // The two modes differ in whether leftover space is handed to auto tracks or left over for
  // content distribution.
  constexpr auto Stretch = grid::AutoTracks::Stretch;
  constexpr auto Keep = grid::AutoTracks::Keep;
  // 1fr 1fr in 300 with gap 10.
  EXPECT_EQ(grid::size_tracks({GridTrack::fr(1), GridTrack::fr(1)}, {}, {}, 300, 10, Stretch), (V{145, 145}));
  // auto 100px with stretch: auto takes its hint plus all the leftover.
  EXPECT_EQ(grid::size_tracks({GridTrack::automatic(), GridTrack::fixed(100)}, {50}, {20}, 300, 0, Stretch),
            (V{200, 100}));
  // The same input as before, but the 150 px left over stay unused.
  EXPECT_EQ(grid::size_tracks({GridTrack::automatic(), GridTrack::fixed(100)}, {50}, {20}, 300, 0, Keep),
            (V{50, 100}));
  // With an fr track no auto track is stretched.
  EXPECT_EQ(grid::size_tracks({GridTrack::automatic(), GridTrack::fr(1)}, {50}, {20}, 300, 0, Stretch),
            (V{50, 250}));
  // Fixed tracks never shrink below their px.
  EXPECT_EQ(grid::size_tracks({GridTrack::fixed(200), GridTrack::fixed(200)}, {}, {}, 300, 0, Stretch),
            (V{200, 200}));
  // Content tracks shrink down to their min hints.
  EXPECT_EQ(grid::size_tracks({GridTrack::automatic(), GridTrack::automatic()}, {200, 200}, {50, 150}, 300, 0, Keep),
            (V{125, 175}));
  // Shrinking is shared by the room each track has above its minimum. Before, 100 px too much met
  // rooms of 150 and 50, taking 75 and 25. Here the rooms are 50 and 0, so only 50 can be taken
  // and the tracks overflow at 350.
  EXPECT_EQ(grid::size_tracks({GridTrack::automatic(), GridTrack::automatic()}, {200, 200}, {150, 200}, 300, 0, Keep),
            (V{150, 200}));
  // fit-content(120px): the content's width up to the limit, never below the
  // minimum content, and never stretched (chromium: a 105.6 px term stays
  // 105.6; a 220.8 px one that wraps to 57.6 takes 120).
  const GridTrack fit{TrackKind::FitContent, 120, 0};
  // The content at 105.5 is under the limit of 120, so the track stays there and the auto track
  // takes the other 294.5.
  EXPECT_EQ(grid::size_tracks({fit, GridTrack::automatic()}, {105.5f, 40}, {90, 40}, 400, 0, Stretch),
            (V{105.5f, 294.5f}));
  EXPECT_EQ(grid::size_tracks({fit, GridTrack::automatic()}, {220, 40}, {57.5f, 40}, 400, 0, Stretch), (V{120, 280}));
  // The minimum content of 150 beats the limit of 120.
  EXPECT_EQ(grid::size_tracks({fit, GridTrack::automatic()}, {220, 40}, {150, 40}, 400, 0, Stretch), (V{150, 250}));
  // minmax kinds.
  EXPECT_EQ(grid::size_tracks({GridTrack::minmax_fr(1, 100), GridTrack::fr(1)}, {}, {}, 150, 0, Stretch),
            (V{100, 50}));
  // The maximum is 50 and the minimum 80: where they conflict, the minimum wins.
  EXPECT_EQ(grid::size_tracks({GridTrack::minmax_fixed(50, 80)}, {}, {}, 300, 0, Stretch), (V{80}));
  EXPECT_TRUE(grid::size_tracks({}, {}, {}, 300, 0, Stretch).empty());
  // fr tracks keep their min hint; the overflow comes out of the others.
  EXPECT_EQ(grid::size_tracks({GridTrack::fr(1), GridTrack::fr(1)}, {}, {120, 0}, 200, 0, Stretch), (V{120, 80}));
}

// size_axis_tracks brings the template to the wanted count before sizing: short lists are padded
// with the implicit track, long ones are cut, and at least one track remains. On a definite axis
// the leftover is split evenly over auto tracks: hints 20 and 30 leave 150 of 200, so 75 each
// gives 95 and 105.
TEST(GridTracks, SizeAxisTracks) {
  using V = std::vector<float>;
  using grid::AxisSize;
  using grid::TrackAxis;
  // Padded with the implicit track.
  EXPECT_EQ(grid::size_axis_tracks(TrackAxis{.template_text = "50px", .auto_text = "30px", .count = 3,
                                             .em_base = 16, .size = AxisSize::Indefinite, .hints = {10, 10, 10}}),
            (V{50, 30, 30}));
  // Cut to the count.
  EXPECT_EQ(grid::size_axis_tracks(
                TrackAxis{.template_text = "50px 60px 70px", .count = 2, .em_base = 16, .size = AxisSize::Indefinite}),
            (V{50, 60}));
  // Count 0 keeps the first track.
  EXPECT_EQ(grid::size_axis_tracks(
                TrackAxis{.template_text = "50px 60px", .count = 0, .em_base = 16, .size = AxisSize::Indefinite}),
            (V{50}));
  // Auto rows take their measured heights; an indefinite axis gets no leftover.
  EXPECT_EQ(grid::size_axis_tracks(
                TrackAxis{.count = 2, .em_base = 16, .gap = 5, .size = AxisSize::Indefinite, .hints = {20, 30}}),
            (V{20, 30}));
  // A definite axis stretches auto rows.
  EXPECT_EQ(grid::size_axis_tracks(TrackAxis{.count = 2, .percent_base = 200, .available = 200, .em_base = 16,
                                             .size = AxisSize::Definite, .hints = {20, 30}}),
            (V{95, 105}));
  // An axis that keeps its auto tracks at their content size.
  EXPECT_EQ(grid::size_axis_tracks(TrackAxis{.count = 2, .percent_base = 200, .available = 200, .em_base = 16,
                                             .size = AxisSize::Definite, .hints = {20, 30},
                                             .auto_tracks = grid::AutoTracks::Keep}),
            (V{20, 30}));
}

TEST(GridTracks, ClosingSnap) {
  // Two columns 0.3 px short of W: the last grows to land exactly on x0 + W.
  std::vector<float> w{100.0f, 99.7f};
  // The arguments are the start x0, the gap and the total width W. The widths add up to 199.7,
  // near enough to 200 to count as rounding.
  grid::snap_closing_track(w, 13.37f, 0.0f, 200.0f);
  EXPECT_EQ(13.37f + w[0] + w[1] - w[1] + w[1], 13.37f + w[0] + w[1]);
  // Exact equality on purpose: the sum runs left to right as a position would be accumulated,
  // because float addition gives different results when regrouped.
  EXPECT_EQ((13.37f + w[0]) + w[1], 13.37f + 200.0f);
  // Far off: unchanged.
  std::vector<float> far{100.0f, 90.0f};
  // 10 px short is real free space, not rounding, and closing it would hide what alignment should
  // distribute.
  grid::snap_closing_track(far, 0, 0, 200);
  EXPECT_EQ(far[1], 90.0f);
  std::vector<float> empty;
  // There is no last track to adjust; the call must simply return.
  grid::snap_closing_track(empty, 0, 0, 200);
  // Awkward float positions still land exactly.
  std::vector<float> thirds{33.333332f, 33.333332f, 33.333332f};
  grid::snap_closing_track(thirds, 7.1f, 0.1f, 100.2f);
  // Each gap is added to its track before the running position, and the last track has none after
  // it. Grouping the sum in another way could round differently and miss the edge.
  EXPECT_EQ((7.1f + (thirds[0] + 0.1f)) + (thirds[1] + 0.1f) + thirds[2], 7.1f + 100.2f);
}

TEST(GridTracks, ColumnsWithNamesAndHints) {
  modes_test::Tree t;
  LayoutBox c = t.box("div", {{"display", "grid"}, {"grid-template-columns", "[a] 100px [b c] 1fr [d]"}});
  // The container starts at x = 10, and column positions are absolute, so they begin at 10 and not
  // 0.
  c.rect = Rect{10, 0, 300, 0};
  c.children.push_back(t.box("div"));
  auto cols = grid::grid_columns(c, t.styles, {50}, {10}, 16, {});
  ASSERT_EQ(cols.widths.size(), 2u);
  EXPECT_EQ(cols.widths[0], 100);
  // The fr column takes what the fixed one leaves: 300 - 100.
  EXPECT_EQ(cols.widths[1], 200);
  EXPECT_EQ(cols.positions, (std::vector<float>{10, 110}));
  ASSERT_EQ(cols.line_names.size(), 4u);
  EXPECT_EQ(cols.line_names[0], (std::pair<std::string, std::uint64_t>{"a", 1}));
  EXPECT_EQ(cols.line_names[1], (std::pair<std::string, std::uint64_t>{"b", 2}));
  EXPECT_EQ(cols.line_names[2], (std::pair<std::string, std::uint64_t>{"c", 2}));
  EXPECT_EQ(cols.line_names[3], (std::pair<std::string, std::uint64_t>{"d", 3}));
}

TEST(GridTracks, ColumnsGapsAndImplicitTrack) {
  modes_test::Tree t;
  // In the gap shorthand the row value comes first. The percentage for columns resolves against
  // the 200 px width, giving 20.
  LayoutBox c = t.box("div", {{"display", "grid"}, {"gap", "5px 10%"}, {"grid-auto-columns", "70px 80px"}});
  c.rect = Rect{0, 0, 200, 0};
  auto cols = grid::grid_columns(c, t.styles, {}, {}, 16, {});
  EXPECT_EQ(cols.row_gap, 5);
  EXPECT_EQ(cols.column_gap, 20);
  // With no template there is one implicit column, and it takes the first size in the list, 70px.
  EXPECT_EQ(cols.widths, (std::vector<float>{70}));
  t.css(c, {{"row-gap", ""}, {"column-gap", "2em"}});
  // The em base is now 10, so the 2em column gap is 20.
  cols = grid::grid_columns(c, t.styles, {}, {}, 10, {});
  EXPECT_EQ(cols.row_gap, 0);
  EXPECT_EQ(cols.column_gap, 20);
  // Without a style: one auto column, no gaps.
  LayoutBox anon(BoxType::Anonymous);
  // An anonymous box has no node and hence no style to look up; its single auto column is
  // stretched over the whole 100 px.
  anon.rect = Rect{0, 0, 100, 0};
  cols = grid::grid_columns(anon, t.styles, {}, {}, 16, {});
  EXPECT_EQ(cols.widths, (std::vector<float>{100}));
}

TEST(GridTracks, ColumnHintsUsePlacementsAndHalfWidth) {
  modes_test::Tree t;
  // justify-content: start keeps auto columns at their content size. Stretching would spread the
  // leftover and hide which hint reached which column.
  LayoutBox c = t.box("div", {{"display", "grid"}, {"grid-template-columns", "auto auto"}, {"justify-content", "start"}});
  c.rect = Rect{0, 0, 400, 0};
  // Children, hints and placements are matched by index, so there are three of each.
  for (int i = 0; i < 3; ++i) c.children.push_back(t.box("div"));
  // Child 0 placed in column 1 (span 1); child 1 spans two columns (skipped);
  // child 2 has no placement and uses the cursor's column (2 wraps to 0).
  std::vector<grid::ColumnPlacement> places{{true, 1, 1}, {true, 0, 2}, {false, 0, 0}};
  auto cols = grid::grid_columns(c, t.styles, {500, 300, 40}, {30, 300, 20}, 16, places);
  // Child 0's hint of 500 is capped at half the container, 400 / 2 = 200, in column 1. Child 2
  // supplies the 40 in column 0. Placement columns count from 0 here, unlike the 1-based lines in
  // Placement.
  EXPECT_EQ(cols.widths, (std::vector<float>{40, 200}));
}

}  // namespace
