// The members that make a DOM value act as the document (answered on the
// document node only) and as the window (answered on every node). Every object
// or array is built anew on each read; none is live.
#include <algorithm>

#include "core_js/dom/window.h"
#include "core_js/builtins/intl.h"
#include "core_js/bridges/message_channel.h"
#include "core_js/bridges/structured_clone.h"
#include "core_js/webio/text_codec.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/weak.h"
#include "core_js/media/media_source.h"
#include "core_js/webio/web_files.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/bridges/storage.h"

namespace core_js::vm {

using core_dom::NodeId;

namespace {

using Opt = std::optional<Value>;

// These are the five characters HTML counts as ASCII whitespace. The vertical tab is not among
// them, and the test does not depend on the locale as std::isspace does.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The result is a view into the caller's text, not a copy, so it must not outlive that text. Input
// made of whitespace alone gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Only A to Z are folded, by adding 32, so 'S' (83) becomes 's' (115). Other bytes, those of UTF-8
// sequences included, must match exactly, and texts of different length are unequal.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Every node below the document node in pre-order (template contents, which
// are children, included; shadow roots are not children and not visited).
template <typename F>
std::optional<NodeId> first_in_preorder(const core_dom::Document& doc, F&& pick) {
  // The search stops at the first node that `pick` accepts, so where several match, the earliest
  // in the tree wins.
  for (NodeId node : tree_order(doc, doc.root()))
    if (pick(node)) return node;
  return std::nullopt;
}

// Text, doctype and other nodes without element data give false. The comparison is exact, so `tag`
// has to be in the case the document stores.
bool has_tag(const core_dom::Document& doc, NodeId node, std::string_view tag) {
  const auto* el = doc.element(node);
  return el != nullptr && el->tag == tag;
}

// The two empty results differ: nullopt means that this node does not have the member, while a
// null value means that the document has it but holds no such element. The other functions for
// document members keep to the same distinction.
Opt first_tagged(const DomRead& r, std::string_view tag) {
  if (!r.is_document) return std::nullopt;
  const auto found = first_in_preorder(r.doc, [&](NodeId n) { return has_tag(r.doc, n, tag); });
  return found ? Value::dom(r.handle, *found) : Value::null();
}


// Taking the text as a template argument makes each instance a plain function with the one DomRead
// parameter, which is the form a table row needs.
template <FixedText T>
Opt first_of(const DomRead& r) {
  return first_tagged(r, T.view());
}

template <FixedText T>
Opt doc_string(const DomRead& r) {
  return r.is_document ? Opt(Value::string(T.view())) : std::nullopt;
}

// The outer Opt says whether the member exists on this node, and the Value inside it is what the
// page reads. Returning a bare nullopt for null would make the member look absent.
Opt doc_null(const DomRead& r) { return r.is_document ? Opt(Value::null()) : std::nullopt; }
Opt doc_false(const DomRead& r) { return r.is_document ? Opt(Value::boolean(false)) : std::nullopt; }
Opt doc_self(const DomRead& r) { return r.is_document ? Opt(Value::dom(r.handle, r.node)) : std::nullopt; }
// This wraps the same node as doc_self does, but as a window value, so `document` and `window`
// stay distinct to the page while sharing one node.
Opt window_self(const DomRead& r) { return r.is_document ? Opt(Value::dom_window(r.handle, r.node)) : std::nullopt; }

// DEPARTURE: the title text is not stripped and collapsed (HTML 3.1.3 "document.title"): pages see their markup's text.
Opt title(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  const auto found = first_in_preorder(r.doc, [&](NodeId n) { return has_tag(r.doc, n, "title"); });
  // A document without a title element answers with an empty string, not null.
  return Value::string(found ? dom_text_content(r.doc, *found) : std::string());
}

Opt ready_state(const DomRead& r) {
  // The html element answers too, which makes this the one document member here that is not
  // limited to the document node.
  if (!r.is_document && !has_tag(r.doc, r.node, "html")) return std::nullopt;
  using State = PageRegistries::ReadyState;
  switch (page_registries().READY_STATE) {
    case State::Loading: return Value::string("loading");
    case State::Interactive: return Value::string("interactive");
    // Complete leaves the switch for the return below it, so the function returns a value on every
    // path.
    case State::Complete: break;
  }
  return Value::string("complete");
}

// The parser records whether the document is in quirks mode (no or an old doctype).
Opt compat_mode(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  return Value::string(r.doc.quirks() ? "BackCompat" : "CSS1Compat");
}

Opt document_url(const DomRead& r) {
  // URL and documentURI both use this function, so they agree with each other and with the href of
  // the page's location.
  return r.is_document ? Opt(Value::string(location_component("href"))) : std::nullopt;
}

Opt active_element(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  const auto active = r.doc.active_element();
  return active ? Value::dom(r.handle, *active) : Value::null();
}

Opt doctype(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  // Only direct children of the document node are examined, and the first doctype among them is
  // taken.
  for (NodeId child : r.data.children)
    if (r.doc.node(child).kind.is_doctype()) return Value::dom(r.handle, child);
  return Value::null();
}

// The collection of the tag selectors, kept by an attribute when one is named,
// in selector order and then stably sorted by node id.
Opt collection(const DomRead& r, std::initializer_list<std::string_view> selectors, std::string_view needs = {}) {
  if (!r.is_document) return std::nullopt;
  std::vector<NodeId> kept;
  // The selectors run one after the other, so the list is grouped by selector until the sort
  // below. With `needs` set, having the attribute is enough: a link with an empty href is kept,
  // one without href is not.
  for (std::string_view selector : selectors)
    for (NodeId node : dom_query_all(r.doc, r.node, selector))
      if (needs.empty() || r.doc.get_attribute(node, needs)) kept.push_back(node);
  // The sort merges the groups. If "a" matched nodes 9 and 12 and "area" matched node 4, the list
  // 9, 12, 4 becomes 4, 9, 12.
  std::ranges::stable_sort(kept, {}, [](NodeId n) { return n.index; });
  std::vector<Value> values;
  values.reserve(kept.size());
  for (NodeId node : kept) values.push_back(Value::dom(r.handle, node));
  return Value::array(std::move(values));
}

// The rel value is split at whitespace and one matching word is enough. In "alternate StyleSheet"
// the words span 0 to 9 and 10 to 20, and the second matches whatever its case. A word that merely
// contains "stylesheet" does not count.
bool rel_has_stylesheet(std::string_view rel) {
  std::size_t i = 0;
  while (i < rel.size()) {
    while (i < rel.size() && is_space(rel[i])) ++i;
    const std::size_t start = i;
    while (i < rel.size() && !is_space(rel[i])) ++i;
    // Trailing whitespace brings `i` to the end with `start` equal to it. That empty word is
    // skipped and the outer loop then ends.
    if (i > start && equals_ascii_nocase(rel.substr(start, i - start), "stylesheet")) return true;
  }
  return false;
}

// A missing attribute and an empty one give the same result, so a caller that must tell them apart
// has to ask the document itself.
Value attribute_or_empty(const core_dom::Document& doc, NodeId node, std::string_view name) {
  return Value::string(doc.get_attribute(node, name).value_or(std::string_view()));
}

Opt style_sheets(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  std::vector<Value> sheets;
  // One pass handles both kinds of sheet, so style and link entries come out interleaved in tree
  // order. Two separate queries would group them by kind.
  for (NodeId node : tree_order(r.doc, r.node)) {
    if (has_tag(r.doc, node, "style")) {
      sheets.push_back(make_object(BorrowedPairs{{"ownerNode", Value::dom(r.handle, node)},
                                                 {"href", Value::null()},
                                                 {"type", Value::string("text/css")},
                                                 {"disabled", Value::boolean(false)},
                                                 {"title", Value::null()},
                                                 {"media", attribute_or_empty(r.doc, node, "media")},
                                                 {"cssText", Value::string(dom_text_content(r.doc, node))}}));
    } else if (has_tag(r.doc, node, "link") && rel_has_stylesheet(r.doc.get_attribute(node, "rel").value_or(""))) {
      // A link with a disabled attribute stays in the list and is only flagged, so the positions
      // of the other sheets do not depend on it.
      sheets.push_back(
          make_object(BorrowedPairs{{"ownerNode", Value::dom(r.handle, node)},
                                    {"href", attribute_or_empty(r.doc, node, "href")},
                                    {"type", Value::string("text/css")},
                                    {"disabled", Value::boolean(r.doc.get_attribute(node, "disabled").has_value())},
                                    {"title", Value::null()},
                                    {"media", attribute_or_empty(r.doc, node, "media")},
                                    {"cssText", Value::string("")}}));
    }
  }
  return Value::array(std::move(sheets));
}

// The data of the text children, concatenated.
std::string script_text(const core_dom::Document& doc, NodeId node) {
  std::string out;
  for (NodeId child : doc.node(node).children)
    if (const auto* t = doc.node(child).kind.text()) out += t->text;
  return out;
}

// The sources are tried from the most exact to the least: the node recorded by the parser, then an
// inline script with the recorded text, then a script whose src fits the recorded address. The
// order matters because the later steps compare text and can fit more than one element.
Opt current_script(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  const auto& reg = page_registries();
  if (reg.PARSER_SCRIPT) return Value::dom(r.handle, *reg.PARSER_SCRIPT);
  if (reg.CURRENT_SCRIPT_TEXT) {
    // Both sides are trimmed, so whitespace around the recorded text or the element's text does
    // not prevent a match.
    const std::string_view wanted = trim(*reg.CURRENT_SCRIPT_TEXT);
    const auto found = first_in_preorder(r.doc, [&](NodeId n) {
      // Elements with a src are left out, even when their inline text is the same. Of several
      // inline scripts with equal text, the first in the tree is returned.
      return has_tag(r.doc, n, "script") && !r.doc.get_attribute(n, "src") && trim(script_text(r.doc, n)) == wanted;
    });
    if (found) return Value::dom(r.handle, *found);
  }
  // This is reached when no inline text was recorded and also when none matched it. Null is the
  // answer only if there is no recorded address either.
  if (!reg.CURRENT_SCRIPT_SRC) return Value::null();
  const std::string_view address = *reg.CURRENT_SCRIPT_SRC;
  const auto found = first_in_preorder(r.doc, [&](NodeId n) {
    if (!has_tag(r.doc, n, "script")) return false;
    const auto src = r.doc.get_attribute(n, "src");
    if (!src) return false;
    // The attribute may hold a relative path while the recorded address is longer, so a suffix is
    // enough: src "app.js" fits an address ending in "/js/app.js". A src of a single character has
    // to equal the address, since as a suffix it would fit far too much.
    return *src == address || (src->size() >= 2 && src->size() <= address.size() && address.ends_with(*src));
  });
  if (found) return Value::dom(r.handle, *found);
  // No element in the tree fits, for instance because the script was removed. The page then gets a
  // plain object instead of a DOM value, so that reading currentScript.src still yields the
  // address.
  return make_object(BorrowedPairs{{"src", Value::string(address)},
                                   {"tagName", Value::string("SCRIPT")},
                                   {"getAttribute", Value::native(&constant::null)}});
}

// Each row pairs a member name with the function that answers it. Rows are not wrapped in a guard
// here, so a function added to this table has to test `is_document` itself, as the ones above do.
// The lambdas capture nothing and therefore fit the same function type.
constexpr DomMemberRow DOCUMENT_MEMBERS[] = {
    {"documentElement", first_of<"html">},
    {"head", first_of<"head">},
    {"body", first_of<"body">},
    {"title", title},
    {"characterSet", doc_string<"UTF-8">},
    {"charset", doc_string<"UTF-8">},
    {"inputEncoding", doc_string<"UTF-8">},
    {"contentType", doc_string<"text/html">},
    {"readyState", ready_state},
    {"compatMode", compat_mode},
    {"visibilityState", doc_string<"visible">},
    {"hidden", doc_false},
    {"referrer", doc_string<"">},
    {"URL", document_url},
    {"documentURI", document_url},
    {"activeElement", active_element},
    {"doctype", doctype},
    {"styleSheets", style_sheets},
    {"currentScript", current_script},
    {"images", [](const DomRead& r) { return collection(r, {"img"}); }},
    {"scripts", [](const DomRead& r) { return collection(r, {"script"}); }},
    {"forms", [](const DomRead& r) { return collection(r, {"form"}); }},
    {"embeds", [](const DomRead& r) { return collection(r, {"embed"}); }},
    {"plugins", [](const DomRead& r) { return collection(r, {"embed"}); }},
    {"links", [](const DomRead& r) { return collection(r, {"a", "area"}, "href"); }},
    {"anchors", [](const DomRead& r) { return collection(r, {"a", "area"}, "name"); }},
    {"fullscreenElement", doc_null},
    {"pointerLockElement", doc_null},
    {"pictureInPictureElement", doc_null},
    {"fullscreenEnabled", doc_false},
    {"window", window_self},
    {"self", window_self},
    {"document", doc_self},
    {"defaultView", window_self},
    {"parentWindow", window_self},
};

// ---------------------------------------------------------------------------
// Window-level members

double widened(float f) { return static_cast<double>(f); }

Opt screen(const DomRead&) {
  // The page's viewport serves as the whole screen, so the full and the available size are equal.
  // A viewport of 1280 by 720 gives width and availWidth 1280, height and availHeight 720.
  const auto [w, h] = page_registries().VIEWPORT;
  return make_object(BorrowedPairs{{"width", Value::number(widened(w))},
                                   {"height", Value::number(widened(h))},
                                   {"availWidth", Value::number(widened(w))},
                                   {"availHeight", Value::number(widened(h))},
                                   {"colorDepth", Value::number(24)},
                                   {"pixelDepth", Value::number(24)}});
}

Opt visual_viewport(const DomRead&) {
  // Width and height are copied from the viewport at the time of the read. A page that keeps this
  // object sees the old size after a resize until it reads `visualViewport` again.
  const auto [w, h] = page_registries().VIEWPORT;
  const Value noop = Value::native(&noop_native);
  return make_object(BorrowedPairs{{"width", Value::number(widened(w))},
                                   {"height", Value::number(widened(h))},
                                   {"scale", Value::number(1)},
                                   {"offsetLeft", Value::number(0)},
                                   {"offsetTop", Value::number(0)},
                                   {"pageLeft", Value::number(0)},
                                   {"pageTop", Value::number(0)},
                                   {"onresize", Value::null()},
                                   {"onscroll", Value::null()},
                                   {"addEventListener", noop},
                                   {"removeEventListener", noop},
                                   {"dispatchEvent", Value::native(&constant::false_)}});
}

// The inner and outer sizes share these two functions and so are equal. The bare names in
// dialogs.cpp are read through the window at each use to follow resizing, which works only while
// the registry is read here on every call.
Opt viewport_width(const DomRead&) { return Value::number(widened(page_registries().VIEWPORT.first)); }
Opt viewport_height(const DomRead&) { return Value::number(widened(page_registries().VIEWPORT.second)); }
// scrollX and pageXOffset both come from here, and scrollY and pageYOffset from the next function,
// so each pair agrees. The registry holds floats, which are widened because script numbers are
// doubles.
Opt scroll_x(const DomRead&) { return Value::number(widened(page_registries().SCROLL.first)); }
Opt scroll_y(const DomRead&) { return Value::number(widened(page_registries().SCROLL.second)); }

// This and the two templates after it pass on what their module returns for the name. The table
// therefore writes each name twice, as the key that the page reads and as the argument here, and
// the two have to be changed together.
template <FixedText T>
Opt file_global(const DomRead&) {
  return web_files::global_for(T.view());
}

template <FixedText T>
Opt codec_global(const DomRead&) {
  return text_codec::global_for(T.view());
}

template <FixedText T>
Opt weak_global(const DomRead&) {
  return weak::global_for(T.view());
}

// The window's members answer on the window (the document node) only: an
// element has no `navigator` or `location` (Slick tells a window from a node
// by `context.navigator`).
template <DomMemberFn F>
Opt on_window(const DomRead& r) {
  // The function is a template argument, so each wrapped member is again a plain function for the
  // table. Off the document node it is not called at all, which spares building objects such as
  // the navigator for an element.
  return r.is_document ? F(r) : std::nullopt;
}

// Every row goes through on_window, because the functions above do not look at the node
// themselves. A row added without it would answer on elements as well and break the test described
// above.
constexpr DomMemberRow WINDOW_MEMBERS[] = {
    {"location", on_window<[](const DomRead&) -> Opt { return make_location(); }>},
    {"history", on_window<[](const DomRead&) -> Opt { return make_history(); }>},
    {"navigator", on_window<[](const DomRead&) -> Opt { return make_navigator(); }>},
    {"localStorage", on_window<[](const DomRead&) -> Opt { return make_storage(true); }>},
    {"sessionStorage", on_window<[](const DomRead&) -> Opt { return make_storage(false); }>},
    {"screen", on_window<screen>},
    {"visualViewport", on_window<visual_viewport>},
    {"devicePixelRatio", on_window<[](const DomRead&) -> Opt { return Value::number(1); }>},
    {"innerWidth", on_window<viewport_width>},
    {"outerWidth", on_window<viewport_width>},
    {"innerHeight", on_window<viewport_height>},
    {"outerHeight", on_window<viewport_height>},
    {"scrollX", on_window<scroll_x>},
    {"pageXOffset", on_window<scroll_x>},
    {"scrollY", on_window<scroll_y>},
    {"pageYOffset", on_window<scroll_y>},
    {"Blob", on_window<file_global<"Blob">>},
    {"File", on_window<file_global<"File">>},
    {"FileReader", on_window<file_global<"FileReader">>},
    {"TextEncoder", on_window<codec_global<"TextEncoder">>},
    {"TextDecoder", on_window<codec_global<"TextDecoder">>},
    {"Intl", on_window<[](const DomRead&) -> Opt { return intl::make_intl(); }>},
    {"WeakMap", on_window<weak_global<"WeakMap">>},
    {"WeakSet", on_window<weak_global<"WeakSet">>},
    {"structuredClone", on_window<[](const DomRead&) -> Opt { return structured_clone::global_for(); }>},
    {"MessageChannel", on_window<[](const DomRead&) -> Opt { return message_channel::global_for(); }>},
    {"MediaSource", on_window<[](const DomRead&) -> Opt { return mse::media_source_global(); }>},
};

// createRange answers on any node and getSelection on the document node only. The first lambda
// spells out its return type because its body yields a Value, while a row's function has to return
// an Opt.
constexpr DomMemberRow RANGE_METHODS[] = {
    {"createRange", [](const DomRead&) -> Opt { return Value::native(&create_range); }},
    {"getSelection",
     [](const DomRead& r) { return r.is_document ? Opt(Value::native(&empty_selection)) : std::nullopt; }},
};

}  // namespace

// The tables are private to this file and are reached through these three functions. They have
// static storage, so the spans stay valid for the whole run and callers may keep them.
std::span<const DomMemberRow> document_member_rows() { return DOCUMENT_MEMBERS; }
std::span<const DomMemberRow> window_member_rows() { return WINDOW_MEMBERS; }
std::span<const DomMemberRow> range_method_rows() { return RANGE_METHODS; }

}  // namespace core_js::vm
