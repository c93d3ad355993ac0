// SVG property lookup (style attribute, inner style sheet, presentation
// attribute, var()), paint contexts, colours, the transform attribute and
// gradient references.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core_base/text.h"
#include "core_css/computed_style.h"
#include "core_css/stylesheet.h"
#include "core_css/selectors.h"
#include "core_dom/lib.h"
#include "core_layout/svg.h"
#include "vector_num.h"
#include "layout_internal.h"

namespace core_layout::svg {


namespace {

using core_base::trim_white_space;
using core_dom::NodeId;
using vec_detail::parse_f32;

constexpr float DEG_TO_RAD = 0.017453292f;

// Changes whenever SVG_SHEET is replaced, so per-node rule matches are redone.
thread_local std::uint64_t SHEET_EPOCH = 0;

// The rules of SVG_SHEET that match the node last asked about.
struct MatchMemo {
  // The fields before rules form the cache key, and a change in any of them forces a new match.
  bool valid = false;
  std::uint64_t doc_id = 0, generation = 0, epoch = 0;
  std::size_t node = 0;
  std::size_t sheet_size = 0;
  // Only compared as an address, never read through.
  const void* sheet_data = nullptr;
  std::vector<std::size_t> rules;
};
// One entry is enough because ctx_from asks for nine properties of the same node in a row, and
// those lookups then share a single round of selector matching.
thread_local MatchMemo MATCH_MEMO;

// Returns positions in svg_sheet, in sheet order. The reference points into the memo, so a later
// call for another node overwrites what it refers to.
const std::vector<std::size_t>& matching_rules(const core_dom::Document& doc, NodeId node) {
  MatchMemo& m = MATCH_MEMO;
  if (m.valid && m.doc_id == doc.doc_id() && m.generation == doc.generation() && m.epoch == SHEET_EPOCH &&
      m.node == node.index && m.sheet_size == layout_state().svg_sheet.size() && m.sheet_data == layout_state().svg_sheet.data())
    return m.rules;
  m.valid = true;
  m.doc_id = doc.doc_id();
  m.generation = doc.generation();
  m.epoch = SHEET_EPOCH;
  m.node = node.index;
  m.sheet_size = layout_state().svg_sheet.size();
  m.sheet_data = layout_state().svg_sheet.data();
  // The key is already stored, so an empty result for a non-element is remembered like any other.
  m.rules.clear();
  if (!doc.element(node)) return m.rules;
  for (std::size_t i = 0; i < layout_state().svg_sheet.size(); ++i)
    for (const std::string& sel : layout_state().svg_sheet[i].selectors)
      if (core_css::cascade::matches(doc, node.index, sel)) {
        // A rule is listed once even when several of its selectors match.
        m.rules.push_back(i);
        break;
      }
  return m.rules;
}

// Index of the first id occurrence in the whole document, rebuilt when the
// document changes.
struct IdIndex {
  bool valid = false;
  std::uint64_t doc_id = 0, generation = 0;
  // Maps an id to a node index. Ids are copied into the keys, so the map holds no views into the
  // document.
  std::unordered_map<std::string, std::size_t> first;
};
thread_local IdIndex ID_INDEX;

// Accepts the camel-case spelling and the all-lower-case one, as either can be stored as the tag.
bool is_gradient_tag(std::string_view tag) {
  return tag == "linearGradient" || tag == "lineargradient" || tag == "radialGradient" || tag == "radialgradient";
}

std::string_view tag_of(const core_dom::Document& doc, NodeId node) {
  const auto* e = doc.element(node);
  return e ? std::string_view(e->tag) : std::string_view();
}

// An attribute whose name has capitals: the exact name first, then the
// lower-cased lookup.
std::optional<std::string_view> camel_attribute(const core_dom::Document& doc, NodeId node, std::string_view name) {
  if (auto v = doc.get_attribute_exact(node, name)) return v;
  return doc.get_attribute(node, name);
}

// Removes at most one suffix and compares case exactly: "5px" gives "5".
std::string_view strip_suffix_once(std::string_view s, std::string_view suffix) {
  if (s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix) s.remove_suffix(suffix.size());
  return s;
}

// Alpha sits in the top byte, so replacing it means clearing those eight bits first. The argument
// must already be within 0..255.
std::uint32_t with_alpha(std::uint32_t color, std::uint32_t alpha) { return (color & 0x00FFFFFFu) | (alpha << 24); }

// Alpha byte times a factor, clamped to 0..255 and truncated.
std::uint32_t scaled_alpha(std::uint32_t color, float factor) {
  // An opaque colour at factor 0.5 gives 255 * 0.5 = 127.5, stored as 127.
  return vec_detail::trunc_byte(static_cast<float>(color >> 24) * factor);
}

std::vector<float> parse_dasharray(std::string_view text) {
  std::vector<float> out;
  std::string_view t = trim_white_space(text);
  if (t.empty() || core_base::eq_ignore_ascii_case(t, "none")) return out;
  std::size_t start = 0;
  // Runs one step past the last character so that the end of the text closes the final piece just
  // as a separator would.
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != ',' && t[i] != ' ') continue;
    std::string_view piece = trim_white_space(t.substr(start, i - start));
    start = i + 1;
    if (piece.empty()) continue;
    // Pieces that do not parse are dropped and the rest of the list is kept.
    if (auto v = parse_f32(strip_suffix_once(piece, "px"))) out.push_back(*v);
  }
  // Dashes and gaps alternate, so an odd list is repeated to keep the pairing: "5 3 2" becomes 5 3
  // 2 5 3 2. The count is fixed beforehand because the vector grows inside the loop.
  if (out.size() % 2 == 1) {
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) out.push_back(out[i]);
  }
  // A pattern without any positive length could never advance along the line, so it is turned into
  // an empty list, the same result as "none".
  if (std::none_of(out.begin(), out.end(), [](float v) { return v > 0.0f; })) out.clear();
  return out;
}

