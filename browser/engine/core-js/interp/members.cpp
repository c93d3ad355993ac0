// The member instructions of the run loop: reads, writes and deletes of named
// and computed members, with the inline caches of reads and the writes that
// the bindings handle (through the interpreter's hooks).
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/values/regexp_intrinsics.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/interp/hooks.h"
#include "core_js/values/api_trace.h"
#include "core_js/values/array_props.h"
#include "run.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

// Whether the internal key changes how writes of some name behave: a setter or
// getter marker, write protection, freezing, sealing or a proxy.
bool governs_some_write(std::string_view key) {
  if (key.size() < 7 || key[0] != '_' || key[1] != '_') return false;
  if ((key[2] == 's' || key[2] == 'g') && key[3] == 'e' && key[4] == 't' && key[5] == '_') return true;
  if (key.size() == 10) return key == "__frozen__" || key == "__sealed__";
  return (key[2] == 'n' && key.starts_with("__nonwritable_")) || (key[2] == 'p' && key.starts_with("__proxy_"));
}

// Whether no entry of the list governs writes, checking only the entries past
// its known plain prefix (appended since the last write) and extending it.
[[gnu::noinline]] bool extend_plain_prefix(PropList& list) {
  const std::size_t n = list.size();
  std::size_t i = list.plain_prefix();
  if (i > n) i = 0;
  for (; i < n; ++i) {
    if (governs_some_write(list[i].first.view())) {
      list.set_plain_prefix(static_cast<std::uint32_t>(i));
      return false;
    }
  }
  if (n <= UINT32_MAX) list.set_plain_prefix(static_cast<std::uint32_t>(n));
  return n <= UINT32_MAX;
}

inline bool writes_plain(PropList& list) {
  return list.plain_prefix() == list.size() || extend_plain_prefix(list);
}

// Whether the prototype chain of an object holds `name` as a read-only data
// member (its own read-only member or one of a frozen object) before any other
// member of the name: a write of the name may then make no own member.
// The same walk from the receiver's first prototype link `link`.
bool inherited_read_only_from(PropsRc link, std::string_view name) {
  for (int hops = 0; link && hops < 64; ++hops) {
    {
      const PropList& list = *link.borrow();
      if (own_prop(list, name)) {
        const Prop* frozen = own_prop(list, "__frozen__");
        if (frozen && frozen->second.is_true()) return true;
        const Prop* read_only = own_marker(list, "__nonwritable_", name);
        return read_only && read_only->second.is_true();
      }
    }
    PropsRc next = proto_link(link);
    link = std::move(next);
  }
  return false;
}

bool inherited_read_only(const Value& receiver, std::string_view name) {
  if (!any_read_only_member() || !receiver.is_object()) return false;
  return inherited_read_only_from(proto_link(receiver.props()), name);
}

// Whether `key` is the getter marker of `name` ("__get_" + name).
bool is_getter_key(std::string_view key, std::string_view name) {
  return key.size() == name.size() + 6 && key.starts_with("__get_") && same_text(key.substr(6), name);
}

bool is_callable_kind(const Value& v) {
  return v.is_function() || v.has_tag(value_layout::TAG_NATIVE);
}

// The element index of an array write (the index test of computed reads).
std::optional<std::size_t> array_index_of(const Value& key) {
  const auto i = element_index(key);
  if (!i) return std::nullopt;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*i, SIZE_MAX));
}

// The new length of an array from a written "length" value, or nothing when the
// value is not a finite, non-negative whole number.
std::optional<std::size_t> array_length_of(const Value& v) {
  const double d = v.to_number();
  if (!(d >= 0) || std::isinf(d) || d != std::trunc(d) || d > 4294967295.0) return std::nullopt;
  return static_cast<std::size_t>(d);
}

// Arrays are dense, so an element index or a length is memory: an element write
// that would grow an array's list past this many elements throws instead of
// exhausting memory, and a longer length is recorded without growing the list.
constexpr std::size_t MAX_ARRAY_LENGTH = std::size_t{1} << 26;

// The accessor pair an object inherits for a name: the first link of its
// prototype chain that holds the name as a data member or as a getter or setter
// decides. Only lists registered as holding accessors are searched for them.
struct InheritedAccessor {
  std::optional<Value> getter, setter;
};
// The same search from the receiver's first prototype link `link`.
std::optional<InheritedAccessor> inherited_accessor_from(PropsRc link, std::string_view name) {
  for (int hops = 0; link && hops < 64; ++hops) {
    {
      const PropList& list = *link.borrow();
      if (is_accessor_object(&list)) {
        InheritedAccessor found;
        if (const Prop* g = own_marker(list, "__get_", name)) found.getter = g->second;
        if (const Prop* s = own_marker(list, "__set_", name)) found.setter = s->second;
        if (found.getter || found.setter) return found;
      } else if (ends_at_plain_object_prototype(list)) {
        return std::nullopt;
      }
      if (has_own_key(&list, name)) return std::nullopt;
    }
    PropsRc next = proto_link(link);
    link = std::move(next);
  }
  return std::nullopt;
}

// The accessor a RegExp value has for a name: its own (defined on its
// own-property object), one along a subclass instance's prototype chain, or one
// script defined on RegExp.prototype over a built-in member. Where script may
// have given a flag member a getter, flags reads them through the generic getter.
std::optional<InheritedAccessor> regexp_accessor(const Value& re, std::string_view name) {
  const auto accessor_in = [&](const PropList& list) -> std::optional<InheritedAccessor> {
    InheritedAccessor found;
    if (const Prop* g = own_marker(list, "__get_", name)) found.getter = g->second;
    if (const Prop* s = own_marker(list, "__set_", name)) found.setter = s->second;
    if (found.getter || found.setter) return found;
    return std::nullopt;
  };
  const auto generic_flags = [&]() -> std::optional<InheritedAccessor> {
    if (name != "flags") return std::nullopt;
    return InheritedAccessor{regexp_intrinsic(RegExpIntrinsic::Flags), std::nullopt};
  };
  const bool prototype_accessors = regexp_prototype_changes().accessors;
  if (std::optional<Value> own = regexp_own_object(re)) {
    bool subclass = false;
    {
      const PropList& list = *own->props().borrow();
      if (auto found = accessor_in(list)) return found;
      if (has_own_key(&list, name)) return std::nullopt;
      subclass = has_own_key(&list, "__proto_override__");
    }
    if (subclass) {
      if (auto found = inherited_accessor_from(proto_link(own->props()), name)) return found;
      if (any_accessor()) return generic_flags();
    }
  }
  if (!prototype_accessors) return std::nullopt;
  const std::optional<Value> proto = builtin_prototype("RegExp");
  if (!proto || !proto->is_object()) return std::nullopt;
  if (auto found = accessor_in(*proto->props().borrow())) return found;
  return generic_flags();
}

// The `prototype` objects of the constructors in a derived-class instance's
// constructor chain (its "__ctorchain__" array), in chain order.
std::vector<Value> ctorchain_prototypes(const Value& chain) {
  std::vector<Value> out;
  if (!chain.is_array()) return out;
  const std::vector<Value> links = *chain.array_data().borrow();
  for (const Value& link : links) {
    std::optional<Value> proto;
    if (link.is_function()) proto = obj_get(link.fn_def().borrow()->props, "prototype");
    else if (link.is_object()) proto = obj_get(link, "prototype");
    if (proto && proto->is_object()) out.push_back(std::move(*proto));
  }
  return out;
}

// The accessor pair of `name` on the prototypes of the base classes an
// instance of a derived class was built through (its constructor chain, which
// its prototype links do not reach): the first that holds one decides.
std::optional<InheritedAccessor> base_class_accessor(const Value& receiver, std::string_view name) {
  std::optional<Value> chain;
  {
    const PropList& list = *receiver.props().borrow();
    if (!list.may_hold("__ctorchain__")) return std::nullopt;
    if (const Prop* p = own_prop(list, "__ctorchain__")) chain = p->second;
  }
  if (!chain) return std::nullopt;
  for (const Value& proto : ctorchain_prototypes(*chain)) {
    if (auto found = inherited_accessor_from(proto.props(), name)) return found;
  }
  return std::nullopt;
}

// The getter of `name` that a primitive (a string, number, boolean, bigint or
// symbol) reads through its kind's prototype chain (String.prototype, then
// Object.prototype): the first link that holds the name as a data member or
// an accessor decides. Only lists registered as holding accessors are searched.
// None for a receiver of any other kind.
std::optional<Value> primitive_getter(const Value& receiver, std::string_view name) {
  if (!any_accessor() || !may_have_accessor_named(name) || name.starts_with("__")) return std::nullopt;
  if (is_object_type(receiver) || receiver.is_null() || receiver.is_undefined()) return std::nullopt;
  // A string's length and characters are its own members.
  if (receiver.is_str() && (same_text(name, "length") || is_canonical_index(name))) return std::nullopt;
  std::optional<Value> link = prototype_of_value(receiver);
  for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
    {
      const PropList& list = *link->props().borrow();
      if (is_accessor_object(&list)) {
        if (const Prop* g = own_marker(list, "__get_", name)) return g->second;
        if (own_marker(list, "__set_", name)) return Value();
      }
      if (has_own_key(&list, name)) return std::nullopt;
    }
    link = proto_of(*link);
  }
  return std::nullopt;
}

