#pragma once
// Lexical scopes of running script. A scope holds its bindings, an optional
// with-object and a link to its parent; every scope counts one hop, so the depth
// of a binding is the number of parent links from the current scope.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/fx_hash.h"
#include "core_js/values/value_repr.h"

namespace core_js::env {

using value_repr::EnvRc;
using value_repr::Value;

// The bindings of one scope in the order they were made. Most scopes hold a few
// names, for which a search of a flat list beats hashing and costs one
// allocation per scope; a scope that grows past INDEXED_FROM names also keeps an
// open-addressing index of its list. Names are never removed, only replaced.
class Bindings {
 public:
  using value_type = std::pair<std::string, Value>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;
  static constexpr std::size_t INDEXED_FROM = 16;

  Bindings() = default;
  Bindings(const Bindings&) = default;
  // A list moved from is left empty and without a layout.
  Bindings(Bindings&& o) noexcept
      : entries_(std::move(o.entries_)),
        index_(std::move(o.index_)),
        layout_(std::exchange(o.layout_, 0)),
        layout_size_(std::exchange(o.layout_size_, 0)) {
    o.entries_.clear();
    o.index_.clear();
  }
  Bindings& operator=(const Bindings&) = default;
  Bindings& operator=(Bindings&& o) noexcept {
    Bindings moved(std::move(o));
    swap(moved);
    return *this;
  }
  // A short list's storage goes back to the thread's pool (see reserve).
  ~Bindings() {
    if (entries_.capacity() != 0 && entries_.capacity() <= POOLED_UP_TO) recycle(entries_);
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Room for n bindings; an empty list of a few takes storage a dead scope left
  // in the thread's pool, so that a call's scope does not allocate it anew.
  void reserve(std::size_t n) {
    if (entries_.capacity() == 0 && n <= POOLED_UP_TO) reuse(entries_);
    entries_.reserve(n);
  }

  iterator find(std::string_view name) { return entries_.begin() + static_cast<std::ptrdiff_t>(position(name)); }
  const_iterator find(std::string_view name) const {
    return entries_.begin() + static_cast<std::ptrdiff_t>(position(name));
  }
  bool contains(std::string_view name) const { return position(name) != entries_.size(); }

  // Sets the binding, making it when absent; true when it was made.
  std::pair<iterator, bool> insert_or_assign(std::string_view name, Value v) {
    const std::size_t at = position(name);
    if (at != entries_.size()) {
      entries_[at].second = std::move(v);
      return {entries_.begin() + static_cast<std::ptrdiff_t>(at), false};
    }
    return {append(std::string(name), std::move(v)), true};
  }
  std::pair<iterator, bool> insert_or_assign(std::string&& name, Value v) {
    const std::size_t at = position(name);
    if (at != entries_.size()) {
      entries_[at].second = std::move(v);
      return {entries_.begin() + static_cast<std::ptrdiff_t>(at), false};
    }
    return {append(std::move(name), std::move(v)), true};
  }
  std::pair<iterator, bool> insert_or_assign(const char* name, Value v) {
    return insert_or_assign(std::string_view(name), std::move(v));
  }
  // Sets the binding, making it when absent, trying position `hint` (1 +
  // position, 0 none) before a search; `hint` becomes the binding's position.
  void assign_hinted(std::string_view name, Value v, std::uint16_t& hint) {
    if (hint != 0 && hint <= entries_.size()) {
      value_type& e = entries_[hint - 1];
      if (e.first.size() == name.size() && same_name(e.first.data(), name.data(), name.size())) {
        e.second = std::move(v);
        return;
      }
    }
    assign_unhinted(name, std::move(v), hint);
  }
  // The value at position `hint` (1 + position) when it holds `name`, else null.
  [[gnu::always_inline]] Value* at_hint(std::string_view name, std::uint16_t hint) {
    if (hint == 0 || hint > entries_.size()) return nullptr;
    value_type& e = entries_[hint - 1];
    if (e.first.size() != name.size() || !same_name(e.first.data(), name.data(), name.size())) return nullptr;
    return &e.second;
  }
  // Makes the binding only when absent.
  std::pair<iterator, bool> emplace(std::string_view name, Value v) {
    const std::size_t at = position(name);
    if (at != entries_.size()) return {entries_.begin() + static_cast<std::ptrdiff_t>(at), false};
    return {append(std::string(name), std::move(v)), true};
  }
  Value& operator[](std::string_view name) { return emplace(name, Value()).first->second; }
  // The value of the name, trying position `hint` (1 + position, 0 none) before a
  // search; `hint` becomes the position found. Null when absent.
  [[gnu::always_inline]] const Value* find_hinted(std::string_view name, std::uint16_t& hint) const {
    if (hint != 0 && hint <= entries_.size()) {
      const std::string& k = entries_[hint - 1].first;
      if (k.size() == name.size() && same_name(k.data(), name.data(), name.size())) return &entries_[hint - 1].second;
    }
    const std::size_t at = position(name);
    if (at == entries_.size()) return nullptr;
    if (at < 0xffff) hint = static_cast<std::uint16_t>(at + 1);
    return &entries_[at].second;
  }
  [[gnu::always_inline]] Value* find_hinted(std::string_view name, std::uint16_t& hint) {
    return const_cast<Value*>(std::as_const(*this).find_hinted(name, hint));
  }
  // Sets the binding at position `at` to `name`: in place when that position
  // already holds the name (a recycled scope of the same function), else the list
  // is cut to `at` and the binding appended. For lists built in order from
  // position 0 with distinct names.
  void rebind(std::size_t at, std::string_view name, Value v) {
    if (at < entries_.size()) {
      const std::string& k = entries_[at].first;
      if (k.size() == name.size() && same_name(k.data(), name.data(), name.size())) {
        entries_[at].second = std::move(v);
        return;
      }
      truncate(at);
    }
    append(std::string(name), std::move(v));
  }
  // Binds `names` to `args` in order from position 0 (undefined past the
  // arguments) and keeps only those bindings: rebind for each name, then
  // truncate. A recycled list that already holds exactly these names in order
  // only gets its values set. For distinct names.
  [[gnu::always_inline]] void bind_in_order(const std::vector<std::string>& names, std::span<const Value> args) {
    const std::size_t n = names.size();
    if (entries_.size() >= n && holds_names(names)) [[likely]] {
      if (entries_.capacity() == 0) reserve(n + 3);
      for (std::size_t i = 0; i < n; ++i) entries_[i].second = i < args.size() ? args[i] : Value();
      truncate(n);
      return;
    }
    bind_in_order_slow(names, args);
  }
  // Binds the names of a call's scope in order from position 0: the `given` names
  // from position `first` to `args` (undefined past the arguments), the others to
  // undefined; keeps only those bindings. `layout` (not 0) identifies the list of names, which are
  // distinct and never change: a list last bound with the same layout holds them
  // already and only gets its values set.
  [[gnu::always_inline]] void bind_layout(std::uint64_t layout, const std::vector<std::string>& names,
                                          std::size_t first, std::size_t given, std::span<const Value> args) {
    const std::size_t n = names.size();
    if (layout_ == layout && entries_.size() >= n) [[likely]] {
      const std::size_t bound = std::min(given, args.size());
      for (std::size_t i = 0; i < first; ++i) entries_[i].second = Value();
      for (std::size_t i = 0; i < bound; ++i) entries_[first + i].second = args[i];
      for (std::size_t i = first + bound; i < n; ++i) entries_[i].second = Value();
      truncate(n);
      return;
    }
    bind_layout_slow(layout, names, first, given, args);
  }
  // The value at position `at`, which exists.
  Value& value_at(std::size_t at) { return entries_[at].second; }
  // Keeps the first n bindings.
  [[gnu::always_inline]] void truncate(std::size_t n) {
    if (n < entries_.size()) cut_to(n);
  }
  // Sets every value to undefined, keeping the names.
  void release_values() {
    for (auto& e : entries_) e.second = Value();
  }
  bool indexed() const { return !index_.empty(); }
  // The layout bind_layout last gave the list and that still holds, else 0.
  std::uint64_t layout() const { return layout_; }
  void swap(Bindings& o) noexcept {
    entries_.swap(o.entries_);
    index_.swap(o.index_);
    std::swap(layout_, o.layout_);
    std::swap(layout_size_, o.layout_size_);
  }

 private:
  void cut_to(std::size_t n) {
    if (n < layout_size_) layout_ = 0;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(n), entries_.end());
    if (!index_.empty()) {
      index_.assign(index_.size(), 0);
      for (std::size_t i = 0; i < entries_.size(); ++i) index_entry(i);
    }
  }
  // The position of the name in the list, or size() when absent.
  std::size_t position(std::string_view name) const {
    if (!index_.empty()) return indexed_position(name);
    const std::size_t n = entries_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& k = entries_[i].first;
      if (k.size() == name.size() && same_name(k.data(), name.data(), name.size())) return i;
    }
    return n;
  }
  // Names are short: compared in line a word at a time, the last word of each
  // size overlapping the one before it (a call of memcmp or a loop of bytes
  // costs more).
  [[gnu::always_inline]] static bool same_name(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
      for (std::size_t i = 0; i + 8 < n; i += 8)
        if (load<std::uint64_t>(a + i) != load<std::uint64_t>(b + i)) return false;
      return load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
    }
    if (n >= 4) return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
                       load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
    if (n >= 2) return load<std::uint16_t>(a) == load<std::uint16_t>(b) &&
                       load<std::uint16_t>(a + n - 2) == load<std::uint16_t>(b + n - 2);
    return n == 0 || *a == *b;
  }
  template <typename W>
  static W load(const char* p) {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  // Whether the list starts with `names`, in order.
  bool holds_names(const std::vector<std::string>& names) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& k = entries_[i].first;
      if (k.size() != names[i].size() || !same_name(k.data(), names[i].data(), k.size())) return false;
    }
    return true;
  }
  void bind_in_order_slow(const std::vector<std::string>& names, std::span<const Value> args);
  void bind_layout_slow(std::uint64_t layout, const std::vector<std::string>& names, std::size_t first,
                        std::size_t given, std::span<const Value> args);
  void assign_unhinted(std::string_view name, Value v, std::uint16_t& hint);
  // Room for the bindings of a call scope up to INDEXED_FROM names and the
  // three bind_layout adds.
  static constexpr std::size_t POOLED_UP_TO = INDEXED_FROM + 3;
  static void recycle(std::vector<value_type>& entries);
  static void reuse(std::vector<value_type>& entries);
  static void reuse_named(std::vector<value_type>& entries);
  std::size_t indexed_position(std::string_view name) const;
  iterator append(std::string&& name, Value v);
  void index_entry(std::size_t at);

  std::vector<value_type> entries_;
  // Slots of entry positions + 1 (0 empty), a power of two at least twice the
  // entries; empty below INDEXED_FROM entries.
  std::vector<std::uint32_t> index_;
  // The layout the list's first layout_size_ names are (bind_layout), 0 none.
  // Only cutting the list below them changes those names, which clears it.
  std::uint64_t layout_ = 0;
  std::size_t layout_size_ = 0;
};

