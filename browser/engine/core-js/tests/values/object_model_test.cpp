/*
 * Checks the property list behind objects and functions and the rules built on it: lookup,
 * prototypes, enumeration, descriptors, class names and the accessor epoch. A list keeps its
 * entries in order, and the first one with a key answers for it. Getters, flags and prototype
 * links are entries too, under names such as "__get_x", so most tests set up a state by writing
 * such keys. Two tests compare the quick lookups for long and short lists with a plain scan after
 * each kind of change.
 */
#include <gtest/gtest.h>

#include "core_js/webio/url.h"
#include "core_js/builtins/member_access.h"
#include "values_test_util.h"

namespace core_js::test {
namespace {

TEST(ObjectModel, FirstEntryWinsAndDuplicatesStay) {
  // The object keeps both entries as given. obj_set changes the first match and adds nothing, so
  // the values end as 3 and 2.
  Value o = obj({{"a", num(1)}, {"a", num(2)}});
  EXPECT_EQ(o.props().borrow()->size(), 2u);
  EXPECT_EQ(vm::obj_get(o, "a")->as_number(), 1);
  vm::obj_set(*o.props().borrow_mut(), std::string_view("a"), num(3));
  EXPECT_EQ((*o.props().borrow())[0].second.as_number(), 3);
  EXPECT_EQ((*o.props().borrow())[1].second.as_number(), 2);
}

// Long lists answer key lookups from a hashed index: every change a list goes
// through (appends, removals, inserts, reassignment, swaps, a new list at the
// address of an ended one) must leave lookups as a scan would answer them.
TEST(ObjectModel, LongListKeyIndexFollowsEveryChange) {
  const auto key = [](int i) { return "k" + std::to_string(i); };
  // The reference answer: a walk from the front that stops at the first match and uses neither
  // index nor filter.
  const auto scan = [](const value_repr::PropList& l, std::string_view k) -> std::optional<double> {
    for (const auto& p : l) {
      if (p.first.view() == k) return p.second.as_number();
    }
    return std::nullopt;
  };
  // Gives the first key on which lookup and scan differ, or empty text when they agree. It starts
  // at "k-1", which no list here holds, and the callers pass a limit past the keys in use, so
  // absent keys are tested as well.
  const auto agrees = [&](const value_repr::PropList& l, int upto) {
    for (int i = -1; i <= upto; ++i) {
      std::optional<Value> got = vm::obj_get(l, key(i));
      std::optional<double> want = scan(l, key(i));
      if (got.has_value() != want.has_value() || (got && got->as_number() != *want)) return key(i);
    }
    return std::string();
  };
  value_repr::PropList l;
  for (int i = 0; i < 300; ++i) vm::obj_set(l, key(i), num(i));
  ASSERT_EQ(l.size(), 300u);
  EXPECT_EQ(agrees(l, 320), "");
  vm::obj_set(l, key(150), num(-1));  // an existing key stays in place
  EXPECT_EQ(l.size(), 300u);
  EXPECT_EQ(vm::obj_get(l, key(150))->as_number(), -1);
  l.emplace_back(value_repr::RcStr(key(7)), num(77));  // a repeated key: the first entry wins
  EXPECT_EQ(vm::obj_get(l, key(7))->as_number(), 7);
  // Removes k10 to k19, so each later entry moves down by ten places. An index that kept the old
  // positions would now give wrong entries.
  l.erase(l.begin() + 10, l.begin() + 20);
  EXPECT_EQ(agrees(l, 320), "");
  // An insert at the front moves every entry and one at position 3 nearly all, the opposite shift
  // from the removal above.
  l.insert(l.begin(), value_repr::Prop(value_repr::RcStr(key(500)), num(500)));
  l.emplace(l.begin() + 3, value_repr::RcStr(key(501)), num(501));
  EXPECT_EQ(agrees(l, 520), "");
  // The first call removes the repeated k7 added above, the second k299. k7 must still be found
  // through its first entry.
  l.pop_back();
  l.pop_back();
  EXPECT_EQ(agrees(l, 320), "");
  value_repr::PropList other;
  for (int i = 1000; i < 1100; ++i) vm::obj_set(other, key(i), num(i));
  // Looks a key up in the second list before the swap, so that both lists have already answered
  // lookups and neither can keep what it worked out for its old entries.
  EXPECT_TRUE(vm::obj_get(other, key(1050)));
  l.swap(other);
  EXPECT_EQ(agrees(l, 1100), "");
  EXPECT_EQ(agrees(other, 1100), "");
  // l held the keys from k1000 on since the swap; after the move it has the first list again, and
  // those keys must be gone.
  l = std::move(other);
  EXPECT_EQ(agrees(l, 1100), "");
  // Cuts the list to 40 entries. Keys that stood beyond the cut must no longer be found.
  l.resize(40);
  EXPECT_EQ(agrees(l, 1100), "");
  l.clear();
  // Refills the emptied list with keys it has not had before, so an answer left from the earlier
  // contents would show.
  for (int i = 2000; i < 2040; ++i) vm::obj_set(l, key(i), num(i));
  EXPECT_EQ(agrees(l, 2100), "");
  // Lists made and ended in turn, often at one address, each with its own keys.
  for (int round = 0; round < 20; ++round) {
    Value o = obj({});
    // Each round uses its own range of keys, for example k200 to k239 in round 2, so whatever
    // outlives an ended list gives a wrong answer here.
    for (int i = 0; i < 40; ++i) vm::obj_set(*o.props().borrow_mut(), key(round * 100 + i), num(i));
    EXPECT_EQ(agrees(*o.props().borrow(), round * 100 + 50), "") << round;
  }
  // own_key_position gives the entry's place; "__proto__" is not mapped there.
  EXPECT_EQ(vm::own_key_position(l, key(2005)), std::optional<std::size_t>(5));
  EXPECT_FALSE(vm::own_key_position(l, "__proto__"));
}

// Short lists rule keys out by a filter of their keys: after every change a
// list goes through, a key it holds must still be found and lookups must
// answer as a scan would (internal keys and keys of one length and the same
// first and last bytes included).
TEST(ObjectModel, ShortListKeyFilterFollowsEveryChange) {
  // The names are chosen to be easily confused: "list" and "lint" have the same length, first and
  // last byte, and "link" differs from them only near its end. The empty key has no first or last
  // byte at all.
  const std::vector<std::string> keys = {"x", "y", "z", "vx", "vy", "vz", "link", "list", "lint", "a1", "a2",
                                         "__ctor__", "__get_x", "__proxy_target__", "", "length", "l", "lk",
                                         "priority", "packetPending", "queue", "held", "waiting", "id"};
  const auto scan = [](const value_repr::PropList& l, std::string_view k) -> std::optional<double> {
    for (const auto& p : l) {
      if (p.first.view() == k) return p.second.as_number();
    }
    return std::nullopt;
  };
  // Tests each name in three ways: the value found, the filter and has_own_key. The filter may say
  // yes to a key that is absent, but a no for a key the list holds is an error. Success is "ok"
  // and not empty text, because the empty string is one of the keys.
  const auto agrees = [&](const value_repr::PropList& l) {
    for (const std::string& k : keys) {
      std::optional<Value> got = vm::obj_get(l, k);
      std::optional<double> want = scan(l, k);
      if (got.has_value() != want.has_value() || (got && got->as_number() != *want)) return k;
      if (want && !l.may_hold(k)) return "filter: " + k;
      if (vm::has_own_key(&l, k) != want.has_value()) return "own: " + k;
    }
    return std::string("ok");
  };
  // Appends straight to the list and not through obj_set, so the list itself has to notice the new
  // key.
  const auto add = [](value_repr::PropList& l, std::string_view k, double v) {
    l.emplace_back(value_repr::RcStr(k), num(v));
  };
  value_repr::PropList l;
  EXPECT_EQ(agrees(l), "ok");
  add(l, "x", 1);
  add(l, "y", 2);
  EXPECT_EQ(agrees(l), "ok");  // the filter takes in appends at its next use
  add(l, "link", 3);
  add(l, "__ctor__", 4);
  EXPECT_EQ(agrees(l), "ok");
  l.erase(l.begin());  // "x" gone
  EXPECT_EQ(agrees(l), "ok");
  // After the two inserts the order is list, vz, y, link, __ctor__, so the pop_back below removes
  // "__ctor__".
  l.insert(l.begin(), value_repr::Prop(value_repr::RcStr(std::string_view("list")), num(5)));
  l.emplace(l.begin() + 1, value_repr::RcStr(std::string_view("vz")), num(6));
  EXPECT_EQ(agrees(l), "ok");
  l.pop_back();  // "__ctor__" gone
  add(l, "lint", 7);
  EXPECT_EQ(agrees(l), "ok");
  value_repr::PropList other;
  add(other, "__get_x", 8);
  add(other, "a1", 9);
  EXPECT_EQ(agrees(other), "ok");
  l.swap(other);
  EXPECT_EQ(agrees(l), "ok");
  EXPECT_EQ(agrees(other), "ok");
  // The copy starts with the same keys and then gains "z". The original must go on answering that
  // it has no such key, so the two cannot share filter state.
  value_repr::PropList copy(l);
  add(copy, "z", 10);
  EXPECT_EQ(agrees(copy), "ok");
  EXPECT_EQ(agrees(l), "ok");
  l = std::move(other);
  EXPECT_EQ(agrees(l), "ok");
  // Only "list" is left. "lint" was in the list until now and looks alike to a filter, but the
  // lookup must not find it.
  l.resize(1);
  EXPECT_EQ(agrees(l), "ok");
  l.clear();
  EXPECT_EQ(agrees(l), "ok");
  // Up to the length where lists take a hashed index instead, key by key.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // After each append every name is tested again, those already held and those still to come.
    add(l, keys[i], static_cast<double>(i));
    EXPECT_EQ(agrees(l), "ok") << i;
  }
  // A list assigned from another after its filter was brought up to date.
  value_repr::PropList fresh;
  add(fresh, "queue", 11);
  EXPECT_EQ(agrees(fresh), "ok");
  // fresh has already answered lookups for its single key. Now it must answer for all the copied
  // keys, and "queue" must read as 20, its place in the key table, and not 11.
  fresh = l;
  EXPECT_EQ(agrees(fresh), "ok");
}

// Keys compare eight bytes at a time, then byte by byte: a difference in any
// place of either part is seen.
TEST(ObjectModel, SameTextComparesEveryByte) {
  // The lengths lie around multiples of eight, where the comparison passes from whole words to
  // single bytes: 8 has no bytes left over, 9 has one, and 31 is three words and seven bytes.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u}) {
    const std::string a(n, 'k');
    EXPECT_TRUE(value_repr::same_text(a, std::string(n, 'k'))) << n;
    // A text that is longer by one equal byte must differ too; comparing only the shared part
    // would miss it.
    EXPECT_FALSE(value_repr::same_text(a, std::string(n + 1, 'k'))) << n;
    for (std::size_t i = 0; i < n; ++i) {
      // One byte is changed at a time, so a place left out of the comparison shows up by its
      // position in the message.
      std::string b = a;
      b[i] = 'j';
      EXPECT_FALSE(value_repr::same_text(a, b)) << n << " at " << i;
    }
  }
}

