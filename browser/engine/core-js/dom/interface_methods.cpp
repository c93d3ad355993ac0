// The methods of the DOM interfaces' prototype objects: every method a node
// answers is found on its interface's prototype too (Element.prototype.matches,
// Node.prototype.appendChild, EventTarget.prototype.addEventListener...), the
// same native the node gives, so that code can borrow it with call or apply,
// wrap it or test for it. Names and lengths are chromium's.
#include <vector>

#include "core_html/parser.h"
#include "core_js/dom/core.h"
#include "core_js/dom/globals.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm::globals_build {

namespace {

// Copies methods from sample nodes onto the prototype objects of a set of globals, driven by a
// table of interface, method name and length. put_interface_methods walks the table in order; when
// the interface changes, it finds that interface's prototype in the globals and picks or makes a
// node in a scratch document, then reads each named member from the node and stores it on the
// prototype. The first pass also gathers native functions with their lengths in one list shared by
// the whole process. interface_method_lengths hands that list out, so it has nothing to give until
// put_interface_methods has run.
struct InterfaceMethod {
  // Serves both as the key of the global that owns the prototype and as the selector of the sample
  // node, so its spelling must match the globals as well as the comparisons in sample and
  // sample_tag.
  std::string_view iface;
  std::string_view name;
  // Goes into the list of lengths, not onto the prototype; a zero is recorded nowhere.
  std::uint8_t length;
};

// Rows of one interface stay together, because the walk sets up prototype and node only when iface
// differs from the row before; a scattered row would cost another lookup and perhaps another
// scratch element. One name may stand under several interfaces, as append does under Element,
// Document and DocumentFragment, since each is read from its own kind of node.
constexpr InterfaceMethod METHODS[] = {
    // EventTarget
    {"EventTarget", "addEventListener", 2},
    {"EventTarget", "dispatchEvent", 1},
    {"EventTarget", "removeEventListener", 2},
    // Node
    {"Node", "appendChild", 1},
    {"Node", "cloneNode", 0},
    {"Node", "compareDocumentPosition", 1},
    {"Node", "contains", 1},
    {"Node", "getRootNode", 0},
    {"Node", "insertBefore", 2},
    {"Node", "isEqualNode", 1},
    {"Node", "isSameNode", 1},
    {"Node", "normalize", 0},
    {"Node", "removeChild", 1},
    {"Node", "replaceChild", 2},
    // Element
    {"Element", "after", 0},
    {"Element", "animate", 1},
    {"Element", "append", 0},
    {"Element", "attachShadow", 1},
    {"Element", "before", 0},
    {"Element", "checkVisibility", 0},
    {"Element", "closest", 1},
    {"Element", "getAttribute", 1},
    {"Element", "getAttributeNS", 2},
    {"Element", "getAttributeNames", 0},
    {"Element", "getAttributeNode", 1},
    {"Element", "getBoundingClientRect", 0},
    {"Element", "getClientRects", 0},
    {"Element", "getElementsByClassName", 1},
    {"Element", "getElementsByTagName", 1},
    {"Element", "getElementsByTagNameNS", 2},
    {"Element", "hasAttribute", 1},
    {"Element", "hasAttributeNS", 2},
    {"Element", "hasAttributes", 0},
    {"Element", "hasPointerCapture", 1},
    {"Element", "insertAdjacentElement", 2},
    {"Element", "insertAdjacentHTML", 2},
    {"Element", "insertAdjacentText", 2},
    {"Element", "matches", 1},
    {"Element", "prepend", 0},
    {"Element", "querySelector", 1},
    {"Element", "querySelectorAll", 1},
    {"Element", "remove", 0},
    {"Element", "removeAttribute", 1},
    {"Element", "removeAttributeNS", 2},
    {"Element", "replaceChildren", 0},
    {"Element", "replaceWith", 0},
    {"Element", "requestFullscreen", 0},
    {"Element", "requestPointerLock", 0},
    {"Element", "scroll", 0},
    {"Element", "scrollBy", 0},
    {"Element", "scrollIntoView", 0},
    {"Element", "scrollIntoViewIfNeeded", 0},
    {"Element", "scrollTo", 0},
    {"Element", "setAttribute", 2},
    {"Element", "setAttributeNS", 3},
    {"Element", "setPointerCapture", 1},
    {"Element", "toggleAttribute", 1},
    {"Element", "webkitMatchesSelector", 1},
    // HTMLElement
    {"HTMLElement", "blur", 0},
    {"HTMLElement", "click", 0},
    {"HTMLElement", "focus", 0},
    // Document
    {"Document", "adoptNode", 1},
    {"Document", "append", 0},
    {"Document", "createComment", 1},
    {"Document", "createDocumentFragment", 0},
    {"Document", "createElement", 1},
    {"Document", "createElementNS", 2},
    {"Document", "createEvent", 1},
    {"Document", "createNodeIterator", 1},
    {"Document", "createRange", 0},
    {"Document", "createTextNode", 1},
    {"Document", "createTreeWalker", 1},
    {"Document", "elementFromPoint", 2},
    {"Document", "elementsFromPoint", 2},
    {"Document", "execCommand", 1},
    {"Document", "getElementById", 1},
    {"Document", "getElementsByClassName", 1},
    {"Document", "getElementsByName", 1},
    {"Document", "getElementsByTagName", 1},
    {"Document", "getElementsByTagNameNS", 2},
    {"Document", "getSelection", 0},
    {"Document", "hasFocus", 0},
    {"Document", "importNode", 1},
    {"Document", "prepend", 0},
    {"Document", "queryCommandEnabled", 1},
    {"Document", "queryCommandState", 1},
    {"Document", "queryCommandSupported", 1},
    {"Document", "queryCommandValue", 1},
    {"Document", "querySelector", 1},
    {"Document", "querySelectorAll", 1},
    {"Document", "replaceChildren", 0},
    // CharacterData
    {"CharacterData", "after", 0},
    {"CharacterData", "before", 0},
    {"CharacterData", "remove", 0},
    {"CharacterData", "replaceWith", 0},
    // Text
    {"Text", "splitText", 1},
    // DocumentFragment
    {"DocumentFragment", "append", 0},
    {"DocumentFragment", "getElementById", 1},
    {"DocumentFragment", "prepend", 0},
    {"DocumentFragment", "querySelector", 1},
    {"DocumentFragment", "querySelectorAll", 1},
    {"DocumentFragment", "replaceChildren", 0},
    // HTMLFormElement
    {"HTMLFormElement", "checkValidity", 0},
    {"HTMLFormElement", "reportValidity", 0},
    {"HTMLFormElement", "requestSubmit", 0},
    {"HTMLFormElement", "reset", 0},
    {"HTMLFormElement", "submit", 0},
    // HTMLInputElement
    {"HTMLInputElement", "checkValidity", 0},
    {"HTMLInputElement", "reportValidity", 0},
    {"HTMLInputElement", "select", 0},
    {"HTMLInputElement", "setCustomValidity", 1},
    {"HTMLInputElement", "setRangeText", 1},
    {"HTMLInputElement", "setSelectionRange", 2},
    {"HTMLInputElement", "stepDown", 0},
    {"HTMLInputElement", "stepUp", 0},
    // HTMLSelectElement
    {"HTMLSelectElement", "add", 1},
    {"HTMLSelectElement", "checkValidity", 0},
    {"HTMLSelectElement", "item", 1},
    {"HTMLSelectElement", "namedItem", 1},
    {"HTMLSelectElement", "remove", 0},
    {"HTMLSelectElement", "reportValidity", 0},
    {"HTMLSelectElement", "setCustomValidity", 1},
    // HTMLTextAreaElement
    {"HTMLTextAreaElement", "checkValidity", 0},
    {"HTMLTextAreaElement", "reportValidity", 0},
    {"HTMLTextAreaElement", "select", 0},
    {"HTMLTextAreaElement", "setCustomValidity", 1},
    {"HTMLTextAreaElement", "setRangeText", 1},
    {"HTMLTextAreaElement", "setSelectionRange", 2},
    // HTMLTableElement
    {"HTMLTableElement", "createCaption", 0},
    {"HTMLTableElement", "createTBody", 0},
    {"HTMLTableElement", "createTFoot", 0},
    {"HTMLTableElement", "createTHead", 0},
    {"HTMLTableElement", "deleteCaption", 0},
    {"HTMLTableElement", "deleteRow", 1},
    {"HTMLTableElement", "deleteTFoot", 0},
    {"HTMLTableElement", "deleteTHead", 0},
    {"HTMLTableElement", "insertRow", 0},
    // HTMLTableSectionElement
    {"HTMLTableSectionElement", "deleteRow", 1},
    {"HTMLTableSectionElement", "insertRow", 0},
    // HTMLTableRowElement
    {"HTMLTableRowElement", "deleteCell", 1},
    {"HTMLTableRowElement", "insertCell", 0},
    // HTMLCanvasElement
    {"HTMLCanvasElement", "getContext", 1},
    {"HTMLCanvasElement", "toBlob", 1},
    {"HTMLCanvasElement", "toDataURL", 0},
    // HTMLMediaElement
    {"HTMLMediaElement", "addTextTrack", 1},
    {"HTMLMediaElement", "canPlayType", 1},
    {"HTMLMediaElement", "load", 0},
    {"HTMLMediaElement", "pause", 0},
    {"HTMLMediaElement", "play", 0},
    // HTMLButtonElement
    {"HTMLButtonElement", "checkValidity", 0},
    {"HTMLButtonElement", "reportValidity", 0},
    {"HTMLButtonElement", "setCustomValidity", 1},
    // SVGElement
    {"SVGElement", "blur", 0},
    {"SVGElement", "focus", 0},
};

// The tag of an element that stands for an element interface.
std::string_view sample_tag(std::string_view iface) {
  // An interface that covers several tags is represented by one of them: video for
  // HTMLMediaElement, tbody for HTMLTableSectionElement.
  static constexpr std::pair<std::string_view, std::string_view> TAGS[] = {
      {"HTMLFormElement", "form"},         {"HTMLInputElement", "input"},   {"HTMLSelectElement", "select"},
      {"HTMLTextAreaElement", "textarea"}, {"HTMLTableElement", "table"},   {"HTMLTableSectionElement", "tbody"},
      {"HTMLTableRowElement", "tr"},       {"HTMLCanvasElement", "canvas"}, {"HTMLMediaElement", "video"},
      {"HTMLButtonElement", "button"}};
  for (const auto& [name, tag] : TAGS)
    if (name == iface) return tag;
  // EventTarget, Node, Element and HTMLElement end here. A new table row for a more specific
  // element interface needs a pair above, or its methods are looked up on a div.
  return "div";
}

// Returned by reference so that put_interface_methods can append to it. The list is built on the
// first call and outlives any one set of globals.
std::vector<std::pair<NativeFn, std::uint8_t>>& method_lengths() {
  static std::vector<std::pair<NativeFn, std::uint8_t>> LENGTHS;
  return LENGTHS;
}

}  // namespace