std::optional<InheritedAccessor> inherited_accessor(const Value& receiver, std::string_view name) {
  if (!any_accessor() || !may_have_accessor_named(name) || !receiver.is_object()) return std::nullopt;
  if (auto found = inherited_accessor_from(proto_link(receiver.props()), name)) return found;
  return base_class_accessor(receiver, name);
}

// Where a named write site that adds members last found its receiver's
// prototype chain free of a setter, a getter and a read-only member of its
// name: the receiver's first prototype link (held weakly, so that no other
// list takes its address while remembered), the name's text and the chain
// generation then. While the generation stands, every link past the first is
// as it was, so a receiver with the same first link needs no walk.
struct AddSite {
  value_repr::Weak<PropList> first;
  const void* key = nullptr;
  std::uint32_t generation = 0;
};
constexpr std::size_t ADD_SITE_COUNT = 1024;
thread_local AddSite ADD_SITES[ADD_SITE_COUNT];

// Whether a named write may add `name` to the receiver's own list: no link of
// its prototype chain holds a setter or getter of the name (only lists holding
// accessors of some such name are searched) nor the name read-only. `key_text`
// is the write site's constant name, if any; `ip` its position.
bool chain_allows_new_member(const Value& receiver, std::string_view name, const RcStr* key_text, std::size_t ip) {
  const bool accessors = any_accessor() && may_have_accessor_named(name);
  const bool read_only = any_read_only_member();
  if (!accessors && !read_only) return true;
  if (accessors && base_class_accessor(receiver, name)) return false;
  PropsRc link = proto_link(receiver.props());
  if (!link) return true;
  AddSite* site = key_text ? &ADD_SITES[ip % ADD_SITE_COUNT] : nullptr;
  if (site && site->generation == value_repr::CHAIN_GENERATION && site->key == key_text->id() &&
      site->first.designates(link))
    return true;
  if (accessors && inherited_accessor_from(link, name)) return false;
  if (read_only && inherited_read_only_from(link, name)) return false;
  // The walks run no script, so the generation is the one they saw.
  if (site) *site = {value_repr::Weak<PropList>(link), key_text->id(), value_repr::CHAIN_GENERATION};
  return true;
}

// The links a method read passed on its way to the method: the lists from the
// receiver's first prototype link up to the one holding the method, their
// sizes then, and the method's position in the last. Only walks of at most
// METHOD_CHAIN_MAX_HOPS links are kept; `hops` is 0 for any other.
constexpr int METHOD_CHAIN_MAX_HOPS = 4;
struct MethodChainTrace {
  PropsRc links[METHOD_CHAIN_MAX_HOPS];
  const PropList* lists[METHOD_CHAIN_MAX_HOPS] = {};
  std::uint32_t sizes[METHOD_CHAIN_MAX_HOPS] = {};
  std::uint32_t pos = 0;
  int hops = 0;
};

// A method the receiver, which lacks the name, finds on its prototype chain:
// the first link that holds the name holds a function, and no link up to it
// has an accessor of the name. Then inherited_accessor finds nothing and
// non_own_lookup gives that function (a callable found on the chain is its
// answer whatever its earlier steps found). Nothing in every other case.
// The same walk from the receiver's first prototype link `link`; `trace`, when
// given, gets the lists the walk passed when it found the method within
// METHOD_CHAIN_MAX_HOPS links.
std::optional<Value> chain_method_from(PropsRc link, std::string_view name, MethodChainTrace* trace) {
  const bool accessors = any_accessor();
  for (int hops = 0; link && hops < 64; ++hops) {
    {
      const PropList& list = *link.borrow();
      if (trace && hops < METHOD_CHAIN_MAX_HOPS) {
        trace->lists[hops] = &list;
        trace->sizes[hops] = static_cast<std::uint32_t>(list.size());
      }
      const Prop* data = nullptr;
      bool accessor = false;
      for (const Prop& p : list) {
        const std::string_view key = p.first.view();
        if (!data && same_text(key, name)) data = &p;
        else if (accessors && key.size() == name.size() + 6 && (key.starts_with("__get_") || key.starts_with("__set_")) &&
                 same_text(key.substr(6), name))
          accessor = true;
      }
      if (accessor && is_accessor_object(&list)) return std::nullopt;
      if (data) {
        std::optional<Value> method = is_callable_kind(data->second) ? std::optional<Value>(data->second) : std::nullopt;
        if (trace && hops < METHOD_CHAIN_MAX_HOPS) {
          trace->pos = static_cast<std::uint32_t>(data - list.data());
          trace->hops = hops + 1;
          // Only a walk past the first link is kept with its links.
          if (hops > 0) trace->links[hops] = std::move(link);
        }
        return method;
      }
    }
    PropsRc next = proto_link(link);
    if (trace && hops < METHOD_CHAIN_MAX_HOPS) trace->links[hops] = std::move(link);
    link = std::move(next);
  }
  return std::nullopt;
}

std::optional<Value> chain_method(const Value& receiver, std::string_view name) {
  if (same_text(name, "constructor") || name.starts_with("__") || !receiver.is_object()) return std::nullopt;
  return chain_method_from(proto_link(receiver.props()), name, nullptr);
}

// Where a member read site last found a method on its receiver's first
// prototype link: that list, the position and the cache epoch then. Checked in
// full before use (the list is compared by address with the receiver's link),
// so sites that share an entry of the fixed table only miss.
//
// A method found further up (`hops` > 1 links from the first one) is kept with
// the walk that found it: the first link (held weakly, so that no other list
// takes its address while remembered), the later lists and the sizes of all but
// the last, and the chain generation then. While the generation stands no list
// had a key removed, inserted or replaced, nor a prototype link, accessor mark
// or constructor prototype changed, so the same first link leads through the
// same lists; a list of the same size gained no key, so none nearer than the
// method's list gained its name (nor an accessor of it). The later lists
// are held weakly too: a link by kind to a built-in prototype does not keep
// that prototype alive, and a list gone is not looked at. Both kinds of find
// are kept, in two tables (each with its own position and epoch), so that a
// site whose receivers find the method at both depths keeps hitting for both.
struct MethodSite {
  const PropList* list = nullptr;
  std::uint32_t pos = 0;
  std::uint32_t epoch = 0;
};
constexpr std::size_t METHOD_SITE_COUNT = 4096;
thread_local MethodSite METHOD_SITES[METHOD_SITE_COUNT];

MethodSite& method_site(std::size_t ip) { return METHOD_SITES[ip % METHOD_SITE_COUNT]; }

// The deep finds, in a table of their own made on the first one: most scripts
// never make one, and a thread's static table of these (weak links and all)
// would cost every thread its zeroed pages and a guarded access at each read.
struct DeepMethodSite {
  std::uint32_t pos = 0;
  std::uint32_t epoch = 0;
  std::uint32_t generation = 0;
  int hops = 0;
  value_repr::Weak<PropList> links[METHOD_CHAIN_MAX_HOPS];
  const PropList* lists[METHOD_CHAIN_MAX_HOPS] = {};
  std::uint32_t sizes[METHOD_CHAIN_MAX_HOPS] = {};
};
constexpr std::size_t DEEP_METHOD_SITE_COUNT = 1024;
struct DeepMethodSites {
  std::unique_ptr<DeepMethodSite[]> sites;
  DeepMethodSite* find(std::size_t ip) { return sites ? &sites[ip % DEEP_METHOD_SITE_COUNT] : nullptr; }
  DeepMethodSite& at(std::size_t ip) {
    if (!sites) sites = std::make_unique<DeepMethodSite[]>(DEEP_METHOD_SITE_COUNT);
    return sites[ip % DEEP_METHOD_SITE_COUNT];
  }
};
thread_local DeepMethodSites DEEP_METHOD_SITES;

// The list holding the method of a site that found it further up than the
// first link `first` (the list `l`), if the remembered walk still stands;
// nullptr if not, and for every other site.
[[gnu::noinline]] const PropList* deep_method_holder(std::size_t ip, const PropsRc& first, const PropList& l,
                                                     std::uint32_t& pos) {
  const DeepMethodSite* site = DEEP_METHOD_SITES.find(ip);
  if (!site || site->hops <= 1 || site->epoch != ic_epoch() || site->generation != value_repr::CHAIN_GENERATION ||
      !site->links[0].designates(first) || site->sizes[0] != l.size())
    return nullptr;
  for (int i = 1; i < site->hops; ++i) {
    if (!site->links[i].alive() || (i + 1 < site->hops && site->sizes[i] != site->lists[i]->size())) return nullptr;
  }
  pos = site->pos;
  return site->lists[site->hops - 1];
}

// The method the site at `ip` remembers for a receiver whose first prototype
// link is `first` (the list `l`), if the remembered walk still stands; nullptr
// if not.
[[gnu::always_inline]] inline const Value* method_site_hit(std::size_t ip, const PropsRc& first, const PropList& l,
                                                           std::string_view name) {
  const MethodSite& site = method_site(ip);
  const PropList* holder = &l;
  std::uint32_t pos = site.pos;
  if (site.list != &l || site.epoch != ic_epoch()) {
    holder = deep_method_holder(ip, first, l, pos);
    if (!holder) return nullptr;
  }
  if (pos >= holder->size()) return nullptr;
  const Prop& p = (*holder)[pos];
  if (!same_text(p.first.view(), name) || !is_callable_kind(p.second) ||
      (any_accessor() && is_accessor_object(holder)))
    return nullptr;
  return &p.second;
}