// The scope-cache switch: on unless TOLVAR_NO_SCOPE_IC is set (to any value, even
// empty). Read once per process; with it off, the interpreter resolves every name.
bool scope_ic_enabled();

class Env {
 public:
  Env(EnvRc parent, bool function_scope) : parent(std::move(parent)), is_function_scope(function_scope) {}
  Env(Value with_object, EnvRc parent)
      : with_object(std::in_place, std::move(with_object)), parent(std::move(parent)), is_function_scope(false) {}

  // Set when the scope is made, never changed afterwards.
  std::optional<Value> with_object;
  // Read and written only through the scope handle's borrow()/borrow_mut().
  Bindings bindings;
  EnvRc parent;  // empty for the root
  bool is_function_scope;

  static EnvRc root();
  static EnvRc child(const EnvRc& parent, bool function_scope);
  static EnvRc with_child(const EnvRc& parent, Value object);
  // A function scope under `parent`: a scope that recycle_function_scope kept, when
  // there is one, with its binding names still in place (see Bindings::rebind) and
  // every value undefined; else a new empty one.
  // A kept scope whose bindings have `layout` (Bindings::bind_layout) is taken first.
  static EnvRc function_child(const EnvRc& parent, std::uint64_t layout = 0);
  // Keeps a function scope that nothing else holds for function_child: its values
  // and its parent are released now, as if it had died. `scope` is left empty
  // either way.
  static void recycle_function_scope(EnvRc& scope);
  // Moves `scope` from the block scopes a return leaves to the function scope
  // below them, letting each block go; stops at a with-scope or at a block that
  // something else holds, which the chain keeps anyway.
  static void leave_blocks(EnvRc& scope);

