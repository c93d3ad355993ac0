// Member reads on host values (DOM nodes, inline styles, class lists, datasets,
// 2D canvas contexts) and the DOM helpers they use.
#include <charconv>
#include <span>

#include "core_js/values/api_trace.h"
#include "core_js/dom/bindings.h"
#include "core_js/dom/core.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/dom/canvas.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

// Answers a named member read on a host value: get_host_member switches on the value's kind and
// hands the read to the matching helper. Class lists, canvas contexts and nodes try their own
// names first and end in common_or_miss, which tries the shared members and records a miss before
// giving up; styles and datasets never record one. Attribute-backed answers are read from the
// document on every call, so a read sees the latest attribute text. tag_interface stands apart as
// a pure lookup from tag to interface name.
std::string attribute_or_empty(const Value& v, std::string_view name) {
  auto doc = v.doc().handle().borrow();
  auto a = doc->get_attribute(v.node_id(), name);
  return a ? std::string(*a) : std::string();
}

// The interface under which a miss is recorded; null: record nothing.
const char* miss_interface(const Value& v) {
  // These two kinds are settled before the document is borrowed, because the kind alone decides
  // the name.
  if (v.kind() == ValueKind::DomClassList) return "DOMTokenList";
  if (v.kind() == ValueKind::CanvasCtx) return "CanvasRenderingContext2D";
  auto doc = v.doc().handle().borrow();
  // The document node is the one case that yields null, so misses on it go unrecorded.
  if (v.node_id() == doc->root()) return nullptr;
  const auto* el = doc->element(v.node_id());
  // A node that is not an element, such as a text node, is still recorded, under the general name.
  if (!el) return "Element";
  // This list is separate from tag_interface and coarser: video and audio share HTMLMediaElement
  // here, and a div falls through to "Element".
  static constexpr std::pair<std::string_view, const char*> TAGS[] = {
      {"a", "HTMLAnchorElement"},    {"img", "HTMLImageElement"},   {"html", "HTMLHtmlElement"},
      {"form", "HTMLFormElement"},   {"video", "HTMLMediaElement"}, {"audio", "HTMLMediaElement"},
      {"input", "HTMLInputElement"}, {"iframe", "HTMLIFrameElement"}, {"canvas", "HTMLCanvasElement"},
      {"script", "HTMLScriptElement"}};
  for (const auto& [tag, iface] : TAGS)
    if (el->tag == tag) return iface;
  return "Element";
}

// The order matters: shared members win, then Object.prototype's conversions for nodes only, and
// only a name that neither supplies is recorded as a miss.
Value common_or_miss(const Value& v, std::string_view name) {
  if (auto c = common_member(name)) return std::move(*c);
  // Object.prototype's own conversions, at the end of every host chain:
  // node.toString() is "[object HTMLBodyElement]" (Popper tells the window from
  // a node by it).
  if ((name == "toString" || name == "valueOf") && v.kind() == ValueKind::Dom) {
    if (auto proto = builtin_prototype("Object")) {
      Value m = get_member(*proto, name);
      // A replaced toString or valueOf that cannot be called is passed over, and the read then
      // counts as a miss.
      if (is_callable(m)) return m;
    }
  }
  if (const char* iface = miss_interface(v)) api_trace::miss(iface, name);
  return Value();
}

// The name is tried as a fixed member, then as an index, then as a CSS property. An unset or
// unknown property reads as an empty string rather than undefined, so a misspelt name leaves no
// trace.
Value style_member(const Value& v, std::string_view name) {
  std::string style = attribute_or_empty(v, "style");
  if (name == "cssText") return Value::string(std::move(style));
  if (name == "length") return Value::number(static_cast<double>(style_names(style).size()));
  if (name == "item" || name == "setProperty" || name == "removeProperty" || name == "getPropertyValue" ||
      name == "getPropertyPriority")
    return Value::native(style_native(name));
  // An empty name must not count as an index, since the loop below would otherwise accept it
  // without checking a character.
  bool digits = !name.empty();
  for (char c : name) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    std::size_t i = 0;
    auto r = std::from_chars(name.data(), name.data() + name.size(), i);
    auto names = style_names(style);
    // A digit string too large for size_t sets r.ec, and an index past the end is caught by the
    // size test; both read as an empty string. With two declared properties, "1" gives the second
    // name and "2" gives "".
    if (r.ec != std::errc() || i >= names.size()) return Value::string("");
    return Value::string(std::move(names[i]));
  }
  // Custom properties keep their exact spelling; other names are converted first. style_write
  // makes the same choice, so both sides address the same property.
  std::string prop = name.substr(0, 2) == "--" ? std::string(name) : css_prop_name(name);
  auto found = style_get(style, prop);
  if (!found) return Value::string("");
  // Only the value part is returned, without its priority.
  return Value::string(strip_important(*found).first);
}

