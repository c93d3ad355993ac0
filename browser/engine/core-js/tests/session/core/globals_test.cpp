// The global name table: build order effects, constructor shapes, the brand
// step, the document-derived values and the global functions.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core_js/values/interface_prototypes.h"
#include "core_js/builtins/boot_globals.h"
#include "core_js/session/session.h"
#include "core_js/builtins/member_access.h"
#include "core_js/host/page_state.h"
#include "core_js/session/standalone.h"
#include "session_test_util.h"

namespace {

using namespace session_test;
namespace vm = core_js::vm;
namespace bg = core_js::boot_globals;

// The document URL lives in registries shared by the tests, and building a table reads it. The
// member g_ is built with the fixture object, before SetUp runs, so it is the reset in the
// previous test's TearDown that gives it a clean start. Code that needs a table for a certain URL
// must set the URL first and then build its own, as the origin test further down does.
class Globals : public ::testing::Test {
 protected:
  void SetUp() override { vm::page_registries().DOCUMENT_URL.reset(); }
  void TearDown() override { vm::page_registries().DOCUMENT_URL.reset(); }
  Value at(std::string_view name) { return g_.at(std::string(name)); }
  vm::Globals g_ = vm::make_globals();
};

TEST_F(Globals, AboutThreeHundredThirtyNames) {
  // The bounds leave room for a few names to come or go without touching the test, while the loss
  // of a whole group of names still shows.
  EXPECT_GE(g_.size(), 320u);
  EXPECT_LE(g_.size(), 370u);
  for (std::string_view name : {"eval", "globalThis", "this", "Promise", "Function", "console", "crypto",
                                "localStorage", "Iterator", "JSON", "NaN", "Infinity", "__debug_possible_lines",
                                "__wasm_grow", "__wasm_call", "MediaSource", "Intl", "MessageChannel",
                                "structuredClone", "WeakRef", "atob", "btoa", "DOMParser", "NodeFilter"})
    EXPECT_TRUE(g_.contains(name)) << name;
}

TEST_F(Globals, MathHasEightConstantsThenThe36Methods) {
  // The members in order; the attribute markers (none enumerable, constants
  // read-only) are left out.
  std::vector<std::string> keys;
  // All keys beginning with two underscores are left out, which leaves 8 + 36 = 44. The constants
  // then hold positions 0 to 7 and the methods 8 to 43, so a member added in the middle shifts the
  // positions checked below.
  for (const auto& k : own_keys(at("Math")))
    if (!std::string_view(k).starts_with("__")) keys.emplace_back(k);
  ASSERT_EQ(keys.size(), 44u);
  EXPECT_EQ(keys[0], "PI");
  EXPECT_EQ(keys[1], "E");
  EXPECT_EQ(keys[7], "SQRT2");
  EXPECT_EQ(keys[8], "abs");
  EXPECT_EQ(keys[39], "expm1");
  EXPECT_EQ(keys[42], "atanh");
  EXPECT_EQ(keys[43], "f16round");
  // The constants as node gives them (d3's number formats read Math.LN10).
  const std::pair<const char*, double> constants[] = {{"LN10", 2.302585092994046},    {"LN2", 0.6931471805599453},
                                                      {"LOG10E", 0.4342944819032518}, {"LOG2E", 1.4426950408889634},
                                                      {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951}};
  // The values are compared exactly, without a tolerance, so a constant that is off in its last
  // bit fails.
  for (const auto& [name, value] : constants) {
    const auto got = vm::obj_get(at("Math"), name);
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_EQ(got->to_number(), value) << name;
  }
  // The list of names and the lookup by name are separate functions; this catches a name that is
  // listed but has no native behind it.
  for (std::string_view name : bg::math_method_names()) EXPECT_NE(bg::math_method(name), nullptr) << name;
}

TEST_F(Globals, MathMethods) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* expected;
  };
  // A half rounds towards positive infinity, so 2.5 gives 3 but -2.5 gives -2. max without
  // arguments returns its starting value, -Infinity. imul works on 32-bit integers: 0xffffffff is
  // -1 there, and -1 times 5 is -5. The number 1 has 31 zero bits above its lowest one, which is
  // what clz32 counts.
  const std::vector<Case> cases = {
      {"round", {num(2.5)}, "3"},       {"round", {num(-2.5)}, "-2"},    {"round", {num(0.49999999999999994)}, "1"},
      {"max", {}, "-Infinity"},         {"max", {num(1), num(NAN)}, "NaN"}, {"min", {num(3), num(1)}, "1"},
      {"hypot", {num(3), num(4)}, "5"}, {"hypot", {num(NAN), num(INFINITY)}, "NaN"},
      {"imul", {num(0xffffffff), num(5)}, "-5"}, {"clz32", {num(1)}, "31"}, {"sign", {num(-3)}, "-1"},
      {"pow", {num(1), num(INFINITY)}, "1"},   {"fround", {num(5.5)}, "5.5"}, {"trunc", {num(-4.7)}, "-4"},
  };
  const Value math = at("Math");
  for (const Case& c : cases) EXPECT_EQ(call_text(own(math, c.name), c.args), c.expected) << c.name;
  // The native is called directly with an undefined this. The range includes 0 and excludes 1, so
  // scaling the result by a length gives a valid index.
  const double r = own(math, "random").native_fn()(Value(), {})->as_number();
  EXPECT_TRUE(r >= 0 && r < 1);
}

