// The DOM names of the global table: the event constructors, the 132 interface
// objects that `instanceof` and `typeof` read, NodeFilter and DOMParser.
#include "core_js/builtins/globals_build.h"
#include "core_js/dom/globals.h"
#include "core_js/dom/core.h"
#include "core_js/dom/events.h"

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
    "CustomElementRegistry", "IdleDeadline",
};
static_assert(std::size(INTERFACES) == 132);

// The node type constants of Node (DOM 4.4), without the obsolete 5, 6 and 12.
constexpr std::pair<std::string_view, double> NODE_CONSTANTS[] = {
    {"ELEMENT_NODE", 1}, {"ATTRIBUTE_NODE", 2}, {"TEXT_NODE", 3}, {"CDATA_SECTION_NODE", 4},
    {"PROCESSING_INSTRUCTION_NODE", 7}, {"COMMENT_NODE", 8}, {"DOCUMENT_NODE", 9}, {"DOCUMENT_TYPE_NODE", 10},
    {"DOCUMENT_FRAGMENT_NODE", 11},
};

Value interface_object(std::string_view name) {
  BorrowedPairs members{{"prototype", make_object(OwnedPairs{})},
                        {"__dom_iface__", Value::string(name)},
                        {"name", Value::string(name)},
                        {"__call__", this_fn()},
                        {"__construct__", noop()}};
  if (name == "Node")
    for (const auto& [constant_name, value] : NODE_CONSTANTS) members.emplace_back(constant_name, Value::number(value));
  return obj(std::move(members));
}

}  // namespace

void put_event_constructors(Globals& g) {
  put(g, "Event", fn(&boot_globals::event_ctor));
  put(g, "CustomEvent", fn(&custom_event_native));
  for (std::string_view name : EVENT_CONSTRUCTORS) put(g, name, fn(&boot_globals::event_ctor));
}

void put_interface_objects(Globals& g) {
  for (std::string_view name : INTERFACES) put(g, name, interface_object(name));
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
