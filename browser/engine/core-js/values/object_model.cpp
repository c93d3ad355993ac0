// The object model: ordered property lists, reserved keys and their readers.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <unordered_map>

#include "core_js/values/vm.h"
#include "core_js/values/array_props.h"
#include "core_js/values/hooks.h"
#include "core_js/values/interface_prototypes.h"
#include "object_model_internal.h"

namespace core_js::vm {

namespace lay = value_layout;

thread_local constinit bool ANY_ACCESSOR_ON_THREAD = false;
thread_local constinit std::uint32_t IC_EPOCH_OF_THREAD = 1;
thread_local constinit std::uint64_t ACCESSOR_NAME_FILTER[ACCESSOR_NAME_BITS / 64] = {};
thread_local constinit bool ANY_READ_ONLY_ON_THREAD = false;

namespace {

thread_local VmThreadState STATE;
constexpr std::size_t ACCESSOR_BUCKETS = 1024;
// A filter in front of ACCESSOR_OBJECTS, one bit per hash of a registered
// list's address: cached reads ask about every object they read, and most are
// answered by a clear bit, without the set lookup.
constexpr std::size_t ACCESSOR_FILTER_BITS = 1 << 14;
thread_local std::uint64_t ACCESSOR_FILTER[ACCESSOR_FILTER_BITS / 64] = {};
std::size_t accessor_filter_bit(const PropList* list) {
  const auto a = reinterpret_cast<std::uintptr_t>(list);
  return static_cast<std::size_t>(((a >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - 14));
}
// The registry entry of each BuiltinProto kind, none until it is registered.
// Member reads of primitives, arrays and functions look here on every read, so
// it is a plain per-thread array (no initialisation check on each access).
thread_local const BuiltinPrototype* KIND_ENTRY[5] = {};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view mapped_key(std::string_view key) {
  return same_text(key, "__proto__") ? std::string_view("__proto_override__") : key;
}

// ---------------------------------------------------------------------------
// Key indexes of long property lists: an open-addressed table of (hash, position)
// per list, in a per-thread map by the list's address. A list drops its entry
// whenever it removes, inserts or replaces entries and when it ends (value_repr.h);
// entries appended since the last use are taken in at the next one. A list
// whose storage, length or last indexed key no longer matches is indexed anew.
struct KeyIndex {
  const Prop* data = nullptr;
  std::size_t synced = 0;         // entries [0, synced) are in the table
  const void* last_key = nullptr; // the key text of entry synced - 1
  std::vector<std::uint64_t> slots;  // (hash >> 32) << 32 | (position + 1); 0 is empty
  std::size_t internal_keys = 0;  // distinct keys starting "__"
};

struct KeyIndexes {
  std::unordered_map<const PropList*, KeyIndex> by_list;
  ~KeyIndexes();
};
thread_local KeyIndexes KEY_INDEXES;
// False once this thread's table is gone (lists ended later must not use it).
thread_local bool KEY_INDEXES_OPEN = true;

KeyIndexes::~KeyIndexes() {
  PropList::PROP_INDEXES_LIVE.fetch_sub(static_cast<std::uint32_t>(by_list.size()), std::memory_order_relaxed);
  KEY_INDEXES_OPEN = false;
}

// The hash of the text `head` + `tail` (the index hashes whole keys; a marker
// key is looked up by its two parts).
std::uint64_t key_hash(std::string_view head, std::string_view tail = {}) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : head) h = (h ^ c) * 0x100000001b3ull;
  for (unsigned char c : tail) h = (h ^ c) * 0x100000001b3ull;
  return h ^ (h >> 29);
}

void index_add(KeyIndex& ix, const PropList& list, std::size_t pos) {
  const std::string_view key = list[pos].first.view();
  const std::uint64_t h = key_hash(key);
  const std::size_t mask = ix.slots.size() - 1;
  for (std::size_t s = h & mask;; s = (s + 1) & mask) {
    const std::uint64_t e = ix.slots[s];
    if (e == 0) {
      ix.slots[s] = (h >> 32) << 32 | (pos + 1);
      if (key.starts_with("__")) ++ix.internal_keys;
      return;
    }
    // A repeated key keeps its first position, as a scan finds it first.
    if ((e >> 32) == (h >> 32) && list[(e & 0xffffffffu) - 1].first.view() == key) return;
  }
}

void index_rebuild(KeyIndex& ix, const PropList& list) {
  std::size_t cap = 64;
  while (cap < list.size() * 2 + 2) cap *= 2;
  ix.slots.assign(cap, 0);
  ix.internal_keys = 0;
  for (std::size_t i = 0; i < list.size(); ++i) index_add(ix, list, i);
}

const KeyIndex& synced_index(const PropList& list) {
  auto [it, made] = KEY_INDEXES.by_list.try_emplace(&list);
  KeyIndex& ix = it->second;
  if (made) PropList::PROP_INDEXES_LIVE.fetch_add(1, std::memory_order_relaxed);
  const std::size_t n = list.size();
  if (made || ix.data != list.data() || ix.synced > n ||
      (ix.synced > 0 && list[ix.synced - 1].first.id() != ix.last_key) || n * 2 + 2 > ix.slots.size()) {
    index_rebuild(ix, list);
  } else {
    for (std::size_t i = ix.synced; i < n; ++i) index_add(ix, list, i);
  }
  ix.data = list.data();
  ix.synced = n;
  ix.last_key = n > 0 ? list[n - 1].first.id() : nullptr;
  return ix;
}

constexpr std::size_t NO_KEY = ~std::size_t{0};
// Shorter lists are scanned: a short scan beats the table lookup.
constexpr std::size_t INDEX_FROM = KEY_INDEX_FROM;

// The position of `prefix` + `name` in a list of INDEX_FROM entries or more (its
// first), NO_KEY when absent. The joined text is hashed and compared in its two
// parts.
std::size_t indexed_position(const PropList& list, std::string_view prefix, std::string_view name) {
  const KeyIndex& ix = synced_index(list);
  const std::uint64_t h = key_hash(prefix, name);
  const std::size_t mask = ix.slots.size() - 1;
  for (std::size_t s = h & mask;; s = (s + 1) & mask) {
    const std::uint64_t e = ix.slots[s];
    if (e == 0) return NO_KEY;
    if ((e >> 32) == (h >> 32)) {
      const std::size_t pos = (e & 0xffffffffu) - 1;
      const std::string_view k = list[pos].first.view();
      if (k.size() == prefix.size() + name.size() && same_text(k.substr(0, prefix.size()), prefix) &&
          same_text(k.substr(prefix.size()), name))
        return pos;
    }
  }
}

// The position of `key` in the list (its first), NO_KEY when absent.
std::size_t key_position(const PropList& list, std::string_view key) {
  if (list.size() < INDEX_FROM) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (same_text(list[i].first.view(), key)) return i;
    }
    return NO_KEY;
  }
  return indexed_position(list, {}, key);
}

