// Pages written to hurt the engine: each is built in memory and laid out, and a
// property that grew without bound before (a work counter, a length that
// overflowed) is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core_html/parser.h"
#include "core_layout/block.h"
#include "core_layout/box_tree.h"
#include "core_layout/driver.h"
#include "core_layout/generated.h"
#include "core_layout/length.h"
#include "core_layout/layout_box.h"
#include "core_layout/work.h"
#include "../src/layout_internal.h"

namespace {

namespace L = core_layout;
using L::LayoutBox;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

L::StyledLayout lay_out(const std::string& html, std::string_view css = "") {
  core_dom::Document doc = core_html::parse(html);
  static const L::ApproxMeasurer measurer;
  return L::cascade_and_layout(doc, css, measurer, 800.0f);
}

// Calls `visit` on every box of the tree, without recursion.
template <typename F>
void for_each_box(const LayoutBox& root, F&& visit) {
  std::vector<const LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    visit(*b);
    for (const auto& c : b->children) stack.push_back(&c);
  }
}

TEST(HostilePages, OverflowingLengthsAndFontSizesStayFinite) {
  const L::StyledLayout laid = lay_out(
      "<div style='font-size:1e30em'>big <span style='font-size:1e30em'>bigger "
      "<span style='font-size:1e30em'>biggest</span></span></div>"
      "<p style='width:1e40px;margin-left:-1e39px;padding:calc(1e38px * 100)'>x</p>"
      "<div style='height:1e30em;font-size:1e30px'></div>");
  std::size_t boxes = 0;
  for_each_box(laid.root, [&](const LayoutBox& b) {
    ++boxes;
    for (float v : {b.rect.x, b.rect.y, b.rect.width, b.rect.height}) {
      EXPECT_TRUE(std::isfinite(v)) << (b.tag ? *b.tag : b.text.value_or("")) << " " << v;
    }
  });
  EXPECT_GT(boxes, 8u);
  EXPECT_EQ(L::resolve_font_size("1e30em", 1e30f), L::MAX_LENGTH_PX);
  EXPECT_EQ(L::resolve_len("-1e40px", 16, 0), -L::MAX_LENGTH_PX);
  EXPECT_EQ(L::resolve_len("calc(1e38px * 100 - 1e38px * 100)", 16, 0), std::nullopt);  // inf - inf
}

// Float entries looked at while laying out `n` sibling left floats 7x13 px.
std::uint64_t float_work(std::size_t n) {
  core_layout::layout_state().work = {};
  const L::StyledLayout laid =
      lay_out("<body style='margin:0'>" + repeat("<div style='float:left;width:7px;height:13px'></div>", n));
  // Every float is placed: 114 to a row of the 800 px body.
  const LayoutBox* last = &laid.root;
  while (!last->children.empty()) last = &last->children.back();
  EXPECT_EQ(last->rect.y, static_cast<float>(((n - 1) / 114) * 13)) << n;
  EXPECT_EQ(last->rect.x, static_cast<float>(((n - 1) % 114) * 7)) << n;
  return core_layout::layout_state().work.float_entries;
}

TEST(HostilePages, SiblingFloatsArePlacedWithoutRescanningPerCandidate) {
  // Each placement scanned every float at every candidate bottom: cubic; then
  // each placement swept every earlier float once: quadratic. Now a placement
  // looks at the floats there at its position and resumes the search for
  // room where the previous one found it: about linear. (Starting at the
  // last float's top, alike floats find room there at once: no work at all.)
  const std::uint64_t small = float_work(1500);
  const std::uint64_t large = float_work(3000);
  EXPECT_LT(large, 1000u * 3000u);  // a few rows' worth of floats per placement
  EXPECT_LE(large, 3 * small);      // 2x for twice the floats, 4x when quadratic
}

