// Shorthand properties of object literals and object patterns: only an
// identifier reference stands alone; a reserved word, plain or spelled with
// escapes, a string or a number is a syntax error (node rejects them all).
#include <gtest/gtest.h>

#include "front_test_util.h"

namespace {

using core_js::front_test::error_of;

TEST(ShorthandNames, ReservedWordsStringsAndNumbersAreRefused) {
  const char* const refused[] = {
      "({ bre\\u0061k } = {})", "({ if } = {})",     "var { bre\\u0061k } = {}", "({ bre\\u0061k }) => {}",
      "({ this })",             "({ 1 })",           "({ \"a\" })",             "({ n\\u0065w = 1 } = {})",
      "({ enum })",             "let { typ\\u0065of } = {}",
  };
  for (const char* src : refused) EXPECT_NE(error_of(src), "") << src;
}

TEST(ShorthandNames, IdentifierReferencesAreTaken) {
  const char* const taken[] = {
      "({ async, let, yield, undefined, static } = {})",
      "var {x, y = 1, z: w} = {}",
      "({ a, b = 2 } = {})",
      "({ if: 1, if() {}, get, set })",
      "var { if: a } = {}",
  };
  for (const char* src : taken) EXPECT_EQ(error_of(src), "") << src;
}

}  // namespace
