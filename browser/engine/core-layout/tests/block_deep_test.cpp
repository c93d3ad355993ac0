// Deep box trees: layout and the intrinsic-size walks descend at most
// MAX_NEST_DEPTH levels and keep STACK_RESERVE bytes of stack free, so a
// 100,000-deep nest lays out without exhausting the stack, on threads with
// stacks from 1 to 8 MiB; the boxes below the bound are left unlaid.
#include <gtest/gtest.h>

#include <functional>

#include "block_test_util.h"
#include "core_base/stack_thread.h"
#include "core_html/parser.h"
#include "core_layout/driver.h"
#include "../src/layout_internal.h"

namespace {

using namespace blocktest;
namespace B = core_layout::block;

constexpr std::size_t DEEP = 100000;

// Runs `fn` on a thread with a stack of `bytes`.
void on_small_stack(std::size_t bytes, const std::function<void()>& fn) {
  ASSERT_TRUE(core_base::run_with_stack(bytes, fn));
}

// A chain root > div > div > ... `depth` deep; the innermost holds `leaf`.
LayoutBox chain(std::size_t depth, LayoutBox leaf, BoxType type = BoxType::Block, const char* tag = "div") {
  LayoutBox inner = std::move(leaf);
  for (std::size_t i = depth; i >= 1; --i) {
    LayoutBox b(type);
    b.node = i;
    b.tag = tag;
    b.children.push_back(std::move(inner));
    inner = std::move(b);
  }
  return root({std::move(inner)});
}

const LayoutBox& at_depth(const LayoutBox& r, std::size_t depth) {
  const LayoutBox* b = &r;
  for (std::size_t i = 0; i < depth && !b->children.empty(); ++i) b = &b->children[0];
  return *b;
}

TEST(BlockDeep, HundredThousandNestedBlocks) {
  StyleMap styles;
  for (std::size_t i = 1; i <= DEEP; ++i) styles[i] = css("padding-left: 1px");
  LayoutBox tree = chain(DEEP, txt(DEEP + 1, "x"));
  on_small_stack(1u << 20, [&] {
    run(tree, styles, 2000);
    EXPECT_EQ(B::nest_depth(), 0);
  });
  // Well above the bound every level is laid out (one more pixel of padding each).
  EXPECT_FLOAT_EQ(at_depth(tree, 10).rect.x, 10);
  EXPECT_FLOAT_EQ(at_depth(tree, 10).rect.width, 2000 - 10);
  // Below it nothing was laid out: zero size at the parent's content origin.
  const std::size_t bound = B::MAX_NEST_DEPTH;
  const LayoutBox& deep = at_depth(tree, bound + 5);
  EXPECT_FLOAT_EQ(deep.rect.width, 0);
  EXPECT_FLOAT_EQ(at_depth(tree, 3 * bound).rect.width, 0);
}

TEST(BlockDeep, ShrinkToFitAndFloatsOverADeepNest) {
  StyleMap styles;
  styles[1] = css("display: table");
  styles[2] = css("float: left");
  for (std::size_t i = 3; i <= DEEP; ++i) styles[i] = css("");
  LayoutBox tree = chain(DEEP, txt(DEEP + 1, "abc"));
  on_small_stack(4u << 20, [&] {
    run(tree, styles, 800);
    EXPECT_EQ(B::nest_depth(), 0);
    // The memo keeps a value the bound cut short apart, only for calls at the
    // same nesting depth.
    std::size_t n = number(tree);
    B::reset_intrinsic_memos(n);
    float w = B::max_content_width(tree.children[0], styles, core_layout::ApproxMeasurer{}, 16);
    EXPECT_GE(w, 0.0f);
    EXPECT_EQ(core_layout::layout_state().intrinsic_memo[tree.children[0].box_id].key, 0xFFFFFFFFu);
    EXPECT_EQ(core_layout::layout_state().intrinsic_truncated_memo[tree.children[0].box_id].truncated_depth, 0);
    EXPECT_EQ(B::max_content_width(tree.children[0], styles, core_layout::ApproxMeasurer{}, 16), w);
    EXPECT_TRUE(B::nest_truncated());
    B::reset_intrinsic_memos(0);
  });
}

TEST(BlockDeep, HundredThousandNestedInlines) {
  StyleMap styles;
  styles[1] = css("");
  for (std::size_t i = 2; i <= DEEP; ++i) styles[i] = css("");
  LayoutBox spans = chain(DEEP, txt(DEEP + 1, "deep"), BoxType::Inline, "span");
  LayoutBox tree = root({el(DEEP + 2, "p", {std::move(spans.children[0])})});
  styles[DEEP + 2] = css("");
  on_small_stack(2u << 20, [&] {
    run(tree, styles, 800);
    EXPECT_EQ(B::nest_depth(), 0);
    EXPECT_GT(B::min_content_width(tree.children[0], styles, core_layout::ApproxMeasurer{}, 16), -1.0f);
  });
}

TEST(BlockDeep, ParsedDocumentWithHundredThousandNestedDivs) {
  std::string html = "<!doctype html><body>";
  html.reserve(DEEP * 11 + 64);
  for (std::size_t i = 0; i < DEEP; ++i) html += "<div>";
  html += "x";
  core_dom::Document doc = core_html::parse(html);
  core_layout::ApproxMeasurer m;
  core_layout::StyledLayout l;
  on_small_stack(8u << 20, [&] { l = core_layout::cascade_and_layout(doc, "div { margin-top: 1px }", m, 800); });
  EXPECT_EQ(*l.root.tag, "#document");
  EXPECT_EQ(B::nest_depth(), 0);
}

}  // namespace
