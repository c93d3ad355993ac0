// Box-tree construction. The document is walked with an explicit stack of
// frames (one per element whose children are being built, one per
// display:contents element being flattened), so nesting depth never reaches the
// call stack. The order of the per-element steps: style, counters, node kind,
// skipped tags, box type, the box, positioning, table-cell spans, replaced
// elements, the children's white-space mode, child flags, ::before, children,
// details marker, ::after, list numbering, inline-to-block promotion, hoisting
// of anchored absolutely positioned boxes, inline containing block, first
// letter.
#include "core_layout/box_tree.h"

#include <atomic>
#include <cstdio>
#include "core_base/block_stack.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/computed_style.h"
#include "core_layout/generated.h"
#include "core_layout/replaced.h"
#include "text_util.h"

namespace core_layout {

using core_css::cascade::ComputedStyle;
using core_dom::Document;
using core_dom::NodeId;
using detail::trim;

namespace {

thread_local IntrinsicSizes INTRINSIC_SIZES;
// Set by begin_box when the depth limit leaves content out. It is per thread, so take_box_tree_cut
// has to run on the thread that built the tree.
thread_local bool BOX_TREE_CUT = false;
// Unlike the two thread-local values above, the hook is shared by all threads, hence the atomic.
std::atomic<BoxTreeBuiltHook> BOX_TREE_BUILT_HOOK{nullptr};

// These elements get no box whatever their display value says, since begin_box tests the tag
// before it looks at the box type.
bool is_skipped_tag(std::string_view t) {
  return t == "head" || t == "meta" || t == "link" || t == "base" || t == "style" || t == "title" ||
         t == "script" || t == "template" || t == "noscript";
}

// The entries must stay in lower case, because is_icon_font lowers the family before searching for
// them.
constexpr std::string_view ICON_FONTS[] = {"material icons", "material symbols", "font awesome", "fontawesome",
                                           "glyphicon",      "ionicons",         "material-icons",
                                           "material-symbols"};

// A substring match over the whole family list, so "Material Icons Outlined", sans-serif matches
// too. begin_box leaves out the children of such elements, whose text is commonly a glyph name and
// not readable content.
bool is_icon_font(std::string_view family) {
  std::string lower = core_base::to_ascii_lower(family);
  for (std::string_view name : ICON_FONTS) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

// No style and an unset property both read as empty text, so callers can compare the result
// without further checks.
std::string_view prop_trimmed(const ComputedStyle* style, std::string_view name) {
  if (style == nullptr) return {};
  return trim(style->get(name).value_or(""));
}

// The decoder moves pos past each character. Empty text gives true, which is why deliver tests for
// emptiness separately.
bool is_all_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!core_base::is_white_space(core_base::decode_utf8_at(text, pos))) return false;
  }
  return true;
}