TEST_F(Globals, BrandStepOver23Names) {
  // The names in this list must carry their own name as an own __brand__; those in the second list
  // must have no brand at all. A new constructor has to be placed on one side or the other.
  for (std::string_view name : {"Array", "Object", "Function", "Date", "RegExp", "Promise", "Map", "Set", "String",
                                "Number", "Boolean", "WeakMap", "WeakSet", "ArrayBuffer", "Uint8Array",
                                "Float64Array"})
    EXPECT_EQ(own(at(name), "__brand__").display_string(), name);
  for (std::string_view name : {"BigInt64Array", "BigUint64Array", "DataView", "WeakRef", "FinalizationRegistry",
                                "Intl", "Error", "Symbol", "BigInt"})
    EXPECT_FALSE(vm::obj_get(at(name), "__brand__").has_value()) << name;
}

TEST_F(Globals, ConstructorShapes) {
  // Every built-in constructor has its prototype object, which points back to it.
  for (std::string_view name : {"Boolean", "Error", "TypeError", "Date", "RegExp", "Map", "Set", "WeakMap", "Symbol",
                                "Promise", "ArrayBuffer", "DataView", "Uint8Array", "Float64Array"}) {
    const Value proto = own(at(name), "prototype");
    ASSERT_TRUE(proto.is_object()) << name;
    EXPECT_TRUE(vm::get_member(proto, "constructor").strict_equals(at(name))) << name;
  }
  // BigInt can be called but not used with new, which shows as a __call__ entry without a
  // __construct__ entry.
  EXPECT_TRUE(vm::obj_get(at("BigInt"), "__call__").has_value());
  EXPECT_FALSE(vm::obj_get(at("BigInt"), "__construct__").has_value());
  // These prototypes hold nothing but a kind marker and the constructor with its marker. Their
  // methods are therefore not found among the own keys, and code that lists own keys won't see
  // them.
  for (std::string_view name : {"String", "Number", "Array"}) {
    const Value proto = own(at(name), "prototype");
    EXPECT_EQ(own_keys(proto), (std::vector<std::string>{"__proto_kind__", "constructor", "__nonenum_constructor"})) << name;
  }
  // Promise.prototype answers its methods without holding them.
  const Value promise_proto = own(at("Promise"), "prototype");
  EXPECT_FALSE(vm::obj_get(promise_proto, "then").has_value());
  EXPECT_EQ(vm::type_of(vm::get_member(promise_proto, "then")), "function");
  // Reflect.apply is Function.prototype.call bound to Function.prototype.apply.
  const auto reflect_apply = vm::bound_parts(*own(at("Reflect"), "apply").props().borrow());
  ASSERT_TRUE(reflect_apply.has_value());
  EXPECT_TRUE(reflect_apply->target.has_tag(core_js::value_layout::TAG_INTRINSIC));
  EXPECT_TRUE(reflect_apply->this_value.has_tag(core_js::value_layout::TAG_INTRINSIC));
  // Number.parseInt is the global parseInt's native value itself.
  EXPECT_EQ(own(at("Number"), "parseInt").bits(), at("parseInt").bits());
  EXPECT_EQ(at("decodeURI").bits(), at("decodeURIComponent").bits());
  EXPECT_EQ(own(at("Symbol"), "iterator").str().view(), "@@iterator");
  EXPECT_EQ(own(at("WebSocket"), "OPEN").display_string(), "1");
  EXPECT_TRUE(vm::obj_get(at("URL"), "createObjectURL").has_value());
  // An array without elements prints as an empty text, so the empty string here means that no
  // symbols were found.
  EXPECT_EQ(call_text(own(at("Object"), "getOwnPropertySymbols"), {at("Math")}), "");
  EXPECT_EQ(call_text(at("open"), {}), "null");
  EXPECT_EQ(at("closed").display_string(), "false");
  // The idle and the animation-frame requests share one native, while setTimeout has another. The
  // three cancel functions below are one value with cancelAnimationFrame, so a change to that
  // native reaches all four names.
  EXPECT_EQ(at("requestIdleCallback").bits(), at("requestAnimationFrame").bits());
  EXPECT_NE(at("setTimeout").bits(), at("requestAnimationFrame").bits());
  for (std::string_view name : {"cancelIdleCallback", "clearTimeout", "clearInterval"})
    EXPECT_EQ(at(name).bits(), at("cancelAnimationFrame").bits()) << name;
}