const Prop* find_exact(const PropList& list, std::string_view key) { return own_prop(list, key); }

template <typename Key>
void obj_set_impl(PropList& list, std::string_view key, Key&& make_key, Value value) {
  key = mapped_key(key);
  // Internal keys (prototype links, kinds, accessor and attribute markers) and
  // a function's prototype object decide what prototype chains hold.
  if ((key.size() >= 2 && key[0] == '_' && key[1] == '_') || same_text(key, "prototype")) value_repr::note_chain_change();
  if (Prop* p = const_cast<Prop*>(own_prop(list, key))) {
    Value old = std::exchange(p->second, std::move(value));
    return;
  }
  if (is_accessor_key(key)) {
    IC_EPOCH_OF_THREAD = next_ic_epoch(IC_EPOCH_OF_THREAD);
    register_accessor_object(&list);
    note_accessor_key(key);
  }
  list.emplace_back(make_key(key), std::move(value));
}

}  // namespace

namespace {
void drop_key_index(const PropList* list) noexcept {
  if (!KEY_INDEXES_OPEN) return;
  if (KEY_INDEXES.by_list.erase(list) != 0) PropList::PROP_INDEXES_LIVE.fetch_sub(1, std::memory_order_relaxed);
}
}  // namespace

}  // namespace core_js::vm

namespace core_js::value_repr {
std::atomic<std::uint32_t> PropList::PROP_INDEXES_LIVE{0};
void PropList::drop_prop_index(const PropList* list) noexcept { vm::drop_key_index(list); }
}  // namespace core_js::value_repr

