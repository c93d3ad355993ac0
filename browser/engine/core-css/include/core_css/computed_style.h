#pragma once
// The computed style of one node: a bag of property texts keyed by lowercase
// property name, plus the node's custom properties in a chain of shared,
// immutable VarSet records (an element without custom properties shares its
// parent's set). Every value is text; each reader parses what it needs.
#include <array>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_base/fx_hash.h"

namespace core_css::cascade {

// The CSS engine's hasher: exactly core_base's Fx hash (the cascade probes
// property maps with precomputed hashes of "display", "font-size", "width").
using FxHasher = core_base::FxHasher;

// The table a PropMap holds: property name -> value text, hashed with FxHasher.
using PropTable = core_base::FxStringMap<std::string>;

// Property name -> value text, with the interface of the table it holds
// (string_view lookups included). Copies share one table until one of them is
// changed (copy on write): a copy costs a reference count, and the cascade
// hands one table to every element whose computed properties are identical
// (PropInterner), so a million alike elements hold one table, not a million.
//
// The const members only read; every non-const member that can reach a value
// (begin, end, find, at, operator[], the inserts and erases) first makes the
// table this copy's own. Iterators stay valid until the map is next changed.
class PropMap {
 public:
  using key_type = PropTable::key_type;
  using mapped_type = PropTable::mapped_type;
  using value_type = PropTable::value_type;
  using size_type = PropTable::size_type;
  using iterator = PropTable::iterator;
  using const_iterator = PropTable::const_iterator;

  PropMap() = default;
  PropMap(std::initializer_list<value_type> init) : table_(std::make_shared<PropTable>(init)) {}
  explicit PropMap(PropTable table) : table_(std::make_shared<PropTable>(std::move(table))) {}

  // ---- reads: never copy ----
  const PropTable& table() const { return table_ ? *table_ : empty_table(); }
  const_iterator begin() const { return table().begin(); }
  const_iterator end() const { return table().end(); }
  const_iterator cbegin() const { return table().begin(); }
  const_iterator cend() const { return table().end(); }
  size_type size() const { return table_ ? table_->size() : 0; }
  bool empty() const { return size() == 0; }
  size_type bucket_count() const { return table().bucket_count(); }
  PropTable::hasher hash_function() const { return table().hash_function(); }
  template <class K>
  const_iterator find(const K& key) const { return table().find(key); }
  template <class K>
  size_type count(const K& key) const { return table().count(key); }
  template <class K>
  bool contains(const K& key) const { return table().contains(key); }
  template <class K>
  const std::string& at(const K& key) const { return table().at(key); }
  // Do both maps hold one shared table (or are both empty without one)?
  bool shares_table_with(const PropMap& other) const { return table_ == other.table_; }
  // Do both maps hold the same entries in the same iteration order with the
  // same bucket count (one shared table included)? Then every read, and every
  // later change, of either goes alike.
  bool same_layout(const PropMap& other) const;

  // ---- writes: make the table this copy's own first ----
  PropTable& edit();
  iterator begin() { return edit().begin(); }
  iterator end() { return edit().end(); }
  template <class K>
  iterator find(const K& key) { return edit().find(key); }
  template <class K>
  std::string& at(const K& key) { return edit().at(key); }
  template <class K>
  std::string& operator[](K&& key) { return edit()[std::forward<K>(key)]; }
  template <class K, class V>
  std::pair<iterator, bool> insert_or_assign(K&& key, V&& value) {
    return edit().insert_or_assign(std::forward<K>(key), std::forward<V>(value));
  }
  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    return edit().try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
  }
  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) { return edit().emplace(std::forward<Args>(args)...); }
  template <class P>
  std::pair<iterator, bool> insert(P&& pair) { return edit().insert(std::forward<P>(pair)); }
  template <class It>
  void insert(It first, It last) { edit().insert(first, last); }
  size_type erase(std::string_view key);
  iterator erase(const_iterator pos) { return edit().erase(pos); }
  void clear() { table_.reset(); }
  void reserve(size_type n) { edit().reserve(n); }
  void swap(PropMap& other) noexcept { table_.swap(other.table_); }

  friend bool operator==(const PropMap& a, const PropMap& b) {
    return a.table_ == b.table_ || a.table() == b.table();
  }

 private:
  friend class PropInterner;
  static const PropTable& empty_table();

  std::shared_ptr<PropTable> table_;  // null: empty
};

