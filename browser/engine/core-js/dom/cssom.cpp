// Computed style objects: the page cascade (with its cache), the snapshot object
// of getComputedStyle and its getPropertyValue and item natives.
#include <algorithm>
#include <cmath>
#include <set>

#include "core_base/text.h"
#include "core_css/cascade.h"
#include "core_css/computed_style.h"
#include "core_css/values.h"
#include "core_js/dom/cssom.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;

// The last cascade of page_styles. The document's part of the style text is
// a function of the document, which its id and generation name exactly, so
// only the external style text and its link spans are kept to compare: a hit
// walks no tree.
struct StyleCache {
  // The null styles pointer, not the zero ids, marks an empty cache: page_styles tests it first,
  // so a default-made entry cannot hit.
  std::uint64_t doc_id = 0;
  std::uint64_t generation = 0;
  // This and the spans are copies rather than references, so that a later change in the page
  // registries shows up as a difference when page_styles compares them.
  std::string external_css;
  std::vector<core_css::page_sheets::SheetSpan> spans;
  // The width at which media conditions were decided. It is part of the key, so a resize alone
  // makes the next call cascade again.
  float media_width = 0;
  std::shared_ptr<const ComputedStyles> styles;
};

// One entry per thread: a cascade for a second document replaces the first one's, so reading two
// documents in turn cascades at each switch.
StyleCache& style_cache() {
  thread_local StyleCache CACHE;
  return CACHE;
}

// The script name of a CSS name: a custom property loses its two hyphens; the
// letter after each hyphen is upper-cased and the hyphen dropped.
std::string camel_name(std::string_view name) {
  // Both hyphens go before the scan, so a custom property starts in lower case: "--main-bg" gives
  // "mainBg", while the single leading hyphen of "-webkit-filter" gives "WebkitFilter".
  if (name.starts_with("--")) name.remove_prefix(2);
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '-') {
      upper = true;
      continue;
    }
    // Only an ASCII lower-case letter is changed. A digit or capital after a hyphen is copied as
    // it is and still ends the pending upper-casing.
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace

// Picks the display from the tag alone, for elements whose cascade sets none. A missing node or
// one that is no element counts as "block". The view returned points at a literal, so it does not
// depend on the document's lifetime.
std::string_view default_display(const core_dom::Document& doc, NodeId node) {
  const auto* el = doc.contains(node) ? doc.element(node) : nullptr;
  if (el == nullptr) return "block";
  static const std::set<std::string_view> INLINE = {
      "a",     "b",     "i",      "q",      "s",      "u",      "em",     "tt",     "rt",   "rp",
      "br",    "img",   "sub",    "sup",    "kbd",    "var",    "del",    "ins",    "bdo",  "bdi",
      "wbr",   "big",   "dfn",    "svg",    "map",    "span",   "code",   "abbr",   "cite", "time",
      "mark",  "samp",  "font",   "ruby",   "data",   "area",   "small",  "label",  "video", "audio",
      "embed", "strong", "output", "canvas", "iframe", "object", "picture", "noscript"};
  const std::string_view tag = el->tag;
  if (INLINE.contains(tag)) return "inline";
  if (tag == "input" || tag == "select" || tag == "button" || tag == "textarea") return "inline-block";
  if (tag == "head" || tag == "meta" || tag == "link" || tag == "style" || tag == "title" || tag == "script")
    return "none";
  if (tag == "li") return "list-item";
  if (tag == "table") return "table";
  if (tag == "tr") return "table-row";
  if (tag == "td" || tag == "th") return "table-cell";
  return "block";
}

