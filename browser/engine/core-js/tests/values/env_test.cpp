/*
 * Tests name lookup through chains of scopes and the binding lists that the scopes hold. A name is
 * found by walking outwards or by a depth computed earlier, so both ways must count scopes alike.
 * Only the dynamic calls also look into the object of a with scope. The later tests work on
 * binding lists directly, covering hinted access, reuse of a name layout and the binding of call
 * arguments.
 */
#include <gtest/gtest.h>

#include "values_test_util.h"

namespace core_js::test {
namespace {

using env::Env;

void bind(const value_repr::EnvRc& s, std::string name, Value v) { s.borrow_mut()->bindings[std::move(name)] = std::move(v); }

TEST(Env, UndefinedBindingIsFound) {
  auto root = Env::root();
  bind(root, "u", Value());
  // A binding that holds undefined is still found, and differs from a missing name, which gives an
  // empty result. The assertion stops the test before the next line reads that result.
  ASSERT_TRUE(Env::lookup(root, "u"));
  EXPECT_TRUE(Env::lookup(root, "u")->is_undefined());
  EXPECT_EQ(Env::resolve_depth(root, "u")->first, 0u);
  EXPECT_FALSE(Env::lookup(root, "v"));
  EXPECT_FALSE(Env::resolve_depth(root, "v"));
}

TEST(Env, DepthsCountEveryScope) {
  auto root = Env::root();
  bind(root, "x", num(1));
  auto fn = Env::child(root, true);
  auto block = Env::child(fn, false);
  bind(block, "x", num(2));  // shadows
  // Seen from inner, the depths are inner 0, block 1, fn 2 and root 3. Scopes without the name,
  // and block scopes as well as function scopes, all count as a step.
  auto inner = Env::child(block, false);
  EXPECT_EQ(Env::resolve_depth(block, "x")->first, 0u);
  EXPECT_EQ(Env::resolve_depth(inner, "x")->first, 1u);
  EXPECT_EQ(Env::resolve_depth(inner, "x")->second.as_number(), 2);
  EXPECT_EQ(Env::get_at_depth(inner, 3, "x")->as_number(), 1);
  EXPECT_FALSE(Env::get_at_depth(inner, 2, "x"));  // fn scope has no x
  // Depth 9 runs past the end of the four-scope chain and gives an empty result.
  EXPECT_FALSE(Env::get_at_depth(inner, 9, "x"));
  std::uint64_t cells = value_repr::live_cells();
  EXPECT_FALSE(Env::set_at_depth(inner, 9, "x", str("dropped")));
  EXPECT_FALSE(Env::set_at_depth(inner, 0, "x", str("dropped")));  // never creates
  EXPECT_EQ(value_repr::live_cells(), cells);  // the value was released
  EXPECT_FALSE(Env::lookup(inner, "x") && Env::get_at_depth(inner, 0, "x"));
  EXPECT_TRUE(Env::set_at_depth(inner, 3, "x", num(10)));
  EXPECT_EQ(Env::lookup(root, "x")->as_number(), 10);
  // Assignment changes the nearest x, which is the one in block at depth 1, and leaves the value
  // in root alone.
  auto [ok, depth] = Env::assign_with_depth(inner, "x", num(20));
  EXPECT_TRUE(ok);
  EXPECT_EQ(depth, 1u);
  bind(root, "only", num(0));
  EXPECT_EQ(Env::assign_with_depth(inner, "only", num(1)), std::make_pair(true, 3u));
  // Assigning an unknown name reports failure and does not create a binding in any scope.
  EXPECT_FALSE(Env::assign_with_depth(inner, "nope", num(1)).first);
  EXPECT_FALSE(Env::lookup(inner, "nope"));
}

TEST(Env, WithObjects) {
  auto root = Env::root();
  bind(root, "x", num(1));
  bind(root, "z", num(3));
  Value proto = obj({{"y", num(7)}});
  Value o = obj({{"x", num(100)}, {"__proto__", proto}});
  // make_object does not map "__proto__": set the prototype the way script does
  vm::obj_set(*o.props().borrow_mut(), std::string_view("__proto__"), proto);
  auto w = Env::with_child(root, o);
  EXPECT_EQ(Env::lookup_dyn(w, "x")->as_number(), 100);
  // The plain lookup passes over the with object and finds the outer x, 1, where the dynamic one
  // found 100. resolve_depth passes over it too, so a depth cannot stand for a name the object
  // provides.
  EXPECT_EQ(Env::lookup(w, "x")->as_number(), 1);
  EXPECT_FALSE(Env::resolve_depth(w, "y"));
  EXPECT_EQ(Env::lookup_dyn(w, "y")->as_number(), 7);
  EXPECT_TRUE(Env::assign_dyn(w, "y", num(8)));  // creates an own y on o
  EXPECT_EQ(vm::obj_get(o, "y")->as_number(), 8);
  EXPECT_EQ(vm::obj_get(proto, "y")->as_number(), 7);
  EXPECT_TRUE(Env::assign_dyn(w, "z", num(4)));  // o lacks z: the outer binding
  EXPECT_EQ(Env::lookup(root, "z")->as_number(), 4);
  EXPECT_FALSE(vm::obj_get(o, "z"));
  EXPECT_FALSE(Env::assign_dyn(w, "nowhere", num(1)));
  EXPECT_FALSE(Env::lookup_dyn(w, "nowhere"));
}

TEST(Env, OnlyObjectsProvideNames) {
  auto root = Env::root();
  auto doc = new_doc();
  // Script can read length from an array or a string, but neither provides names to a with scope.
  for (Value w : {arr({num(1)}), Value::dom(doc, core_dom::NodeId{0}), str("length")}) {
    auto s = Env::with_child(root, w);
    EXPECT_FALSE(Env::lookup_dyn(s, "length"));
    EXPECT_FALSE(Env::lookup_dyn(s, "0"));
  }
}

// Names of every length up to 20 bytes, and the same names changed in one byte
// at each position: a search, a hinted read and a hinted write tell them apart.
TEST(Env, NamesDifferingInAnyByteAreDistinct) {
  const std::string letters = "abcdefghijklmnopqrst";
  for (std::size_t n = 1; n <= letters.size(); ++n) {
    const std::string name = letters.substr(0, n);
    for (std::size_t at = 0; at < n; ++at) {
      std::string other = name;
      // The letters are all lower case, so Z changes the name at every position. The change keeps
      // the length equal, which leaves the bytes themselves as the only difference.
      other[at] = 'Z';
      env::Bindings b;
      b.insert_or_assign(name, num(1));
      std::uint16_t hint = 1;
      EXPECT_FALSE(b.contains(other)) << other;
      EXPECT_EQ(b.find_hinted(other, hint), nullptr) << other;
      // The missing name is added as a second entry. A hint that led to the similar name and
      // overwrote it would leave the size at 1.
      b.assign_hinted(other, num(2), hint);
      ASSERT_EQ(b.size(), 2u) << other;
      std::uint16_t first = 1;
      ASSERT_NE(b.find_hinted(name, first), nullptr);
      EXPECT_EQ(b.find_hinted(name, first)->as_number(), 1) << name;
      EXPECT_EQ(b.find(other)->second.as_number(), 2) << other;
    }
  }
}

// A list bound with a layout keeps its names for the next binding with the same
// layout, which only sets values; another layout, a cut below the layout's names
// or a move makes the next binding lay the names out again.
TEST(Env, BindLayout) {
  const std::vector<std::string> one{"this", "a", "v"}, other{"a", "w"};
  const std::vector<Value> args{num(1), num(2)};
  // Names are listed in stored order, so comparing this text checks the order as well as the
  // values.
  auto names = [](const env::Bindings& b) {
    std::string out;
    for (const auto& [name, v] : b) out += name + "=" + v.display_string() + ";";
    return out;
  };
  env::Bindings b;
  // The two numbers after the names give the index of the first parameter and the number of
  // parameters. Here a, at index 1, takes the first argument; the second argument has no parameter
  // and is ignored, and the other names become undefined.
  b.bind_layout(7, one, 1, 1, args);
  EXPECT_EQ(names(b), "this=undefined;a=1;v=undefined;");
  EXPECT_EQ(b.layout(), 7u);
  // The changed v and the added name must both be gone after the next binding, even though its
  // layout is the same.
  b.value_at(2) = num(5);
  b.insert_or_assign("late", num(3));
  b.bind_layout(7, one, 1, 1, std::vector<Value>{num(4)});
  EXPECT_EQ(names(b), "this=undefined;a=4;v=undefined;");
  b.bind_layout(8, other, 0, 1, args);
  EXPECT_EQ(names(b), "a=1;w=undefined;");
  EXPECT_EQ(b.layout(), 8u);
  // The layout has two names, so a cut to one breaks it, and layout 0 records that no layout is in
  // force.
  b.truncate(1);
  EXPECT_EQ(b.layout(), 0u);
  b.bind_layout(8, other, 0, 2, {});
  EXPECT_EQ(names(b), "a=undefined;w=undefined;");
  env::Bindings moved(std::move(b));
  EXPECT_EQ(moved.layout(), 8u);
  EXPECT_EQ(b.layout(), 0u);
  // The list again holds two entries, as many as layout 8 has names, but they are the wrong ones.
  // Since the move reset the layout, the binding below replaces the names instead of only setting
  // values.
  b.insert_or_assign("x", num(1));
  b.insert_or_assign("y", num(1));
  b.bind_layout(8, other, 0, 1, args);
  EXPECT_EQ(names(b), "a=1;w=undefined;");
}

TEST(Env, BindParams) {
  env::Bindings b;
  vm::bind_params(b, {"a", "b"}, std::vector<Value>{num(1)});
  EXPECT_EQ(b["a"].as_number(), 1);
  EXPECT_TRUE(b["b"].is_undefined());
  env::Bindings r;
  std::string rest("\0rest:r", 7);
  // The rest parameter is bound under its plain name r and gathers the arguments from its own
  // position on, here 2 and 3.
  vm::bind_params(r, {"a", rest}, std::vector<Value>{num(1), num(2), num(3)});
  EXPECT_EQ(r["r"].display_string(), "2,3");
  env::Bindings empty;
  vm::bind_params(empty, {"a", rest}, {});
  // With no arguments left, a rest parameter is an empty array, whereas an ordinary parameter
  // would be undefined.
  ASSERT_TRUE(empty["r"].is_array());
  EXPECT_EQ(empty["r"].array_data().borrow()->size(), 0u);
  env::Bindings dup;
  vm::bind_params(dup, {"x", "x"}, std::vector<Value>{num(1), num(2)});
  // Parameters are bound in order, so the later x overwrites the earlier one.
  EXPECT_EQ(dup["x"].as_number(), 2);
  env::Bindings after;
  vm::bind_params(after, {rest, "y"}, std::vector<Value>{num(1), num(2)});
  // A rest parameter does not shift those after it: y is at position 1 and takes the second
  // argument, which r also contains.
  EXPECT_EQ(after["y"].as_number(), 2);
  EXPECT_EQ(after["r"].display_string(), "1,2");
}

}  // namespace
}  // namespace core_js::test