// A signed decimal integer: trimmed, optional sign, ASCII digits, no overflow.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  s = trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!core_base::is_ascii_digit(c)) return std::nullopt;
    // The magnitude may reach 2^63 so that INT64_MIN can be read. With v = 922337203685477580, a
    // final digit 8 passes because (2^63 - 8) / 10 equals v, while a 9 lowers the limit by one and
    // is refused.
    if (v > (9223372036854775808ull - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // INT64_MIN is returned directly because its magnitude does not fit a positive int64 that could
  // then be negated.
  if (negative) return v == 9223372036854775808ull ? INT64_MIN : -static_cast<std::int64_t>(v);
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// An absolutely or fixed positioned box with at least one inset.
bool is_anchored_abs(const LayoutBox& box, StyleMapRef styles) {
  // A box without a node, such as an anonymous one, has no position of its own and is never
  // hoisted itself.
  if (!box.node) return false;
  const ComputedStyle* style = styles.get(*box.node);
  if (style == nullptr) return false;
  std::string_view pos = prop_trimmed(style, "position");
  if (pos != "fixed" && pos != "absolute") return false;
  // One inset other than auto is enough, and "0" counts. With all four unset or auto the box stays
  // where the flow put it.
  for (std::string_view side : {"left", "right", "top", "bottom"}) {
    auto v = style->get(side);
    if (!v) continue;
    std::string_view t = trim(*v);
    if (!t.empty() && t != "auto") return true;
  }
  return false;
}

// Tells whether a box has nothing left to show once its children were hoisted away. Text or a
// natural size keeps it alive.
bool emptied(const LayoutBox& b) { return b.children.empty() && !b.text && !b.natural_size; }

// Ids follow document order from 1: a root holding A (with child a) and B gets root 1, A 2, a 3, B
// 4. Children are pushed in reverse so that the first one is popped first. The tree must not
// change during the walk, as the stack holds plain pointers into it.
void number_boxes(LayoutBox& root) {
  std::uint32_t next = 1;
  std::vector<LayoutBox*> stack{&root};
  while (!stack.empty()) {
    LayoutBox* b = stack.back();
    stack.pop_back();
    b->box_id = next++;
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
}

// ---------------------------------------------------------------------------
// The builder
// ---------------------------------------------------------------------------

struct Frame {
  enum class Kind : std::uint8_t {
    Root,      // the document's children, appended to an outside root box
    Capture,   // one node whose box is handed back (build_box)
    Sink,      // one child appended to an outside parent with flow rules (append_flow_child)
    Element,   // an element whose children are being built into `box`
    Contents,  // a display:contents element flattened into its owner's box
  };
  Kind kind = Kind::Element;
  LayoutBox box;  // Element
  NodeId node{};
  std::vector<NodeId> kids;
  // Index of the next entry of kids to build. The frame is finished when it reaches the end of the
  // list.
  std::size_t next = 0;
  WsMode mode = WsMode::Collapse;  // for the kids
  bool blockify = false;           // for the kids
  bool pending = false;            // Element: pending space of its child list
  bool inline_positioned = false;  // Element
  CounterGuard guard;              // Element
  std::size_t owner = 0;           // frame whose box (and pending flag) the kids go into
  LayoutBox* ext_parent = nullptr;  // Root, Sink
  bool* ext_pending = nullptr;      // Sink
};

class Builder {
 public:
  Builder(const Document& doc, StyleMapRef styles) : doc_(doc), styles_(styles), ink_(doc, styles) {}

  // A frame pushed here owns its own kids, so owner is the index it is about to occupy. Contents
  // frames bypass this function because they must keep their parent's owner.
  void push(Frame f) {
    f.owner = stack_.size();
    stack_.push_back(std::move(f));
  }
  void run();
  // Filled by deliver for a Capture frame, and left empty when the node produces no box.
  std::optional<LayoutBox> captured;

 private:
  // NoBox and Done are final, and Done has filled `out`. Pushed means the element waits on the
  // stack, and its box is delivered by run once its children are built.
  enum class Began { NoBox, Done, Pushed };

  // The owner is an Element or an outside-parent frame and never a Contents frame, since those
  // copy the owner of the frame above them. That is what makes ext_parent usable in the other
  // branch.
  LayoutBox& target(std::size_t owner) {
    Frame& o = stack_[owner];
    return o.kind == Frame::Kind::Element ? o.box : *o.ext_parent;
  }
  // Only Element and Sink frames have such a flag. deliver returns for Root and Capture before it
  // gets here.
  bool& pending(std::size_t owner) {
    Frame& o = stack_[owner];
    return o.kind == Frame::Kind::Element ? o.pending : *o.ext_pending;
  }
  void child_of(std::size_t fi, NodeId child);
  Began begin_box(NodeId node, WsMode mode, std::size_t parent_frame, LayoutBox& out);
  LayoutBox finish_element(Frame& f);
  void deliver(std::size_t fi, NodeId child, std::optional<LayoutBox> box);
  void append_pseudo(std::size_t owner, NodeId element, int kind, bool blockify);

  const Document& doc_;
  StyleMapRef styles_;
  InkCache ink_;
  // Frames stay in place: a deep nest holds one frame (and its box) per level,
  // and a growing vector would copy them all and briefly hold them twice; the
  // blocks also spare one heap allocation per level.
  core_base::BlockStack<Frame> stack_;
};

// Depth-first loop: the top frame either starts its next child, which may push a frame above it,
// or is finished and removed. A frame's children are therefore complete before its own closing
// steps run.
void Builder::run() {
  while (!stack_.empty()) {
    std::size_t fi = stack_.size() - 1;
    Frame& f = stack_[fi];
    if (f.next < f.kids.size()) {
      // The index advances before the child starts, so the frame resumes with the following child
      // when it is on top again.
      NodeId c = f.kids[f.next++];
      child_of(fi, c);
      continue;
    }
    switch (f.kind) {
      case Frame::Kind::Element: {
        // The box and node are taken out before the pop, which ends the life of `f`. The new top
        // is the frame that listed this element as a child, so the box goes there.
        LayoutBox box = finish_element(f);
        NodeId node = f.node;
        stack_.pop_back();
        deliver(stack_.size() - 1, node, std::move(box));
        break;
      }
      case Frame::Kind::Contents: {
        std::size_t owner = f.owner;
        NodeId node = f.node;
        bool blockify = f.blockify;
        stack_.pop_back();
        // The ::after of a flattened element is appended to the owner's box, and only now, so that
        // it follows all the children.
        append_pseudo(owner, node, 1, blockify);
        break;
      }
      // Root, Capture and Sink have nothing left to do, as deliver already handed over their
      // results.
      default:
        stack_.pop_back();
        break;
    }
  }
}

// For display:contents elements only, whose pseudo boxes go straight into the owner's box. Kind 0
// is ::before and 1 is ::after. Ordinary elements add theirs in begin_box and finish_element.
void Builder::append_pseudo(std::size_t owner, NodeId element, int kind, bool blockify) {
  auto pseudo = make_pseudo_box(doc_, element, styles_, kind);
  if (!pseudo) return;
  if (blockify && pseudo->box_type == BoxType::Inline) pseudo->box_type = BoxType::Block;
  append_child_box(target(owner), std::move(*pseudo));
}

void Builder::child_of(std::size_t fi, NodeId child) {
  Frame::Kind kind = stack_[fi].kind;
  bool flow = kind == Frame::Kind::Element || kind == Frame::Kind::Contents || kind == Frame::Kind::Sink;
  // Flattening needs a flow parent. Under a Root or Capture frame, an element with display:
  // contents goes on to begin_box and gets a box according to its tag.
  if (flow && doc_.element(child) != nullptr) {
    const ComputedStyle* style = styles_.get(child.index);
    if (style != nullptr && style->display() == "contents") {
      Frame c;
      c.kind = Frame::Kind::Contents;
      c.node = child;
      // The element has no box but still passes on its white-space value; an unknown keyword
      // leaves the parent's mode in force.
      c.mode = stack_[fi].mode;
      if (auto ws = style->get("white-space")) c.mode = ws_mode_of(*ws).value_or(c.mode);
      // Children of a flattened element count as direct children of the flex or grid container
      // around it, so they are made blocks in the same way.
      c.blockify = stack_[fi].blockify;
      std::size_t owner = stack_[fi].owner;
      // ::before is appended before the frame goes on the stack, which puts it ahead of every
      // child.
      append_pseudo(owner, child, 0, c.blockify);
      c.kids = flat_children(doc_, child);
      stack_.push_back(std::move(c));
      stack_.back().owner = owner;
      return;
    }
  }
  LayoutBox out;
  // `out` is meaningful only for Done. For Pushed nothing is delivered yet, because run does it
  // after finish_element.
  switch (begin_box(child, stack_[fi].mode, fi, out)) {
    case Began::Pushed:
      return;
    case Began::Done:
      deliver(fi, child, std::move(out));
      return;
    case Began::NoBox:
      deliver(fi, child, std::nullopt);
      return;
  }
}

// Hands a finished child, or the news that there is none, to the frame that listed it. Flow
// parents also track collapsed white space between siblings through the owner's pending flag.
void Builder::deliver(std::size_t fi, NodeId child, std::optional<LayoutBox> box) {
  Frame& f = stack_[fi];
  switch (f.kind) {
    case Frame::Kind::Capture:
      captured = std::move(box);
      return;
    case Frame::Kind::Root:
      if (box) append_child_box(*f.ext_parent, std::move(*box));
      return;
    default:
      break;
  }
  const bool blockify = f.blockify;
  const std::size_t owner = f.owner;
  bool& pend = pending(owner);
  if (!box) {
    // White space that produced no box is remembered, and the next box gets space_before. Other
    // children without a box, such as display: none, leave the flag alone, so a space before them
    // still reaches the next box.
    if (const auto* t = doc_.node(child).kind.text()) {
      if (!t->text.empty() && is_all_white_space(t->text)) pend = true;
    }
    return;
  }
  // Only boxes with a tag are turned into blocks here. Inline boxes without one keep their type,
  // and append_child_box wraps them in an anonymous box if the parent is a block.
  if (blockify && box->box_type == BoxType::Inline && box->tag) box->box_type = BoxType::Block;
  // The flag is read before the next line replaces it: the first use concerns the gap before this
  // box, the second the gap after it.
  if (pend) box->space_before = true;
  pend = ink_.whitespace_only_element(child);
  append_child_box(target(owner), std::move(*box));
}

// Runs the steps up to the children for one node. Once counters have been applied, each early
// return must close them itself; for a pushed element the guard moves into the frame and
// finish_element closes it.
Builder::Began Builder::begin_box(NodeId node, WsMode mode, std::size_t /*parent_frame*/, LayoutBox& out) {
  // 1. Style.
  const ComputedStyle* style = styles_.get(node.index);
  // This comes before the counters, so a display: none element neither resets nor increments any.
  if (style != nullptr && style->display() == "none") return Began::NoBox;
  const core_dom::NodeData& nd = doc_.node(node);
  const auto* el = nd.kind.element();
  // 2. Counters.
  CounterGuard guard;
  if (el != nullptr && style != nullptr) {
    apply_counters(style->get("counter-reset"), style->get("counter-increment"), guard);
  }
  // 3. Node kind.
  if (el == nullptr) {
    if (nd.kind.is_text()) {
      if (auto t = build_text_box(doc_, node, mode)) {
        out = std::move(*t);
        return Began::Done;
      }
    }
    return Began::NoBox;
  }
  const std::string& tag = el->tag;
  // 4. Skipped tags.
  if (is_skipped_tag(tag)) {
    close_counters(guard);
    return Began::NoBox;
  }
  // 5. Box type.
  BoxType type = BoxType::Inline;
  std::string_view display = style != nullptr ? style->display() : std::string_view{};
  // Without a style the tag alone decides. With one, floats and absolute or fixed boxes become
  // blocks first, even with display: inline. Display values not listed fall back to the tag, so an
  // li with display: list-item is a block.
  if (style == nullptr) {
    type = is_block_level_tag(tag) ? BoxType::Block : BoxType::Inline;
  } else {
    std::string_view fl = style->get("float").value_or("");
    std::string_view pos = style->get("position").value_or("");
    if (fl == "left" || fl == "right" || pos == "absolute" || pos == "fixed") {
      type = BoxType::Block;
    } else if (display == "flex" || display == "grid" || display == "block" ||
               (display.starts_with("table") && display != "table-column" && display != "table-column-group")) {
      type = BoxType::Block;
    } else if (display == "inline" || display == "inline-flex" || display == "inline-block") {
      type = BoxType::Inline;
    } else {
      type = is_block_level_tag(tag) ? BoxType::Block : BoxType::Inline;
    }
  }
  // 6. The box.
  LayoutBox box(type);
  box.node = node.index;
  box.tag = tag;
  // 7. Positioning.
  bool inline_positioned = false;
  if (style != nullptr) {
    std::string_view pos = prop_trimmed(style, "position");
    // The search starts at the parent, since the element is itself positioned and would otherwise
    // end the search at once.
    if (pos == "absolute") box.inline_cb = inline_positioned_ancestor(doc_, node, styles_, false);
    // Only remembered here, because the marking in step 19 needs the finished subtree.
    if ((pos == "relative" || pos == "sticky") && detail::starts_inline(display)) inline_positioned = true;
  }
  // 8. Table cells.
  if (tag == "td" || tag == "th") {
    box.colspan = parse_cell_span(doc_.get_attribute(node, "colspan"), MAX_COLSPAN);
    box.rowspan = parse_cell_span(doc_.get_attribute(node, "rowspan"), MAX_ROWSPAN);
  }
  // Columns: a col or colgroup stands for `span` columns.
  if (tag == "col" || tag == "colgroup") box.colspan = parse_cell_span(doc_.get_attribute(node, "span"), MAX_COLSPAN);
  // 9. Replaced elements and form controls.
  if (is_replaced_tag(tag)) {
    // Complete and NoBox end the element here, without pseudo boxes or children. Continue carries
    // on as for any other element.
    switch (build_replaced(doc_, node, tag, style, styles_, box)) {
      case ReplacedOutcome::Complete:
        close_counters(guard);
        out = std::move(box);
        return Began::Done;
      case ReplacedOutcome::NoBox:
        close_counters(guard);
        return Began::NoBox;
      case ReplacedOutcome::Continue:
        break;
    }
  }
  // 10. The children's white-space mode.
  WsMode child_mode = mode;
  if (style != nullptr) {
    if (auto ws = style->get("white-space")) child_mode = ws_mode_of(*ws).value_or(mode);
  }
  // 11. Flags for the children.
  bool closed_details = false;
  bool blockify = false;
  bool icon = false;
  if (style != nullptr) {
    // A details element without an `open` attribute keeps only its summary children. Text directly
    // inside it is dropped as well, since it is not an element.
    closed_details = tag == "details" && !doc_.get_attribute(node, "open");
    blockify = display == "flex" || display == "grid";
    if (auto ff = style->get("font-family")) icon = is_icon_font(*ff);
  }
  // 12. ::before.
  if (auto before = make_pseudo_box(doc_, node, styles_, 0)) {
    // Added while the box has no other children, so it stays first.
    if (blockify && before->box_type == BoxType::Inline) before->box_type = BoxType::Block;
    append_child_box(box, std::move(*before));
  }
  // 13. Children (built by the frame).
  Frame f;
  f.kind = Frame::Kind::Element;
  f.box = std::move(box);
  f.node = node;
  f.mode = child_mode;
  f.blockify = blockify;
  f.inline_positioned = inline_positioned;
  // The counters stay open while the children are built and are closed at the end of
  // finish_element.
  f.guard = std::move(guard);
  // The frame is pushed even at the limit, but with no kids, so the stack grows no further through
  // this element and its closing steps still run.
  if (stack_.size() >= MAX_BOX_TREE_DEPTH) {
    // Too deep: the element keeps its box (and its ::before and ::after) but
    // its content is left out.
    BOX_TREE_CUT = true;
  } else if (!icon) {
    std::vector<NodeId> kids = flat_children(doc_, node);
    if (closed_details) {
      std::erase_if(kids, [this](NodeId k) {
        const auto* ke = doc_.element(k);
        return ke == nullptr || ke->tag != "summary";
      });
    }
    f.kids = std::move(kids);
    // A long list of block children (a body of 100,000 floats) gets its
    // room at once: growing it box by box copied every box a dozen times
    // over. Inline children share anonymous boxes and are not counted; short
    // lists grow as they go.
    if (f.kids.size() >= 64) {
      std::size_t blocks = 0;
      for (NodeId k : f.kids) {
        if (doc_.element(k) == nullptr) continue;
        const ComputedStyle* ks = styles_.get(k.index);
        if (ks == nullptr) continue;
        const std::string_view d = ks->display();
        if (d != "inline" && d != "none" && d != "contents") ++blocks;
      }
      if (blocks >= 64) f.box.children.reserve(f.box.children.size() + blocks + 1);
    }
  }
  push(std::move(f));
  return Began::Pushed;
}

// Runs the closing steps while the frame is still on the stack, and moves the box out at the end.
// The order matters: ::after must exist before the check for block children, and hoisting comes
// before the first letter is split off.
LayoutBox Builder::finish_element(Frame& f) {
  LayoutBox& box = f.box;
  const NodeId node = f.node;
  const std::string& tag = *box.tag;
  // 14. Details marker.
  if (tag == "details") {
    bool open = doc_.get_attribute(node, "open").has_value();
    for (LayoutBox& c : box.children) {
      // Only the first summary among the direct children gets the marker. The last character tells
      // the state, 1 for open and 0 for closed.
      if (c.tag && *c.tag == "summary") {
        c.replaced = std::string(1, WIDGET_MARK) + (open ? "summ1" : "summ0");
        break;
      }
    }
  }
  // 15. ::after.
  if (auto after = make_pseudo_box(doc_, node, styles_, 1)) {
    if (f.blockify && after->box_type == BoxType::Inline) after->box_type = BoxType::Block;
    append_child_box(box, std::move(*after));
  }
  // 16. List numbering.
  if (tag == "ol" || tag == "ul" || tag == "menu" || tag == "dir") {
    // With start="3" and three items of which the second has value="10", the numbers are 3, 10 and
    // 11. A value that can't be parsed leaves the running count as it is.
    std::int64_t counter = 1;
    if (auto start = doc_.get_attribute(node, "start")) counter = parse_i64(*start).value_or(1);
    for (LayoutBox& c : box.children) {
      if (!c.tag || *c.tag != "li") continue;
      if (c.node) {
        if (auto v = doc_.get_attribute(NodeId{static_cast<std::size_t>(*c.node)}, "value")) {
          if (auto n = parse_i64(*v)) counter = *n;
        }
      }
      // list_number is unsigned, so zero and negative counts are stored as 0 while the counter
      // itself keeps its sign: start="-1" yields 0, 0, 1.
      c.list_number = counter > 0 ? static_cast<std::uint64_t>(counter) : 0;
      // The addition is done unsigned because a signed increment past INT64_MAX would be
      // undefined.
      counter = static_cast<std::int64_t>(static_cast<std::uint64_t>(counter) + 1);
    }
  }
  // 17. Inline boxes that contain blocks.
  if (box.box_type == BoxType::Inline) {
    bool has_block = false;
    for (const LayoutBox& c : box.children) {
      if (c.box_type == BoxType::Inline) continue;
      const ComputedStyle* cs = c.node ? styles_.get(*c.node) : nullptr;
      std::string_view pos = prop_trimmed(cs, "position");
      if (pos == "fixed" || pos == "absolute") continue;
      has_block = true;
      break;
    }
    if (has_block) {
      const ComputedStyle* style = styles_.get(node.index);
      std::string_view display = style != nullptr ? style->display() : std::string_view{"inline"};
      if (display != "inline-block" && display != "inline-flex") box.box_type = BoxType::Block;
    }
  }
  // 18. Hoisting.
  // The kept children are compacted in place: a body of 100,000 floats keeps
  // the one list it was given room for instead of growing a second one.
  if (box.box_type == BoxType::Block) {
    std::vector<LayoutBox> hoisted;
    std::vector<LayoutBox>& kids = box.children;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      LayoutBox& c = kids[i];
      if (c.box_type != BoxType::Block) {
        const bool had = !c.children.empty();
        const std::size_t before = hoisted.size();
        hoist_anchored_abs(c, styles_, hoisted);
        // A wrapper that held nothing but hoisted boxes is dropped. One that was empty from the
        // start stays, because nothing was taken from it.
        if (had && hoisted.size() > before && emptied(c)) continue;
      }
      // The test avoids moving a box onto itself as long as nothing has been dropped.
      if (kept != i) kids[kept] = std::move(c);
      ++kept;
    }
    // The tail holds only boxes that were moved forward or dropped. The hoisted ones then follow
    // the kept children: A, a wrapper of one anchored box X, and B become A, B, X.
    kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(kept), kids.end());
    for (LayoutBox& h : hoisted) kids.push_back(std::move(h));
  }
  // 19. Inline positioned element.
  if (f.inline_positioned) {
    // The marks are set before any ancestor finishes, so an anchored box later hoisted out of this
    // element still carries the inline element it belongs to.
    box.inline_cb = node.index;
    stamp_inline_cb(box, node.index);
  }
  // 20. First letter.
  if (styles_.contains(node.index + PSEUDO_FIRST_LETTER)) split_first_letter(box, node.index + PSEUDO_FIRST_LETTER);
  // Closed last, so that the counters are still open when ::after is made.
  close_counters(f.guard);
  return std::move(box);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points
// ---------------------------------------------------------------------------

void set_intrinsic_sizes(IntrinsicSizes sizes) { INTRINSIC_SIZES = std::move(sizes); }
// The reference is to this thread's own value, so sizes set on another thread are not seen here.
const IntrinsicSizes& intrinsic_sizes() { return INTRINSIC_SIZES; }

// A null hook turns the call off, as build_layout_tree tests it before use.
void set_box_tree_built_hook(BoxTreeBuiltHook hook) { BOX_TREE_BUILT_HOOK.store(hook); }

// Reading also clears the flag, so a second call returns false until another build is cut.
bool take_box_tree_cut() { return std::exchange(BOX_TREE_CUT, false); }

// begin_box asks this only when no style or display value settles the type. Tags outside the list,
// such as span, then become inline.
bool is_block_level_tag(std::string_view t) {
  static constexpr std::string_view TAGS[] = {
      "p",     "h1",     "h2",     "h3",    "h4",     "h5",      "h6",      "ul",     "ol",
      "li",    "hr",     "div",    "nav",   "pre",    "html",    "body",    "main",   "form",
      "aside", "table",  "header", "footer", "figure", "section", "article", "blockquote"};
  for (std::string_view b : TAGS) {
    if (t == b) return true;
  }
  return false;
}

// Unusable input gives 1, while a number that is merely too large is capped: "+3" gives 3, "0",
// "2x" and "-2" give 1, and a value above max gives max.
std::uint64_t parse_cell_span(std::optional<std::string_view> value, std::uint64_t max) {
  if (!value) return 1;
  std::string_view s = trim(*value);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 1;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!core_base::is_ascii_digit(c)) return 1;
    // The bound leaves room for any next digit, so v * 10 + 9 still fits in 64 bits.
    if (v > (UINT64_MAX - 9) / 10) return 1;  // overflow
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v == 0) return 1;
  return v > max ? max : v;
}

