// The console buffer: its cap, the console methods' texts and levels, and the
// host operations.
#include <gtest/gtest.h>

#include "core_js/host/console.h"
#include "session_test_util.h"

namespace {

using namespace session_test;
namespace vm = core_js::vm;
using vm::ConsoleLine;

// The line buffer is reached through free functions and outlives a single test, so it is emptied
// on both sides of each one. Without that, lines left by one test would show up in the next one's
// snapshot.
class Console : public ::testing::Test {
 protected:
  void SetUp() override { vm::clear_console(); }
  void TearDown() override { vm::clear_console(); }
  Value method(std::string_view name) { return member(console_, name); }
  const Value console_ = vm::make_console();
};

TEST_F(Console, ElevenMembersInOrder) {
  // The keys are compared as a list, so moving a method fails the test as surely as adding or
  // removing one.
  EXPECT_EQ(own_keys(console_), (std::vector<std::string>{"log", "info", "debug", "warn", "error", "trace", "dir",
                                                         "table", "group", "groupEnd", "assert"}));
}

TEST_F(Console, MethodsPushJoinedTextAtTheirLevel) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::vector<ConsoleLine> expected;
  };
  // The levels run from debug 0 through log 1, info 2 and warn 3 to error 4. trace uses error's
  // level, and dir, table and group use log's. A log without arguments still pushes an empty line,
  // while groupEnd pushes nothing. assert is silent when its first argument is truthy; otherwise
  // it drops that argument and joins the rest, so 0, a, 2 gives "Assertion failed: a 2". With no
  // arguments it fails too.
  const std::vector<Case> cases = {
      {"log", {str("a"), num(1), Value::boolean(true)}, {{"a 1 true", 1}}},
      {"log", {}, {{"", 1}}},
      {"info", {str("i")}, {{"i", 2}}},
      {"debug", {str("d")}, {{"d", 0}}},
      {"warn", {str("%d items"), num(3)}, {{"%d items 3", 3}}},
      {"error", {str("e")}, {{"e", 4}}},
      {"trace", {str("t")}, {{"t", 4}}},
      {"dir", {str("x")}, {{"x", 1}}},
      {"table", {str("x")}, {{"x", 1}}},
      {"group", {str("x")}, {{"x", 1}}},
      {"groupEnd", {str("x")}, {}},
      {"assert", {Value::boolean(true), str("no")}, {}},
      {"assert", {num(1)}, {}},
      {"assert", {Value::boolean(false)}, {{"Assertion failed", 4}}},
      {"assert", {}, {{"Assertion failed", 4}}},
      {"assert", {num(0), str("a"), num(2)}, {{"Assertion failed: a 2", 4}}},
      {"assert", {str(""), str("empty")}, {{"Assertion failed: empty", 4}}},
  };
  for (const Case& c : cases) {
    // The buffer is emptied for each row because the snapshot is compared whole.
    vm::clear_console();
    EXPECT_EQ(call_text(method(c.name), c.args), "undefined") << c.name;
    EXPECT_EQ(vm::console_snapshot(), c.expected) << c.name;
  }
}

TEST_F(Console, KeepsTheNewest2000Lines) {
  // The texts run from 0 to 2000, one line more than fits, so exactly the oldest, 0, must be gone.
  for (int i = 0; i < 2001; ++i) vm::push_console_line(1, std::to_string(i));
  const auto lines = vm::console_snapshot();
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front().text, "1");
  EXPECT_EQ(lines.back().text, "2000");
  // The snapshot leaves the buffer as it was.
  EXPECT_EQ(vm::console_snapshot().size(), 2000u);
}

TEST_F(Console, ValuesThatContainThemselvesPrintAndReturn) {
  const Value a = Value::array({num(1)});
  a.array_data().borrow_mut()->push_back(a);
  const Value o = vm::make_object(vm::OwnedPairs{});
  vm::obj_set(*o.props().borrow_mut(), std::string_view("self"), o);
  // Both values contain themselves, so a printer that followed them without a stop would not
  // return. The first three characters are the array's 1 and its comma, then the space before the
  // next argument: the nested array adds no text.
  call_text(method("log"), {a, o});
  ASSERT_EQ(vm::console_snapshot().size(), 1u);
  EXPECT_EQ(vm::console_snapshot()[0].text.substr(0, 3), "1, ");
  // Break the cycles so the values are freed.
  a.array_data().borrow_mut()->clear();
  o.props().borrow_mut()->clear();
}

TEST_F(Console, EvalWithOutputTakesOnlyItsOwnLines) {
  // The earlier line must neither appear in the result's lines nor be left in the buffer
  // afterwards.
  vm::push_console_line(1, "before");
  auto out = vm::eval_with_output("1 + 1");
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->display_string(), "2");
  EXPECT_TRUE(out.lines.empty());
  EXPECT_TRUE(vm::console_snapshot().empty());
  // A thrown value comes back as the error text inside the result, so the caller has to test the
  // result before reading a value from it.
  auto failed = vm::eval_with_output("throw 'x'");
  EXPECT_EQ(failed.result.error(), "Uncaught x");
}

TEST_F(Console, EvalWithOutputCollectsScriptLogs) {
  SKIP_WITHOUT_SCRIPT_CALLS();
  vm::push_console_line(1, "before");
  // The lines come back in call order as bare texts without their levels, and the result is the
  // value of the last expression.
  auto out = vm::eval_with_output("console.log('a', 1); console.warn('b'); 7");
  EXPECT_EQ(out.result->display_string(), "7");
  EXPECT_EQ(out.lines, (std::vector<std::string>{"a 1", "b"}));
  EXPECT_TRUE(vm::console_snapshot().empty());
}

// The calls a stand-alone evaluation makes are not kept for DevTools (nothing
// could take them, and they held their arguments for the thread's lifetime);
// the calls the thread held before it are kept as they were.
TEST_F(Console, EvalWithOutputLeavesTheRecordedCallsAsItFoundThem) {
  SKIP_WITHOUT_SCRIPT_CALLS();
  // The recorded calls are a separate store that the fixture does not empty, so it is cleared here
  // to make the count of 1 below hold.
  vm::clear_console_calls();
  call_text(method("log"), {str("page")});
  ASSERT_EQ(vm::console_call_count(), 1u);
  auto out = vm::eval_with_output("console.log('a', 1); console.error('b'); 7");
  EXPECT_EQ(out.lines, (std::vector<std::string>{"a 1", "b"}));
  EXPECT_EQ(vm::console_call_count(), 1u);
  // Taking the calls hands them over as an array and empties the store, so a second take would not
  // see them again.
  const Value taken = vm::take_console_calls(Value(), {}).value();
  const auto calls = *taken.array_data().borrow();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(member(calls[0], "args").display_string(), "page");
  EXPECT_EQ(vm::console_call_count(), 0u);
}

}  // namespace
