/*
 * Turns element-hiding lines into lookup tables and picks from them the selectors for one
 * document. A selector is filed under the domains its line names or, when it is generic, under the
 * name, tag or attribute fragment its text begins with; one that yields no such key goes to the
 * list offered to each document. A document query gathers the texts excepted for its host, then
 * collects from the tables what its host, classes, ids and tags reach. The tables hold copies of
 * the text, so they do not depend on the lists once built.
 */
#include "core_adblock/cosmetic.h"

#include <algorithm>
#include <array>

#include "core_adblock/rule.h"
#include "core_base/text.h"
#include "core_base/unicode_props.h"
#include "core_base/utf8.h"
#include "list_lines.h"

namespace core_adblock::cosmetic {

namespace {

constexpr std::size_t MAX_SELECTOR_BYTES = 512;

// Extended and procedural selectors that the style engine cannot apply.
constexpr std::array<std::string_view, 11> REFUSED_FRAGMENTS = {
    "/*",           ":has-text(",    ":xpath(",     ":style(",   ":matches-css",  ":min-text-length(",
    ":watch-attr(", ":remove(",      ":upward(",    ":nth-ancestor(", ":matches-path("};

bool is_refused(std::string_view selector) {
  if (selector.empty() || selector.size() > MAX_SELECTOR_BYTES) return true;
  if (selector.find_first_of("{};") != std::string_view::npos) return true;
  for (std::string_view f : REFUSED_FRAGMENTS)
    if (selector.find(f) != std::string_view::npos) return true;
  return false;
}

// The longest run of ASCII letters, digits, "-", "_" and non-ASCII letters and
// digits at the start of `s`.
std::string_view name_run(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!(core_base::is_ascii_alnum(b) || b == '-' || b == '_')) break;
      ++i;
      continue;
    }
    std::size_t next = i;
    // The decoder advances `next`, and `i` follows only once the character is accepted, so a
    // rejected character is left out whole and the slice never ends inside a multi-byte sequence.
    char32_t cp = core_base::decode_utf8_at(s, next);
    if (cp == core_base::REPLACEMENT_CHARACTER || !(core_base::is_alphabetic(cp) || core_base::is_numeric(cp)))
      break;
    i = next;
  }
  return s.substr(0, i);
}

// Stops at the first byte that cannot belong to a name: for ".ad-box > img" the key is "ad-box",
// while the whole selector is what gets filed under it.
Key name_key(std::string_view after_marker) {
  std::string_view name = name_run(after_marker);
  if (name.empty()) return Key{Key::Unkeyed{}};
  return Key{Key::Name{std::string(name)}};
}

// key_of has checked for the enclosing brackets, so there are at least two bytes and the
// subtraction cannot wrap. For [class^="ad-"] the value is "ad-" with both flags true; other
// operators, such as a plain "=", give no key.
Key attr_key(std::string_view selector) {
  std::string_view inner = selector.substr(1, selector.size() - 2);
  bool on_class;
  if (inner.starts_with("class")) {
    on_class = true;
    inner.remove_prefix(5);
  } else if (inner.starts_with("id")) {
    on_class = false;
    inner.remove_prefix(2);
  } else {
    return Key{Key::Unkeyed{}};
  }
  bool prefix;
  if (inner.starts_with("^="))
    prefix = true;
  else if (inner.starts_with("*="))
    prefix = false;
  else
    return Key{Key::Unkeyed{}};
  inner.remove_prefix(2);
  while (!inner.empty() && (inner.front() == '"' || inner.front() == '\'')) inner.remove_prefix(1);
  while (!inner.empty() && (inner.back() == '"' || inner.back() == '\'')) inner.remove_suffix(1);
  // An empty fragment would be found in any name, so it is not used as a key.
  if (inner.empty()) return Key{Key::Unkeyed{}};
  return Key{Key::Attr{std::string(inner), on_class, prefix}};
}

