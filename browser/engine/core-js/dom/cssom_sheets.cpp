// Style sheet objects over a style element's text (insertRule, deleteRule,
// addRule, cssRules), the CSS namespace (supports, escape) and matchMedia.
#include <cmath>

#include "core_base/text.h"
#include "core_css/stylesheet.h"
#include "core_js/dom/cssom.h"
#include "core_js/dom/bindings.h"
#include "core_js/dom/writes.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;

// The borrow ends on return, so a caller can take a mutable borrow straight afterwards.
std::uint64_t doc_id_of(const DocHandle& doc) { return doc.borrow()->doc_id(); }

// Only builds the error value; insert_at and delete_rule wrap it in std::unexpected to raise it.
Value type_error() {
  const Value message = Value::string("not a CSSStyleSheet");
  return make_error("TypeError", std::span<const Value>(&message, 1));
}

// The insert position of insertRule (and of addRule with an index): NaN and
// negative values are 0, the rest truncated and capped at the list length.
std::size_t clamped_index(const Value& v, std::size_t length) {
  const double n = v.to_number();
  if (std::isnan(n) || n <= 0) return 0;
  const double t = std::trunc(n);
  // With a length of 3, 1.9 gives 1 and 7 gives 3. The comparison is made on doubles, so a huge or
  // infinite value is capped before the cast, which could not represent it.
  return t >= static_cast<double>(length) ? length : static_cast<std::size_t>(t);
}

// The stored rule array of a style element, when a sheet change made one.
std::optional<Value> stored_rules(const DocHandle& doc, NodeId node) {
  auto stored = dom_expando(doc_id_of(doc), node, "__sheet_rules");
  // A stored value that is no array counts as missing, so callers fall back to the element's text.
  if (!stored || !stored->is_array()) return std::nullopt;
  return stored;
}

// The rules joined by line feeds: the style text of a rule list.
std::string joined_rules(const std::vector<Value>& rules) {
  // Starts at the rule count to leave room for the line feeds. Rules that are not strings are not
  // measured, so this is a hint for the reserve and not a limit.
  std::size_t size = rules.size();
  for (const Value& rule : rules)
    if (rule.is_str()) size += rule.str().view().size();
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i) joined += '\n';
    if (rules[i].is_str()) joined += rules[i].str().view();
    else rules[i].display(joined);  // appended in place: no text per rule
  }
  return joined;
}

// Writes a style text to the element as a "textContent" store would. When the
// element holds exactly one text node and the text is not empty, that node
// takes the text as its data: the store would replace it by a new text node
// with the same data (and leave the old one in the arena for the life of the
// document), and its record (a "childList" record naming no nodes) is made
// here the same way. Anything else goes through the member store.
void write_style_text(const DocHandle& doc, NodeId node, std::string joined) {
  std::optional<NodeId> text_node;
  if (!joined.empty()) {
    // This borrow must end with the block, since both ways of writing below need to change the
    // document.
    auto d = doc.borrow();
    const auto& children = d->node(node).children;
    if (children.size() == 1 && d->node(children[0]).kind.is_text()) text_node = children[0];
  }
  if (!text_node) {
    dom_set_member(doc, node, "textContent", Value::string(std::move(joined)));
    return;
  }
  doc.borrow_mut()->set_text(*text_node, joined);
  record_child_list(doc, node, {}, {});
}

// The stored rule array of the element, made from its text when missing.
Value stored_or_derived(const DocHandle& doc, NodeId node) {
  // Once the array exists it takes precedence over the element's text in rules_of, so insertRule,
  // deleteRule and cssRules all work on the same list.
  if (auto stored = stored_rules(doc, node)) return *stored;
  std::vector<Value> list;
  for (std::string& rule : rules_of(doc, node)) list.push_back(Value::string(std::move(rule)));
  Value array = Value::array(std::move(list));
  set_dom_expando(doc_id_of(doc), node, "__sheet_rules", array);
  return array;
}

// Inserts the rule text into the element's rule list, changed in place (a
// long list is not copied on every insertion), and writes the style text.
NativeResult insert_at(const Value& self, std::string text, const Value* index_arg, bool append_default,
                       Value result_when_done) {
  // The owner is looked up first, so a receiver that is no sheet raises a TypeError before any
  // list is made or changed.
  auto owner = sheet_node(self);
  if (!owner) return std::unexpected(type_error());
  const auto& [doc, node] = *owner;
  const Value stored = stored_or_derived(doc, node);
  std::string joined;
  std::size_t at = 0;
  {
    auto list = stored.array_data().borrow_mut();
    // insertRule defaults to the front and addRule to the end. An explicit undefined index is
    // treated like a missing one.
    at = append_default ? list->size() : 0;
    // The position is clamped against the length before insertion, so an index equal to the length
    // appends.
    if (index_arg != nullptr && !index_arg->is_undefined()) at = clamped_index(*index_arg, list->size());
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), Value::string(std::move(text)));
    // Joined while the list is still borrowed. The borrow then ends before write_style_text, so
    // that writing to the document does not run with the list locked.
    joined = joined_rules(*list);
  }
  write_style_text(doc, node, std::move(joined));
  // An undefined result asks for the position, which insertRule returns; addRule passes -1 to have
  // that returned instead.
  if (result_when_done.is_undefined()) return Value::number(static_cast<double>(at));
  return result_when_done;
}