Value class_list_member(const Value& v, std::string_view name) {
  if (name == "value") return Value::string(attribute_or_empty(v, "class"));
  std::vector<std::string> names;
  {
    // The names are copied out inside this block so that the borrow ends before the member is
    // chosen.
    auto doc = v.doc().handle().borrow();
    names = class_set(*doc, v.node_id());
  }
  if (name == "length") return Value::number(static_cast<double>(names.size()));
  if (name == "add" || name == "item" || name == "remove" || name == "toggle" || name == "replace" ||
      name == "contains")
    return Value::native(class_list_native(name));
  if (name == "forEach") return Value::intrinsic(static_cast<std::uint8_t>(Hof::ForEach));
  if (name == "keys" || name == "values" || name == "entries" || name == "@@iterator") {
    // The list is fixed when the member is read, not when the function is called. For the classes
    // a and b, keys holds 0 and 1, entries holds [0, "a"] and [1, "b"], and values and @@iterator
    // both hold "a" and "b".
    std::vector<Value> snapshot;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (name == "keys") snapshot.push_back(Value::number(static_cast<double>(i)));
      else if (name == "entries")
        snapshot.push_back(Value::array({Value::number(static_cast<double>(i)), Value::string(names[i])}));
      else snapshot.push_back(Value::string(names[i]));
    }
    // A function bound to the snapshot: calling it iterates the snapshot.
    return make_object(BorrowedPairs{{"__bound_target__", Value::native(&array_iterator)},
                                     {"__bound_this__", Value::array(std::move(snapshot))}});
  }
  return common_or_miss(v, name);
}

// Stored state is asked first, so a value found there takes precedence over the methods and the
// fixed answers below.
Value canvas_member(const Value& v, std::string_view name) {
  if (auto state = canvas_state(v, name)) return std::move(*state);
  if (name == "canvas") {
    auto doc = v.doc().handle();
    return Value::dom(doc, v.node_id());
  }
  if (NativeFn fn = canvas_context_native(name)) return Value::native(fn);
  // Both hit tests answer false whatever the path or point.
  if (name == "isPointInPath" || name == "isPointInStroke") return Value::native(&constant::false_);
  if (name == "wordSpacing" || name == "letterSpacing") return Value::string("0px");
  if (name == "fontKerning") return Value::string("auto");
  return common_or_miss(v, name);
}

// A method that script put on the node's interface prototype chain in place of
// the built-in one (`Node.prototype.insertBefore = function ...`): the node has
// no own copy of its methods, so it answers with the script's. Built-in natives
// met on the chain are not taken: those are the node's own methods as stored at
// start. A chain bounded as the member read's own climb.
std::optional<Value> prototype_method(const Value& node, std::string_view name) {
  // The climb starts at the prototype, not at the node, so the node's own expandos play no part.
  std::optional<Value> link = prototype_of_value(node);
  // The limit of 64 links ends the climb even if script has made the chain circular.
  for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
    {
      auto props = link->props().borrow();
      if (const Prop* p = own_prop(*props, name)) {
        const ValueKind kind = p->second.kind();
        // The nearest property of that name decides. A built-in or a non-callable value ends the
        // search, even when a script function sits further up the chain.
        if (kind == ValueKind::Native || kind == ValueKind::Intrinsic || !is_callable(p->second))
          return std::nullopt;
        return p->second;
      }
      // A getter under this name shadows anything higher up, so it ends the search too.
      if (own_marker(*props, "__get_", name) != nullptr) return std::nullopt;
    }
    // The block above has closed, so the borrow of this link's properties is released before
    // moving to the next.
    link = proto_of(*link);
  }
  return std::nullopt;
}

}  // namespace

Value get_host_member(const Value& v, std::string_view name) {
  switch (v.kind()) {
    case ValueKind::Dom: {
      // Handled ahead of the general read; a node without a prototype answers null.
      if (name == "__proto__") return prototype_of_value(v).value_or(Value::null());
      Value r = dom_get_member(v.doc().handle(), v.node_id(), name, v.is_dom_window());
      // A built-in method gives way to a script's replacement on the prototype
      // chain; a callable own expando (a script function) is kept.
      if (r.kind() == ValueKind::Native || r.kind() == ValueKind::Intrinsic)
        if (auto replaced = prototype_method(v, name)) return std::move(*replaced);
      // Only undefined falls through to the shared members; a null result is a real answer and is
      // returned.
      if (!r.is_undefined()) return r;
      return common_or_miss(v, name);
    }
    case ValueKind::DomStyle:
      return style_member(v, name);
    case ValueKind::DomDataset: {
      auto doc = v.doc().handle().borrow();
      // The name goes through the same conversion as in dataset_write and dataset_delete, so a
      // read finds what a write stored. An attribute that is present but empty gives "", while an
      // absent one gives a default Value.
      auto a = doc->get_attribute(v.node_id(), "data-" + css_prop_name(name));
      return a ? Value::string(std::string(*a)) : Value();
    }
    case ValueKind::DomClassList:
      return class_list_member(v, name);
    case ValueKind::CanvasCtx:
      return canvas_member(v, name);
    default:
      return Value();
  }
}

