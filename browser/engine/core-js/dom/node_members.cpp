// The members that describe a node itself: kind and names, data, markup and
// text, tree links, shadow and template links, views, the attribute collection
// and the reflected attributes.
#include <algorithm>
#include <charconv>

#include "core_base/text.h"
#include "core_html/parser.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/core.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/window.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using core_dom::NodeType;
using Opt = std::optional<Value>;

// Answers reads of the members that describe a node, through a table of rows that pair a name with
// a reader. A reader gets a DomRead with the document, the node and its data, and returns a value,
// or nullopt to pass the read on to a later row of that name and then to the caller's further
// steps. Null or an undefined Value() counts as an answer and ends the lookup, so the choice
// between these and nullopt is part of a row's behaviour. Results are worked out at each read,
// except an iframe's window, which is kept in an expando.
constexpr std::string_view NAMESPACE_URIS[] = {"http://www.w3.org/1999/xhtml", "http://www.w3.org/2000/svg",
                                               "http://www.w3.org/1998/Math/MathML"};

Value str(std::string_view s) { return Value::string(s); }
// Turns a missing node id into script null, so the tree links never read as undefined.
Value node_or_null(const DomRead& r, std::optional<NodeId> id) {
  return id ? Value::dom(r.handle, *id) : Value::null();
}

// Points into the node's own data, so the result may be used only while the document stays
// borrowed for this read. Null means the node is neither text nor comment.
const std::string* char_data(const DomRead& r) {
  if (const auto* t = r.data.kind.text()) return &t->text;
  if (const auto* c = r.data.kind.comment()) return &c->text;
  return nullptr;
}

