// String.prototype methods refuse undefined, null and symbols as `this`
// (RequireObjectCoercible, then ToString), as node does.
#include <gtest/gtest.h>

#include "core_js/builtins/string_natives.h"
#include "natives_test_util.h"

namespace core_js::test {
namespace {

TEST(StringThis, UndefinedNullAndSymbolsAreTypeErrors) {
  for (NativeFn method : {&vm::string_substring, &vm::string_slice, &vm::string_index_of, &vm::string_code_point_at}) {
    EXPECT_EQ(call(method, Value(), {}), "throws TypeError(\"String.prototype method called on null or undefined\")");
    EXPECT_EQ(call(method, Value::null(), {}), "throws TypeError(\"String.prototype method called on null or undefined\")");
    EXPECT_EQ(call(method, Value::symbol("s"), {}), "throws TypeError(\"Cannot convert a Symbol value to a string\")");
  }
  EXPECT_EQ(call(&vm::string_slice, str("abc"), {Value::number(1)}), "\"bc\"");
}

}  // namespace
}  // namespace core_js::test
