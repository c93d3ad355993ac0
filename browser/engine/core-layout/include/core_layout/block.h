#pragma once
// Block and inline layout: `layout_block`, the one recursive entry of layout,
// with block flow and margin collapsing, floats and clearance, inline content
// (words, line breaking, line boxes, text overflow and line clamping, atomic
// inlines and image words) and the intrinsic sizes that shrink-to-fit boxes,
// floats and the other layout modes ask for.
//
// Everything runs on the caller's thread; the per-page state lives in the
// thread's layout state (src/layout_internal.h). Lengths are CSS px in f32, page
// coordinates, y growing downwards.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_css/computed_style.h"
#include "core_layout/font_registry.h"
#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"

namespace core_layout::block {

using core_css::cascade::ComputedStyle;

// Computed styles of a document by node key (node index, or a pseudo-element key),
// as the cascade returns them.
using StyleMap = core_layout::StyleMap;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// One placed float.
struct FloatEntry {
  float top = 0.0f;     // page y of the float's margin-box top
  float bottom = 0.0f;  // top + margin-box height
  float width = 0.0f;   // content width used for placement (no padding, border, margin)
  bool right = false;   // "float: right"
  // Page x of the margin-box edge that faces the content (a left float's right
  // edge, a right float's left edge), when the float was placed by block flow:
  // floats beside one another need not be packed from the container's edge.
  bool has_edge = false;
  float edge = 0.0f;

  friend bool operator==(const FloatEntry&, const FloatEntry&) = default;
};

// Enclosing decorated inline elements recorded per word.
inline constexpr std::size_t MAX_OUTER_DECORATED = 4;

// The laid-out box of an atomic word and its margin-box height, held apart
// from the word: most words are text, and a box held in place made every word
// as large as a box (a 2 MB page of words held hundreds of MB of word lists).
// The box is shared (with the layout memo and with copies of the word) until
// it is written to or placed on a line: each level of nested inline blocks
// copied every deeper level again each time its words were collected.
class AtomicSlot {
 public:
  AtomicSlot() = default;