TEST_F(Globals, DomInterfaceObjectsAndEventConstructors) {
  const Value element = at("HTMLElement");
  EXPECT_EQ(vm::type_of(element), "function");
  EXPECT_EQ(own(element, "name").display_string(), "HTMLElement");
  // HTMLElement inherits from Element (its link to that interface object); its
  // length is read-only and not enumerable, as every constructor's.
  EXPECT_EQ(own_keys(element),
            (std::vector<std::string>{"prototype", "__dom_iface__", "name", "__call__", "__construct__",
                                      "__proto_override__", "length", "__nonenum_length", "__nonwritable_length"}));
  EXPECT_EQ(own(element, "__proto_override__").bits(), at("Element").bits());
  EXPECT_EQ(own(element, "length").display_string(), "0");
  EXPECT_EQ(own(at("Node"), "ELEMENT_NODE").display_string(), "1");
  EXPECT_EQ(own(at("Node"), "DOCUMENT_FRAGMENT_NODE").display_string(), "11");
  EXPECT_EQ(own_keys(at("Node")).size(), 18u);
  // The node type constants are stored on the Node interface object and are not copied to Element.
  EXPECT_FALSE(vm::obj_get(at("Element"), "ELEMENT_NODE").has_value());
  // All 32 bits are set, so the number has to be kept unsigned: 2^32 - 1, not -1.
  EXPECT_EQ(own(at("NodeFilter"), "SHOW_ALL").display_string(), "4294967295");
  // The event constructors are interface objects too, each constructing with
  // its own native (its events inherit from its prototype).
  for (std::string_view name : {"Event", "MouseEvent", "AnimationEvent", "TransitionEvent", "StorageEvent", "BeforeUnloadEvent"})
    EXPECT_TRUE(at(name).is_object()) << name;
  EXPECT_NE(own(at("MouseEvent"), "__construct__").native_fn(), own(at("Event"), "__construct__").native_fn());
  // Every prototype object is its own object with its constructor, registered
  // for the interface's instances.
  std::set<std::uint64_t> prototypes;
  for (std::string_view name : {"Node", "Element", "HTMLElement", "Text", "Window"}) {
    const Value proto = own(at(name), "prototype");
    EXPECT_EQ(own(proto, "constructor").bits(), at(name).bits()) << name;
    // When nothing is registered, value_or gives undefined, so the comparison fails cleanly
    // instead of reading an empty optional.
    EXPECT_TRUE(vm::interface_prototype(name).value_or(Value()).strict_equals(proto)) << name;
    prototypes.insert(proto.bits());
  }
  EXPECT_EQ(prototypes.size(), 5u);
}

