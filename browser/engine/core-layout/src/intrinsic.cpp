// Intrinsic sizes: max-content and min-content widths, the min-content width of
// a row flex container, the flex-probe height, their per-thread memos keyed by
// box_id, and the verification and dump diagnostics.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_internal.h"
#include "core_base/debug_text.h"
#include "core_base/float_text.h"
#include "core_base/utf8.h"
#include "core_css/stylesheet.h"
#include "core_layout/flex.h"
#include "core_layout/length.h"
#include "core_layout/table.h"
#include "layout_memo.h"
#include "text_util.h"
#include "layout_internal.h"

namespace core_layout::block {

// Values cut short by the depth bound, each for calls at its own depth.

using detail::nmax;
using detail::nmin;

namespace {

// Copies the raw bit pattern, so that memo keys compare exactly: 0.0 and -0.0 are different keys,
// and a NaN matches the same NaN, which a float comparison would refuse.
std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

std::string num(float v) { return core_base::float_text(v); }

using core_base::debug_quoted;
using detail::debug_opt_node;
using detail::debug_opt_text;

// The first `n` characters of a text.
std::string first_chars(std::string_view s, std::size_t n) {
  // `i` moves by whole characters, so the cut cannot fall inside a multi-byte sequence; a text
  // shorter than `n` characters is returned whole.
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) core_base::decode_utf8_at(s, i);
  return std::string(s.substr(0, i));
}

// When `extra_children` is set it replaces `children` altogether, even if it is empty; the two
// lists are not joined.
const std::vector<LayoutBox>& kids_of(const LayoutBox& box) {
  return box.extra_children ? *box.extra_children : box.children;
}

// A box without a style keeps the parent's font size unchanged.
float own_font_size(const ComputedStyle* style, float parent_fs) {
  return style ? resolve_font_size(style->get("font-size"), parent_fs) : parent_fs;
}

// Margins, paddings and borders of the left and right sides (percentages against 0).
float child_edge_sum(const ComputedStyle* cs, float fs) {
  if (cs == nullptr) return 0.0f;
  return edge(cs, "margin", "left", fs, 0.0f) + edge(cs, "margin", "right", fs, 0.0f) +
         edge(cs, "padding", "left", fs, 0.0f) + edge(cs, "padding", "right", fs, 0.0f) +
         border_width(cs, "left", fs) + border_width(cs, "right", fs);
}

// The main-axis gap of a flex container, read exactly as flex layout reads it
// (percentage bases 0): one length reader, so a value flex layout refuses
// ("1e39px", "inf") cannot make the intrinsic width infinite.
float flex_main_gap(const ComputedStyle* style, bool row, float font_base) {
  return flex::gaps(style, row, font_base, 0.0f, 0.0f).first;
}

// A missing property or an unknown value counts as a row; "column" and "column-reverse" both count
// as a column.
bool is_row_direction(const ComputedStyle* style) {
  auto d = prop(style, "flex-direction");
  return !(d && d->size() >= 6 && d->starts_with("column"));
}

// A child without a style is kept: it has no position or display value that could take it out of
// the flow.
bool skipped_flex_child(const ComputedStyle* cs) {
  return cs != nullptr && (detail::is_abs_or_fixed(cs) || cs->display() == "none");
}

// Max-content width of one unbroken line of inline content.
float inline_rule(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer, float parent_fs) {
  // Adds the word widths and, before each word that is not glued to its predecessor, that word's
  // gap. Widths 30, 20 and 10 with a gap of 4 and the third word glued give 30 + 20 + 4 + 10 = 64.
  // The result is at least 1, also for a box without words.
  std::vector<InlineWord> words;
  bool pending = false;
  collect_words(box, {styles, measurer}, {box.node, parent_fs}, {words, pending});
  if (words.empty()) return 1.0f;
  float w = words[0].width;
  for (std::size_t k = 1; k < words.size(); ++k) {
    const InlineWord& word = words[k];
    w += word.width;
    if (!word.glued) w += word.gap(measurer);
  }
  return nmax(w, 1.0f);
}

// Reads a min or max limit. Nothing is returned for a missing, empty, "auto", "none" or percentage
// value, and the caller then leaves the width unlimited on that side.
std::optional<float> unset_or_px(const ComputedStyle* style, std::string_view name, float fs) {
  auto v = prop(style, name);
  if (!v || v->empty() || *v == "auto" || *v == "none" || v->find('%') != std::string_view::npos) return std::nullopt;
  return parse_len(*v, fs);
}

// Collects the words with the same arguments as `inline_rule`, so a line that differs between two
// dumps points at the word that changed the measured width. Appends to `out` without clearing it.
void word_signatures(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer, float parent_fs,
                     std::vector<std::string>& out) {
  std::vector<InlineWord> words;
  bool pending = false;
  collect_words(box, {styles, measurer}, {box.node, parent_fs}, {words, pending});
  for (const auto& w : words) {
    out.push_back(debug_quoted(first_chars(w.text, 24)) + " w=" + num(w.width) + " fs=" + num(w.font_size) +
                  " tight=" + (w.glued ? "true" : "false") + " node=" + debug_opt_node(w.node) +
                  " ib=" + (w.atomic ? "true" : "false"));
  }
}

void write_err(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

// A fresh uncached value with the memo bypassed; `truncated` tells whether the
// depth bound cut the computation short.
float fresh_value(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer, float parent_fs,
                  bool& truncated) {
  // The earlier bypass setting is put back rather than set to false, so a call made while the
  // bypass is already on does not switch it off for its caller. The bypass also reaches the
  // descendants, since their widths go through `memoised_width` too; otherwise a stale child value
  // would leak into the fresh one.
  bool saved = layout_state().intrinsic_bypass;
  layout_state().intrinsic_bypass = true;
  float v = 0.0f;
  truncated = detail::runs_truncated([&] { v = max_content_width_uncached(box, styles, measurer, parent_fs); });
  layout_state().intrinsic_bypass = saved;
  return v;
}

}  // namespace

// Flattens the children into `out` in document order, looking through anonymous wrappers and
// counting captions instead of listing them. Children [wrapper[caption, A], B] give out = [A, B]
// and captions + 1. Both outputs are added to, so the caller starts them empty and at zero.
void split_captions(const LayoutBox& box, const StyleMap& styles, std::vector<const LayoutBox*>& out,
                    std::size_t& captions) {
  std::vector<const LayoutBox*> stack;
  const auto& kids = kids_of(box);
  // Pushed in reverse, so that the first child is popped first and the order of the document is
  // kept.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const LayoutBox* c = stack.back();
    stack.pop_back();
    const ComputedStyle* cs = style_for(styles, c->node);
    if (cs != nullptr && cs->display() == "table-caption") {
      ++captions;
      continue;
    }
    // A box with neither node nor text is only a wrapper: its children take its place on the
    // stack, and a caption inside it is still found.
    if (!c->node && !c->text) {
      const auto& gk = kids_of(*c);
      for (auto it = gk.rbegin(); it != gk.rend(); ++it) stack.push_back(&*it);
      continue;
    }
    out.push_back(c);
  }
}

