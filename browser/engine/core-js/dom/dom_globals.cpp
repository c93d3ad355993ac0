// The DOM names of the global table: the event constructors, the 133 interface
// objects that `instanceof` and `typeof` read, NodeFilter and DOMParser.
#include <array>
#include <optional>
#include <utility>

#include "core_js/builtins/globals_build.h"
#include "core_js/dom/globals.h"
#include "core_js/dom/core.h"
#include "core_js/dom/events.h"
#include "core_js/values/interface_prototypes.h"

namespace core_js::boot_globals {

NativeResult event_ctor(const Value& self, std::span<const Value> args) { return vm::event_ctor_native(self, args); }

}  // namespace core_js::boot_globals

namespace core_js::vm::globals_build {

namespace {

constexpr std::string_view EVENT_CONSTRUCTORS[] = {
    "UIEvent",       "MouseEvent",     "PointerEvent",   "KeyboardEvent",   "FocusEvent",  "InputEvent",
    "WheelEvent",    "TouchEvent",     "DragEvent",      "ClipboardEvent",  "CompositionEvent", "ProgressEvent",
    "MessageEvent",  "PopStateEvent",  "HashChangeEvent", "AnimationEvent", "TransitionEvent",  "ErrorEvent",
};

constexpr std::string_view INTERFACES[] = {
    "EventTarget", "Node", "Element", "CharacterData", "Text", "Comment", "Document", "HTMLDocument",
    "DocumentType", "DocumentFragment", "ShadowRoot", "HTMLElement", "SVGElement", "HTMLUnknownElement",
    "HTMLAnchorElement", "HTMLAreaElement", "HTMLAudioElement", "HTMLBRElement", "HTMLBodyElement",
    "HTMLButtonElement", "HTMLCanvasElement", "HTMLDListElement", "HTMLDataElement", "HTMLDataListElement",
    "HTMLDialogElement", "HTMLDivElement", "HTMLEmbedElement", "HTMLFieldSetElement", "HTMLFormElement",
    "HTMLHRElement", "HTMLHeadElement", "HTMLHeadingElement", "HTMLHtmlElement", "HTMLIFrameElement",
    "HTMLImageElement", "HTMLInputElement", "HTMLLIElement", "HTMLLabelElement", "HTMLLegendElement",
    "HTMLLinkElement", "HTMLMapElement", "HTMLMetaElement", "HTMLMeterElement", "HTMLOListElement",
    "HTMLObjectElement", "HTMLOptGroupElement", "HTMLOptionElement", "HTMLOutputElement", "HTMLParagraphElement",
    "HTMLPictureElement", "HTMLPreElement", "HTMLProgressElement", "HTMLQuoteElement", "HTMLScriptElement",
    "HTMLSelectElement", "HTMLSlotElement", "HTMLSourceElement", "HTMLSpanElement", "HTMLStyleElement",
    "HTMLTableCaptionElement", "HTMLTableCellElement", "HTMLTableColElement", "HTMLTableElement",
    "HTMLTableRowElement", "HTMLTableSectionElement", "HTMLTemplateElement", "HTMLTextAreaElement",
    "HTMLTimeElement", "HTMLTitleElement", "HTMLTrackElement", "HTMLUListElement", "HTMLVideoElement",
    "HTMLCollection", "NodeList", "DOMTokenList", "NamedNodeMap", "Attr", "Window", "CSSStyleDeclaration",
    "DOMStringMap", "DOMRect", "DOMRectReadOnly", "StyleSheet", "CSSStyleSheet", "StyleSheetList", "CSSRule",
    "CSSStyleRule", "CSSMediaRule", "CSSSupportsRule", "CSSKeyframesRule", "CSSKeyframeRule", "CSSFontFaceRule",
    "CSSImportRule", "CSSRuleList", "MediaList", "MediaQueryList", "MediaQueryListEvent", "DOMMatrixReadOnly",
    "DOMPoint", "DOMPointReadOnly", "DOMQuad", "Range", "StaticRange", "AbstractRange", "Selection",
    "NodeIterator", "TreeWalker", "PerformanceEntry", "PerformanceNavigationTiming", "PerformanceResourceTiming",
    "PerformanceMark", "PerformanceMeasure", "PerformanceObserverEntryList", "StorageEvent",
    "PromiseRejectionEvent", "PageTransitionEvent", "AnimationEvent", "TransitionEvent", "BeforeUnloadEvent",
    "HTMLFormControlsCollection", "RadioNodeList", "ValidityState", "FileList", "CanvasRenderingContext2D",
    "CanvasGradient", "CanvasPattern", "ImageData", "SVGSVGElement", "SVGGraphicsElement", "MutationRecord",
    "CustomElementRegistry", "IdleDeadline", "HTMLMediaElement",
};
static_assert(std::size(INTERFACES) == 133);

// The node type constants of Node (DOM 4.4), without the obsolete 5, 6 and 12.
constexpr std::pair<std::string_view, double> NODE_CONSTANTS[] = {
    {"ELEMENT_NODE", 1}, {"ATTRIBUTE_NODE", 2}, {"TEXT_NODE", 3}, {"CDATA_SECTION_NODE", 4},
    {"PROCESSING_INSTRUCTION_NODE", 7}, {"COMMENT_NODE", 8}, {"DOCUMENT_NODE", 9}, {"DOCUMENT_TYPE_NODE", 10},
    {"DOCUMENT_FRAGMENT_NODE", 11},
};

// The interface each interface inherits from, where that is not HTMLElement
// (the HTML*Element interfaces) or Event (the *Event interfaces); the roots
// (EventTarget, Event and the interfaces listed with "") inherit from
// Object.prototype.
constexpr std::pair<std::string_view, std::string_view> PARENTS[] = {
    {"EventTarget", ""}, {"Event", ""}, {"Node", "EventTarget"}, {"Window", "EventTarget"},
    {"Element", "Node"}, {"CharacterData", "Node"}, {"Text", "CharacterData"}, {"Comment", "CharacterData"},
    {"Document", "Node"}, {"HTMLDocument", "Document"}, {"DocumentType", "Node"}, {"DocumentFragment", "Node"},
    {"ShadowRoot", "DocumentFragment"}, {"Attr", "Node"}, {"HTMLElement", "Element"}, {"SVGElement", "Element"},
    {"SVGGraphicsElement", "SVGElement"}, {"SVGSVGElement", "SVGGraphicsElement"},
    {"HTMLAudioElement", "HTMLMediaElement"}, {"HTMLVideoElement", "HTMLMediaElement"},
    {"UIEvent", "Event"}, {"MouseEvent", "UIEvent"}, {"PointerEvent", "MouseEvent"}, {"WheelEvent", "MouseEvent"},
    {"DragEvent", "MouseEvent"}, {"KeyboardEvent", "UIEvent"}, {"FocusEvent", "UIEvent"}, {"InputEvent", "UIEvent"},
    {"TouchEvent", "UIEvent"}, {"CompositionEvent", "UIEvent"},
    {"RadioNodeList", "NodeList"}, {"HTMLFormControlsCollection", "HTMLCollection"}, {"CSSStyleSheet", "StyleSheet"},
    {"CSSStyleRule", "CSSRule"}, {"CSSMediaRule", "CSSRule"}, {"CSSSupportsRule", "CSSRule"},
    {"CSSKeyframesRule", "CSSRule"}, {"CSSKeyframeRule", "CSSRule"}, {"CSSFontFaceRule", "CSSRule"},
    {"CSSImportRule", "CSSRule"}, {"DOMRect", "DOMRectReadOnly"}, {"DOMPoint", "DOMPointReadOnly"},
    {"Range", "AbstractRange"}, {"StaticRange", "AbstractRange"}, {"MediaQueryList", "EventTarget"},
    {"PerformanceNavigationTiming", "PerformanceResourceTiming"}, {"PerformanceResourceTiming", "PerformanceEntry"},
    {"PerformanceMark", "PerformanceEntry"}, {"PerformanceMeasure", "PerformanceEntry"},
};

std::string_view parent_of(std::string_view name) {
  for (const auto& [iface, parent] : PARENTS)
    if (iface == name) return parent;
  if (name.starts_with("HTML") && name.ends_with("Element")) return "HTMLElement";
  if (name.ends_with("Event")) return "Event";
  return "";
}

// The keys of the interface objects and their prototypes, made once per build
// and shared by every list that holds them (a list reads only a key's text).
struct InterfaceKeys {
  RcStr prototype{"prototype"};
  RcStr dom_iface{"__dom_iface__"};
  RcStr name{"name"};
  RcStr call{"__call__"};
  RcStr construct{"__construct__"};
  RcStr constructor{"constructor"};
  RcStr nonenum_constructor{"__nonenum_constructor"};
  RcStr proto_override{"__proto_override__"};
};

Value interface_object(const InterfaceKeys& keys, std::string_view name, Value construct) {
  const Value text = Value::string(name);  // strings are immutable: one value serves both members
  SharedPairs members{{keys.prototype, make_object(SharedPairs{})},
                      {keys.dom_iface, text},
                      {keys.name, text},
                      {keys.call, this_fn()},
                      {keys.construct, std::move(construct)}};
  if (name == "Node")
    for (const auto& [constant_name, value] : NODE_CONSTANTS) members.emplace_back(RcStr(constant_name), Value::number(value));
  return make_object(std::move(members));
}

// The event interfaces with a constructor: "Event", "CustomEvent" and the
// listed ones, each constructing events that inherit from its prototype.
constexpr std::string_view event_interface(std::size_t i) {
  return i == 0 ? std::string_view("CustomEvent") : i == 1 ? std::string_view("Event") : EVENT_CONSTRUCTORS[i - 2];
}

template <std::size_t I>
NativeResult construct_event(const Value& self, std::span<const Value> args) {
  static constexpr std::string_view NAME = event_interface(I);
  NativeResult made = I == 0 ? custom_event_native(self, args) : event_ctor_native(self, args);
  if (made) link_to_interface(*made, NAME);
  return made;
}

template <std::size_t... I>
constexpr std::array<NativeFn, sizeof...(I)> event_constructs(std::index_sequence<I...>) {
  return {&construct_event<I>...};
}
constexpr auto EVENT_CONSTRUCTS = event_constructs(std::make_index_sequence<std::size(EVENT_CONSTRUCTORS) + 2>());

// Gives the interface object `name` of the table its prototype's links: the
// constructor member (not enumerable), the parent interface's prototype, and
// the registration that DOM nodes and events find it by.
void link_prototype(Globals& g, std::string_view name, const InterfaceKeys& keys) {
  auto it = g.find(name);
  if (it == g.end() || !it->second.is_object()) return;
  const Value iface = it->second;
  const auto proto = obj_get(iface, "prototype");
  if (!proto || !proto->is_object()) return;
  std::optional<Value> parent_iface, parent_proto;
  if (const std::string_view parent = parent_of(name); !parent.empty()) {
    if (auto up = g.find(parent); up != g.end() && up->second.is_object()) {
      if (auto up_proto = obj_get(up->second, "prototype"); up_proto && up_proto->is_object()) {
        parent_iface = up->second;
        parent_proto = std::move(up_proto);
      }
    }
  }
  // The prototype an interface object was made with is still empty: its
  // members are appended in the order that define_data_prop and obj_set would
  // add them. One that holds members already takes the general path.
  bool appended = false;
  {
    auto l = proto->props().borrow_mut();
    if (l->empty()) {
      l->reserve(3);
      l->emplace_back(keys.constructor, iface);
      l->emplace_back(keys.nonenum_constructor, Value::boolean(true));
      if (parent_proto) l->emplace_back(keys.proto_override, *parent_proto);
      appended = true;
    }
  }
  if (appended) {
    value_repr::note_chain_change();
  } else {
    define_data_prop(proto->props(), "constructor", iface, false, true);
    if (parent_proto) obj_set(*proto->props().borrow_mut(), std::string_view("__proto_override__"), *parent_proto);
  }
  if (parent_iface) {
    // Appended when the interface object has no link yet (obj_set's own test
    // for an existing key, without its other checks: the key is no accessor).
    auto l = iface.props().borrow_mut();
    if (own_prop(*l, "__proto_override__")) obj_set(*l, keys.proto_override, std::move(*parent_iface));
    else l->emplace_back(keys.proto_override, std::move(*parent_iface));
  }
  set_interface_prototype(name, *proto);
}

}  // namespace

void put_event_constructors(Globals& g) {
  const InterfaceKeys keys;
  put(g, "CustomEvent", interface_object(keys, "CustomEvent", fn(EVENT_CONSTRUCTS[0])));
  put(g, "Event", interface_object(keys, "Event", fn(EVENT_CONSTRUCTS[1])));
  for (std::size_t i = 0; i < std::size(EVENT_CONSTRUCTORS); ++i)
    put(g, EVENT_CONSTRUCTORS[i], interface_object(keys, EVENT_CONSTRUCTORS[i], fn(EVENT_CONSTRUCTS[i + 2])));
}

void put_interface_objects(Globals& g) {
  const InterfaceKeys keys;
  for (std::string_view name : INTERFACES)
    if (!g.contains(name)) put(g, name, interface_object(keys, name, noop()));
  // The links once every interface is in the table, parents before children.
  for (std::string_view name : {"Event", "CustomEvent"}) link_prototype(g, name, keys);
  for (std::string_view name : EVENT_CONSTRUCTORS) link_prototype(g, name, keys);
  for (std::string_view name : INTERFACES) link_prototype(g, name, keys);
  put_interface_methods(g);
}

void put_node_filter_dom_parser(Globals& g) {
  put(g, "NodeFilter", obj({{"SHOW_ALL", Value::number(4294967295.0)},
                            {"SHOW_ELEMENT", Value::number(1)},
                            {"SHOW_ATTRIBUTE", Value::number(2)},
                            {"SHOW_TEXT", Value::number(4)},
                            {"SHOW_COMMENT", Value::number(128)},
                            {"SHOW_DOCUMENT", Value::number(256)},
                            {"SHOW_DOCUMENT_FRAGMENT", Value::number(1024)},
                            {"FILTER_ACCEPT", Value::number(1)},
                            {"FILTER_REJECT", Value::number(2)},
                            {"FILTER_SKIP", Value::number(3)}}));
  put(g, "DOMParser", ctor(&dom_parser_ctor));
}

}  // namespace core_js::vm::globals_build
