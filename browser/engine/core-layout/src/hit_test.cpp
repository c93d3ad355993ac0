// Hit testing and geometry queries.
#include "core_layout/hit_test.h"

#include <algorithm>
#include <cmath>

#include "core_layout/driver.h"
#include "core_layout/transform.h"
#include "flex_grid_util.h"
#include "layout_internal.h"

namespace core_layout {

namespace {

using modes::ComputedStyle;
using transform::Mat2D;

// Explicit pre-order walk over `children` (trees can be far deeper than the
// stack allows). The stack is kept per thread so repeated queries reuse it.
template <typename F>
void preorder(const LayoutBox& root, F&& visit) {
  // The walk ends at base and not at an empty stack, so a walk started from inside visit would
  // drain only its own entries. The stack holds plain pointers, so visit must not change the tree.
  thread_local std::vector<const LayoutBox*> stack;
  const std::size_t base = stack.size();
  stack.push_back(&root);
  while (stack.size() > base) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    visit(*b);
    // Pushed in reverse so that the first child is popped first, which gives document order.
    // node_at relies on that order for ties.
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
}

// Half-open: a box at 0 with width 100 holds x = 0 but not x = 100, so boxes that share an edge do
// not both match, and an empty box holds no point.
bool contains(const Rect& r, float x, float y) {
  return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

// The href of the first "a" with an href at or above `node`, through the DOM.
std::optional<std::string> link_of(const core_dom::Document& doc, std::uint64_t node) {
  std::size_t steps = 0;
  std::optional<std::size_t> cur = static_cast<std::size_t>(node);
  // The step limit ends the climb even if the parent links form a loop.
  while (cur && steps++ <= doc.size()) {
    const core_dom::NodeId id{*cur};
    if (!doc.contains(id)) return std::nullopt;
    // An "a" without an href does not stop the search; the climb goes on to its ancestors.
    if (const auto* el = doc.element(id); el != nullptr && el->tag == "a") {
      if (auto href = doc.get_attribute(id, "href")) return std::string(*href);
    }
    const auto& parent = doc.node(id).parent;
    if (!parent) return std::nullopt;
    cur = parent->index;
  }
  return std::nullopt;
}

bool positive(const Rect& r) { return r.width > 0.0f && r.height > 0.0f; }

// Smallest rectangle around both, including any space between them: two 10 x 10 boxes at x 0 and x
// 20 give a width of 30.
Rect unite(const Rect& a, const Rect& b) {
  const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const float x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Step 1.6 of the rectangle rule: fill an empty entry, grow a non-empty one.
void merge(std::unordered_map<std::uint64_t, Rect>& out, std::uint64_t node, const Rect& r) {
  // The first rectangle is stored even when empty, so the node has an entry. A later non-empty one
  // replaces it instead of being united with it, since the position of an empty box would stretch
  // the result.
  auto it = out.find(node);
  if (it == out.end()) {
    out.emplace(node, r);
  } else if (!positive(it->second)) {
    if (positive(r)) it->second = r;
  } else if (positive(r)) {
    it->second = unite(it->second, r);
  }
}

// A transform-origin length: %, px, em or a plain number.
std::optional<float> origin_len(std::string_view w, float base, float em) {
  // An unreadable number gives nullopt, and the caller then keeps the origin it has on that axis.
  auto before = [&](std::size_t n) { return modes::num(w.substr(0, w.size() - n)); };
  if (w.ends_with("%")) {
    if (auto n = before(1)) return *n / 100.0f * base;
    return std::nullopt;
  }
  if (w.ends_with("px")) return before(2);
  if (w.ends_with("em")) {
    if (auto n = before(2)) return *n * em;
    return std::nullopt;
  }
  return modes::num(w);
}

// Entries 0 to 3 are the linear part by columns, 4 and 5 the translation. A translation by 10
// times a scale of 2 gives [2, 0, 0, 2, 10, 0]: the scale does not touch the 10, because it
// applies first.
Mat2D multiply(const Mat2D& a, const Mat2D& p) {
  // a x p: p applies first.
  return Mat2D{a[0] * p[0] + a[2] * p[1],        a[1] * p[0] + a[3] * p[1],
               a[0] * p[2] + a[2] * p[3],        a[1] * p[2] + a[3] * p[3],
               a[0] * p[4] + a[2] * p[5] + a[4], a[1] * p[4] + a[3] * p[5] + a[5]};
}

}  // namespace

// Picks the box with the smallest area that holds the point, so a 100 x 20 link wins over the 800
// x 600 page around it.
std::optional<std::uint64_t> node_at(const LayoutBox& root, float x, float y) {
  std::optional<std::uint64_t> best;
  float best_area = 0.0f;
  preorder(root, [&](const LayoutBox& b) {
    if (!b.node) return;
    const Rect r = b.border_box();
    if (!contains(r, x, y)) return;
    const float area = r.width * r.height;
    // On equal areas the later box in pre-order wins, so a child beats a parent of the same size.
    if (!best || area <= best_area) {
      best = b.node;
      best_area = area;
    }
  });
  return best;
}

std::optional<std::string> link_at(const LayoutBox& root, const core_dom::Document& doc, float x, float y) {
  auto n = node_at(root, x, y);
  if (!n) return std::nullopt;
  // The climb uses the DOM and not the box tree, so a hit on a node deep inside an "a" still finds
  // its href.
  return link_of(doc, *n);
}

std::vector<std::pair<Rect, std::string>> collect_links(const LayoutBox& root, const core_dom::Document& doc) {
  std::vector<std::pair<Rect, std::string>> out;
  // The walk up from a node gives the same answer for every box of it.
  std::unordered_map<std::uint64_t, std::optional<std::string>> memo;
  preorder(root, [&](const LayoutBox& b) {
    if (!b.node) return;
    const Rect r = b.border_box();
    // Boxes of half a pixel or less on either side are left out; the negated form drops NaN sizes
    // too.
    if (!(r.width > 0.5f && r.height > 0.5f)) return;
    auto it = memo.find(*b.node);
    // A missing link is remembered as well, so nodes outside links are not climbed from again.
    if (it == memo.end()) it = memo.emplace(*b.node, link_of(doc, *b.node)).first;
    if (it->second) out.emplace_back(r, *it->second);
  });
  return out;
}

// Gives each node one rectangle in three steps: gather its transformed boxes, let pinned ones
// override the union, then spread in-flow rectangles to DOM ancestors.
std::unordered_map<std::uint64_t, Rect> collect_rects_styled(const LayoutBox& root, const block::StyleMap& styles) {
  std::unordered_map<std::uint64_t, Rect> out;
  std::unordered_map<std::uint64_t, Rect> pinned;

  // 1. Pre-order walk carrying the accumulated transform.
  struct Item {
    const LayoutBox* box;
    std::optional<Mat2D> acc;
  };
  std::vector<Item> stack{{&root, std::nullopt}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const LayoutBox& b = *item.box;
    Rect r = b.border_box();
    std::optional<Mat2D> acc = item.acc;
    const ComputedStyle* s = b.node ? modes::style_of(styles, b.node) : nullptr;
    const float em = b.font_size > 0.0f ? b.font_size : 16.0f;
    if (auto tv = modes::prop(s, "transform"); tv && !tv->empty() && *tv != "none") {
      // The inherited matrix goes on the left, so the box's own transform applies first. If the
      // text cannot be parsed, the inherited one stays in force.
      if (auto m = transform::parse_transform(*tv, em, r.width, r.height)) acc = acc ? multiply(*acc, *m) : *m;
    }
    if (b.node && acc) {
      // Transform origin: the centre, moved by keywords and lengths.
      float ox = r.x + r.width * 0.5f, oy = r.y + r.height * 0.5f;
      if (auto to = modes::raw(s, "transform-origin"); to && !modes::trim(*to).empty()) {
        bool x_set = false;
        const auto words = modes::split_ws(*to);
        for (std::size_t i = 0; i < words.size(); ++i) {
          const std::string w = core_base::to_ascii_lower(words[i]);
          if (w == "left") {
            ox = r.x;
          } else if (w == "right") {
            ox = r.x + r.width;
          } else if (w == "top") {
            oy = r.y;
          } else if (w == "bottom") {
            oy = r.y + r.height;
          } else if (w == "center") {
          } else if (i == 2) {
          } else if (!x_set) {
            // Set before the length is read, so that even after an unreadable first length the
            // next one goes to the y axis.
            x_set = true;
            if (auto v = origin_len(w, r.width, em)) ox = r.x + *v;
          } else {
            if (auto v = origin_len(w, r.height, em)) oy = r.y + *v;
          }
        }
      }
      const Mat2D& m = *acc;
      // Takes the bounds of the four transformed corners; the infinities let the first corner set
      // all sides. A 100 x 50 box at 0, 0 turned by 90 degrees about its centre spans x 25 to 75
      // and y -25 to 75.
      float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      for (auto [px, py] : {std::pair{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height},
                            {r.x + r.width, r.y + r.height}}) {
        const float dx = px - ox, dy = py - oy;
        const float qx = ox + m[0] * dx + m[2] * dy + m[4];
        const float qy = oy + m[1] * dx + m[3] * dy + m[5];
        x0 = std::fmin(x0, qx);
        y0 = std::fmin(y0, qy);
        x1 = std::fmax(x1, qx);
        y1 = std::fmax(y1, qy);
      }
      r = Rect{x0, y0, x1 - x0, y1 - y0};
    }
    if (b.node) {
      // try_emplace keeps the first non-empty box that is not a fragment; later boxes of the node
      // do not change it.
      if (!b.fragment && positive(r)) pinned.try_emplace(*b.node, r);
      merge(out, *b.node, r);
    }
    for (auto it = b.children.rbegin(); it != b.children.rend(); ++it) stack.push_back(Item{&*it, acc});
  }

  // 2. Pinned rectangles win.
  for (const auto& [node, r] : pinned) out[node] = r;

  // 3. Ancestor fill.
  if (!layout_state().dom_parents.empty()) {
    // Works from a copy because merge can insert into out, which may rehash and invalidate the
    // iteration. It also keeps rectangles filled in below from becoming sources themselves.
    std::vector<std::pair<std::uint64_t, Rect>> snapshot;
    for (const auto& [node, r] : out) {
      if (!positive(r)) continue;
      const ComputedStyle* s = modes::style_of(styles, node);
      // Absolute, fixed and floated nodes do not stretch their ancestors.
      if (modes::is_abs_or_fixed(s)) continue;
      if (auto f = modes::prop(s, "float"); f && !f->empty() && *f != "none") continue;
      snapshot.emplace_back(node, r);
    }
    for (const auto& [node, r] : snapshot) {
      std::uint64_t cur = node;
      // Bounds the climb on very deep trees and on parent links that loop.
      for (int step = 0; step < 512; ++step) {
        auto pit = layout_state().dom_parents.find(static_cast<std::size_t>(cur));
        if (pit == layout_state().dom_parents.end()) break;
        const std::uint64_t parent = pit->second;
        // A pinned ancestor keeps its own rectangle. The climb can stop there because that
        // ancestor, if it is in flow, is in the snapshot and fills the levels above it.
        if (pinned.contains(parent)) break;
        const ComputedStyle* ps = modes::style_of(styles, parent);
        // An ancestor with display: contents takes no rectangle from its descendants, but the
        // climb passes through it to the next parent.
        if (!(ps != nullptr && ps->get("display") && *ps->get("display") == "contents")) merge(out, parent, r);
        cur = parent;
      }
    }
  }
  return out;
}

}  // namespace core_layout