bool is_element(const DomRead& r) { return r.data.kind.is_element(); }
bool is_tag(const DomRead& r, std::string_view tag) {
  const auto* el = r.data.kind.element();
  return el != nullptr && el->tag == tag;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
// code points: "é" is C3 A9, only C3 counts, and the result is 1.
std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A missing attribute and an empty one both give ""; use reflect_nullable where the two must
// differ.
std::string attr(const DomRead& r, std::string_view name) {
  auto a = r.doc.get_attribute(r.node, name);
  return a ? std::string(*a) : std::string();
}

// The element children of a children list.
std::vector<NodeId> element_children(const core_dom::Document& doc, const std::vector<NodeId>& children) {
  // Keeps the order of the children, which neighbour() and the first and last element rows depend
  // on.
  std::vector<NodeId> out;
  for (NodeId c : children)
    if (doc.node(c).kind.is_element()) out.push_back(c);
  return out;
}

// The neighbour of `self` in `list` (step -1 or +1).
std::optional<NodeId> neighbour(const std::vector<NodeId>& list, NodeId self, int step) {
  auto it = std::find(list.begin(), list.end(), self);
  // A node can be missing from a list that was filtered, and then it has no neighbour.
  if (it == list.end()) return std::nullopt;
  // Only the sign of step matters. The ends are tested before the iterator is moved and read: in
  // [a, b, c], b has the neighbours a and c, while a with step -1 and c with step +1 give nullopt.
  if (step < 0) return it == list.begin() ? std::nullopt : std::optional<NodeId>(*(it - 1));
  return it + 1 == list.end() ? std::nullopt : std::optional<NodeId>(*(it + 1));
}

Opt sibling(const DomRead& r, int step, bool elements_only) {
  // The element list below would not contain a text or comment node, so the search could not find
  // a starting point; such nodes answer null at once.
  if (elements_only && !is_element(r)) return Value::null();
  if (!r.data.parent) return Value::null();
  const auto& all = r.doc.node(*r.data.parent).children;
  if (!elements_only) return node_or_null(r, neighbour(all, r.node, step));
  // The list is filtered before the search, so text between two elements is skipped: in
  // "<i></i>text<b></b>" the next element after i is b.
  return node_or_null(r, neighbour(element_children(r.doc, all), r.node, step));
}

Opt parent_element(const DomRead& r) {
  // The parent of the html element is the document, which is not an element, so this gives null
  // where parentNode gives the document.
  if (!r.data.parent || !r.doc.node(*r.data.parent).kind.is_element()) return Value::null();
  return Value::dom(r.handle, *r.data.parent);
}

// Any parent node, the document included; a fragment (a template's content,
// a shadow root) has none.
Opt parent_node(const DomRead& r) {
  // A fragment can have a parent in the tree's own data, because a template holds its content as a
  // fragment child. Scripts must not see that link.
  if (!r.data.parent || r.data.kind.is_fragment()) return Value::null();
  return Value::dom(r.handle, *r.data.parent);
}

std::optional<NodeId> first_fragment_child(const DomRead& r) {
  // A template's content is stored as a fragment among its ordinary children, so the first
  // fragment found is taken as the content.
  for (NodeId c : r.data.children)
    if (r.doc.node(c).kind.is_fragment()) return c;
  return std::nullopt;
}

bool is_template(const DomRead& r) {
  const auto* el = r.data.kind.element();
  // Ignores ASCII case, unlike is_tag(), which compares the tag exactly.
  return el != nullptr && core_base::eq_ignore_ascii_case(el->tag, "template");
}

Opt inner_html(const DomRead& r) {
  // A template's markup lies in its content fragment, so that is written out in place of the
  // element. A template without such a fragment is written out like any other node.
  NodeId source = r.node;
  if (is_template(r))
    if (auto content = first_fragment_child(r)) source = *content;
  return str(dom_inner_html(r.doc, source));
}

Opt is_connected(const DomRead& r) {
  if (!r.doc.contains(r.node)) return Value::boolean(false);
  // Starts at the node itself, so the document counts as connected. In a detached subtree the walk
  // ends at a node without a parent and the answer is false.
  std::optional<NodeId> at = r.node;
  while (at) {
    if (*at == r.doc.root()) return Value::boolean(true);
    at = r.doc.node(*at).parent;
  }
  return Value::boolean(false);
}

// The window of an iframe of the page's tree: no page is loaded into it, so it
// holds the empty document of about:blank, made on the first read and kept
// with the iframe (`f.contentWindow.document` answers as in other browsers for
// a script-made iframe). An iframe outside the tree has none (null).
Opt iframe_window(const DomRead& r) {
  // Other tags pass the read on, so a script's own property of this name still works on them.
  if (!is_tag(r, "iframe")) return std::nullopt;
  // is_connected() returns a value on all its paths, so it can be dereferenced without a test.
  if (!is_connected(r)->is_true()) return Value::null();
  const std::uint64_t doc_id = r.doc.doc_id();
  // Without this lookup each read would parse a new blank document, and nodes a script had put
  // into the earlier one would no longer be found.
  if (auto kept = dom_expando(doc_id, r.node, "__content_window"); kept && kept->is_object()) return kept;
  DocHandle blank = DocHandle::make(core_html::parse("<html><head></head><body></body></html>"));
  const Value document = Value::dom(blank, blank.borrow()->root());
  // parent and top are both the window of the document that holds the iframe.
  const Value page = Value::dom_window(r.handle, r.doc.root());
  Value location = make_object(BorrowedPairs{{"href", str("about:blank")}, {"protocol", str("about:")},
                                             {"pathname", str("blank")}, {"hash", str("")}, {"search", str("")}});
  Value w = make_object(BorrowedPairs{{"document", document}, {"location", std::move(location)},
                                      {"parent", page}, {"top", page}, {"name", str("")}});
  // Stored under the same document id, node and name that the lookup above reads; the three must
  // stay alike.
  set_dom_expando(doc_id, r.node, "__content_window", w);
  return w;
}

Opt node_name(const DomRead& r) {
  switch (r.data.kind.type()) {
    case NodeType::Document: return str("#document");
    case NodeType::Doctype: return str(r.data.kind.doctype()->name);
    case NodeType::Element: return str(core_base::to_ascii_upper(r.data.kind.element()->tag));
    case NodeType::Text: return str("#text");
    case NodeType::Comment: return str("#comment");
    case NodeType::Fragment: return str("#document-fragment");
  }
  return str("");
}

Opt node_type(const DomRead& r) {
  // Indexed by the NodeType enumerator, so the entries must follow the enum's order: document 9,
  // doctype 10, element 1, text 3, comment 8, fragment 11.
  static constexpr double TYPES[] = {9, 10, 1, 3, 8, 11};
  return Value::number(TYPES[static_cast<std::size_t>(r.data.kind.type())]);
}

// The attributes collection: entries sorted by name, then value.
Opt attributes(const DomRead& r) {
  // Stays empty for a node that is not an element, which then gets a collection of length 0.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (const auto* el = r.data.kind.element())
    for (const std::string& name : el->attr_order)
      if (auto it = el->attrs.find(name); it != el->attrs.end()) pairs.emplace_back(name, it->second);
  // Positions follow the sorted names, not the markup: for <a id="x" class="y">, entry 0 is class
  // and entry 1 is id.
  std::sort(pairs.begin(), pairs.end());
  OwnedPairs members;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // An Attr's node members too: Bootstrap's sanitiser reads nodeName and nodeValue.
    Value entry = make_object(BorrowedPairs{{"name", str(pairs[i].first)},
                                            {"localName", str(pairs[i].first)},
                                            {"value", str(pairs[i].second)},
                                            {"nodeName", str(pairs[i].first)},
                                            {"nodeValue", str(pairs[i].second)},
                                            {"nodeType", Value::number(2)},
                                            {"specified", Value::boolean(true)}});
    // The index becomes a decimal property name, so attributes[0] reads the member "0". Entries
    // are copies taken at this read and do not follow later changes of the element.
    members.emplace_back(std::to_string(i), std::move(entry));
  }
  members.emplace_back("length", Value::number(static_cast<double>(pairs.size())));
  members.emplace_back("item", Value::native(&attributes_item));
  members.emplace_back("getNamedItem", Value::native(&attributes_get_named_item));
  return make_object(std::move(members));
}