namespace {

constexpr std::string_view LENGTH_PROPERTIES[] = {
    "margin-top",       "margin-right",       "margin-bottom",       "margin-left",       "padding-top",
    "padding-right",    "padding-bottom",     "padding-left",        "border-top-width",  "border-right-width",
    "border-bottom-width", "border-left-width", "text-indent",       "letter-spacing",    "word-spacing",
    "outline-width",    "border-spacing",     "top",                 "right",             "bottom",
    "left",             "min-width",          "min-height",          "max-width",         "max-height",
    "column-gap",       "row-gap",            "gap"};

// A length property by its CSS name or its camel alias.
bool is_length_property(std::string_view name) {
  // Built once, in the order of LENGTH_PROPERTIES, because the loop below uses one index for both
  // lists. Adding a property to the array is enough to cover its alias too.
  static const std::vector<std::string> CAMEL = [] {
    std::vector<std::string> out;
    for (std::string_view p : LENGTH_PROPERTIES) out.push_back(camel_name(p));
    return out;
  }();
  for (std::size_t i = 0; i < std::size(LENGTH_PROPERTIES); ++i)
    if (LENGTH_PROPERTIES[i] == name || CAMEL[i] == name) return true;
  return false;
}

}  // namespace

// Accepts a whole plain decimal with optional sign, fraction and exponent, and nothing after it.
// The scan fixes the shape first, so forms such as hex or words are refused before the general
// number conversion sees them.
std::optional<double> css_decimal(std::string_view text) {
  text = core_base::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  // Set by a digit on either side of the point, so "5." and ".5" pass while "." and "+" do not.
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits = true, ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits = true, ++i;
  }
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t start = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    // The exponent is taken only when it has a digit. For "2em" the scan stops at the "e", the end
    // check below fails, and the result is empty rather than 2.
    if (j > start) i = j;
  }
  if (i != text.size()) return std::nullopt;
  const double v = string_to_number(text);
  // A well-formed number can still overflow: "1e999" becomes infinite and is refused here.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

// The scale is a power of ten: 100 keeps two decimals, 10000 keeps four.
double round_places(double v, double scale) { return std::round(v * scale) / scale; }

// The comparison also matches negative zero and replaces it, so the text is "0px" without a sign.
std::string px_text(double v) { return fmt_number(v == 0 ? 0.0 : v) + "px"; }

using Entries = std::vector<std::pair<std::string, std::string>>;

// A linear search in which the first match wins. The pointer goes stale once the list grows, so
// callers must use or copy the value before adding entries.
const std::string* first_entry(const Entries& entries, std::string_view name) {
  for (const auto& [n, v] : entries)
    if (n == name) return &v;
  return nullptr;
}

// Stores a property under its CSS name and again under its script name when the two differ:
// "margin-top" also gives "marginTop", while "width" gets one entry. The copies are independent,
// so later passes have to rewrite both.
void push_with_alias(Entries& entries, std::string_view name, std::string_view value) {
  entries.emplace_back(std::string(name), std::string(value));
  std::string camel = camel_name(name);
  if (camel != name) entries.emplace_back(std::move(camel), std::string(value));
}

// Turns em and rem lengths into px in place. The em base is the element's own font-size when that
// is given in px, else 16; rem always uses 16.
void resolve_em_lengths(Entries& entries) {
  double base = 16;
  if (const std::string* fs = first_entry(entries, "font-size")) {
    std::string_view t = core_base::trim_white_space(*fs);
    if (t.ends_with("px"))
      if (auto n = css_decimal(t.substr(0, t.size() - 2))) base = *n;
  }
  for (auto& [name, value] : entries) {
    const std::string_view t = core_base::trim_white_space(value);
    // Walking every entry and accepting alias names here is what keeps "marginTop" equal to
    // "margin-top" after the conversion.
    if (!t.ends_with("em") || !is_length_property(name)) continue;  // "rem" ends with "em" too
    std::optional<double> px;
    if (t.ends_with("rem")) {
      // With a font-size of 20px, "1.5rem" gives 24px here and "1.5em" gives 30px in the branch
      // below.
      if (auto n = css_decimal(t.substr(0, t.size() - 3))) px = *n * 16;
    } else if (t.ends_with("em")) {
      if (auto n = css_decimal(t.substr(0, t.size() - 2))) px = *n * base;
    }
    // Text that did not parse keeps its original value. Four decimals hide the binary noise of
    // products such as 1.1 * 16.
    if (px) value = px_text(round_places(*px, 10000));
  }
}

