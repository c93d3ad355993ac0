/*
 * Pins down how script values turn into numbers, texts, primitives and truth values, and when two
 * values are strictly equal. Most tests are tables that build a value with the shared helpers,
 * convert it and compare the exact result. Self-containing and very deeply nested values are
 * included, because conversion calls itself on elements and must still end. The last test feeds
 * pseudo-random byte strings through the same number and text conversions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core_js/regex/regex.h"
#include "core_js/builtins/member_access.h"
#include "values_test_util.h"

namespace core_js::test {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// NaN compares unequal even to itself, so it needs its own branch. The sign bit is compared as
// well because 0.0 == -0.0 holds, and a lost minus sign would otherwise pass.
void expect_number(double got, double want, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
  } else {
    EXPECT_EQ(got, want) << what;
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << what;
  }
}

TEST(ToNumber, Texts) {
  const double NaN = std::nan("");
  struct Case {
    std::string text;
    double want;
  };
  // Digits after a radix prefix may carry one sign and must fit a signed 64-bit integer:
  // 0x7FFFFFFFFFFFFFFF passes, 0x8000000000000000 gives NaN, yet 0x-8000000000000000 is exactly
  // -2^63. Decimal text has no such limit and overflows to infinity, as 1e400 does. Trimming
  // covers the no-break space, the line separator and U+0085, but not the byte order mark, which
  // makes the text NaN.
  const Case cases[] = {
      {" \t12.5e1\n", 125},
      {"", 0},
      {"   ", 0},
      {"0x1A", 26},
      {"0X1a", 26},
      {"0X", NaN},
      {"0x-1A", -26},
      {"0x+1A", 26},
      {"0x+-1", NaN},
      {"0x--1", NaN},
      {"0o17", 15},
      {"0b101", 5},
      {"0b102", NaN},
      {"0xFFFFFFFFFFFFFFFF", NaN},
      {"0x7FFFFFFFFFFFFFFF", 9223372036854775807.0},
      {"0x8000000000000000", NaN},
      {"0x-8000000000000000", -9223372036854775808.0},
      {"1_000", NaN},
      {".5", 0.5},
      {"5.", 5},
      {".", NaN},
      {"+", NaN},
      {"-.5e-1", -0.05},
      {"1e", NaN},
      {"1e+", NaN},
      {"Infinity", INF},
      {"+Infinity", INF},
      {"-Infinity", -INF},
      {"infinity", INF},
      {"INF", INF},
      {"-inf", -INF},
      {"NaN", NaN},
      {"nan", NaN},
      {"12px", NaN},
      {"0x1.8p1", NaN},
      {"\xC2\xA0" "12", 12},
      {"\xE2\x80\xA8 12 \xE3\x80\x80", 12},
      {"\xC2\x85" "12\xC2\x85", 12},
      {"\xEF\xBB\xBF" "12", NaN},
      {"-0", -0.0},
      {"1e400", INF},
      {"-1e400", -INF},
      {"1e-400", 0},
      {"4.9e-324", 4.9e-324},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},
      {"00012", 12},
  };
  for (const Case& c : cases) expect_number(str(c.text).to_number(), c.want, c.text);
}

TEST(ToNumber, OtherValues) {
  const double NaN = std::nan("");
  // The array results agree with reading the joined text as a number: [] is "" and gives 0, [7] is
  // "7", and [1,2] is "1,2", which is no number.
  expect_number(arr({}).to_number(), 0, "[]");
  expect_number(arr({num(7)}).to_number(), 7, "[7]");
  expect_number(arr({str("8")}).to_number(), 8, "['8']");
  expect_number(arr({num(1), num(2)}).to_number(), NaN, "[1,2]");
  expect_number(arr({arr({arr({num(3)})})}).to_number(), 3, "[[[3]]]");
  expect_number(Value::boolean(true).to_number(), 1, "true");
  expect_number(Value::null().to_number(), 0, "null");
  expect_number(Value().to_number(), NaN, "undefined");
  expect_number(Value::symbol("@@sym:1:").to_number(), NaN, "symbol");
  // The cast comes before the shift because 1 << 63 does not fit an int. 2^63 is a power of two,
  // so the double holds it exactly.
  expect_number(Value::bigint(static_cast<__int128>(1) << 63).to_number(), 9223372036854775808.0, "2^63n");
  expect_number(obj({{"__time__", num(86400000)}}).to_number(), 86400000, "date");
  // With both keys present __primitive__ wins over __time__: the result is 4 from the text " 4 ",
  // not 1.
  expect_number(obj({{"__primitive__", str(" 4 ")}, {"__time__", num(1)}}).to_number(), 4, "wrapper");
  expect_number(obj({{"a", num(1)}}).to_number(), NaN, "plain object");
  expect_number(Value::native(&vm::constant::undefined).to_number(), NaN, "native");
}

TEST(ToNumber, CyclesStop) {
  Value a = arr({});
  // The pushed Value refers to the same array data, so following elements would never reach an
  // end. The conversion has to notice that it is back at a value it is still converting, and
  // answers NaN.
  a.array_data().borrow_mut()->push_back(a);  // a = [a]
  EXPECT_TRUE(std::isnan(a.to_number()));
  Value o = obj({});
  vm::obj_set(*o.props().borrow_mut(), std::string_view("__primitive__"), o);
  EXPECT_TRUE(std::isnan(o.to_number()));
  // break the cycles so the test leaves nothing behind
  a.array_data().borrow_mut()->clear();
  o.props().borrow_mut()->clear();
}

TEST(Display, Table) {
  auto re = value_repr::RegexRc::make(*regex::Regex::parse("a/b", "gi"));
  // A rest parameter is stored as its name behind a NUL and "rest:". The length 7 must be given,
  // since a string built from the bare literal would stop at the leading NUL and be empty.
  auto def = vm::FnDef::make({"a", "b", std::string("\0rest:r", 7)}, 0, value_repr::RcStr("f"), {});
  struct Case {
    Value v;
    std::string text;
  };
  // Numbers turn to exponent form from 1e21 upwards and below 1e-6, so 0.000001 stays plain and
  // 1e-7 does not. A symbol shows what follows its last colon: "@@sym:3:a:b" gives b, and "plain",
  // having no colon, gives an empty description. Null and undefined elements join as empty text,
  // which leaves three commas in a row before x. A toString that returns an array is not accepted,
  // and the object falls back to its default text.
  const Case cases[] = {
      {num(-0.0), "0"},
      {num(1e21), "1e+21"},
      {num(1.5e-7), "1.5e-7"},
      {num(0.000001), "0.000001"},
      {num(1e-7), "1e-7"},
      {num(-INF), "-Infinity"},
      {num(std::nan("")), "NaN"},
      {num(123.456), "123.456"},
      {Value(), "undefined"},
      {Value::null(), "null"},
      {Value::boolean(true), "true"},
      {str("x y"), "x y"},
      {Value::symbol("@@sym:3:a:b"), "Symbol(b)"},
      {Value::symbol("@@sym:4:"), "Symbol()"},
      {Value::symbol("plain"), "Symbol()"},
      {Value::bigint(-12), "-12"},
      {Value::regex(re, value_repr::LastIndexRc::make(0)), "/a/b/gi"},
      {Value::function(vm::FnDef::make({"a", "b"}, 0, value_repr::RcStr("f"), {}), env::Env::root()),
       "function f(a, b) { }"},
      {Value::function(def, env::Env::root()), std::string("function f(a, b, \0rest:r) { }", 29)},
      {Value::native(&vm::constant::undefined), "function () { [native code] }"},
      {Value::intrinsic(2), "function forEach() { [native code] }"},
      {arr({num(1), arr({num(2), num(3)}), Value::null(), Value(), str("x")}), "1,2,3,,,x"},
      {arr({}), ""},
      {obj({}), "[object Object]"},
      {obj({{"__primitive__", num(5)}}), "5"},
      {obj({{"__errname__", str("TypeError")}, {"name", str("TypeError")}, {"message", str("bad")}}),
       "TypeError: bad"},
      {obj({{"__errname__", str("TypeError")}, {"name", str("TypeError")}, {"message", str("")}}), "TypeError"},
      {obj({{"stack", str("")}}), "Error"},
      {obj({{"toString", Value::native(&vm::object_to_string)}, {"__class__", str("Date")}}), "[object Date]"},
      // a toString that asks for the text of the object itself meets the object in conversion
      {obj({{"toString", Value::native(&vm::this_text)}, {"__class__", str("Date")}}), ""},
      {obj({{"toString", Value::native(&vm::constant::one)}}), "1"},
      {obj({{"toString", Value::native(&vm::constant::empty_array)}}), "[object Object]"},
  };
  // The debug text names the failing row, since the rows carry no label of their own.
  for (const Case& c : cases) EXPECT_EQ(c.v.display_string(), c.text) << c.v.debug_text();
}

// Stands for a script function that throws: the error side of the result carries the thrown value
// "boom".
NativeResult throwing(const Value&, std::span<const Value>) { return std::unexpected(str("boom")); }

TEST(Display, ThrowingNativeToStringFallsBack) {
  // display_string has no way to report an error, so the thrown value is dropped and the default
  // object text is used.
  EXPECT_EQ(obj({{"toString", Value::native(&throwing)}}).display_string(), "[object Object]");
}

TEST(Display, CyclesGiveEmptyText) {
  Value a = arr({num(1)});
  a.array_data().borrow_mut()->push_back(a);  // a = [1, a]
  // The inner a is met while the outer one is still being converted and contributes empty text, so
  // only "1" and the comma remain.
  EXPECT_EQ(a.display_string(), "1,");
  Value o = obj({});
  vm::obj_set(*o.props().borrow_mut(), std::string_view("__primitive__"), o);
  EXPECT_EQ(o.display_string(), "");
  a.array_data().borrow_mut()->clear();
  o.props().borrow_mut()->clear();
}

TEST(Display, DeepNestingStopsAtTheBound) {
  Value v = arr({num(1)});
  // Each round wraps the previous value in a new one-element array. 101 nested arrays still print
  // their number; after the second loop there are 100101, past the bound, and the result is empty
  // text. Without a bound, recursion this deep could exhaust the stack.
  for (int i = 0; i < 100; ++i) v = arr({std::move(v)});
  EXPECT_EQ(v.display_string(), "1");
  for (int i = 0; i < 100000; ++i) v = arr({std::move(v)});
  EXPECT_EQ(v.display_string(), "");
}

TEST(Display, DomNodes) {
  auto doc = new_doc();
  core_dom::NodeId a, div, text, custom;
  {
    // The inner block ends this mutable borrow before the document is read through the values
    // below.
    auto d = doc.borrow_mut();
    a = d->create_element("a");
    d->set_attribute(a, "href", "/x");
    div = d->create_element("div");
    text = d->create_text("t");
    custom = d->create_element("my-el");
  }
  // A link shows its href as written, "/x", without resolving it to a full address. The area
  // element below has no href and so gives empty text instead of a tag name.
  EXPECT_EQ(Value::dom(doc, a).display_string(), "/x");
  core_dom::NodeId area = doc.borrow_mut()->create_element("area");
  EXPECT_EQ(Value::dom(doc, area).display_string(), "");
  EXPECT_EQ(Value::dom(doc, div).display_string(), "[object HTMLDivElement]");
  EXPECT_EQ(Value::dom(doc, custom).display_string(), "[object HTMLElement]");
  EXPECT_EQ(Value::dom(doc, text).display_string(), "[object Text]");
  // Id 0 is the document node itself. Id 999 matches no node created here and still has to give a
  // text.
  EXPECT_EQ(Value::dom(doc, core_dom::NodeId{0}).display_string(), "[object HTMLDocument]");
  EXPECT_EQ(Value::dom(doc, core_dom::NodeId{999}).display_string(), "[object DocumentFragment]");
  EXPECT_EQ(Value::dom_style(doc, div).display_string(), "[object CSSStyleDeclaration]");
  EXPECT_EQ(Value::dom_dataset(doc, div).display_string(), "[object DOMStringMap]");
  EXPECT_EQ(Value::canvas_ctx(doc, div).display_string(), "[object CanvasRenderingContext2D]");
  // The class list prints its tokens joined by one space, so the double space in the attribute
  // disappears.
  doc.borrow_mut()->set_attribute(div, "class", "a  b");
  EXPECT_EQ(Value::dom_class_list(doc, div).display_string(), "a b");
}

TEST(Truthy, Table) {
  // Truth depends on the text being non-empty, not on its numeric value, so "0" is true although
  // it converts to 0.
  EXPECT_TRUE(str("0").truthy());
  EXPECT_FALSE(str("").truthy());
  EXPECT_FALSE(Value::bigint(0).truthy());
  EXPECT_TRUE(Value::bigint(-1).truthy());
  EXPECT_TRUE(arr({}).truthy());
  EXPECT_TRUE(obj({}).truthy());
  EXPECT_FALSE(num(std::nan("")).truthy());
  EXPECT_FALSE(num(-0.0).truthy());
  EXPECT_FALSE(Value::null().truthy());
  EXPECT_TRUE(Value::symbol("@@x").truthy());
}

TEST(ToPrimitive, Table) {
  EXPECT_EQ(Value(arr({num(1), num(2)})).to_primitive().display_string(), "1,2");
  // The type is checked here because an unconverted empty array would display as the same empty
  // text.
  EXPECT_TRUE(Value(arr({})).to_primitive().is_str());
  EXPECT_EQ(Value::native(&vm::constant::undefined).to_primitive().display_string(),
            "function () { [native code] }");
  Value wrapped = obj({{"__primitive__", arr({})}});
  EXPECT_TRUE(Value(wrapped).to_primitive().is_array());  // not converted further
  EXPECT_EQ(obj({}).to_primitive().display_string(), "[object Object]");
  EXPECT_EQ(num(3).to_primitive().as_number(), 3);
  Value s = Value::symbol("@@x");
  // Equal bits show that the symbol comes back as the very same value; a comparison of texts would
  // not, since different symbols can share a description.
  EXPECT_EQ(Value(s).to_primitive().bits(), s.bits());
}

TEST(StrictEquality, Table) {
  auto doc = new_doc();
  EXPECT_FALSE(num(std::nan("")) == num(std::nan("")));
  EXPECT_TRUE(num(0.0) == num(-0.0));
  EXPECT_TRUE(str("a") == str("a"));
  EXPECT_FALSE(num(1) == Value::bigint(1));
  EXPECT_TRUE(Value::bigint(1) == Value::bigint(1));
  EXPECT_TRUE(Value::canvas_ctx(doc, core_dom::NodeId{4}) == Value::canvas_ctx(doc, core_dom::NodeId{4}));
  // Identity needs both the document and the node: the same id 4 in a second document is another
  // context.
  EXPECT_FALSE(Value::canvas_ctx(doc, core_dom::NodeId{4}) == Value::canvas_ctx(new_doc(), core_dom::NodeId{4}));
  EXPECT_FALSE(arr({num(1)}) == arr({num(1)}));
  Value a = arr({});
  // A copied Value still refers to the same array, so it is equal, unlike the two separate arrays
  // with equal contents above.
  EXPECT_TRUE(a == Value(a));
  EXPECT_TRUE(Value::symbol("@@sym:1:a") == Value::symbol("@@sym:1:a"));
  // Both symbols have the description a; the number before it keeps them apart.
  EXPECT_FALSE(Value::symbol("@@sym:1:a") == Value::symbol("@@sym:2:a"));
  EXPECT_TRUE(Value::native(&vm::constant::undefined) == Value::native(&vm::constant::undefined));
  EXPECT_TRUE(Value::intrinsic(3) == Value::intrinsic(3));
  EXPECT_FALSE(Value() == Value::null());
  // closures of one definition in one scope are equal; another scope is not
  auto def = vm::FnDef::make({}, 0, {}, {});
  auto scope = env::Env::root();
  EXPECT_TRUE(Value::function(def, scope) == Value::function(def, scope));
  EXPECT_FALSE(Value::function(def, scope) == Value::function(def, env::Env::root()));
  auto re = value_repr::RegexRc::make(*regex::Regex::parse("a", ""));
  // The last index is position state and not part of identity: 0 and 5 compare equal because both
  // values share one regex.
  EXPECT_TRUE(Value::regex(re, value_repr::LastIndexRc::make(0)) == Value::regex(re, value_repr::LastIndexRc::make(5)));
}

TEST(CodePoints, Collection) {
  EXPECT_EQ(vm::string_from_code_points(std::vector<Value>{num(72), num(105)}), "Hi");
  // 55357 and 56832 are 0xD83D and 0xDE00, a surrogate pair. They must be joined into U+1F600 and
  // written as one four-byte sequence, not as two three-byte ones.
  EXPECT_EQ(vm::string_from_code_points(std::vector<Value>{num(55357), num(56832)}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(vm::string_from_code_points(std::vector<Value>{num(65.9)}), "A");
  // Each argument is one code unit (ToUint16), as String.fromCharCode reads it.
  EXPECT_EQ(vm::string_from_code_points(std::vector<Value>{num(128512)}), "\xEF\x98\x80");
  // -1 wraps to 65535, giving three bytes, and NaN becomes 0, giving a NUL byte. The explicit
  // length 4 keeps that NUL in the expected string.
  EXPECT_EQ(vm::string_from_code_points(std::vector<Value>{num(-1), num(std::nan(""))}), std::string("\xEF\xBF\xBF\0", 4));
  // 55296 is 0xD800, a surrogate with no partner, and is kept as three bytes rather than replaced.
  // 1114112 is 0x110000, whose low 16 bits are 0.
  EXPECT_EQ(vm::string_from_code_points(std::vector<Value>{num(55296), num(1114112)}), std::string("\xED\xA0\x80\0", 4));
}

TEST(FmtNumber, Examples) {
  // This lies below 1e21, so it prints without an exponent: the 17 significant digits are padded
  // with zeros to 21 places.
  EXPECT_EQ(vm::fmt_number(1.2345678901234568e20), "123456789012345680000");
  EXPECT_EQ(vm::fmt_number(std::numeric_limits<double>::max()), "1.7976931348623157e+308");
  // The shortest digits that read back as the same double are used, so one digit is enough for the
  // smallest denormal.
  EXPECT_EQ(vm::fmt_number(std::numeric_limits<double>::denorm_min()), "5e-324");
  EXPECT_EQ(vm::fmt_number(-1.5), "-1.5");
  EXPECT_EQ(vm::fmt_number(100), "100");
}

}  // namespace
}  // namespace core_js::test

namespace core_js::test {
namespace {

// Arbitrary bytes, including cut UTF-8 sequences of the trimmed spaces, never
// fault and give a number or NaN.
TEST(ToNumber, ArbitraryBytes) {
  const std::string pieces[] = {"\xE2\x80", "\xE2", "\xC2", "\xC2\x85", "\xE3\x80\x80", "0x", "0b", "e", "E", "+",
                                "-",        ".",    "1",    "9",        " ",            "\t", "in", "f", "\xFF", "n"};
  // A fixed seed makes every run build the same strings, so a failure can be repeated. The
  // unsigned arithmetic wraps at 32 bits, which is well defined.
  std::uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    // The top four bits give 0 to 15 pieces. The index below drops the low 16 bits, because the
    // low bits of such a generator repeat after a short period.
    int n = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 28);
    for (int k = 0; k < n; ++k) s += pieces[((seed = seed * 1103515245u + 12345u) >> 16) % std::size(pieces)];
    double d = str(s).to_number();
    (void)d;
    // A string value must display as exactly its own bytes, even when they are not valid UTF-8.
    EXPECT_FALSE(str(s).display_string() != s);
  }
}

}  // namespace
}  // namespace core_js::test
