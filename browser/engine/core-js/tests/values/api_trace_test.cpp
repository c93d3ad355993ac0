/*
 * Checks the trace that counts reads of members a host object does not have. Each read goes
 * through vm::get_member, and miss_count then tells how often that name was missed under an
 * interface name. The counts are shared by the whole process, so every check uses a name of its
 * own.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core_js/values/api_trace.h"
#include "core_js/builtins/member_access.h"
#include "values_test_util.h"

namespace core_js::test {
namespace {

// The switch is read once per process: turn it on before anything reads it.
const bool TRACE_ON = [] {
  // The last argument replaces a value inherited from the environment.
  setenv("TOLVAR_API_TRACE", "1", 1);
  return api_trace::enabled();
}();

TEST(ApiTrace, SwitchRule) {
  EXPECT_TRUE(api_trace::enabled_from("1"));
  EXPECT_TRUE(api_trace::enabled_from(""));
  EXPECT_TRUE(api_trace::enabled_from("yes"));
  EXPECT_FALSE(api_trace::enabled_from("0"));
  EXPECT_FALSE(api_trace::enabled_from(nullptr));
  EXPECT_TRUE(TRACE_ON);
}

TEST(ApiTrace, MissesOfHostMembers) {
  auto doc = new_doc();
  core_dom::NodeId div, a, canvas;
  {
    // The mutable borrow ends with this block, before get_member reads the document.
    auto d = doc.borrow_mut();
    div = d->create_element("div");
    a = d->create_element("a");
    canvas = d->create_element("canvas");
  }
  // A name no other test in this program reads: the counts are per process.
  Value el = Value::dom(doc, div);
  vm::get_member(el, "tracedMiss");
  vm::get_member(el, "tracedMiss");
  EXPECT_EQ(api_trace::miss_count("Element", "tracedMiss"), 2u);
  // Index-like and empty names are not counted as misses.
  vm::get_member(el, "0");
  vm::get_member(el, "");
  EXPECT_EQ(api_trace::miss_count("Element", "0"), 0u);
  EXPECT_EQ(api_trace::miss_count("Element", ""), 0u);
  vm::get_member(Value::dom(doc, core_dom::NodeId{0}), "bar");
  EXPECT_EQ(api_trace::miss_count("Element", "bar"), 0u);
  vm::get_member(Value::dom(doc, a), "baz");
  EXPECT_EQ(api_trace::miss_count("HTMLAnchorElement", "baz"), 1u);
  // An id far beyond the few nodes made here is still counted, under Element.
  vm::get_member(Value::dom(doc, core_dom::NodeId{99}), "q");
  EXPECT_EQ(api_trace::miss_count("Element", "q"), 1u);
  vm::get_member(Value::dom_class_list(doc, div), "qq");
  EXPECT_EQ(api_trace::miss_count("DOMTokenList", "qq"), 1u);
  vm::get_member(Value::canvas_ctx(doc, canvas), "qqq");
  EXPECT_EQ(api_trace::miss_count("CanvasRenderingContext2D", "qqq"), 1u);
  vm::get_member(Value::dom_style(doc, div), "nostyle");
  // An inherited method is found, so it is no miss.
  vm::get_member(Value::dom(doc, div), "hasOwnProperty");
  EXPECT_EQ(api_trace::miss_count("Element", "hasOwnProperty"), 0u);
  api_trace::miss("Window", "x");
  EXPECT_EQ(api_trace::miss_count("Window", "x"), 1u);
  bool listed = false;
  // The list must agree with miss_count: one entry holding both reads.
  for (const auto& m : api_trace::misses()) listed = listed || (m.interface_name == "Element" && m.member == "tracedMiss" && m.count == 2);
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace core_js::test