// Tries the numbered rules in order, and the first one that yields a width returns it; a rule that
// cannot decide falls through to the next. The flex and block rules add a child's margins, borders
// and paddings around the width returned for it, so the result has to be a content width. Children
// are asked through `max_content_width`, so that their values come from the memo.
float max_content_width_uncached(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                                 float parent_fs) {
  detail::NestGuard nest;
  // Past the depth bound the answer is a plain 0, which is not a real measurement;
  // `memoised_width` finds this out through `runs_truncated` and keeps the result apart from whole
  // values.
  if (!nest.ok()) return 0.0f;
  const ComputedStyle* style = style_for(styles, box.node);
  const float fs = own_font_size(style, parent_fs);

  // 1. Table element: the table module's column widths in maximum mode.
  if (box.tag && *box.tag == "table") {
    const float sum = table::max_content_columns_width(box, styles, measurer, parent_fs, fs);
    // A sum of 0 means the columns gave no width, and the box is then measured by the rules below.
    if (sum > 0.0f) return sum;
  }

  // 2. Captions of a display:table box.
  if (style != nullptr && style->display() == "table") {
    std::vector<const LayoutBox*> collected;
    std::size_t captions = 0;
    split_captions(box, styles, collected, captions);
    // Only a table box that has captions is settled here, by its widest other child; the captions
    // themselves do not widen it. Without captions the fixed width and content rules still apply.
    if (captions > 0) {
      float best = 1.0f;
      for (const LayoutBox* c : collected) best = nmax(best, max_content_width(*c, styles, measurer, parent_fs));
      return best;
    }
  }

  // 3. Fixed width.
  if (style != nullptr && !box.natural_size) {
    auto wv = prop(style, "width");
    // A percentage has no base to resolve against while intrinsic sizes are being asked for, so it
    // is treated like "auto".
    if (wv && !wv->empty() && *wv != "auto" && wv->find('%') == std::string_view::npos) {
      // A width that does not parse or is negative is ignored, and the content decides.
      if (auto v = parse_len(*wv, fs); v && *v >= 0.0f) {
        float w = *v;
        // A border-box width includes padding and border, which the caller adds again, so they are
        // taken off here. With width 200px, paddings of 10 and borders of 1 on both sides, 200 -
        // 22 = 178 is left; the result stops at 0 when the edges are wider than the width.
        if (detail::prop_is(style, "box-sizing", "border-box")) {
          w = std::fmax(0.0f, w - (edge(style, "padding", "left", fs, 0.0f) + edge(style, "padding", "right", fs, 0.0f) +
                                   border_width(style, "left", fs) + border_width(style, "right", fs)));
        }
        // The minimum is applied after the maximum, so it wins when the two conflict: 178 with
        // max-width 150px and min-width 160px becomes 150, then 160.
        if (auto mx = unset_or_px(style, "max-width", fs)) w = nmin(w, *mx);
        if (auto mn = unset_or_px(style, "min-width", fs)) w = nmax(w, *mn);
        return w;
      }
    }
  }

  // A block-level replaced box (a blockified image, a flex item image): its
  // content width. The caller adds the box's own margins, borders and padding,
  // which the image word's width already holds.
  if (box.natural_size && box.box_type == BoxType::Block) {
    std::vector<InlineWord> words;
    bool pending = false;
    collect_words(box, {styles, measurer}, {box.node, parent_fs}, {words, pending});
    // Only a box that yields exactly one image word is answered here; anything else goes on to the
    // rules below.
    if (words.size() == 1 && words[0].image) return nmax(words[0].content_size.first, 0.0f);
  }

  // 4. Flex container.
  if (style != nullptr && (style->display() == "flex" || style->display() == "inline-flex")) {
    const bool row = is_row_direction(style);
    const float gap = flex_main_gap(style, row, fs);
    float acc = 0.0f;
    std::size_t count = 0;
    // A row adds its items up, a column takes the widest. Items of 50, 30 and 20 with a gap of 10
    // give 100 + 2 * 10 = 120 as a row and 50 as a column. Skipped children are not counted, so
    // they bring no gap either.
    for (const auto& c : kids_of(box)) {
      const ComputedStyle* cs = style_for(styles, c.node);
      if (skipped_flex_child(cs)) continue;
      float contrib = child_edge_sum(cs, fs) + max_content_width(c, styles, measurer, fs);
      acc = row ? acc + contrib : (count == 0 ? contrib : nmax(acc, contrib));
      ++count;
    }
    if (count > 0) {
      if (row) return nmax(acc + gap * static_cast<float>(count - 1), 1.0f);
      return nmax(acc, 1.0f);
    }
    // With no child left to count, the container is measured as a line of inline content.
    return inline_rule(box, styles, measurer, parent_fs);
  }

  // 5. Grid container: measured as inline content.
  if (style != nullptr && style->display() == "grid") return inline_rule(box, styles, measurer, parent_fs);

  // 6. Block or inline.
  bool any_block = false;
  // A single block-level child is enough to have the children measured one by one as stacked
  // lines; otherwise the whole content is one inline line.
  for (const auto& c : kids_of(box)) any_block = any_block || c.box_type == BoxType::Block;
  if (!any_block) return inline_rule(box, styles, measurer, parent_fs);

  // `mx` is the widest line seen so far, `run` the width of the floats currently standing side by
  // side. Floats of 100 and 80 followed by a block of 150 give run = 180 and a result of 180; if
  // the second float has "clear: both", the run restarts at 80 and the block's 150 wins.
  float mx = 1.0f;
  float run = 0.0f;
  for (const auto& c : kids_of(box)) {
    const ComputedStyle* cs = style_for(styles, c.node);
    if (detail::is_abs_or_fixed(cs)) continue;
    float contrib = child_edge_sum(cs, fs) + max_content_width(c, styles, measurer, fs);
    // Without a style there is no float or clear to read, so the box takes a line of its own and
    // ends the run of floats.
    if (cs == nullptr) {
      mx = nmax(nmax(mx, run), contrib);
      run = 0.0f;
      continue;
    }
    const bool floats = detail::is_float_lr(cs);
    auto clear = prop(cs, "clear");
    // A cleared box starts below the floats before it, so their run is closed before this box's
    // own width is counted.
    if (clear && (*clear == "left" || *clear == "right" || *clear == "both")) {
      mx = nmax(mx, run);
      run = 0.0f;
    }
    if (floats) {
      run += contrib;
      mx = nmax(mx, run);
    } else {
      mx = nmax(nmax(mx, run), contrib);
      run = 0.0f;
    }
  }
  return nmax(mx, run);
}