LayoutBox build_layout_tree(const Document& doc, StyleMapRef styles) {
  // Counters outlive a single build, so a full build has to start from none. build_box and
  // append_flow_child don't clear them and carry on with the current ones.
  counters().clear();
  LayoutBox root(BoxType::Block);
  root.tag = "#document";
  Builder b(doc, styles);
  Frame f;
  f.kind = Frame::Kind::Root;
  f.kids = doc.node(doc.root()).children;
  f.ext_parent = &root;
  b.push(std::move(f));
  b.run();
  // Numbering waits for the whole tree, since hoisting changes the order of boxes during the
  // build. The other two entry points assign no ids.
  number_boxes(root);
  // The hook is loaded once into a local, so a change made by another thread can't come between
  // the test and the call.
  if (BoxTreeBuiltHook hook = BOX_TREE_BUILT_HOOK.load()) hook(count_boxes(root));
  return root;
}

// The Capture frame has no parent box, so the result gets no space_before and no blockify from
// here; that is left to the caller. Empty when the node produces no box.
std::optional<LayoutBox> build_box(const Document& doc, NodeId node, StyleMapRef styles, WsMode mode) {
  Builder b(doc, styles);
  Frame f;
  f.kind = Frame::Kind::Capture;
  f.kids = {node};
  f.mode = mode;
  b.push(std::move(f));
  b.run();
  return std::move(b.captured);
}