// Names are stored in lower case, since parse_paint lowers its input before comparing.
struct Named {
  std::string_view name;
  std::uint8_t r, g, b;
};
constexpr Named PAINT_NAMES[] = {
    {"red", 255, 0, 0},          {"green", 0, 128, 0},        {"blue", 0, 0, 255},       {"black", 0, 0, 0},
    {"white", 255, 255, 255},    {"gray", 128, 128, 128},     {"grey", 128, 128, 128},   {"silver", 192, 192, 192},
    {"darkgray", 169, 169, 169}, {"darkgrey", 169, 169, 169}, {"lightgray", 211, 211, 211},
    {"lightgrey", 211, 211, 211}, {"navy", 0, 0, 128},         {"teal", 0, 128, 128},     {"lime", 0, 255, 0},
    {"aqua", 0, 255, 255},       {"cyan", 0, 255, 255},       {"yellow", 255, 255, 0},   {"orange", 255, 165, 0},
    {"purple", 128, 0, 128},     {"maroon", 128, 0, 0},       {"fuchsia", 255, 0, 255},  {"magenta", 255, 0, 255},
};

std::optional<std::uint32_t> parse_hex_paint(std::string_view hex) {
  // All characters are checked first because digit() below gives meaningless values for anything
  // but hex digits.
  for (char c : hex)
    if (!core_base::is_ascii_hex_digit(static_cast<unsigned char>(c))) return std::nullopt;
  auto digit = [](char c) -> unsigned { return c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10); };
  unsigned ch[4] = {0, 0, 0, 255};
  if (hex.size() == 3 || hex.size() == 4) {
    // Multiplying by 17 repeats the digit, as the short form requires: f is 15 * 17 = 255 and 8 is
    // 136.
    for (std::size_t i = 0; i < hex.size(); ++i) ch[i] = digit(hex[i]) * 17;
  } else if (hex.size() == 6 || hex.size() == 8) {
    for (std::size_t i = 0; i < hex.size() / 2; ++i) ch[i] = digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]);
  } else {
    return std::nullopt;
  }
  // Red goes into the lowest byte: "ff8800" becomes 0xFF0088FF. Alpha keeps its preset 255 when no
  // digits are given for it.
  return ch[0] | (ch[1] << 8) | (ch[2] << 16) | (ch[3] << 24);
}

