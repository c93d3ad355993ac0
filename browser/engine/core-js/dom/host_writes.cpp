// Member writes on host values: DOM nodes, inline style declarations, data sets
// and 2D canvas contexts; and the least DOM write operations they use.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core_base/debug_text.h"
#include "core_base/text.h"
#include "core_js/dom/core.h"
#include "core_js/dom/cssom.h"
#include "core_js/dom/window.h"
#include "core_url/url.h"
#include "core_html/parser.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/dom/bindings.h"
#include "core_js/dom/canvas.h"
#include "core_js/dom/writes.h"
#include "core_js/values/vm.h"
#include "core_js/webio/net.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/cookies.h"
#include "core_js/host/page_state.h"
#include "dom_tables.h"

namespace core_js::vm {

using value_access::ValueKind;
namespace canvas = core_layout::canvas;

namespace {

// Values that have a script-level string conversion of their own.
bool is_script_object(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Object:
    case ValueKind::Array:
    case ValueKind::Function:
    case ValueKind::Native:
    case ValueKind::Intrinsic:
    case ValueKind::Regex: return true;
    default: return false;
  }
}

void set_attribute_recorded(const DocHandle& doc, core_dom::NodeId node, std::string_view name,
                            std::string_view value) {
  doc.borrow_mut()->set_attribute(node, name, value);
  record_attribute(doc, node, name);
}

// The step-1 canvas or image size write of a DOM node: true when it applied.
// An image's size reflects its attribute as a non-negative integer.
bool canvas_size_write(const DocHandle& doc, core_dom::NodeId node, std::string_view name, const Value& value) {
  if (name != "width" && name != "height") return false;
  bool canvas = false;
  {
    auto d = doc.borrow_mut();
    const auto* element = d->element(node);
    if (!element || (element->tag != "canvas" && element->tag != "img")) return false;
    canvas = element->tag == "canvas";
    if (canvas) {
      d->set_attribute(node, name, value.display_string());
    } else {
      const double n = value.to_number();
      const double size = std::isfinite(n) && n > 0 ? std::min(std::trunc(n), 2147483647.0) : 0;
      d->set_attribute(node, name, Value::number(size).display_string());
    }
  }
  // The recorded drawing is discarded; the context's state stays.
  if (canvas) canvas_ops_erase(node);
  record_attribute(doc, node, name);
  return true;
}

void inner_html_write(Vm& vm, std::span<const Op> ops, const DocHandle& doc, core_dom::NodeId node,
                      const Value& value) {
  std::string markup;
  if (is_script_object(value)) {
    ExecResult text = vm.to_string_vm(ops, value);
    markup = text ? text->display_string() : value.display_string();
  } else {
    markup = value.display_string();
  }
  dom_set_inner_html(doc, node, markup);
}

void style_write(const Value& style, std::string_view name, const Value& value) {
  const DocHandle& doc = style.doc().handle();
  if (name == "cssText") {
    set_attribute_recorded(doc, style.node_id(), "style", value.display_string());
    return;
  }
  const std::string property = name.starts_with("--") ? std::string(name) : css_prop_name(name);
  dom_style_set(doc, style.node_id(), property, value.display_string());
}

void dataset_write(const Value& dataset, std::string_view name, const Value& value) {
  set_attribute_recorded(dataset.doc().handle(), dataset.node_id(), "data-" + css_prop_name(name),
                         value.display_string());
}

}  // namespace