// Remembers the walk `trace` that found a method from the first link `first`.
void remember_method_site(std::size_t ip, const MethodChainTrace& trace) {
  if (trace.hops == 0) return;
  if (trace.hops == 1) {
    MethodSite& site = method_site(ip);
    site.list = trace.lists[0];
    site.pos = trace.pos;
    site.epoch = ic_epoch();
    return;
  }
  // The walk runs no script, so the generation is the one it saw.
  DeepMethodSite& site = DEEP_METHOD_SITES.at(ip);
  site.hops = trace.hops;
  site.pos = trace.pos;
  site.epoch = ic_epoch();
  site.generation = value_repr::CHAIN_GENERATION;
  for (int i = 0; i < trace.hops; ++i) {
    if (!site.links[i].designates(trace.links[i])) site.links[i] = value_repr::Weak<PropList>(trace.links[i]);
    site.lists[i] = trace.lists[i];
    site.sizes[i] = trace.sizes[i];
  }
}

// A quick method read site's proof that its receiver's own list lacks the name:
// the list (held weakly, so that no other list takes its address while
// remembered), the name's text, the list's size, the position of its
// constructor link and the chain generation then. While the generation stands
// no list had a key removed, inserted or replaced, and an append would change
// the size, so the same list of the same size still lacks the name.
struct AbsentSite {
  value_repr::Weak<PropList> list;
  const void* key = nullptr;
  std::uint32_t size = 0;
  std::uint32_t ctor_pos = 0;
  std::uint32_t generation = 0;
};
constexpr std::size_t ABSENT_SITE_COUNT = 1024;
thread_local AbsentSite ABSENT_SITES[ABSENT_SITE_COUNT];

// The length of a string or an array: its own member, which nothing shadows.
Value own_length(const Value& string_or_array) {
  return Value::number(static_cast<double>(string_or_array.is_array() ? array_props::length(string_or_array.array_data())
                                                                      : text_length(string_or_array.str())));
}

// What a member read site last read by name on a string or an array: the
// receiver's kind, the name and the built-in answer, kept as how to make it (a
// native function, an intrinsic or undefined) so that each read still gets a
// value of its own, as the lookup gives. A member of a name other than
// "length" and "constructor" is that built-in answer alone while neither the
// kind's prototype nor Object.prototype holds a member of the name that script
// stored there (which comes first) and no prototype may hold an accessor of
// the name, and, for an array, while it has no member
// of the name of its own, no prototype link of its own (none on the thread)
// and the name is none that arguments objects and match arrays answer. All of
// it is checked at every use, so a method replaced, added or deleted is seen
// at once. Sites that share an entry only miss.
struct KindSite {
  enum class Kind : std::uint8_t { Empty, Undefined, Native, Intrinsic };
  Kind kind = Kind::Empty;
  bool array = false;  // the receiver is an array, else a string
  std::uint8_t hof = 0;
  NativeFn fn = nullptr;
  std::string name;
};
constexpr std::size_t KIND_SITE_COUNT = 1024;
thread_local KindSite KIND_SITES[KIND_SITE_COUNT];

KindSite& kind_site(std::size_t ip) { return KIND_SITES[ip % KIND_SITE_COUNT]; }

// Whether the member of `name` of the string or array `receiver` is its
// kind's built-in one (see KindSite).
bool built_in_member(const Value& receiver, std::string_view name) {
  // An accessor of the name on a prototype (which stored members do not show)
  // answers before the built-in.
  if (same_text(name, "length") || same_text(name, "constructor") ||
      (any_accessor() && may_have_accessor_named(name)) || builtin_prototype_member(BuiltinProto::Object, name))
    return false;
  if (!receiver.is_array()) return !builtin_prototype_member(BuiltinProto::String, name);
  return !name.starts_with("__") && !same_text(name, "callee") && !same_text(name, "index") &&
         !same_text(name, "input") && !same_text(name, "groups") && !array_props::any_proto_link() &&
         !builtin_prototype_member(BuiltinProto::Array, name) && !array_props::get(receiver.array_data(), name);
}

// The site's answer for the member of `name` of a string or an array, if it
// has one that holds.
std::optional<Value> kind_site_answer(std::size_t ip, const Value& receiver, std::string_view name) {
  const KindSite& site = kind_site(ip);
  if (site.kind == KindSite::Kind::Empty || site.array != receiver.is_array() || site.name.size() != name.size() ||
      !same_text(site.name, name) || !built_in_member(receiver, name))
    return std::nullopt;
  switch (site.kind) {
    case KindSite::Kind::Native: return Value::native(site.fn);
    case KindSite::Kind::Intrinsic: return Value::intrinsic(site.hof);
    default: return Value();
  }
}

// Keeps the answer the lookup gave for the member of `name` of a string or an
// array at the site, when it is the built-in answer of a kind the site can
// make again.
void remember_kind_member(std::size_t ip, const Value& receiver, std::string_view name, const Value& answer) {
  KindSite::Kind kind;
  if (answer.is_undefined()) kind = KindSite::Kind::Undefined;
  else if (answer.kind() == ValueKind::Native) kind = KindSite::Kind::Native;
  else if (answer.kind() == ValueKind::Intrinsic) kind = KindSite::Kind::Intrinsic;
  else return;
  if (!built_in_member(receiver, name)) return;
  KindSite& site = kind_site(ip);
  site.kind = kind;
  site.array = receiver.is_array();
  site.fn = kind == KindSite::Kind::Native ? answer.native_fn() : nullptr;
  site.hof = kind == KindSite::Kind::Intrinsic ? answer.hof() : 0;
  site.name.assign(name);
}

// What script stored on Object.prototype, for an object whose prototype chain
// was walked without a find: the chain ends there unless a link of it is null
// (Object.create(null), Object.setPrototypeOf(o, null)).
std::optional<Value> chain_end_member(const Value& receiver, std::string_view name) {
  if (name == "constructor") return std::nullopt;
  std::optional<Value> link = receiver;
  for (int i = 0; i < 64 && link && link->is_object(); ++i) {
    if (auto over = obj_get(*link, "__proto_override__"); over && over->is_null()) return std::nullopt;
    link = proto_of(*link);
  }
  return stored_prototype_member(BuiltinProto::Object, name);
}

// A member of an array on an object's prototype chain (Dojo's NodeList has
// `NodeList.prototype = []` and its methods stored on that array): the array's
// named members and its methods, as an array answers them.
std::optional<Value> array_prototype_member(const Value& receiver, std::string_view name) {
  std::optional<Value> link = receiver;
  for (int i = 0; i < 64 && link && link->is_object(); ++i) {
    std::optional<Value> next, ctor;
    {
      auto l = link->props().borrow();
      next = obj_get(*l, "__proto_override__");
      if (!next) ctor = obj_get(*l, "__ctor__");
    }
    if (!next && ctor && ctor->is_function()) next = obj_get(ctor->fn_def().borrow()->props, "prototype");
    if (next && next->is_array()) {
      Value v = get_member(*next, name);
      if (v.is_undefined()) return std::nullopt;
      return v;
    }
    link = proto_of(*link);
  }
  return std::nullopt;
}