// Expects lower-case text that contains an opening parenthesis, which the prefix test in
// parse_paint ensures.
std::optional<std::uint32_t> parse_rgb_paint(std::string_view lower) {
  std::string_view body = lower.substr(lower.find('(') + 1);
  while (!body.empty() && body.back() == ')') body.remove_suffix(1);
  struct Num {
    float v;
    bool percent;
  };
  std::vector<Num> nums;
  for (std::string_view piece : vec_detail::split_ws_comma(body)) {
    bool percent = false;
    while (!piece.empty() && piece.back() == '%') piece.remove_suffix(1), percent = true;
    // Unparsable pieces are skipped, so the lone slash in "rgb(1 2 3 / 0.5)" drops out and 0.5
    // becomes the fourth number.
    if (auto v = parse_f32(piece)) nums.push_back({*v, percent});
  }
  if (nums.size() < 3) return std::nullopt;
  auto channel = [](const Num& n) {
    // Percentages are scaled to the byte range, so 50% gives 127.5 and is truncated to 127.
    // Out-of-range channels are clamped by trunc_byte.
    float v = n.percent ? n.v / 100.0f * 255.0f : n.v;
    return static_cast<std::uint32_t>(vec_detail::trunc_byte(v));
  };
  std::uint32_t a = 255;
  if (nums.size() >= 4) {
    // Unlike the colour channels, a plain alpha is a fraction of one: 0.5 gives 127.
    float v = nums[3].percent ? nums[3].v / 100.0f * 255.0f : nums[3].v * 255.0f;
    a = vec_detail::trunc_byte(v);
  }
  return channel(nums[0]) | (channel(nums[1]) << 8) | (channel(nums[2]) << 16) | (a << 24);
}

std::array<float, 6> translate(float x, float y) { return {1, 0, 0, 1, x, y}; }

}  // namespace

// Apart from the current colour, every field keeps the default of its member declaration.
Ctx Ctx::initial(std::uint32_t current_color) {
  Ctx c;
  c.current_color = current_color;
  return c;
}

// Computes m times f, meaning f acts on a point first and m second. For m = scale 2 and f =
// translate(10, 0) the result has a translation of 20. Callers therefore pass the outer transform
// first; swapping the arguments changes the picture.
std::array<float, 6> mat_mul(const std::array<float, 6>& m, const std::array<float, 6>& f) {
  return {m[0] * f[0] + m[2] * f[1],        m[1] * f[0] + m[3] * f[1],
          m[0] * f[2] + m[2] * f[3],        m[1] * f[2] + m[3] * f[3],
          m[0] * f[4] + m[2] * f[5] + m[4], m[1] * f[4] + m[3] * f[5] + m[5]};
}

// nullopt covers both an explicit "none" and text that is not understood. Callers decide what that
// means: fill and stroke take it as no paint, while color keeps the inherited value.
std::optional<std::uint32_t> parse_paint(std::string_view text, std::uint32_t current_color) {
  const std::string lower = core_base::to_ascii_lower(trim_white_space(text));
  if (lower.empty() || lower == "none" || lower == "transparent") return std::nullopt;
  if (lower == "currentcolor") return current_color;
  if (lower.front() == '#') return parse_hex_paint(std::string_view(lower).substr(1));
  if (lower.starts_with("rgb(") || lower.starts_with("rgba(")) return parse_rgb_paint(lower);
  for (const Named& n : PAINT_NAMES)
    if (n.name == lower) return n.r | (n.g << 8) | (n.b << 16) | (255u << 24);
  return std::nullopt;
}

