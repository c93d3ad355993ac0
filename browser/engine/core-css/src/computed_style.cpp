/*
 * Reads and lists computed styles, whose ordinary properties live in reference-counted tables and
 * whose custom properties live in a chain of variable sets. Several maps can point at one table,
 * so changes go through edit(), which detaches a shared table first. The interner points maps with
 * equal content at one table, after which same_layout can settle on a pointer comparison.
 */
#include "core_css/computed_style.h"

#include <algorithm>

namespace core_css::cascade {

std::optional<std::string_view> VarSet::get(std::string_view name) const {
  for (const VarSet* s = this; s != nullptr; s = s->parent.get()) {
    auto it = s->map.find(name);
    if (it != s->map.end()) return std::string_view(it->second);
  }
  return std::nullopt;
}

std::vector<PropEntry> VarSet::iter() const {
  std::vector<PropEntry> out;
  core_base::FxStringSet seen_names;
  bool first = true;
  for (const VarSet* s = this; s != nullptr; s = s->parent.get()) {
    for (const auto& [k, v] : s->map) {
      // The nearest set's names cannot repeat within itself: skip the lookup.
      if (!first && seen_names.count(std::string_view(k)) != 0) continue;
      out.emplace_back(k, v);
    }
    // Names are recorded only when another set follows; the last set in the chain has nothing left
    // to hide.
    if (s->parent) {
      for (const auto& [k, v] : s->map) seen_names.insert(k);
    }
    first = false;
  }
  return out;
}

const PropTable& PropMap::empty_table() {
  static const PropTable EMPTY;
  return EMPTY;
}

PropTable& PropMap::edit() {
  if (!table_) {
    table_ = std::make_shared<PropTable>();
  } else if (table_.use_count() > 1) {
    // Another holder still reads the old table, so the change goes to a private copy.
    table_ = std::make_shared<PropTable>(*table_);
  }
  return *table_;
}

PropMap::size_type PropMap::erase(std::string_view key) {
  // A missing key returns before edit(), which could otherwise copy a shared table for nothing.
  if (!table_ || table_->find(key) == table_->end()) return 0;
  PropTable& own = edit();
  // edit() may have replaced the table, so the key is looked up again in the one now owned.
  own.erase(own.find(key));
  return 1;
}

std::uint64_t PropInterner::content_hash(const PropTable& table) {
  core_base::FxHasher h;
  // The bucket count affects iteration order and same_content compares it, so it belongs in the
  // hash.
  h.write_usize(table.bucket_count());
  for (const auto& [name, value] : table) {
    h.write_str(name);
    h.write_str(value);
  }
  return h.finish();
}

bool PropInterner::same_content(const PropTable& a, const PropTable& b) {
  if (a.size() != b.size() || a.bucket_count() != b.bucket_count()) return false;
  // Same entries in the same order: a copy of either reads and changes alike.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool PropMap::same_layout(const PropMap& other) const {
  return table_ == other.table_ || PropInterner::same_content(table(), other.table());
}

void PropInterner::intern(PropMap& map) {
  if (!map.table_) return;
  auto& bucket = by_hash_[content_hash(*map.table_)];
  for (const auto& table : bucket) {
    if (table == map.table_) return;
    if (same_content(*table, *map.table_)) {
      map.table_ = table;
      return;
    }
  }
  // The bucket's own reference makes a later edit() of this map copy, so the interned table keeps
  // the content it was hashed by.
  bucket.push_back(map.table_);
  ++count_;
}

bool is_inherited_property(std::string_view name) {
  for (std::string_view p : INHERITED_PROPERTIES) {
    if (p == name) return true;
  }
  return false;
}

std::optional<std::string_view> ComputedStyle::get(std::string_view name) const {
  if (name.size() >= 2 && name[0] == '-' && name[1] == '-') {
    if (!vars) return std::nullopt;
    return vars->get(name);
  }
  auto it = props.find(name);
  if (it == props.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string_view ComputedStyle::display() const {
  auto it = props.find(std::string_view("display"));
  if (it == props.end()) return "inline";
  return it->second;
}

std::vector<PropEntry> ComputedStyle::iter_all() const {
  std::vector<PropEntry> out;
  out.reserve(props.size());
  for (const auto& [k, v] : props) {
    if (!k.starts_with("-tolvar-")) out.emplace_back(k, v);  // the cascade's own bookkeeping
  }
  if (vars) {
    auto vs = vars->iter();
    out.insert(out.end(), vs.begin(), vs.end());
  }
  return out;
}

namespace next_vars_id {
namespace {
thread_local std::uint32_t NEXT = 0;
}
// Ids are counted per thread, so two threads can return the same one; 0 is never returned.
std::uint32_t fresh() {
  NEXT += 1;  // unsigned: wraps to 0 after 4294967295
  if (NEXT == 0) NEXT = 1;
  return NEXT;
}
}  // namespace next_vars_id

}  // namespace core_css::cascade
