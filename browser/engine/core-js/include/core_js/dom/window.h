#pragma once
// The window side of the page as script sees it: the document's own members and
// the window-level members answered on every node, the location, history and
// navigator objects, ranges and the document selection.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core_js/dom/core.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

// A text usable as a template argument (names of components, tags, globals).
template <std::size_t N>
struct FixedText {
  char text[N];
  constexpr FixedText(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// ---------------------------------------------------------------------------
// Document and window-level members (dom/document.cpp)

// Members answered only on the document node (property table).
std::span<const DomMemberRow> document_member_rows();
// Members answered on every node: screen, viewport sizes, storage, location,
// history, navigator and the window-level constructors (property table).
std::span<const DomMemberRow> window_member_rows();
// createRange on every node and getSelection on the document node (method table).
std::span<const DomMemberRow> range_method_rows();

// ---------------------------------------------------------------------------
// Location (dom/location.cpp)

// A new location object over DOCUMENT_URL.
Value make_location();
// The named component ("href", "protocol", "host", "hostname", "port",
// "pathname", "search", "hash", "origin") of the document URL. An unparsable
// URL reads as its own text for "href", "null" for "origin" and "" otherwise.
std::string location_component(std::string_view name);
// The named component of the URL `text` (the names above and "username" and
// "password"), or nothing when `text` does not parse.
std::optional<std::string> url_component(std::string_view text, std::string_view name);
// Rewrites the "hash", "search" or "pathname" of the document URL as the URL
// Standard's setters of those components do; `text` is the value as assigned
// (the leading "#" or "?" not yet removed). Any other name, an unparsable URL or
// a result that would change the host changes nothing.
void set_location_component(std::string_view name, std::string_view text);
// The document URL with the component set, or nothing when it stays as it is.
std::optional<std::string> url_with_component(std::string_view url, std::string_view name, std::string_view text);

// ---------------------------------------------------------------------------
// History (dom/history.cpp)

// A new history object over HISTORY_STACK and HISTORY_INDEX.
Value make_history();
// Moves to the entry at `target` (when inside the stack) and queues the
// popstate notification for every "popstate" listener record.
void history_goto(std::size_t target);

// ---------------------------------------------------------------------------
// Navigator (dom/navigator.cpp)

// A new navigator object; nothing is shared between two of them. Its user-agent
// text is the one the network stack sends.
Value make_navigator();

// ---------------------------------------------------------------------------
// Ranges (dom/range.cpp)

// A usable boundary point: the container's document, the container and the
// offset truncated to an unsigned integer.
struct RangePoint {
  DocHandle doc;
  core_dom::NodeId node;
  std::uint64_t offset = 0;
};

// Writes the boundary `prefix` ("start" or "end") when `container` is a DOM
// node; "start" also sets "commonAncestorContainer". Then recomputes "collapsed".
void range_set_boundary(const Value& range, std::string_view prefix, const Value& container, double offset);
// The boundary just before (after = false) or after `node` in its parent.
void range_set_relative(const Value& range, std::string_view prefix, const Value& node, bool after);
void range_sync_collapsed(const Value& range);
std::optional<RangePoint> range_point(const Value& range, std::string_view prefix);
// The text between the two points, offsets in Unicode characters.
std::string range_text(const core_dom::Document& doc, core_dom::NodeId start, std::uint64_t start_offset,
                       core_dom::NodeId end, std::uint64_t end_offset);
// A new fragment with copies of the range's contents, or undefined.
Value range_clone_contents(const Value& range);
// Removes the contents when both boundaries share one container.
void range_delete_contents(const Value& range);
// A new range from (node, start) to (node, end) in the document.
Value make_range_on(const DocHandle& doc, core_dom::NodeId node, double start, double end);
// The createRange native: a new range on `this`'s document root; null when
// `this` is not a DOM node.
NativeResult create_range(const Value& self, std::span<const Value> args);
// The length of a node for a range: characters of text and comments, else children.
std::uint64_t range_node_length(const core_dom::Document& doc, core_dom::NodeId node);

// ---------------------------------------------------------------------------
// Selection (dom/selection.cpp)

// The getSelection native: a snapshot of the page document's selection.
NativeResult empty_selection(const Value& self, std::span<const Value> args);
// Forgets every document's selection (page load).
void reset_selection();

}  // namespace core_js::vm