// The data-* attributes in attribute order, each under its camel-cased name
// (HTML's DOMStringMap: "data-foo-bar" is "fooBar"; names holding an ASCII
// capital are left out).
std::vector<std::pair<std::string, std::string>> dataset_entries(const Value& dataset) {
  std::vector<std::pair<std::string, std::string>> out;
  auto doc = dataset.doc().handle().borrow();
  const auto* element = doc->element(dataset.node_id());
  if (element == nullptr) return out;
  for (const std::string& attr : element->attr_order) {
    if (!attr.starts_with("data-")) continue;
    if (std::any_of(attr.begin(), attr.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) continue;
    auto value = element->attrs.find(attr);
    if (value == element->attrs.end()) continue;
    std::string name;
    for (std::size_t i = 5; i < attr.size(); ++i) {
      if (attr[i] == '-' && i + 1 < attr.size() && attr[i + 1] >= 'a' && attr[i + 1] <= 'z') {
        name += static_cast<char>(attr[++i] - 'a' + 'A');
      } else {
        name += attr[i];
      }
    }
    out.emplace_back(std::move(name), value->second);
  }
  return out;
}

void dataset_delete(const Value& dataset, std::string_view name) {
  const DocHandle& doc = dataset.doc().handle();
  const std::string attribute = "data-" + css_prop_name(name);
  if (!doc.borrow()->get_attribute(dataset.node_id(), attribute)) return;
  doc.borrow_mut()->remove_attribute(dataset.node_id(), attribute);
  record_attribute(doc, dataset.node_id(), attribute);
}

namespace {

void canvas_ctx_write(const Value& ctx, std::string_view name, Value value) {
  if (canvas_write_member(ctx, name, value)) return;
  const core_dom::NodeId canvas_node = ctx.node_id();
  const bool colour = name == "fillStyle" || name == "strokeStyle";
  // The colours are stored normalised but recorded as the script wrote them.
  const Value assigned = value;
  if (colour && value.kind() == ValueKind::Str) {
    if (auto normal = serialize_canvas_color(value.display_string())) value = Value::string(std::move(*normal));
  }
  canvas_state_set(canvas_node, name, std::move(value));
  std::optional<canvas::CanvasOp> op;
  if (name == "fillStyle") op = canvas::FillStyle{assigned.display_string()};
  else if (name == "strokeStyle") op = canvas::StrokeStyle{assigned.display_string()};
  else if (name == "lineWidth") op = canvas::LineWidth{static_cast<float>(assigned.to_number())};
  else if (name == "globalAlpha") op = canvas::GlobalAlpha{static_cast<float>(assigned.to_number())};
  else if (name == "font") {
    CanvasFont font = parse_canvas_font(assigned.display_string());
    op = canvas::Font{std::move(font.family), font.size, font.weight, font.italic};
  } else if (name == "textAlign") op = canvas::TextAlign{assigned.display_string()};
  if (!op) return;
  canvas_record(page_registries().PAINT_EPOCH, canvas_node, std::move(*op));
}


// ---------------------------------------------------------------------------
// The member table of DOM node writes

using core_dom::NodeId;

constexpr std::string_view SAVED_DEFAULT = "data-tolvar-default-value";

bool is_handler_name(std::string_view name) {
  if (name.size() <= 2 || !name.starts_with("on")) return false;
  for (char c : name.substr(2))
    if (c < 'a' || c > 'z') return false;
  return true;
}

bool is_document_node(const DocHandle& doc, NodeId node) {
  auto d = doc.borrow();
  return d->contains(node) && node == d->root();
}

bool element_is(const core_dom::Document& d, NodeId node, std::string_view tag) {
  const auto* el = d.element(node);
  return el != nullptr && el->tag == tag;
}

bool node_is(const DocHandle& doc, NodeId node, std::string_view tag) { return element_is(*doc.borrow(), node, tag); }

bool is_media(const DocHandle& doc, NodeId node) {
  auto d = doc.borrow();
  return element_is(*d, node, "video") || element_is(*d, node, "audio");
}

// The first element tagged `tag` below the document node, in tree order.
std::optional<NodeId> first_element(const core_dom::Document& d, std::string_view tag) {
  for (NodeId n : tree_order(d, d.root()))
    if (n != d.root() && element_is(d, n, tag)) return n;
  return std::nullopt;
}

void write_document_title(const DocHandle& doc, std::string_view text) {
  auto d = doc.borrow_mut();
  std::optional<NodeId> title = first_element(*d, "title");
  if (!title) {
    const NodeId parent = first_element(*d, "head").value_or(d->root());
    title = d->create_element("title");
    (void)d->append_child(parent, *title);
  }
  d->remove_children(*title);
  (void)d->append_child(*title, d->create_text(text));
}

struct WriteContext {
  const DocHandle& doc;
  NodeId node;
  std::string_view name;
  const Value& value;
  const std::string& text;
};

// One row: applies the write and returns true, or returns false when the row's
// condition fails (the value then becomes an expando).
struct MemberWrite {
  std::string_view name;
  bool (*apply)(const WriteContext& w);
};

template <const std::string_view& ATTRIBUTE>
bool attribute_row(const WriteContext& w) {
  // Only elements reflect attributes: on the document or the window the
  // member is an expando (MooTools puts `document.id = function ...`).
  if (!w.doc.borrow()->element(w.node)) return false;
  set_attribute_recorded(w.doc, w.node, ATTRIBUTE, w.text);
  return true;
}

// A boolean attribute: present (empty) for a truthy value, removed otherwise.
void set_boolean_attribute(const DocHandle& doc, NodeId node, std::string_view attribute, bool on) {
  {
    auto d = doc.borrow_mut();
    if (on) d->set_attribute(node, attribute, "");
    else d->remove_attribute(node, attribute);
  }
  record_attribute(doc, node, attribute);
}

template <const std::string_view& ATTRIBUTE>
bool boolean_row(const WriteContext& w) {
  set_boolean_attribute(w.doc, w.node, ATTRIBUTE, w.value.truthy());
  return true;
}

bool character_data_row(const WriteContext& w) {
  std::string old;
  {
    auto d = w.doc.borrow_mut();
    const auto& kind = d->node(w.node).kind;
    if (const auto* t = kind.text()) old = t->text;
    else if (const auto* c = kind.comment()) old = c->text;
    else return false;
    d->set_text(w.node, w.text);
  }
  record_character_data(w.doc, w.node, old);
  return true;
}

// Replaces the node's children by one text node holding the text (none when
// the text is empty); the record lists no nodes.
void replace_children_by_text(const DocHandle& doc, NodeId node, std::string_view text) {
  {
    auto d = doc.borrow_mut();
    for (NodeId child : d->children_of(node)) d->detach(child);
    if (!text.empty()) (void)d->append_child(node, d->create_text(text));
  }
  record_child_list(doc, node, {}, {});
}

// The line of TOLVAR_TRACE_OPAQUE: a text write that looks like an object's
// default string, with the shape of the value that made it.
void trace_opaque_text(const WriteContext& w) {
  if (w.text.find("[object ") == std::string::npos || std::getenv("TOLVAR_TRACE_OPAQUE") == nullptr) return;
  std::string tag = "?";
  if (const auto* el = w.doc.borrow()->element(w.node)) tag = el->tag;
  std::size_t cut = std::min<std::size_t>(w.text.size(), 40);
  while (cut > 0 && cut < w.text.size() && (static_cast<unsigned char>(w.text[cut]) & 0xC0) == 0x80) --cut;
  std::string shape;
  if (w.value.kind() == ValueKind::Object) {
    std::vector<std::string> keys;
    for (const auto& [key, v] : *w.value.props().borrow()) {
      if (keys.size() == 14) break;
      keys.emplace_back(key.view());
    }
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) shape += (shape.empty() ? "" : ",") + key;
  } else {
    shape = "kind=" + std::string(value_access::kind_name(w.value.kind()));
  }
  std::fprintf(stderr, "[opaque] textContent<%s> = %s shape=[%s]\n", tag.c_str(),
               core_base::debug_quoted(std::string_view(w.text).substr(0, cut)).c_str(), shape.c_str());
}

bool text_children_row(const WriteContext& w) {
  trace_opaque_text(w);
  bool document = false;
  bool character_data = false;
  {
    auto d = w.doc.borrow();
    const auto& kind = d->node(w.node).kind;
    document = kind.is_document();
    character_data = kind.is_text() || kind.is_comment();
  }
  // The document keeps its children (its text content is null); a text or
  // comment node takes the text as its data, since a child under it would make
  // a tree the DOM cannot hold.
  if (document) return true;
  if (character_data) return character_data_row(w);
  replace_children_by_text(w.doc, w.node, w.text);
  return true;
}

// An option's or a script's text: the children replaced by one text node
// (`script.text = code` is how libraries build inline scripts).
bool text_row(const WriteContext& w) {
  if (!node_is(w.doc, w.node, "option") && !node_is(w.doc, w.node, "script")) return false;
  replace_children_by_text(w.doc, w.node, w.text);
  return true;
}

std::pair<std::uint64_t, std::size_t> registry_key(const DocHandle& doc, NodeId node) {
  return {dom_tables::doc_id_of(doc), node.index};
}

// Selects the option at `chosen` (none when absent) and clears the others; the
// select is listed as cleared when nothing was selected.
void select_option(const DocHandle& doc, NodeId select, const std::vector<NodeId>& options,
                   std::optional<std::size_t> chosen) {
  {
    auto d = doc.borrow_mut();
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (chosen && *chosen == i) d->set_attribute(options[i], "selected", "");
      else d->remove_attribute(options[i], "selected");
    }
  }
  auto& cleared = page_registries().SELECT_CLEARED;
  if (chosen) cleared.erase(registry_key(doc, select));
  else cleared.insert(registry_key(doc, select));
  record_attribute(doc, select, "selected");
}

