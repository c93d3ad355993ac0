// Listings of page values: the class list of an element.
#include <gtest/gtest.h>

#include "core_dom/lib.h"
#include "core_js/builtins/iterators.h"
#include "core_js/builtins/map_set.h"
#include "core_js/builtins/member_access.h"

namespace {

namespace vm = core_js::vm;
using core_js::Value;

// Puts the attribute on a fresh p element and lists its class tokens, each in brackets so that an
// empty token or leftover white space would show in the text. With nullopt the attribute is never
// set, which is a different input from an empty string.
std::string class_tokens(std::optional<std::string_view> attribute) {
  core_dom::Document doc;
  const core_dom::NodeId p = doc.create_element("p");
  if (attribute) doc.set_attribute(p, "class", *attribute);
  // The id p was taken before the move and still names the element in the handle; doc must not be
  // used after this line.
  const Value list = Value::dom_class_list(vm::DocHandle::make(std::move(doc)), p);
  std::string out;
  for (const Value& v : vm::iterable_to_vec(list)) out += "[" + v.display_string() + "]";
  return out;
}

TEST(ClassListListing, SplitsAtRunsOfUnicodeWhiteSpace) {
  struct Case {
    std::optional<std::string_view> attribute;
    const char* tokens;
  };
  const Case cases[] = {
      {" a  b\tc\nd ", "[a][b][c][d]"},
      {"x\xC2\xA0y\xE3\x80\x80z", "[x][y][z]"},  // U+00A0 and U+3000 are White_Space
      {"\xE2\x80\x8B", "[\xE2\x80\x8B]"},        // U+200B is not
      {"", ""},
      {"   ", ""},
      {std::nullopt, ""},
      {"a a", "[a][a]"},
  };
  for (const Case& c : cases) EXPECT_EQ(class_tokens(c.attribute), c.tokens) << c.attribute.value_or("(none)");
}

// The list itself keeps repeats, as the "a a" row above shows; a, b, a shrinks to a, b only in the
// Set, in order of first appearance.
TEST(ClassListListing, SetDropsRepeatedTokens) {
  core_dom::Document doc;
  const core_dom::NodeId p = doc.create_element("p");
  doc.set_attribute(p, "class", "a b a");
  const Value list = Value::dom_class_list(vm::DocHandle::make(std::move(doc)), p);
  auto set = vm::set_construct(Value(), std::span<const Value>(&list, 1));
  ASSERT_TRUE(set);
  EXPECT_EQ(vm::get_member(*set, "__setdata__").display_string(), "a,b");
}

}  // namespace