void put_interface_methods(Globals& g) {
  // A scratch document holds one node of each kind the table names; the
  // members are read from them as from any node.
  const DocHandle doc = DocHandle::make(core_html::parse("<html><head></head><body></body></html>"));
  core_dom::NodeId text, fragment, svg;
  {
    // These nodes are made once and not inserted into the tree. The block ends the borrow before
    // sample, called from the loop, takes its own on the same document.
    auto d = doc.borrow_mut();
    text = d->create_text("x");
    fragment = d->create_fragment();
    svg = d->create_element_ns("rect", core_dom::NS_SVG);
  }
  // Gives the node whose members stand for an interface. Document is node 0, one text node serves
  // both CharacterData and Text, and whatever is not named here becomes a new element, so
  // HTMLTableRowElement yields a fresh tr.
  const auto sample = [&](std::string_view iface) {
    if (iface == "Document") return Value::dom(doc, core_dom::NodeId(0));
    if (iface == "CharacterData" || iface == "Text") return Value::dom(doc, text);
    if (iface == "DocumentFragment") return Value::dom(doc, fragment);
    if (iface == "SVGElement") return Value::dom(doc, svg);
    const std::string_view tag = sample_tag(iface);
    return Value::dom(doc, doc.borrow_mut()->create_element(tag));
  };
  // Read once before the loop: the list grows during the walk, so testing it inside would record
  // one pair and then stop. Later calls, for further globals, find it filled and add nothing, so
  // the pairs are not repeated.
  const bool first = method_lengths().empty();
  // Starts empty, which no row's interface is, so the first row always does the setup.
  std::string_view current;
  Value node, proto;
  for (const InterfaceMethod& m : METHODS) {
    if (m.iface != current) {
      current = m.iface;
      // Cleared before the lookup, so that an interface without a usable prototype does not put
      // its methods on the prototype of the interface before it.
      proto = Value();
      auto it = g.find(m.iface);
      // Leaves proto empty with current already set, so the remaining rows of this interface stop
      // at the check after the setup without another lookup.
      if (it == g.end() || !it->second.is_object()) continue;
      if (auto p = obj_get(it->second, "prototype"); p && p->is_object()) proto = *p;
      node = sample(m.iface);
    }
    if (!proto.is_object()) continue;
    const Value method = get_host_member(node, m.name);
    // A row may name a method that its sample node does not answer; the prototype is then left
    // without it.
    if (!is_callable(method)) continue;
    obj_set(*proto.props().borrow_mut(), m.name, method);
    // For insertBefore the function goes onto Node.prototype and, if it is native, is recorded
    // with 2; cloneNode, with 0, is stored but not recorded. A callable of another kind is
    // installed too, yet gets no pair. Nothing looks for duplicates, so a native that serves
    // several rows with a length above 0 is listed once for each.
    if (first && method.kind() == value_access::ValueKind::Native && m.length > 0)
      method_lengths().emplace_back(method.native_fn(), m.length);
  }
}

// A view of the shared list, not a copy. A span taken while the list is empty stays empty, and one
// taken during the filling can dangle when the vector grows, so take it after
// put_interface_methods has returned. A table method that is missing from it has length 0 or was
// not installed as a native.
std::span<const std::pair<NativeFn, std::uint8_t>> interface_method_lengths() { return method_lengths(); }

}  // namespace core_js::vm::globals_build
