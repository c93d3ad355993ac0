/*
 * Checks what property reads on host values give: style declarations, datasets, class lists,
 * canvas contexts and DOM nodes. Most tests create an element through HostDoc, wrap the document
 * handle and the node id in a Value, and read names from it with get_member. Methods come back as
 * native, intrinsic or bound values; call and drain run the bound ones so that iterator results
 * can be compared as text. The last test feeds plain strings to the CSS and tag-name helpers and
 * needs no document.
 */
#include <gtest/gtest.h>

#include "values_test_util.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/core.h"

namespace core_js::test {
namespace {

using vm::get_member;

struct HostDoc {
  value_repr::DocHandle doc = new_doc();
  core_dom::NodeId el(std::string_view tag, std::initializer_list<std::pair<std::string_view, std::string_view>> attrs = {}) {
    // The mutable borrow ends when el returns, so the handle is not held while a later read goes
    // through the same document.
    auto d = doc.borrow_mut();
    core_dom::NodeId id = d->create_element(tag);
    for (auto [k, v] : attrs) d->set_attribute(id, k, v);
    return id;
  }
};

TEST(HostMembers, StyleDeclarations) {
  HostDoc h;
  // The text has three declarations, so the valid indexes are 0 to 2. A value is read without its
  // "!important", while cssText keeps the whole text.
  Value s = Value::dom_style(h.doc, h.el("div", {{"style", "color: red !important; --gap: 4px; background-color: blue"}}));
  EXPECT_EQ(get_member(s, "color").display_string(), "red");
  EXPECT_EQ(get_member(s, "--gap").display_string(), "4px");
  EXPECT_EQ(get_member(s, "margin").display_string(), "");
  EXPECT_EQ(get_member(s, "backgroundColor").display_string(), "blue");
  EXPECT_EQ(get_member(s, "length").as_number(), 3);
  EXPECT_EQ(get_member(s, "0").display_string(), "color");
  EXPECT_EQ(get_member(s, "1").display_string(), "--gap");
  EXPECT_EQ(get_member(s, "3").display_string(), "");
  // This index is larger than a 64-bit integer can hold; it must read as out of range and not wrap
  // round to a real position.
  EXPECT_EQ(get_member(s, "99999999999999999999999").display_string(), "");
  EXPECT_EQ(get_member(s, "cssText").display_string(), "color: red !important; --gap: 4px; background-color: blue");
  EXPECT_TRUE(get_member(s, "setProperty").has_tag(value_layout::TAG_NATIVE));
  EXPECT_EQ(get_member(s, "hasOwnProperty").display_string(), "");  // every name is a property read
  Value bare = Value::dom_style(h.doc, h.el("p"));
  EXPECT_EQ(get_member(bare, "length").as_number(), 0);
  EXPECT_EQ(get_member(bare, "color").display_string(), "");
}

TEST(HostMembers, Datasets) {
  HostDoc h;
  // Each capital in a dataset name stands for a hyphen and the small letter, so fooBar reads
  // data-foo-bar. An attribute wins over the inherited method of the same name, as hasOwnProperty
  // shows.
  Value d = Value::dom_dataset(h.doc, h.el("div", {{"data-foo-bar", "1"}, {"data-has-own-property", "yes"}}));
  EXPECT_EQ(get_member(d, "fooBar").display_string(), "1");
  // A name with no data-* attribute is absent, as in browsers.
  EXPECT_TRUE(get_member(d, "missing").is_undefined());
  EXPECT_EQ(get_member(d, "hasOwnProperty").display_string(), "yes");
}

// Takes a bound function apart and runs its target with the stored this value and arguments. The
// parts are used unchecked, so f must be a bound object. The borrow of its properties ends with
// the first statement, before the native runs.
NativeResult call(const Value& f) {
  auto parts = vm::bound_parts(*f.props().borrow());
  return parts->target.native_fn()(parts->this_value, parts->args);
}

// Joins an iterator's values into one text, each followed by a semicolon and arrays put in
// brackets, so the pair of 0 and "a" gives "[0,a];".
std::string drain(const Value& it) {
  std::string out;
  Value next = get_member(it, "next");
  // The limit of ten steps ends the loop even if the iterator does not report done; the lists used
  // here have two items.
  for (int i = 0; i < 10; ++i) {
    Value r = *next.native_fn()(it, {});
    if (get_member(r, "done").is_true()) break;
    Value v = get_member(r, "value");
    out += (v.is_array() ? "[" + v.display_string() + "]" : v.display_string()) + ";";
  }
  return out;
}

TEST(HostMembers, ClassLists) {
  HostDoc h;
  // The two spaces matter: length counts two tokens, while value gives the attribute text with
  // both spaces kept.
  core_dom::NodeId div = h.el("div", {{"class", "a  b"}});
  Value c = Value::dom_class_list(h.doc, div);
  EXPECT_EQ(get_member(c, "length").as_number(), 2);
  EXPECT_EQ(get_member(c, "value").display_string(), "a  b");
  EXPECT_TRUE(get_member(c, "forEach").has_tag(value_layout::TAG_INTRINSIC));
  EXPECT_TRUE(get_member(c, "toggle").has_tag(value_layout::TAG_NATIVE));
  // Reading these members is what fixes their contents. They are called after the class has become
  // "z" and must still give a and b.
  Value entries = get_member(c, "entries");
  Value keys = get_member(c, "keys");
  Value values = get_member(c, "@@iterator");
  EXPECT_TRUE(vm::is_callable(entries));
  h.doc.borrow_mut()->set_attribute(div, "class", "z");  // the snapshot stays
  EXPECT_EQ(drain(*call(entries)), "[0,a];[1,b];");
  EXPECT_EQ(drain(*call(keys)), "0;1;");
  EXPECT_EQ(drain(*call(values)), "a;b;");
  EXPECT_EQ(get_member(Value::dom_class_list(h.doc, h.el("p")), "length").as_number(), 0);
  EXPECT_TRUE(get_member(c, "nope").is_undefined());
  EXPECT_TRUE(get_member(c, "hasOwnProperty").has_tag(value_layout::TAG_NATIVE));
}

TEST(HostMembers, CanvasContexts) {
  HostDoc h;
  core_dom::NodeId canvas = h.el("canvas");
  Value ctx = Value::canvas_ctx(h.doc, canvas);
  EXPECT_EQ(get_member(ctx, "letterSpacing").display_string(), "0px");
  EXPECT_EQ(get_member(ctx, "fontKerning").display_string(), "auto");
  // The gradient makers are natives of their own, each known by its name.
  EXPECT_FALSE(get_member(ctx, "createLinearGradient") == get_member(ctx, "createPattern"));
  EXPECT_FALSE(get_member(ctx, "createRadialGradient") == get_member(ctx, "createPattern"));
  EXPECT_FALSE(get_member(ctx, "fillRect") == get_member(ctx, "strokeRect"));
  // The element read back equals a Value built here from the same document and node, so a script
  // sees one canvas.
  Value cv = get_member(ctx, "canvas");
  EXPECT_TRUE(cv == Value::dom(h.doc, canvas));
  // clip and getLineDash are the context's own natives, not placeholders.
  EXPECT_FALSE(get_member(ctx, "clip").native_fn() == &vm::constant::undefined);
  EXPECT_FALSE(get_member(ctx, "getLineDash").native_fn() == &vm::constant::empty_array);
  EXPECT_FALSE(get_member(ctx, "clip") == get_member(ctx, "putImageData"));
  EXPECT_FALSE(get_member(ctx, "isPointInStroke").native_fn() == &vm::constant::false_);
  EXPECT_TRUE(get_member(ctx, "nope").is_undefined());
}

TEST(HostMembers, DomNodes) {
  HostDoc h;
  // An unknown name on a node is undefined, unlike on a style declaration, where it reads as empty
  // text.
  Value div = Value::dom(h.doc, h.el("div"));
  EXPECT_TRUE(get_member(div, "foo").is_undefined());
  EXPECT_TRUE(get_member(div, "hasOwnProperty").has_tag(value_layout::TAG_NATIVE));
}

TEST(HostMembers, StyleHelpers) {
  EXPECT_EQ(vm::css_prop_name("backgroundColor"), "background-color");
  EXPECT_EQ(vm::css_prop_name("x"), "x");
  // The piece "b" has no colon and is dropped, the blank piece after the last semicolon adds
  // nothing, and names lose the spaces around them.
  EXPECT_EQ(vm::style_names("a:1;b;  c : 2 ;"), (std::vector<std::string>{"a", "c"}));
  // Ordinary property names match in any letter case, but custom ones, which start with two
  // hyphens, must match exactly: "--X" does not answer for "--x".
  EXPECT_EQ(vm::style_get("COLOR: red", "color"), std::optional<std::string>("red"));
  EXPECT_EQ(vm::style_get("--X: 1", "--x"), std::nullopt);
  EXPECT_EQ(vm::strip_important(" red !important "), std::make_pair(std::string("red"), true));
  EXPECT_EQ(vm::strip_important("red"), std::make_pair(std::string("red"), false));
  // Interface names cannot be formed from the tag by one spelling rule, as br and p show. A tag
  // with a hyphen has no entry and gives no result.
  EXPECT_EQ(vm::tag_interface("br"), std::optional<std::string_view>("HTMLBRElement"));
  EXPECT_EQ(vm::tag_interface("p"), std::optional<std::string_view>("HTMLParagraphElement"));
  EXPECT_FALSE(vm::tag_interface("x-y"));
}

}  // namespace
}  // namespace core_js::test