TEST_F(Globals, EventConstructorCopiesPublicInitMembers) {
  // The type comes from the first argument and the other members from the init object. Names with
  // leading underscores serve as internal markers elsewhere in the engine, so __hidden__ must not
  // get through from the init object to the event.
  const Value init = vm::make_object(vm::BorrowedPairs{{"bubbles", Value::boolean(true)}, {"key", str("a")},
                                                       {"__hidden__", num(1)}});
  const Value event = own(at("KeyboardEvent"), "__construct__").native_fn()(Value(), std::vector<Value>{str("keydown"), init}).value();
  EXPECT_EQ(own(event, "type").display_string(), "keydown");
  EXPECT_EQ(own(event, "bubbles").display_string(), "true");
  EXPECT_EQ(own(event, "key").display_string(), "a");
  EXPECT_FALSE(vm::obj_get(event, "__hidden__").has_value());
}

TEST_F(Globals, OneShotTableThisIsTheEmptyGlobalThis) {
  // The object behind globalThis has no own keys here although the table has hundreds of names, so
  // the globals can't be listed through it.
  EXPECT_TRUE(at("this").strict_equals(at("globalThis")));
  EXPECT_TRUE(own_keys(at("globalThis")).empty());
  // Nothing is shared between two tables but the Iterator prototype.
  const vm::Globals other = vm::make_globals();
  EXPECT_FALSE(other.at("Math").strict_equals(at("Math")));
  EXPECT_NE(other.at("parseInt").bits(), at("parseInt").bits());
  EXPECT_TRUE(own(other.at("Iterator"), "prototype").strict_equals(own(at("Iterator"), "prototype")));
}

TEST_F(Globals, PerformanceAndTiming) {
  const Value perf = at("performance");
  EXPECT_EQ(own(perf, "timeOrigin").display_string(), "0");
  EXPECT_EQ(member(own(perf, "timing"), "navigationStart").display_string(), "0");
  EXPECT_EQ(own(own(perf, "memory"), "jsHeapSizeLimit").display_string(), "2190000000");
  // Each call has to return a new array, so that a caller who changes its copy does not alter what
  // the next caller receives.
  const Value a = own(perf, "getEntries").native_fn()(Value(), {}).value();
  const Value b = own(perf, "getEntries").native_fn()(Value(), {}).value();
  EXPECT_TRUE(a.is_array());
  EXPECT_FALSE(a.strict_equals(b));
  EXPECT_EQ(call_text(own(perf, "mark"), {str("x")}), "undefined");
  // The timing value is read through its stored getter, called here with an undefined this. The
  // lower bound shows that it is a wall-clock time in milliseconds since 1970: a count in seconds,
  // or one starting at zero like timeOrigin above, would be far too small.
  EXPECT_GT(own(own(perf, "timing"), "__get_domComplete").native_fn()(Value(), {})->as_number(), 1.6e12);
  EXPECT_EQ(own(at("PerformanceObserver"), "supportedEntryTypes").display_string(), "mark,measure,navigation,resource");
}

