// The page's author style text in document order.
#include "core_css/page_sheets.h"

#include <algorithm>
#include <vector>

#include "core_base/text.h"
#include "core_css/stylesheet.h"

namespace core_css::page_sheets {
namespace {

// rel names a style sheet that applies: "stylesheet" without "alternate".
bool rel_has_stylesheet(std::string_view rel) {
  const std::string lower = core_base::to_ascii_lower(rel);
  bool sheet = false;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    while (pos < lower.size() && core_base::is_ascii_whitespace(static_cast<unsigned char>(lower[pos]))) ++pos;
    std::size_t end = pos;
    while (end < lower.size() && !core_base::is_ascii_whitespace(static_cast<unsigned char>(lower[end]))) ++end;
    const std::string_view token = std::string_view(lower).substr(pos, end - pos);
    // Returns at once, so "alternate" rules the link out whether it stands before or after
    // "stylesheet".
    if (token == "alternate") return false;
    if (token == "stylesheet") sheet = true;
    pos = end;
  }
  return sheet;
}

// The width that media attributes are tested against, held per thread. Changing it affects later
// calls on the same thread only.
thread_local float MEDIA_WIDTH_NOW = MEDIA_WIDTH;

// The text of the first span of `href` whose range lies inside the external
// text, if any.
std::optional<std::string_view> span_text(std::string_view external, std::span<const SheetSpan> spans,
                                          std::string_view href) {
  for (const SheetSpan& s : spans) {
    // The bounds test keeps substr inside the text. A span that fails it is passed over, and a
    // later one with the same href can still be used.
    if (s.href == href && s.begin <= s.end && s.end <= external.size())
      return external.substr(s.begin, s.end - s.begin);
  }
  return std::nullopt;
}

}  // namespace

bool media_allows(const core_dom::Document& doc, core_dom::NodeId node) {
  const auto media = doc.get_attribute(node, "media");
  // A missing or blank media attribute places no limit on the sheet.
  if (!media || core_base::trim_white_space(*media).empty()) return true;
  return core_css::query_matches(*media, MEDIA_WIDTH_NOW);
}

// Zero, a negative width or NaN fails the comparison and restores the default.
void set_media_width(float width) { MEDIA_WIDTH_NOW = width > 0.0f ? width : MEDIA_WIDTH; }
float media_width() { return MEDIA_WIDTH_NOW; }

bool is_stylesheet_link(const core_dom::Document& doc, core_dom::NodeId node) {
  const auto* el = doc.element(node);
  return el && std::string_view(el->tag) == "link" && rel_has_stylesheet(doc.get_attribute(node, "rel").value_or("")) &&
         media_allows(doc, node);
}

void collect_in_order(const core_dom::Document& doc, core_dom::NodeId start, std::string_view external,
                      std::span<const SheetSpan> spans, std::string& out) {
  // Walks the tree with its own stack, so deep nesting does not use up the call stack. Text is
  // appended to out, which keeps what it already holds.
  std::vector<core_dom::NodeId> stack{start};
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    if (!doc.contains(n)) continue;
    const auto& data = doc.node(n);
    const auto* el = data.kind.element();
    // Tags are compared as views: their lengths first, before any bytes.
    if (el && std::string_view(el->tag) == "style") {
      if (!media_allows(doc, n)) continue;
      // Only direct text children count. The newline keeps the end of one piece from running into
      // the next.
      for (core_dom::NodeId c : data.children) {
        if (const auto* t = doc.node(c).kind.text()) {
          out += t->text;
          out += '\n';
        }
      }
      continue;
    }
    // Without spans a link cannot be tied to its text, so links add nothing here and
    // page_style_text appends all of the external text at the end.
    if (!spans.empty() && el && std::string_view(el->tag) == "link" && is_stylesheet_link(doc, n)) {
      if (const auto href = doc.get_attribute(n, "href")) {
        if (const auto text = span_text(external, spans, *href)) {
          out += *text;
          if (!text->ends_with('\n')) out += '\n';
        }
      }
    }
    // Pushed in reverse so that the first child is popped first, which keeps the output in
    // document order.
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back(*it);
  }
}

std::string page_style_text(const core_dom::Document& doc, std::string_view external,
                            std::span<const SheetSpan> spans) {
  std::string out;
  collect_in_order(doc, doc.root(), external, spans, out);
  out += '\n';
  // The external text outside every span, in order.
  std::vector<std::pair<std::size_t, std::size_t>> covered;
  for (const SheetSpan& s : spans) {
    // A valid span counts as covered even if no link used it, so a sheet whose media attribute
    // fails is not added by the loop below.
    if (s.begin <= s.end && s.end <= external.size()) covered.emplace_back(s.begin, s.end);
  }
  // Sorting by start lets one pass find the gaps. With spans 0-10, 5-8 and 20-30 in 40 bytes, it
  // appends 10-20 and 30-40.
  std::ranges::sort(covered);
  std::size_t pos = 0;
  for (const auto& [begin, end] : covered) {
    if (begin > pos) out += external.substr(pos, begin - pos);
    // Taking the larger end keeps a span nested in an earlier one, such as 5-8 inside 0-10, from
    // moving pos back and repeating text.
    pos = std::max(pos, end);
  }
  if (pos < external.size()) out += external.substr(pos);
  return out;
}

}  // namespace core_css::page_sheets