namespace {

// The memo of one intrinsic width (max-content or min-content): whole values
// and, apart, values cut short by the depth bound.
struct IntrinsicMemo {
  // Both tables are indexed by box_id and hold one entry per box, so a value for another parent
  // font size overwrites the one before. They are references into the layout state, not copies.
  std::vector<IntrinsicMemoEntry>& whole;
  std::vector<IntrinsicMemoEntry>& truncated;
  const char* what;  // "" for max-content, "min-content " for min-content (verification lines)
};

// `uncached(box, parent_fs)` through `memo`, keyed by box_id and the parent
// font size; under the verification switch a stored value is compared with a
// fresh one and a divergence is reported and mended.
template <typename Uncached>
float memoised_width(const IntrinsicMemo& memo, const LayoutBox& box, const StyleMap& styles,
                     const TextMeasurer& measurer, float parent_fs, Uncached&& uncached) {
  // Boxes with id 0 and fragments are computed afresh each time. The bypass is tested here because
  // recursive calls for children come back through this function, which is how it covers a whole
  // subtree.
  if (!intrinsic_memo_enabled() || box.box_id == 0 || box.fragment || layout_state().intrinsic_bypass) {
    return uncached(box, styles, measurer, parent_fs);
  }
  const std::uint32_t key = bits(parent_fs);
  const std::uint32_t id = box.box_id;
  // A truncated value is used only at the nesting depth that produced it, and only if no whole
  // value exists for the same font size; a whole value does not depend on depth and is preferred.
  if (id < memo.truncated.size() && memo.truncated[id].key == key && memo.truncated[id].truncated_depth == nest_depth() &&
      !(id < memo.whole.size() && memo.whole[id].key == key)) {
    // Reusing a cut value must mark the current computation as cut too, as computing it would have
    // done; without this an ancestor would store a width built on it as a whole value.
    detail::set_nest_truncated(true);
    return memo.truncated[id].value;
  }
  if (id < memo.whole.size() && memo.whole[id].key == key) {
    const float stored = memo.whole[id].value;
    if (!intrinsic_verify()) return stored;
    // With the bypass on, the children are recomputed as well; otherwise the fresh value could be
    // built from the very entries being checked.
    bool saved = layout_state().intrinsic_bypass;
    layout_state().intrinsic_bypass = true;
    float fresh = 0.0f;
    const bool truncated = detail::runs_truncated([&] { fresh = uncached(box, styles, measurer, parent_fs); });
    layout_state().intrinsic_bypass = saved;
    if (truncated) return stored;  // cut short by the depth bound: not comparable
    if (std::fabs(fresh - stored) > 0.01f) {
      layout_state().intrinsic_divergences += 1;
      // Only the first 40 divergences are printed, while the count goes on for the summary in
      // `report_intrinsic_divergences`.
      if (layout_state().intrinsic_divergences <= 40) {
        write_err("TOLVAR_VERIFY_INTRINSIC: " + std::string(memo.what) + "divergence box_id=" + std::to_string(id) +
                  " node=" + debug_opt_node(box.node) + " tag=" + debug_opt_text(box.tag) + " font=" +
                  num(parent_fs) + " cached=" + num(stored) + " fresh=" + num(fresh));
        // The descent reads the max-content table only, so it is skipped for min-content
        // divergences.
        if (intrinsic_dump() && memo.what[0] == '\0') report_stale_descendant(box, styles, measurer, parent_fs);
      }
      memo.whole[id] = IntrinsicMemoEntry{key, fresh};
    }
    return fresh;
  }
  float value = 0.0f;
  const bool truncated = detail::runs_truncated([&] { value = uncached(box, styles, measurer, parent_fs); });
  // A value cut short by the depth bound depends on where it was asked from:
  // it is kept for calls at the same depth only (without it, each level of a
  // nest deeper than the bound asked for every deeper level again).
  // (kept apart from whole values, so that the two do not push each other out).
  if (truncated && id < memo.truncated.size()) {
    // The depth is stored with the value, and the lookup above compares it. Ids past the end of
    // the table are simply not stored.
    memo.truncated[id] = IntrinsicMemoEntry{key, value, nest_depth()};
  } else if (!truncated && id < memo.whole.size()) {
    memo.whole[id] = IntrinsicMemoEntry{key, value};
  }
  // Records what the box looked like when its value was stored, so that `report_stale_descendant`
  // can later show what has changed since. Truncated and min-content values leave no record.
  if (intrinsic_dump() && !truncated && memo.what[0] == '\0') {
    IntrinsicSig sig;
    sig.box = intrinsic_signature(box);
    word_signatures(box, styles, measurer, parent_fs, sig.words);
    layout_state().intrinsic_sigs[id] = std::move(sig);
  }
  return value;
}

float min_content_width_uncached(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                                 float parent_fs);
// `own_width` false ignores the definite width of this box alone; its children are asked through
// `min_content_width` and still honour theirs.
float min_content_width_walk(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                             float parent_fs, bool own_width);

}  // namespace

