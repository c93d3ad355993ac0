// White-space modes, collapsing, text boxes, text content and the
// white-space-only test of inline elements.
#include "core_layout/white_space.h"

#include <array>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "text_util.h"

namespace core_layout {

using core_dom::Document;
using core_dom::NodeId;

std::optional<WsMode> ws_mode_of(std::string_view value) {
  std::string_view v = detail::trim(value);
  if (v == "normal" || v == "nowrap") return WsMode::Collapse;
  if (v == "pre") return WsMode::Pre;
  if (v == "pre-wrap" || v == "break-spaces") return WsMode::PreWrap;
  if (v == "pre-line") return WsMode::PreLine;
  return std::nullopt;
}

bool is_collapsible_space(char32_t c) {
  return core_base::is_white_space(c) && c != 0x00A0 && c != 0x2007 && c != 0x202F;
}

namespace {

// is_collapsible_space of each ASCII character.
const std::array<bool, 128>& ascii_collapsible() {
  static const std::array<bool, 128> table = [] {
    std::array<bool, 128> t{};
    for (char32_t c = 0; c < 128; ++c) t[c] = is_collapsible_space(c);
    return t;
  }();
  return table;
}

// The end of the run from `pos` that collapsing leaves as it is: ASCII
// characters other than collapsible spaces, with each single ' ' that stands
// between two of them (ordinary prose is one such run). Empty when the text
// at `pos` starts with a collapsible space or a non-ASCII byte.
std::size_t ascii_kept_end(std::string_view text, std::size_t pos) {
  const auto& space = ascii_collapsible();
  const std::size_t n = text.size();
  const std::size_t start = pos;
  auto printable = [](unsigned char c) { return c > ' ' && c < 0x80; };
  while (pos < n) {
    const auto b = static_cast<unsigned char>(text[pos]);
    // Printable ASCII past ' ' is never a space: the common byte takes one test.
    if (printable(b)) {
      ++pos;
      continue;
    }
    // A ' ' inside the run follows a kept character that is not a space (a
    // kept space is always followed by a non-space), so only the next byte
    // decides; a printable one is kept as well.
    if (b == ' ' && pos > start && pos + 1 < n && printable(static_cast<unsigned char>(text[pos + 1]))) {
      pos += 2;
      continue;
    }
    if (b >= 0x80) break;
    if (space[b]) {
      // Only a lone ' ' after a kept character and before another one.
      if (b != ' ' || pos == 0 || pos + 1 >= n) break;
      const auto prev = static_cast<unsigned char>(text[pos - 1]);
      const auto next = static_cast<unsigned char>(text[pos + 1]);
      if (prev >= 0x80 || space[prev] || next >= 0x80 || space[next]) break;
    }
    ++pos;
  }
  return pos;
}

}  // namespace

std::string collapse_ws(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of plain ASCII words and single spaces are copied whole.
    if (const std::size_t end = ascii_kept_end(text, pos); end > pos) {
      out.append(text.substr(pos, end - pos));
      in_run = false;
      pos = end;
      continue;
    }
    std::size_t start = pos;
    char32_t c = core_base::decode_utf8_at(text, pos);
    if (is_collapsible_space(c)) {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      in_run = false;
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

namespace {

// Pre-line: runs of collapsible white space other than "\n" become one space;
// each "\n" stays and ends a run.
std::string collapse_pre_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = core_base::decode_utf8_at(text, pos);
    if (c == '\n') {
      out += '\n';
      in_run = false;
    } else if (is_collapsible_space(c)) {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      in_run = false;
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<LayoutBox> build_text_box(const Document& doc, NodeId node, WsMode mode) {
  const auto* t = doc.node(node).kind.text();
  if (t == nullptr) return std::nullopt;
  LayoutBox box(BoxType::Inline);
  box.node = node.index;
  if (mode == WsMode::Collapse) {
    std::string c = collapse_ws(t->text);
    if (c.find_first_not_of(' ') == std::string::npos) return std::nullopt;
    box.text = std::move(c);
    return box;
  }
  if (t->text.empty()) return std::nullopt;
  std::string s = normalize_newlines(t->text);
  if (mode == WsMode::PreLine) s = collapse_pre_line(s);
  box.text = std::move(s);
  box.preserve_newlines = true;
  box.pre_wrap = mode != WsMode::Pre;
  return box;
}

std::string collect_text(const Document& doc, NodeId node) {
  std::string out;
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    const core_dom::NodeData& d = doc.node(n);
    if (const auto* t = d.kind.text()) out += t->text;
    for (auto it = d.children.rbegin(); it != d.children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// ---------------------------------------------------------------------------
// White-space-only elements
// ---------------------------------------------------------------------------

namespace {

bool excluded_tag(std::string_view tag) {
  return tag == "br" || tag == "img" || tag == "svg" || tag == "video" || tag == "input" || tag == "canvas" ||
         tag == "iframe";
}

// What collapse_ws would make of a text: (has a character other than a space,
// is not empty).
std::pair<bool, bool> text_ink(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_collapsible_space(core_base::decode_utf8_at(text, pos))) return {true, true};
  }
  return {false, !text.empty()};
}

constexpr std::uint8_t KNOWN = 1;
constexpr std::uint8_t INK_FREE = 2;
constexpr std::uint8_t SAW = 4;

}  // namespace

InkCache::InkCache(const Document& doc, StyleMapRef styles) : doc_(doc), styles_(styles), memo_(doc.size(), 0) {}

bool InkCache::wso_given_ink(NodeId node, std::pair<bool, bool> ink) const {
  const auto* el = doc_.element(node);
  if (el == nullptr || excluded_tag(el->tag)) return false;
  if (const auto* style = styles_.get(node.index)) {
    if (!detail::starts_inline(style->display())) return false;
  }
  return ink.first && ink.second;
}

bool InkCache::whitespace_only_element(NodeId node) {
  const auto* el = doc_.element(node);
  if (el == nullptr || excluded_tag(el->tag)) return false;
  if (const auto* style = styles_.get(node.index)) {
    if (!detail::starts_inline(style->display())) return false;
  }
  return wso_given_ink(node, ink(node));
}

std::pair<bool, bool> InkCache::ink(NodeId root) {
  auto cached = [this](NodeId n) -> std::optional<std::pair<bool, bool>> {
    if (n.index >= memo_.size() || !(memo_[n.index] & KNOWN)) return std::nullopt;
    return std::pair<bool, bool>{(memo_[n.index] & INK_FREE) != 0, (memo_[n.index] & SAW) != 0};
  };
  if (root.index >= memo_.size()) return {true, false};  // the built-in empty node
  if (auto c = cached(root)) return *c;
  struct Frame {
    NodeId node;
    std::size_t next = 0;
    bool saw = false;
  };
  std::vector<Frame> stack{Frame{root}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::vector<NodeId>& kids = doc_.node(f.node).children;
    std::optional<bool> result;  // set when this frame's answer is known
    while (f.next < kids.size()) {
      NodeId c = kids[f.next];
      const core_dom::NodeData& cd = doc_.node(c);
      if (cd.kind.is_element()) {
        auto ci = c.index < memo_.size() ? cached(c) : std::optional<std::pair<bool, bool>>{{true, false}};
        if (!ci) break;  // descend first
        ++f.next;
        if (wso_given_ink(c, *ci)) {
          f.saw = true;
        } else if (!ci->first) {
          result = false;
          break;
        } else {
          f.saw = f.saw || ci->second;
        }
      } else if (const auto* t = cd.kind.text()) {
        ++f.next;
        auto [ink, nonempty] = text_ink(t->text);
        if (ink) {
          result = false;
          break;
        }
        if (nonempty) f.saw = true;
      } else {
        ++f.next;
      }
    }
    if (!result && f.next < kids.size()) {
      stack.push_back(Frame{kids[f.next]});
      continue;
    }
    bool ink_free = result.value_or(true);
    memo_[f.node.index] = KNOWN | (ink_free ? INK_FREE : 0) | (ink_free && f.saw ? SAW : 0);
    stack.pop_back();
  }
  return *cached(root);
}

bool whitespace_only_element(const Document& doc, NodeId node, StyleMapRef styles) {
  InkCache cache(doc, styles);
  return cache.whitespace_only_element(node);
}

bool walk_for_ink(const Document& doc, NodeId node, StyleMapRef styles, bool& saw_space) {
  InkCache cache(doc, styles);
  auto [ink_free, saw] = cache.ink(node);
  if (ink_free && saw) saw_space = true;
  return ink_free;
}

}  // namespace core_layout