// Each function is multiplied on the right, so the last one listed reaches the point first.
// "translate(10) scale(2)" takes x = 3 to 6 and then to 16.
std::array<float, 6> parse_svg_transform(std::string_view text) {
  std::array<float, 6> m{1, 0, 0, 1, 0, 0};
  std::string_view rest = trim_white_space(text);
  while (true) {
    const std::size_t open = rest.find('(');
    // A missing parenthesis ends the parse, and the functions read before it stay in effect.
    if (open == std::string_view::npos) break;
    const std::size_t close = rest.find(')', open + 1);
    if (close == std::string_view::npos) break;
    // Text before the parenthesis can begin with the comma or space left over from the previous
    // function, so the name is its last piece.
    auto pieces = vec_detail::split_ws_comma(rest.substr(0, open));
    const std::string name =
        pieces.empty() ? std::string() : core_base::to_ascii_lower(trim_white_space(pieces.back()));
    const std::vector<float> a = number_list(rest.substr(open + 1, close - open - 1));
    // Stays the identity for an unknown name or a wrong number of arguments, so such a function is
    // skipped without affecting its neighbours.
    std::array<float, 6> t{1, 0, 0, 1, 0, 0};
    if (name == "translate" && (a.size() == 1 || a.size() == 2)) {
      t = translate(a[0], a.size() == 2 ? a[1] : 0.0f);
    } else if (name == "scale" && (a.size() == 1 || a.size() == 2)) {
      // A single factor scales both axes, whereas a single translate argument leaves y at 0.
      t = {a[0], 0, 0, a.size() == 2 ? a[1] : a[0], 0, 0};
    } else if (name == "rotate" && (a.size() == 1 || a.size() == 3)) {
      const float r = a[0] * DEG_TO_RAD, c = std::cos(r), s = std::sin(r);
      t = {c, s, -s, c, 0, 0};
      // Rotation about a point moves that point to the origin, rotates and moves back. "rotate(90
      // 10 10)" takes (20, 10) to (10, 0), then (0, 10), then (10, 20).
      if (a.size() == 3) t = mat_mul(mat_mul(translate(a[1], a[2]), t), translate(-a[1], -a[2]));
    } else if (name == "skewx" && a.size() == 1) {
      t = {1, 0, std::tan(a[0] * DEG_TO_RAD), 1, 0, 0};
    } else if (name == "skewy" && a.size() == 1) {
      t = {1, std::tan(a[0] * DEG_TO_RAD), 0, 1, 0, 0};
    } else if (name == "matrix" && a.size() == 6) {
      t = {a[0], a[1], a[2], a[3], a[4], a[5]};
    }
    m = mat_mul(m, t);
    rest = rest.substr(close + 1);
  }
  return m;
}

// The style attribute is consulted first, then the installed sheet, then the plain attribute, and
// the search stops at the first source that has the name. fill="blue" with style="fill: red" gives
// "red". All three results go through subst_vars, so callers see text after variable substitution.
std::optional<std::string> prop(const core_dom::Document& doc, NodeId node, std::string_view name) {
  if (auto style = doc.get_attribute(node, "style")) {
    std::string_view s = *style;
    std::size_t start = 0;
    while (start <= s.size()) {
      std::size_t semi = s.find(';', start);
      // The last declaration needs no semicolon; its piece then runs to the end of the text.
      std::string_view piece = s.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
      std::size_t colon = piece.find(':');
      if (colon != std::string_view::npos &&
          core_base::eq_ignore_ascii_case(trim_white_space(piece.substr(0, colon)), name))
        return subst_vars(trim_white_space(piece.substr(colon + 1)));
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
  }
  if (!layout_state().svg_sheet.empty()) {
    const std::string* kept = nullptr;
    for (std::size_t r : matching_rules(doc, node))
      for (const core_css::Declaration& d : layout_state().svg_sheet[r].declarations)
        if (core_base::eq_ignore_ascii_case(d.name, name)) kept = &d.value;
    if (kept) return subst_vars(*kept);
  }
  if (auto attr = doc.get_attribute(node, name)) return subst_vars(*attr);
  return std::nullopt;
}

std::string subst_vars(std::string_view text) {
  std::string cur(text);
  // Most values contain no variables and leave here before any scanning. Without a variable set
  // the text is returned as it is.
  if (!layout_state().svg_vars || cur.find("var(") == std::string::npos) return cur;
  // Replacement text can itself contain var(), which the next pass expands. The fixed number of
  // passes ends variables that refer to each other in a circle.
  for (int pass = 0; pass < 4; ++pass) {
    // Matching ")" of every "(" in one linear scan.
    std::vector<std::size_t> match(cur.size(), std::string::npos);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < cur.size(); ++i) {
      if (cur[i] == '(') open.push_back(i);
      else if (cur[i] == ')' && !open.empty()) match[open.back()] = i, open.pop_back();
    }
    std::string out;
    bool too_long = false;
    for (std::size_t i = 0; i < cur.size();) {
      // When the four characters match, i + 3 is the index of the parenthesis and lies inside the
      // text. A var( that is never closed is copied through unchanged.
      if (cur.compare(i, 4, "var(") == 0 && match[i + 3] != std::string::npos) {
        const std::size_t close = match[i + 3];
        std::string_view inner = std::string_view(cur).substr(i + 4, close - i - 4);
        const std::size_t comma = inner.find(',');
        std::string_view var_name = trim_white_space(inner.substr(0, comma));
        // A missing or invalid variable gives way to the text after the first comma; with no comma
        // the whole expression becomes nothing.
        auto value = layout_state().svg_vars->get(var_name);
        if (value && *value != core_css::cascade::GUARANTEED_INVALID) out += *value;
        else if (comma != std::string_view::npos) out += trim_white_space(inner.substr(comma + 1));
        // Continues after the matching parenthesis, so a nested fallback is copied whole and left
        // to the next pass. With neither name set, "var(--a, var(--b, red))" becomes "var(--b,
        // red)" and then "red".
        i = close + 1;
      } else {
        out += cur[i++];
      }
      // A value that mentions variables several times can multiply in size with each pass. On
      // reaching the limit the partial output is thrown away and the text from before this pass is
      // returned.
      if (out.size() > MAX_SUBST_BYTES) {
        too_long = true;
        break;
      }
    }
    // An unchanged text means that no further pass could make progress.
    if (too_long || out == cur) break;
    cur = std::move(out);
    if (cur.find("var(") == std::string::npos) break;
  }
  return cur;
}

