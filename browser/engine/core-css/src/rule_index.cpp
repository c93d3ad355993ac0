// The rule bundle: every style rule of every origin in one list, and the
// selector index the per-element cascade reads candidates from.
#include <algorithm>
#include <array>
#include <cstdio>

#include "core_base/text.h"
#include "core_base/unicode_props.h"
#include "core_base/utf8.h"
#include "core_css/cascade.h"

namespace core_css::cascade {

namespace {

// Counted per thread, so sheet_bundle_builds reports only the builds of the thread that asks.
thread_local std::uint64_t BUNDLE_BUILDS = 0;

struct PseudoSuffixes {
  PseudoKind kind;
  std::array<std::string_view, 2> suffixes;  // empty entries unused
};

// In the order they are tried.
constexpr std::array<PseudoSuffixes, PSEUDO_KIND_COUNT> PSEUDO_SUFFIXES = {{
    {PseudoKind::Before, {"::before", ":before"}},
    {PseudoKind::After, {"::after", ":after"}},
    {PseudoKind::Placeholder, {"::placeholder", "::-webkit-input-placeholder"}},
    {PseudoKind::Marker, {"::marker", ""}},
    {PseudoKind::FirstLetter, {"::first-letter", ":first-letter"}},
}};

// Looks at the end of the text only, so "a::before b" is treated as an ordinary selector. The
// empty filler entries must be skipped, because every text ends with an empty string.
bool has_pseudo_suffix(std::string_view text) {
  for (const auto& p : PSEUDO_SUFFIXES) {
    for (std::string_view s : p.suffixes) {
      if (!s.empty() && text.ends_with(s)) return true;
    }
  }
  return false;
}

bool is_combinator(std::string_view piece) { return piece == ">" || piece == "+" || piece == "~"; }

bool name_char(char32_t cp) {
  return cp == '-' || cp == '_' || core_base::is_alphabetic(cp) || core_base::is_numeric(cp);
}

// The bucket key of a parsed selector without a pseudo-element suffix: from
// the tokens of its rightmost compound, an id at once, else the first class,
// else a simple type name.
IndexKey key_of(const ParsedSelector& sel) {
  const TokenList* compound = nullptr;
  // Walks back from the end past combinators to the subject compound. `compounds` runs parallel to
  // `parts`, so one index serves both.
  for (std::size_t i = sel.parts.size(); i-- > 0;) {
    if (is_combinator(sel.parts[i])) continue;
    compound = sel.compounds[i].get();
    break;
  }
  // An empty key is the careful answer whenever no name can be relied on. A wrong key would hide
  // the rule from elements it matches, while a missing one only costs extra tests.
  if (compound == nullptr) return {};
  const std::string* cls = nullptr;
  std::optional<std::string> tag;
  for (const std::string& part : *compound) {
    if (part.starts_with('#')) {
      if (part.size() == 1) return {};
      return {IndexKey::Kind::Id, part.substr(1)};
    }
    if (part.starts_with('.')) {
      if (part.size() == 1) return {};
      if (cls == nullptr) cls = &part;
      continue;
    }
    // These tokens name no single id, class or tag that the element must have. ":is(.a, .b)", for
    // example, does not require ".a".
    if (part.starts_with('[') || part.starts_with('*') || part.starts_with(':')) continue;
    if (tag) continue;
    // Type names match without regard to ASCII case, so tag keys are stored lowered. Id and class
    // keys keep their case because their matching is exact.
    std::string lower = core_base::to_ascii_lower(part);
    if (!simple_key(lower)) return {};
    tag = std::move(lower);
  }
  if (cls != nullptr) return {IndexKey::Kind::Class, cls->substr(1)};
  if (tag) return {IndexKey::Kind::Tag, std::move(*tag)};
  return {};
}

// The keys of the compounds left of the subject, up to a sibling combinator.
std::vector<std::uint64_t> keys_of(const ParsedSelector& sel) {
  std::vector<std::uint64_t> keys;
  if (sel.parts.size() < 2) return keys;
  // Starts one part left of the subject. For "ul > .x li" the parts visited are ".x", ">" and
  // "ul", giving keys for the class and the tag.
  for (std::size_t i = sel.parts.size() - 1; i-- > 0;) {
    const std::string_view piece = sel.parts[i];
    // What stands left of a sibling combinator describes a sibling, not an ancestor. In "a + b c"
    // only "b" gives a key for "c".
    if (piece == "+" || piece == "~") break;
    if (piece == ">") continue;
    for (const std::string& token : *sel.compounds[i]) {
      std::string_view part = token;
      if (part.starts_with(':') || part.starts_with('[')) continue;
      // Cuts anything from the first ":" or "[" on, so only the plain name is hashed.
      part = part.substr(0, part.find_first_of(":["));
      if (part.starts_with('*')) continue;
      if (part.starts_with('.') || part.starts_with('#')) {
        const std::string_view name = part.substr(1);
        // The kind numbers are 0 for a tag, 1 for a class and 2 for an id. The code that fills the
        // element filter must use the same ones.
        if (simple_key(name)) keys.push_back(ancestor_key(part[0] == '.' ? 1 : 2, name));
        continue;
      }
      if (simple_key(part)) keys.push_back(ancestor_key(0, part));
    }
  }
  // Sorting brings equal keys together for std::unique, so ".a .a b" stores its key once.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// All selectors share one flat key array, and an entry keeps just the start and length of its
// slice. Keys must not be removed or moved afterwards.
void append_keys(RuleIndex& index, const ParsedSelector& sel, std::uint32_t& start, std::uint32_t& len) {
  const std::vector<std::uint64_t> keys = keys_of(sel);
  start = static_cast<std::uint32_t>(index.keys.size());
  len = static_cast<std::uint32_t>(keys.size());
  index.keys.insert(index.keys.end(), keys.begin(), keys.end());
}

// `parsed` and `specificities` grow together, so the returned position is valid in both.
std::uint32_t append_parsed(RuleIndex& index, ParsedSelectorRef sel, std::string_view full_text) {
  const auto at = static_cast<std::uint32_t>(index.parsed.size());
  index.parsed.push_back(std::move(sel));
  index.specificities.push_back(specificity(full_text));
  return at;
}

void index_pseudo(RuleIndex& index, std::string_view text, std::uint32_t rule, std::uint32_t sel) {
  for (const auto& p : PSEUDO_SUFFIXES) {
    for (std::string_view suffix : p.suffixes) {
      // The two-colon spelling is tried first because "p::before" also ends with ":before";
      // cutting the short form would leave "p:" as the base.
      if (suffix.empty() || !text.ends_with(suffix)) continue;
      PseudoCand cand;
      std::string_view base = core_base::trim_white_space(text.substr(0, text.size() - suffix.size()));
      // A bare "::before" applies to any element and therefore gets the base "*".
      cand.base = base.empty() ? std::string("*") : std::string(base);
      cand.rule = rule;
      cand.selector = sel;
      cand.kind = p.kind;
      ParsedSelectorRef sel = parse_selector(cand.base);
      append_keys(index, *sel, cand.keys_start, cand.keys_len);
      // The base may itself end like a pseudo-element ("a::before::after").
      const IndexKey key = has_pseudo_suffix(cand.base) ? IndexKey{IndexKey::Kind::PseudoElement, {}} : key_of(*sel);
      // The key had to be read from the parsed selector before it is moved here. Specificity comes
      // from the full text, so the pseudo-element is part of what is weighed.
      cand.parsed = append_parsed(index, std::move(sel), text);
      const auto pos = static_cast<std::uint32_t>(index.pseudo.size());
      index.pseudo.push_back(std::move(cand));
      switch (key.kind) {
        case IndexKey::Kind::Id: index.pseudo_ids[key.text].push_back(pos); break;
        case IndexKey::Kind::Class: index.pseudo_classes[key.text].push_back(pos); break;
        case IndexKey::Kind::Tag: index.pseudo_tags[key.text].push_back(pos); break;
        // Unkeyed bases and bases that end like a pseudo-element both land here, where every
        // element looks.
        default: index.pseudo_universal.push_back(pos); break;
      }
      // One candidate per selector: the first suffix that fits ends the search.
      return;
    }
  }
}

// Files a selector under exactly one key, the most selective found. "div.note#top" goes under the
// id "top" alone, so only elements with that id have to test it.
void index_selector(RuleIndex& index, std::string_view selector, std::uint32_t rule, std::uint32_t sel) {
  const std::string_view text = core_base::trim_white_space(selector);
  if (has_pseudo_suffix(text)) {
    index_pseudo(index, text, rule, sel);
    return;
  }
  ParsedSelectorRef parsed = parse_selector(text);
  IndexKey key = key_of(*parsed);
  IndexEntry entry;
  entry.rule = rule;
  entry.selector = sel;
  append_keys(index, *parsed, entry.keys_start, entry.keys_len);
  // Moves the parsed selector away, so the key and the ancestor keys are taken from it first.
  entry.parsed = append_parsed(index, std::move(parsed), selector);
  switch (key.kind) {
    case IndexKey::Kind::Id: index.ids[std::move(key.text)].push_back(entry); break;
    case IndexKey::Kind::Class: index.classes[std::move(key.text)].push_back(entry); break;
    case IndexKey::Kind::Tag: index.tags[std::move(key.text)].push_back(entry); break;
    default: index.universal.push_back(entry); break;
  }
}

template <typename V>
std::size_t bucket_total(const BucketMap<std::vector<V>>& map) {
  std::size_t n = 0;
  for (const auto& [_, list] : map) n += list.size();
  return n;
}

// Moves the rules in and tags each with its scope. Their order in the sheet is kept, as rule
// numbers are positions in this list.
void append_rules(RuleList& out, std::vector<core_css::Rule> rules, RuleScope scope) {
  out.reserve(out.size() + rules.size());
  for (core_css::Rule& r : rules) out.emplace_back(scope, std::move(r));
}

}  // namespace

bool simple_key(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // decode_utf8_at moves `pos` past the character it reads, which is what ends the loop.
    if (!name_char(core_base::decode_utf8_at(text, pos))) return false;
  }
  return true;
}

// Hashing the kind first keeps "a", ".a" and "#a" apart. Names are lowered, so ".Note" and ".note"
// share a key; that can only let an extra candidate through to the exact match.
std::uint64_t ancestor_key(std::uint8_t kind, std::string_view name) {
  FxHasher h;
  h.write_u8(kind);
  for (char c : name) h.write_u8(static_cast<std::uint8_t>(core_base::ascii_lower(c)));
  return h.finish();
}

IndexKey index_key(std::string_view selector) {
  const std::string_view text = core_base::trim_white_space(selector);
  if (has_pseudo_suffix(text)) return {IndexKey::Kind::PseudoElement, {}};
  return key_of(*parse_selector(text));
}

std::vector<std::uint64_t> required_ancestor_keys(std::string_view selector) {
  return keys_of(*parse_selector(core_base::trim_white_space(selector)));
}

SheetBundle build_sheet_bundle(std::string_view css, bool quirks, bool dark, std::string_view ua_extra,
                               float viewport_width, const ShadowStyles& shadows) {
  ++BUNDLE_BUILDS;
  auto rules = std::make_shared<RuleList>();
  // Browser rules come first, then author rules, then the shadow sheets. The index stores
  // positions in this list, so it is built only once the list is complete.
  append_rules(*rules, parse_stylesheet_vw(ua_main_css(), viewport_width), RuleScope::user_agent());
  if (quirks) append_rules(*rules, parse_stylesheet_vw(ua_quirk_css(), viewport_width), RuleScope::user_agent());
  if (dark) append_rules(*rules, parse_stylesheet_vw(ua_dark_css(), viewport_width), RuleScope::user_agent());
  if (!ua_extra.empty()) append_rules(*rules, parse_stylesheet_vw(ua_extra, viewport_width), RuleScope::user_agent());
  append_rules(*rules, parse_stylesheet_vw(css, viewport_width), RuleScope::author());
  for (const auto& [root, text] : shadows) {
    // A blank shadow sheet adds no rules, so parsing it is skipped.
    if (core_base::trim_white_space(text).empty()) continue;
    append_rules(*rules, parse_stylesheet_vw(text, viewport_width), RuleScope::shadow(root));
  }

  auto index = std::make_shared<RuleIndex>();
  for (std::size_t r = 0; r < rules->size(); ++r) {
    const auto& selectors = (*rules)[r].second.selectors;
    for (std::size_t s = 0; s < selectors.size(); ++s) {
      index_selector(*index, selectors[s], static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(s));
    }
  }

  if (cascade_profile::on()) {
    std::fprintf(stderr, "[index] universal=%zu pseudo=%zu tags=%zu classes=%zu ids=%zu keys=%zu\n",
                 index->universal.size(), index->pseudo.size(), bucket_total(index->tags),
                 bucket_total(index->classes), bucket_total(index->ids), index->keys.size());
  }
  // Rules and index are handed out together because the rule numbers in the index mean nothing
  // with another list.
  return {std::move(rules), std::move(index)};
}

std::uint64_t sheet_bundle_builds() { return BUNDLE_BUILDS; }

}  // namespace core_css::cascade