// A missing entry counts as 0, as does a value px_length cannot read, so it adds nothing to the
// sums in resolve_used_size.
double entry_px(const Entries& entries, std::string_view name) {
  const std::string* v = first_entry(entries, name);
  return v == nullptr ? 0 : px_length(*v);
}

// Replaces width and height by the laid-out size. It needs em lengths resolved beforehand, since
// px_length reads an "em" padding as 0.
void resolve_used_size(Entries& entries, NodeId node) {
  // Must come before the rectangle lookup, which would otherwise read the result of an earlier
  // layout.
  refresh_layout();
  LayoutRect rect;
  const auto& rects = page_registries().LAYOUT_RECTS;
  if (auto it = rects.find(node); it != rects.end()) rect = it->second;
  const std::string* display = first_entry(entries, "display");
  if (display != nullptr && *display == "none") return;
  // A node without a rectangle, or with an empty one, keeps its cascaded or default size, such as
  // "auto".
  if (!(rect.width > 0) && !(rect.height > 0)) return;
  double dx = 0, dy = 0;
  const std::string* sizing = first_entry(entries, "box-sizing");
  // The rectangle includes padding and border, which a content-box width leaves out: 200 wide with
  // 10px padding and 1px border on both sides gives 178px. With border-box, dx and dy stay 0.
  if (sizing == nullptr || *sizing != "border-box") {
    dx = entry_px(entries, "padding-left") + entry_px(entries, "padding-right") +
         entry_px(entries, "border-left-width") + entry_px(entries, "border-right-width");
    dy = entry_px(entries, "padding-top") + entry_px(entries, "padding-bottom") +
         entry_px(entries, "border-top-width") + entry_px(entries, "border-bottom-width");
  }
  // Clamped at 0, because padding and border can add up to more than the rectangle.
  const double width = round_places(std::max(static_cast<double>(rect.width) - dx, 0.0), 100);
  const double height = round_places(std::max(static_cast<double>(rect.height) - dy, 0.0), 100);
  for (auto [name, used] : {std::pair<std::string_view, double>{"width", width}, {"height", height}}) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
    if (it != entries.end()) it->second = px_text(used);
    else entries.emplace_back(std::string(name), px_text(used));
  }
}

bool iequals_ascii(std::string_view a, std::string_view b) { return core_base::eq_ignore_ascii_case(a, b); }

// A packed colour (red in the low byte, alpha in the high one) as browsers
// serialise a computed colour: rgb() when opaque, else rgba() with the alpha
// in at most two decimals where they give back the same byte, else three.
std::string colour_text(std::uint32_t c) {
  const unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
  std::string out = a == 255 ? "rgb(" : "rgba(";
  out += std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b);
  if (a != 255) {
    // Byte 128 rounds to 0.5, and 0.5 * 255 rounds back to 128, so two decimals do. Byte 127 also
    // rounds to 0.5 but comes back as 128, so it is written as 0.498.
    double alpha = std::round(a / 255.0 * 100) / 100;
    if (static_cast<unsigned>(std::lround(alpha * 255)) != a) alpha = std::round(a / 255.0 * 1000) / 1000;
    out += ", " + fmt_number(alpha);
  }
  return out + ")";
}

// The computed text of a colour value; `current` is the element's own
// computed colour, which currentcolor stands for. Nothing for a value that
// is no colour (a keyword such as "none" or "auto" stays as it is).
std::optional<std::string> resolved_colour(std::string_view value, std::string_view current) {
  const std::string_view t = core_base::trim_white_space(value);
  if (iequals_ascii(t, "currentcolor")) {
    // With no own colour to refer to, or one that is itself currentcolor, the answer is black.
    if (current.empty() || iequals_ascii(core_base::trim_white_space(current), "currentcolor")) return "rgb(0, 0, 0)";
    // The empty second argument ends the recursion: the inner call has no further colour to
    // follow.
    return resolved_colour(current, "");
  }
  if (auto c = core_css::values::parse_canvas_color(t)) return colour_text(*c);
  return std::nullopt;
}