bool value_row(const WriteContext& w) {
  bool select = false;
  {
    auto d = w.doc.borrow_mut();
    select = element_is(*d, w.node, "select");
    const bool text_control = element_is(*d, w.node, "input") || element_is(*d, w.node, "textarea");
    if (text_control && !d->get_attribute(w.node, SAVED_DEFAULT)) {
      // The default from before the first script write. A textarea without a
      // "value" attribute shows its text, which is therefore its default.
      std::string saved;
      if (auto v = d->get_attribute(w.node, "value")) saved = std::string(*v);
      else if (element_is(*d, w.node, "textarea")) saved = dom_text_content(*d, w.node);
      d->set_attribute(w.node, SAVED_DEFAULT, saved);
    }
    if (!select) d->set_attribute(w.node, "value", w.text);
  }
  if (!select) {
    record_attribute(w.doc, w.node, "value");
    return true;
  }
  std::vector<NodeId> options;
  std::optional<std::size_t> chosen;
  {
    auto d = w.doc.borrow();
    options = select_options(*d, w.node);
    for (std::size_t i = 0; i < options.size() && !chosen; ++i)
      if (option_value(*d, options[i]) == w.text) chosen = i;
  }
  select_option(w.doc, w.node, options, chosen);
  return true;
}

bool selected_index_row(const WriteContext& w) {
  if (!node_is(w.doc, w.node, "select")) return false;
  const std::vector<NodeId> options = select_options(*w.doc.borrow(), w.node);
  const double n = w.value.to_number();
  std::optional<std::size_t> chosen;
  if (n >= 0) {
    const std::size_t at = n >= 18446744073709551616.0 ? SIZE_MAX : static_cast<std::size_t>(n);
    if (at < options.size()) chosen = at;
  }
  select_option(w.doc, w.node, options, chosen);
  return true;
}