float max_content_width(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                        float parent_fs) {
  // The recursion alternates between the two functions: the uncached one asks for each child
  // through this one, so every level gets its own memo entry.
  return memoised_width(IntrinsicMemo{layout_state().intrinsic_memo, layout_state().intrinsic_truncated_memo, ""}, box, styles, measurer,
                        parent_fs, max_content_width_uncached);
}

// Goes past the memo for this box, because the min-content table holds values that honour the
// box's own width and the two would mix under one key. The children's values still come from the
// memo.
float content_min_content_width(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                                float parent_fs) {
  return min_content_width_walk(box, styles, measurer, parent_fs, false);
}

// Nested grids and flex containers ask every level for the min-content width
// of the whole subtree below it: without the memo a nest n deep took n^2 / 2
// walks.
float min_content_width(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                        float parent_fs) {
  return memoised_width(IntrinsicMemo{layout_state().intrinsic_min_memo, layout_state().intrinsic_min_truncated_memo, "min-content "}, box, styles,
                        measurer, parent_fs, min_content_width_uncached);
}

namespace {

float min_content_width_uncached(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                                 float parent_fs) {
  return min_content_width_walk(box, styles, measurer, parent_fs, true);
}

// Takes the first answer of four: the box's definite width, the sum of a row flex container, the
// widest block-level child, and last the longest unbreakable run of words.
float min_content_width_walk(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                             float parent_fs, bool own_width) {
  detail::NestGuard nest;
  if (!nest.ok()) return 0.0f;
  const ComputedStyle* style = style_for(styles, box.node);
  if (style != nullptr && own_width) {
    if (auto w = definite_width(*style)) return *w;
  }
  // Empty for anything but a row flex container with at least one counted child; a column
  // container therefore goes on to the widest-child rule below.
  if (auto f = flex_row_min_content(box, styles, measurer, parent_fs)) return *f;

  const float fs = own_font_size(style, parent_fs);
  float best = 0.0f;
  for (const auto& c : kids_of(box)) {
    const ComputedStyle* cs = style_for(styles, c.node);
    if (cs == nullptr || detail::is_abs_or_fixed(cs)) continue;
    std::string_view d = cs->display();
    // Inline-level children are passed over here; their words are measured only if no block-level
    // child gives a positive width.
    if (!(d == "block" || d.starts_with("table") || d == "flex" || d == "grid" || d == "list-item")) continue;
    float contrib;
    // The child's definite border-box width already includes padding and border, so only the
    // margins are added. A width of 100 with paddings of 10 and margins of 5 on each side
    // contributes 110; adding all edges would give 130.
    if (detail::prop_is(cs, "box-sizing", "border-box") && definite_width(*cs)) {
      contrib = edge(cs, "margin", "left", fs, 0.0f) + edge(cs, "margin", "right", fs, 0.0f) +
                min_content_width(c, styles, measurer, fs);
    } else {
      contrib = child_edge_sum(cs, fs) + min_content_width(c, styles, measurer, fs);
    }
    best = nmax(best, contrib);
  }
  if (best > 0.0f) return best;

  std::vector<InlineWord> words;
  bool pending = false;
  collect_words(box, {styles, measurer}, {box.node, parent_fs}, {words, pending});
  if (words.empty()) return 0.0f;
  const BreakAnalysis ba = inline_break_analysis(words, measurer);
  // As in line breaking, a "nowrap" word keeps to the word before it unless
  // it starts a nowrap run after wrapping text.
  auto nowrap = [&](std::size_t i) {
    return detail::prop_is(style_for(styles, words[i].node), "white-space", "nowrap");
  };
  // `run` is the width of the piece being built, `r` the widest finished one. A wrapping word of
  // 30 followed by two nowrap words of 40 and 50 with a gap of 5 breaks before the 40 only, so the
  // pieces are 30 and 40 + 5 + 50 = 95, and the result is 95.
  float r = 0.0f, run = words[0].width;
  for (std::size_t k = 1; k < words.size(); ++k) {
    const InlineWord& w = words[k];
    const bool opportunity = ba.break_before[k] && (!nowrap(k) || !nowrap(k - 1));
    // A hard break ends the piece even between two nowrap words, where an ordinary opportunity is
    // ignored.
    if (w.hard_break || opportunity) {
      r = nmax(r, run);
      run = w.width;
    } else {
      // The gap counts only inside a piece; at a break it is dropped, as the next piece starts
      // with the bare word width.
      run += (w.glued ? 0.0f : w.gap(measurer)) + w.width;
    }
  }
  // The last piece has no break after it and so has not yet been compared with `r`.
  return nmax(nmax(r, run), 0.0f);
}

}  // namespace

