// The layout driver: viewport and container-size set-up, cascade, box tree,
// layout of the root, the statistics line and the container-query second pass.
#include "core_layout/driver.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core_base/text.h"
#include "core_css/cascade.h"
#include "core_css/container.h"
#include "core_layout/block.h"
#include "core_layout/generated.h"
#include "core_layout/length.h"
#include "layout_memo.h"
#include "layout_internal.h"

namespace core_layout {


namespace {

// Runs the cascade and layout of a document at a given width, and repeats both once when the style
// text mentions container queries and the first layout yields container sizes. Each layout pass
// first resets the shared layout_state(), then builds the box tree, prepares the memos for it and
// lays out the root. Cuts and limits met on the way are reported to stderr. The viewport height is
// derived as 0.625 of the width and is at least 1, so a width of 800 gives 500.
Viewport viewport_for(float width) { return Viewport{width, std::max(1.0f, 0.625f * width)}; }

// Box-tree construction calls this once the tree is numbered.
void on_box_tree_built(std::size_t box_count) {
  block::reset_intrinsic_memos(box_count);
  block::report_intrinsic_divergences();
}

// The static initialiser runs once per process, so a hook installed later by other code is not
// overwritten by the next layout.
void install_tree_hook() {
  static const bool installed = [] {
    set_box_tree_built_hook(&on_box_tree_built);
    return true;
  }();
  (void)installed;
}

// Walks with an explicit stack, so tree depth does not use up the call stack. Boxes in
// extra_children are visited too, because an id missed here would leave the result too small for
// the tables sized from it.
std::size_t largest_box_id(const LayoutBox& root) {
  std::size_t top = 0;
  std::vector<const LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    top = std::max<std::size_t>(top, b->box_id);
    for (const LayoutBox& c : b->children) stack.push_back(&c);
    if (b->extra_children) {
      for (const LayoutBox& c : *b->extra_children) stack.push_back(&c);
    }
  }
  return top;
}

// Clearing first drops the parents of the previously laid out document. The root itself gets no
// entry.
void rebuild_dom_parents(const core_dom::Document& doc) {
  layout_state().dom_parents.clear();
  layout_state().dom_parents.reserve(doc.size());
  std::vector<std::size_t> stack{doc.root().index};
  while (!stack.empty()) {
    std::size_t n = stack.back();
    stack.pop_back();
    for (core_dom::NodeId c : doc.node(core_dom::NodeId{n}).children) {
      // The parent is recorded before the contains check, so a child id the document does not hold
      // still gets an entry but is not descended into.
      layout_state().dom_parents.set(c.index, n);
      if (doc.contains(c)) stack.push_back(c.index);
    }
  }
}

// Only direct children of the document root are considered, and the first html element decides.
// Its font size is resolved against 16, which is also the result when there is no such element, no
// style for it or no font-size.
float root_font_size(const core_dom::Document& doc, const StyleMap& styles) {
  for (core_dom::NodeId c : doc.node(doc.root()).children) {
    const auto* el = doc.element(c);
    if (el == nullptr || !core_base::eq_ignore_ascii_case(el->tag, "html")) continue;
    auto it = styles.find(c.index);
    if (it != styles.end()) {
      if (auto fs = it->second.get("font-size")) return resolve_font_size(*fs, 16.0f);
    }
    return 16.0f;
  }
  return 16.0f;
}

void print_stats() {
  const auto& st = layout_state().layout_stats;
  std::uint64_t boxes = 0, redundant = 0, max_per_box = 0;
  for (std::uint32_t n : st.per_box) {
    if (n != 0) ++boxes;
    // The first layout of a box is not redundant: counts of 1, 3 and 0 give 2 boxes, 2 redundant
    // relayouts and a maximum of 3.
    if (n >= 2) redundant += n - 1;
    max_per_box = std::max<std::uint64_t>(max_per_box, n);
  }
  std::string line = "[layout-stats] layout_block calls=" + std::to_string(st.calls) +
                     " collect_words=" + std::to_string(st.collect_words) + " boxes=" + std::to_string(boxes) +
                     " redundant-relayouts=" + std::to_string(redundant) + " max-per-box=" + std::to_string(max_per_box) +
                     "\n";
  std::fputs(line.c_str(), stderr);
}

// "container-type", else the type half of the "container" shorthand.
std::string container_type(const core_css::cascade::ComputedStyle& s) {
  // A container-type that is present wins even when blank; the shorthand is not consulted then.
  if (auto t = s.get("container-type")) return core_base::to_ascii_lower(core_base::trim_white_space(*t));
  if (auto c = s.get("container")) {
    std::size_t slash = c->find('/');
    // Without a slash the shorthand holds no type, so the result is empty. "card / Inline-Size"
    // gives "inline-size".
    if (slash == std::string_view::npos) return {};
    return core_base::to_ascii_lower(core_base::trim_white_space(c->substr(slash + 1)));
  }
  return {};
}

}  // namespace