// ---------------------------------------------------------------------------
// The 68 tags with an interface name, by tag length (1 to 10); nothing for
// every other tag. Exact, case-sensitive comparison.
std::optional<std::string_view> tag_interface(std::string_view tag) {
  using Row = std::pair<std::string_view, std::string_view>;
  // Each table holds only tags of the length in its name, and the switch below searches just that
  // one. A row placed in the wrong table would never match.
  static constexpr Row L1[] = {{"a", "HTMLAnchorElement"}, {"p", "HTMLParagraphElement"}, {"q", "HTMLQuoteElement"}};
  static constexpr Row L2[] = {
      {"br", "HTMLBRElement"},        {"dl", "HTMLDListElement"},        {"h1", "HTMLHeadingElement"},
      {"h2", "HTMLHeadingElement"},   {"h3", "HTMLHeadingElement"},      {"h4", "HTMLHeadingElement"},
      {"h5", "HTMLHeadingElement"},   {"h6", "HTMLHeadingElement"},      {"hr", "HTMLHRElement"},
      {"li", "HTMLLIElement"},        {"ol", "HTMLOListElement"},        {"td", "HTMLTableCellElement"},
      {"th", "HTMLTableCellElement"}, {"tr", "HTMLTableRowElement"},     {"ul", "HTMLUListElement"}};
  // Tags that share an interface can sit in different tables: col is here, while colgroup, with
  // eight letters, is in L8.
  static constexpr Row L3[] = {{"div", "HTMLDivElement"}, {"img", "HTMLImageElement"}, {"map", "HTMLMapElement"},
                               {"pre", "HTMLPreElement"}, {"col", "HTMLTableColElement"}};
  static constexpr Row L4[] = {
      {"area", "HTMLAreaElement"}, {"data", "HTMLDataElement"}, {"form", "HTMLFormElement"},
      {"link", "HTMLLinkElement"}, {"meta", "HTMLMetaElement"}, {"slot", "HTMLSlotElement"},
      {"span", "HTMLSpanElement"}, {"time", "HTMLTimeElement"}, {"body", "HTMLBodyElement"},
      {"head", "HTMLHeadElement"}, {"html", "HTMLHtmlElement"}};
  static constexpr Row L5[] = {
      {"audio", "HTMLAudioElement"}, {"embed", "HTMLEmbedElement"},        {"input", "HTMLInputElement"},
      {"label", "HTMLLabelElement"}, {"meter", "HTMLMeterElement"},        {"style", "HTMLStyleElement"},
      {"table", "HTMLTableElement"}, {"thead", "HTMLTableSectionElement"}, {"tbody", "HTMLTableSectionElement"},
      {"tfoot", "HTMLTableSectionElement"}, {"title", "HTMLTitleElement"}, {"track", "HTMLTrackElement"},
      {"video", "HTMLVideoElement"}};
  static constexpr Row L6[] = {
      {"button", "HTMLButtonElement"}, {"canvas", "HTMLCanvasElement"}, {"dialog", "HTMLDialogElement"},
      {"iframe", "HTMLIFrameElement"}, {"legend", "HTMLLegendElement"}, {"object", "HTMLObjectElement"},
      {"option", "HTMLOptionElement"}, {"output", "HTMLOutputElement"}, {"script", "HTMLScriptElement"},
      {"select", "HTMLSelectElement"}, {"source", "HTMLSourceElement"}};
  static constexpr Row L7[] = {{"picture", "HTMLPictureElement"}, {"caption", "HTMLTableCaptionElement"}};
  static constexpr Row L8[] = {
      {"datalist", "HTMLDataListElement"}, {"fieldset", "HTMLFieldSetElement"}, {"optgroup", "HTMLOptGroupElement"},
      {"progress", "HTMLProgressElement"}, {"colgroup", "HTMLTableColElement"}, {"template", "HTMLTemplateElement"},
      {"textarea", "HTMLTextAreaElement"}};
  static constexpr Row L10[] = {{"blockquote", "HTMLQuoteElement"}};
  std::span<const Row> rows;
  switch (tag.size()) {
    case 1: rows = L1; break;
    case 2: rows = L2; break;
    case 3: rows = L3; break;
    case 4: rows = L4; break;
    case 5: rows = L5; break;
    case 6: rows = L6; break;
    case 7: rows = L7; break;
    case 8: rows = L8; break;
    case 10: rows = L10; break;
    // Lengths without a table, such as 0, 9 or anything above 10, end here without a comparison.
    default: return std::nullopt;
  }
  // The returned view points into a string literal, so it stays valid after the call, whatever
  // happens to the tag argument.
  for (const auto& [t, iface] : rows)
    if (t == tag) return iface;
  return std::nullopt;
}

}  // namespace core_js::vm
