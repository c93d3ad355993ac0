// Form-control pseudo-classes. They read only attributes, the tree and the
// focused node: a control is checked exactly when it carries "checked", and its
// value is its "value" attribute.
#include "core_base/text.h"
#include "core_css/selectors.h"
#include "selectors_internal.h"

namespace core_css::cascade {

using core_dom::Document;
using detail::attr;
using detail::has_attr;
using detail::nid;

namespace {

// Decides whether an element matches a form-control pseudo-class. match_form_pseudo is the entry
// for matching by name: it lowers the tag once, picks the branch for the name and calls the
// helpers. is_disabled also feeds enabled, read-write and read-only, while first_submit serves
// default through is_first_submit. Nothing is cached, so each call reads the document as it is at
// that moment and may walk up or down the tree.
std::string lower_tag(const Document& doc, std::size_t node) {
  const std::string* tag = detail::tag_of(doc, node);
  return tag ? core_base::to_ascii_lower(*tag) : std::string{};
}

template <std::size_t N>
bool one_of(std::string_view s, const std::string_view (&list)[N]) {
  for (std::string_view item : list) {
    if (s == item) return true;
  }
  return false;
}

// The "type" attribute ASCII-lowercased (not trimmed), or nothing.
std::optional<std::string> lower_type(const Document& doc, std::size_t node) {
  if (auto t = attr(doc, node, "type")) return core_base::to_ascii_lower(*t);
  return std::nullopt;
}

bool is_invalid(const Document& doc, std::size_t node, std::string_view tag) {
  static constexpr std::string_view TAGS[] = {"form", "input", "select", "textarea"};
  if (!one_of(tag, TAGS) || !has_attr(doc, node, "required")) return false;
  const auto value = attr(doc, node, "value");
  // Being required without a usable value is the one failure tested. A value of only white space
  // counts as missing.
  return !value || core_base::trim_white_space(*value).empty();
}

bool is_focused(const Document& doc, std::size_t node) {
  return doc.focus() && doc.focus()->index == node;
}

}  // namespace

bool is_disabled(const Document& doc, std::size_t node) {
  static constexpr std::string_view CONTROLS[] = {"button", "input",    "select",  "textarea",
                                                  "option", "optgroup", "fieldset"};
  if (!one_of(lower_tag(doc, node), CONTROLS)) return false;
  if (has_attr(doc, node, "disabled")) return true;
  // child follows one level below up, so at a fieldset it is the direct child through which the
  // walk arrived. The legend test needs exactly that node.
  core_dom::NodeId child = nid(node);
  auto up = doc.node(child).parent;
  while (up) {
    if (lower_tag(doc, up->index) == "fieldset" && has_attr(doc, up->index, "disabled")) {
      std::optional<core_dom::NodeId> legend;
      // Only the first legend counts, so the search stops there. Controls inside a second legend
      // are disabled with the rest.
      for (core_dom::NodeId c : doc.node(*up).children) {
        const std::string* tag = detail::tag_of(doc, c.index);
        if (tag && core_base::eq_ignore_ascii_case(*tag, "legend")) {
          legend = c;
          break;
        }
      }
      // A control inside the first legend escapes this fieldset, but the walk goes on, and a
      // disabled fieldset further out can still disable it.
      if (!legend || *legend != child) return true;
    }
    child = *up;
    up = doc.node(*up).parent;
  }
  return false;
}

// Searches the descendants of form in document order and returns the index of the first submit
// control. Children are pushed in reverse so the earliest is popped first.
std::optional<std::size_t> first_submit(const Document& doc, std::size_t form) {
  std::vector<core_dom::NodeId> stack;
  const auto& kids = doc.node(nid(form)).children;
  stack.assign(kids.rbegin(), kids.rend());
  while (!stack.empty()) {
    const core_dom::NodeId cur = stack.back();
    stack.pop_back();
    const core_dom::NodeData& data = doc.node(cur);
    if (const auto* el = data.kind.element()) {
      const auto type = lower_type(doc, cur.index);
      if (el->tag == "input" && type && (*type == "submit" || *type == "image")) return cur.index;
      // A button without a type is a submit button, whereas an input must name its type.
      if (el->tag == "button" && (!type || *type == "submit")) return cur.index;
    }
    stack.insert(stack.end(), data.children.rbegin(), data.children.rend());
  }
  return std::nullopt;
}

bool is_first_submit(const Document& doc, std::size_t node) {
  auto up = doc.node(nid(node)).parent;
  while (up) {
    const std::string* tag = detail::tag_of(doc, up->index);
    // The nearest form decides and the walk ends there. If that form has no submit control, the
    // empty optional equals no index, so the answer is false.
    if (tag && *tag == "form") return first_submit(doc, up->index) == node;
    up = doc.node(*up).parent;
  }
  return false;
}

bool is_textlike_input(const Document& doc, std::size_t node, std::string_view tag) {
  if (tag == "textarea") return true;
  if (tag != "input") return false;
  const auto type = attr(doc, node, "type");
  // An input without a type is a text field. A type that is present is trimmed and lowered before
  // the lookup.
  if (!type) return true;
  return detail::is_textlike_type(core_base::to_ascii_lower(core_base::trim_white_space(*type)));
}

namespace detail {

// Expects a lower-case type without surrounding space. An unknown type is not treated as text.
bool is_textlike_type(std::string_view t) {
  static constexpr std::string_view TYPES[] = {"text", "search", "url",  "tel",  "email", "password",
                                               "date", "month",  "week", "time", "datetime-local",
                                               "number"};
  return one_of(t, TYPES);
}

bool match_form_pseudo(const Document& doc, std::size_t node, std::string_view name, bool& handled) {
  // handled tells the caller whether the name belongs to this group. A false result with handled
  // true means the element does not match.
  handled = true;
  const std::string tag = lower_tag(doc, node);
  if (name == "disabled") return is_disabled(doc, node);
  if (name == "enabled") {
    static constexpr std::string_view LINKS[] = {"a", "area", "link"};
    static constexpr std::string_view CONTROLS[] = {"button",   "select", "option",  "input",
                                                    "textarea", "optgroup", "fieldset"};
    // Links are candidates only with an href. is_disabled is false for their tags, so such a link
    // is enabled.
    const bool candidate = (one_of(tag, LINKS) && has_attr(doc, node, "href")) || one_of(tag, CONTROLS);
    return candidate && !is_disabled(doc, node);
  }
  if (name == "checked") {
    if (tag == "input") {
      const auto type = lower_type(doc, node);
      return type && (*type == "checkbox" || *type == "radio") && has_attr(doc, node, "checked");
    }
    return tag == "option" && has_attr(doc, node, "selected");
  }
  if (name == "default") {
    if (tag == "option") return has_attr(doc, node, "selected");
    const auto type = lower_type(doc, node);
    // A submit button is the default only if it is the first one in its form; options, checkboxes
    // and radios go by their attribute instead.
    if (tag == "button") return (!type || *type == "submit") && is_first_submit(doc, node);
    if (tag == "input" && type) {
      if (*type == "checkbox" || *type == "radio") return has_attr(doc, node, "checked");
      if (*type == "submit" || *type == "image") return is_first_submit(doc, node);
    }
    return false;
  }
  if (name == "required" || name == "optional") {
    static constexpr std::string_view FIELDS[] = {"input", "select", "textarea"};
    if (!one_of(tag, FIELDS)) return false;
    // One comparison serves both names: with the attribute present "required" matches, without it
    // "optional" does. Other tags match neither.
    return has_attr(doc, node, "required") == (name == "required");
  }
  if (name == "invalid") return is_invalid(doc, node, tag);
  if (name == "valid") {
    static constexpr std::string_view TAGS[] = {"form", "input", "select", "textarea"};
    // The tag test comes first because is_invalid is also false for tags that have no validity,
    // and those must match neither name.
    return one_of(tag, TAGS) && !is_invalid(doc, node, tag);
  }
  if (name == "read-write") {
    return is_textlike_input(doc, node, tag) && !has_attr(doc, node, "readonly") && !is_disabled(doc, node);
  }
  if (name == "read-only") {
    // A text field is read-only exactly when read-write fails. Other controls, such as a checkbox
    // or a button, are read-only in any state, and a div matches neither name.
    if (is_textlike_input(doc, node, tag)) return has_attr(doc, node, "readonly") || is_disabled(doc, node);
    static constexpr std::string_view TAGS[] = {"input", "button", "select", "textarea"};
    return one_of(tag, TAGS);
  }
  if (name == "placeholder-shown") {
    if (!is_textlike_input(doc, node, tag) || !has_attr(doc, node, "placeholder")) return false;
    const auto value = attr(doc, node, "value");
    // The value is not trimmed here, so a single space hides the placeholder although the same
    // value makes a required field invalid.
    return !value || value->empty();
  }
  if (name == "focus-visible") {
    if (!is_focused(doc, node)) return false;
    if (tag == "textarea") return true;
    if (auto editable = attr(doc, node, "contenteditable")) {
      // Any value but "false" counts as editable, including an empty one.
      if (!core_base::eq_ignore_ascii_case(*editable, "false")) return true;
    }
    if (tag == "input") return is_textlike_type(lower_type(doc, node).value_or("text"));
    return false;
  }
  // Reached only when no name above matched, which leaves the pseudo-class to the caller.
  handled = false;
  return false;
}

}  // namespace detail

}  // namespace core_css::cascade