// A marker key ("__get_" + name) is found by its two parts, in short lists by a
// scan and in long ones through the index, as the joined key would be.
TEST(ObjectModel, MarkerKeysFoundByTheirParts) {
  // With 0 extra keys the list is short enough to be scanned; 40 more entries in front make it use
  // the index.
  for (int extra : {0, 40}) {
    value_repr::PropList l;
    for (int i = 0; i < extra; ++i) vm::obj_set(l, "k" + std::to_string(i), num(i));
    vm::obj_set(l, std::string_view("__get_x"), num(1));
    vm::obj_set(l, std::string_view("__get_xy"), num(2));
    vm::obj_set(l, std::string_view("__set_x"), num(3));
    l.emplace_back(value_repr::RcStr("__get_x"), num(4));  // a repeated key: the first entry wins
    struct Case {
      std::string_view prefix, name;
      std::optional<double> want;
    };
    // The split between prefix and name may fall anywhere: "__get" with "_x" and an empty prefix
    // with the full key both find "__get_x". The whole key has to match, so "__get_" with an empty
    // name finds nothing although three entries begin that way.
    for (const Case& c : {Case{"__get_", "x", 1}, Case{"__get_", "xy", 2}, Case{"__set_", "x", 3},
                          Case{"__get_", "y", std::nullopt}, Case{"__get_", "", std::nullopt},
                          Case{"__get", "_x", 1}, Case{"", "__get_x", 1}, Case{"__set_", "xy", std::nullopt}}) {
      const value_repr::Prop* p = vm::own_marker(l, c.prefix, c.name);
      ASSERT_EQ(p != nullptr, c.want.has_value()) << extra << " " << c.prefix << c.name;
      if (p) {
        EXPECT_EQ(p->second.as_number(), *c.want) << extra << " " << c.prefix << c.name;
      }
    }
  }
}