// Needs a tree that has already been laid out, since it copies the boxes' final widths and
// heights.
void collect_container_sizes(const LayoutBox& box, const StyleMap& styles, ContainerSizeMap& out) {
  std::vector<const LayoutBox*> stack{&box};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    if (b->node) {
      auto it = styles.find(static_cast<std::size_t>(*b->node));
      if (it != styles.end()) {
        std::string t = container_type(it->second);
        if (t == "size" || t == "inline-size") {
          // Assignment overwrites, so when several boxes belong to one node the last one visited
          // supplies the size.
          out[static_cast<std::size_t>(*b->node)] = {b->rect.width, b->rect.height};
        }
      }
    }
    // Pushing children in reverse makes the stack pop them in document order, which settles which
    // box is last.
    for (auto c = b->children.rbegin(); c != b->children.rend(); ++c) stack.push_back(&*c);
  }
}

LayoutBox layout_document_styled(const core_dom::Document& doc, const StyleMap& styles, const TextMeasurer& measurer,
                                 float width) {
  // 1. Per-layout state.
  layout_state().viewport = viewport_for(width);
  // The starting containing block for absolute boxes sits at the origin and repeats the viewport's
  // height formula; the two must stay equal.
  layout_state().abs_cb = Rect{0.0f, 0.0f, width, std::max(1.0f, 0.625f * width)};
  layout_state().inline_cb_rects.clear();
  rebuild_dom_parents(doc);
  layout_state().quirks = doc.quirks();
  // 2. Root font size.
  layout_state().root_font_size = root_font_size(doc, styles);
  // 3. Box tree (which also resets the intrinsic memos through the hook).
  install_tree_hook();
  (void)take_counters_text_cut();
  (void)take_box_tree_cut();
  // The discarded takes just before this drop flags left by an earlier build, so the checks that
  // follow report only what this build cut.
  LayoutBox root = build_layout_tree(doc, styles);
  if (take_box_tree_cut()) {
    std::fputs(("core_layout: elements nested deeper than " + std::to_string(MAX_BOX_TREE_DEPTH) +
                " levels were given boxes without their content\n")
                   .c_str(),
               stderr);
  }
  if (take_counters_text_cut()) {
    std::fputs(("core_layout: counters() values longer than " + std::to_string(MAX_COUNTERS_TEXT) +
                " bytes were cut, their innermost counters left out\n")
                   .c_str(),
               stderr);
  }
  // The layout memos are sized for this tree here as well, so that they never
  // serve a stale entry or go unused when the build hook has been replaced.
  const std::size_t top_id = largest_box_id(root);
  // This must follow the build and precede layout, as the highest box id is known only once the
  // tree exists.
  block::detail::reset_layout_memos(top_id);
  block::set_box_tree_depths(root, top_id);
  // 4. Layout; the root's parent font size is 16, not the root font size.
  (void)block::take_inline_blocks_cut();
  (void)block::take_inline_words_cut();
  (void)block::take_flex_items_moved();
  // The whole layout runs inside runs_truncated, whose result tells whether the nesting limit was
  // reached. That result is kept until the other limits have been reported.
  const bool cut = block::detail::runs_truncated(
      [&] { block::layout_block(root, {styles, measurer}, {.avail_width = width, .parent_font_size = 16.0f}); });
  if (block::take_inline_blocks_cut()) {
    std::fputs(("core_layout: inline blocks inside more than " + std::to_string(block::MAX_INLINE_BLOCK_NEST) +
                " inline blocks were laid out without their content\n")
                   .c_str(),
               stderr);
  }
  if (block::take_inline_words_cut()) {
    std::fputs(("core_layout: text past " + std::to_string(block::MAX_INLINE_WORDS) +
                " words in one block was left out\n")
                   .c_str(),
               stderr);
  }
  if (block::take_flex_items_moved()) {
    std::fputs(("core_layout: past " + std::to_string(block::MAX_FLEX_ITEM_LAYOUTS) +
                " flex item layouts, items laid out more than " + std::to_string(block::MAX_PLACED_FLEX_ITEM_LAYOUTS) +
                " times were moved to further places with their out-of-flow boxes\n")
                   .c_str(),
               stderr);
  }
  if (cut) {
    std::fputs(("core_layout: boxes nested deeper than " + std::to_string(block::MAX_NEST_DEPTH) +
                " levels were laid out without their deeper content\n")
                   .c_str(),
               stderr);
  }
  // 5. Statistics.
  if (block::layout_stats_on()) print_stats();
  return root;
}