// `n` left floats of widths 5..40 and heights 5..60 from a fixed sequence,
// and the float entries looked at while laying them out.
struct VaryingFloats {
  std::vector<L::Rect> rects;
  std::uint64_t work = 0;
};
VaryingFloats varying_floats(std::size_t n) {
  std::string html = "<body style='margin:0'>";
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t lo, std::uint32_t hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (seed >> 16) % (hi - lo + 1);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t w = next(5, 40);
    const std::uint32_t h = next(5, 60);
    html += "<div style='float:left;width:" + std::to_string(w) + "px;height:" + std::to_string(h) + "px'></div>";
  }
  core_layout::layout_state().work = {};
  const L::StyledLayout laid = lay_out(html);
  VaryingFloats out;
  out.work = core_layout::layout_state().work.float_entries;
  for_each_box(laid.root, [&](const LayoutBox& b) {
    if (b.tag && *b.tag == "div") out.rects.push_back(b.rect);
  });
  std::sort(out.rects.begin(), out.rects.end(), [](const L::Rect& a, const L::Rect& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return out;
}

TEST(HostilePages, FloatsOfVaryingHeightSearchOnlyBelowTheLastFloatsTop) {
  // Every float searched for room from the top of the page, down through the
  // bottoms of all the floats placed before it, and narrow floats went back
  // up into gaps left above: 10,000 such floats took 30 s. A float now starts
  // at the last one's top (no float rises above an earlier one's), so the
  // search looks at a row or two of floats.
  const VaryingFloats small = varying_floats(1500);
  const VaryingFloats large = varying_floats(3000);
  ASSERT_EQ(large.rects.size(), 3000u);
  EXPECT_LT(large.work, 3 * small.work);  // 2x for twice the floats, 4x when quadratic
  EXPECT_LT(large.work, 1000u * 3000u);
  // Placed floats never overlap and all stay within the 800 px body.
  for (std::size_t i = 0; i < large.rects.size(); ++i) {
    const L::Rect& a = large.rects[i];
    EXPECT_GE(a.x, 0.0f);
    EXPECT_LE(a.x + a.width, 800.0f);
    for (std::size_t j = i + 1; j < large.rects.size() && large.rects[j].y < a.y + a.height; ++j) {
      const L::Rect& b = large.rects[j];
      EXPECT_TRUE(b.x >= a.x + a.width || a.x >= b.x + b.width) << i << " " << j;
    }
  }
}

// The <p> boxes of a laid-out page in document order.
std::vector<const LayoutBox*> paragraphs(const LayoutBox& root) {
  std::vector<const LayoutBox*> out;
  std::vector<const LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    if (b->tag && *b->tag == "p") out.push_back(b);
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

TEST(HostilePages, AlikeBoxesResolveTheirSizesAgainstTheirOwnContainers) {
  // Alike boxes share one property table, and what layout reads of a table
  // is kept for the next box: what it resolves against (font size,
  // containing-block height and width) must tell the kept values apart.
  struct Case {
    const char* name;
    std::string css;
    std::string html;
    std::vector<float> widths, heights;
  } cases[] = {
      {"percent heights", "p{margin:0;height:50%}",
       "<div style='height:200px'><p></p></div><div style='height:60px'><p></p></div>", {784, 784}, {100, 30}},
      {"em heights", "p{margin:0;height:2em}",
       "<div style='font-size:10px'><p></p></div><div style='font-size:20px'><p></p></div>", {784, 784}, {20, 40}},
      {"em floats", "p{margin:0;float:left;width:3em;height:1em;padding:0 .5em}",
       "<div style='font-size:10px'><p></p><p></p></div><div style='font-size:20px;clear:left'><p></p></div>",
       {30, 30, 60}, {10, 10, 20}},
      {"percent floats", "p{margin:0;float:left;width:50%;height:5px}",
       "<div style='width:200px'><p></p></div><div style='width:100px;clear:left'><p></p><p></p></div>",
       {100, 50, 50}, {5, 5, 5}},
  };
  for (const Case& c : cases) {
    const L::StyledLayout laid = lay_out(c.html, c.css);
    const std::vector<const LayoutBox*> ps = paragraphs(laid.root);
    ASSERT_EQ(ps.size(), c.widths.size()) << c.name;
    for (std::size_t i = 0; i < ps.size(); ++i) {
      EXPECT_FLOAT_EQ(ps[i]->rect.width, c.widths[i]) << c.name << " " << i;
      EXPECT_FLOAT_EQ(ps[i]->rect.height, c.heights[i]) << c.name << " " << i;
    }
  }
}

// Boxes held by the laid-out copies of `n` nested inline blocks.
std::uint64_t inline_block_copies(std::size_t n) {
  core_layout::layout_state().work = {};
  const L::StyledLayout laid = lay_out(repeat("<span style='display:inline-block'>", n) + "x");
  EXPECT_LT(core_layout::layout_state().work.box_layouts, 3 * n) << n;  // the layout memo: one layout per level
  return core_layout::layout_state().work.atomic_boxes_copied;
}

TEST(HostilePages, NestedInlineBlocksCopyEachLevelOnce) {
  // Each level's copy carried every deeper level's children again: cubic.
  const std::uint64_t small = inline_block_copies(60);
  const std::uint64_t large = inline_block_copies(120);
  EXPECT_LT(large, 10u * 120 * 120);
  EXPECT_LT(large, 5 * small);
}

// Boxes copied for `n` inline blocks, each holding a block that holds the next.
std::uint64_t inline_block_div_copies(std::size_t n) {
  core_layout::layout_state().work = {};
  lay_out(repeat("<span style='display:inline-block'><div>", n) + "x");
  EXPECT_LT(core_layout::layout_state().work.box_layouts, 3 * n) << n;
  return core_layout::layout_state().work.atomic_boxes_copied;
}

TEST(HostilePages, NestedInlineBlocksShareTheirLayoutUntilPlaced) {
  // Every collection of a level's words copied the unlaid subtree below it
  // and the memo's layout of it, and each laid-out copy kept the built
  // children of every block inside it: cubic. Now a level's layout is shared
  // until its word is placed on a line, and copied once then.
  const std::uint64_t small = inline_block_div_copies(40);
  const std::uint64_t large = inline_block_div_copies(80);
  EXPECT_LT(large, 4u * 80 * 80);
  EXPECT_LT(large, 5 * small);  // 4x for twice the levels, 8x when cubic
}

TEST(HostilePages, InlineBlocksPastTheirNestBoundAreEmpty) {
  // Past the depth bound each level was measured again from every depth it
  // was reached at (30,000 layouts for 300 levels, minutes of copying). The
  // inline blocks inside more than MAX_INLINE_BLOCK_NEST others are now laid
  // out empty, the same along every path.
  for (std::size_t n : {200u, 300u, 400u}) {
    core_layout::layout_state().work = {};
    testing::internal::CaptureStderr();
    const L::StyledLayout laid = lay_out(repeat("<span style='display:inline-block'>", n) + "x");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(core_layout::layout_state().work.box_layouts, 2000u) << n;
    const std::string line = "core_layout: inline blocks inside more than 200 inline blocks were laid out without "
                             "their content\n";
    EXPECT_EQ(err.find(line) != std::string::npos, n > 200) << err;
    bool text = false;
    for_each_box(laid.root, [&](const LayoutBox& b) { text = text || (b.text && *b.text == "x"); });
    EXPECT_EQ(text, n <= 200) << n;
  }
  // Blocks inside the inline blocks reach the depth bound with fewer levels:
  // the bound is also one of depth in the box tree.
  core_layout::layout_state().work = {};
  testing::internal::CaptureStderr();
  lay_out(repeat("<span style='display:inline-block'><div>", 150) + "x");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("inline blocks were laid out without their content"),
            std::string::npos);
  EXPECT_LT(core_layout::layout_state().work.box_layouts, 2000u);
}

TEST(HostilePages, ElementsPastTheBoxTreeDepthBoundLeaveTheirContentOut) {
  // A million nested divs held a million boxes that layout never reached
  // (it stops at MAX_NEST_DEPTH levels); content past MAX_BOX_TREE_DEPTH
  // levels gets no boxes now, said once on standard error.
  testing::internal::CaptureStderr();
  const L::StyledLayout laid = lay_out(repeat("<div>", L::MAX_BOX_TREE_DEPTH + 50) + "x");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("core_layout: elements nested deeper than 150000 levels were given boxes without their "
                     "content\n"),
            std::string::npos)
      << err;
  std::size_t boxes = 0;
  bool text = false;
  for_each_box(laid.root, [&](const LayoutBox& b) {
    ++boxes;
    text = text || (b.text && *b.text == "x");
  });
  EXPECT_FALSE(text);
  EXPECT_LE(boxes, L::MAX_BOX_TREE_DEPTH + 4);
}

