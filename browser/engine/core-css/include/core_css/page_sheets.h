#pragma once
// The author style text of a page in document order: each <style> element and
// each <link> style sheet contributes its text where the element stands, so a
// later sheet wins over an earlier one of equal specificity whatever its kind.
// The page pipeline (which fetches the link sheets) and the script side's
// computed styles both build the text here.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core_dom/lib.h"

namespace core_css::page_sheets {

// Viewport width at which media attributes of style and link elements are
// tested when no page width is set: width conditions are judged as for an
// unboundedly wide viewport.
inline constexpr float MEDIA_WIDTH = 1'000'000'000.0f;
// The width of the page this thread renders, at which media attributes are
// tested (as browsers do: a sheet for narrow screens does not apply at 800 px);
// MEDIA_WIDTH until set.
void set_media_width(float width);
float media_width();

// Where a fetched link sheet's text (with the "\n" that ends it) lies in the
// external style text: the link's href attribute as written, and the byte
// range [begin, end).
struct SheetSpan {
  std::string href;
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const SheetSpan&, const SheetSpan&) = default;
};

// An absent, blank or matching media attribute lets the element apply.
bool media_allows(const core_dom::Document& doc, core_dom::NodeId node);

// The element is a <link> whose rel holds the token "stylesheet" (any case)
// but not "alternate" (alternate sheets are off until a user picks one) and
// whose media attribute allows it.
bool is_stylesheet_link(const core_dom::Document& doc, core_dom::NodeId node);

// Appends the sheets of the subtree in document order: for each applicable
// <style> element the text of its text children, each followed by "\n"; for
// each applicable link style sheet whose href has a span, the external text of
// the first such span, ending in "\n" (a link without one gives nothing).
void collect_in_order(const core_dom::Document& doc, core_dom::NodeId start, std::string_view external,
                      std::span<const SheetSpan> spans, std::string& out);

// The page style text: the document's sheets in document order, "\n", then
// the external text that no span covers (style text that belongs to no link,
// such as a caller's extra sheet), in its own order.
std::string page_style_text(const core_dom::Document& doc, std::string_view external,
                            std::span<const SheetSpan> spans);

}  // namespace core_css::page_sheets
