#include <gtest/gtest.h>

#include "core_js/values/vm.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/string_natives.h"
#include "core_js/regex/regex.h"
#include "natives_test_util.h"

namespace core_js::test {
namespace {

using vm::get_member;

Value regexp(std::vector<Value> args) {
  auto r = vm::make_regex(args);
  EXPECT_TRUE(r.has_value()) << show(r);
  return r ? *r : Value();
}

Value regexp(std::string_view pattern, std::string_view flags = "") { return regexp({str(pattern), str(flags)}); }

std::string exec(const Value& re, std::string_view subject) { return call(&vm::regexp_exec, re, {str(subject)}); }

double last_index(const Value& re) { return get_member(re, "lastIndex").as_number(); }

void set_last_index(const Value& re, std::uint64_t i) { *re.last_index().borrow_mut() = i; }

TEST(RegExpValue, ConstructorArguments) {
  EXPECT_EQ(show(vm::make_regex(std::vector<Value>{str("(")})),
            "throws SyntaxError(\"Invalid regular expression: /(/: Unterminated group\")");
  for (const std::vector<Value>& args : {std::vector<Value>{}, std::vector<Value>{Value()}}) {
    Value re = regexp(args);
    EXPECT_EQ(show(get_member(re, "source")), "\"(?:)\"");
    EXPECT_EQ(exec(re, ""), "[\"\"]");
  }
  EXPECT_EQ(show(get_member(regexp({Value::null()}), "source")), "\"null\"");
  EXPECT_EQ(show(get_member(regexp({num(1.5), Value()}), "flags")), "\"\"");

  // Flags outside "dgimsuvy", repeated, or both u and v do not compile.
  for (std::string_view bad : {"gg", "q", "uv"})
    EXPECT_EQ(show(vm::make_regex(std::vector<Value>{str("a"), str(bad)})),
              "throws SyntaxError(\"Invalid flags supplied to RegExp constructor '" + std::string(bad) + "'\")");
  Value a = regexp("a", "g");
  EXPECT_EQ(show(get_member(a, "flags")), "\"g\"");
  EXPECT_TRUE(get_member(a, "global").is_true());
  set_last_index(a, 7);
  // Called without new with undefined flags: the very value, with its lastIndex.
  for (const std::vector<Value>& args : {std::vector<Value>{a}, std::vector<Value>{a, Value()}}) {
    Value same = regexp(args);
    EXPECT_EQ(same.bits(), a.bits());
    EXPECT_EQ(last_index(same), 7);
  }
  // Other flags, or new, give a new expression of the same source (as node).
  Value other = regexp({a, str("i")});
  EXPECT_NE(other.bits(), a.bits());
  EXPECT_EQ(last_index(other), 0);
  EXPECT_EQ(show(get_member(other, "source")), "\"a\"");
  EXPECT_EQ(show(get_member(other, "flags")), "\"i\"");
  EXPECT_TRUE(get_member(other, "ignoreCase").is_true());
  EXPECT_FALSE(get_member(other, "global").is_true());
  auto copy = vm::make_regex(std::vector<Value>{a}, true);
  ASSERT_TRUE(copy.has_value());
  EXPECT_NE(copy->bits(), a.bits());
  EXPECT_EQ(show(get_member(*copy, "flags")), "\"g\"");
  EXPECT_EQ(last_index(*copy), 0);

  Value q = regexp("a", "");
  for (std::string_view flag : {"global", "ignoreCase", "multiline", "dotAll", "sticky", "unicode", "hasIndices"})
    EXPECT_FALSE(get_member(q, flag).is_true()) << flag;
  EXPECT_EQ(show(get_member(regexp("a+", "dimsyu"), "toString")), show(get_member(q, "toString")));
}

// A search that runs out of its step budget throws a RangeError naming the
// limit, from exec and test and from the string natives alike, and leaves
// lastIndex as it was. (The lookahead keeps the linear-time automaton out.)
TEST(RegExpValue, SearchesPastTheStepBudgetThrow) {
  const std::string thrown = "throws RangeError(\"" + std::string(regex::STEP_BUDGET_MESSAGE) + "\")";
  const std::string subject(60, 'a');
  Value re = regexp("(a|aa)*c(?!x)", "g");
  set_last_index(re, 3);
  EXPECT_EQ(exec(re, subject), thrown);
  EXPECT_EQ(last_index(re), 3);
  EXPECT_EQ(call(&vm::regexp_test, re, {str(subject)}), thrown);
  EXPECT_EQ(call(&vm::string_split, str(subject), {regexp("(a|aa)*c(?!x)")}), thrown);
  // The same pattern on a shorter subject is answered (node: null).
  EXPECT_EQ(exec(regexp("(a|aa)*c(?!x)"), std::string(25, 'a')), "null");
  // Without the lookahead the automaton answers, as node would given the time;
  // a global search that finds nothing resets lastIndex.
  Value plain = regexp("(a|aa)*c", "g");
  set_last_index(plain, 3);
  EXPECT_EQ(exec(plain, subject), "null");
  EXPECT_EQ(last_index(plain), 0);
  EXPECT_EQ(call(&vm::string_split, str(subject), {regexp("(a|aa)*c")}), "[\"" + subject + "\"]");
}

TEST(RegExpValue, GlobalExecWalksAndResets) {
  Value re = regexp("a", "g");
  EXPECT_EQ(exec(re, "aXa"), "[\"a\"]");
  EXPECT_EQ(last_index(re), 1);
  Value second = *vm::regexp_exec(re, std::vector<Value>{str("aXa")});
  EXPECT_EQ(get_member(second, "index").as_number(), 2);
  EXPECT_EQ(last_index(re), 3);
  EXPECT_EQ(exec(re, "aXa"), "null");
  EXPECT_EQ(last_index(re), 0);
}

TEST(RegExpValue, IndexesCountCharacters) {
  Value re = regexp("a", "g");
  Value m = *vm::regexp_exec(re, std::vector<Value>{str("\xF0\x9F\x98\x80" "a")});
  EXPECT_EQ(get_member(m, "index").as_number(), 2);  // code units: the emoji is two
  EXPECT_EQ(last_index(re), 3);
}

TEST(RegExpValue, LastIndexOnlyForGlobalOrSticky) {
  Value plain = regexp("a");
  set_last_index(plain, 5);
  EXPECT_EQ(exec(plain, "a"), "[\"a\"]");
  EXPECT_EQ(last_index(plain), 5);
  EXPECT_EQ(exec(plain, "b"), "null");
  EXPECT_EQ(last_index(plain), 5);

  Value sticky = regexp("a", "y");
  EXPECT_EQ(exec(sticky, "ba"), "null");
  EXPECT_EQ(last_index(sticky), 0);
  set_last_index(sticky, 1);
  EXPECT_EQ(exec(sticky, "ba"), "[\"a\"]");
  EXPECT_EQ(last_index(sticky), 2);

  Value anchored = regexp("^a", "g");
  set_last_index(anchored, 1);
  EXPECT_EQ(exec(anchored, "aa"), "null");
  EXPECT_EQ(last_index(anchored), 0);

  Value beyond = regexp("", "g");
  set_last_index(beyond, 9);
  EXPECT_EQ(exec(beyond, "ab"), "null");
  EXPECT_EQ(last_index(beyond), 0);
}

TEST(RegExpValue, MatchArrayMembers) {
  Value m = *vm::regexp_exec(regexp("(a)|(b)"), std::vector<Value>{str("b")});
  EXPECT_EQ(show(m), "[\"b\",undefined,\"b\"]");
  EXPECT_EQ(get_member(m, "index").as_number(), 0);
  EXPECT_EQ(show(get_member(m, "input")), "\"b\"");
  EXPECT_TRUE(get_member(m, "groups").is_undefined());

  Value named = *vm::regexp_exec(regexp("(?<x>a)(?<y>b)?"), std::vector<Value>{str("ca")});
  EXPECT_EQ(show(get_member(named, "groups")), "{x:\"a\",y:undefined}");
  EXPECT_EQ(get_member(named, "index").as_number(), 1);
  EXPECT_EQ(show(get_member(named, "input")), "\"ca\"");

  // Groups sharing a name give one property each, in pattern order; a read takes
  // the first, as for any object made from a list of pairs.
  Value shared = *vm::regexp_exec(regexp("(?<n>a)|(?<n>b)"), std::vector<Value>{str("b")});
  Value groups = get_member(shared, "groups");
  EXPECT_EQ(groups.props().borrow()->size(), 2u);
  EXPECT_TRUE(get_member(groups, "n").is_undefined());

  // The subject is the display text of the argument, "undefined" when missing.
  EXPECT_EQ(call(&vm::regexp_exec, regexp("und"), {}), "[\"und\"]");
  EXPECT_EQ(call(&vm::regexp_exec, regexp("\\d+"), {num(125)}), "[\"125\"]");
}

TEST(RegExpValue, TestAndExecOnOtherReceivers) {
  Value plain = obj({{"exec", Value()}});
  EXPECT_EQ(call(&vm::regexp_exec, plain, {str("a")}),
            "throws TypeError(\"Method RegExp.prototype.exec called on incompatible receiver #<Object>\")");
  EXPECT_EQ(call(&vm::regexp_test, plain, {str("a")}),
            "throws TypeError(\"Method RegExp.prototype.test called on incompatible receiver #<Object>\")");
  EXPECT_EQ(call(&vm::regexp_exec, str("a"), {str("a")}),
            "throws TypeError(\"Method RegExp.prototype.exec called on incompatible receiver a\")");

  Value re = regexp("b", "g");
  EXPECT_EQ(call(&vm::regexp_test, re, {str("abb")}), "true");
  EXPECT_EQ(last_index(re), 2);
  EXPECT_EQ(call(&vm::regexp_test, re, {str("abb")}), "true");
  EXPECT_EQ(call(&vm::regexp_test, re, {str("abb")}), "false");
  EXPECT_EQ(last_index(re), 0);
}

TEST(RegExpValue, MemberReadsReachTheNatives) {
  Value re = regexp("a", "g");
  Value exec_native = get_member(re, "exec");
  ASSERT_TRUE(exec_native.has_tag(value_layout::TAG_NATIVE));
  EXPECT_EQ(show(exec_native.native_fn()(re, std::vector<Value>{str("ba")})), "[\"a\"]");
  Value test_native = get_member(re, "test");
  EXPECT_EQ(show(test_native.native_fn()(re, std::vector<Value>{str("ba")})), "false");  // lastIndex is 2 now
}

TEST(RegExpValue, MatchMetaHoldsWeakReferencesAndIsPruned) {
  regex::RegexMatch m{{regex::Span{{1, 2}}}, 0, 2};
  Value kept = vm::regex_match_array("ab", m, {{"n", 1}});
  EXPECT_EQ(show(kept), "[\"ab\",\"b\"]");
  EXPECT_EQ(show(get_member(kept, "groups")), "{n:\"b\"}");
  const std::uint64_t cells_before = value_repr::live_cells();
  for (int i = 0; i < 1000; ++i) vm::regex_match_array("ab", m, {});
  // Dropped match arrays are freed (the metadata does not keep them alive) and
  // their entries are pruned, so the live cells stay flat.
  EXPECT_LT(value_repr::live_cells(), cells_before + 20);
  EXPECT_EQ(get_member(kept, "index").as_number(), 0);
  EXPECT_EQ(show(get_member(kept, "input")), "\"ab\"");
}

}  // namespace
}  // namespace core_js::test
