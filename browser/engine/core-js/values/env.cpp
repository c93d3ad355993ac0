#include "core_js/values/env.h"

#include "core_js/values/vm.h"

namespace core_js::env {

namespace {
// Storage of short binding lists whose scopes died, each empty. Scopes that die
// while the thread ends, after the pool itself, free theirs as usual.
constexpr std::size_t POOL_SIZE = 64;
thread_local bool POOL_GONE = false;
struct Pool {
  std::vector<std::vector<Bindings::value_type>> lists;
  ~Pool() { POOL_GONE = true; }
};
thread_local Pool POOL;
}  // namespace

// A dead scope's list goes to the pool with its values released and its names
// kept: a call scope made next from it (bind_layout) compares those names with
// its own and keeps the ones that match instead of making them anew. A list
// the pool has no room for is freed by its owner as usual.
void Bindings::recycle(std::vector<value_type>& entries) {
  if (POOL_GONE || POOL.lists.size() >= POOL_SIZE) return;
  // Releasing a value may end other scopes, which recycle theirs meanwhile.
  for (value_type& e : entries) e.second = Value();
  auto& lists = POOL.lists;
  if (POOL_GONE || lists.size() >= POOL_SIZE) return;
  if (lists.capacity() == 0) lists.reserve(POOL_SIZE);
  lists.push_back(std::move(entries));
}

void Bindings::reuse(std::vector<value_type>& entries) {
  reuse_named(entries);
  entries.clear();
}

// A pooled list as it was left: the names of its dead scope, bound to undefined.
void Bindings::reuse_named(std::vector<value_type>& entries) {
  if (POOL_GONE) return;
  auto& lists = POOL.lists;
  if (lists.empty()) return;
  entries = std::move(lists.back());
  lists.pop_back();
}

std::size_t Bindings::indexed_position(std::string_view name) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = core_base::FxHasher::hash_str(name) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t e = index_[slot];
    if (e == 0) return entries_.size();
    if (entries_[e - 1].first == name) return e - 1;
  }
}

void Bindings::index_entry(std::size_t at) {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = core_base::FxHasher::hash_str(entries_[at].first) & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = static_cast<std::uint32_t>(at + 1);
}

Bindings::iterator Bindings::append(std::string&& name, Value v) {
  entries_.emplace_back(std::move(name), std::move(v));
  const std::size_t n = entries_.size();
  if (n >= INDEXED_FROM && index_.size() < 2 * n) {
    std::size_t cap = 64;
    while (cap < 4 * n) cap *= 2;
    index_.assign(cap, 0);
    for (std::size_t i = 0; i < n; ++i) index_entry(i);
  } else if (!index_.empty()) {
    index_entry(n - 1);
  }
  return entries_.end() - 1;
}

// A declaration's search: mostly past other names, so compared eight bytes at a
// time; a new name is appended.
void Bindings::assign_unhinted(std::string_view name, Value v, std::uint16_t& hint) {
  std::size_t at = entries_.size();
  if (!index_.empty()) {
    at = indexed_position(name);
  } else {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (value_repr::same_text(entries_[i].first, name)) {
        at = i;
        break;
      }
    }
  }
  if (at != entries_.size()) entries_[at].second = std::move(v);
  else append(std::string(name), std::move(v));
  hint = at < 0xffff ? static_cast<std::uint16_t>(at + 1) : 0;
}

void Bindings::bind_in_order_slow(const std::vector<std::string>& names, std::span<const Value> args) {
  const std::size_t n = names.size();
  reserve(n + 3);
  for (std::size_t i = 0; i < n; ++i) rebind(i, names[i], i < args.size() ? args[i] : Value());
  truncate(n);
}

// A list without an index takes the layout's names over the ones it holds (a
// scope another function left), without making each binding anew.
void Bindings::bind_layout_slow(std::uint64_t layout, const std::vector<std::string>& names, std::size_t first,
                                std::size_t given, std::span<const Value> args) {
  const std::size_t n = names.size();
  auto value = [&](std::size_t i) {
    const std::size_t arg = i - first;  // wraps for the names before `first`
    return arg < given && arg < args.size() ? args[arg] : Value();
  };
  if (index_.empty() && n < INDEXED_FROM) {
    // A new scope takes a dead one's list with its names (see recycle). One
    // allocation for the whole layout: a recycled list of another function
    // may hold less room than this one needs (growing it entry by entry moves
    // every name each time).
    if (entries_.capacity() == 0 && n + 3 <= POOLED_UP_TO) reuse_named(entries_);
    if (entries_.capacity() < n) reserve(n + 3);
    const std::size_t held = std::min(n, entries_.size());
    for (std::size_t i = 0; i < held; ++i) {
      value_type& e = entries_[i];
      if (e.first.size() != names[i].size() || !same_name(e.first.data(), names[i].data(), e.first.size()))
        e.first.assign(names[i]);
      e.second = value(i);
    }
    for (std::size_t i = held; i < n; ++i) entries_.emplace_back(names[i], value(i));
    truncate(n);
    layout_ = layout;
    layout_size_ = n;
    return;
  }
  reserve(n + 3);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t arg = i - first;  // wraps for the names before `first`
    rebind(i, names[i], arg < given && arg < args.size() ? args[arg] : Value());
  }
  truncate(n);
  layout_ = layout;
  layout_size_ = n;
}