void append_flow_child(const Document& doc, LayoutBox& parent, NodeId child, StyleMapRef styles, FlowRules rules,
                       bool& pending) {
  Builder b(doc, styles);
  Frame f;
  f.kind = Frame::Kind::Sink;
  f.kids = {child};
  f.mode = rules.mode;
  f.blockify = rules.blockify == Blockify::Yes;
  f.ext_parent = &parent;
  // The caller's flag is used directly, so a space seen in one call carries over to the next.
  // Callers adding a run of siblings should pass the same flag each time.
  f.ext_pending = &pending;
  b.push(std::move(f));
  b.run();
}

// Keeps the rule that inline boxes added to a block parent sit inside anonymous boxes, with
// neighbours sharing one. Text, b, div, text become anonymous(text, b), div, anonymous(text).
void append_child_box(LayoutBox& parent, LayoutBox child) {
  if (parent.box_type != BoxType::Block || child.box_type != BoxType::Inline) {
    parent.children.push_back(std::move(child));
    return;
  }
  if (!parent.children.empty() && parent.children.back().box_type == BoxType::Anonymous) {
    parent.children.back().children.push_back(std::move(child));
    return;
  }
  LayoutBox anon(BoxType::Anonymous);
  // An anonymous box has no node, so it refers to its parent's for style. If the parent has none
  // either, the reference the parent carries is passed on.
  anon.style_node = parent.node ? parent.node : parent.style_node;
  anon.children.push_back(std::move(child));
  parent.children.push_back(std::move(anon));
}

