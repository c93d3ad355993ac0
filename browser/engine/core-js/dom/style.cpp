// Inline style declarations of elements: the text operations over a "style"
// attribute (declaration split, look-up, names, priority, name conversions),
// the declaration write and the natives of the style declaration value.
#include <cmath>

#include "core_base/case_map.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/stylesheet.h"
#include "core_js/dom/core.h"
#include "core_js/dom/writes.h"

namespace core_js::vm {

namespace {

using value_access::ValueKind;

// The text without its CSS comments (CSS Syntax 4.3.2: a comment ends at the
// first "*/"; an unterminated one runs to the end), quotes respected.
std::string without_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == 0 && c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      // This leaves i on the closing slash, and the loop's own increment then steps past it.
      i = end + 1;
      continue;
    }
    // Only the character that opened a string closes it, so an apostrophe within double quotes
    // changes nothing.
    if (quote != 0 && c == quote) quote = 0;
    else if (quote == 0 && (c == '"' || c == '\'')) quote = c;
    out += c;
  }
  return out;
}

// Both views point into the text held by the Declarations object that made them, so they must not
// be used after it is gone.
struct Declaration {
  std::string_view name;
  std::string_view value;
};

// The declarations of a style text in order: cut at ";" the way the style-sheet
// parser cuts a block (quotes and brackets respected, comments dropped); pieces
// without ":" left out.
class Declarations {
 public:
  explicit Declarations(std::string_view text) : text_(text.find("/*") == std::string_view::npos
                                                           ? std::string(text)
                                                           : without_comments(text)) {
    for (std::string_view piece : core_css::split_declarations(text_)) {
      piece = core_base::trim_white_space(piece);
      // Only the first colon separates, so "a: b:c" gives the name "a" and the value "b:c".
      const std::size_t colon = piece.find(':');
      if (colon == std::string_view::npos) continue;
      list_.push_back({core_base::trim_white_space(piece.substr(0, colon)),
                       core_base::trim_white_space(piece.substr(colon + 1))});
    }
  }
  const std::vector<Declaration>& list() const { return list_; }

 private:
  std::string text_;
  // These entries view text_, which must stay unchanged for as long as they are in use.
  std::vector<Declaration> list_;
};

// Custom properties ("--x") match exactly, every other name ignoring ASCII case.
bool name_matches(std::string_view declared, std::string_view wanted) {
  // The wanted name alone decides which comparison applies: "--Main" does not find "--main", while
  // "COLOR" finds "color".
  if (wanted.size() >= 2 && wanted.starts_with("--")) return declared == wanted;
  return core_base::eq_ignore_ascii_case(declared, wanted);
}

bool is_style(const Value& v) { return v.kind() == ValueKind::DomStyle; }

// A missing attribute reads as empty text. The result is a copy, so it stays usable after the
// borrow ends here.
std::string style_text(const Value& style) {
  auto doc = style.doc().handle().borrow();
  auto a = doc->get_attribute(style.node_id(), "style");
  return a ? std::string(*a) : std::string();
}

// A property name from script: custom properties unchanged, others to CSS form.
std::string property_name(std::string_view name) {
  // "backgroundColor" becomes "background-color", and a name already in lower-case CSS form passes
  // through unchanged.
  return name.size() >= 2 && name.starts_with("--") ? std::string(name) : css_prop_name(name);
}

NativeResult get_property_value(const Value& self, std::span<const Value> args) {
  if (!is_style(self)) return Value::string("");
  // style_get returns the value with any priority still attached, so strip_important has to split
  // it off before script sees it.
  auto found = style_get(style_text(self), property_name(dom_text_arg(args, 0)));
  return Value::string(found ? strip_important(*found).first : std::string());
}

NativeResult get_property_priority(const Value& self, std::span<const Value> args) {
  if (!is_style(self)) return Value::string("");
  auto found = style_get(style_text(self), property_name(dom_text_arg(args, 0)));
  return Value::string(found && strip_important(*found).second ? "important" : "");
}

NativeResult set_property(const Value& self, std::span<const Value> args) {
  if (!is_style(self)) return Value();
  std::string value = dom_text_arg(args, 1);
  if (args.size() >= 3) {
    const std::string priority = args[2].display_string();
    // Any other third argument is ignored and the value is still written, without a priority.
    if (priority.size() == 9 && core_base::eq_ignore_ascii_case(priority, "important")) value += " !important";
  }
  dom_style_set(self.doc().handle(), self.node_id(), dom_text_arg(args, 0), value);
  return Value();
}

NativeResult remove_property(const Value& self, std::span<const Value> args) {
  if (!is_style(self)) return Value::string("");
  const std::string name = property_name(dom_text_arg(args, 0));
  // The old value has to be read before the write below, which drops the declaration.
  auto old = style_get(style_text(self), name);
  // An empty value is how dom_style_set is told to remove a property.
  dom_style_set(self.doc().handle(), self.node_id(), name, "");
  return Value::string(old.value_or(std::string()));
}