// What a DOM node finds on its prototype chain: the prototype of its most
// derived interface and those it inherits from (`Element.prototype.set = f`,
// `HTMLElement.prototype.x`, `Node.prototype.y`, Window's for the window),
// up to Object.prototype, whose members the later steps answer; nothing for
// other values.
std::optional<Value> interface_member(const Value& receiver, std::string_view name) {
  if (receiver.kind() != ValueKind::Dom || name.starts_with("__")) return std::nullopt;
  std::optional<Value> link = prototype_of_value(receiver);
  const std::optional<Value> object_proto = builtin_prototype("Object");
  for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
    if (object_proto && link->props().ptr_eq(object_proto->props())) break;
    if (auto hit = obj_get(*link, name); hit && !hit->is_undefined()) return hit;
    link = proto_of(*link);
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Members

Flow Run::call_getter(const Value& getter, const Value& receiver) {
  return push_result(vm_.call(ops_, getter, receiver, {}));
}

// The constructor member of an object that has none of its own: its
// constructor's prototype.constructor (or the constructor itself), the error
// class of an error object, nothing for a primitive wrapper, else Object.
Value Run::object_constructor(const Value& object) {
  std::optional<Value> ctor, errname;
  bool wrapper = false, linked = false;
  {
    const PropList& list = *object.props().borrow();
    ctor = obj_get(list, "__ctor__");
    errname = obj_get(list, "__errname__");
    wrapper = has_own_key(&list, "__primitive__");
    // An error made by super() in a subclass (or given another prototype)
    // finds its constructor along its own prototype links.
    linked = has_own_key(&list, "__proto_override__");
  }
  const auto global = [&](std::string_view name) {
    auto g = vm_.globals.find(name);
    return g == vm_.globals.end() ? Value() : g->second;
  };
  if (ctor && ctor->is_function()) {
    std::optional<Value> proto;
    {
      auto d = ctor->fn_def().borrow();
      proto = obj_get(d->props, "prototype");
    }
    if (proto && proto->is_object()) {
      if (auto c = obj_get(*proto, "constructor"); c && !c->is_undefined()) return std::move(*c);
    }
    return std::move(*ctor);
  }
  if (errname && errname->is_str() && !linked) return global(errname->str().view());
  if (wrapper) return Value();
  // An object linked to a prototype (an event to its interface's) finds the
  // constructor there.
  if (auto found = proto_chain_lookup(object, "constructor"); found && !found->is_undefined()) return std::move(*found);
  return global("Object");
}

Value Run::non_own_lookup(const Value& receiver, std::string_view name) {
  Value v = get_member(receiver, name);
  if (v.is_undefined() && receiver.kind() == ValueKind::Dom) {
    if (auto found = interface_member(receiver, name)) v = std::move(*found);
  }
  if (v.is_undefined() && is_window_node(receiver)) {
    if (auto g = vm_.globals.find(name); g != vm_.globals.end()) v = g->second;
    else api_trace::miss("Window", name);
  }
  if (name == "constructor") {
    if (v.is_undefined()) {
      std::string_view ctor;
      switch (receiver.kind()) {
        case ValueKind::Number: ctor = "Number"; break;
        case ValueKind::BigInt: ctor = "BigInt"; break;
        case ValueKind::Symbol: ctor = "Symbol"; break;
        case ValueKind::Str: ctor = "String"; break;
        case ValueKind::Bool: ctor = "Boolean"; break;
        case ValueKind::Array: ctor = "Array"; break;
        case ValueKind::Regex: ctor = "RegExp"; break;
        case ValueKind::Object: return object_constructor(receiver);
        default: break;
      }
      if (auto g = vm_.globals.find(ctor); !ctor.empty() && g != vm_.globals.end()) v = g->second;
    }
    return v;
  }
  if (v.is_undefined()) {
    if (auto found = proto_chain_lookup(receiver, name)) v = std::move(*found);
  }
  const bool own = receiver.is_object() && has_own_key(&*receiver.props().borrow(), name);
  if (!own) {
    if (auto found = proto_chain_lookup(receiver, name); found && is_callable_kind(*found)) v = std::move(*found);
  }
  if (v.is_undefined() && receiver.is_object()) {
    if (auto found = array_prototype_member(receiver, name)) v = std::move(*found);
  }
  if (v.is_undefined() && receiver.is_object()) {
    if (auto found = chain_end_member(receiver, name)) v = std::move(*found);
  }
  if (v.is_undefined() && receiver.is_object()) {
    if (auto chain = obj_get(receiver, "__ctorchain__")) {
      for (const Value& proto : ctorchain_prototypes(*chain)) {
        if (auto hit = obj_get(proto, name); hit && !hit->is_undefined()) {
          v = std::move(*hit);
          break;
        }
      }
    }
  }
  if (v.is_undefined()) v = global_object_member(receiver, name);
  return v;
}

// What the global object (globalThis, or the window node of the page's root)
// answers for a name that is not an own property of its list: the global of
// that name, else the window's named element; undefined for other receivers.
Value Run::global_object_member(const Value& receiver, std::string_view name) {
  auto g = vm_.globals.find("globalThis");
  const bool is_global_object = (g != vm_.globals.end() && receiver.is_object() && g->second.is_object() &&
                                 receiver.props().ptr_eq(g->second.props())) ||
                                (receiver.is_dom_window() &&
                                 receiver.node_id().index == receiver.doc().handle().borrow()->root().index);
  if (!is_global_object) return Value();
  if (auto hit = vm_.globals.find(name); hit != vm_.globals.end()) return hit->second;
  if (receiver.is_dom_window()) {
    if (auto named = interpreter_hooks().window_value(receiver, name)) return std::move(*named);
  }
  return Value();
}

// The method-cache hit of read_object_member without its general set-up: the
// receiver (on top of the stack) is an object whose short list holds neither
// the name nor any internal key but its constructor link, and the site's
// method entry still names a callable member of that constructor's prototype
// list. The method replaces the receiver. Runs no script and allocates
// nothing; false (with nothing changed) in every other case.
bool Run::quick_method_read(const Op& op) {
  Value& receiver = stack_.back();
  const std::string_view name = op.str().view();
  const Value* ctor = nullptr;
  {
    const auto held = receiver.props().borrow();
    const PropList& list = *held;
    if (list.size() >= KEY_INDEX_FROM) return false;
    const std::uint32_t keys = list.key_filter();
    if ((keys & PropList::INTERNAL_KEY_BIT) != 0 || (keys & PropList::CTOR_KEY_BIT) == 0) return false;
    // A list of many keys mostly has the name's filter bit set by another key:
    // its keys are then compared, which proves the name absent at less cost
    // than the general read.
    if ((keys & PropList::key_bit(name)) != 0) {
      AbsentSite& site = ABSENT_SITES[ip_ % ABSENT_SITE_COUNT];
      const void* key_id = op.str().id();
      if (site.generation == value_repr::CHAIN_GENERATION && site.key == key_id && site.size == list.size() &&
          site.list.designates(receiver.props()) && site.ctor_pos < list.size() &&
          same_text(list[site.ctor_pos].first.view(), "__ctor__")) {
        ctor = &list[site.ctor_pos].second;
      } else {
        std::size_t ctor_pos = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
          const std::string_view key = list[i].first.view();
          if (same_text(key, name)) return false;
          if (!ctor && same_text(key, "__ctor__")) {
            ctor = &list[i].second;
            ctor_pos = i;
          }
        }
        if (ctor) {
          site = {value_repr::Weak<PropList>(receiver.props()), key_id, static_cast<std::uint32_t>(list.size()),
                  static_cast<std::uint32_t>(ctor_pos), value_repr::CHAIN_GENERATION};
        }
      }
    } else {
      for (const Prop& p : list) {
        if (same_text(p.first.view(), "__ctor__")) {
          ctor = &p.second;
          break;
        }
      }
    }
    // The list is not changed until the receiver is replaced below.
  }
  if (!ctor || !ctor->is_function() || name.starts_with("__") || same_text(name, "constructor")) return false;
  Value method;
  {
    const auto d = ctor->fn_def().borrow();
    const Prop* proto = own_prop(d->props, "prototype");
    if (!proto || !proto->second.is_object()) return false;
    const PropsRc& first = proto->second.props();
    const auto held = first.borrow();
    const Value* found = method_site_hit(ip_, first, *held, name);
    if (!found) return false;
    method = Value(*found);  // copied inline, then moved in
  }
  receiver = std::move(method);
  return true;
}

bool Run::quick_kind_read(const Op& op) {
  Value& receiver = stack_.back();
  const std::string_view name = op.str().view();
  if (same_text(name, "length")) {
    receiver = own_length(receiver);
    return true;
  }
  if (!ic_on_) return false;
  std::optional<Value> answer = kind_site_answer(ip_, receiver, name);
  if (!answer) return false;
  receiver = std::move(*answer);
  return true;
}

bool Run::quick_index_read() {
  const std::size_t n = stack_.size();
  if (n < 2) return false;
  const Value& key = stack_[n - 1];
  const Value& object = stack_[n - 2];
  // The member is copied, then moved in: a copy constructs inline, where a
  // copy assignment is a call.
  Value found;
  if (object.is_array()) {
    // Any element answers as it is: an array's read of an index it holds
    // looks at nothing else.
    if (!key.is_number()) return false;
    const double d = key.as_number();
    if (!(d >= 0) || d >= 4294967295.0) return false;
    const auto i = static_cast<std::size_t>(d);
    if (static_cast<double>(i) != d) return false;
    const auto elements = object.array_data().borrow();
    if (i >= elements->size()) return false;
    found = Value((*elements)[i]);
  } else if (object.is_object()) {
    // Without internal keys the list holds no accessor, proxy, typed-array
    // or collection marker and no prototype override; a key of its own that
    // holds a value is the answer.
    if (!key.is_str()) return false;
    const std::string_view k = key.str().view();
    if (k.size() >= 2 && k[0] == '_' && k[1] == '_') return false;
    const auto held = object.props().borrow();
    const PropList& list = *held;
    if ((list.key_filter() & PropList::INTERNAL_KEY_BIT) != 0) return false;
    const Prop* p = own_prop(list, k);
    if (!p || p->second.is_undefined()) return false;
    found = Value(p->second);
  } else {
    return false;
  }
  stack_.pop_back();
  stack_.back() = std::move(found);
  return true;
}