bool selected_row(const WriteContext& w) {
  std::optional<NodeId> parent;
  bool option = false;
  {
    auto d = w.doc.borrow();
    option = element_is(*d, w.node, "option");
    parent = d->node(w.node).parent;
  }
  if (option && parent) page_registries().SELECT_CLEARED.erase(registry_key(w.doc, *parent));
  set_boolean_attribute(w.doc, w.node, "selected", w.value.truthy());
  return true;
}

// "checked": a truthy write to a named radio button first unchecks the rest of
// its group (the radios of that name under the nearest form, else the page).
bool checked_row(const WriteContext& w) {
  const bool on = w.value.truthy();
  if (on) {
    auto d = w.doc.borrow_mut();
    auto type = d->get_attribute(w.node, "type");
    auto name = d->get_attribute(w.node, "name");
    if (type && core_base::eq_ignore_ascii_case(*type, "radio") && name) {
      const std::string group(*name);
      for (NodeId other : radio_group_members(*d, w.node, group))
        if (other != w.node) d->remove_attribute(other, "checked");
    }
  }
  set_boolean_attribute(w.doc, w.node, "checked", on);
  return true;
}

// Scroll writes: the viewport for the document, html and body, else the
// element's offset limited by its scroll and client sizes. No event, no marker.
bool scroll_row(const WriteContext& w) {
  const bool vertical = w.name == "scrollTop";
  double v = w.value.to_number();
  v = std::isfinite(v) ? std::max(v, 0.0) : 0.0;
  float offset = static_cast<float>(v);
  bool viewport = false;
  {
    auto d = w.doc.borrow();
    viewport = (d->contains(w.node) && w.node == d->root()) || element_is(*d, w.node, "html") ||
               element_is(*d, w.node, "body");
  }
  if (viewport) {
    auto& scroll = page_registries().SCROLL;
    (vertical ? scroll.second : scroll.first) = offset;
    return true;
  }
  const Value self = Value::dom(w.doc, w.node);
  const double scroll_size = get_member(self, vertical ? "scrollHeight" : "scrollWidth").to_number();
  const double client_size = get_member(self, vertical ? "clientHeight" : "clientWidth").to_number();
  double limit = std::max(scroll_size - client_size, 0.0);
  if (std::isnan(limit) || std::isnan(scroll_size - client_size)) limit = 0;
  offset = static_cast<float>(std::min(static_cast<double>(offset), limit));
  auto& entry = page_registries().ELEMENT_SCROLL.try_emplace(registry_key(w.doc, w.node), 0.0f, 0.0f).first->second;
  (vertical ? entry.second : entry.first) = offset;
  return true;
}

