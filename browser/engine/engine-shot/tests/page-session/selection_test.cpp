// Text selection over hand-made display lists (installed into a valid cache)
// and over a laid-out page: which runs a drag covers, their reading order,
// joining and the length caps.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paint_fixtures.h"

namespace {

using core_paint::DisplayItem;
using core_paint::ItemList;
using engine_shot::PageSession;
using engine_shot::SelectionResult;
using engine_shot::TextRun;
using paint_test::session_of;
using paint_test::text_item;

// A session whose cache holds the given display list.
PageSession session_with(ItemList items) {
  // The cache has to be built before its items are replaced. Swapping the list does not make the
  // cache stale, so select_text reads the given items and does not lay the empty page out again.
  PageSession page = session_of("", 400);
  page.ensure_cache();
  page.cache->items = std::move(items);
  return page;
}

// Three lines of two runs each, 20 px apart, runs 10 px high.
ItemList three_lines() {
  return {text_item(0, 0, 40, 10, "one"),   text_item(50, 0, 40, 10, "two"),
          text_item(0, 20, 40, 10, "three"), text_item(50, 20, 40, 10, "four"),
          text_item(0, 40, 40, 10, "five"),  text_item(50, 40, 40, 10, "six")};
}

TEST(Selection, DragsInEitherDirection) {
  PageSession page = session_with(three_lines());
  // x = 45 lies in the gap between "one", which ends at 40, and "two", which starts at 50, so only
  // "two" is covered. The context still takes the whole line.
  const SelectionResult forward = page.select_text(45, 5, 95, 8);
  EXPECT_EQ(forward.text, "two");
  EXPECT_EQ(forward.context, "one two");
  // The points are only 3 px apart vertically, so they count as one line and the left one starts,
  // although it is the end of this drag.
  const SelectionResult backward = page.select_text(95, 8, 45, 5);
  EXPECT_EQ(backward.text, forward.text);
  EXPECT_EQ(backward.rects, forward.rects);
  // More than 6 px apart: the upper point starts.
  const SelectionResult down = page.select_text(45, 5, 45, 25);
  const SelectionResult up = page.select_text(45, 25, 45, 5);
  // The drag ends at x = 45 on the second line, past "three" but before "four" at 50.
  EXPECT_EQ(down.text, "two\nthree");
  EXPECT_EQ(up.text, down.text);
  EXPECT_EQ(up.context, down.context);
  EXPECT_EQ(down.context, "one two\nthree four");
}

TEST(Selection, AcrossThreeLines) {
  PageSession page = session_with(three_lines());
  // The end lies left of the start, but 40 px lower, so the vertical order decides. The last line
  // is taken up to x = 10, which reaches "five" and not "six".
  const SelectionResult r = page.select_text(45, 5, 10, 45);
  EXPECT_EQ(r.text, "two\nthree four\nfive");
  EXPECT_EQ(r.context, "one two\nthree four\nfive six");
  // One rectangle per covered run, in reading order: "two", "three", "four", "five".
  ASSERT_EQ(r.rects.size(), 4u);
  EXPECT_EQ(r.rects[0], (core_layout::Rect{50, 0, 40, 10}));
  EXPECT_EQ(r.rects[3], (core_layout::Rect{0, 40, 40, 10}));
  // From above the first line to below the last: everything.
  EXPECT_EQ(page.select_text(0, -100, 0, 500).text, "one two\nthree four\nfive six");
  // Below all text, or above it: nothing.
  EXPECT_EQ(page.select_text(0, 200, 90, 300).text, "");
  EXPECT_EQ(page.select_text(0, -200, 90, -100).context, "");
}

TEST(Selection, ReadingOrderIsStableAndByLine) {
  // Listed out of order; "b" sits 4 px lower than "a" on the same line.
  PageSession page = session_with({text_item(60, 24, 30, 10, "d"), text_item(50, 4, 30, 10, "b"),
                                   text_item(0, 20, 30, 10, "c"), text_item(0, 0, 30, 10, "a")});
  // Tops 0 and 4 form one line, 20 and 24 the next, and x orders the runs within each. A plain
  // sort by y would also pass here, but the joined text shows that the 4 px offset makes no line
  // break.
  const SelectionResult r = page.select_text(0, -10, 100, 100);
  EXPECT_EQ(r.text, "a b\nc d");
  ASSERT_EQ(r.rects.size(), 4u);
  EXPECT_EQ(r.rects[1].x, 50.0f);
}

TEST(Selection, OnlyFilteredAndClippedGroupsAreEntered) {
  // Wraps one text in any group type that has a list. All the texts share the same place, so the
  // expected order rests on ties keeping their list order.
  auto group = [](auto g, std::string text) {
    g.list.push_back(text_item(0, 0, 10, 10, std::move(text)));
    return DisplayItem(std::move(g));
  };
  // A filtered group inside a clipped one checks that the walk goes on below the first level.
  core_paint::Clipped nested_clip;
  nested_clip.list.push_back(group(core_paint::Filtered{}, "deep"));
  PageSession page = session_with({
      group(core_paint::Transformed{}, "transformed"), group(core_paint::Transformed3D{}, "3d"),
      group(core_paint::Blended{}, "blended"),          group(core_paint::Masked{}, "masked"),
      group(core_paint::Filtered{}, "filtered"),        group(core_paint::Clipped{}, "clipped"),
      DisplayItem(std::move(nested_clip)),
  });
  EXPECT_EQ(page.select_text(0, -5, 20, 20).text, "filtered clipped deep");
}

TEST(Selection, WhiteSpaceRunsAndCollapsing) {
  // The first run holds only a space, a tab and a no-break space (C2 A0). E3 80 80 is the
  // ideographic space, which collapses like the others. The literal is split before "d" because
  // the letter would otherwise be read as part of the hex escape.
  PageSession page = session_with({text_item(0, 0, 10, 10, " \t\xC2\xA0 "), text_item(10, 0, 10, 10, "a   b "),
                                   text_item(30, 0, 10, 10, "  c\xE3\x80\x80\xE3\x80\x80" "d"),
                                   text_item(0, 30, 10, 10, "e\n \n f")});
  const SelectionResult r = page.select_text(0, -5, 100, 100);
  // Spaces within a line collapse to one, but the line breaks inside the last run survive, along
  // with the space between them.
  EXPECT_EQ(r.text, "a b c d\ne\n \n f");
  EXPECT_EQ(r.rects.size(), 3u) << "the white-space run is no run";
}

TEST(Selection, JoinRules) {
  using Join = std::vector<TextRun>;
  auto run = [](float x, float y, float h, std::string t) { return TextRun{{x, y, 10, h}, std::move(t)}; };
  struct Case {
    Join runs;
    std::string text;
  };
  // A new line starts when the tops differ by more than half the taller height. For heights 4 and
  // 20 the limit is 10, so tops 8 apart still join with a space. White-space runs are skipped and
  // do not become the run to compare with; otherwise the break before the "b" at y = 50 would be
  // lost.
  const std::vector<Case> cases = {
      {{}, ""},
      {{run(0, 0, 10, "  solo  ")}, "solo"},
      {{run(0, 0, 10, "a"), run(0, 5, 10, "b")}, "a b"},         // 5 is not more than half of 10
      {{run(0, 0, 10, "a"), run(0, 5.01f, 10, "b")}, "a\nb"},
      {{run(0, 0, 4, "a"), run(0, 8, 20, "b")}, "a b"},          // half the taller one
      {{run(0, 0, 10, "a"), run(0, 0, 10, "   "), run(0, 0, 10, "b")}, "a b"},
      {{run(0, 0, 10, "a"), run(0, 50, 10, " "), run(0, 50, 10, "b")}, "a\nb"},
      {{run(0, 0, 10, "\n\na"), run(0, 0, 10, "b\n")}, "a b"},
      {{run(0, 0, 10, "x\xE2\x80\xA8"), run(0, 0, 10, "y")}, "x y"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PageSession::select_text::join(cases[i].runs), cases[i].text);
  }
}

TEST(Selection, LengthCapsCountScalarValues) {
  // 3,000 two-byte characters per line, two lines: 6,001 scalar values joined.
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "\xC3\xA9";
  PageSession page = session_with({text_item(0, 0, 400, 10, line), text_item(0, 20, 400, 10, line)});
  const SelectionResult r = page.select_text(0, -5, 400, 40);
  // The text is cut at 5,000 scalar values, not bytes: 4,999 two-byte characters and one line feed
  // make 9,999 bytes. A cut by bytes could split a character.
  EXPECT_EQ(r.text.size(), 4999u * 2 + 1);  // 3,000 + LF + 1,999
  EXPECT_EQ(r.text.substr(6000, 1), "\n");
  // The context has its own cap of 1,200 characters, all of them from the first line here.
  EXPECT_EQ(r.context.size(), 1200u * 2);
  // The caps shorten only the strings; both runs keep their rectangles.
  EXPECT_EQ(r.rects.size(), 2u);
}

TEST(Selection, EmptyPagesAndLaidOutText) {
  PageSession empty = session_of("");
  // No ensure_cache call comes first, so select_text has to build the layout itself, here and for
  // the page below.
  const SelectionResult none = empty.select_text(0, 0, 300, 300);
  EXPECT_TRUE(none.text.empty() && none.context.empty() && none.rects.empty());

  PageSession page = session_of("<p style='margin:0'>hello   world</p><p>second line</p>", 400);
  const SelectionResult all = page.select_text(0, 0, 399, 300);
  EXPECT_EQ(all.text, "hello world\nsecond line");
}

TEST(Selection, CollectWalksDeepNestingWithoutRecursion) {
  ItemList items{text_item(0, 0, 10, 10, "bottom")};
  for (int i = 0; i < 2000; ++i) {
    core_paint::Clipped clip;
    // Each round moves the whole list into a new clip, so the text ends up 2,000 levels deep
    // without copying the nested groups.
    clip.list = std::move(items);
    // A moved-from list has no specified content, so it is replaced by an empty one before the new
    // clip is added.
    items = ItemList{};
    items.push_back(DisplayItem(std::move(clip)));
  }
  std::vector<TextRun> runs;
  PageSession::select_text::collect(items, runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "bottom");
}

}  // namespace