Flow Run::read_object_member(const Value& receiver, std::string_view name, bool cached) {
  // A copy: getters and traps run script, which may grow prop_ic.
  const auto ic = vm_.prop_ic[ip_];
  std::optional<std::size_t> pos;
  std::optional<Value> getter, proxy_target;
  Value own;
  // The constructor link of a short list without an override (which decides its
  // prototype, as proto_of finds it), for the method cache below.
  Value ctor;
  {
    const PropList& list = *receiver.props().borrow();
    // A list without internal keys holds no accessor, whatever the registry says.
    if (cached && ic_on_ && ic.first == ic_epoch() &&
        ((list.key_filter() & PropList::INTERNAL_KEY_BIT) == 0 || !(any_accessor() && is_accessor_object(&list))) &&
        ic.second < list.size() && same_text(list[ic.second].first.view(), name) &&
        !list[ic.second].second.is_undefined())
      return push(list[ic.second].second);
    if (list.size() >= KEY_INDEX_FROM) {
      pos = own_key_position(list, name);
      if (pos) own = list[*pos].second;
      if (const Prop* g = own_marker(list, "__get_", name)) getter = g->second;
      if (const Prop* t = own_prop(list, "__proxy_target__")) proxy_target = t->second;
    } else if (const std::uint32_t keys = list.key_filter();
               (keys & (PropList::INTERNAL_KEY_BIT | PropList::key_bit(name))) == 0) {
      // No own member of the name and no internal key but the constructor link
      // (so no getter, proxy or prototype override): only that link is wanted,
      // which construction puts first.
      if (keys & PropList::CTOR_KEY_BIT) {
        for (const Prop& p : list) {
          if (same_text(p.first.view(), "__ctor__")) {
            ctor = p.second;
            break;
          }
        }
      }
    } else {
      const Prop* ctor_entry = nullptr;
      bool override_link = false;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view key = list[i].first.view();
        if (!pos && same_text(key, name)) {
          pos = i;
          own = list[i].second;
        } else if (!getter && is_getter_key(key, name)) {
          getter = list[i].second;
        } else if (!proxy_target && same_text(key, "__proxy_target__")) {
          proxy_target = list[i].second;
        } else if (key.size() >= 2 && key[0] == '_' && key[1] == '_') {
          if (!ctor_entry && same_text(key, "__ctor__")) ctor_entry = &list[i];
          else if (same_text(key, "__proto_override__")) override_link = true;
        }
      }
      if (ctor_entry && !override_link) ctor = ctor_entry->second;
    }
  }
  if (proxy_target) {
    const Value handler = obj_get(receiver, "__proxy_handler__").value_or(Value());
    return push_result(vm_.proxy_get(ops_, receiver, *proxy_target, handler, name));
  }
  if (getter && is_callable_kind(*getter)) return call_getter(*getter, receiver);
  if (pos && !own.is_undefined()) {
    if (cached && ic_on_) vm_.prop_ic[ip_] = {ic_epoch(), static_cast<std::uint32_t>(*pos)};
    return push(std::move(own));
  }
  if (!pos) {
    // A method of the constructor's prototype: the site keeps where it was found
    // in that list and checks it is still there, in place of the chain walk.
    PropsRc link;
    bool site = false;
    if (cached && ic_on_ && ctor.is_function() && !name.starts_with("__") && !same_text(name, "constructor")) {
      {
        auto d = ctor.fn_def().borrow();
        if (const Prop* p = own_prop(d->props, "prototype"); p && p->second.is_object()) link = p->second.props();
      }
      if (link) {
        site = true;
        if (const Value* found = method_site_hit(ip_, link, *link.borrow(), name)) return push(*found);
      }
    }
    MethodChainTrace trace;
    if (auto method = link ? chain_method_from(link, name, &trace) : chain_method(receiver, name)) {
      if (site) remember_method_site(ip_, trace);
      return push(std::move(*method));
    }
    if (auto inherited = inherited_accessor(receiver, name)) {
      if (inherited->getter && is_callable_kind(*inherited->getter)) return call_getter(*inherited->getter, receiver);
      return push(Value());
    }
  }
  return push(non_own_lookup(receiver, name));
}

Flow Run::get_member_op(const Op& op) {
  Value o = pop();
  const std::string_view name = op.str().view();
  if (o.is_object()) [[likely]] {
    // A hit of the site's cache in line: the entry at the cached position still
    // holds the name and a value, and no accessor is in play (a list without
    // internal keys holds none). Everything else takes read_object_member.
    if (ic_on_) {
      const auto ic = vm_.prop_ic[ip_];
      if (ic.first == ic_epoch()) {
        auto held = o.props().borrow();
        const PropList& list = *held;
        if (ic.second < list.size()) {
          const Prop& p = list[ic.second];
          if (same_text(p.first.view(), name) && !p.second.is_undefined() &&
              ((list.key_filter() & PropList::INTERNAL_KEY_BIT) == 0 ||
               !(any_accessor() && is_accessor_object(&list))))
            return push(p.second);
        }
      }
    }
    return read_object_member(o, name, true);
  }
  if (o.is_nullish()) {
    return raise(exc("Cannot read properties of " + std::string(o.is_null() ? "null" : "undefined") +
                     " (reading '" + std::string(name) + "')"));
  }
  if (o.is_str() || o.is_array()) {
    if (same_text(name, "length")) return push(own_length(o));
    if (o.is_str()) {
      if (std::optional<Value> getter = primitive_getter(o, name))
        return is_callable_kind(*getter) ? call_getter(*getter, o) : push(Value());
    }
    if (ic_on_) {
      if (std::optional<Value> cached = kind_site_answer(ip_, o, name)) return push(std::move(*cached));
    }
    Value answer = non_own_lookup(o, name);
    if (ic_on_) remember_kind_member(ip_, o, name, answer);
    return push(std::move(answer));
  }
  if (o.is_function()) {
    FunctionMember m = function_member_lookup(o, name);
    if (m.getter) return is_callable_kind(m.value) ? call_getter(m.value, o) : push(Value());
    if (!m.value.is_undefined()) return push(std::move(m.value));
  } else if (o.kind() == ValueKind::Regex) {
    if (std::optional<InheritedAccessor> accessor = regexp_accessor(o, name)) {
      if (accessor->getter && is_callable(*accessor->getter)) return call_getter(*accessor->getter, o);
      return push(Value());
    }
  } else if (std::optional<Value> getter = primitive_getter(o, name)) {
    return is_callable_kind(*getter) ? call_getter(*getter, o) : push(Value());
  }
  return push(non_own_lookup(o, name));
}

std::optional<Value> Run::object_key_to_primitive(Value& key) {
  if (key.kind() != ValueKind::Object) return std::nullopt;
  ExecResult k = vm_.to_primitive_vm(ops_, key, "string");
  if (!k) return std::move(k.error());
  key = std::move(*k);
  return std::nullopt;
}

// A computed read: no cache, proxy trap, synthesised constructor, prototype-method
// override or constructor-chain fall-back; an own getter of the key runs.
Flow Run::get_index_op() {
  Value key = pop();
  Value o = pop();
  if (o.is_nullish()) {
    return raise(exc("Cannot read properties of " + std::string(o.is_null() ? "null" : "undefined") +
                     " (reading '" + key.display_string() + "')"));
  }
  if (auto thrown = object_key_to_primitive(key)) return rethrow(std::move(*thrown));
  if (o.is_object()) {
    std::string scratch;
    const std::string_view k = prop_key_view(key, scratch);
    std::optional<Value> getter, proxy_target;
    bool own = false;
    {
      const PropList& list = *o.props().borrow();
      if ((list.key_filter() & PropList::INTERNAL_KEY_BIT) != 0) {
        if (const Prop* t = own_prop(list, "__proxy_target__")) proxy_target = t->second;
      }
      if (const Prop* g = own_marker(list, "__get_", k)) getter = g->second;
      else own = has_own_key(&list, k);
    }
    if (proxy_target) {
      const Value handler = obj_get(o, "__proxy_handler__").value_or(Value());
      return push_result(vm_.proxy_get(ops_, o, *proxy_target, handler, k));
    }
    if (getter && is_callable_kind(*getter)) return call_getter(*getter, o);
    if (!getter && !own) {
      if (auto inherited = inherited_accessor(o, k)) {
        if (inherited->getter && is_callable_kind(*inherited->getter)) return call_getter(*inherited->getter, o);
        return push(Value());
      }
    }
  }
  if (o.is_function()) {
    FunctionMember m = function_member_lookup(o, prop_key(key));
    if (m.getter) return is_callable_kind(m.value) ? call_getter(m.value, o) : push(Value());
  }
  if (o.kind() == ValueKind::Regex) {
    if (std::optional<InheritedAccessor> accessor = regexp_accessor(o, prop_key(key))) {
      if (accessor->getter && is_callable(*accessor->getter)) return call_getter(*accessor->getter, o);
      return push(Value());
    }
  }
  // (the key's text is made only when some accessor exists)
  if (any_accessor() && !is_object_type(o)) {
    if (std::optional<Value> getter = primitive_getter(o, prop_key(key)))
      return is_callable_kind(*getter) ? call_getter(*getter, o) : push(Value());
  }
  Value v = get_index(o, key);
  if (!v.is_undefined()) return push(std::move(v));
  // The key's text, made once for the fall-backs below.
  const std::string k = prop_key(key);
  if (o.kind() == ValueKind::Dom) {
    if (auto found = interface_member(o, k)) v = std::move(*found);
  }
  if (v.is_undefined() && is_window_node(o)) {
    if (auto g = vm_.globals.find(k); g != vm_.globals.end()) v = g->second;
  }
  if (v.is_undefined()) {
    if (auto found = proto_chain_lookup(o, k)) v = std::move(*found);
  }
  if (v.is_undefined() && o.is_object()) {
    if (auto found = array_prototype_member(o, k)) v = std::move(*found);
  }
  if (v.is_undefined() && o.is_object()) {
    if (auto found = chain_end_member(o, k)) v = std::move(*found);
  }
  if (v.is_undefined() && (o.is_object() || o.is_dom_window())) v = global_object_member(o, k);
  return push(std::move(v));
}