// The hidden media state, kept as expandos of the element.
void set_media_state(const DocHandle& doc, NodeId node, std::string_view slot, double number) {
  dom_tables::set_expando(doc, node, slot, Value::number(number));
}

template <const std::string_view& SLOT>
bool media_number_row(const WriteContext& w) {
  if (!is_media(w.doc, w.node)) return false;
  set_media_state(w.doc, w.node, SLOT, w.value.to_number());
  return true;
}

bool muted_row(const WriteContext& w) {
  if (!is_media(w.doc, w.node)) return false;
  set_media_state(w.doc, w.node, "__mt_muted", w.value.truthy() ? 1 : 0);
  return true;
}

bool cookie_row(const WriteContext& w) {
  cookie_write(w.text);
  return true;
}

// A src attaches the MediaSource it names; on images it also starts a load.
bool src_row(const WriteContext& w) {
  set_attribute_recorded(w.doc, w.node, "src", w.text);
  mse::notify_media_src_set(w.text);
  if (node_is(w.doc, w.node, "img") || node_is(w.doc, w.node, "image")) start_image_load(w.doc, w.node, w.text);
  return true;
}

bool current_time_row(const WriteContext& w) {
  if (!is_media(w.doc, w.node)) return false;
  media_seek(*w.doc.borrow(), w.node, w.value.to_number());
  return true;
}

constexpr std::string_view A_ID = "id", A_ALT = "alt", A_NAME = "name", A_TYPE = "type", A_HREF = "href",
                           A_TITLE = "title", A_CHECKED = "checked", A_DISABLED = "disabled",
                           A_READONLY = "readonly", A_CLASS = "class", A_PLACEHOLDER = "placeholder",
                           MT_VOLUME = "__mt_volume", MT_RATE = "__mt_playbackRate",
                           A_HIDDEN = "hidden", A_INERT = "inert",
                           A_AUTOFOCUS = "autofocus", A_ASYNC = "async", A_DEFER = "defer",
                           A_REQUIRED = "required", A_MULTIPLE = "multiple", A_OPEN = "open", A_LABEL = "label",
                           A_METHOD = "method", A_ACTION = "action", T_OPTION = "option", T_FORM = "form",
                           T_DIALOG = "dialog", T_DETAILS = "details", A_REL = "rel", T_LINK = "link",
                           T_A = "a", T_AREA = "area";

