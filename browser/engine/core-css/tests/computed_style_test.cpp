/*
 * Pins how one element's style is stored and read. Ordinary properties sit in a hash map whose
 * copies share a table until one is written, while variables sit in sets linked through parent
 * pointers, and a style's lookups choose between the two by name. The cases build small maps and
 * chains by hand, then check values, entry counts and whether two maps still share a table. Table
 * sharing is tested apart from content, because equal content alone does not prove that memory is
 * shared.
 */
#include "core_css/computed_style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace core_css::cascade;

namespace {

// Builds one link of a variable chain. Names are stored as given, with no check for leading
// dashes, so a test can put a plain name in a set. A name listed twice keeps its last value.
VarSetRef make_set(std::initializer_list<std::pair<const char*, const char*>> kv,
                   VarSetRef parent = nullptr) {
  auto s = std::make_shared<VarSet>();
  for (auto& [k, v] : kv) s->map[k] = v;
  s->parent = std::move(parent);
  return s;
}

}  // namespace

TEST(ComputedStyle, HasherIsTheFxHasherWithCheckValues) {
  EXPECT_EQ(FxHasher::hash_str("abc"), 0xb971a64cf73ac71eULL);
  EXPECT_EQ(FxHasher::hash_str("display"), 0xdb7b82ef10481778ULL);
  EXPECT_EQ(FxHasher::hash_str("font-size"), 0xbd540d1c92f8fda0ULL);
  EXPECT_EQ(FxHasher::hash_str("width"), 0xaf331fc17dd89511ULL);
  // Going through the map's own hasher ties the table to the pinned function: "width" must hash
  // the same both ways.
  EXPECT_EQ(PropMap().hash_function()("width"), 0xaf331fc17dd89511ULL);
}

TEST(ComputedStyle, VarLookupFallsBackToParentSet) {
  auto root = make_set({{"--a", "1"}, {"--b", "2"}});
  auto child = make_set({{"--b", "3"}}, root);
  ComputedStyle s;
  s.vars = child;
  EXPECT_EQ(s.get("--a"), "1");
  EXPECT_EQ(s.get("--b"), "3");
  EXPECT_EQ(s.get("--c"), std::nullopt);
  auto all = s.iter_all();
  std::map<std::string_view, std::string_view> m(all.begin(), all.end());
  // The size is checked on the list itself, since the std::map above drops repeated names and
  // would hide one. The two sets hold three entries, but --b occurs in both, so two are expected.
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(m["--b"], "3");
  EXPECT_EQ(m["--a"], "1");
}

// The chain runs c to b to a and holds four entries under three names. --x is set in both a and b,
// and the value nearer to c wins.
TEST(ComputedStyle, DeepChainIterYieldsEachNameOnce) {
  auto a = make_set({{"--x", "a"}, {"--y", "a"}});
  auto b = make_set({{"--x", "b"}}, a);
  auto c = make_set({{"--z", "c"}}, b);
  auto all = c->iter();
  std::map<std::string_view, std::string_view> m(all.begin(), all.end());
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(m["--x"], "b");
  EXPECT_EQ(m["--y"], "a");
  EXPECT_EQ(m["--z"], "c");
}

// Two leading dashes send a lookup to the variables alone, so the --a placed in props is not
// found. "-" and "a--b" do not start with two dashes and are read from props, as is "color"
// despite its namesake in vars.
TEST(ComputedStyle, DashNamesAndPropsAreSeparate) {
  ComputedStyle s;
  s.props["--a"] = "in-props";
  s.props["-"] = "dash";
  s.props["a--b"] = "x";
  s.props["color"] = "red";
  s.vars = make_set({{"color", "from-vars"}});
  EXPECT_EQ(s.get("--a"), std::nullopt);
  EXPECT_EQ(s.get("-"), "dash");
  EXPECT_EQ(s.get("a--b"), "x");
  EXPECT_EQ(s.get("color"), "red");
}

TEST(ComputedStyle, DisplayDefaultsToInline) {
  ComputedStyle s;
  EXPECT_EQ(s.display(), "inline");
  s.props["display"] = "block";
  EXPECT_EQ(s.display(), "block");
}