TEST(ObjectModel, ProtoKeyMapping) {
  Value p = obj({});
  Value o = obj({{"__proto__", num(1)}});  // make_object keeps the text: unreachable by key
  EXPECT_FALSE(vm::obj_get(o, "__proto__"));
  // Writing "__proto__" adds an entry under "__proto_override__" and leaves the literal one at
  // position 0 untouched. From here on obj_get, has_own_key and proto_of all answer with p.
  vm::obj_set(*o.props().borrow_mut(), std::string_view("__proto__"), p);
  EXPECT_EQ((*o.props().borrow())[1].first.view(), "__proto_override__");
  EXPECT_TRUE(*vm::obj_get(o, "__proto__") == p);
  EXPECT_TRUE(vm::has_own_key(&*o.props().borrow(), "__proto__"));
  EXPECT_TRUE(*vm::proto_of(o) == p);
}

TEST(ObjectModel, EnumerableKeys) {
  struct Case {
    std::string_view key;
    bool want;
  };
  // Four underscores are still an ordinary name, while five count as one wrapped in double
  // underscores and are hidden, like "__x__". A marker prefix hides the key even with no name
  // after it, so "__get_" is hidden, but "__get" without the last underscore is not.
  const Case cases[] = {{"", true},        {"_", true},           {"____", true},    {"_____", false},
                        {"__get_", false}, {"__get", true},       {"@@iterator", false}, {"__promise", true},
                        {"__ta", true},    {"__enum_x", false},   {"__nonenum_x", false}, {"__nonwritable_x", false},
                        {"__proxy_t", false}, {"__x__", false},   {"x", true}};
  for (const Case& c : cases) EXPECT_EQ(vm::is_enumerable_key(c.key), c.want) << c.key;
}