  // The nearest binding of the name; with-objects are ignored.
  static std::optional<Value> lookup(const EnvRc& scope, std::string_view name);
  // As lookup, but a scope's with-object is asked first.
  static std::optional<Value> lookup_dyn(const EnvRc& scope, std::string_view name);
  // Writes the nearest with-object that provides the name or the nearest binding.
  static bool assign_dyn(const EnvRc& scope, std::string_view name, Value value);
  static std::optional<std::pair<std::uint32_t, Value>> resolve_depth(const EnvRc& scope, std::string_view name);
  static std::optional<Value> get_at_depth(const EnvRc& scope, std::uint32_t depth, std::string_view name);
  // Never creates a binding.
  static bool set_at_depth(const EnvRc& scope, std::uint32_t depth, std::string_view name, Value value);
  // get_at_depth and set_at_depth with a position hint (Bindings::find_hinted).
  static std::optional<Value> get_at_depth_hinted(const EnvRc& scope, std::uint32_t depth, std::string_view name,
                                                  std::uint16_t& hint);
  static bool set_at_depth_hinted(const EnvRc& scope, std::uint32_t depth, std::string_view name, const Value& value,
                                  std::uint16_t& hint);
  static std::pair<bool, std::uint32_t> assign_with_depth(const EnvRc& scope, std::string_view name, Value value);
};

}  // namespace core_js::env