TEST(SecureContext, FromTheDocumentUrl) {
  struct Case {
    const char* url;
    bool secure;
  };
  // The host is compared without regard to case, so LOCALHOST counts. A name below localhost needs
  // the dot, so app.localhost passes and xlocalhost does not, and a trailing dot also fails to
  // match. For ws the host decides just as it does for http: the loopback address passes and
  // example.com does not, while https and wss pass on their scheme.
  const Case cases[] = {
      {"https://example.com/", true},      {"http://example.com/", false},
      {"http://LOCALHOST:8080/", true},    {"http://app.localhost/", true},
      {"http://localhost./", false},       {"http://xlocalhost/", false},
      {"ws://[::1]/", true},               {"http://127.0.0.1/", true},
      {"http://127.0.0.2/", false},        {"file:///tmp/a.html", true},
      {"data:text/html,x", true},          {"about:blank", true},
      {"not a url", true},                 {"wss://example.com/", true},
      {"ws://example.com/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bg::is_secure_context(c.url), c.secure) << c.url;
}

TEST(SecureContext, OriginAndSecureContextAreBuildTimeValues) {
  auto& r = vm::page_registries();
  // Without a document URL the origin is the text null, and the context counts as secure.
  r.DOCUMENT_URL.reset();
  vm::Globals blank = vm::make_globals();
  EXPECT_EQ(blank.at("origin").display_string(), "null");
  EXPECT_TRUE(blank.at("isSecureContext").is_true());
  // The order matters: the table is built under the first URL and read after the second one is
  // set. origin and isSecureContext must still describe the first, because they are stored as
  // plain values. The origin keeps the port and drops the path and query.
  vm::set_document_url("http://example.com:8080/a?b");
  vm::Globals page = vm::make_globals();
  vm::set_document_url("https://other.example/");
  EXPECT_EQ(page.at("origin").display_string(), "http://example.com:8080");
  EXPECT_FALSE(page.at("isSecureContext").truthy());
  // location reads the current URL.
  EXPECT_EQ(call_text(own(page.at("location"), "__get_hostname"), {}), "other.example");
  // This test is outside the fixture that resets the URL, so it has to clean up itself. Otherwise
  // the next table would be built for other.example.
  r.DOCUMENT_URL.reset();
}

// The whole run must consist of hex digits of either case. An empty run, a sign or one wrong
// character gives nullopt, never a partial value: 4G is refused instead of being read as 4. A
// general parser such as std::stoul would accept the sign and stop quietly at the G.
TEST(HexRunValue, DigitsOnly) {
  EXPECT_EQ(bg::hex_run_value(U"41"), 65u);
  EXPECT_EQ(bg::hex_run_value(U"fFfF"), 0xFFFFu);
  EXPECT_EQ(bg::hex_run_value(U""), std::nullopt);
  EXPECT_EQ(bg::hex_run_value(U"+A"), std::nullopt);
  EXPECT_EQ(bg::hex_run_value(U"4G"), std::nullopt);
}

TEST(GlobalFunctions, TextReaders) {
  struct Case {
    core_js::value_repr::NativeFn fn;
    std::vector<Value> args;
    const char* expected;
  };
  // is_nan and is_finite convert their argument first: " 12 " is the number 12, null is 0, and a
  // missing argument becomes NaN. escape writes units below 0x100 as a percent sign and two
  // digits, higher ones as %u and four, and the emoji as its two halves. unescape needs two digits
  // after the percent sign, or four after %u; where they are missing, as in %4G, %u004 or a lone
  // percent sign at the end, the text passes through unchanged.
  const std::vector<Case> cases = {
      {&bg::parse_int, {str("  42px")}, "42"},
      {&bg::parse_int, {str("-0x1F")}, "-31"},
      {&bg::parse_int, {str("0x1F"), num(16)}, "31"},
      {&bg::parse_int, {str("0x1F"), num(10)}, "0"},
      {&bg::parse_int, {str("11"), num(2)}, "3"},
      {&bg::parse_int, {str("z"), num(36)}, "35"},
      {&bg::parse_int, {str("1"), num(37)}, "NaN"},
      {&bg::parse_int, {str("1"), num(1)}, "NaN"},
      {&bg::parse_int, {str("\u00a0\u20287")}, "7"},
      {&bg::parse_int, {str("")}, "NaN"},
      {&bg::parse_int, {str("-")}, "NaN"},
      {&bg::parse_int, {Value()}, "NaN"},
      {&bg::parse_int, {str("9007199254740993")}, "9007199254740992"},
      {&bg::parse_float_native, {str("3.5e2x")}, "350"},
      {&bg::is_nan, {str("abc")}, "true"},
      {&bg::is_nan, {str(" 12 ")}, "false"},
      {&bg::is_nan, {}, "true"},
      {&bg::is_finite, {str("1e308")}, "true"},
      {&bg::is_finite, {num(INFINITY)}, "false"},
      {&bg::is_finite, {Value::null()}, "true"},
      {&bg::escape, {str("a b+c/\u00e9\u0100")}, "a%20b+c/%E9%u0100"},
      {&bg::escape, {str("\U0001F600")}, "%uD83D%uDE00"},
      {&bg::unescape, {str("%41%u0041%4G%")}, "AA%4G%"},
      {&bg::unescape, {str("%u00e9%E9")}, "\u00e9\u00e9"},
      {&bg::unescape, {str("%uD800")}, "%uD800"},
      {&bg::unescape, {str("%u004")}, "%u004"},
  };
  for (const Case& c : cases) {
    // The joined arguments serve the failure message alone. The bar after each one makes empty
    // texts and outer spaces visible.
    std::string args;
    for (const Value& a : c.args) args += a.display_string() + "|";
    EXPECT_EQ(call_text(Value::native(c.fn), c.args), c.expected) << args;
  }
}

}  // namespace