namespace {

// The binding of `name` in this one scope, as a new reference.
std::optional<Value> own_binding(const EnvRc& scope, std::string_view name) {
  auto b = scope.borrow();
  auto it = b->bindings.find(name);
  if (it == b->bindings.end()) return std::nullopt;
  return it->second;
}

// Replaces the binding of `name` in this one scope when it exists. The old value is
// released after the scope is let go.
bool replace_binding(const EnvRc& scope, std::string_view name, Value& value) {
  Value old;
  {
    auto b = scope.borrow_mut();
    auto it = b->bindings.find(name);
    if (it == b->bindings.end()) return false;
    old = std::exchange(it->second, std::move(value));
  }
  return true;
}

const EnvRc& parent_of(const EnvRc& scope) { return scope.frozen().parent; }

}  // namespace

EnvRc Env::root() { return EnvRc::make(EnvRc(), true); }

EnvRc Env::child(const EnvRc& parent, bool function_scope) {
  return EnvRc::make(parent, function_scope);
}

EnvRc Env::with_child(const EnvRc& parent, Value object) {
  return EnvRc::make(std::move(object), parent);
}

namespace {
// Function scopes whose call returned while nothing else held them, for
// function_child.
thread_local bool SCOPE_POOL_GONE = false;
struct ScopePool : ScopeStack<16> {
  ~ScopePool() {
    SCOPE_POOL_GONE = true;
    clear();
  }
};
thread_local ScopePool SCOPE_POOL;
}  // namespace

EnvRc Env::function_child(const EnvRc& parent, std::uint64_t layout) {
  if (!SCOPE_POOL_GONE) {
    if (EnvRc scope = SCOPE_POOL.take(parent, layout)) return scope;
  }
  return EnvRc::make(parent, true);
}

void Env::recycle_function_scope(EnvRc& scope) {
  if (!scope) return;
  if (!scope.frozen().is_function_scope) leave_blocks(scope);
  if (!SCOPE_POOL_GONE && SCOPE_POOL.can_keep(scope, true)) {
    SCOPE_POOL.keep(std::move(scope));
    return;
  }
  scope = EnvRc();
}

void Env::leave_blocks(EnvRc& scope) {
  while (scope) {
    const value_repr::RcHeader* h = scope.header();
    const Env& e = scope.frozen();
    if (e.is_function_scope || e.with_object || h->strong != 1 || h->weak != 1 || h->borrows != 0) return;
    EnvRc parent = e.parent;
    scope = std::move(parent);
  }
}

std::optional<Value> Env::lookup(const EnvRc& scope, std::string_view name) {
  for (const EnvRc* s = &scope; *s; s = &parent_of(*s)) {
    if (auto v = own_binding(*s, name)) return v;
  }
  return std::nullopt;
}

std::optional<Value> Env::lookup_dyn(const EnvRc& scope, std::string_view name) {
  for (const EnvRc* s = &scope; *s; s = &parent_of(*s)) {
    if (const auto& w = s->frozen().with_object) {
      if (auto v = vm::with_scope_get(*w, name)) return v;
    }
    if (auto v = own_binding(*s, name)) return v;
  }
  return std::nullopt;
}

bool Env::assign_dyn(const EnvRc& scope, std::string_view name, Value value) {
  for (const EnvRc* s = &scope; *s; s = &parent_of(*s)) {
    if (const auto& w = s->frozen().with_object) {
      if (vm::with_scope_get(*w, name)) return vm::with_scope_set(*w, name, std::move(value));
    }
    if (replace_binding(*s, name, value)) return true;
  }
  return false;
}

std::optional<std::pair<std::uint32_t, Value>> Env::resolve_depth(const EnvRc& scope, std::string_view name) {
  std::uint32_t depth = 0;
  for (const EnvRc* s = &scope; *s; s = &parent_of(*s), ++depth) {
    if (auto v = own_binding(*s, name)) return std::pair<std::uint32_t, Value>(depth, std::move(*v));
  }
  return std::nullopt;
}

namespace {
const EnvRc* scope_at(const EnvRc& scope, std::uint32_t depth) {
  const EnvRc* s = &scope;
  for (std::uint32_t i = 0; i < depth && *s; ++i) s = &parent_of(*s);
  return *s ? s : nullptr;
}
}  // namespace

std::optional<Value> Env::get_at_depth(const EnvRc& scope, std::uint32_t depth, std::string_view name) {
  const EnvRc* s = scope_at(scope, depth);
  if (!s) return std::nullopt;
  return own_binding(*s, name);
}

bool Env::set_at_depth(const EnvRc& scope, std::uint32_t depth, std::string_view name, Value value) {
  const EnvRc* s = scope_at(scope, depth);
  return s && replace_binding(*s, name, value);
}

std::optional<Value> Env::get_at_depth_hinted(const EnvRc& scope, std::uint32_t depth, std::string_view name,
                                              std::uint16_t& hint) {
  const EnvRc* s = scope_at(scope, depth);
  if (!s) return std::nullopt;
  auto b = s->borrow();
  if (const Value* v = b->bindings.find_hinted(name, hint)) return *v;
  return std::nullopt;
}

bool Env::set_at_depth_hinted(const EnvRc& scope, std::uint32_t depth, std::string_view name, const Value& value,
                              std::uint16_t& hint) {
  const EnvRc* s = scope_at(scope, depth);
  if (!s) return false;
  Value old = value;
  {
    auto b = s->borrow_mut();
    Value* slot = b->bindings.find_hinted(name, hint);
    if (!slot) return false;
    std::swap(*slot, old);
  }
  return true;
}

std::pair<bool, std::uint32_t> Env::assign_with_depth(const EnvRc& scope, std::string_view name, Value value) {
  std::uint32_t depth = 0;
  for (const EnvRc* s = &scope; *s; s = &parent_of(*s), ++depth) {
    if (replace_binding(*s, name, value)) return {true, depth};
  }
  return {false, depth};
}

}  // namespace core_js::env