Opt number_reflection(const DomRead& r, std::string_view name, double fallback) {
  auto a = r.doc.get_attribute(r.node, name);
  if (!a) return Value::number(fallback);
  std::string_view text = core_base::trim_ascii_whitespace(*a);
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole trimmed text has to be a number: " 5 " gives 5, while "5px", an empty value and one
  // out of range give the fallback.
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) return Value::number(fallback);
  return Value::number(v);
}

Opt url_reflection(const DomRead& r, std::string_view name) {
  auto a = r.doc.get_attribute(r.node, name);
  // An empty value has to stop here, since resolving "" against the document URL would give the
  // document's own address.
  if (!a || a->empty()) return str("");
  const std::string base_text = document_url();
  if (auto base = core_url::Url::parse(base_text))
    if (auto resolved = core_url::Url::parse(*a, *base)) return str(resolved->href());
  // Reached when the document URL or the value does not parse; the attribute then comes back as it
  // was written.
  return str(*a);
}

// The URL parts of <a> and <area>: of the href resolved against the document
// URL; without an href or when it does not parse, ":" for the protocol and ""
// for every other part.
Opt hyperlink_part(const DomRead& r, std::string_view name) {
  if (!is_tag(r, "a") && !is_tag(r, "area")) return std::nullopt;
  // Stays unset if any of the three steps below fails: no href, a document URL that does not
  // parse, or an href that does not resolve against it.
  std::optional<std::string> part;
  if (auto a = r.doc.get_attribute(r.node, "href"))
    if (auto base = core_url::Url::parse(document_url()))
      if (auto resolved = core_url::Url::parse(*a, *base)) part = url_component(resolved->href(), name);
  if (!part) return str(name == "protocol" ? ":" : "");
  return str(*part);
}

// A string_view cannot be a template argument by value, so the name is passed as a reference to a
// constant with static storage, which is why the A_ constants below exist. Each instantiation is
// then a plain function that fits a table row.
template <const std::string_view& NAME>
Opt reflect_string(const DomRead& r) {
  return str(attr(r, NAME));
}

template <const std::string_view& NAME>
Opt reflect_nullable(const DomRead& r) {
  auto a = r.doc.get_attribute(r.node, NAME);
  // An absent attribute gives null and an empty one "", so a script can tell them apart.
  return a ? str(*a) : Value::null();
}

template <const std::string_view& NAME>
Opt reflect_bool(const DomRead& r) {
  // Presence alone decides: disabled="false" still reads as true.
  return Value::boolean(r.doc.get_attribute(r.node, NAME).has_value());
}

// Attribute names of the reflection rows.
constexpr std::string_view A_ID = "id", A_ALT = "alt", A_PLACEHOLDER = "placeholder", A_NAME = "name",
                           A_TITLE = "title", A_VALUE = "value", A_TYPE = "type", A_AUTOCOMPLETE = "autocomplete",
                           A_ACCEPT = "accept", A_MIN = "min", A_MAX = "max", A_PATTERN = "pattern", A_STEP = "step",
                           A_SLOT = "slot", A_PART = "part", A_CLASS = "class", A_ACCESSKEY = "accesskey",
                           A_INPUTMODE = "inputmode", A_FORMACTION = "formaction", A_FORMMETHOD = "formmethod",
                           A_ACCEPT_CHARSET = "accept-charset", A_ROLE = "role", A_ARIA_LABEL = "aria-label",
                           A_ARIA_HIDDEN = "aria-hidden", A_POPOVER = "popover", A_HIDDEN = "hidden",
                           A_INERT = "inert", A_AUTOFOCUS = "autofocus", A_ASYNC = "async", A_DEFER = "defer",
                           A_DISABLED = "disabled", A_REQUIRED = "required", A_MULTIPLE = "multiple",
                           A_READONLY = "readonly", A_CHECKED = "checked", A_OPEN = "open", A_REL = "rel";