// Adds the items' min-content widths, their edges and the gaps between them: items of 40 and 60
// with a gap of 8 give 108. It and `min_content_width_walk` call each other through
// `min_content_width`; the depth bound is kept by the walk, as this function has no guard of its
// own.
std::optional<float> flex_row_min_content(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                                          float parent_fs) {
  const ComputedStyle* style = style_for(styles, box.node);
  if (style == nullptr) return std::nullopt;
  std::string_view d = style->display();
  if (d != "flex" && d != "inline-flex") return std::nullopt;
  if (auto fd = prop(style, "flex-direction"); fd && fd->starts_with("column")) return std::nullopt;
  const float fs = own_font_size(style, parent_fs);
  const float gap = flex_main_gap(style, true, fs);
  float sum = 0.0f;
  std::size_t count = 0;
  for (const auto& c : kids_of(box)) {
    const ComputedStyle* cs = style_for(styles, c.node);
    if (skipped_flex_child(cs)) continue;
    sum += child_edge_sum(cs, fs) + min_content_width(c, styles, measurer, fs);
    ++count;
  }
  // Besides handing an empty container back to the caller's other rules, this keeps the unsigned
  // `count - 1` below from wrapping around.
  if (count == 0) return std::nullopt;
  return nmax(sum + gap * static_cast<float>(count - 1), 0.0f);
}

