// Error objects, their stack text and the error constructor objects.
#include <gtest/gtest.h>

#include "session_test_util.h"

namespace {

using namespace session_test;
namespace vm = core_js::vm;
using core_js::value_repr::RcStr;

TEST(MakeError, MessageAndCauseFollowTheArguments) {
  struct Case {
    std::vector<Value> args;
    std::string message;
    bool has_cause;
  };
  // A cause is read from an options object passed as the second argument; a plain number in that
  // place is ignored.
  const Value with_cause = vm::make_object(vm::BorrowedPairs{{"cause", num(5)}});
  const Value inherited = vm::make_object(vm::BorrowedPairs{{"__proto_override__", with_cause}});
  const Case cases[] = {
      {{}, "", false},
      {{Value()}, "undefined", false},
      {{str("x")}, "x", false},
      {{num(1.5)}, "1.5", false},
      {{str("m"), with_cause}, "m", true},
      {{str("m"), inherited}, "m", false},
      {{str("m"), num(5)}, "m", false},
  };
  for (const Case& c : cases) {
    const Value e = vm::make_error("RangeError", c.args);
    EXPECT_EQ(own(e, "message").display_string(), c.message);
    EXPECT_EQ(vm::obj_get(e, "cause").has_value(), c.has_cause) << c.message;
    // The expected keys are listed in the order the object stores them, with cause last because it
    // is added after the others when present.
    std::vector<std::string> keys{"name", "message", "__errname__"};
    if (c.has_cause) keys.push_back("cause");
    // name, message and cause are own properties that are not enumerable (their markers).
    std::vector<std::string> plain;
    // The attribute markers are stored as ordinary keys beside the properties they describe, so
    // they have to be filtered out by prefix. __errname__ also begins with underscores but is a
    // real member, so the filter tests the longer prefix.
    for (const std::string& k : own_keys(e))
      if (!k.starts_with("__nonenum_")) plain.push_back(k);
    EXPECT_EQ(plain, keys);
    EXPECT_TRUE(vm::obj_get(e, "__nonenum_message").has_value()) << c.message;
    EXPECT_EQ(own(e, "name").display_string(), "RangeError");
    EXPECT_EQ(own(e, "__errname__").display_string(), "RangeError");
  }
}

// Reads the stack as an own property of the object, and prints values that are not strings too,
// which the test with a numeric stack relies on.
std::string stack_of(const Value& v) { return own(v, "stack").display_string(); }

TEST(AttachStack, HeadFramesInnermostFirstAndTopLevel) {
  const Value message = str("bad");
  // The span covers the single local value without copying it, so `message` must stay alive
  // through the call.
  const Value e = vm::make_error("TypeError", std::span<const Value>(&message, 1));
  // The frames are given outermost first and printed in reverse. An empty function name becomes
  // <anonymous>, and a last <anonymous> line stands for the top-level code, so three frames make
  // four lines.
  const std::vector<RcStr> frames{RcStr("main"), RcStr(""), RcStr("load")};
  vm::attach_stack(e, frames);
  EXPECT_EQ(stack_of(e), "TypeError: bad\n    at load\n    at <anonymous>\n    at main\n    at <anonymous>");

  // With an empty message the head is the name alone, without a colon, and the top-level line is
  // written even when there are no frames.
  const Value empty = vm::make_error("Error", {});
  vm::attach_stack(empty, {});
  EXPECT_EQ(stack_of(empty), "Error\n    at <anonymous>");
}

TEST(AttachStack, OnlyObjectsWithOwnMessageAndNoStack) {
  // A literal with a message and no name is headed "Error".
  const Value literal = vm::make_object(vm::BorrowedPairs{{"message", str("m")}});
  vm::attach_stack(literal, {});
  EXPECT_EQ(stack_of(literal), "Error: m\n    at <anonymous>");

  // The own message decides whether an object is treated as an error; a name is not enough.
  const Value no_message = vm::make_object(vm::BorrowedPairs{{"name", str("X")}});
  vm::attach_stack(no_message, {});
  EXPECT_FALSE(vm::obj_get(no_message, "stack").has_value());

  // An existing stack is kept whatever its type, here the number 7. This is what lets a script set
  // its own stack before throwing.
  const Value kept = vm::make_object(vm::BorrowedPairs{{"message", str("m")}, {"stack", num(7)}});
  vm::attach_stack(kept, {});
  EXPECT_EQ(stack_of(kept), "7");

  // Primitives are left alone without fault.
  vm::attach_stack(str("boom"), {});
  vm::attach_stack(num(1), {});
}

TEST(ErrorConstructors, SevenKindsWithNameAndMarker) {
  const vm::Globals g = vm::make_globals();
  for (std::string_view kind : vm::ERROR_KINDS) {
    const Value ctor = g.at(std::string(kind));
    // Its prototype object; the native errors inherit from Error. Its length
    // (1, as node's) is read-only and not enumerable; its prototype is fixed.
    std::vector<std::string> keys = {"name", "__errctor__", "prototype"};
    // Key order matters in this comparison: the link to Error sits between prototype and length,
    // so it has to be added before the remaining keys. Error itself has no such link.
    if (kind != "Error") keys.emplace_back("__proto_override__");
    keys.insert(keys.end(), {"length", "__nonenum_length", "__nonwritable_length", "__nonenum_prototype",
                             "__nonwritable_prototype", "__nonconfig_prototype"});
    EXPECT_EQ(own_keys(ctor), keys) << kind;
    EXPECT_EQ(own(ctor, "length").display_string(), "1") << kind;
    const Value proto = own(ctor, "prototype");
    // The link must lead back to this very constructor object. An equal-looking copy would fail,
    // since objects are compared by identity.
    EXPECT_TRUE(own(proto, "constructor").strict_equals(ctor)) << kind;
    EXPECT_EQ(own(proto, "name").display_string(), kind);
    EXPECT_EQ(own(ctor, "name").display_string(), kind);
    EXPECT_EQ(own(ctor, "__errctor__").display_string(), kind);
    EXPECT_EQ(vm::type_of(ctor), "function");
  }
  EXPECT_FALSE(g.contains("AggregateError"));
}

TEST(ErrorConstructors, ScriptLevelErrors) {
  SKIP_WITHOUT_SCRIPT_CALLS();
  struct Case {
    const char* source;
    const char* expected;
  };
  // The expected stacks show when it is attached. An error made by a constructor has it at once,
  // with the functions running at that moment, so load appears. A plain object with a message gets
  // one when it is thrown, and a stack assigned before the throw survives. The unnamed function
  // gives two <anonymous> lines, one for itself and one for the top level.
  const Case cases[] = {
      {"new Error().message", ""},
      {"Error(undefined).message", "undefined"},
      {"new TypeError('m', {cause: 5}).cause", "5"},
      {"Object.hasOwn(new Error('m', {}), 'cause')", "false"},
      {"new RangeError('r').stack", "RangeError: r\n    at <anonymous>"},
      {"var r; try { throw {message: 'm'} } catch (e) { r = e.stack } r", "Error: m\n    at <anonymous>"},
      {"var e = new Error('x'); e.stack = 's'; var r; try { throw e } catch (f) { r = f.stack } r", "s"},
      {"function load() { return new Error('x').stack } load()", "Error: x\n    at load\n    at <anonymous>"},
      {"(function () { return Error('') })().stack", "Error\n    at <anonymous>\n    at <anonymous>"},
  };
  for (const Case& c : cases) {
    auto r = vm::compile_and_run(c.source);
    // When a script fails to compile or run, its error text takes the place of the result, so the
    // test prints the reason instead of reading a missing value.
    EXPECT_EQ(r ? r->display_string() : r.error(), c.expected) << c.source;
  }
}

// An Error subclass that names itself in its constructor, or an error renamed
// before it is thrown, shows that name in String(e), toString and the stack's
// first line (node's answers: it writes the stack at its first read).
TEST(ErrorConstructors, StackHeadFollowsTheName) {
  SKIP_WITHOUT_SCRIPT_CALLS();
  struct Case {
    const char* source;
    const char* expected;
  };
  // In the class rows the name is set after super has returned, so a head fixed for good inside
  // the base constructor would still say Error or TypeError. Most rows compare the first line
  // alone, since the frames below it are not their subject. In the last row the script assigns a
  // stack that looks just like a generated one; it must still be kept when the name changes
  // afterwards.
  const Case cases[] = {
      {"class MyError extends Error { constructor(m) { super(m); this.name = 'MyError'; } }"
       "var e = new MyError('boom'); [String(e), e.toString(), e.stack.split('\\n')[0]].join('|')",
       "MyError: boom|MyError: boom|MyError: boom"},
      {"class P extends TypeError { constructor(m) { super(m); this.name = 'P'; } }"
       "var e = new P('bad'); [e.stack.split('\\n')[0], e instanceof TypeError].join('|')",
       "P: bad|true"},
      {"class Q extends Error { constructor() { super('q'); this.name = 'Q'; return this; } }"
       "new Q().stack.split('\\n')[0]",
       "Q: q"},
      {"var e = new Error('y'); e.name = 'Q'; var r; try { throw e } catch (f) { r = f.stack.split('\\n')[0] } r",
       "Q: y"},
      {"var e = new Error('z'); e.message = 'changed'; var r; try { throw e } catch (f) { r = f.stack.split('\\n')[0] } r",
       "Error: changed"},
      {"var e = new Error('x'); e.stack = 'Error: x'; e.name = 'N'; var r; try { throw e } catch (f) { r = f.stack } r",
       "Error: x"},
  };
  for (const Case& c : cases) {
    auto r = vm::compile_and_run(c.source);
    EXPECT_EQ(r ? r->display_string() : r.error(), c.expected) << c.source;
  }
}

}  // namespace