namespace core_js::vm {

std::optional<std::size_t> own_key_position(const PropList& list, std::string_view key) {
  const std::size_t pos = key_position(list, key);
  return pos == NO_KEY ? std::nullopt : std::optional<std::size_t>(pos);
}

const Prop* indexed_own_prop(const PropList& list, std::string_view key) {
  const std::size_t pos = indexed_position(list, {}, key);
  return pos == NO_KEY ? nullptr : &list[pos];
}

const Prop* own_marker(const PropList& list, std::string_view prefix, std::string_view name) {
  if (list.size() >= INDEX_FROM) {
    const std::size_t pos = indexed_position(list, prefix, name);
    return pos == NO_KEY ? nullptr : &list[pos];
  }
  const std::size_t n = prefix.size() + name.size();
  for (const Prop& p : list) {
    const std::string_view k = p.first.view();
    if (k.size() == n && same_text(k.substr(0, prefix.size()), prefix) && same_text(k.substr(prefix.size()), name))
      return &p;
  }
  return nullptr;
}

std::uint32_t Globals::next_generation() {
  static std::atomic<std::uint32_t> LAST{0};
  std::uint32_t g = LAST.fetch_add(1, std::memory_order_relaxed) + 1;
  // After four billion changes the count wraps; 0 stays the empty cache.
  if (g == 0) g = LAST.fetch_add(1, std::memory_order_relaxed) + 1;
  return g;
}

VmThreadState& vm_thread_state() { return STATE; }

namespace {
thread_local Globals* ACTIVE_GLOBALS = nullptr;
}  // namespace

Globals* active_globals() { return ACTIVE_GLOBALS; }
Globals* exchange_active_globals(Globals* table) { return std::exchange(ACTIVE_GLOBALS, table); }

std::vector<std::string> Globals::enumerable_names() const {
  std::vector<std::pair<std::uint32_t, std::string_view>> made;
  for (const auto& [name, record] : origins) {
    if (record.origin != Origin::Lexical && contains(name)) made.emplace_back(record.order, name);
  }
  std::sort(made.begin(), made.end());
  std::vector<std::string> names;
  names.reserve(made.size());
  for (const auto& entry : made) names.emplace_back(entry.second);
  return names;
}

Globals* global_table_of(const Value& v) {
  Globals* table = ACTIVE_GLOBALS;
  if (!table || !(v.is_object() || v.kind() == value_access::ValueKind::Dom)) return nullptr;
  auto it = table->find(std::string_view("globalThis"));
  return it != table->end() && it->second.strict_equals(v) ? table : nullptr;
}

std::optional<GlobalProperty> global_property(const Globals& table, std::string_view name) {
  if (starts_with(name, "__") || !table.contains(name)) return std::nullopt;
  const std::optional<Globals::Origin> origin = table.origin(name);
  if (!origin) return GlobalProperty{false, true};  // a built-in
  if (*origin == Globals::Origin::Lexical) return std::nullopt;
  return GlobalProperty{true, *origin == Globals::Origin::Assigned};
}

void advance_ic_epoch() { IC_EPOCH_OF_THREAD = next_ic_epoch(IC_EPOCH_OF_THREAD); }

void note_accessor_key(std::string_view key) {
  if (!key.starts_with("__get_") && !key.starts_with("__set_")) return;
  const std::size_t bit = accessor_name_bit(key.substr(6));
  ACCESSOR_NAME_FILTER[bit / 64] |= std::uint64_t{1} << (bit % 64);
  value_repr::note_chain_change();
}

void register_accessor_object(const PropList* list) {
  ANY_ACCESSOR_ON_THREAD = true;
  value_repr::note_chain_change();
  // The names of the accessors the list holds now; those it gains later are
  // noted as they are stored (obj_set).
  for (const Prop& p : *list) note_accessor_key(p.first.view());
  // A cached member read asks about every object it reads: with many buckets
  // that lookup mostly finds an empty one, wherever the lists were allocated.
  if (STATE.ACCESSOR_OBJECTS.bucket_count() < ACCESSOR_BUCKETS) STATE.ACCESSOR_OBJECTS.reserve(ACCESSOR_BUCKETS);
  STATE.ACCESSOR_OBJECTS.insert(list);
  list->mark_accessor_registered();
  const std::size_t bit = accessor_filter_bit(list);
  ACCESSOR_FILTER[bit / 64] |= std::uint64_t{1} << (bit % 64);
}


void note_read_only_member() {
  ANY_READ_ONLY_ON_THREAD = true;
  value_repr::note_chain_change();
}
bool is_accessor_object(const PropList* list) {
  const std::size_t bit = accessor_filter_bit(list);
  if ((ACCESSOR_FILTER[bit / 64] >> (bit % 64) & 1) == 0) return false;
  // The set keeps the addresses of lists that have died since; a list made
  // later at one of them is told apart by its own mark.
  return list->accessor_registered() && STATE.ACCESSOR_OBJECTS.contains(list);
}

bool is_accessor_key(std::string_view key) {
  // Most keys are told apart by their first two characters.
  if (key.size() < 6 || key[0] != '_' || key[1] != '_') return false;
  return starts_with(key, "__get_") || starts_with(key, "__set_") || (key.size() >= 8 && starts_with(key, "__proxy_"));
}

// ---------------------------------------------------------------------------
std::optional<Value> obj_get(const PropList& list, std::string_view key) {
  if (const Prop* p = own_prop(list, mapped_key(key))) return p->second;
  return std::nullopt;
}

std::optional<Value> obj_get(const Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  return obj_get(*object.props().borrow(), key);
}

void obj_set(PropList& list, RcStr key, Value value) {
  std::string_view k = key.view();
  obj_set_impl(
      list, k, [&](std::string_view mapped) { return mapped == key.view() ? key : RcStr(mapped); }, std::move(value));
}

void obj_set(PropList& list, std::string_view key, Value value) {
  obj_set_impl(list, key, [](std::string_view mapped) { return RcStr(mapped); }, std::move(value));
}

void obj_set(PropList& list, std::string&& key, Value value) {
  std::string owned = std::move(key);
  obj_set(list, std::string_view(owned), std::move(value));
}

std::string prop_key(const Value& key) {
  if (key.kind() == value_access::ValueKind::Symbol) return std::string(key.str().view());
  return key.display_string();
}

std::string_view prop_key_view(const Value& key, std::string& scratch) {
  if (key.is_str() || key.kind() == value_access::ValueKind::Symbol) return key.str().view();
  scratch = key.display_string();
  return scratch;
}

namespace {

// The built-in kind an object's internal slots name, "Object" when none does.
std::string_view object_kind(const PropList& list) {
  for (const Prop& p : list) {
    const std::string_view k = p.first.view();
    if (k.size() < 4 || k[0] != '_' || k[1] != '_') continue;
    if ((k == "__class__" || k == "__ta" || k == "__errname__") && p.second.is_str()) return p.second.str().view();
    if (k == "__mapdata__") return "Map";
    if (k == "__setdata__") return "Set";
    if (k == "__weakmapdata__") return "WeakMap";
    if (k == "__weaksetdata__") return "WeakSet";
    if (k == "__promise") return "Promise";
    if (k == "__dv") return "DataView";
    // A built-in constructor is a function.
    if (k == "__construct__" || k == "__call__" || k == "__errctor__" || k == "__promise_ctor__") return "Function";
    if (k == "__bytes_id" && !find_exact(list, "__ta") && !find_exact(list, "__dv")) return "ArrayBuffer";
  }
  return "Object";
}

// The registry entry for `ctor`, if any.
const BuiltinPrototype* registry_entry(std::string_view ctor) {
  // Plain objects and prototype objects link to Object.prototype: found at once.
  if (same_text(ctor, "Object") && KIND_ENTRY[0]) return KIND_ENTRY[0];
  for (const BuiltinPrototype& entry : STATE.BUILTIN_PROTOS) {
    if (entry.name.size() == ctor.size() && entry.name == ctor) return &entry;
  }
  return nullptr;
}

// The live prototype object registered for `ctor`; none when it was never
// registered or its table has gone.
value_repr::PropsRc registered_prototype(std::string_view ctor) {
  const BuiltinPrototype* entry = registry_entry(ctor);
  return entry ? entry->link.upgrade() : value_repr::PropsRc();
}

}  // namespace

void set_builtin_prototype(std::string_view ctor, const Value& proto) {
  if (!proto.is_object()) return;
  value_repr::note_chain_change();
  BuiltinPrototype made{std::string(ctor), value_repr::Weak<PropList>(proto.props()), &*proto.props().borrow(),
                        BuiltinPrototype::UNKNOWN};
  for (BuiltinPrototype& entry : STATE.BUILTIN_PROTOS) {
    if (entry.name == ctor) {
      entry = std::move(made);
      return;
    }
  }
  STATE.BUILTIN_PROTOS.push_back(std::move(made));
  static constexpr std::string_view KINDS[] = {"Object", "Function", "Array", "String", "Number"};
  static_assert(std::size(KINDS) == std::size(KIND_ENTRY));
  for (std::size_t k = 0; k < std::size(KINDS); ++k) {
    if (KINDS[k] == ctor) KIND_ENTRY[k] = &STATE.BUILTIN_PROTOS.back();
  }
}

void builtin_prototypes_built() {
  for (BuiltinPrototype& entry : STATE.BUILTIN_PROTOS) {
    entry.built_size = entry.link.alive() ? entry.list->size() : BuiltinPrototype::UNKNOWN;
  }
}

std::optional<Value> builtin_prototype(std::string_view ctor) {
  if (value_repr::PropsRc p = registered_prototype(ctor)) return Value::object_rc(std::move(p));
  return std::nullopt;
}

namespace {

// Nothing stored since the table was built: its member reads answer alone.
bool nothing_stored(const BuiltinPrototype* entry) {
  return !entry || !entry->link.alive() || entry->list->size() == entry->built_size;
}

std::optional<Value> stored_member(const BuiltinPrototype& entry, std::string_view name) {
  const value_repr::PropsRc p = entry.link.upgrade();
  return obj_get(*p.borrow(), name);
}

}  // namespace

std::optional<Value> builtin_prototype_member(std::string_view ctor, std::string_view name) {
  const BuiltinPrototype* entry = registry_entry(ctor);
  if (nothing_stored(entry)) return std::nullopt;
  return stored_member(*entry, name);
}

std::optional<Value> builtin_prototype_member(BuiltinProto kind, std::string_view name) {
  const BuiltinPrototype* entry = KIND_ENTRY[static_cast<std::size_t>(kind)];
  if (nothing_stored(entry)) [[likely]]
    return std::nullopt;
  return stored_member(*entry, name);
}

std::string_view builtin_kind_of(const Value& v) {
  using value_access::ValueKind;
  switch (v.kind()) {
    case ValueKind::Undefined:
    case ValueKind::Null: return "";
    case ValueKind::Number: return "Number";
    case ValueKind::Bool: return "Boolean";
    case ValueKind::Str: return "String";
    case ValueKind::Symbol: return "Symbol";
    case ValueKind::BigInt: return "BigInt";
    case ValueKind::Regex: return "RegExp";
    case ValueKind::Array: return "Array";
    case ValueKind::Function:
    case ValueKind::Native:
    case ValueKind::Intrinsic: return "Function";
    case ValueKind::Object: return object_kind(*v.props().borrow());
    default: return "Object";
  }
}

namespace {

// The prototype link of a property list (see proto_of): `value` when the list
// holds it (its override or its constructor's prototype), else `registered`, the
// built-in prototype it inherits from; neither when the chain ends.
struct ProtoLink {
  std::optional<Value> value;
  value_repr::PropsRc registered;
};

// The "prototype" member of a function's own list. Functions keep it where it
// was made, most at the same position: the position of the last find is tried
// first (the key there is compared, so any list is answered right).
std::optional<Value> function_prototype_member(const PropList& props) {
  thread_local std::size_t LAST_AT = 0;
  const std::size_t at = LAST_AT;
  if (at < props.size() && same_text(props[at].first.view(), "prototype")) return props[at].second;
  const Prop* p = own_prop(props, "prototype");
  if (!p) return std::nullopt;
  LAST_AT = static_cast<std::size_t>(p - props.data());
  return p->second;
}

ProtoLink find_proto_link(const PropsRc& props) {
  std::optional<Value> over, ctor;
  std::string_view kind;
  {
    auto l = props.borrow();
    // A plain object (no internal key) links to Object.prototype. One pass finds
    // the first override and constructor link.
    bool internal = false;
    const Prop* over_entry = nullptr;
    const Prop* ctor_entry = nullptr;
    if (l->size() >= INDEX_FROM) {
      internal = synced_index(*l).internal_keys > 0;
      if (internal) {
        over_entry = find_exact(*l, "__proto_override__");
        ctor_entry = find_exact(*l, "__ctor__");
      }
    } else if (const std::uint32_t keys = l->key_filter();
               (keys & (PropList::INTERNAL_KEY_BIT | PropList::CTOR_KEY_BIT)) == 0) {
      // The filter proves the list free of internal keys.
    } else if ((keys & PropList::INTERNAL_KEY_BIT) == 0) {
      // The constructor link is the one internal key (construction puts it first).
      internal = true;
      for (const Prop& p : *l) {
        if (same_text(p.first.view(), "__ctor__")) {
          ctor_entry = &p;
          break;
        }
      }
    } else {
      for (const Prop& p : *l) {
        const std::string_view k = p.first.view();
        if (k.size() < 2 || k[0] != '_' || k[1] != '_') continue;
        internal = true;
        if (!over_entry && same_text(k, "__proto_override__")) over_entry = &p;
        else if (!ctor_entry && same_text(k, "__ctor__")) ctor_entry = &p;
      }
    }
    if (internal) {
      if (over_entry) over = over_entry->second;
      if ((!over || !over->is_object()) && ctor_entry) ctor = ctor_entry->second;
      // The kind's text lives in the list, which the caller's reference keeps.
      if (!over && !(ctor && ctor->is_function())) kind = object_kind(*l);
    } else {
      kind = "Object";
    }
  }
  if (over && over->is_object()) return {std::move(over), {}};
  if (ctor && ctor->is_function()) {
    std::optional<Value> proto;
    {
      auto d = ctor->fn_def().borrow();
      proto = function_prototype_member(d->props);
    }
    if (proto && proto->is_object()) return {std::move(proto), {}};
  }
  // An explicit null link (Object.create(null), __proto__: null) ends the chain.
  if (over && !over->is_undefined()) return {};
  value_repr::PropsRc proto = registered_prototype(kind);
  if (!proto && kind != "Object") proto = registered_prototype("Object");
  if (!proto || proto.ptr_eq(props)) return {};
  return {std::nullopt, std::move(proto)};
}

// Whether the link of `l` is the built-in Object.prototype taken by kind: no
// override or constructor link and no internal slot that names another kind.
bool links_by_object_kind(const PropList& l) {
  if (l.size() >= INDEX_FROM) {
    if (synced_index(l).internal_keys == 0) return true;
    if (find_exact(l, "__proto_override__") || find_exact(l, "__ctor__")) return false;
  } else {
    const std::uint32_t keys = l.key_filter();
    if ((keys & PropList::CTOR_KEY_BIT) != 0) return false;
    if ((keys & PropList::INTERNAL_KEY_BIT) == 0) return true;
    // Prototype objects hold only the kind of their members and the
    // non-enumerable marks, which name no kind of their own.
    bool named_kind = false;
    for (const Prop& p : l) {
      const std::string_view k = p.first.view();
      if (k.size() < 2 || k[0] != '_' || k[1] != '_') continue;
      if (same_text(k, "__proto_override__") || same_text(k, "__ctor__")) return false;
      if (!named_kind && !same_text(k, "__proto_kind__") && !k.starts_with("__nonenum_")) named_kind = true;
    }
    if (!named_kind) return true;
  }
  return same_text(object_kind(l), "Object");
}

}  // namespace

bool ends_at_plain_object_prototype(const PropList& list) {
  const BuiltinPrototype* entry = KIND_ENTRY[0];
  if (!entry || !entry->link.alive()) return false;
  const PropList& object_proto = *entry->list;
  if (!links_by_object_kind(list) || is_accessor_object(&object_proto)) return false;
  // Object.prototype itself links to itself by kind, which ends the chain.
  return &list == &object_proto || links_by_object_kind(object_proto);
}

std::optional<Value> proto_of(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  ProtoLink link = find_proto_link(v.props());
  if (link.value) return std::move(link.value);
  if (link.registered) return Value::object_rc(std::move(link.registered));
  return std::nullopt;
}

PropsRc proto_link(const PropsRc& props) {
  ProtoLink link = find_proto_link(props);
  if (link.value) return link.value->props();
  return std::move(link.registered);
}

namespace {

std::map<std::string, value_repr::Weak<PropList>, std::less<>>& interface_prototypes() {
  thread_local std::map<std::string, value_repr::Weak<PropList>, std::less<>> PROTOS;
  return PROTOS;
}

}  // namespace

void set_interface_prototype(std::string_view name, const Value& proto) {
  if (!proto.is_object()) return;
  value_repr::note_chain_change();
  // A table built before on this thread has the name already: no new key text.
  auto& protos = interface_prototypes();
  value_repr::Weak<PropList> link(proto.props());
  if (auto it = protos.lower_bound(name); it != protos.end() && it->first == name) it->second = std::move(link);
  else protos.emplace_hint(it, std::string(name), std::move(link));
}

std::optional<Value> interface_prototype(std::string_view name) {
  auto& protos = interface_prototypes();
  auto it = protos.find(name);
  if (it == protos.end()) return std::nullopt;
  if (value_repr::PropsRc p = it->second.upgrade()) return Value::object_rc(std::move(p));
  return std::nullopt;
}

std::optional<Value> prototype_of_value(const Value& v) {
  if (v.is_object()) return proto_of(v);
  if (v.kind() == value_access::ValueKind::Dom) {
    if (auto proto = interface_prototype(object_class_of(v))) return proto;
  }
  const std::string_view kind = builtin_kind_of(v);
  if (kind.empty()) return std::nullopt;
  if (value_repr::PropsRc p = registered_prototype(kind)) return Value::object_rc(std::move(p));
  return std::nullopt;
}

// ---------------------------------------------------------------------------
namespace {
template <typename K>
Value make_object_from(std::vector<std::pair<K, Value>>&& pairs) {
  PropList list;
  list.reserve(pairs.size());
  bool accessor = false;
  for (auto& [k, v] : pairs) {
    RcStr key(k);
    accessor = accessor || is_accessor_key(key.view());
    list.emplace_back(std::move(key), std::move(v));
  }
  PropsRc rc = PropsRc::make(std::move(list));
  if (accessor) register_accessor_object(&rc.frozen());
  return Value::object_rc(std::move(rc));
}
}  // namespace

Value make_object(OwnedPairs&& pairs) { return make_object_from(std::move(pairs)); }
Value make_object(BorrowedPairs&& pairs) { return make_object_from(std::move(pairs)); }
Value make_object(SharedPairs&& pairs) {
  PropList list(std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
  bool accessor = std::any_of(list.begin(), list.end(), [](const Prop& p) { return is_accessor_key(p.first.view()); });
  PropsRc rc = PropsRc::make(std::move(list));
  if (accessor) register_accessor_object(&rc.frozen());
  return Value::object_rc(std::move(rc));
}

bool is_enumerable_key(std::string_view k) {
  if (k.size() >= 5 && starts_with(k, "__") && k.substr(k.size() - 2) == "__") return false;
  for (std::string_view p : {"__get_", "__set_", "__enum_", "__nonenum_", "__nonwritable_", "__nonconfig_", "__proxy_", "@@"}) {
    if (starts_with(k, p)) return false;
  }
  return true;
}

bool is_canonical_index(std::string_view k) {
  if (k.empty() || k.size() > 11) return false;
  // The canonical text of an index starts with a digit: most keys stop here.
  if (k[0] != '+' && (k[0] < '0' || k[0] > '9')) return false;
  std::size_t skip = k[0] == '+' ? 1 : 0;
  if (skip == k.size() || k[skip] == '-' || k[skip] == '+') return false;
  std::uint32_t v = 0;
  auto r = std::from_chars(k.data() + skip, k.data() + k.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != k.data() + k.size()) return false;
  if (v == 4294967295u) return false;
  char buf[12];
  auto w = std::to_chars(buf, buf + sizeof buf, v);
  return std::string_view(buf, static_cast<std::size_t>(w.ptr - buf)) == k;
}

namespace {

std::vector<Prop> filtered(const PropList& list) {
  bool markers = std::any_of(list.begin(), list.end(), [](const Prop& p) {
    return p.first.size() >= 10 && starts_with(p.first.view(), "__nonenum_");
  });
  std::vector<Prop> out;
  std::string marker;
  for (const Prop& p : list) {
    if (!is_enumerable_key(p.first.view())) continue;
    if (markers) {
      marker = "__nonenum_";
      marker += p.first.view();
      const Prop* m = find_exact(list, marker);
      if (m && m->second.is_true()) continue;
    }
    out.push_back(p);
  }
  return out;
}

std::uint32_t index_of(const RcStr& k) {
  std::uint32_t v = 0;
  std::from_chars(k.view().data(), k.view().data() + k.size(), v);
  return v;
}

}  // namespace

std::vector<Prop> own_entries(const Value& v) {
  switch (v.kind()) {
    case value_access::ValueKind::Array: {
      auto a = v.array_data().borrow();
      std::vector<Prop> out;
      out.reserve(a->size());
      for (std::size_t i = 0; i < a->size(); ++i) out.emplace_back(RcStr(std::to_string(i)), (*a)[i]);
      // Then the named properties scripts set on the array (`a.q = 1`), in the
      // order they were first set.
      if (const PropList* named = array_props::named(v.array_data())) {
        for (Prop& p : filtered(*named)) out.push_back(std::move(p));
      }
      return out;
    }
    case value_access::ValueKind::Function: {
      // A function's prototype property is never enumerable.
      std::vector<Prop> out = filtered(v.fn_def().borrow()->props);
      std::erase_if(out, [](const Prop& p) { return p.first.view() == "prototype"; });
      return out;
    }
    case value_access::ValueKind::Object: {
      std::vector<Prop> out = filtered(*v.props().borrow());
      if (out.size() >= 2 &&
          std::any_of(out.begin(), out.end(), [](const Prop& p) { return is_canonical_index(p.first.view()); })) {
        std::stable_sort(out.begin(), out.end(), [](const Prop& a, const Prop& b) {
          bool ia = is_canonical_index(a.first.view()), ib = is_canonical_index(b.first.view());
          if (ia != ib) return ia;
          return ia && index_of(a.first) < index_of(b.first);
        });
      }
      return out;
    }
    case value_access::ValueKind::DomDataset: {
      std::vector<Prop> out;
      if (value_hooks().dataset_entries == nullptr) return out;
      for (auto& [name, value] : value_hooks().dataset_entries(v))
        out.emplace_back(RcStr(name), Value::string(std::move(value)));
      return out;
    }
    default:
      return {};
  }
}

void define_data_prop(const PropsRc& list, std::string key, Value value, bool enumerable, bool writable) {
  PropList dropped;  // values removed here are released after the list is let go
  {
    auto l = list.borrow_mut();
    obj_set(*l, std::string_view(key), std::move(value));
    auto drop_key = [&](const std::string& k) {
      // Mostly the marker is absent: the list is left untouched.
      if (!find_exact(*l, k)) return;
      auto it = std::stable_partition(l->begin(), l->end(), [&](const Prop& p) { return p.first.view() != k; });
      std::move(it, l->end(), std::back_inserter(dropped));
      l->erase(it, l->end());
    };
    std::string nonenum = "__nonenum_" + key, nonwritable = "__nonwritable_" + key;
    if (enumerable) drop_key(nonenum);
    else obj_set(*l, std::string_view(nonenum), Value::boolean(true));
    if (writable) drop_key(nonwritable);
    else obj_set(*l, std::string_view(nonwritable), Value::boolean(true));
  }
}

std::optional<Value> own_property_descriptor(const Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  std::optional<Value> getter, setter, value;
  bool frozen = false, enum_marker = false, nonwritable = false, nonenum = false, nonconfig = false;
  {
    auto l = object.props().borrow();
    std::string k(key);
    if (const Prop* p = find_exact(*l, "__get_" + k)) getter = p->second;
    if (const Prop* p = find_exact(*l, "__set_" + k)) setter = p->second;
    const Prop* fz = find_exact(*l, "__frozen__");
    frozen = fz && fz->second.is_true();
    const Prop* sl = find_exact(*l, "__sealed__");
    const Prop* nc = find_exact(*l, "__nonconfig_" + k);
    nonconfig = (sl && sl->second.is_true()) || (nc && nc->second.is_true());
    enum_marker = find_exact(*l, "__enum_" + k) != nullptr;
    const Prop* nw = find_exact(*l, "__nonwritable_" + k);
    nonwritable = nw && nw->second.is_true();
    const Prop* ne = find_exact(*l, "__nonenum_" + k);
    nonenum = ne && ne->second.is_true();
    if (!getter && !setter) value = obj_get(*l, key);
  }
  if (getter || setter) {
    return make_object(BorrowedPairs{{"get", getter.value_or(Value())},
                                     {"set", setter.value_or(Value())},
                                     {"enumerable", Value::boolean(enum_marker)},
                                     {"configurable", Value::boolean(!frozen && !nonconfig)}});
  }
  if (!value) return std::nullopt;
  return make_object(BorrowedPairs{{"value", std::move(*value)},
                                   {"writable", Value::boolean(!frozen && !nonwritable)},
                                   {"enumerable", Value::boolean(!nonenum)},
                                   {"configurable", Value::boolean(!frozen && !nonconfig)}});
}

std::optional<Value> proto_chain_lookup(const Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  PropsRc p = proto_link(v.props());
  for (int i = 0; i < 64 && p; ++i) {
    auto found = obj_get(*p.borrow(), key);
    if (found && !found->is_undefined()) return found;
    PropsRc next = proto_link(p);
    p = std::move(next);
  }
  return std::nullopt;
}

std::string object_class_of(const Value& v) {
  using value_access::ValueKind;
  switch (v.kind()) {
    case ValueKind::Number:
      return "Number";
    case ValueKind::Bool:
      return "Boolean";
    case ValueKind::Undefined:
      return "Undefined";
    case ValueKind::Null:
      return "Null";
    case ValueKind::Str:
      return "String";
    case ValueKind::Symbol:
      return "Symbol";
    case ValueKind::BigInt:
      return "BigInt";
    case ValueKind::Regex:
      return "RegExp";
    case ValueKind::Array:
      return "Array";
    case ValueKind::Function:
    case ValueKind::Native:
    case ValueKind::Intrinsic:
      return "Function";
    case ValueKind::DomStyle:
      return "CSSStyleDeclaration";
    case ValueKind::DomClassList:
      return "DOMTokenList";
    case ValueKind::DomDataset:
      return "DOMStringMap";
    case ValueKind::CanvasCtx:
      return "CanvasRenderingContext2D";
    case ValueKind::Dom: {
      auto doc = v.doc().handle().borrow();
      core_dom::NodeId id = v.node_id();
      if (id == doc->root()) return v.is_dom_window() ? "Window" : "HTMLDocument";
      const auto& kind = doc->node(id).kind;
      if (const auto* el = kind.element()) {
        if (el->ns == core_dom::NS_SVG) return el->tag == "svg" ? "SVGSVGElement" : "SVGElement";
        return std::string(value_hooks().tag_interface(el->tag).value_or("HTMLElement"));
      }
      static constexpr std::string_view KINDS[] = {"HTMLDocument", "DocumentType", "HTMLElement",
                                                   "Text",         "Comment",      "DocumentFragment"};
      return std::string(KINDS[static_cast<std::size_t>(kind.type())]);
    }
    case ValueKind::Object: {
      auto l = v.props().borrow();
      if (const Prop* p = find_exact(*l, "@@toStringTag"); p && p->second.is_str())
        return std::string(p->second.str().view());
      if (const Prop* p = find_exact(*l, "__class__"); p && p->second.is_str())
        return std::string(p->second.str().view());
      if (find_exact(*l, "__mapdata__")) return "Map";
      if (find_exact(*l, "__setdata__")) return "Set";
      if (find_exact(*l, "__promise")) return "Promise";
      if (const Prop* p = find_exact(*l, "__ta"); p && p->second.is_str()) return std::string(p->second.str().view());
      if (find_exact(*l, "__weakmapdata__")) return "WeakMap";
      if (find_exact(*l, "__weaksetdata__")) return "WeakSet";
      if (find_exact(*l, "__dv")) return "DataView";
      if (find_exact(*l, "__bytes_id")) return "ArrayBuffer";
      if (find_exact(*l, "__errname__")) return "Error";
      if (find_exact(*l, "__construct__") || find_exact(*l, "__call__") || find_exact(*l, "__errctor__") ||
          find_exact(*l, "__promise_ctor__"))
        return "Function";
      // A built-in prototype object: those that are themselves an array, a
      // function or a wrapper, or carry their kind's tag, read as that kind.
      if (const Prop* p = find_exact(*l, "__proto_kind__"); p && p->second.is_str()) {
        static constexpr std::pair<std::string_view, std::string_view> TAGGED[] = {
            {"array", "Array"},     {"string", "String"},   {"number", "Number"},   {"Boolean", "Boolean"},
            {"Function", "Function"}, {"Symbol", "Symbol"}, {"BigInt", "BigInt"},   {"Map", "Map"},
            {"Set", "Set"},         {"WeakMap", "WeakMap"}, {"WeakSet", "WeakSet"}, {"Promise", "Promise"},
            {"ArrayBuffer", "ArrayBuffer"}, {"DataView", "DataView"}};
        for (const auto& [kind, tag] : TAGGED) {
          if (p->second.str().view() == kind) return std::string(tag);
        }
      }
      return "Object";
    }
  }
  return "Object";
}

bool has_own_key(const PropList* list, std::string_view key) {
  return list && find_exact(*list, mapped_key(key)) != nullptr;
}

bool class_slot_is(const PropList* list, std::string_view class_name) {
  if (!list) return false;
  const Prop* p = find_exact(*list, "__class__");
  return p && p->second.is_str() && p->second.str().view() == class_name;
}

}  // namespace core_js::vm
