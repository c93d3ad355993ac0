// Hover: which compounds of the page style text name a ":hover" state, whether
// an element matches one of them, and the session's pointer-move operation
// that decides from them whether the picture must change.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/selectors.h"
#include "engine_shot/page_session.h"

namespace engine_shot {
namespace {

constexpr std::string_view HOVER = ":hover";

// Characters that end a compound when walking back from ":hover".
bool is_compound_delimiter(char c) {
  switch (c) {
    case '\t': case '\n': case '\f': case '\r': case ' ': case '(': case ')':
    case '+': case ',': case '>': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

bool is_name_char(char c) { return core_base::is_ascii_alnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// The length of the run of name characters of `text` starting at `pos`.
std::size_t name_length(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_name_char(text[end])) ++end;
  return end - pos;
}

// A compound of an optional tag name followed by "#id" and ".class" parts;
// nothing when it is empty or holds anything else.
std::optional<HoverCompound> parse_compound(std::string_view text) {
  if (text.empty()) return std::nullopt;
  HoverCompound compound;
  std::size_t pos = name_length(text, 0);
  if (pos > 0) compound.tag = core_base::to_ascii_lower(text.substr(0, pos));
  while (pos < text.size()) {
    const char kind = text[pos];
    if (kind != '#' && kind != '.') return std::nullopt;
    const std::size_t length = name_length(text, pos + 1);
    if (length == 0) return std::nullopt;
    std::string name(text.substr(pos + 1, length));
    if (kind == '#') {
      compound.id = std::move(name);
    } else {
      compound.classes.push_back(std::move(name));
    }
    pos += 1 + length;
  }
  return compound;
}

// The compound right before the ":hover" at `at`.
std::string_view compound_before(std::string_view css, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && !is_compound_delimiter(css[start - 1])) --start;
  return css.substr(start, at - start);
}

// The words of a class attribute, split at Unicode White_Space.
std::vector<std::string_view> class_words(std::string_view value) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  while (pos < value.size()) {
    const std::size_t at = pos;
    const char32_t cp = core_base::decode_utf8_at(value, pos);
    if (!core_base::is_white_space(cp)) continue;
    if (at > word_start) words.push_back(value.substr(word_start, at - word_start));
    word_start = pos;
  }
  if (value.size() > word_start) words.push_back(value.substr(word_start));
  return words;
}

bool compound_matches(const HoverCompound& compound, const std::optional<std::string>& tag,
                      const std::vector<std::string_view>& classes, const std::optional<std::string_view>& id) {
  if (compound.tag && compound.tag != tag) return false;
  if (compound.id && compound.id != id) return false;
  for (const std::string& name : compound.classes) {
    if (std::find(classes.begin(), classes.end(), name) == classes.end()) return false;
  }
  return true;
}

// The node and its ancestors up to the node without a parent, innermost first.
std::vector<std::uint64_t> ancestor_chain(const core_dom::Document& doc, std::uint64_t node) {
  std::vector<std::uint64_t> chain{node};
  // The tree is acyclic; the bound only keeps a damaged one from looping.
  for (std::size_t steps = 0; steps < doc.size(); ++steps) {
    const auto parent = doc.node(core_dom::NodeId{chain.back()}).parent;
    if (!parent) break;
    chain.push_back(parent->index);
  }
  return chain;
}

// The node of the smallest rectangle containing the point (left and top edges
// in, right and bottom edges out); on equal areas the lowest node index, so
// that the choice does not depend on the map's order.
std::optional<std::uint64_t> hovered_node(const std::unordered_map<std::uint64_t, core_layout::Rect>& rects, float x,
                                          float y) {
  std::optional<std::uint64_t> best;
  double best_area = std::numeric_limits<double>::infinity();
  for (const auto& [node, r] : rects) {
    if (!(x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)) continue;
    const double area = static_cast<double>(r.width) * static_cast<double>(r.height);
    if (!best || area < best_area || (area == best_area && node < *best)) {
      best = node;
      best_area = area;
    }
  }
  return best;
}

bool any_matches(const core_dom::Document& doc, const std::vector<std::uint64_t>& chain,
                 const std::vector<HoverCompound>& compounds) {
  for (std::uint64_t node : chain) {
    if (node_matches_hover(doc, node, compounds)) return true;
  }
  return false;
}

}  // namespace

HoverIndex scan_hover_index(std::string_view css) {
  HoverIndex index;
  std::size_t pos = 0;
  std::size_t counted = 0;  // "(" and ")" are counted over css[0, counted)
  long depth = 0;
  while (true) {
    const std::size_t at = css.find(HOVER, pos);
    if (at == std::string_view::npos) break;
    index.any_hover = true;
    for (; counted < at; ++counted) {
      if (css[counted] == '(') ++depth;
      if (css[counted] == ')') --depth;
    }
    pos = at + HOVER.size();
    const char next = pos < css.size() ? css[pos] : '\0';
    if (depth > 0 || next == '#' || next == '.' || next == '[') {
      index.unindexed = true;
      continue;
    }
    if (auto compound = parse_compound(compound_before(css, at))) {
      index.compounds.push_back(std::move(*compound));
    } else {
      index.unindexed = true;
    }
  }
  return index;
}

bool node_matches_hover(const core_dom::Document& doc, std::uint64_t node,
                        const std::vector<HoverCompound>& compounds) {
  if (compounds.empty()) return false;
  const core_dom::NodeId id{node};
  std::optional<std::string> tag;
  if (const auto* element = doc.element(id)) tag = core_base::to_ascii_lower(element->tag);
  const std::vector<std::string_view> classes = class_words(doc.get_attribute(id, "class").value_or(""));
  const std::optional<std::string_view> element_id = doc.get_attribute(id, "id");
  for (const HoverCompound& compound : compounds) {
    if (compound_matches(compound, tag, classes, element_id)) return true;
  }
  return false;
}

bool PageSession::hover(float x, float y) {
  ensure_cache();
  const HoverIndex& index = cache->hover;
  if (!index.any_hover) return false;
  std::vector<std::uint64_t> chain;
  {
    const auto doc = session.doc.borrow();
    if (const auto node = hovered_node(cache->rects, x, y)) chain = ancestor_chain(*doc, *node);
    if (chain == hover_chain) return false;
  }
  bool repaint = index.unindexed;
  if (!repaint) {
    const auto doc = session.doc.borrow();
    repaint = any_matches(*doc, hover_chain, index.compounds) || any_matches(*doc, chain, index.compounds);
  }
  hover_chain = std::move(chain);
  const std::vector<std::size_t> set(hover_chain.begin(), hover_chain.end());
  core_css::cascade::set_hover_set(set);
  if (repaint) dirty = true;
  return repaint;
}

}  // namespace engine_shot