bool Run::is_window_node(const Value& v) const {
  if (!v.is_dom_window()) return false;
  auto win = vm_.globals.find("window");
  return win != vm_.globals.end() && win->second.kind() == ValueKind::Dom && win->second.node_id() == v.node_id();
}

Flow Run::refuse_write(Refusal why, std::string_view name, Value value) {
  if (!strict_write_) return push(std::move(value));
  const std::string key(name);
  switch (why) {
    case Refusal::ReadOnly: return raise(type_error("Cannot assign to read only property '" + key + "' of object"));
    case Refusal::NotExtensible: return raise(type_error("Cannot add property " + key + ", object is not extensible"));
    case Refusal::GetterOnly: break;
    case Refusal::NotDeletable: return raise(type_error("Cannot delete property '" + key + "' of [object Array]"));
  }
  return raise(type_error("Cannot set property " + key + " which has only a getter"));
}

namespace {
// Why a data write of `key` to an object's own list is refused: the list is
// frozen, the key is read-only, or the key is new and the list sealed (or not
// extensible); nothing when the write may go ahead. A short list is searched in
// one pass, a long one through its index.
std::optional<WriteRefusal> data_write_refusal(const PropList& list, std::string_view key) {
  bool sealed = false, present = false;
  if (list.size() >= KEY_INDEX_FROM) {
    const Prop* frozen = own_prop(list, "__frozen__");
    if (frozen && frozen->second.is_true()) return WriteRefusal::ReadOnly;
    if (own_marker(list, "__nonwritable_", key)) return WriteRefusal::ReadOnly;
    const Prop* s = own_prop(list, "__sealed__");
    sealed = s && s->second.is_true();
    present = sealed && own_prop(list, key);
  } else {
    for (const Prop& p : list) {
      const std::string_view k = p.first.view();
      if (k.size() >= 2 && k[0] == '_' && k[1] == '_') {
        if (k == "__frozen__") {
          if (p.second.is_true()) return WriteRefusal::ReadOnly;
        } else if (k == "__sealed__") {
          sealed = sealed || p.second.is_true();
        } else if (k.size() == key.size() + 14 && k.starts_with("__nonwritable_") && k.substr(14) == key) {
          return WriteRefusal::ReadOnly;
        }
      }
      if (!present && same_text(k, key)) present = true;
    }
  }
  if (sealed && !present) return WriteRefusal::NotExtensible;
  return std::nullopt;
}
}  // namespace

Flow Run::set_object_member(const Value& receiver, std::string_view name, Value value, const RcStr* key_text) {
  if (!name.starts_with("__")) {
    // No marker that governs writes of the name (a setter, a proxy, freezing,
    // sealing, write protection): an own property is written in place, a new one
    // added, in one pass. Other internal keys (an instance's constructor link)
    // do not matter to the write.
    bool plain = true;
    std::size_t n = 0;
    {
      auto list = receiver.props().borrow_mut();
      n = list->size();
      std::size_t at = n;
      // A list without such markers: the cached position, else the first entry
      // of the name.
      if (writes_plain(*list)) {
        const auto ic = vm_.prop_ic[ip_];
        if (ic.second < n && ic_on_ && same_text((*list)[ic.second].first.view(), name) && ic.first == ic_epoch()) {
          (*list)[ic.second].second = value;
          return push(std::move(value));
        }
        // The key filter proves most new keys absent without the scan.
        if (list->may_hold(name)) {
          for (std::size_t i = 0; i < n; ++i) {
            if (same_text((*list)[i].first.view(), name)) {
              at = i;
              break;
            }
          }
        }
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          const std::string_view key = (*list)[i].first.view();
          if (key.size() >= 2 && key[0] == '_' && key[1] == '_') {
            if (governs_write(key, name)) {
              plain = false;
              break;
            }
            continue;
          }
          if (at == n && same_text(key, name)) at = i;
        }
      }
      if (plain && at != n) {
        (*list)[at].second = value;
        if (ic_on_) vm_.prop_ic[ip_] = {ic_epoch(), static_cast<std::uint32_t>(at)};
        return push(std::move(value));
      }
    }
    // A new property, unless a prototype link holds an accessor or a read-only
    // member of the name.
    if (plain && chain_allows_new_member(receiver, name, key_text, ip_)) {
      {
        // The new key governs no write: a list known plain stays so.
        auto list = receiver.props().borrow_mut();
        const bool was_plain = list->plain_prefix() == list->size();
        if (list->size() == list->capacity()) note_instance_growth(*list);
        list->emplace_back(key_text ? *key_text : RcStr(name), value);
        list->take_in_last_key();
        if (was_plain && list->size() <= UINT32_MAX) list->set_plain_prefix(static_cast<std::uint32_t>(list->size()));
      }
      if (ic_on_) vm_.prop_ic[ip_] = {ic_epoch(), static_cast<std::uint32_t>(n)};
      return push(std::move(value));
    }
  }
  std::optional<std::size_t> pos;
  std::optional<Value> setter, proxy_target;
  bool frozen = false, sealed = false, non_writable = false;
  {
    // The store side fills the cache but never writes through it: a hit would have
    // to keep the frozen and non-writable rules, which markers added later (without
    // an epoch change) can switch on.
    auto list = receiver.props().borrow_mut();
    const std::string set_key = "__set_" + std::string(name);
    const std::string nonwritable_key = "__nonwritable_" + std::string(name);
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string_view key = (*list)[i].first.view();
      const Value& v = (*list)[i].second;
      if (!pos && key == name) pos = i;
      else if (!setter && key == set_key) setter = v;
      else if (!proxy_target && key == "__proxy_target__") proxy_target = v;
      else if (key == "__frozen__") frozen = frozen || v.is_true();
      else if (key == "__sealed__") sealed = sealed || v.is_true();
      else if (key == nonwritable_key) non_writable = true;
    }
  }
  if (proxy_target) {
    std::optional<ExecResult> r = vm_.proxy_set(ops_, receiver, name, value);
    if (r && !*r) return rethrow(std::move(r->error()));
    if (r && strict_write_ && !(*r)->truthy())
      return raise(type_error("'set' on proxy: trap returned falsish for property '" + std::string(name) + "'"));
    return push(std::move(value));
  }
  if (setter && is_callable_kind(*setter)) {
    ExecResult r = vm_.call(ops_, *setter, receiver, std::span<const Value>(&value, 1));
    if (!r) return rethrow(std::move(r.error()));
    return push(std::move(value));
  }
  // An inherited setter runs with the receiver as this; an inherited getter
  // without a setter refuses the write.
  if (!pos && !setter) {
    if (auto inherited = inherited_accessor(receiver, name)) {
      if (inherited->setter && is_callable_kind(*inherited->setter)) {
        ExecResult r = vm_.call(ops_, *inherited->setter, receiver, std::span<const Value>(&value, 1));
        if (!r) return rethrow(std::move(r.error()));
        return push(std::move(value));
      }
      return refuse_write(Refusal::GetterOnly, name, std::move(value));
    }
  }
  if (!pos && !setter && own_marker(*receiver.props().borrow(), "__get_", name))
    return refuse_write(Refusal::GetterOnly, name, std::move(value));
  if (frozen || non_writable) return refuse_write(Refusal::ReadOnly, name, std::move(value));
  if (sealed && !pos) return refuse_write(Refusal::NotExtensible, name, std::move(value));
  if (!pos && inherited_read_only(receiver, name)) return refuse_write(Refusal::ReadOnly, name, std::move(value));
  std::size_t written;
  {
    auto list = receiver.props().borrow_mut();
    if (pos) {
      (*list)[*pos].second = value;
      written = *pos;
    } else {
      obj_set(*list, name, value);
      written = list->size() - 1;
    }
  }
  if (ic_on_) vm_.prop_ic[ip_] = {ic_epoch(), static_cast<std::uint32_t>(written)};
  return push(std::move(value));
}

// A write on a function: the setter of an accessor on it or its prototype links
// runs with the function as `this`; an accessor without a setter, like a
// read-only member, refuses the write (a TypeError in strict code); otherwise
// an own property is made or changed.
Flow Run::set_function_member(const Value& receiver, std::string_view name, Value value) {
  // The built-in name and length are read-only (and so are Function.prototype's,
  // seen once they are deleted); one defined on the function is its own entry.
  // A member made read-only on the function (Object.defineProperty) keeps its value.
  const auto marked_read_only = [&] {
    auto def = receiver.fn_def().borrow();
    const auto marker = obj_get(def->props, "__nonwritable_" + std::string(name));
    return marker && marker->is_true();
  };
  if (name == "name" || name == "length") {
    const bool own = has_own_key(&receiver.fn_def().borrow()->props, name);
    if (!own || marked_read_only()) return refuse_write(Refusal::ReadOnly, name, std::move(value));
  }
  if (auto setter = function_setter_lookup(receiver, name)) {
    if (!is_callable_kind(*setter)) return refuse_write(Refusal::GetterOnly, name, std::move(value));
    ExecResult r = vm_.call(ops_, *setter, receiver, std::span<const Value>(&value, 1));
    if (!r) return rethrow(std::move(r.error()));
    return push(std::move(value));
  }
  if (marked_read_only()) return refuse_write(Refusal::ReadOnly, name, std::move(value));
  // A frozen function keeps its members; a sealed one (or one made not
  // extensible) takes no new member.
  if (const auto refused = data_write_refusal(receiver.fn_def().borrow()->props, name))
    return refuse_write(*refused, name, std::move(value));
  obj_set(receiver.fn_def().borrow_mut()->props, name, value);
  return push(std::move(value));
}