TEST(ComputedStyle, EmptyStyleIteratesNothing) {
  ComputedStyle s;
  EXPECT_TRUE(s.iter_all().empty());
  s.vars = std::make_shared<VarSet>();
  EXPECT_TRUE(s.iter_all().empty());
  EXPECT_EQ(s.get("--x"), std::nullopt);
}

TEST(ComputedStyle, InheritedPropertyList) {
  EXPECT_EQ(INHERITED_PROPERTIES.front(), "color");
  EXPECT_EQ(INHERITED_PROPERTIES.back(), "text-decoration-color");
  EXPECT_TRUE(is_inherited_property("list-style"));
  EXPECT_TRUE(is_inherited_property("pointer-events"));
  EXPECT_FALSE(is_inherited_property("margin-top"));
  EXPECT_FALSE(is_inherited_property("display"));
  EXPECT_EQ(GUARANTEED_INVALID.size(), 4u);
  EXPECT_EQ(GUARANTEED_INVALID[1], 'g');
}

TEST(ComputedStyle, FreshVarsIdsAreNonZeroAndIncreasing) {
  auto a = next_vars_id::fresh();
  auto b = next_vars_id::fresh();
  EXPECT_NE(a, 0u);
  // Exact succession holds only while nothing else draws an id between the two calls.
  EXPECT_EQ(b, a + 1);
}

// Copies share one table until one is changed; the change stays in that copy.
TEST(ComputedStyle, PropMapCopiesShareUntilChanged) {
  PropMap a{{"display", "block"}, {"color", "red"}};
  PropMap b = a;
  EXPECT_TRUE(a.shares_table_with(b));
  // The const reference selects the const overloads, so the reads below cannot go through an
  // access that might detach the table.
  const PropMap& read = b;
  EXPECT_EQ(read.find("color")->second, "red");
  EXPECT_EQ(read.at("display"), "block");
  EXPECT_TRUE(a.shares_table_with(b));  // const reads never copy
  b["color"] = "blue";
  EXPECT_FALSE(a.shares_table_with(b));
  EXPECT_EQ(a.at("color"), "red");
  EXPECT_EQ(b.at("color"), "blue");
  PropMap c = a;
  EXPECT_EQ(c.erase("display"), 1u);
  EXPECT_EQ(c.erase("display"), 0u);
  EXPECT_EQ(a.count("display"), 1u);
  EXPECT_EQ(c.size(), 1u);
  PropMap empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.find("display"), empty.end());
  EXPECT_EQ(empty.erase("display"), 0u);
  EXPECT_EQ(PropMap{}, empty);
  // Equality ignores the order of insertion: the right side lists the same pairs the other way
  // round.
  EXPECT_EQ(a, (PropMap{{"color", "red"}, {"display", "block"}}));
}

// The interner shares a table only between maps that read alike entry for
// entry in iteration order and have the same bucket count.
TEST(ComputedStyle, InternerSharesOnlyIdenticalTables) {
  PropInterner interner;
  PropMap a{{"display", "block"}, {"color", "red"}};
  PropMap b{{"display", "block"}, {"color", "red"}};
  PropMap other{{"display", "inline"}, {"color", "red"}};
  interner.intern(a);
  interner.intern(b);
  interner.intern(other);
  EXPECT_TRUE(a.shares_table_with(b));
  EXPECT_FALSE(a.shares_table_with(other));
  // Three maps were interned, but a and b collapse into one table; other differs in its display
  // value and keeps its own.
  EXPECT_EQ(interner.size(), 2u);
  PropMap grown = a;
  grown.reserve(1000);  // same entries, other bucket count
  interner.intern(grown);
  EXPECT_FALSE(grown.shares_table_with(a));
  EXPECT_EQ(interner.size(), 3u);
  b["color"] = "green";  // a shared table is copied before it changes
  EXPECT_EQ(a.at("color"), "red");
  EXPECT_EQ(b.at("color"), "green");
}