// The rule text is taken as one entry and is not split. A missing argument becomes the text
// "undefined".
NativeResult insert_rule(const Value& self, std::span<const Value> args) {
  std::string text = args.empty() ? std::string("undefined") : args[0].display_string();
  return insert_at(self, std::move(text), args.size() >= 2 ? &args[1] : nullptr, false, Value());
}

// Builds the rule from its two halves: "p" and "color:red" become "p { color:red }", placed at the
// end unless a third argument gives an index.
NativeResult add_rule(const Value& self, std::span<const Value> args) {
  const std::string selector = args.empty() ? std::string("undefined") : args[0].display_string();
  const std::string style = args.size() < 2 ? std::string("undefined") : args[1].display_string();
  return insert_at(self, selector + " { " + style + " }", args.size() >= 3 ? &args[2] : nullptr, true,
                   Value::number(-1));
}

// Removes one rule and writes the style text again. Its two paths differ in whether a rule array
// already exists for the element.
NativeResult delete_rule(const Value& self, std::span<const Value> args) {
  auto owner = sheet_node(self);
  if (!owner) return std::unexpected(type_error());
  const auto& [doc, node] = *owner;
  const double n = args.empty() ? std::nan("") : args[0].to_number();
  // A missing, NaN, infinite or negative index changes nothing and returns undefined.
  if (!std::isfinite(n) || n < 0) return Value();
  const double t = std::trunc(n);
  auto stored = stored_rules(doc, node);
  // Without a stored array the rules are split from the element's text, and store_rules then
  // creates the array. An index past the end returns first, so neither text nor array is touched.
  if (!stored) {
    std::vector<std::string> rules = rules_of(doc, node);
    if (t >= static_cast<double>(rules.size())) return Value();
    rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(t));
    store_rules(doc, node, rules);
    return Value();
  }
  // As in insert_at, the list borrow is confined to the block and ends before the text is written.
  std::string joined;
  {
    auto list = stored->array_data().borrow_mut();
    if (t >= static_cast<double>(list->size())) return Value();
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(t));
    joined = joined_rules(*list);
  }
  write_style_text(doc, node, std::move(joined));
  return Value();
}

// Builds a new array of new objects on each read, so changing a returned cssText or the array does
// not reach the sheet. A receiver that is no sheet gives an empty array.
NativeResult css_rules(const Value& self, std::span<const Value>) {
  auto owner = sheet_node(self);
  std::vector<Value> out;
  if (owner)
    for (std::string& rule : rules_of(owner->first, owner->second))
      out.push_back(make_object(OwnedPairs{{"cssText", Value::string(std::move(rule))}}));
  return Value::array(std::move(out));
}

// Closes the current rule: the trimmed text is kept if anything is left, and the buffer is emptied
// either way. Blank stretches between rules therefore add no entries.
void end_rule(std::string& buffer, std::vector<std::string>& rules) {
  const std::string_view t = core_base::trim_white_space(buffer);
  if (!t.empty()) rules.emplace_back(t);
  buffer.clear();
}

NativeResult css_supports(const Value&, std::span<const Value> args) {
  if (args.empty()) return Value::boolean(false);
  std::string condition;
  if (args.size() == 1) {
    const std::string text = args[0].display_string();
    const std::string_view t = core_base::trim_white_space(text);
    // A bare declaration needs parentheses to be a condition: "display: grid" becomes "(display:
    // grid)". Text that already starts with one is passed on trimmed.
    condition = t.starts_with("(") ? std::string(t) : "(" + std::string(t) + ")";
  } else {
    const std::string p = args[0].display_string(), v = args[1].display_string();
    // The two-argument form is put together as the same kind of condition, so "display" and "grid"
    // take the path of the one-argument form.
    condition = "(" + std::string(core_base::trim_white_space(p)) + ": " +
                std::string(core_base::trim_white_space(v)) + ")";
  }
  return Value::boolean(core_css::supports_matches(condition));
}

NativeResult css_escape_native(const Value&, std::span<const Value> args) {
  return Value::string(css_escape(args.empty() ? std::string("undefined") : args[0].display_string()));
}

}  // namespace

// The "__node" member ties the object to its style element. The sheet holds no rules itself; its
// methods find the element through sheet_node on each call.
Value make_sheet(const DocHandle& doc, NodeId node) {
  return make_object(BorrowedPairs{{"__node", Value::dom(doc, node)},
                                   {"insertRule", Value::native(&insert_rule)},
                                   {"deleteRule", Value::native(&delete_rule)},
                                   {"addRule", Value::native(&add_rule)},
                                   {"__get_cssRules", Value::native(&css_rules)},
                                   {"disabled", Value::boolean(false)}});
}