NativeResult style_item(const Value& self, std::span<const Value> args) {
  if (!is_style(self)) return Value::string("");
  const double d = args.empty() ? 0 : args[0].to_number();
  // NaN and negative indexes are answered before the truncation, so -0.5 gives "" and not the
  // first name.
  if (std::isnan(d) || d < 0) return Value::string("");
  std::vector<std::string> names = style_names(style_text(self));
  const double at = std::trunc(d);
  // The comparison is made on doubles because converting a huge or infinite double to an integer
  // is undefined. An index of 1.9 reads entry 1.
  if (at >= static_cast<double>(names.size())) return Value::string("");
  return Value::string(std::move(names[static_cast<std::size_t>(at)]));
}

}  // namespace

// The value is copied out because the views in decls end with this call.
std::optional<std::string> style_get(std::string_view style, std::string_view name) {
  const Declarations decls(style);
  for (const Declaration& d : decls.list())
    if (name_matches(d.name, name)) return std::string(d.value);
  return std::nullopt;
}

std::vector<std::string> style_names(std::string_view style) {
  std::vector<std::string> out;
  const Declarations decls(style);
  // A piece such as ": red" has an empty name and is left out, so it takes up no index in
  // style_item.
  for (const Declaration& d : decls.list())
    if (!d.name.empty()) out.emplace_back(d.name);
  return out;
}

std::pair<std::string, bool> strip_important(std::string_view value) {
  const std::string_view t = core_base::trim_white_space(value);
  // Lowering ASCII letters keeps the byte length, so an offset found in the lowered copy also fits
  // t. "red !IMPORTANT" gives 4.
  const std::size_t at = core_base::to_ascii_lower(t).rfind("!important");
  // The marker is ten bytes long and counts only with nothing but white space after it. Otherwise
  // the trimmed value comes back whole, with false.
  if (at == std::string::npos || !core_base::trim_white_space(t.substr(at + 10)).empty())
    return {std::string(t), false};
  return {std::string(core_base::trim_white_space_end(t.substr(0, at))), true};
}

// Each ASCII capital becomes a hyphen and its small letter, so "WebkitTransform" gives
// "-webkit-transform". Other bytes, including those of non-ASCII characters, are copied as they
// are.
std::string css_prop_name(std::string_view script_name) {
  std::string out;
  out.reserve(script_name.size() + 4);
  for (char c : script_name) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += core_base::ascii_lower(c);
    } else {
      out += c;
    }
  }
  return out;
}

std::string js_camel_name(std::string_view css_name) {
  std::string out;
  out.reserve(css_name.size());
  std::size_t pos = 0;
  bool upper_next = false;
  while (pos < css_name.size()) {
    const std::size_t at = pos;
    // Decoding moves pos past the character, so at and pos bracket its bytes for the copy below.
    const char32_t cp = core_base::decode_utf8_at(css_name, pos);
    if (cp == '-') {
      // A hyphen writes nothing and only marks the next character: "-webkit-transform" gives
      // "WebkitTransform", and a run of hyphens acts as one.
      upper_next = true;
      continue;
    }
    if (upper_next) core_base::append_upper(out, cp);
    else out.append(css_name.substr(at, pos - at));
    upper_next = false;
  }
  return out;
}

// Rewrites the whole attribute from its parsed declarations. With "color: red; top: 0", setting
// color to blue writes "color: blue; top: 0;", and setting it to empty text writes "top: 0;".
void dom_style_set(const DocHandle& doc, core_dom::NodeId node, std::string_view property, std::string_view value) {
  const std::string_view v = core_base::trim_white_space(value);
  std::string old;
  // This stays empty when there was no attribute, which the notification can tell apart from an
  // attribute with empty text.
  std::optional<std::string> old_attribute;
  {
    // The shared borrow ends with this block, before the mutable borrow further down is taken.
    auto d = doc.borrow();
    if (auto a = d->get_attribute(node, "style")) old_attribute = old = std::string(*a);
  }
  std::string written;
  bool found = false;
  auto append = [&](std::string_view name, std::string_view text) {
    if (!written.empty()) written += ' ';
    written.append(name).append(": ").append(text).append(";");
  };
  const Declarations decls(old);
  for (const Declaration& decl : decls.list()) {
    // A match is replaced where it stands, so the order of declarations is kept. An empty value
    // appends nothing, which removes it.
    if (name_matches(decl.name, property)) {
      found = true;
      if (!v.empty()) append(property, v);
    } else {
      append(decl.name, decl.value);
    }
  }
  if (!v.empty() && !found) append(property, v);
  // The attribute is set even when nothing remains, so removing the last declaration leaves it
  // present with empty text. The mutable borrow ends with this statement, before the notification
  // runs.
  doc.borrow_mut()->set_attribute(node, "style", written);
  notify_attribute_change(doc, node, "style", std::move(old_attribute));
}

// Gives nullptr for a name that is not one of the declaration's methods, so the caller has to test
// the result.
NativeFn style_native(std::string_view name) {
  static constexpr std::pair<std::string_view, NativeFn> NATIVES[] = {
      {"getPropertyValue", &get_property_value}, {"getPropertyPriority", &get_property_priority},
      {"setProperty", &set_property},           {"removeProperty", &remove_property},
      {"item", &style_item},
  };
  for (const auto& [n, fn] : NATIVES)
    if (n == name) return fn;
  return nullptr;
}

}  // namespace core_js::vm