// `rel` belongs to links: <link>, <a> and <area>.
Opt link_rel(const DomRead& r) {
  const auto* el = r.data.kind.element();
  if (!el || (el->tag != "link" && el->tag != "a" && el->tag != "area")) return std::nullopt;
  return reflect_string<A_REL>(r);
}

// DocumentType's name, publicId and systemId (the ids "" when absent).
Opt doctype_name(const DomRead& r) {
  // On other nodes nullopt lets the later "name" row reflect the attribute.
  const auto* d = r.data.kind.doctype();
  return d ? Opt(str(d->name)) : std::nullopt;
}
Opt doctype_public_id(const DomRead& r) {
  const auto* d = r.data.kind.doctype();
  return d ? Opt(str(d->public_id.value_or(""))) : std::nullopt;
}
Opt doctype_system_id(const DomRead& r) {
  const auto* d = r.data.kind.doctype();
  return d ? Opt(str(d->system_id.value_or(""))) : std::nullopt;
}

// Rows that share a name are tried in listing order. doctype_name must come before the "name"
// reflection row, because reflect_string always returns a value and would answer "" for a doctype.
constexpr DomMemberRow NODE_MEMBERS[] = {
    // Kind, names and data.
    {"nodeType", node_type},
    {"name", doctype_name},
    {"publicId", doctype_public_id},
    {"systemId", doctype_system_id},
    {"nodeName", node_name},
    {"tagName",
     [](const DomRead& r) -> Opt {
       const auto* el = r.data.kind.element();
       if (!el) return Value();
       // Only HTML elements are put in upper case: div reads "DIV", while an SVG linearGradient
       // keeps its spelling.
       return str(el->ns == core_dom::NS_HTML ? core_base::to_ascii_upper(el->tag) : el->tag);
     }},
    {"localName",
     [](const DomRead& r) -> Opt {
       const auto* el = r.data.kind.element();
       return el ? str(core_base::to_ascii_lower(el->tag)) : Value();
     }},
    {"namespaceURI",
     [](const DomRead& r) -> Opt {
       const auto* el = r.data.kind.element();
       // ns is the index into NAMESPACE_URIS, so the limit of 2 must be raised together with that
       // array. Elements beyond it, and nodes that are not elements, read null.
       if (!el || el->ns > 2) return Value::null();
       return str(NAMESPACE_URIS[el->ns]);
     }},
    {"nodeValue",
     [](const DomRead& r) -> Opt {
       // Null ends the lookup for elements and documents, so a script's plain property named
       // nodeValue is not seen on them; "data" below passes such nodes on instead.
       const std::string* d = char_data(r);
       return d ? str(*d) : Value::null();
     }},
    {"data",
     [](const DomRead& r) -> Opt {
       // On nodes without character data the read goes on, so an element can carry a script's own
       // "data" property.
       const std::string* d = char_data(r);
       return d ? Opt(str(*d)) : std::nullopt;
     }},
    {"wholeText",
     [](const DomRead& r) -> Opt {
       const std::string* d = char_data(r);
       return d ? Opt(str(*d)) : std::nullopt;
     }},
    {"length",
     [](const DomRead& r) -> Opt {
       // Passed on for nodes other than text and comments, since a "length" answered here would
       // hide later rows and expandos of that name.
       const std::string* d = char_data(r);
       return d ? Opt(Value::number(static_cast<double>(scalar_count(*d)))) : std::nullopt;
     }},
    {"textContent", [](const DomRead& r) -> Opt { return str(dom_text_content(r.doc, r.node)); }},
    {"innerHTML", inner_html},
    {"outerHTML", [](const DomRead& r) -> Opt { return str(dom_outer_html(r.doc, r.node)); }},
    {"innerText", [](const DomRead& r) -> Opt { return str(dom_rendered_text(r.doc, r.node)); }},
    {"outerText", [](const DomRead& r) -> Opt { return str(dom_rendered_text(r.doc, r.node)); }},
    // Tree links.
    {"parentNode", parent_node},
    {"parentElement", parent_element},
    {"childNodes",
     [](const DomRead& r) -> Opt {
       std::vector<Value> out;
       // Fragment children are inner storage, such as a template's content, so they are left out
       // of the list.
       for (NodeId c : r.data.children)
         if (!r.doc.node(c).kind.is_fragment()) out.push_back(Value::dom(r.handle, c));
       return Value::array(std::move(out));
     }},
    {"children",
     [](const DomRead& r) -> Opt {
       std::vector<Value> out;
       for (NodeId c : element_children(r.doc, r.data.children)) out.push_back(Value::dom(r.handle, c));
       return Value::array(std::move(out));
     }},
    {"firstChild",
     [](const DomRead& r) -> Opt {
       return r.data.children.empty() ? Value::null() : Value::dom(r.handle, r.data.children.front());
     }},
    {"lastChild",
     [](const DomRead& r) -> Opt {
       return r.data.children.empty() ? Value::null() : Value::dom(r.handle, r.data.children.back());
     }},
    {"firstElementChild",
     [](const DomRead& r) -> Opt {
       // The full element list is built to take one end of it, so the cost grows with the number
       // of children.
       auto els = element_children(r.doc, r.data.children);
       return els.empty() ? Value::null() : Value::dom(r.handle, els.front());
     }},
    {"lastElementChild",
     [](const DomRead& r) -> Opt {
       auto els = element_children(r.doc, r.data.children);
       return els.empty() ? Value::null() : Value::dom(r.handle, els.back());
     }},
    {"nextSibling", [](const DomRead& r) { return sibling(r, 1, false); }},
    {"previousSibling", [](const DomRead& r) { return sibling(r, -1, false); }},
    {"nextElementSibling", [](const DomRead& r) { return sibling(r, 1, true); }},
    {"previousElementSibling", [](const DomRead& r) { return sibling(r, -1, true); }},
    {"childElementCount",
     [](const DomRead& r) -> Opt {
       return Value::number(static_cast<double>(element_children(r.doc, r.data.children).size()));
     }},
    {"isConnected", is_connected},
    {"ownerDocument",
     [](const DomRead& r) -> Opt { return r.is_document ? Value::null() : Value::dom(r.handle, r.doc.root()); }},
    {"content",
     [](const DomRead& r) -> Opt {
       if (!is_template(r)) return Value();
       // A template without a content fragment answers with itself, so a script always gets a node
       // to work on.
       return Value::dom(r.handle, first_fragment_child(r).value_or(r.node));
     }},
    {"host",
     [](const DomRead& r) -> Opt {
       // The name has two meanings: the element a shadow root belongs to, and the host part of a
       // link's URL. The shadow case is tried first; a node that is neither reads undefined,
       // because value_or() replaces the nullopt of hyperlink_part().
       auto host = r.doc.shadow_host(r.node);
       if (host) return Value::dom(r.handle, *host);
       return hyperlink_part(r, "host").value_or(Value());
     }},
    {"shadowRoot",
     [](const DomRead& r) -> Opt {
       // The mark on the host makes a closed shadow root read as null, just as if there were none.
       auto closed = dom_expando(r.doc.doc_id(), r.node, "__shadow_closed");
       if (closed && closed->truthy()) return Value::null();
       return node_or_null(r, r.doc.shadow_root(r.node));
     }},
    // Views and collections.
    {"style", [](const DomRead& r) -> Opt { return Value::dom_style(r.handle, r.node); }},
    {"classList", [](const DomRead& r) -> Opt { return Value::dom_class_list(r.handle, r.node); }},
    {"dataset", [](const DomRead& r) -> Opt { return Value::dom_dataset(r.handle, r.node); }},
    {"attributes", attributes},
    // String reflection.
    {"id", reflect_string<A_ID>},
    {"alt", reflect_string<A_ALT>},
    {"placeholder", reflect_string<A_PLACEHOLDER>},
    {"name", reflect_string<A_NAME>},
    {"title", [](const DomRead& r) -> Opt { return r.is_document ? std::nullopt : reflect_string<A_TITLE>(r); }},
    {"value", reflect_string<A_VALUE>},
    {"type", reflect_string<A_TYPE>},
    {"autocomplete", reflect_string<A_AUTOCOMPLETE>},
    {"accept", reflect_string<A_ACCEPT>},
    {"min", reflect_string<A_MIN>},
    {"max", reflect_string<A_MAX>},
    {"pattern", reflect_string<A_PATTERN>},
    {"step", reflect_string<A_STEP>},
    {"slot", reflect_string<A_SLOT>},
    {"part", reflect_string<A_PART>},
    {"className", reflect_string<A_CLASS>},
    {"rel", link_rel},
    {"accessKey", reflect_string<A_ACCESSKEY>},
    {"inputMode", reflect_string<A_INPUTMODE>},
    {"formAction", reflect_string<A_FORMACTION>},
    {"formMethod", reflect_string<A_FORMMETHOD>},
    {"acceptCharset", reflect_string<A_ACCEPT_CHARSET>},
    {"role", reflect_nullable<A_ROLE>},
    {"ariaLabel", reflect_nullable<A_ARIA_LABEL>},
    {"ariaHidden", reflect_nullable<A_ARIA_HIDDEN>},
    {"popover", reflect_nullable<A_POPOVER>},
    // Boolean reflection.
    {"hidden", [](const DomRead& r) -> Opt { return r.is_document ? std::nullopt : reflect_bool<A_HIDDEN>(r); }},
    {"inert", reflect_bool<A_INERT>},
    {"autofocus", reflect_bool<A_AUTOFOCUS>},
    {"async", reflect_bool<A_ASYNC>},
    {"defer", reflect_bool<A_DEFER>},
    {"disabled", reflect_bool<A_DISABLED>},
    {"required", reflect_bool<A_REQUIRED>},
    {"multiple", reflect_bool<A_MULTIPLE>},
    {"readOnly", reflect_bool<A_READONLY>},
    {"checked", reflect_bool<A_CHECKED>},
    {"open",
     [](const DomRead& r) -> Opt {
       // Elsewhere the name has to stay free for later rows, methods and expandos; reflecting it
       // on every node would answer false before they are asked.
       if (!is_tag(r, "dialog") && !is_tag(r, "details")) return std::nullopt;
       return reflect_bool<A_OPEN>(r);
     }},
    // Number reflection.
    {"tabIndex", [](const DomRead& r) { return number_reflection(r, "tabindex", -1); }},
    {"maxLength", [](const DomRead& r) { return number_reflection(r, "maxlength", -1); }},
    {"minLength", [](const DomRead& r) { return number_reflection(r, "minlength", -1); }},
    {"size", [](const DomRead& r) { return number_reflection(r, "size", 20); }},
    // URL reflection.
    {"src", [](const DomRead& r) { return url_reflection(r, "src"); }},
    {"href", [](const DomRead& r) { return url_reflection(r, "href"); }},
    {"origin", [](const DomRead& r) { return hyperlink_part(r, "origin"); }},
    {"protocol", [](const DomRead& r) { return hyperlink_part(r, "protocol"); }},
    {"username", [](const DomRead& r) { return hyperlink_part(r, "username"); }},
    {"password", [](const DomRead& r) { return hyperlink_part(r, "password"); }},
    {"hostname", [](const DomRead& r) { return hyperlink_part(r, "hostname"); }},
    {"port", [](const DomRead& r) { return hyperlink_part(r, "port"); }},
    {"pathname", [](const DomRead& r) { return hyperlink_part(r, "pathname"); }},
    {"search", [](const DomRead& r) { return hyperlink_part(r, "search"); }},
    {"hash", [](const DomRead& r) { return hyperlink_part(r, "hash"); }},
    {"nonce",
     [](const DomRead& r) -> Opt {
       // Only these three tags reflect the attribute; on other nodes the read goes on to the later
       // steps.
       if (!is_tag(r, "link") && !is_tag(r, "style") && !is_tag(r, "script")) return std::nullopt;
       return str(attr(r, "nonce"));
     }},
    {"contentWindow", iframe_window},
    {"contentDocument",
     [](const DomRead& r) -> Opt {
       if (!is_tag(r, "iframe")) return std::nullopt;
       // Goes through the kept window, so contentDocument and contentWindow.document lead to the
       // same document. For an iframe outside the tree the window is null, and so is the result.
       const Opt w = iframe_window(r);
       return w && w->is_object() ? get_member(*w, "document") : Value::null();
     }},
};

}  // namespace

// The span views a constant array with static storage, so it may be kept for the whole run.
std::span<const DomMemberRow> node_member_rows() { return NODE_MEMBERS; }

}  // namespace core_js::vm
