// The attribute natives of elements (getAttribute ... getAttributeNames), the
// class list's token natives and the change notification every attribute write
// ends with.
#include <algorithm>
#include <cmath>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/dom/core.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/custom_elements.h"
#include "core_js/media/media_source.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using value_access::ValueKind;


// Compared as exact text with the namespace a script passes, and given back by namespace_of for
// keys whose prefix implies one.
constexpr std::string_view XLINK_NS = "http://www.w3.org/1999/xlink";
constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XMLNS_NS = "http://www.w3.org/2000/xmlns/";

bool is_html_element(const core_dom::Document& doc, NodeId node) {
  const auto* e = doc.node(node).kind.element();
  return !e || e->ns == core_dom::NS_HTML;
}

// The key under which the element stores the attribute a qualified name names:
// lower-cased on an HTML element only; an attribute in a namespace is stored
// as prefix and local name apart ("xlink href", as the parser stores it), so
// "xlink:href" finds it too. A name the element lacks is its own key.
std::string attribute_key(const core_dom::Document& doc, NodeId node, std::string_view name) {
  std::string key = is_html_element(doc, node) ? core_base::to_ascii_lower(name) : std::string(name);
  // The key as written is tried first, so an attribute stored with a colon wins over the spaced
  // form.
  if (doc.get_attribute_exact(node, key)) return key;
  if (const std::size_t colon = key.find(':'); colon != std::string::npos) {
    std::string spaced = key;
    // Only the first colon is replaced: "xlink:href" becomes "xlink href", and that form is used
    // only when the element has it.
    spaced[colon] = ' ';
    if (doc.get_attribute_exact(node, spaced)) return spaced;
  }
  return key;
}

// The qualified name of a stored key: "xlink href" reads "xlink:href".
std::string qualified_name(std::string key) {
  if (const std::size_t space = key.find(' '); space != std::string::npos) key[space] = ':';
  return key;
}