// Borrowed (name, value) pair as handed out by the iterators below.
using PropEntry = std::pair<std::string_view, std::string_view>;

// One element's custom properties (names keep their two leading dashes),
// extending the parent element's set. Never changed once shared.
struct VarSet {
  PropMap map;
  std::shared_ptr<const VarSet> parent;
  // Sets between this one and the chain's end. The cascade folds a chain into
  // one set before it grows past MAX_VAR_CHAIN, so that looking up a name that no
  // set holds costs a bounded walk however deep the document is.
  std::uint32_t depth = 0;
  static constexpr std::uint32_t MAX_VAR_CHAIN = 16;

  // The nearest set's value for `name` (name used unchanged), or nothing.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every name of the chain once, with its nearest value: this set's entries
  // first, then the parent's (names already seen are skipped), and so on.
  std::vector<PropEntry> iter() const;
};

using VarSetRef = std::shared_ptr<const VarSet>;

// The value a custom property takes when it refers to itself (or when its
// substituted value grows beyond the substitution limits): NUL 'g' 'i' NUL.
inline constexpr std::string_view GUARANTEED_INVALID{"\0gi\0", 4};

// The 44 inherited properties, in the order the cascade copies them.
inline constexpr std::array<std::string_view, 44> INHERITED_PROPERTIES = {
    "color",          "font-size",        "font-family",           "line-height",
    "text-align",     "font-weight",      "font-style",            "text-transform",
    "letter-spacing", "white-space",      "list-style-type",       "visibility",
    "direction",      "text-indent",      "word-spacing",          "font-variant",
    "font-stretch",   "list-style-position", "list-style-image",   "list-style",
    "cursor",         "quotes",           "text-shadow",           "word-break",
    "overflow-wrap",  "word-wrap",        "hyphens",               "tab-size",
    "text-align-last", "caption-side",    "empty-cells",           "border-collapse",
    "border-spacing", "orphans",          "widows",                "writing-mode",
    "text-orientation", "font-kerning",   "font-variant-numeric",  "font-feature-settings",
    "text-rendering", "unicode-bidi",     "pointer-events",        "text-decoration-color",
};

bool is_inherited_property(std::string_view name);

struct ComputedStyle {
  // Ordinary properties (longhands, and for many shorthands the shorthand too).
  PropMap props;
  // Custom properties; null is treated as the empty set.
  VarSetRef vars;
  // Identity of `vars` for the var() memo; 0 is the initial empty set.
  std::uint32_t vars_id = 0;
  // Scratch: custom properties of the element's own style attribute, in
  // attribute order. Consumed by var() resolution; empty in finished styles.
  std::vector<std::pair<std::string, std::string>> inline_vars;

  // A name starting with "--" is looked up in `vars` only; any other name in
  // `props` only. No case folding, trimming or default.
  std::optional<std::string_view> get(std::string_view name) const;
  // "display", or "inline" when the style has none.
  std::string_view display() const;
  // Every entry of `props`, then every entry of `vars` (nearest value per name).
  std::vector<PropEntry> iter_all() const;
};

// Hands out one shared table per distinct content: maps that hold the same
// entries in the same iteration order with the same bucket count (so that
// every read, and every later copy-on-write change, sees exactly what it
// would have seen in an unshared copy) end up sharing one table.
class PropInterner {
 public:
  // Makes `map` share the table of an earlier map with identical content, or
  // remembers its table for later maps.
  void intern(PropMap& map);
  // Tables remembered (distinct contents seen).
  std::size_t size() const { return count_; }

 private:
  friend class PropMap;
  static std::uint64_t content_hash(const PropTable& table);
  static bool same_content(const PropTable& a, const PropTable& b);

  std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<PropTable>>, core_base::FxU64Hash> by_hash_;
  std::size_t count_ = 0;
};

namespace next_vars_id {
// A fresh VarSet identity from the per-thread counter; wraps from
// 4294967295 to 1, so 0 (the initial empty set) is never handed out again.
std::uint32_t fresh();
}  // namespace next_vars_id

}  // namespace core_css::cascade