// The members the node reads reflect from an attribute but the table above
// leaves out: writing the attribute makes the value read back and take effect
// (`el.hidden = true` hides the element); an expando would be shadowed by the
// read and change nothing.
template <const std::string_view& ATTRIBUTE>
bool reflected_boolean_row(const WriteContext& w) {
  if (!w.doc.borrow()->element(w.node)) return false;
  return boolean_row<ATTRIBUTE>(w);
}
// The same for members read on some elements only: `APPLY` on those tags.
template <bool (*APPLY)(const WriteContext&), const std::string_view& TAG, const std::string_view& OTHER_TAG = TAG>
bool reflected_on_row(const WriteContext& w) {
  if (!node_is(w.doc, w.node, TAG) && !node_is(w.doc, w.node, OTHER_TAG)) return false;
  return APPLY(w);
}

// The hash, search and pathname of <a> and <area> rewrite the href attribute
// (resolved first); without an href, or when it does not parse, nothing changes.
bool hyperlink_part_row(const WriteContext& w) {
  if (!node_is(w.doc, w.node, T_A) && !node_is(w.doc, w.node, T_AREA)) return false;
  std::optional<std::string> href;
  {
    auto d = w.doc.borrow();
    if (auto a = d->get_attribute(w.node, "href"))
      if (auto base = core_url::Url::parse(document_url()))
        if (auto resolved = core_url::Url::parse(*a, *base)) href = resolved->href();
  }
  if (!href) return true;
  if (auto changed = url_with_component(*href, w.name, w.text)) set_attribute_recorded(w.doc, w.node, "href", *changed);
  return true;
}

// In the order the names are matched.
constexpr MemberWrite MEMBER_WRITES[] = {
    {"id", attribute_row<A_ID>},
    {"src", src_row},
    {"alt", attribute_row<A_ALT>},
    {"data", character_data_row},
    {"text", text_row},
    {"name", attribute_row<A_NAME>},
    {"type", attribute_row<A_TYPE>},
    {"href", attribute_row<A_HREF>},
    {"value", value_row},
    {"title", attribute_row<A_TITLE>},
    {"muted", muted_row},
    {"cookie", cookie_row},
    {"volume", media_number_row<MT_VOLUME>},
    {"checked", checked_row},
    {"selected", selected_row},
    {"disabled", boolean_row<A_DISABLED>},
    {"readOnly", boolean_row<A_READONLY>},
    {"innerText", text_children_row},
    {"nodeValue", character_data_row},
    {"scrollTop", scroll_row},
    {"className", attribute_row<A_CLASS>},
    {"scrollLeft", scroll_row},
    {"textContent", text_children_row},
    {"placeholder", attribute_row<A_PLACEHOLDER>},
    {"currentTime", current_time_row},
    {"playbackRate", media_number_row<MT_RATE>},
    {"selectedIndex", selected_index_row},
    {"hidden", reflected_boolean_row<A_HIDDEN>},
    {"inert", reflected_boolean_row<A_INERT>},
    {"autofocus", reflected_boolean_row<A_AUTOFOCUS>},
    {"async", reflected_boolean_row<A_ASYNC>},
    {"defer", reflected_boolean_row<A_DEFER>},
    {"required", reflected_boolean_row<A_REQUIRED>},
    {"multiple", reflected_boolean_row<A_MULTIPLE>},
    {"open", reflected_on_row<boolean_row<A_OPEN>, T_DIALOG, T_DETAILS>},
    {"label", reflected_on_row<attribute_row<A_LABEL>, T_OPTION>},
    {"method", reflected_on_row<attribute_row<A_METHOD>, T_FORM>},
    {"action", reflected_on_row<attribute_row<A_ACTION>, T_FORM>},
    {"rel", reflected_on_row<attribute_row<A_REL>, T_LINK, T_A>},
    {"hash", hyperlink_part_row},
    {"search", hyperlink_part_row},
    {"pathname", hyperlink_part_row},
};

const MemberWrite* find_member_write(std::string_view name) {
  for (const MemberWrite& row : MEMBER_WRITES)
    if (row.name.size() == name.size() && row.name == name) return &row;
  return nullptr;
}

}  // namespace