// Empty for a value that is no object or whose "__node" is no DOM node, which happens when a
// method is called on a foreign receiver.
std::optional<std::pair<DocHandle, NodeId>> sheet_node(const Value& sheet) {
  if (!sheet.is_object()) return std::nullopt;
  auto node = obj_get(sheet, "__node");
  if (!node || node->kind() != value_access::ValueKind::Dom) return std::nullopt;
  return std::pair{node->doc().handle(), node->node_id()};
}

// Splits at the top level only: a rule ends at the brace that closes its outermost block, or at a
// semicolon outside any block. "@import 'a'; p{b:c} @media x{q{d:e}}" gives three rules, the last
// with its inner rule intact.
std::vector<std::string> split_rules(std::string_view text) {
  std::vector<std::string> rules;
  std::string buffer;
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Tested first, so braces, semicolons and comment marks inside a quoted string are copied
    // without effect.
    if (quote != 0) {
      buffer += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      // An unclosed comment swallows the rest of the text; what was gathered before it is still
      // kept by the last end_rule.
      if (close == std::string_view::npos) break;
      // Lands on the closing slash, and the loop's own increment then steps past it. The comment
      // is not copied to the buffer.
      i = close + 1;
      continue;
    }
    buffer += c;
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // Covers a stray closing brace at depth 0 as well, so the depth never becomes negative and
      // the next rule starts from 0.
      if (depth <= 1) {
        end_rule(buffer, rules);
        depth = 0;
      } else {
        --depth;
      }
    } else if (c == ';' && depth == 0) {
      end_rule(buffer, rules);
    }
  }
  // Keeps a last rule whose end is missing, for example one with an unclosed block.
  end_rule(buffer, rules);
  return rules;
}

std::vector<std::string> rules_of(const DocHandle& doc, NodeId node) {
  // The stored array wins when there is one; the element's text is split only before the first
  // sheet change.
  if (auto stored = dom_expando(doc_id_of(doc), node, "__sheet_rules"); stored && stored->is_array()) {
    std::vector<std::string> out;
    for (const Value& v : *stored->array_data().borrow()) out.push_back(v.display_string());
    return out;
  }
  std::string text;
  {
    auto d = doc.borrow();
    // The text children are joined before splitting, so a rule that spans two text nodes stays
    // whole. A node the document does not contain gives no rules.
    if (d->contains(node))
      for (NodeId child : d->node(node).children)
        if (const auto* t = d->node(child).kind.text()) text += t->text;
  }
  return split_rules(text);
}

void store_rules(const DocHandle& doc, NodeId node, const std::vector<std::string>& rules) {
  std::vector<Value> list;
  list.reserve(rules.size());
  for (const std::string& rule : rules) list.push_back(Value::string(rule));
  // Has to come before the next line, which moves the list into the stored array.
  std::string joined = joined_rules(list);
  set_dom_expando(doc_id_of(doc), node, "__sheet_rules", Value::array(std::move(list)));
  write_style_text(doc, node, std::move(joined));
}

// Escapes text for use as a CSS identifier. The order of the branches matters, since the general
// one further down would let digits and hyphens through.
std::string css_escape(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto hex_escape = [&](unsigned char c) {
    out += '\\';
    if (c >= 16) out += HEX[c >> 4];
    out += HEX[c & 15];
    // The space ends the escape, so that a following hex digit is not read as part of it: "1a"
    // becomes "\31 a".
    out += ' ';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool digit = c >= '0' && c <= '9';
    if (c == 0) {
      // The UTF-8 bytes of U+FFFD, the replacement character, take the place of a null byte.
      out += "\xEF\xBF\xBD";
    } else if (c < 0x20 || c == 0x7F) {
      hex_escape(c);
    } else if (digit && (i == 0 || (i == 1 && text[0] == '-'))) {
      hex_escape(c);
    } else if (i == 0 && c == '-' && text.size() == 1) {
      out += "\\-";
    } else if (c >= 0x80 || digit || c == '-' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += static_cast<char>(c);
    } else {
      out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

Value make_css_namespace() {
  return make_object(
      BorrowedPairs{{"supports", Value::native(&css_supports)}, {"escape", Value::native(&css_escape_native)}});
}

NativeResult match_media(const Value&, std::span<const Value> args) {
  const std::string query = args.empty() ? std::string("undefined") : args[0].display_string();
  // Decided once, at the viewport width of this moment. The result is a plain value, so a later
  // resize does not change an object already returned.
  const bool matches = core_css::query_matches(query, page_registries().VIEWPORT.first);
  // The listener methods share one native that returns undefined and registers nothing, so scripts
  // can call them without an error but get no change events.
  const Value none = Value::native(&constant::undefined);
  return make_object(BorrowedPairs{{"matches", Value::boolean(matches)},
                                   {"media", Value::string(query)},
                                   {"addListener", none},
                                   {"removeListener", none},
                                   {"addEventListener", none},
                                   {"removeEventListener", none},
                                   {"dispatchEvent", Value::native(&constant::false_)}});
}

}  // namespace core_js::vm