// A RegExp keeps lastIndex itself (the number, made an index); other members
// go to its own-property object, which governs them as any object's list does.
Flow Run::set_regexp_member(const Value& receiver, std::string_view name, Value value) {
  if (name == "lastIndex") {
    regexp_write_last_index(receiver, value, value.to_number());
    return push(std::move(value));
  }
  return set_object_member(regexp_own_object_made(receiver), name, std::move(value));
}

Flow Run::set_array_member(const Value& receiver, std::string_view name, Value value) {
  if (name == "length") {
    const auto n = array_length_of(value);
    if (!n) return raise(error_of("RangeError", "Invalid array length"));
    const ArrayRc& data = receiver.array_data();
    if (array_props::length_fixed(data)) return refuse_write(Refusal::ReadOnly, name, std::move(value));
    // A sealed array keeps its elements: the length stops at the last of them.
    if (array_props::sealed(data) && *n < data.borrow()->size()) {
      array_props::set_length(data, data.borrow()->size());
      return refuse_write(Refusal::NotDeletable, std::to_string(data.borrow()->size() - 1), std::move(value));
    }
    {
      // A length past the longest list is only recorded: the elements past the
      // list are holes, which take no memory until one is written.
      auto a = data.borrow_mut();
      if (*n <= a->size() || *n <= MAX_ARRAY_LENGTH) a->resize(*n);
    }
    array_props::set_length(data, *n);
  } else {
    if (array_props::frozen(receiver.array_data())) {
      const bool present = array_props::has(receiver.array_data(), name);
      return refuse_write(present ? Refusal::ReadOnly : Refusal::NotExtensible, name, std::move(value));
    }
    if (!array_props::extensible(receiver.array_data()) && !array_props::has(receiver.array_data(), name))
      return refuse_write(Refusal::NotExtensible, name, std::move(value));
    array_props::set(receiver.array_data(), name, value);
  }
  return push(std::move(value));
}

namespace {
// The message of a write refused on a primitive (a number, string, boolean,
// bigint or symbol), which has no own properties to hold it.
std::string primitive_write_message(const Value& o, std::string_view name) {
  std::string kind = "symbol";
  switch (o.kind()) {
    case ValueKind::Number: kind = "number"; break;
    case ValueKind::BigInt: kind = "bigint"; break;
    case ValueKind::Str: kind = "string"; break;
    case ValueKind::Bool: kind = "boolean"; break;
    default: break;
  }
  std::string shown = o.kind() == ValueKind::Symbol ? std::string("Symbol()") : o.display_string();
  return "Cannot create property '" + std::string(name) + "' on " + kind + " '" + shown + "'";
}
}  // namespace

Flow Run::set_member_op(const Op& op) {
  strict_write_ = op.strict_write();
  Value value = pop();
  Value o = pop();
  const std::string_view name = op.str().view();
  if (o.is_nullish()) {
    return raise(exc("Cannot set properties of " + std::string(o.is_null() ? "null" : "undefined") +
                     " (setting '" + std::string(name) + "')"));
  }
  if (o.is_object() && ic_on_ && !typed_arrays::may_name_element(name)) {
    // A hit of the site's cache in line: a list without write-governing keys
    // whose entry at the cached position still holds the name (as in
    // set_object_member, which does the rest).
    const auto ic = vm_.prop_ic[ip_];
    if (ic.first == ic_epoch()) {
      auto list = o.props().borrow_mut();
      if (ic.second < list->size() && list->plain_prefix() == list->size() &&
          same_text((*list)[ic.second].first.view(), name) && !(name.size() >= 2 && name[0] == '_' && name[1] == '_')) {
        (*list)[ic.second].second = value;
        return push(std::move(value));
      }
    }
  }
  switch (o.kind()) {
    case ValueKind::Object:
      if (typed_arrays::may_name_element(name) && typed_arrays::index_set(o, Value::string(name), value))
        return push(std::move(value));
      return set_object_member(o, name, std::move(value), &op.str());
    case ValueKind::Function: return set_function_member(o, name, std::move(value));
    case ValueKind::Array: return set_array_member(o, name, std::move(value));
    case ValueKind::Regex: return set_regexp_member(o, name, std::move(value));
    case ValueKind::DomDataset:
      // A data-set key must make a valid attribute name (HTML 3.2.6.6 setter step 2).
      if (auto refused = interpreter_hooks().data_key_error(name)) return raise(std::move(*refused));
      interpreter_hooks().host_set_member(vm_, ops_, o, name, value);
      break;
    case ValueKind::Dom:
    case ValueKind::DomStyle:
    case ValueKind::CanvasCtx: interpreter_hooks().host_set_member(vm_, ops_, o, name, value); break;
    case ValueKind::Number:
    case ValueKind::BigInt:
    case ValueKind::Symbol:
    case ValueKind::Str:
    case ValueKind::Bool:
      // Strict code learns that the write went nowhere.
      if (strict_write_) return raise(type_error(primitive_write_message(o, name)));
      break;
    default: break;
  }
  return push(std::move(value));
}

Flow Run::set_index_op(const Op& op) {
  Value value = pop();
  Value key = pop();
  Value o = pop();
  if (o.is_nullish()) {
    return raise(exc("Cannot set properties of " + std::string(o.is_null() ? "null" : "undefined") +
                     " (setting '" + key.display_string() + "')"));
  }
  if (auto thrown = object_key_to_primitive(key)) return rethrow(std::move(*thrown));
  // Set after the key's conversion, which may run script that writes too.
  strict_write_ = op.strict_write();
  switch (o.kind()) {
    case ValueKind::Object:
      if ((o.props().borrow()->key_filter() & PropList::INTERNAL_KEY_BIT) != 0 &&
          has_own_key(&*o.props().borrow(), "__proxy_target__")) {
        std::string scratch;
        const std::string_view k = prop_key_view(key, scratch);
        std::optional<ExecResult> r = vm_.proxy_set(ops_, o, k, value);
        if (r && !*r) return rethrow(std::move(r->error()));
        if (r && strict_write_ && !(*r)->truthy())
          return raise(type_error("'set' on proxy: trap returned falsish for property '" + std::string(k) + "'"));
        break;
      }
      if (typed_arrays::index_set(o, key, value)) break;
      if (any_accessor()) {
        std::string scratch;
        const std::string_view k = prop_key_view(key, scratch);
        std::optional<InheritedAccessor> inherited;
        // A private accessor (set #m) is stored as "#m": a computed "#m" is another name.
        if (!k.starts_with('#') && !has_own_key(&*o.props().borrow(), k)) {
          // An own accessor (a computed or symbol name, o[k] = v) decides as an inherited one does.
          const PropList& list = *o.props().borrow();
          if (is_accessor_object(&list)) {
            InheritedAccessor own;
            if (const Prop* g = own_marker(list, "__get_", k)) own.getter = g->second;
            if (const Prop* s = own_marker(list, "__set_", k)) own.setter = s->second;
            if (own.getter || own.setter) inherited = std::move(own);
          }
        }
        if (!inherited && !has_own_key(&*o.props().borrow(), k)) inherited = inherited_accessor(o, k);
        if (inherited) {
          if (inherited->setter && is_callable_kind(*inherited->setter)) {
            ExecResult r = vm_.call(ops_, *inherited->setter, o, std::span<const Value>(&value, 1));
            if (!r) return rethrow(std::move(r.error()));
            break;
          }
          return refuse_write(Refusal::GetterOnly, k, std::move(value));
        }
      }
      {
        // A string key is stored as it is: its text is neither copied nor allocated
        // again. Freezing, sealing and read-only keys hold as for a named write.
        std::string scratch;
        const std::string_view k = prop_key_view(key, scratch);
        if (const auto refused = data_write_refusal(*o.props().borrow(), k))
          return refuse_write(*refused, k, std::move(value));
        if (any_read_only_member() && !has_own_key(&*o.props().borrow(), k) && inherited_read_only(o, k))
          return refuse_write(Refusal::ReadOnly, k, std::move(value));
        if (key.is_str()) obj_set(*o.props().borrow_mut(), key.str(), value);
        else obj_set(*o.props().borrow_mut(), std::string(k), value);
      }
      break;
    case ValueKind::Function: return set_function_member(o, prop_key(key), std::move(value));
    case ValueKind::Regex: return set_regexp_member(o, prop_key(key), std::move(value));
    case ValueKind::Array:
      if (auto i = array_index_of(key)) {
        if (array_props::restricted(o.array_data())) {
          const bool present = *i < o.array_data().borrow()->size();
          if (array_props::frozen(o.array_data()) || (!present && !array_props::extensible(o.array_data())))
            return refuse_write(present ? Refusal::ReadOnly : Refusal::NotExtensible, prop_key(key), std::move(value));
        }
        auto a = o.array_data().borrow_mut();
        if (*i >= MAX_ARRAY_LENGTH) return raise(error_of("RangeError", "Invalid array length"));
        if (a->size() <= *i) {
          // An array of read-only length keeps it: the write is dropped.
          if (array_props::length_fixed(o.array_data())) break;
          a->resize(*i + 1);
        }
        (*a)[*i] = value;
        break;
      }
      return set_array_member(o, prop_key(key), std::move(value));
    case ValueKind::DomDataset:
      if (auto refused = interpreter_hooks().data_key_error(prop_key(key))) return raise(std::move(*refused));
      interpreter_hooks().host_set_index(vm_, ops_, o, prop_key(key), value);
      break;
    case ValueKind::Dom:
    case ValueKind::DomStyle:
    case ValueKind::CanvasCtx: interpreter_hooks().host_set_index(vm_, ops_, o, prop_key(key), value); break;
    case ValueKind::Number:
    case ValueKind::BigInt:
    case ValueKind::Symbol:
    case ValueKind::Str:
    case ValueKind::Bool:
      if (strict_write_) return raise(type_error(primitive_write_message(o, prop_key(key))));
      break;
    default: break;
  }
  return push(std::move(value));
}