// The value is copied out, so the result stays usable after the document borrow ends with this
// function.
std::optional<std::string> attribute_value(const DocHandle& doc, NodeId node, std::string_view name) {
  auto d = doc.borrow();
  auto v = d->get_attribute_exact(node, attribute_key(*d, node, name));
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// The value before a write, kept for the attribute-changed reactions only.
std::optional<std::string> value_for_reactions(const DocHandle& doc, NodeId node, std::string_view key) {
  // With no custom element defined, notify_attribute_change queues no reaction and never looks at
  // the old value, so the copy is spared.
  if (custom_element_registries().CUSTOM_ELEMENTS.empty()) return std::nullopt;
  auto v = doc.borrow()->get_attribute_exact(node, key);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// Writes and removals take the stored key (attribute_key); the change is
// reported under the name the caller gave.
void set_and_notify(const DocHandle& doc, NodeId node, std::string_view key, std::string_view value,
                    std::string_view name) {
  auto old = value_for_reactions(doc, node, key);
  // The mutable borrow ends with this statement, before the notification borrows the document
  // again to read the new value.
  doc.borrow_mut()->set_attribute_exact(node, key, value);
  notify_attribute_change(doc, node, name, std::move(old));
}

void remove_and_notify(const DocHandle& doc, NodeId node, std::string_view key, std::string_view name) {
  auto old = value_for_reactions(doc, node, key);
  doc.borrow_mut()->remove_attribute_exact(node, key);
  notify_attribute_change(doc, node, name, std::move(old));
}

std::string key_of(const Value& self, std::string_view name) {
  return attribute_key(*self.doc().handle().borrow(), self.node_id(), name);
}

// ---------------------------------------------------------------------------
// Attribute natives

NativeResult get_attribute(const Value& self, std::span<const Value> args) {
  // The natives here test the receiver themselves; a value of the wrong kind gets the empty answer
  // that suits the method: null for lookups, false for yes-or-no answers, undefined for plain
  // writes.
  if (!is_dom(self)) return Value::null();
  const std::string name = dom_text_arg(args, 0);
  auto doc = self.doc().handle().borrow();
  if (name == "value") {
    // A default value saved in another attribute of the element answers first; without one, the
    // value attribute is read like the rest.
    if (auto saved = doc->get_attribute(self.node_id(), "data-tolvar-default-value")) return Value::string(*saved);
  }
  auto v = doc->get_attribute_exact(self.node_id(), attribute_key(*doc, self.node_id(), name));
  return v ? Value::string(*v) : Value::null();
}

// The attribute of the name as an Attr-like record, or null when the element
// has none (MooTools asks `div.getAttributeNode('id')` while loading).
NativeResult get_attribute_node(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const std::string name = dom_text_arg(args, 0);
  auto v = attribute_value(self.doc().handle(), self.node_id(), name);
  if (!v) return Value::null();
  const Value text = Value::string(*v);
  // The record is a snapshot of the value just read: changing it does not write to the element,
  // and its names are spelled as the caller gave them.
  return make_object(BorrowedPairs{{"name", Value::string(name)},
                                   {"localName", Value::string(name)},
                                   {"value", text},
                                   {"nodeName", Value::string(name)},
                                   {"nodeValue", text},
                                   {"nodeType", Value::number(2)},
                                   {"specified", Value::boolean(true)}});
}

NativeResult set_attribute(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value();
  const std::string name = dom_text_arg(args, 0);
  // Checked before anything is written to the document, so a bad name throws and leaves the
  // element as it was.
  if (auto error = attribute_name_error(name)) return std::unexpected(std::move(*error));
  const std::string value = dom_text_arg(args, 1);
  set_and_notify(self.doc().handle(), self.node_id(), key_of(self, name), value, name);
  // The media source code is told after the write, and for any spelling of the name, "SRC"
  // included.
  if (core_base::eq_ignore_ascii_case(name, "src")) mse::notify_media_src_set(value);
  return Value();
}

NativeResult remove_attribute(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value();
  const std::string name = dom_text_arg(args, 0);
  remove_and_notify(self.doc().handle(), self.node_id(), key_of(self, name), name);
  return Value();
}

NativeResult has_attribute(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::boolean(false);
  return Value::boolean(attribute_value(self.doc().handle(), self.node_id(), dom_text_arg(args, 0)).has_value());
}

NativeResult toggle_attribute(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::boolean(false);
  const std::string name = dom_text_arg(args, 0);
  if (auto error = attribute_name_error(name)) return std::unexpected(std::move(*error));
  const DocHandle& doc = self.doc().handle();
  // Worked out once, so that the presence test, the write and the removal all meet the same stored
  // attribute.
  const std::string key = key_of(self, name);
  const bool present = doc.borrow()->get_attribute_exact(self.node_id(), key).has_value();
  // An explicit undefined counts as no second argument, so the call flips the presence; another
  // value forces the outcome by its truthiness.
  const bool forced = args.size() >= 2 && !args[1].is_undefined();
  const bool set = forced ? args[1].truthy() : !present;
  if (set) set_and_notify(doc, self.node_id(), key, "", name);
  else remove_and_notify(doc, self.node_id(), key, name);
  return Value::boolean(set);
}

NativeResult has_attributes(const Value& self, std::span<const Value>) {
  if (!is_dom(self)) return Value::boolean(false);
  return Value::boolean(!self.doc().handle().borrow()->attribute_names(self.node_id()).empty());
}

NativeResult get_attribute_names(const Value& self, std::span<const Value>) {
  if (!is_dom(self)) return Value::array({});
  std::vector<Value> out;
  for (std::string& name : self.doc().handle().borrow()->attribute_names(self.node_id()))
    out.push_back(Value::string(qualified_name(std::move(name))));
  return Value::array(std::move(out));
}

// ---------------------------------------------------------------------------
// Namespaced attributes (DOM Standard 4.9, setAttributeNS and the "NS"
// lookups). An attribute in a namespace is stored as "prefix local"; the
// prefixes xlink, xml and xmlns name their namespaces, and a namespace no
// prefix names is kept beside the element under "__attrns <key>".

std::optional<std::string> namespace_arg(std::span<const Value> args) {
  // A missing argument, null, undefined and an empty text all mean "no namespace", which the
  // lookups below compare as a value of its own, not as a wildcard.
  if (args.empty() || args[0].is_nullish()) return std::nullopt;
  std::string ns = args[0].display_string();
  if (ns.empty()) return std::nullopt;
  return ns;
}

// The whole stored key is part of the name, so two attributes with the same local name but
// different prefixes keep separate entries.
std::string ns_expando_key(std::string_view key) { return "__attrns " + std::string(key); }

struct NamespacedName {
  std::optional<std::string> ns;
  std::string local;
};

// A namespace kept beside the element wins; otherwise the key decides: "xml lang" gives the local
// name "lang" in the XML namespace, "foo lang" gives "lang" with no namespace, and a bare "xmlns"
// is in the xmlns namespace.
NamespacedName namespace_of(std::uint64_t doc_id, NodeId node, std::string_view key) {
  const std::size_t space = key.find(' ');
  NamespacedName out{std::nullopt, std::string(space == std::string_view::npos ? key : key.substr(space + 1))};
  // An entry overwritten with undefined is not a string and so counts as absent; that is how the
  // natives below clear one.
  if (auto kept = dom_expando(doc_id, node, ns_expando_key(key)); kept && kept->is_str()) {
    out.ns = std::string(kept->str().view());
  } else if (space != std::string_view::npos) {
    const std::string_view prefix = key.substr(0, space);
    if (prefix == "xlink") out.ns = std::string(XLINK_NS);
    else if (prefix == "xml") out.ns = std::string(XML_NS);
    else if (prefix == "xmlns") out.ns = std::string(XMLNS_NS);
  } else if (key == "xmlns") {
    out.ns = std::string(XMLNS_NS);
  }
  return out;
}

// The stored key of the attribute with this namespace and local name.
std::optional<std::string> find_namespaced(const Value& self, const std::optional<std::string>& ns,
                                           std::string_view local) {
  auto doc = self.doc().handle().borrow();
  // A key alone does not show a kept namespace, so the stored attributes are resolved one by one
  // until both parts match.
  for (std::string& key : doc->attribute_names(self.node_id())) {
    const NamespacedName n = namespace_of(doc->doc_id(), self.node_id(), key);
    if (n.ns == ns && n.local == local) return std::move(key);
  }
  return std::nullopt;
}

NativeResult set_attribute_ns(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value();
  const std::optional<std::string> ns = namespace_arg(args);
  const std::string qualified = dom_text_arg(args, 1);
  if (auto error = attribute_name_error(qualified)) return std::unexpected(std::move(*error));
  // "xlink:href" splits at index 5 into "xlink" and "href"; without a colon the prefix stays unset
  // and the local name is the whole name.
  const std::size_t colon = qualified.find(':');
  std::optional<std::string> prefix;
  std::string local = qualified;
  if (colon != std::string::npos) {
    prefix = qualified.substr(0, colon);
    local = qualified.substr(colon + 1);
  }
  const bool xmlns_name = qualified == "xmlns" || prefix == "xmlns";
  // Three pairings are refused: a prefix without a namespace, the prefix xml outside its own
  // namespace, and an xmlns name without the xmlns namespace or the reverse. So "foo:a" with null
  // fails the first test, and "foo" in the xmlns namespace fails the third.
  if ((prefix && !ns) || (prefix == "xml" && ns != XML_NS) || xmlns_name != (ns == XMLNS_NS))
    return std::unexpected(dom_exc("NamespaceError", "Failed to execute 'setAttributeNS' on 'Element': '" + qualified +
                                                         "' is not a valid name in that namespace."));
  const std::string value = dom_text_arg(args, 2);
  const DocHandle& doc = self.doc().handle();
  // The namespace and local name identify the attribute, whatever its prefix: setting "x:href"
  // over a stored "xlink href" of the same namespace writes to the stored key and keeps its
  // prefix.
  if (auto existing = find_namespaced(self, ns, local)) {
    set_and_notify(doc, self.node_id(), *existing, value, qualified_name(*existing));
    return Value();
  }
  const std::string key = prefix ? *prefix + " " + local : local;
  const std::uint64_t doc_id = doc.borrow()->doc_id();
  // Cleared first because namespace_of consults it, and an attribute of this key taken away by
  // removeAttribute leaves its entry behind.
  set_dom_expando(doc_id, self.node_id(), ns_expando_key(key), Value());
  // A namespace is kept only where the key does not already say it: "xlink href" in the xlink
  // namespace needs no entry, "foo href" does.
  if (namespace_of(doc_id, self.node_id(), key).ns != ns)
    set_dom_expando(doc_id, self.node_id(), ns_expando_key(key), ns ? Value::string(*ns) : Value());
  set_and_notify(doc, self.node_id(), key, value, qualified);
  return Value();
}

NativeResult get_attribute_ns(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const auto key = find_namespaced(self, namespace_arg(args), dom_text_arg(args, 1));
  if (!key) return Value::null();
  auto v = self.doc().handle().borrow()->get_attribute_exact(self.node_id(), *key);
  return v ? Value::string(*v) : Value::null();
}

NativeResult has_attribute_ns(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::boolean(false);
  return Value::boolean(find_namespaced(self, namespace_arg(args), dom_text_arg(args, 1)).has_value());
}

NativeResult remove_attribute_ns(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value();
  const auto key = find_namespaced(self, namespace_arg(args), dom_text_arg(args, 1));
  if (!key) return Value();
  const DocHandle& doc = self.doc().handle();
  // The entry goes with the attribute, so a later one under the same key does not inherit the
  // namespace.
  set_dom_expando(doc.borrow()->doc_id(), self.node_id(), ns_expando_key(*key), Value());
  remove_and_notify(doc, self.node_id(), *key, qualified_name(*key));
  return Value();
}

// ---------------------------------------------------------------------------
// Class-list natives

bool is_class_list(const Value& v) { return v.kind() == ValueKind::DomClassList; }

// The tokens are parsed from the class attribute on each call, so the natives that change them
// work on a copy and must write it back.
std::vector<std::string> tokens_of(const Value& list) {
  return class_set(*list.doc().handle().borrow(), list.node_id());
}

// Tokens are joined with single spaces, so the spacing of the old text is not kept. Once the last
// token is removed, the attribute stays with an empty text.
void write_tokens(const Value& list, const std::vector<std::string>& tokens) {
  std::string joined;
  for (const std::string& t : tokens) {
    if (!joined.empty()) joined += ' ';
    joined += t;
  }
  set_and_notify(list.doc().handle(), list.node_id(), "class", joined, "class");
}

// class_set keeps repeats, so dropping a from "a b a" has to take out both.
void drop_all(std::vector<std::string>& tokens, std::string_view token) {
  std::erase_if(tokens, [&](const std::string& t) { return t == token; });
}

bool has_token(const std::vector<std::string>& tokens, std::string_view token) {
  return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

NativeResult class_add(const Value& self, std::span<const Value> args) {
  if (!is_class_list(self)) return Value();
  std::vector<std::string> tokens = tokens_of(self);
  for (const Value& a : args) {
    std::string t = a.display_string();
    // The test runs against the growing list, so a token given twice in one call is added once.
    if (!has_token(tokens, t)) tokens.push_back(std::move(t));
  }
  write_tokens(self, tokens);
  return Value();
}

NativeResult class_remove(const Value& self, std::span<const Value> args) {
  if (!is_class_list(self)) return Value();
  std::vector<std::string> tokens = tokens_of(self);
  for (const Value& a : args) drop_all(tokens, a.display_string());
  write_tokens(self, tokens);
  return Value();
}

NativeResult class_toggle(const Value& self, std::span<const Value> args) {
  if (!is_class_list(self)) return Value::boolean(false);
  std::vector<std::string> tokens = tokens_of(self);
  const std::string token = dom_text_arg(args, 0);
  const bool present = has_token(tokens, token);
  const bool forced = args.size() >= 2 && !args[1].is_undefined();
  // This is the wanted state, not a change: with the token present and no second argument it is
  // false and the token is dropped; forced to true with the token present, the list stays as it
  // is.
  const bool keep = forced ? args[1].truthy() : !present;
  if (!keep) drop_all(tokens, token);
  else if (!present) tokens.push_back(token);
  write_tokens(self, tokens);
  return Value::boolean(keep);
}

NativeResult class_replace(const Value& self, std::span<const Value> args) {
  if (!is_class_list(self)) return Value::boolean(false);
  std::vector<std::string> tokens = tokens_of(self);
  const std::string old_token = dom_text_arg(args, 0);
  const std::string new_token = dom_text_arg(args, 1);
  bool hit = false;
  for (std::string& t : tokens) {
    if (t != old_token) continue;
    t = new_token;
    hit = true;
  }
  // Without a match the attribute is not written, so no change is reported either.
  if (hit) write_tokens(self, tokens);
  return Value::boolean(hit);
}

NativeResult class_contains(const Value& self, std::span<const Value> args) {
  if (!is_class_list(self)) return Value::boolean(false);
  return Value::boolean(has_token(tokens_of(self), dom_text_arg(args, 0)));
}

NativeResult class_item(const Value& self, std::span<const Value> args) {
  if (!is_class_list(self)) return Value::null();
  const double d = args.empty() ? 0 : args[0].to_number();
  // NaN fails this test and is taken as 0 on the next line.
  if (d < 0) return Value::null();
  const double at = std::isnan(d) ? 0 : std::trunc(d);
  std::vector<std::string> tokens = tokens_of(self);
  // Compared as doubles before the cast, so infinity or a huge number gives null and never reaches
  // the conversion to an index. With two tokens, 1.9 gives index 1 and 2 gives null.
  if (at >= static_cast<double>(tokens.size())) return Value::null();
  return Value::string(std::move(tokens[static_cast<std::size_t>(at)]));
}

// Each row ties a script-visible name to its native; a new attribute method needs a row here to be
// handed out by attribute_method_rows.
constexpr DomMemberRow ATTRIBUTE_METHODS[] = {
    {"getAttribute", native_member<&get_attribute>},
    {"getAttributeNode", native_member<&get_attribute_node>},
    {"setAttribute", native_member<&set_attribute>},
    {"removeAttribute", native_member<&remove_attribute>},
    {"toggleAttribute", native_member<&toggle_attribute>},
    {"hasAttribute", native_member<&has_attribute>},
    {"hasAttributes", native_member<&has_attributes>},
    {"getAttributeNames", native_member<&get_attribute_names>},
    {"setAttributeNS", native_member<&set_attribute_ns>},
    {"getAttributeNS", native_member<&get_attribute_ns>},
    {"hasAttributeNS", native_member<&has_attribute_ns>},
    {"removeAttributeNS", native_member<&remove_attribute_ns>},
};

}  // namespace

std::span<const DomMemberRow> attribute_method_rows() { return ATTRIBUTE_METHODS; }

// The fallback is used only when the argument was not passed at all; an explicit undefined is
// turned into text like other values.
std::string dom_text_arg(std::span<const Value> args, std::size_t i, std::string_view missing) {
  return i < args.size() ? args[i].display_string() : std::string(missing);
}

// Hands the exception back instead of raising it, and nullopt for a valid name; the natives return
// it as their error before they write.
std::optional<Value> attribute_name_error(std::string_view name) {
  if (valid_attribute_name(name)) return std::nullopt;
  return dom_exc("InvalidCharacterError", "'" + std::string(name) + "' is not a valid attribute name.");
}

// HTML 3.2.6.6, the DOMStringMap setter, step 2.
std::optional<Value> data_key_error(std::string_view key) { return attribute_name_error("data-" + css_prop_name(key)); }

NativeFn class_list_native(std::string_view name) {
  static constexpr std::pair<std::string_view, NativeFn> NATIVES[] = {
      {"add", &class_add},           {"remove", &class_remove},     {"toggle", &class_toggle},
      {"replace", &class_replace},   {"contains", &class_contains}, {"item", &class_item},
  };
  for (const auto& [n, fn] : NATIVES)
    if (n == name) return fn;
  return nullptr;
}

void notify_attribute_change(const DocHandle& doc, NodeId node, std::string_view name,
                             std::optional<std::string> old) {
  // The reaction queue only matters once a custom element is defined; without
  // a definition the sweep drops every entry, so none is queued.
  if (!custom_element_registries().CUSTOM_ELEMENTS.empty()) {
    // Read after the write, so a removal reports null as the current value, while a newly added
    // attribute has null as its old one.
    const auto current = attribute_value(doc, node, name);
    event_loop_registries().CE_ATTR_CHANGED.push_back(
        {Value::dom(doc, node), std::string(name), old ? Value::string(*old) : Value::null(),
         current ? Value::string(*current) : Value::null()});
  }
  record_attribute(doc, node, name);
}

std::vector<std::string> white_space_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0, start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    // Decoding moves pos past the character, so its start is kept here: a word then ends before
    // the white space even when that takes several bytes.
    const std::size_t at = pos;
    const bool space = core_base::is_white_space(core_base::decode_utf8_at(text, pos));
    // In " a  b" the word a starts at 1 and is closed at 2; the second space closes nothing, and b
    // is left for the test after the loop.
    if (space && in_word) out.emplace_back(text.substr(start, at - start));
    if (!space && !in_word) start = at;
    in_word = !space;
  }
  if (in_word) out.emplace_back(text.substr(start));
  return out;
}

std::vector<std::string> class_set(const core_dom::Document& doc, NodeId node) {
  // A missing class attribute and one of white space alone both give an empty list; the order and
  // repeats of tokens are kept.
  auto cls = doc.get_attribute(node, "class");
  return cls ? white_space_words(*cls) : std::vector<std::string>{};
}

}  // namespace core_js::vm