float flex_probe_height(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                        std::optional<float> cb_height, float avail_width, float parent_fs) {
  auto probe = [&] {
    // Layout writes its results into the box it is given, so the probe works on a copy and the
    // real box keeps its geometry.
    LayoutBox copy = box;
    layout_block(copy, {styles, measurer}, {.avail_width = avail_width, .height = cb_height, .parent_font_size = parent_fs});
    return copy.rect.height;
  };
  if (!flex_probe_memo_enabled() || box.box_id == 0 || box.fragment) return probe();
  // The width bits fill the upper half and the height bits the lower. A missing height is written
  // as 0xFFFFFFFF, which is a NaN pattern, so no numeric height, 0 included, can be mistaken for
  // it.
  const std::uint64_t key =
      (static_cast<std::uint64_t>(bits(avail_width)) << 32) | (cb_height ? bits(*cb_height) : 0xFFFFFFFFu);
  const std::uint32_t id = box.box_id;
  if (id < layout_state().flex_probe_memo.size() && layout_state().flex_probe_memo[id].key == key) {
    const float stored = layout_state().flex_probe_memo[id].value;
    // Under the verification switch the probe runs again on every hit, and the fresh height is the
    // one returned.
    if (!flex_probe_verify()) return stored;
    const float fresh = probe();
    if (std::fabs(fresh - stored) > 0.01f) {
      write_err("TOLVAR_VERIFY_FLEX_PROBE: divergence box_id=" + std::to_string(id) +
                " node=" + debug_opt_node(box.node) +
                " tag=" + debug_opt_text(box.tag) + std::string(22, ' ') + "w=" + num(avail_width) +
                " cached=" + num(stored) + " fresh=" + num(fresh));
    }
    return fresh;
  }
  float h = 0.0f;
  const bool truncated = detail::runs_truncated([&] { h = probe(); });
  // A height cut short by the depth bound depends on where it was asked from, and this memo has no
  // separate table for such values, so it is not kept.
  if (!truncated && id < layout_state().flex_probe_memo.size()) layout_state().flex_probe_memo[id] = FlexProbeMemoEntry{key, h};
  return h;
}