namespace {
// An array element key of a delete: decimal digits, optionally after "+", leading
// zeros allowed.
std::optional<std::size_t> delete_index_of(std::string_view k) {
  if (!k.empty() && k[0] == '+') k.remove_prefix(1);
  if (k.empty() || k.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  k.remove_prefix(std::min(k.find_first_not_of('0'), k.size()));
  if (k.size() > 10) return std::nullopt;
  const std::uint64_t i = k.empty() ? 0 : std::stoull(std::string(k));
  if (i > 4294967294u) return std::nullopt;
  return static_cast<std::size_t>(i);
}
}  // namespace

// A delete on a function: its own property with the accessor pair and attribute
// markers, and its built-in name or length. Its prototype stays.
Flow Run::delete_function_member(const Value& receiver, const std::string& name) {
  if (receiver.is_function()) {
    if (name == "prototype") return push(Value::boolean(false));
    {
      // A property defined non-configurable stays.
      const auto def = receiver.fn_def().borrow();
      const Prop* nonconfig = own_marker(def->props, "__nonconfig_", name);
      const Prop* frozen = own_prop(def->props, "__frozen__");
      const Prop* sealed = own_prop(def->props, "__sealed__");
      const bool fixed = (nonconfig && nonconfig->second.is_true()) || (frozen && frozen->second.is_true()) ||
                         (sealed && sealed->second.is_true());
      if (fixed && has_own_key(&def->props, name)) return push(Value::boolean(false));
    }
    PropList dropped;
    {
      auto def = receiver.fn_def().borrow_mut();
      PropList& list = def->props;
      const std::string getter = "__get_" + name, setter = "__set_" + name, enumerable = "__enum_" + name,
                        nonenum = "__nonenum_" + name, nonwritable = "__nonwritable_" + name;
      auto keep = std::stable_partition(list.begin(), list.end(), [&](const Prop& p) {
        const std::string_view k = p.first.view();
        return k != name && k != getter && k != setter && k != enumerable && k != nonenum && k != nonwritable;
      });
      dropped.assign(std::make_move_iterator(keep), std::make_move_iterator(list.end()));
      list.erase(keep, list.end());
    }
    if (!dropped.empty()) advance_ic_epoch();
  }
  delete_builtin_fn_prop(receiver, name);
  return push(Value::boolean(true));
}

Flow Run::strict_delete(const Op& op, Flow done, std::string_view name) {
  if (!op.strict_write() || done != Flow::Next || stack_.empty() || !stack_.back().is_bool() || stack_.back().is_true())
    return done;
  stack_.pop_back();
  return raise(type_error("Cannot delete property '" + std::string(name) + "' of object"));
}

Flow Run::delete_op(const Value& receiver, const Value& computed_key) {
  Value key = computed_key;
  if (auto thrown = object_key_to_primitive(key)) return rethrow(std::move(*thrown));
  if (receiver.is_array()) {
    if (auto i = delete_index_of(prop_key(key))) {
      // A sealed or frozen array keeps its elements.
      if (array_props::sealed(receiver.array_data()) && *i < receiver.array_data().borrow()->size())
        return push(Value::boolean(false));
      auto a = receiver.array_data().borrow_mut();
      if (*i < a->size()) (*a)[*i] = Value();
    }
    return push(Value::boolean(true));
  }
  if (Globals* table = global_table_of(receiver)) {
    // A name of the global table: a top-level var or function stays, any other
    // leaves the table (a property of the global object itself goes below).
    const std::string name = prop_key(key);
    if (auto global = global_property(*table, name)) {
      if (!global->configurable) return push(Value::boolean(false));
      table->erase(name);
      table->forget_origin(name);
    }
  }
  if (receiver.is_function() || receiver.kind() == ValueKind::Native || receiver.kind() == ValueKind::Intrinsic)
    return delete_function_member(receiver, prop_key(key));
  if (receiver.kind() == ValueKind::Regex) {
    // lastIndex is not configurable; other own properties go as an object's do.
    if (prop_key(key) == "lastIndex") return push(Value::boolean(false));
    if (std::optional<Value> own = regexp_own_object(receiver)) return delete_op(*own, key);
    return push(Value::boolean(true));
  }
  if (receiver.kind() == ValueKind::DomDataset) {
    if (interpreter_hooks().dataset_delete) interpreter_hooks().dataset_delete(receiver, prop_key(key));
    return push(Value::boolean(true));
  }
  if (!receiver.is_object()) return push(Value::boolean(true));
  const std::string name = prop_key(key);
  if (std::optional<ExecResult> r = vm_.proxy_delete(ops_, receiver, name)) {
    if (!*r) return rethrow(std::move(r->error()));
    return push(std::move(**r));
  }
  {
    // A frozen or sealed object keeps the keys it has (a key it lacks deletes fine).
    const PropList& list = *receiver.props().borrow();
    const Prop* frozen = own_prop(list, "__frozen__");
    const Prop* sealed = own_prop(list, "__sealed__");
    const Prop* nonconfig = own_marker(list, "__nonconfig_", name);
    if (((frozen && frozen->second.is_true()) || (sealed && sealed->second.is_true()) ||
         (nonconfig && nonconfig->second.is_true())) &&
        (own_prop(list, name) || own_marker(list, "__get_", name) || own_marker(list, "__set_", name)))
      return push(Value::boolean(false));
  }
  erase_own_property(receiver, name);
  return push(Value::boolean(true));
}

ExecResult Vm::get_live(std::span<const Op> ops, const Value& object, std::string_view key) {
  if (object.kind() == ValueKind::Regex) {
    if (std::optional<InheritedAccessor> accessor = regexp_accessor(object, key)) {
      if (accessor->getter && is_callable(*accessor->getter)) return call(ops, *accessor->getter, object, {});
      return Value();
    }
    return get_member(object, key);
  }
  if (object.is_object()) {
    std::optional<Value> getter, proxy_target;
    bool own = false;
    {
      const PropList& list = *object.props().borrow();
      if ((list.key_filter() & PropList::INTERNAL_KEY_BIT) != 0) {
        if (const Prop* t = own_prop(list, "__proxy_target__")) proxy_target = t->second;
      }
      if (const Prop* g = own_marker(list, "__get_", key)) getter = g->second;
      else own = has_own_key(&list, key);
    }
    if (proxy_target) {
      const Value handler = obj_get(object, "__proxy_handler__").value_or(Value());
      return proxy_get(ops, object, *proxy_target, handler, key);
    }
    if (getter) return is_callable_kind(*getter) ? call(ops, *getter, object, {}) : ExecResult(Value());
    if (!own) {
      if (auto inherited = inherited_accessor(object, key)) {
        if (inherited->getter && is_callable_kind(*inherited->getter)) return call(ops, *inherited->getter, object, {});
        return Value();
      }
    }
  }
  return get_member(object, key);
}

bool erase_own_property(const Value& object, const std::string& name) {
  PropList dropped;  // values removed here are released after the list is let go
  {
    auto list = object.props().borrow_mut();
    // The property with its accessor pair and attribute markers.
    const std::string getter = "__get_" + name, setter = "__set_" + name, enumerable = "__enum_" + name,
                      nonenum = "__nonenum_" + name, nonwritable = "__nonwritable_" + name;
    auto keep = std::stable_partition(list->begin(), list->end(), [&](const Prop& p) {
      const std::string_view k = p.first.view();
      return k != name && k != getter && k != setter && k != enumerable && k != nonenum && k != nonwritable;
    });
    dropped.assign(std::make_move_iterator(keep), std::make_move_iterator(list->end()));
    list->erase(keep, list->end());
  }
  // A built-in prototype's own method (or what script stored over it) leaves a
  // mark that it is gone.
  if (kind_prototype_method(object, name)) {
    obj_set(*object.props().borrow_mut(), std::string_view("__removed_" + name), Value::boolean(true));
    advance_ic_epoch();
    return true;
  }
  if (dropped.empty()) return false;
  advance_ic_epoch();
  return true;
}

}  // namespace core_js::vm