TEST(HostilePages, OneBlocksTextIsLaidOutUpToTheWordBound) {
  // A single text node of tens of megabytes took about a kilobyte per word
  // through layout and paint (gigabytes, then std::bad_alloc). One block's
  // words past MAX_INLINE_WORDS are left out, said once; the blocks after it
  // are laid out as ever.
  const std::size_t n = L::block::MAX_INLINE_WORDS + 1000;
  testing::internal::CaptureStderr();
  const L::StyledLayout laid = lay_out("<body style='margin:0'><p>" + repeat("w ", n) + "<p>after");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "core_layout: text past 400000 words in one block was left out\n");
  std::size_t words = 0;
  const LayoutBox* after = nullptr;
  for_each_box(laid.root, [&](const LayoutBox& b) {
    if (b.text && *b.text == "w") ++words;
    if (b.text && *b.text == "after") after = &b;
  });
  EXPECT_EQ(words, L::block::MAX_INLINE_WORDS);
  ASSERT_NE(after, nullptr);
  EXPECT_GT(after->rect.y, 1000.0f);  // below the laid-out words
  // A block under the bound says nothing.
  testing::internal::CaptureStderr();
  (void)lay_out("<p>" + repeat("w ", 1000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(HostilePages, NestedCountersMakeBoundedText) {
  // counters() nested n deep joined every instance: n^2 / 2 numbers of text.
  const std::size_t n = 3000;
  const std::string css = "div{counter-reset:c;counter-increment:c}div::before{content:counters(c,'.')}";
  testing::internal::CaptureStderr();
  const L::StyledLayout laid = lay_out(repeat("<div>", n) + "x", css);
  // The cut is said once per layout, on one line; nothing when nothing is cut.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "core_layout: counters() values longer than 1024 bytes were cut, their innermost counters left out\n"
            "core_layout: boxes nested deeper than 600 levels were laid out without their deeper content\n");
  testing::internal::CaptureStderr();
  (void)lay_out(repeat("<div>", 20) + "x", css);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::size_t text = 0;
  std::size_t longest = 0;
  for_each_box(laid.root, [&](const LayoutBox& b) {
    if (!b.text) return;
    text += b.text->size();
    longest = std::max(longest, b.text->size());
  });
  EXPECT_LE(longest, L::MAX_COUNTERS_TEXT + 16);
  EXPECT_GT(longest, L::MAX_COUNTERS_TEXT - 16);  // deep enough to be cut
  EXPECT_LT(text, n * (L::MAX_COUNTERS_TEXT + 16));
}

TEST(HostilePages, InlineBlocksNestedPastTheDepthBoundStayBounded) {
  // Past the nesting bound every layout was cut short and none was memoised:
  // each level laid out every deeper level again, without end in practice.
  core_layout::layout_state().work = {};
  lay_out(repeat("<span style='display:inline-block'>", 400) + "x");
  EXPECT_LT(core_layout::layout_state().work.box_layouts, 100000u);
}

// Layouts of boxes (measuring passes included) for `html`.
std::uint64_t layouts_of(const std::string& html) {
  core_layout::layout_state().work = {};
  lay_out(html);
  return core_layout::layout_state().work.box_layouts;
}

TEST(HostilePages, NestedGridsLayEachLevelOutAConstantNumberOfTimes) {
  // Each level's final layout laid every deeper level out again (n^2 / 2
  // layouts), and past the depth bound no measurement was kept at all.
  for (std::size_t n : {100u, 200u, 700u}) {
    testing::internal::CaptureStderr();
    const std::uint64_t layouts = layouts_of(repeat("<div style='display:grid'>", n) + "x");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(layouts, 3 * n) << n;
    // Past the nesting bound the cut is said once, on one line.
    const std::string line = "core_layout: boxes nested deeper than 600 levels were laid out without their deeper content\n";
    EXPECT_EQ(err, n > 600 ? line : "") << n;
  }
}


TEST(HostilePages, NestedWrappingFlexItemsAreReusedAcrossPlaces) {
  // Every pass of every wrapping level places the next level at another
  // height (and a block of wrapping words makes the rows taller than guessed,
  // so every level takes its second pass): the item layouts were kept per
  // place, and the work doubled with each level. Items are now laid out in a
  // frame of their own and moved into place, so a layout is reused wherever
  // it is asked for again.
  const std::string words = "<div>" + repeat("lorem ipsum dolor ", 8) + "x y z";
  const std::string level = "<div style='display:flex;flex-wrap:wrap'>a ";
  const std::uint64_t small = layouts_of(repeat(level, 16) + words);
  const std::uint64_t large = layouts_of(repeat(level, 32) + words);
  EXPECT_LT(large, 100u * 32 * 32);
  EXPECT_LT(large, 5 * small);  // 4x for twice the levels when quadratic; 2^16 when doubling

  // An out-of-flow box placed against the initial containing block makes
  // each layout depend on its place, and every level placed the next one at
  // two places per pass of its own. The first pass of each level only
  // measures, so a layout from any place serves it; the pass that stays is
  // laid out in place. The work grows with the depth alone, nothing is moved
  // (no line on standard error) and the box lies where the initial containing
  // block puts it at every depth, well past those of real pages (a dozen
  // levels and a few more; at 4,096 layouts a nest of 12 levels moved it, at
  // 32,768 one of 22).
  const std::string placed = words + "<span style='position:absolute;left:9px;top:7px'>p</span>";
  const std::uint64_t small_placed = layouts_of(repeat(level, 16) + placed);
  const std::uint64_t large_placed = layouts_of(repeat(level, 32) + placed);
  EXPECT_LT(large_placed, 100u * 32 * 32);
  EXPECT_LT(large_placed, 5 * small_placed);
  for (std::size_t n : {8u, 12u, 14u, 22u, 32u, 64u}) {
    testing::internal::CaptureStderr();
    const L::StyledLayout laid = lay_out(repeat(level, n) + placed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << n;
    bool found = false;
    for_each_box(laid.root, [&](const LayoutBox& b) {
      if (b.box_type != L::BoxType::Block || b.children.empty() || b.children[0].text != "p") return;
      found = true;
      // Laid out in the items' own frames and moved back: within rounding.
      EXPECT_NEAR(b.rect.x, 9.0f, 0.01f) << n;
      EXPECT_NEAR(b.rect.y, 7.0f, 0.01f) << n;
    });
    EXPECT_TRUE(found) << n;
  }
}

TEST(HostilePages, NestedWrappingFlexLevelsAreLaidOutInPlace) {
  // Beside paragraphs of wrapping words every row comes out taller than
  // guessed and every level takes its second pass. Levels of one short line
  // each keep their measuring pass, whose items are then laid out again in
  // place (nested inside paragraph levels, they are measured at many places).
  // Either way the out-of-flow box innermost lies where the initial
  // containing block puts it, nothing is said on standard error, and each
  // level starts below the one around it (and a paragraph level ends with it).
  const std::string wrap = "<div style='display:flex;flex-wrap:wrap'>";
  const std::string beside_paragraph = wrap + "<p>" + repeat("lorem ipsum dolor sit amet ", 12) + "</p>";
  const std::string short_line = wrap + "a ";
  const std::string placed = "x<span style='position:absolute;left:9px;top:7px'>p</span>";
  for (std::size_t inner : {0u, 12u}) {
    for (std::size_t n : {3u, 22u, 40u}) {
      SCOPED_TRACE(std::to_string(n) + " paragraph levels around " + std::to_string(inner) + " short ones");
      testing::internal::CaptureStderr();
      const L::StyledLayout laid = lay_out(repeat(beside_paragraph, n) + repeat(short_line, inner) + placed);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      std::vector<const LayoutBox*> levels;
      const LayoutBox* p_box = nullptr;
      for_each_box(laid.root, [&](const LayoutBox& b) {
        if (b.tag && *b.tag == "div") levels.push_back(&b);
        if (b.box_type == L::BoxType::Block && !b.children.empty() && b.children[0].text == "p") p_box = &b;
      });
      ASSERT_EQ(levels.size(), n + inner);
      ASSERT_NE(p_box, nullptr);
      EXPECT_NEAR(p_box->rect.x, 9.0f, 0.01f);
      EXPECT_NEAR(p_box->rect.y, 7.0f, 0.01f);
      for (std::size_t i = 1; i < levels.size(); ++i) EXPECT_GE(levels[i]->rect.y, levels[i - 1]->rect.y) << i;
      for (std::size_t i = 1; i < n; ++i) {
        EXPECT_NEAR(levels[i]->rect.y + levels[i]->rect.height, levels[i - 1]->rect.y + levels[i - 1]->rect.height,
                    0.01f)
            << i;
      }
    }
  }
}

TEST(HostilePages, OutOfFlowBoxesInsideMovedFlexItemsKeepTheirContainingBlocks) {
  // A flex item is laid out at (0, 0) of a frame of its own: out-of-flow boxes
  // inside it must still find the initial, fixed and inline containing blocks
  // where they lie in the document. The words wrap, so both wrapping levels
  // take their second pass, which lost the out-of-flow boxes set aside by
  // the first (each laid out again from the children held aside).
  const std::string content =
      "<div>a b c<span style='position:absolute;left:9px;top:7px'>p</span>"
      "<span style='position:fixed;right:11px;bottom:13px;width:20px;height:10px'></span>"
      "<span style='position:relative'>rr<span style='position:absolute;left:0;top:0'>q</span></span></div>";
  for (const char* wrap : {"wrap", "nowrap"}) {
    SCOPED_TRACE(wrap);
    const std::string flex = std::string("display:flex;flex-wrap:") + wrap;
    const L::StyledLayout laid = lay_out("<body style='margin:0'><div style='height:40px'></div><div style='" +
                                         flex + ";padding:5px 0 0 30px'><div style='" + flex +
                                         ";padding-top:3px'>" + content + "</div></div>");
    std::vector<const LayoutBox*> blocks_of_p, blocks_of_q, fixed;
    const LayoutBox* rr = nullptr;
    for_each_box(laid.root, [&](const LayoutBox& b) {
      if (b.text && *b.text == "rr") rr = &b;
      if (b.box_type != L::BoxType::Block || !b.tag || *b.tag != "span") return;
      if (b.children.empty()) fixed.push_back(&b);
      for (const LayoutBox& c : b.children) {
        if (c.text && *c.text == "p") blocks_of_p.push_back(&b);
        if (c.text && *c.text == "q") blocks_of_q.push_back(&b);
      }
    });
    ASSERT_EQ(blocks_of_p.size(), 1u);
    ASSERT_EQ(blocks_of_q.size(), 1u);
    ASSERT_EQ(fixed.size(), 1u);
    ASSERT_NE(rr, nullptr);
    // The initial and the fixed containing block are the 800 x 500 viewport at (0, 0).
    EXPECT_EQ(blocks_of_p[0]->rect.x, 9.0f);
    EXPECT_EQ(blocks_of_p[0]->rect.y, 7.0f);
    EXPECT_EQ(fixed[0]->rect.x, 800.0f - 11.0f - 20.0f);
    EXPECT_EQ(fixed[0]->rect.y, 500.0f - 13.0f - 10.0f);
    // The relative span is the containing block of "q": its top-left corner.
    EXPECT_EQ(blocks_of_q[0]->rect.x, rr->rect.x);
    EXPECT_EQ(blocks_of_q[0]->rect.y, rr->rect.y);
    EXPECT_GT(rr->rect.y, 48.0f);
  }
}


TEST(HostilePages, FirstLetterSearchOfNestedBlocksIsBounded) {
  // Each block of a nest searched its whole content for a first letter, and
  // none is found above the innermost block (its letter is already split off):
  // n^2 / 2 boxes looked at.
  const std::string css = "::first-letter{color:red}";
  for (std::size_t n : {5000u, 10000u}) {
    core_layout::layout_state().work = {};
    testing::internal::CaptureStderr();
    const L::StyledLayout laid = lay_out(repeat("<div>", n) + "x", css);
    testing::internal::GetCapturedStderr();
    EXPECT_LT(core_layout::layout_state().work.first_letter_boxes, (L::MAX_FIRST_LETTER_SEARCH + 8) * n) << n;
  }
  // A first letter a few blocks down is still split off, once: it is the
  // first letter of every enclosing block too (each block split the next
  // letter off what the one inside left: "T", "o", "l", "v", "a").
  const L::StyledLayout laid = lay_out(repeat("<div>", 20) + "Tolvar", css);
  std::vector<std::string> texts;
  for_each_box(laid.root, [&](const LayoutBox& b) {
    if (b.text) texts.push_back(*b.text);
  });
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"T", "olvar"}));
}