// Appends the sheets to out in document order, which matters because later rules win in prop(). An
// explicit stack keeps deep trees from using up the call stack.
void collect_svg_styles(const core_dom::Document& doc, NodeId node, std::string& out) {
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    const core_dom::NodeData& data = doc.node(n);
    if (const auto* e = data.kind.element(); e && e->tag == "style") {
      for (NodeId c : data.children)
        if (const auto* t = doc.node(c).kind.text()) {
          out += t->text;
          // The line break keeps the end of one text piece from running into the start of the
          // next.
          out += '\n';
        }
      continue;
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back(*it);
  }
}

// Follows parent links up to the root. The hop limit ends the loop even if the links were to form
// a ring.
bool connected(const core_dom::Document& doc, NodeId node) {
  std::optional<NodeId> at = node;
  for (std::size_t hops = 0; at && hops <= doc.size(); ++hops) {
    if (*at == doc.root()) return true;
    at = doc.node(*at).parent;
  }
  return false;
}

// The style elements of the whole document apply, as they do to an SVG in an
// HTML page (a page's `rect { fill: red }` paints its inline SVGs' rects); a
// standalone SVG document is its own root.
void install_svg_styles(const core_dom::Document& doc, NodeId node) {
  std::string text;
  // A subtree that is not attached to the root supplies its own style elements, because a walk
  // from the root would not reach them.
  collect_svg_styles(doc, connected(doc, node) ? doc.root() : node, text);
  auto& state = layout_state();
  // The same text means the parsed rules can stay, which saves parsing again for each image. The
  // epoch test forces the first call on a thread through even when the text is empty.
  if (text == state.svg_sheet_text && SHEET_EPOCH != 0) return;
  std::string_view t = trim_white_space(text);
  // t is a view into text, so parsing has to happen before text is moved away on the next line.
  state.svg_sheet = t.empty() ? std::vector<core_css::Rule>{} : core_css::parse_stylesheet(t);
  state.svg_sheet_text = std::move(text);
  // Needed because a new sheet can land at the same address with the same number of rules, and the
  // other key fields of MATCH_MEMO would then not notice the change.
  ++SHEET_EPOCH;
}

// Returns the first match in document order. Searches from the root use the index; searches from
// another node scan that subtree directly, since the index does not record who is inside it.
std::optional<NodeId> find_by_id(const core_dom::Document& doc, NodeId start, std::string_view id) {
  if (start == doc.root()) {
    IdIndex& ix = ID_INDEX;
    // The document id guards against a different document, and the generation against changes
    // within the same one.
    if (!ix.valid || ix.doc_id != doc.doc_id() || ix.generation != doc.generation()) {
      ix.valid = true;
      ix.doc_id = doc.doc_id();
      ix.generation = doc.generation();
      ix.first.clear();
      std::vector<NodeId> stack{doc.root()};
      while (!stack.empty()) {
        NodeId n = stack.back();
        stack.pop_back();
        // try_emplace leaves an existing entry alone. Together with the document-order walk, a
        // duplicate id therefore resolves to its first holder.
        if (auto v = doc.get_attribute(n, "id")) ix.first.try_emplace(std::string(*v), n.index);
        const auto& ch = doc.node(n).children;
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
      }
    }
    auto it = ix.first.find(std::string(id));
    if (it == ix.first.end()) return std::nullopt;
    return NodeId{it->second};
  }
  std::vector<NodeId> stack{start};
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    if (auto v = doc.get_attribute(n, "id"); v && *v == id) return n;
    const auto& ch = doc.node(n).children;
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
  }
  return std::nullopt;
}