Value Vm::dom_string_member_value(std::span<const Op> ops, std::string_view name, const Value& value) {
  static constexpr std::string_view STRING_MEMBERS[] = {
      "id",    "src",   "alt",       "text",      "name",        "type",        "href",
      "value", "title", "label",     "innerText", "className",   "textContent", "placeholder"};
  // Only plain objects: arrays, functions and the other kinds keep their
  // display text.
  if (value.kind() != ValueKind::Object) return value;
  bool listed = false;
  for (std::string_view member : STRING_MEMBERS) listed = listed || member == name;
  if (!listed) return value;
  ExecResult text = to_string_vm(ops, value);
  return text ? std::move(*text) : value;
}

void dom_set_member(const DocHandle& doc, core_dom::NodeId node, std::string_view name, const Value& value,
                    bool window) {
  // 1. The display text, computed for every member.
  const std::string text = value.display_string();
  // 2. "on" + a-z: an event-handler slot; the document is not touched.
  if (is_handler_name(name)) {
    dom_tables::set_on_handler(doc, node, name.substr(2), value);
    return;
  }
  // 3. The document's title: no record, no change marker.
  if (name == "title" && is_document_node(doc, node)) {
    write_document_title(doc, text);
    return;
  }
  // 4, 5. The member table.
  if (const MemberWrite* row = find_member_write(name)) {
    const WriteContext w{doc, node, name, value, text};
    if (row->apply(w)) return;
  }
  // 6. Everything else: an expando of the node (of the document or the window).
  dom_tables::set_expando(doc, !window && is_document_node(doc, node) ? DOCUMENT_EXPANDOS : node, name, value);
}

namespace {

// A plain member write on the window whose name is also in the global table
// (`this.Window = new Type(...)`, `window.Promise = P`): the table takes the
// value too, so that the bare name reads it. The window's own objects and the
// members with a write behaviour are left to the member write.
void mirror_window_write(Vm& vm, const Value& receiver, std::string_view name, const Value& value) {
  static constexpr std::string_view KEPT[] = {"window", "self",     "top",     "parent",   "frames",
                                              "document", "location", "history", "navigator"};
  if (is_handler_name(name) || find_member_write(name)) return;
  for (std::string_view kept : KEPT) {
    if (kept == name) return;
  }
  auto win = vm.globals.find("window");
  if (!receiver.is_dom_window() || win == vm.globals.end() || win->second.kind() != ValueKind::Dom || !win->second.doc().same(receiver.doc()) ||
      win->second.node_id() != receiver.node_id())
    return;
  if (auto g = vm.globals.find(name); g != vm.globals.end()) g->second = value;
}

}  // namespace

void host_set_member(Vm& vm, std::span<const Op> ops, const Value& receiver, std::string_view name,
                     const Value& value) {
  switch (receiver.kind()) {
    case ValueKind::Dom: {
      const DocHandle& doc = receiver.doc().handle();
      const core_dom::NodeId node = receiver.node_id();
      if (canvas_size_write(doc, node, name, value)) return;
      mirror_window_write(vm, receiver, name, value);
      if (name == "innerHTML") return inner_html_write(vm, ops, doc, node, value);
      dom_set_member(doc, node, name, vm.dom_string_member_value(ops, name, value), receiver.is_dom_window());
      return;
    }
    case ValueKind::DomStyle: return style_write(receiver, name, value);
    case ValueKind::DomDataset: return dataset_write(receiver, name, value);
    case ValueKind::CanvasCtx: return canvas_ctx_write(receiver, name, value);
    default: return;
  }
}

void host_set_index(Vm& vm, std::span<const Op> ops, const Value& receiver, std::string_view key,
                    const Value& value) {
  switch (receiver.kind()) {
    // A computed write is the named write (`node[prop] = v` as Dojo sets
    // innerHTML, the canvas size and the window's globals).
    case ValueKind::Dom: return host_set_member(vm, ops, receiver, key, value);
    case ValueKind::DomStyle: return style_write(receiver, key, value);
    case ValueKind::DomDataset: return dataset_write(receiver, key, value);
    default: return;  // a computed write to a canvas context is ignored
  }
}

}  // namespace core_js::vm