// Describes the direct children only, each by id, box type and the start of its text, its tag or
// "-". A change deeper down does not show here, which is why the stale report walks down to the
// box concerned first.
std::string intrinsic_signature(const LayoutBox& box) {
  std::string out = "src=";
  out += box.extra_children ? "Some(" + std::to_string(box.extra_children->size()) + ")" : std::string("None");
  out += " kids=[";
  bool first = true;
  for (const auto& c : kids_of(box)) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(c.box_id) + ":" + std::string(box_type_name(c.box_type)) + ":";
    if (c.text) {
      out += first_chars(*c.text, 16);
    } else if (c.tag) {
      out += *c.tag;
    } else {
      out += "-";
    }
  }
  return out + "]";
}

// Follows the first stale child at each level until a box has no stale child left. That box is
// reported as the root cause: its own stored value is wrong although no child's stored value was
// found to differ.
void report_stale_descendant(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                             float parent_fs) {
  const std::uint32_t key = bits(parent_fs);
  const LayoutBox* cur = &box;
  int depth = 0;
  bool stopped = false;
  while (!stopped) {
    const LayoutBox* stale = nullptr;
    for (const auto& c : cur->children) {
      if (c.box_id == 0 || c.fragment || c.box_id >= layout_state().intrinsic_memo.size()) continue;
      // An entry stored for another parent font size cannot be compared with a value computed for
      // this one, so the child is passed over.
      if (layout_state().intrinsic_memo[c.box_id].key != key) continue;
      bool truncated = false;
      const float fresh = fresh_value(c, styles, measurer, parent_fs, truncated);
      const float stored = layout_state().intrinsic_memo[c.box_id].value;
      // Written as a negated test so that a NaN difference counts as not stale.
      if (truncated || !(std::fabs(fresh - stored) > 0.01f)) continue;
      // Bounds the report to 64 printed levels; a further stale child ends the walk, and the box
      // reached so far is named.
      if (depth == 64) {
        stopped = true;
        break;
      }
      std::string text = c.text ? debug_quoted(first_chars(*c.text, 24)) : std::string("None");
      write_err("  stale descendant depth=" + std::to_string(depth) + " id=" + std::to_string(c.box_id) +
                " node=" + debug_opt_node(c.node) + " tag=" + debug_opt_text(c.tag) + " type=" +
                std::string(box_type_name(c.box_type)) + " kids=" + std::to_string(c.children.size()) + " src=" +
                (c.extra_children ? "Some(" + std::to_string(c.extra_children->size()) + ")" : std::string("None")) +
                " text=" + text + " cached=" + num(stored) + " fresh=" + num(fresh));
      ++depth;
      stale = &c;
      break;
    }
    if (stopped || stale == nullptr) break;
    cur = stale;
    if (cur->children.empty()) break;
  }
  write_err("  ROOT CAUSE box id=" + std::to_string(cur->box_id) + " node=" + debug_opt_node(cur->node) +
            " tag=" + debug_opt_text(cur->tag) + " type=" + std::string(box_type_name(cur->box_type)));
  auto it = layout_state().intrinsic_sigs.find(cur->box_id);
  // A record exists only if the dump switch was on when the value was stored.
  if (it == layout_state().intrinsic_sigs.end()) {
    write_err("    (no store record)");
    return;
  }
  write_err("    at store: " + it->second.box);
  write_err("    now:      " + intrinsic_signature(*cur));
  std::vector<std::string> now;
  word_signatures(*cur, styles, measurer, parent_fs, now);
  const auto& then = it->second.words;
  // Words are compared by position, so one inserted at the front shifts the rest: then [a, b] and
  // now [x, a, b] report words 0 and 1 as changed and word 2 as new.
  for (std::size_t j = 0; j < then.size(); ++j) {
    if (j < now.size()) {
      if (then[j] != now[j]) {
        write_err("    word[" + std::to_string(j) + "] CHANGED");
        write_err("      then " + then[j]);
        write_err("      now  " + now[j]);
      }
    } else {
      write_err("    word[" + std::to_string(j) + "] GONE  then " + then[j]);
    }
  }
  for (std::size_t j = then.size(); j < now.size(); ++j) {
    write_err("    word[" + std::to_string(j) + "] NEW   now  " + now[j]);
  }
}