// The computed text of an SVG paint (fill, stroke): none, a colour, or a
// url() reference with its fallback colour or none after it.
std::optional<std::string> resolved_paint(std::string_view value, std::string_view current) {
  const std::string_view t = core_base::trim_white_space(value);
  if (t.size() >= 4 && iequals_ascii(t.substr(0, 4), "url(")) {
    const std::size_t close = t.find(')');
    // An unclosed url( gives no result, and the caller then leaves the value as written.
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = core_base::trim_white_space(t.substr(4, close - 4));
    // The size test keeps a lone quote from being taken as both the opening and the closing one.
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front())
      inner = inner.substr(1, inner.size() - 2);
    // The address is always written in double quotes, so url(#g) and url('#g') both become
    // url("#g").
    std::string out = "url(\"" + std::string(inner) + "\")";
    const std::string_view rest = core_base::trim_white_space(t.substr(close + 1));
    if (rest.empty()) return out;
    if (iequals_ascii(rest, "none")) return out + " none";
    if (auto c = resolved_colour(rest, current)) return out + " " + *c;
    return std::nullopt;
  }
  return resolved_colour(t, current);
}

// The capitalised form catches script aliases such as "backgroundColor". Matching a name that
// holds no colour does no harm, since resolved_colour gives nothing for a value that does not
// parse.
bool is_colour_property(std::string_view name) {
  return name.find("color") != std::string_view::npos || name.find("Color") != std::string_view::npos;
}

// Looks the name up as a property of the snapshot object, so CSS names and their script aliases
// both work. An unknown name gives an empty string, and a missing argument is read as the name
// "undefined".
NativeResult computed_get_property_value(const Value& self, std::span<const Value> args) {
  if (!self.is_object()) return Value::string("");
  const std::string name = args.empty() ? std::string("undefined") : args[0].display_string();
  auto v = obj_get(self, name);
  return v ? std::move(*v) : Value::string("");
}

// Reads the "__names__" array that computed_style_object stores on the same object. A fraction is
// cut off, so 1.9 reads entry 1; a missing, negative or too large index gives an empty string.
NativeResult computed_item(const Value& self, std::span<const Value> args) {
  const double index = args.empty() ? std::nan("") : args[0].to_number();
  const Value names = get_member(self, "__names__");
  if (!names.is_array() || std::isnan(index) || index < 0) return Value::string("");
  const auto list = names.array_data().borrow();
  const double t = std::trunc(index);
  // Compared as doubles before the cast, because converting a value too large for size_t is
  // undefined.
  if (t >= static_cast<double>(list->size())) return Value::string("");
  return (*list)[static_cast<std::size_t>(t)];
}

}  // namespace

std::shared_ptr<const ComputedStyles> page_styles(const core_dom::Document& doc) {
  StyleCache& cache = style_cache();
  const std::string& external = page_registries().EXTERNAL_CSS;
  const auto& spans = page_registries().EXTERNAL_SHEET_SPANS;
  // Media conditions are decided at the page's viewport width, as the painted
  // page decides them; without one, at the thread's media width.
  const float viewport = page_registries().VIEWPORT.first;
  const float width = viewport > 0 ? viewport : core_css::page_sheets::media_width();
  // The ids come before the texts, so a changed document misses without comparing any strings.
  if (cache.styles && cache.doc_id == doc.doc_id() && cache.generation == doc.generation() &&
      cache.external_css == external && cache.spans == spans && cache.media_width == width)
    return cache.styles;
  auto styles =
      std::make_shared<const ComputedStyles>(core_css::cascade::cascade_vw(doc, collect_doc_styles(doc), width));
  // The cache and the caller share ownership, so styles already handed out survive when a later
  // call replaces this entry.
  cache = StyleCache{doc.doc_id(), doc.generation(), external, spans, width, styles};
  return styles;
}

// Null when the cascade has no entry for the node. The pointer leads into the map, so the caller
// must keep the styles alive while using it.
const core_css::cascade::ComputedStyle* style_of(const ComputedStyles& styles, NodeId node) {
  auto it = styles.find(node.index);
  return it == styles.end() ? nullptr : &it->second;
}