namespace core_js::value_repr {
template <>
struct RcTraits<env::Env> {
  static constexpr bool tracked = true;
  static void trace(env::Env& e, Tracer& t) {
    if (e.with_object) t.value(*e.with_object);
    for (const auto& [name, v] : e.bindings) t.value(v);
    if (e.parent) t.box(e.parent.header());
  }
  static void clear(env::Env& e) {
    env::Bindings dead;
    dead.swap(e.bindings);
    std::optional<Value> w = std::move(e.with_object);
    e.with_object.reset();
    EnvRc p = std::move(e.parent);
  }
};
}  // namespace core_js::value_repr

namespace core_js::env {

// Scopes kept for reuse after their call or block ended, each emptied as if it
// had died, so that the next call or block reuses the box, its binding list and
// (for a function scope) the names in it. Up to N are kept.
template <std::size_t N>
struct ScopeStack {
  EnvRc scopes[N];
  std::size_t count = 0;

  // The most bindings of a scope that is kept: those of a list without an index.
  static constexpr std::size_t MAX_BINDINGS = Bindings::INDEXED_FROM - 1;
  // Whether `scope` can be kept: nothing but its one holder refers to it (no
  // other strong or weak reference, not borrowed), it is a function scope (or a
  // block when `function_scope` is false), has no with-object and at most
  // MAX_BINDINGS bindings (none indexed: an index would be rebuilt whenever a
  // call of another function cuts the list); and there is room.
  [[gnu::always_inline]] bool can_keep(const EnvRc& scope, bool function_scope) const {
    const value_repr::RcHeader* h = scope.header();
    if (count == N || !h || h->strong != 1 || h->weak != 1 || h->borrows != 0) return false;
    const Env& e = scope.frozen();
    return e.is_function_scope == function_scope && !e.with_object && e.bindings.size() <= MAX_BINDINGS &&
           !e.bindings.indexed();
  }
  // Keeps `scope`, which can_keep accepted: a function scope's values and a
  // block's bindings are released, and its parent, after it is stored.
  [[gnu::always_inline]] void keep(EnvRc&& scope) {
    EnvRc parent;
    {
      auto b = scope.borrow_mut();
      if (b->is_function_scope) {
        b->bindings.release_values();
      } else {
        b->bindings.truncate(0);
      }
      parent = std::move(b->parent);
    }
    scopes[count++] = std::move(scope);
  }
  // A kept scope, placed under `parent`: the last one kept whose bindings have
  // `layout` (not 0) when there is one, else the last one kept; empty when none is
  // kept. A scope with the layout needs only its values set.
  [[gnu::always_inline]] EnvRc take(const EnvRc& parent, std::uint64_t layout = 0) {
    if (count == 0) return EnvRc();
    if (layout != 0 && scopes[count - 1].frozen().bindings.layout() != layout) {
      for (std::size_t i = count - 1; i-- > 0;) {
        if (scopes[i].frozen().bindings.layout() == layout) {
          std::swap(scopes[i], scopes[count - 1]);
          break;
        }
      }
    }
    EnvRc scope = std::move(scopes[--count]);
    scope.borrow_mut()->parent = parent;
    return scope;
  }
  void clear() {
    while (count > 0) scopes[--count] = EnvRc();
  }
};

}  // namespace core_js::env