// Sizes the tables so that ids 1 to `box_count` index them directly, slot 0 standing for boxes
// without an id. Run it before measuring a new set of boxes: old entries are matched by id and key
// alone and would be taken for the new boxes' values. Lookups test just the key, so a default
// entry must hold one that no real input produces.
void reset_intrinsic_memos(std::size_t box_count) {
  layout_state().intrinsic_memo.assign(box_count + 1, IntrinsicMemoEntry{});
  layout_state().intrinsic_truncated_memo.assign(box_count + 1, IntrinsicMemoEntry{});
  layout_state().intrinsic_min_memo.assign(box_count + 1, IntrinsicMemoEntry{});
  layout_state().intrinsic_min_truncated_memo.assign(box_count + 1, IntrinsicMemoEntry{});
  layout_state().flex_probe_memo.assign(box_count + 1, FlexProbeMemoEntry{});
  detail::reset_layout_memos(box_count);
}

// Resetting the count also restarts the limit of 40 printed divergences for the next pass.
void report_intrinsic_divergences() {
  if (!intrinsic_verify()) return;
  std::uint64_t n = layout_state().intrinsic_divergences;
  layout_state().intrinsic_divergences = 0;
  if (n != 0) write_err("TOLVAR_VERIFY_INTRINSIC: " + std::to_string(n) + " divergences in the previous pass");
}

}  // namespace core_layout::block