// Missing or unparsable values give the fallback. "50%" and "0.5" both give 0.5.
float gradient_coord(float fallback, const core_dom::Document& doc, NodeId node, std::string_view name) {
  auto attr = doc.get_attribute(node, name);
  if (!attr) return fallback;
  std::string_view t = trim_white_space(*attr);
  std::string_view num = t;
  while (!num.empty() && num.back() == '%') num.remove_suffix(1);
  auto v = parse_f32(num);
  if (!v) return fallback;
  return attr->find('%') != std::string_view::npos ? *v / 100.0f : *v;
}

std::vector<GradientStop> collect_stops(const core_dom::Document& doc, NodeId g) {
  std::vector<GradientStop> stops;
  for (NodeId c : doc.node(g).children) {
    if (tag_of(doc, c) != "stop") continue;
    GradientStop s;
    if (auto off = prop(doc, c, "offset")) {
      std::string_view t = trim_white_space(*off);
      bool percent = !t.empty() && t.back() == '%';
      if (percent) t.remove_suffix(1);
      float v = parse_f32(t).value_or(0.0f);
      if (percent) v /= 100.0f;
      // Offsets are held within 0..1, so "150%" is treated as 1.
      s.offset = std::fmin(std::fmax(v, 0.0f), 1.0f);
    }
    // Opaque black remains when stop-color is missing or cannot be parsed.
    s.color = 0xFF000000u;
    if (auto sc = prop(doc, c, "stop-color"))
      if (auto col = parse_paint(*sc, 0xFF000000u)) s.color = *col;
    // Comes after the colour because it scales the alpha already there: an opaque stop at 0.5 ends
    // with alpha 127.
    if (auto so = prop(doc, c, "stop-opacity"))
      if (auto v = parse_f32(trim_white_space(*so)))
        s.color = with_alpha(s.color, scaled_alpha(s.color, std::fmin(std::fmax(*v, 0.0f), 1.0f)));
    stops.push_back(s);
  }
  // Stability keeps stops with equal offsets in document order, and that order decides which
  // colour lies on which side of a hard edge.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
  return stops;
}

std::optional<SvgGradient> resolve_gradient(const core_dom::Document& doc, NodeId g) {
  SvgGradient out;
  const std::string_view tag = tag_of(doc, g);
  out.radial = tag == "radialGradient" || tag == "radialgradient";
  if (auto units = camel_attribute(doc, g, "gradientUnits"))
    out.user_space = trim_white_space(*units) == "userSpaceOnUse";
  // The meaning of the four slots depends on radial: centre x, centre y, radius and an unused 0,
  // or else the start and end points. Linear defaults run from left to right.
  if (out.radial)
    out.geometry = {gradient_coord(0.5f, doc, g, "cx"), gradient_coord(0.5f, doc, g, "cy"),
                    gradient_coord(0.5f, doc, g, "r"), 0.0f};
  else
    out.geometry = {gradient_coord(0.0f, doc, g, "x1"), gradient_coord(0.0f, doc, g, "y1"),
                    gradient_coord(1.0f, doc, g, "x2"), gradient_coord(0.0f, doc, g, "y2")};
  out.stops = collect_stops(doc, g);
  // Only stops are borrowed from the referenced element; units and geometry stay those of g. A
  // single reference is followed, so gradients that point at each other cannot loop.
  if (out.stops.empty()) {
    // xlink:href as written in an SVG file, or as the HTML parser stores it.
    auto href = doc.get_attribute(g, "href");
    if (!href) href = doc.get_attribute_exact(g, "xlink:href");
    if (!href) href = doc.get_attribute_exact(g, "xlink href");
    if (href) {
      std::string_view id = trim_white_space(*href);
      while (!id.empty() && id.front() == '#') id.remove_prefix(1);
      if (auto other = find_by_id(doc, doc.root(), id)) out.stops = collect_stops(doc, *other);
    }
  }
  // Without stops there is nothing to paint, and ctx_from then turns to the fallback colour.
  if (out.stops.empty()) return std::nullopt;
  return out;
}