// Gives the children as they are laid out: a host shows its shadow root's children, a slot the
// host children assigned to it, and any other node its own. The list is returned by value, so
// begin_box may erase entries from it without touching the document.
std::vector<NodeId> flat_children(const Document& doc, NodeId node) {
  if (auto root = doc.shadow_root(node)) return doc.node(*root).children;
  const auto* el = doc.element(node);
  if (el != nullptr && el->tag == "slot") {
    if (auto sr = doc.containing_shadow_root(node)) {
      if (auto host = doc.shadow_host(*sr)) {
        std::string_view name = doc.get_attribute(node, "name").value_or("");
        std::vector<NodeId> assigned;
        for (NodeId c : doc.node(*host).children) {
          const core_dom::NodeData& cd = doc.node(c);
          if (cd.kind.is_element()) {
            // An absent slot or name attribute reads as empty, so unmarked children match the
            // unnamed slot. Text can't carry the attribute and goes only there.
            if (doc.get_attribute(c, "slot").value_or("") == name) assigned.push_back(c);
          } else if (cd.kind.is_text() && name.empty()) {
            assigned.push_back(c);
          }
        }
        // A slot that nothing was assigned to falls through to its own children, which serve as
        // its default content.
        if (!assigned.empty()) return assigned;
      }
    }
  }
  return doc.node(node).children;
}