// A bare tag such as "DIV" is keyed as "div". With a class or id right behind the tag, as in
// "div.ad", the name "ad" is the key instead, and "div > p" gets none because the scan stops at
// the space.
Key tag_key(std::string_view selector) {
  std::size_t i = 0;
  while (i < selector.size() && (core_base::is_ascii_alnum(selector[i]) || selector[i] == '-')) ++i;
  if (i == selector.size()) return Key{Key::Tag{core_base::to_ascii_lower(selector)}};
  if (selector[i] == '.' || selector[i] == '#') return name_key(selector.substr(i + 1));
  return Key{Key::Unkeyed{}};
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

void append(CosmeticRules::SelectorMap& map, std::string_view key, std::string_view selector) {
  map[std::string(key)].emplace_back(selector);
}

// The key decides just where the selector is filed; its full text is stored in each case, since
// that is what for_document hands out.
void file_generic(CosmeticRules& rules, std::string_view selector) {
  Key key = key_of(selector);
  if (auto* n = std::get_if<Key::Name>(&key.value))
    append(rules.by_name, n->name, selector);
  else if (auto* t = std::get_if<Key::Tag>(&key.value))
    append(rules.by_tag, t->tag, selector);
  else if (auto* a = std::get_if<Key::Attr>(&key.value))
    rules.attr_rules.push_back(AttrRule{a->value, std::string(selector), a->on_class, a->prefix});
  else
    rules.generic.selectors.emplace_back(selector);
}

// One line can feed two tables: "a.com,~b.a.com##.ad" files ".ad" for a.com and, as an exception,
// for b.a.com. With "~b.com##.ad" the exception is filed and the selector also goes to the generic
// tables. In an exception line, names marked "~" are ignored.
void file_for_domains(CosmeticRules& rules, std::string_view domains, std::string_view selector, bool exception) {
  bool any_included = false;
  for (std::string_view name : rule::trimmed_pieces(domains, ',')) {
    bool excluded = false;
    while (!name.empty() && name.front() == '~') {
      excluded = true;
      name.remove_prefix(1);
    }
    if (name.empty()) continue;
    std::string lower = core_base::to_ascii_lower(name);
    if (exception) {
      if (!excluded) append(rules.exceptions, lower, selector);
    } else if (excluded) {
      append(rules.exceptions, lower, selector);
    } else {
      any_included = true;
      append(rules.by_domain, lower, selector);
    }
  }
  // Only exclusions: the rule applies everywhere but on the excluded domains.
  if (!exception && !any_included) file_generic(rules, selector);
}

void read_line(CosmeticRules& rules, std::string_view line) {
  if (line.empty() || line[0] == '!' || line[0] == '[') return;
  bool exception = true;
  std::size_t marker = line.find("#@#");
  std::size_t marker_len = 3;
  if (marker == std::string_view::npos) {
    exception = false;
    marker = line.find("##");
    marker_len = 2;
    if (marker == std::string_view::npos) return;
  }
  std::string_view domains = line.substr(0, marker);
  std::string_view selector = core_base::trim_white_space(line.substr(marker + marker_len));
  if (is_refused(selector)) return;
  // Counted per line, not per filing: a line naming three domains adds one.
  ++rules.rule_count;
  if (!domains.empty())
    file_for_domains(rules, domains, selector, exception);
  else if (!exception)
    file_generic(rules, selector);
}

// Tests each name by itself, with letter case kept. For the value "ad-", a prefix rule accepts
// "ad-top" but not "top-ad-1", which a "*=" rule does accept.
bool has_name_matching(std::span<const std::string> names, const AttrRule& rule) {
  for (const std::string& n : names)
    if (rule.prefix ? n.starts_with(rule.value) : n.find(rule.value) != std::string::npos) return true;
  return false;
}

}  // namespace

Key key_of(std::string_view selector_text) {
  std::string_view selector = core_base::trim_white_space(selector_text);
  if (selector.empty()) return Key{Key::Unkeyed{}};
  if (selector[0] == '.' || selector[0] == '#') return name_key(selector.substr(1));
  if (selector[0] == '[' && selector.size() >= 2 && selector.back() == ']') return attr_key(selector);
  if (core_base::is_ascii_alpha(selector[0])) return tag_key(selector);
  return Key{Key::Unkeyed{}};
}

std::string CosmeticSet::to_css() const {
  std::string css;
  for (const std::string& s : selectors) {
    css += s;
    css += "{display:none!important}\n";
  }
  return css;
}

CosmeticRules CosmeticRules::from_lists(std::span<const std::string> lists) {
  std::vector<std::string_view> views(lists.begin(), lists.end());
  return from_lists(std::span<const std::string_view>(views));
}

CosmeticRules CosmeticRules::from_lists(std::span<const std::string_view> lists) {
  CosmeticRules rules;
  // The reader copies what it keeps into strings, so the views need to live only as long as this
  // call.
  for_each_line(lists, [&](std::string_view line) { read_line(rules, line); });
  return rules;
}

std::unordered_set<std::string> CosmeticRules::excepted_for(std::string_view host_text) const {
  const std::string host = core_base::to_ascii_lower(host_text);
  std::unordered_set<std::string> out;
  for (const auto& [name, selectors] : exceptions)
    if (rule::is_same_or_subdomain(host, name)) out.insert(selectors.begin(), selectors.end());
  return out;
}

CosmeticSet CosmeticRules::for_document(std::string_view host_text, std::span<const std::string> classes,
                                        std::span<const std::string> ids,
                                        std::span<const std::string> tags) const {
  const std::string host = core_base::to_ascii_lower(host_text);
  const std::unordered_set<std::string> excepted = excepted_for(host);
  CosmeticSet out;
  // Drops excepted selectors and repeats, because one selector can be reached by several routes,
  // such as two classes or a domain and a tag. The repeat test scans the whole output so far, so
  // its cost grows with the result.
  auto add = [&](const std::string& s) {
    if (!excepted.contains(s) && !contains(out.selectors, s)) out.selectors.push_back(s);
  };
  auto add_list = [&](const SelectorMap& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return;
    for (const std::string& s : it->second) add(s);
  };
  // These skip the repeat test of `add`, which would make this loop quadratic in the number of
  // generic selectors; one listed twice therefore comes out twice.
  for (const std::string& s : generic.selectors)
    if (!excepted.contains(s)) out.selectors.push_back(s);
  // The map has no defined iteration order, so selectors of different matching domains may come
  // out in any order.
  for (const auto& [name, selectors] : by_domain)
    if (rule::is_same_or_subdomain(host, name))
      for (const std::string& s : selectors) add(s);
  // Classes and ids share one table, so ".ad" is also chosen for a document that has just the id
  // "ad". The result is a set of candidates; the style engine still does the actual matching.
  for (const std::string& c : classes) add_list(by_name, c);
  for (const std::string& id : ids) add_list(by_name, id);
  // Tags are lowered to agree with the keys made by tag_key, whereas class and id names are looked
  // up exactly as given.
  for (const std::string& t : tags) add_list(by_tag, core_base::to_ascii_lower(t));
  for (const AttrRule& r : attr_rules)
    if (has_name_matching(r.on_class ? classes : ids, r)) add(r.selector);
  return out;
}

}  // namespace core_adblock::cosmetic