// The returned styles are the ones the returned tree was built from, so the two stay matched
// whichever pass produced them.
StyledLayout cascade_and_layout(const core_dom::Document& doc, std::string_view css, const TextMeasurer& measurer,
                                float width) {
  layout_state().viewport = viewport_for(width);
  // The first cascade must start without container sizes, or measurements from another document
  // could decide its queries.
  core_css::container::set_container_sizes({});
  // Elements below the box tree's depth bound get no box and their styles
  // are never read; one level more is styled for readers that look at an
  // element's children. (Scripts run a cascade of their own.)
  constexpr std::size_t STYLED_DEPTH = MAX_BOX_TREE_DEPTH + 1;
  StyleMap styles = core_css::cascade::cascade_vw_to_depth(doc, css, width, STYLED_DEPTH);
  LayoutBox root = layout_document_styled(doc, styles, measurer, width);
  // This is a plain text search, so a mention inside a CSS comment also leads to the size
  // collection and possibly a second pass, costing time only.
  if (css.find("@container") != std::string_view::npos) {
    ContainerSizeMap sizes;
    collect_container_sizes(root, styles, sizes);
    // With no size containers a second cascade would have nothing new to work from, so the first
    // result stands.
    if (!sizes.empty()) {
      // The sizes must be in place before the cascade is run again, since they reach it through
      // shared state and not as an argument.
      core_css::container::set_container_sizes(std::move(sizes));
      StyleMap styles2 = core_css::cascade::cascade_vw_to_depth(doc, css, width, STYLED_DEPTH);
      // There is no third pass: container sizes changed by this layout are not measured again, so
      // the queries keep the answers based on the first layout.
      LayoutBox root2 = layout_document_styled(doc, styles2, measurer, width);
      // Clearing the sizes keeps them from leaking into cascades run later for other purposes.
      core_css::container::set_container_sizes({});
      return StyledLayout{std::move(styles2), std::move(root2)};
    }
  }
  return StyledLayout{std::move(styles), std::move(root)};
}

LayoutBox layout_document_with(const core_dom::Document& doc, std::string_view css, const TextMeasurer& measurer,
                               float width) {
  return cascade_and_layout(doc, css, measurer, width).root;
}

}  // namespace core_layout