std::optional<std::uint64_t> inline_positioned_ancestor(const Document& doc, NodeId node, StyleMapRef styles,
                                                        bool start_at_self) {
  // The nearest positioned ancestor settles the answer: its index if it starts inline, otherwise
  // nothing, even if a positioned inline element lies further up.
  std::optional<NodeId> cur = start_at_self ? std::optional<NodeId>(node) : doc.node(node).parent;
  while (cur) {
    if (const ComputedStyle* style = styles.get(cur->index)) {
      std::string_view pos = prop_trimmed(style, "position");
      if (pos == "fixed" || pos == "sticky" || pos == "relative" || pos == "absolute") {
        if (detail::starts_inline(style->display())) return cur->index;
        return std::nullopt;
      }
    }
    cur = doc.node(*cur).parent;
  }
  return std::nullopt;
}

void stamp_inline_cb(LayoutBox& box, std::uint64_t node) {
  std::vector<LayoutBox*> stack;
  for (LayoutBox& c : box.children) stack.push_back(&c);
  while (!stack.empty()) {
    LayoutBox* b = stack.back();
    stack.pop_back();
    // A box that is itself an inline containing block (inline_cb == its own
    // node) stamped its whole subtree when it was finished: nothing below it
    // is missing a value.
    bool stamped_subtree = b->node && b->inline_cb == b->node;
    // Only empty marks are filled. Inner elements finish first, so a mark already present belongs
    // to a closer inline ancestor and must win. stamped_subtree is computed above, before this
    // line can change inline_cb.
    if (!b->inline_cb) b->inline_cb = node;
    if (stamped_subtree) continue;
    for (LayoutBox& c : b->children) stack.push_back(&c);
  }
}