  bool has_value() const { return box_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const LayoutBox& box() const { return *box_; }
  float margin_box_height() const { return margin_box_height_; }
  // The box, copied first when it is shared.
  LayoutBox& mutable_box();
  // The box to place on a line: moved out when no one else holds it (a
  // moved-from box stays behind), copied otherwise. `copied` counts the boxes
  // of a copy.
  LayoutBox take(std::uint64_t& copied);
  void emplace(LayoutBox box, float margin_box_height) {
    box_ = std::make_shared<LayoutBox>(std::move(box));
    margin_box_height_ = margin_box_height;
  }
  void share(std::shared_ptr<const LayoutBox> box, float margin_box_height) {
    box_ = std::move(box);
    margin_box_height_ = margin_box_height;
  }
  void reset() { box_.reset(); }

 private:
  std::shared_ptr<const LayoutBox> box_;
  float margin_box_height_ = 0.0f;
};

// One item of inline content: a word of text, a spacer, a forced break, an
// image or an atomic inline box already laid out at the origin.
struct InlineWord {
  std::optional<std::uint64_t> node;       // whose computed style applies
  std::optional<std::uint64_t> inline_cb;  // copy of the generating box's inline_cb
  std::string text;                        // empty but for text words
  std::pair<float, float> content_size{0.0f, 0.0f};  // image words: used content size
  // Present exactly for image words; the inner value is the box's `replaced`.
  std::optional<std::optional<std::string>> image;
  std::optional<float> baseline;  // atomic words: margin-box top to baseline
  // Image words: margins and insets (padding + border), left, right, top, bottom.
  float margins[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float insets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::optional<Image> pixels;  // image words: the box's first image, shared
  // Atomic words and positioned placeholders: the laid-out box and its margin-box height.
  AtomicSlot atomic;
  FontFamily family = FontFamily::sans();  // the family of the word's style (for every kind)
  float word_spacing = 0.0f;
  float font_size = 0.0f;
  // The font of the collapsible space before the word when an earlier text
  // held it ("in the <code>x</code>": the space is the outer text's, not
  // the code's); absent: the word's own font.
  struct SpaceFont {
    FontFamily family = FontFamily::sans();
    float font_size = 0.0f;
    float word_spacing = 0.0f;
  };
  std::optional<SpaceFont> space_font;
  float width = 0.0f;  // advance on the line
  bool nbsp_start = false;
  bool nbsp_end = false;
  bool broken_image = false;
  bool baseline_at_bottom = false;
  bool is_img = false;
  bool hard_break = false;    // a line must end before this word
  bool glued = false;         // no space between the previous word and this one
  bool space_before = false;  // a break opportunity precedes this word
  std::uint8_t float_side = 2;  // image words: 0 left, 1 right, 2 not floated
  // Enclosing inline elements (innermost first, at most MAX_OUTER_DECORATED)
  // other than `node` that paint a background or border behind this word.
  std::vector<std::uint64_t> outer_decorated;

  // A content word (text, image or atomic box) as opposed to a spacer or break.
  bool is_content() const { return !text.empty() || image.has_value() || atomic.has_value(); }

  // The width of the space before the word (when it is not glued), in the
  // font of the text that held the space.
  float gap(const TextMeasurer& measurer) const {
    if (space_font) return measurer.space_width(space_font->family, space_font->font_size) + space_font->word_spacing;
    return measurer.space_width(family, font_size) + word_spacing;
  }
};

// Break opportunities and unbreakable run widths of a word list.
struct BreakAnalysis {
  std::vector<bool> break_before;  // a line may break between word k-1 and word k
  std::vector<float> run_width;    // width of the unbreakable run that starts at word k
};

// Counters of the layout statistics switch.
struct LayoutStats {
  std::uint64_t calls = 0;
  std::uint64_t collect_words = 0;
  std::vector<std::uint32_t> per_box;  // layout_block calls by box_id
};

struct IntrinsicMemoEntry {
  std::uint32_t key = 0xFFFFFFFFu;  // bits of the parent font size
  float value = 0.0f;               // max-content (or min-content) width
  // -1, or the nesting depth the value was asked at when the depth bound cut
  // it short (such a value stands only for a call at that same depth).
  int truncated_depth = -1;
};

struct FlexProbeMemoEntry {
  std::uint64_t key = ~std::uint64_t{0};  // low: bits of the cb height (or all ones), high: bits of the width
  float value = 0.0f;                     // probe height
};

// What dump mode records when a max-content width is stored.
struct IntrinsicSig {
  std::string box;                 // intrinsic_signature of the box
  std::vector<std::string> words;  // signature of every collected word
};

// ---------------------------------------------------------------------------
// Process-wide switches (read once; "set" when the variable exists at all)
// ---------------------------------------------------------------------------

bool layout_guard_on();           // TOLVAR_LAYOUT_GUARD
bool layout_stats_on();           // TOLVAR_LAYOUT_STATS
bool intrinsic_memo_enabled();    // not TOLVAR_NO_INTRINSIC_MEMO
bool intrinsic_verify();          // TOLVAR_VERIFY_INTRINSIC
bool intrinsic_dump();            // TOLVAR_VERIFY_INTRINSIC_DUMP
bool flex_probe_memo_enabled();   // not TOLVAR_NO_FLEX_PROBE_MEMO
bool flex_probe_verify();         // TOLVAR_VERIFY_FLEX_PROBE

// ---------------------------------------------------------------------------
// Depth bound
// ---------------------------------------------------------------------------

// Layout and the intrinsic-size walks recurse down the box tree. To keep any
// document from exhausting the thread's stack, they descend at most this many
// nested levels (counted over layout_block, the intrinsic-size walks, word
// collection and top-margin collapsing together), and never while less than
// STACK_RESERVE bytes (a quarter of a smaller stack) of the thread's stack are
// left (about 1.5 KiB are used per
// tree level in an optimised build, so 600 levels fit in 1 MiB). A box reached
// below the bound is not laid out (its rect becomes a zero-size box at its
// margin-box origin, its edges zero, its subtree untouched) and measures as
// empty. Real pages stay far above it.
inline constexpr int MAX_NEST_DEPTH = 600;
inline constexpr std::size_t STACK_RESERVE = 256 * 1024;

// Inline blocks (inline-flex, inline-grid) inside more than this many inline
// block ancestors are laid out without their content, as empty boxes of their
// own size. A nest that deep reaches the depth bound along some paths of the
// measurements above it and not along others, and each level was measured
// again from every depth (minutes for 300 levels); this bound is the same
// along every path.
inline constexpr int MAX_INLINE_BLOCK_NEST = 200;
// The same for inline blocks deeper than this in the box tree (blocks inside
// inline blocks reach the depth bound with fewer inline block levels), once
// the tree's depths are known (set_box_tree_depths).
inline constexpr std::size_t MAX_INLINE_BLOCK_TREE_DEPTH = 250;
// Records the box-tree depth of every box of `root` by box_id for the bound
// above (the driver's layout does so for each tree it builds).
void set_box_tree_depths(const LayoutBox& root, std::size_t largest_box_id);
// Whether an inline block was cut at MAX_INLINE_BLOCK_NEST on this thread
// since the last call (which clears it).
bool take_inline_blocks_cut();

// The text of one block's inline content is laid out up to this many words;
// the words past it are left out. Every word costs about a kilobyte on its way
// through layout and paint, and a single text node of tens of megabytes would
// otherwise take gigabytes; real paragraphs stay far below.
inline constexpr std::size_t MAX_INLINE_WORDS = 400000;
// Whether text was left out at MAX_INLINE_WORDS on this thread since the last
// call (which clears it).
bool take_inline_words_cut();

// An item of a wrapping flex container is laid out in a frame of its own, so
// one layout serves every place it is asked for, except when an out-of-flow
// box inside it takes its containing block from outside the item: then the
// layout depends on the place. Nested wrapping containers ask for the item at
// ever more places (doubling per level). Once a layout of the document has
// made MAX_FLEX_ITEM_LAYOUTS flex item layouts in all, an item laid out more
// than MAX_PLACED_FLEX_ITEM_LAYOUTS times takes a layout made at another place,
// its out-of-flow boxes moved with the item (so placed wrongly by the
// difference). The first pass of a wrapping container only measures and
// takes layouts from any place, so a nest lays each level out in place once:
// 22 levels beside paragraphs and hundreds of one-line levels stay exact and
// below the bound (real pages nest a dozen or so flex levels; 32,768 layouts
// take a fraction of a second).
inline constexpr std::uint32_t MAX_PLACED_FLEX_ITEM_LAYOUTS = 8;
inline constexpr std::uint32_t MAX_FLEX_ITEM_LAYOUTS = 32768;
// Whether an item was past that bound on this thread since the last call
// (which clears it).
bool take_flex_items_moved();

// The current nesting count of this thread and whether the bound was hit since
// the counter was last reset (used to keep truncated values out of the memos).
int nest_depth();
bool nest_truncated();

// ---------------------------------------------------------------------------
// Block layout frame
// ---------------------------------------------------------------------------

// The style of a box: `node`'s entry, else `style_node`'s, else none.
const ComputedStyle* box_style(const LayoutBox& box, const StyleMap& styles);
// The entry of `key` in the map, or none.
const ComputedStyle* style_for(const StyleMap& styles, std::optional<std::uint64_t> key);
// The trimmed value of a property, or none.
std::optional<std::string_view> prop(const ComputedStyle* style, std::string_view name);

// What stays the same through one layout: the computed styles and the text
// measurer.
struct LayoutContext {
  const StyleMap& styles;
  const TextMeasurer& measurer;
};

// No floats to flow around.
inline const std::vector<FloatEntry> NO_FLOATS{};

// What a parent hands the box it lays out: where the box's margin box starts
// (page x, y), the width available to it, the containing block's height when
// definite, the floats of the enclosing formatting context that its content
// flows around, and the font size its own font-size resolves against.
struct ContainingBlock {
  float x = 0.0f;
  float y = 0.0f;
  float avail_width = 0.0f;
  std::optional<float> height{};
  const std::vector<FloatEntry>& floats = NO_FLOATS;
  float parent_font_size = 16.0f;
};

// Lays out `box` and its subtree in place, its margin box at (cb.x, cb.y).
void layout_block(LayoutBox& box, const LayoutContext& ctx, const ContainingBlock& cb);

// The entry for table cells (the caller hands no containing-block height and no
// floats); a td/th spanning two or more columns fills the width it is given.
void layout_block_at(LayoutBox& box, const LayoutContext& ctx, const ContainingBlock& cb);


// max-width then min-width applied to a content width chosen by float or
// out-of-flow placement.
float clamp_used_width(const ComputedStyle* style, float width, float font_size, float percent_base);

// ---------------------------------------------------------------------------
// Block flow and margin collapsing
// ---------------------------------------------------------------------------

// Moves the box and every descendant (through `children`).
void offset_subtree(LayoutBox& box, float dx, float dy);
// Moves a subtree down by dy, except fixed boxes and absolute boxes without a
// positioned ancestor inside the moved subtree.
void offset_inflow_subtree(LayoutBox& box, const StyleMap& styles, bool positioned_ancestor, float dy);

bool establishes_bfc(const ComputedStyle* style, const LayoutBox& box);
bool establishes_bfc_for_margins(const ComputedStyle* style, const LayoutBox& box);
bool collapses_with_parent(const ComputedStyle* style);
bool is_self_collapsing(const LayoutBox& box, const ComputedStyle* style);
// Index of the first in-flow, non-floating child, or none.
std::optional<std::size_t> first_inflow_child(const std::vector<LayoutBox>& children, const StyleMap& styles);
// The top margin the box presents to its parent after collapsing with its first children.
float collapsed_top_margin(const LayoutBox& box, const StyleMap& styles, float used_font_size, float avail_width);

// ---------------------------------------------------------------------------
// Inline content
// ---------------------------------------------------------------------------

// Where collected words go: the list, and whether a collapsible space waits
// before the next word.
struct WordSink {
  std::vector<InlineWord>& words;
  bool& pending_space;
};
// A direct child of the box whose words are collected (a block among them
// adds no margin, border or padding spacers), or a box deeper down.
enum class WordLevel { Top, Nested };
// What inline content takes from the box around it when its words are collected.
struct WordParent {
  std::optional<std::uint64_t> style_node;  // whose style applies to a box without one
  float font_size = 16.0f;                  // the font size its own font-size resolves against
  WordLevel level = WordLevel::Top;
};

// Appends the inline words of `box` and its subtree to `out`.
void collect_words(const LayoutBox& box, const LayoutContext& ctx, const WordParent& parent, WordSink out);

BreakAnalysis inline_break_analysis(const std::vector<InlineWord>& words, const TextMeasurer& measurer);

// text-transform: "uppercase", "lowercase", "capitalize"; anything else copies.
std::string transform_case(std::string_view text, std::optional<std::string_view> transform);

// The used line height of a style for a font (`family` absent: no font known).
float resolve_line_height_with(const ComputedStyle* style, const TextMeasurer& measurer,
                               std::optional<FontFamily> family, bool exact, float font_size);

// The style whose line-height a text word takes: its own element's (an
// inline element's line-height sizes its own boxes), else the block's.
const ComputedStyle* word_line_style(const InlineWord& word, const ComputedStyle* own_style, const StyleMap& styles);

// Distance from the top of the word's line-height box to its baseline.
// The part of a text box of line height `lh` above its baseline: the font's
// ascent and descent rounded to whole pixels make the content area, and the
// half leading above it is rounded down to a whole pixel (the rest goes
// below), so baselines of lines sit a whole number of pixels below the line
// top as in other browsers.
float text_above(const TextMeasurer& measurer, FontFamily family, float size, float lh);
float word_ascent(const InlineWord& word, const ComputedStyle* own_style, const StyleMap& styles,
                  const TextMeasurer& measurer, bool exact);

// The longest prefix of `text`, in whole characters, whose `text_width` (not
// bold, `family`, `size`) is at most `limit`: (byte length, measured width).
// Measures O(log n) prefixes; prefix widths are taken to grow with length.
std::pair<std::size_t, float> fitting_prefix(std::string_view text, const TextMeasurer& measurer,
                                             FontFamily family, float size, float limit);

// ---------------------------------------------------------------------------
// Intrinsic sizes (content-box widths)
// ---------------------------------------------------------------------------

float max_content_width(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                        float parent_font_size);
float max_content_width_uncached(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                                 float parent_font_size);
float min_content_width(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                        float parent_font_size);
// The min-content width of the box's content, as if its own `width` were auto
// (a table cell's px width does not hide what its content needs).
float content_min_content_width(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                                float parent_font_size);
std::optional<float> flex_row_min_content(const LayoutBox& box, const StyleMap& styles,
                                          const TextMeasurer& measurer, float parent_font_size);
// Content height of a copy of the box laid out at the given width.
float flex_probe_height(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                        std::optional<float> cb_height, float avail_width, float parent_font_size);
std::string intrinsic_signature(const LayoutBox& box);
void report_stale_descendant(const LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                             float parent_font_size);
// Children of a display:table box that are not captions (anonymous children
// walked through); `captions` counts the captions left out.
void split_captions(const LayoutBox& box, const StyleMap& styles, std::vector<const LayoutBox*>& out,
                    std::size_t& captions);

// Sizes both memos (and the grid-measuring and atomic-inline layout memos) to
// `box_count` + 1 empty entries (called after every box-tree build).
void reset_intrinsic_memos(std::size_t box_count);
// Reads and zeroes the divergence count; writes the per-pass line when it was
// not 0 (only while TOLVAR_VERIFY_INTRINSIC is set).
void report_intrinsic_divergences();

}  // namespace core_layout::block