// Starts as a copy of the parent, so a property that is absent is inherited. The order of the
// blocks matters: color comes before fill and stroke, which may refer to it, and fill-opacity
// comes after fill.
Ctx ctx_from(const core_dom::Document& doc, NodeId node, const Ctx& parent) {
  Ctx k = parent;
  // The element's own transform is multiplied on the right, so it acts on coordinates before the
  // parent's does.
  if (auto t = doc.get_attribute(node, "transform")) k.transform = mat_mul(parent.transform, parse_svg_transform(*t));
  if (auto v = prop(doc, node, "color")) {
    // "currentcolor" on color itself means the inherited colour, which k already holds.
    if (!core_base::eq_ignore_ascii_case(trim_white_space(*v), "currentcolor"))
      if (auto c = parse_paint(*v, k.current_color)) k.current_color = *c;
  }
  if (auto v = prop(doc, node, "fill")) {
    std::string_view val = trim_white_space(*v);
    if (val.starts_with("url(")) {
      std::string_view ref = val.substr(4);
      const std::size_t close = ref.find(')');
      // Without a closing parenthesis the rest of the value is taken as the reference. Quotes and
      // the leading '#' are then removed, so url('#g') gives g.
      ref = trim_white_space(ref.substr(0, close));
      while (!ref.empty() && (ref.front() == '\'' || ref.front() == '"')) ref.remove_prefix(1);
      while (!ref.empty() && (ref.back() == '\'' || ref.back() == '"')) ref.remove_suffix(1);
      while (!ref.empty() && ref.front() == '#') ref.remove_prefix(1);
      std::optional<SvgGradient> grad;
      if (auto target = find_by_id(doc, doc.root(), ref); target && is_gradient_tag(tag_of(doc, *target)))
        grad = resolve_gradient(doc, *target);
      if (grad) {
        // Gradient and solid fill exclude each other: setting one clears the other, so an
        // inherited paint of the other kind does not linger.
        k.gradient = std::move(grad);
        k.fill.reset();
      } else {
        k.gradient.reset();
        std::optional<std::uint32_t> fallback;
        // Text after the parenthesis is the colour to use when the reference fails, so
        // "url(#missing) red" fills with red.
        if (const std::size_t paren = val.find(')'); paren != std::string_view::npos) {
          std::string_view after = trim_white_space(val.substr(paren + 1));
          if (!after.empty()) fallback = parse_paint(after, k.current_color);
        }
        // With no usable fallback, the url text goes to parse_paint, which does not recognise it,
        // and the shape gets no fill.
        k.fill = fallback ? fallback : parse_paint(val, k.current_color);
      }
    } else {
      k.gradient.reset();
      k.fill = parse_paint(val, k.current_color);
    }
  }
  if (auto v = prop(doc, node, "stroke")) k.stroke = parse_paint(*v, k.current_color);
  if (auto v = prop(doc, node, "stroke-linecap")) {
    std::string_view t = trim_white_space(*v);
    k.round_cap = t == "round" || t == "square";
  }
  // "none" yields an empty list and so switches off dashes inherited from the parent.
  if (auto v = prop(doc, node, "stroke-dasharray")) k.dashes = parse_dasharray(*v);
  if (auto v = prop(doc, node, "stroke-width"))
    if (auto w = parse_f32(strip_suffix_once(trim_white_space(*v), "px"))) k.stroke_width = *w;
  if (auto v = prop(doc, node, "fill-rule")) k.even_odd = trim_white_space(*v) == "evenodd";
  // Opacity multiplies down the tree instead of replacing the parent's value: 0.5 inside 0.5 gives
  // 0.25.
  if (auto v = prop(doc, node, "opacity"))
    if (auto o = parse_f32(trim_white_space(*v))) k.opacity *= std::fmin(std::fmax(*o, 0.0f), 1.0f);
  // Folded into the alpha byte of the solid colour, so it has no effect while a gradient or no
  // fill is set.
  if (auto v = prop(doc, node, "fill-opacity"))
    if (auto o = parse_f32(trim_white_space(*v)); o && k.fill)
      k.fill = with_alpha(*k.fill, scaled_alpha(*k.fill, std::fmin(std::fmax(*o, 0.0f), 1.0f)));
  return k;
}

}  // namespace core_layout::svg