// Moves anchored boxes below `box` into `out` in document order, rebuilding each child list from
// what remains. `box` itself is not tested, and the caller decides whether to drop it if it ends
// up empty. An explicit stack of levels replaces recursion.
void hoist_anchored_abs(LayoutBox& box, StyleMapRef styles, std::vector<LayoutBox>& out) {
  struct Level {
    LayoutBox* box;
    std::vector<LayoutBox> kids;  // the box's children, taken out
    std::size_t next = 0;
    std::vector<LayoutBox> keep;
    bool had_children = false;
    std::size_t out_before = 0;
  };
  std::vector<Level> levels;
  levels.push_back(Level{&box, std::move(box.children), 0, {}, false, out.size()});
  box.children.clear();
  while (!levels.empty()) {
    Level& l = levels.back();
    if (l.next < l.kids.size()) {
      LayoutBox& c = l.kids[l.next++];
      if (is_anchored_abs(c, styles)) {
        // The box leaves with its whole subtree, which is not searched.
        out.push_back(std::move(c));
      } else if (c.box_type != BoxType::Block) {
        // Descend; the kids buffer does not move when `levels` grows.
        Level sub{&c, std::move(c.children), 0, {}, false, out.size()};
        c.children.clear();
        sub.had_children = !sub.kids.empty();
        levels.push_back(std::move(sub));
      } else {
        // A block child is kept as it is and not entered, because its own finish_element has
        // already hoisted within it.
        l.keep.push_back(std::move(c));
      }
      continue;
    }
    l.box->children = std::move(l.keep);
    // Both values are copied because the pop destroys the level that `l` refers to.
    bool had = l.had_children;
    std::size_t out_before = l.out_before;
    levels.pop_back();
    if (levels.empty()) break;
    Level& parent = levels.back();
    // next was advanced when the descent began, so next - 1 is the child whose level just ended.
    // It is kept unless hoisting took away everything it had.
    LayoutBox& child = parent.kids[parent.next - 1];
    if (had && out.size() > out_before && emptied(child)) continue;
    parent.keep.push_back(std::move(child));
  }
}

}  // namespace core_layout