TEST(ObjectModel, CanonicalIndex) {
  // The largest array index is 4294967294, two less than 2 to the power 32. An index must also be
  // spelled as the number itself would print, so signs, leading zeros, spaces and exponents are
  // refused.
  for (std::string_view yes : {"0", "7", "4294967294", "10"}) EXPECT_TRUE(vm::is_canonical_index(yes)) << yes;
  for (std::string_view no : {"", "+7", "007", "01", "-1", "4294967295", "4294967296", "1.5", "+", "-", " 1", "1e3"})
    EXPECT_FALSE(vm::is_canonical_index(no)) << no;
}

TEST(ObjectModel, OwnEntriesOrder) {
  // Index keys come first in rising order, then the others in the order they were added. "01" and
  // "4294967295" are not valid indexes, so they stay among the names.
  Value o = obj({{"b", num(0)}, {"2", num(0)}, {"a", num(0)}, {"1", num(0)}, {"01", num(0)},
                 {"4294967295", num(0)}, {"4294967294", num(0)}});
  EXPECT_EQ(keys_of(vm::own_entries(o)),
            (std::vector<std::string>{"1", "2", "4294967294", "b", "a", "01", "4294967295"}));
  EXPECT_EQ(keys_of(vm::own_entries(obj({{"5", num(0)}}))), (std::vector<std::string>{"5"}));
  auto def = vm::FnDef::make({}, 0, {}, {});
  // Functions do not sort index keys to the front: "2" was added first and is listed first.
  vm::obj_set(def.borrow_mut()->props, std::string_view("2"), num(0));
  vm::obj_set(def.borrow_mut()->props, std::string_view("1"), num(0));
  EXPECT_EQ(keys_of(vm::own_entries(Value::function(def, env::Env::root()))), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(keys_of(vm::own_entries(arr({num(5), num(6)}))), (std::vector<std::string>{"0", "1"}));
  // Strings and numbers give no entries here, though has_own_property does accept a string's
  // indexes.
  EXPECT_TRUE(vm::own_entries(str("abc")).empty());
  EXPECT_TRUE(vm::own_entries(num(1)).empty());
  // markers, slots and symbol keys are hidden
  Value m = obj({{"x", num(1)}, {"__nonenum_x", num(1)}, {"y", num(2)}, {"__nonenum_y", Value::boolean(true)},
                 {"@@iterator", num(0)}, {"__class__", str("X")}, {"__get_z", num(0)}});
  EXPECT_EQ(keys_of(vm::own_entries(m)), (std::vector<std::string>{"x"}));
}

TEST(ObjectModel, DefineDataProp) {
  Value o = obj({{"x", num(1)}});
  // Defining an existing key with both flags off keeps it in the object but out of enumeration.
  // The descriptor then shows the new value 2, not writable and not enumerable, but still
  // configurable.
  vm::define_data_prop(o.props(), "x", num(2), false, false);
  EXPECT_TRUE(vm::own_entries(o).empty());
  auto d = *vm::own_property_descriptor(o, "x");
  EXPECT_EQ(vm::get_member(d, "value").as_number(), 2);
  EXPECT_FALSE(vm::get_member(d, "writable").is_true());
  EXPECT_FALSE(vm::get_member(d, "enumerable").is_true());
  EXPECT_TRUE(vm::get_member(d, "configurable").is_true());
  // Turning both flags on again must also remove the marker entries they needed, which is why the
  // list is back to a single entry.
  vm::define_data_prop(o.props(), "x", num(3), true, true);
  EXPECT_EQ(o.props().borrow()->size(), 1u);
  EXPECT_EQ(keys_of(vm::own_entries(o)), (std::vector<std::string>{"x"}));
}

TEST(ObjectModel, Descriptors) {
  Value getter = Value::native(&vm::constant::one);
  // The "__frozen__" entry covers the whole object: x has no marker of its own, yet its descriptor
  // is neither writable nor configurable.
  Value frozen = obj({{"x", num(1)}, {"__frozen__", Value::boolean(true)}});
  auto d = *vm::own_property_descriptor(frozen, "x");
  EXPECT_EQ(keys_of(vm::own_entries(d)), (std::vector<std::string>{"value", "writable", "enumerable", "configurable"}));
  EXPECT_FALSE(vm::get_member(d, "writable").is_true());
  EXPECT_FALSE(vm::get_member(d, "configurable").is_true());
  // A getter alone makes an accessor property. The descriptor still has a set field, holding
  // undefined, and no value or writable.
  Value acc = obj({{"__get_x", getter}});
  auto a = *vm::own_property_descriptor(acc, "x");
  EXPECT_EQ(keys_of(vm::own_entries(a)), (std::vector<std::string>{"get", "set", "enumerable", "configurable"}));
  EXPECT_TRUE(vm::get_member(a, "get") == getter);
  EXPECT_TRUE(vm::get_member(a, "set").is_undefined());
  EXPECT_FALSE(vm::get_member(a, "enumerable").is_true());
  EXPECT_TRUE(vm::get_member(a, "configurable").is_true());
  // What counts is that the "__enum_x" entry is there, not what it holds: even with false the
  // accessor becomes enumerable. This differs from the "__nonenum_" marker, whose value matters.
  vm::obj_set(*acc.props().borrow_mut(), std::string_view("__enum_x"), Value::boolean(false));
  EXPECT_TRUE(vm::get_member(*vm::own_property_descriptor(acc, "x"), "enumerable").is_true());
  Value p = obj({});
  Value o = obj({});
  vm::obj_set(*o.props().borrow_mut(), std::string_view("__proto__"), p);
  EXPECT_TRUE(vm::get_member(*vm::own_property_descriptor(o, "__proto__"), "value") == p);
  EXPECT_FALSE(vm::own_property_descriptor(o, "nope"));
  EXPECT_FALSE(vm::own_property_descriptor(arr({num(1)}), "0"));
}

// Sets the prototype and returns the object so that calls can be nested. The parameter is a copy
// of the Value but shares the property list, so the caller's object changes too and the result may
// be ignored.
Value with_proto(Value o, const Value& proto) {
  vm::obj_set(*o.props().borrow_mut(), std::string_view("__proto__"), proto);
  return o;
}

TEST(ObjectModel, ProtoChainLookup) {
  Value top = obj({{"x", num(3)}});
  Value mid = with_proto(obj({{"x", Value()}}), top);
  Value o = with_proto(obj({{"x", num(1)}}), mid);
  EXPECT_EQ(vm::proto_chain_lookup(o, "x")->as_number(), 3);  // own x never returned, undefined skipped
  // a key only the 65th prototype holds is not found; the 64th is
  Value far = obj({{"deep", num(1)}});
  Value chain = far;
  // Each step puts a new empty object in front. After 65 steps, 64 empty prototypes lie between
  // chain and far, so far is the 65th.
  for (int i = 0; i < 65; ++i) chain = with_proto(obj({}), chain);
  EXPECT_FALSE(vm::proto_chain_lookup(chain, "deep"));
  Value chain64 = far;
  // 63 steps and the extra start object put far in place 64, the last one searched.
  for (int i = 0; i < 63; ++i) chain64 = with_proto(obj({}), chain64);
  Value start = with_proto(obj({}), chain64);
  EXPECT_TRUE(vm::proto_chain_lookup(start, "deep"));
  // a cycle ends
  Value c1 = obj({}), c2 = with_proto(obj({}), c1);
  with_proto(c1, c2);
  EXPECT_FALSE(vm::proto_chain_lookup(c1, "nope"));
  // The two objects hold each other as prototypes, so their counts would not reach zero; emptying
  // one list lets both go.
  c1.props().borrow_mut()->clear();
}

TEST(ObjectModel, ProtoViaConstructor) {
  auto def = vm::FnDef::make({}, 0, {}, {});
  Value proto = obj({{"m", num(9)}});
  vm::obj_set(def.borrow_mut()->props, std::string_view("prototype"), proto);
  Value ctor = Value::function(def, env::Env::root());
  // The instance has no prototype entry, just its constructor. The prototype is then the
  // constructor's own "prototype" property.
  Value inst = obj({{"__ctor__", ctor}});
  EXPECT_TRUE(*vm::proto_of(inst) == proto);
  // proto_link gives the prototype's property list itself, so it is compared by identity and not
  // by content.
  EXPECT_TRUE(vm::proto_link(inst.props()).ptr_eq(proto.props()));
  EXPECT_EQ(vm::proto_chain_lookup(inst, "m")->as_number(), 9);
  EXPECT_FALSE(vm::proto_of(arr({})));
  // An override wins over the constructor; a null one ends the chain.
  Value other = obj({});
  Value over = obj({{"__ctor__", ctor}, {"__proto_override__", other}});
  EXPECT_TRUE(vm::proto_link(over.props()).ptr_eq(other.props()));
  // A null override differs from a missing one: it stops the search, and both functions give
  // nothing.
  Value ended = obj({{"__proto_override__", Value::null()}});
  EXPECT_FALSE(vm::proto_link(ended.props()));
  EXPECT_FALSE(vm::proto_of(ended));
}

TEST(ObjectModel, ClassNames) {
  auto doc = new_doc();
  core_dom::NodeId div = doc.borrow_mut()->create_element("div");
  core_dom::NodeId x = doc.borrow_mut()->create_element("x-y");
  core_dom::NodeId c = doc.borrow_mut()->create_comment("c");
  struct Case {
    Value v;
    std::string name;
  };
  // The order of the tests matters where an object has several marks. A tag wins over the class
  // slot, but only if it is a string, so the one holding 5 is passed over for "Date"; map data
  // comes before a promise slot. An element with a hyphen in its tag gets the general
  // "HTMLElement".
  const Case cases[] = {
      {obj({{"@@toStringTag", num(5)}, {"__class__", str("Date")}}), "Date"},
      {obj({{"@@toStringTag", str("Tag")}, {"__class__", str("Date")}}), "Tag"},
      {obj({{"__mapdata__", num(0)}, {"__promise", num(0)}}), "Map"},
      {obj({{"__setdata__", num(0)}}), "Set"},
      {obj({{"__promise", num(0)}}), "Promise"},
      {obj({{"__ta", str("Uint8Array")}}), "Uint8Array"},
      {obj({}), "Object"},
      {Value::null(), "Null"},
      {Value(), "Undefined"},
      {num(1), "Number"},
      {Value::boolean(true), "Boolean"},
      {str(""), "String"},
      {Value::bigint(1), "BigInt"},
      {arr({}), "Array"},
      {Value::native(&vm::constant::one), "Function"},
      {Value::dom(doc, core_dom::NodeId{0}), "HTMLDocument"},
      {Value::dom(doc, div), "HTMLDivElement"},
      {Value::dom(doc, x), "HTMLElement"},
      {Value::dom(doc, c), "Comment"},
      {Value::dom_class_list(doc, div), "DOMTokenList"},
  };
  for (const Case& k : cases) EXPECT_EQ(vm::object_class_of(k.v), k.name) << k.v.debug_text();
}

TEST(ObjectModel, InstanceofTests) {
  // The object carries a map slot and a class name that do not fit together, which shows that each
  // helper looks at its own entry. Both accept a null list and answer false.
  Value m = obj({{"__mapdata__", num(0)}, {"__class__", str("Date")}});
  const value_repr::PropList& l = *m.props().borrow();
  EXPECT_TRUE(vm::has_own_key(&l, "__mapdata__"));
  EXPECT_FALSE(vm::has_own_key(nullptr, "__mapdata__"));
  EXPECT_TRUE(vm::class_slot_is(&l, "Date"));
  EXPECT_FALSE(vm::class_slot_is(&l, "File"));
  EXPECT_FALSE(vm::class_slot_is(nullptr, "Date"));
}

TEST(ObjectModel, AccessorRegistryAndEpoch) {
  // The epoch is shared by the whole process and other tests may have moved it, so the checks are
  // relative to this starting value.
  std::uint32_t e0 = vm::ic_epoch();
  Value a = obj({{"__set_x", num(0)}});
  EXPECT_TRUE(vm::any_accessor());
  EXPECT_TRUE(vm::is_accessor_object(&a.props().frozen()));
  EXPECT_EQ(vm::ic_epoch(), e0);  // a new object does not move the epoch
  Value b = obj({{"x", num(1)}});
  EXPECT_FALSE(vm::is_accessor_object(&b.props().frozen()));
  // Here the marker is added to an object that already exists. It becomes an accessor object, and
  // the epoch moves on by one.
  vm::obj_set(*b.props().borrow_mut(), std::string_view("__get_x"), num(0));
  EXPECT_TRUE(vm::is_accessor_object(&b.props().frozen()));
  EXPECT_EQ(vm::ic_epoch(), e0 + 1);
  vm::obj_set(*b.props().borrow_mut(), std::string_view("__get_x"), num(1));  // existing key: no move
  vm::obj_set(*b.props().borrow_mut(), std::string_view("__get"), num(1));    // too short
  EXPECT_EQ(vm::ic_epoch(), e0 + 1);
  // A proxy target entry moves the epoch too, as an accessor does, which makes two moves in this
  // test.
  vm::obj_set(*b.props().borrow_mut(), std::string_view("__proxy_target__"), num(1));
  EXPECT_EQ(vm::ic_epoch(), e0 + 2);
  // After the largest 32-bit value the epoch goes to 1 and leaves out 0.
  EXPECT_EQ(vm::next_ic_epoch(0xffffffffu), 1u);
  EXPECT_EQ(vm::next_ic_epoch(1), 2u);
}

TEST(ObjectModel, PropKeyAndSearchParamOrder) {
  EXPECT_EQ(vm::prop_key(Value::symbol("@@sym:1:a")), "@@sym:1:a");
  EXPECT_EQ(vm::prop_key(num(1.5)), "1.5");
  EXPECT_EQ(vm::prop_key(Value::null()), "null");
  // The view gives the same text, a string's and a symbol's own, the others made.
  for (const Value& k : {Value::symbol("@@sym:1:a"), num(1.5), Value::null(), str("key"), str(""), Value::boolean(true)}) {
    // For keys whose text has to be made, the view points into scratch, so scratch must live as
    // long as the view is used.
    std::string scratch;
    EXPECT_EQ(vm::prop_key_view(k, scratch), vm::prop_key(k)) << k.debug_text();
  }
  // The values 1 to 5 number the pairs in their starting order. Sorting compares names alone: "Z"
  // comes before "a", and the accented letter comes last. The two pairs named "b" keep their
  // order, 1 before 3, which gives 52134.
  std::vector<Value> entries = {arr({str("b"), num(1)}), arr({str("a"), num(2)}), arr({str("b"), num(3)}),
                                arr({str("\xC3\xA9"), num(4)}), arr({str("Z"), num(5)})};
  vm::sort_search_params(entries);
  std::string order;
  for (const Value& e : entries) order += vm::get_index(e, num(1)).display_string();
  EXPECT_EQ(order, "52134");
}

}  // namespace
}  // namespace core_js::test