// The border keywords have fixed widths. A number with or without "px" is read as pixels, and
// anything else, "auto" or "2em" included, gives 0.
double px_length(std::string_view value) {
  std::string_view t = core_base::trim_white_space(value);
  if (t == "thin") return 1;
  if (t == "medium") return 3;
  if (t == "thick") return 5;
  if (t.ends_with("px")) t.remove_suffix(2);
  return css_decimal(t).value_or(0);
}

// Builds a snapshot: cascaded values, then defaults for what is missing, then lengths, used size
// and colours. The object holds texts, so later style changes do not reach it.
Value computed_style_object(const core_dom::Document& doc, NodeId node) {
  const auto styles = page_styles(doc);
  Entries entries;
  if (const auto* style = style_of(*styles, node)) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs = style->iter_all();
    // Sorting gives the entries, and with them the indexes of item(), an order that does not
    // depend on the cascade's storage.
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [name, value] : pairs) push_with_alias(entries, name, value);
  }
  // Taken once, before the defaults go in, so that a cascaded value always keeps a default of the
  // same name out.
  std::set<std::string, std::less<>> present;
  for (const auto& e : entries) present.insert(e.first);
  const std::pair<std::string_view, std::string_view> defaults[] = {
      {"display", default_display(doc, node)},
      {"visibility", "visible"},
      {"position", "static"},
      {"opacity", "1"},
      {"z-index", "auto"},
      {"overflow", "visible"},
      {"background-color", "rgba(0, 0, 0, 0)"},
      {"float", "none"},
      {"box-sizing", "content-box"},
      {"text-align", "start"},
      {"white-space", "normal"},
      {"pointer-events", "auto"},
      {"width", "auto"},
      {"height", "auto"},
      {"appearance", "auto"},
      {"fill", "rgb(0, 0, 0)"},
      {"stroke", "none"},
      {"stop-color", "rgb(0, 0, 0)"},
      {"flood-color", "rgb(0, 0, 0)"},
      {"lighting-color", "rgb(255, 255, 255)"},
  };
  for (const auto& [name, value] : defaults)
    if (!present.contains(name)) push_with_alias(entries, name, value);
  // The order matters: used sizes subtract paddings and borders, which must already be in px.
  resolve_em_lengths(entries);
  resolve_used_size(entries, node);
  // A copy, because the loop below rewrites the "color" entry itself, and entries on either side
  // of it must see the same text.
  std::string current;
  if (const std::string* c = first_entry(entries, "color")) current = *c;
  for (auto& [name, value] : entries) {
    std::optional<std::string> c;
    if (name == "fill" || name == "stroke") c = resolved_paint(value, current);
    else if (is_colour_property(name) && name != "color") c = resolved_colour(value, current);
    else if (name == "color") c = resolved_colour(value, "");
    if (c) value = std::move(*c);
  }

  OwnedPairs props;
  props.reserve(entries.size() + 5);
  std::vector<Value> names;
  for (auto& [name, value] : entries) {
    // Takes names with a hyphen, which leaves the camel aliases out of item() and length. The name
    // is copied here, before the next line moves it away.
    if (name.find('-') != std::string::npos) names.push_back(Value::string(name));
    props.emplace_back(std::move(name), Value::string(std::move(value)));
  }
  // Read before the names are moved into the "__names__" array below.
  const double length = static_cast<double>(names.size());
  props.emplace_back("getPropertyValue", Value::native(&computed_get_property_value));
  props.emplace_back("__names__", Value::array(std::move(names)));
  props.emplace_back("length", Value::number(length));
  props.emplace_back("item", Value::native(&computed_item));
  props.emplace_back("__class__", Value::string("CSSStyleDeclaration"));
  return make_object(std::move(props));
}

// Anything but a DOM node gives an empty object rather than an error. Arguments after the first
// are not read.
NativeResult get_computed_style(const Value&, std::span<const Value> args) {
  if (args.empty() || args[0].kind() != value_access::ValueKind::Dom) return make_object(OwnedPairs{});
  const DocHandle& handle = args[0].doc().handle();
  auto doc = handle.borrow();
  return computed_style_object(*doc, args[0].node_id());
}

}  // namespace core_js::vm