TEST(HostilePages, NestedBlocksCollapseTopMarginsWithoutRewalkingTheNest) {
  // Each block's first child collapsed its top margin through the chain of
  // first children below it: n^2 / 2 boxes for a nest n deep (the depth bound
  // stops the chains at 600 levels, where the walks were cut short and kept
  // nothing). Without margins, with margins, and past the bound.
  for (const char* open : {"<div>", "<div style='margin-top:3px'>"}) {
    for (std::size_t n : {300u, 2000u}) {
      core_layout::layout_state().work = {};
      testing::internal::CaptureStderr();
      const L::StyledLayout laid = lay_out(repeat(open, n) + "x");
      testing::internal::GetCapturedStderr();
      EXPECT_LT(core_layout::layout_state().work.top_margin_boxes, 4 * n) << open << n;
    }
  }
  // The margins still collapse through the nest: 50 nested 3px margins and the
  // body's 8px give one 8px margin above the text.
  const L::StyledLayout laid = lay_out(repeat("<div style='margin-top:3px'>", 50) + "x");
  const LayoutBox* text = nullptr;
  for_each_box(laid.root, [&](const LayoutBox& b) {
    if (b.text && *b.text == "x") text = &b;
  });
  ASSERT_NE(text, nullptr);
  EXPECT_LT(text->rect.y, 12.0f);
}

}  // namespace
