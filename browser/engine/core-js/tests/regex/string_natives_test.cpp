/*
 * Runs the native string functions directly, most of them through tables of receiver, arguments
 * and expected printed result, and checks the padding and split-limit helpers on their own. One
 * shared loop calls the native of each table row and compares the printed text, so a string result
 * is expected with its quotes and a number without. The last two tests check that member reads on
 * a string value give these same natives, and that texts of several hundred characters index
 * exactly as a plain decoding into UTF-16 units does.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/member_access.h"
#include "natives_test_util.h"

namespace core_js::test {
namespace {

const std::string EMOJI = "\xF0\x9F\x98\x80";  // U+1F600, two code units
const std::string A_EMOJI_B = "a" + EMOJI + "b";
// HIGH and LOW side by side are six bytes, while EMOJI is four. The comparisons are made on bytes,
// so a native that puts two halves next to each other without combining them does not match EMOJI.
const std::string HIGH = "\xED\xA0\xBD";  // U+D83D alone (WTF-8), the emoji's first unit
const std::string LOW = "\xED\xB8\x80";   // U+DE00 alone, its second unit

// `expected` is the printed form of the result, which keeps different outcomes apart: an empty
// string is written as two quotes, the undefined value as the bare word undefined.
struct StringCase {
  NativeFn fn;
  Value self;
  std::vector<Value> args;
  std::string expected;
};

// The check is an EXPECT, so a wrong row does not hide the rows after it. The case number in the
// message counts from 0 within its own table, so a row added in the middle shifts the numbers
// below it.
void run_string_table(const std::vector<StringCase>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const StringCase& c = cases[i];
    EXPECT_EQ(call(c.fn, c.self, c.args), c.expected) << "case " << i << " on " << show(c.self);
  }
}

// Positions count UTF-16 code units: the emoji is two, and reading one of its
// halves gives a lone surrogate (node's answers).
TEST(StringNatives, Indexing) {
  // The four units are a, the emoji's two halves and b, at positions 0 to 3. Position 4 is
  // therefore the first one past the end.
  const Value s = str(A_EMOJI_B);
  EXPECT_EQ(vm::get_member(s, "length").as_number(), 4);
  const Value nan = num(NAN);
  // Positions are truncated before use: 2.9 becomes 2 and reads the low half, 0xDE00 or 56832, and
  // -0.5 becomes 0. NaN and a missing position also count as 0. string_at alone counts back from
  // the end: -3 + 4 is unit 1, while -5 + 4 is still negative and gives undefined. Outside the
  // text string_char_at answers an empty string and string_char_code_at answers NaN.
  run_string_table({
      {&vm::string_char_code_at, s, {num(1)}, "55357"},
      {&vm::string_char_code_at, s, {num(-1)}, "NaN"},
      {&vm::string_char_code_at, s, {nan}, "97"},
      {&vm::string_char_code_at, s, {}, "97"},
      {&vm::string_char_code_at, s, {num(3)}, "98"},
      {&vm::string_char_code_at, s, {num(4)}, "NaN"},
      {&vm::string_char_code_at, s, {num(INFINITY)}, "NaN"},
      {&vm::string_char_code_at, s, {num(2.9)}, "56832"},
      {&vm::string_at, s, {num(-1)}, "\"b\""},
      {&vm::string_at, s, {num(1)}, "\"" + HIGH + "\""},
      {&vm::string_at, s, {num(-3)}, "\"" + HIGH + "\""},
      {&vm::string_at, s, {num(-4)}, "\"a\""},
      {&vm::string_at, s, {num(-5)}, "undefined"},
      {&vm::string_at, s, {num(4)}, "undefined"},
      {&vm::string_at, s, {nan}, "\"a\""},
      {&vm::string_at, s, {num(-0.5)}, "\"a\""},
      {&vm::string_at, s, {str("1")}, "\"" + HIGH + "\""},
      {&vm::string_char_at, s, {num(1)}, "\"" + HIGH + "\""},
      {&vm::string_char_at, s, {}, "\"a\""},
      {&vm::string_char_at, s, {nan}, "\"a\""},
      {&vm::string_char_at, s, {num(-1)}, "\"\""},
      {&vm::string_char_at, s, {num(-0.0)}, "\"a\""},
      {&vm::string_char_at, s, {num(INFINITY)}, "\"\""},
      {&vm::string_char_at, s, {num(3)}, "\"b\""},
      {&vm::string_char_at, s, {num(2.5)}, "\"" + LOW + "\""},
      {&vm::string_char_at, s, {num(4)}, "\"\""},
      {&vm::string_char_at, num(123), {num(1)}, "\"2\""},  // this is converted to text
  });
}

TEST(StringNatives, FromCharCodeAndCall) {
  // Each argument is truncated and keeps its low 16 bits, so 0x110000 becomes 0, -1 becomes 0xFFFF
  // and 66.9 becomes 66, the letter B. A high half followed by a low half must come out as one
  // four-byte character; in the reverse order the two stay separate. The row containing a zero
  // byte gives its length, 7, because the literal would otherwise end at that byte. string_call
  // uses its first argument and tells a missing argument from an undefined one.
  run_string_table({
      {&vm::string_from_char_code, Value(), {num(0x41), num(0x1F600)}, "\"A\xEF\x98\x80\""},  // ToUint16: U+F600
      {&vm::string_from_char_code, Value(), {num(0xD83D), num(0xDE00)}, "\"" + EMOJI + "\""},
      {&vm::string_from_char_code, Value(), {num(0xDE00), num(0xD83D), num(0x41)}, "\"" + LOW + HIGH + "A\""},
      {&vm::string_from_char_code, Value(), {num(0x110000), num(-1), num(66.9)}, std::string("\"\0\xEF\xBF\xBF" "B\"", 7)},
      {&vm::string_from_char_code, Value(), {}, "\"\""},
      {&vm::string_from_char_code, Value(), {str("0x62")}, "\"b\""},
      {&vm::string_call, Value(), {}, "\"\""},
      {&vm::string_call, Value(), {Value()}, "\"undefined\""},
      {&vm::string_call, Value(), {num(1.5), num(2)}, "\"1.5\""},
      {&vm::string_call, Value(), {arr({num(1), str("x")})}, "\"1,x\""},
  });
}

TEST(StringNatives, CaseAndTrimming) {
  const std::string ws = "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
                         "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
  const std::string bom = "\xEF\xBB\xBF";
  // Upper-casing may lengthen the text, since one character can become two letters, so the result
  // can't be written over the input unit by unit. The literals are split after an escape such as
  // \x9F because the e or a that follows is a hex digit and would be read as part of it.
  run_string_table({
      {&vm::string_to_upper_case, str("stra\xC3\x9F" "e"), {}, "\"STRASSE\""},
      {&vm::string_to_upper_case, str("\xEF\xAC\x80" "a\xC3\xA9"), {}, "\"FFA\xC3\x89\""},  // U+FB00 ff ligature
      {&vm::string_to_upper_case, Value::boolean(true), {}, "\"TRUE\""},
      {&vm::string_trim, str(ws + "a b" + ws), {}, "\"a b\""},
      {&vm::string_trim, str(bom + "a" + bom), {}, "\"" + bom + "a" + bom + "\""},
      {&vm::string_trim, str(ws), {}, "\"\""},
      {&vm::string_trim_end, str(ws + "a" + ws), {}, "\"" + ws + "a\""},
      {&vm::string_trim_end, str("a" + bom), {}, "\"a" + bom + "\""},
  });
}

TEST(StringNatives, Substr) {
  // The second argument is a length, not an end position. A negative start counts from the end, -3
  // + 6 = 3, and stops at 0 when it goes too far, as -30 does. Start 1.7 and length 2.9 become 1
  // and 2, giving bc. A length beyond the end is cut to what is left, even 1e300, and an undefined
  // length means the rest of the text.
  const Value s = str("abcdef");
  run_string_table({
      {&vm::string_substr, s, {}, "\"\""},
      {&vm::string_substr, s, {num(NAN)}, "\"\""},
      {&vm::string_substr, s, {num(-3)}, "\"def\""},
      {&vm::string_substr, s, {num(-30)}, "\"abcdef\""},
      {&vm::string_substr, s, {num(1), num(INFINITY)}, "\"bcdef\""},
      {&vm::string_substr, s, {num(1), num(-1)}, "\"\""},
      {&vm::string_substr, s, {num(1), num(NAN)}, "\"\""},
      {&vm::string_substr, s, {num(1), Value()}, "\"bcdef\""},
      {&vm::string_substr, s, {num(1.7), num(2.9)}, "\"bc\""},
      {&vm::string_substr, s, {num(10), num(2)}, "\"\""},
      {&vm::string_substr, s, {num(5), num(1e300)}, "\"f\""},
      {&vm::string_substr, str(A_EMOJI_B), {num(1), num(2)}, "\"" + EMOJI + "\""},
      {&vm::string_substr, str(A_EMOJI_B), {num(1), num(1)}, "\"" + HIGH + "\""},
  });
}

TEST(StringRoutines, PadString) {
  struct Pad {
    std::string_view text;
    std::uint64_t target;
    std::string filler;
    bool at_start;
    std::string expected;
  };
  // The target is a length in UTF-16 units. Padding abc to 8 needs five units, so 12 is repeated
  // and cut to 12121. Padding ab to 5 with the emoji needs three: one whole emoji and then its
  // high half alone. A target no longer than the text returns the text unchanged.
  const Pad cases[] = {
      {"abc", 8, "12", true, "12121abc"},
      {"abc", 8, "12", false, "abc12121"},
      {"abc", 2, "12", true, "abc"},
      {"abc", 8, "", true, "abc"},
      {"ab", 5, "xy", true, "xyxab"},
      {"", 3, EMOJI + "z", false, EMOJI + "z"},
      {"ab", 5, EMOJI, true, EMOJI + HIGH + "ab"},
      {"abc", 1ull << 40, "", true, "abc"},  // nothing to pad with: no limit applies
  };
  for (const Pad& c : cases) {
    auto r = vm::pad_string(c.text, c.target, c.filler, c.at_start);
    ASSERT_TRUE(r.has_value()) << c.text << " to " << c.target;
    EXPECT_EQ(*r, c.expected) << c.text << " to " << c.target;
  }
  // The first target is the smallest one refused. The filler is a single space, so padding is
  // really needed, and the limit has to be tested before the result is built, because a text of
  // 2^53 units could not be allocated. The failure comes back as an error value, not as a C++
  // exception.
  for (std::uint64_t target : {vm::MAX_PADDED_LENGTH + 1, std::uint64_t{1} << 53, UINT64_MAX}) {
    auto r = vm::pad_string("abc", target, " ", true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(show(r.error()), "RangeError(\"Invalid string length\")");
  }
}

TEST(StringRoutines, SplitLimit) {
  // apply_split_limit shortens the vector in place, so each call starts from three new pieces. It
  // takes the whole argument list of split, with the separator first and the limit second.
  auto cut = [](std::vector<Value> args) {
    std::vector<Value> pieces{str("a"), str("b"), str("c")};
    vm::apply_split_limit(pieces, args);
    return show(arr(std::move(pieces)));
  };
  const Value sep = str(",");
  EXPECT_EQ(cut({sep}), "[\"a\",\"b\",\"c\"]");
  // An undefined limit has the same effect as no limit.
  EXPECT_EQ(cut({sep, Value()}), "[\"a\",\"b\",\"c\"]");
  EXPECT_EQ(cut({sep, num(-1)}), "[]");
  EXPECT_EQ(cut({sep, num(NAN)}), "[]");
  // A fraction is dropped, so 2.9 keeps two pieces; the string limit below is converted to a
  // number first, so "1" keeps one.
  EXPECT_EQ(cut({sep, num(2.9)}), "[\"a\",\"b\"]");
  EXPECT_EQ(cut({sep, num(0)}), "[]");
  EXPECT_EQ(cut({sep, str("1")}), "[\"a\"]");
  EXPECT_EQ(cut({sep, num(INFINITY)}), "[\"a\",\"b\",\"c\"]");
  EXPECT_EQ(cut({sep, num(4294967296.0 + 1)}), "[\"a\",\"b\",\"c\"]");
}

}  // namespace
}  // namespace core_js::test

namespace core_js::test {
namespace {

TEST(StringNatives, MemberReadsReachTheNatives) {
  // trimEnd and trimRight are two names for one function, so a change to that native shows under
  // both.
  expect_members_reach(str("abc"), {{"at", &vm::string_at},
                                    {"charAt", &vm::string_char_at},
                                    {"charCodeAt", &vm::string_char_code_at},
                                    {"toUpperCase", &vm::string_to_upper_case},
                                    {"trim", &vm::string_trim},
                                    {"trimEnd", &vm::string_trim_end},
                                    {"trimRight", &vm::string_trim_end},
                                    {"substr", &vm::string_substr}});
  // This lookup goes by type name and member name with no string value at hand, and must end at
  // the same function as the member read.
  EXPECT_EQ(vm::library_native("String", "trimEnd"), &vm::string_trim_end);
}

}  // namespace
}  // namespace core_js::test

namespace core_js::test {
namespace {

// Long texts are indexed through a per-thread table of positions: every index of
// two long texts, read alternately, must agree with a plain walk.
// A long text is indexed through a cache of its code units: every position
// reads as it does in a fresh decoding, halves of an emoji included.
TEST(StringNatives, LongTextsIndexLikeShortOnes) {
  // The mixed text cycles through characters of 1, 2, 3 and 4 UTF-8 bytes, so neither byte offsets
  // nor character counts can stand in for unit positions. The second text is plain ASCII, where
  // all three agree.
  std::u32string mixed, ascii;
  for (int i = 0; i < 700; ++i) {
    const char32_t wide[] = {static_cast<char32_t>(U'a' + i % 26), 0xE9, 0x20AC, static_cast<char32_t>(0x1F600 + i % 7)};
    mixed += wide[i % 4];
    ascii += static_cast<char32_t>(U'a' + i % 26);
  }
  const std::string texts_utf8[] = {core_base::encode_utf8(mixed), core_base::encode_utf8(ascii)};
  const Value texts[] = {str(texts_utf8[0]), str(texts_utf8[1])};
  const std::u16string units[] = {text_units::to_units(texts_utf8[0]), text_units::to_units(texts_utf8[1])};
  ASSERT_EQ(units[0].size(), 700u + 175u);  // each of the 175 emoji is two units
  // The loop goes one step past the mixed text's 875 units. The ASCII text has 700, so from 700 on
  // its reads are past the end and must give an empty string or NaN.
  for (std::size_t i = 0; i <= units[0].size(); ++i) {
    // The texts alternate inside the position loop, so a cached table left by one text is in place
    // when the other is read. With the two loops swapped, a mix-up between them would hardly be
    // exercised.
    for (int t = 0; t < 2; ++t) {
      const std::u16string& u = units[t];
      const std::string expected_char = i < u.size() ? text_units::from_units(u.substr(i, 1)) : "";
      ASSERT_EQ(call(&vm::string_char_at, texts[t], {num(static_cast<double>(i))}), "\"" + expected_char + "\"")
          << t << " " << i;
      ASSERT_EQ(call(&vm::string_char_code_at, texts[t], {num(static_cast<double>(i))}),
                i < u.size() ? std::to_string(static_cast<std::uint32_t>(u[i])) : "NaN");
      // The window of 70 units may begin or end inside an emoji, which leaves a lone half at its
      // edge. std::min is needed because u16string::substr throws when its start is beyond the
      // size, as it would be for the shorter text.
      ASSERT_EQ(call(&vm::string_substr, texts[t], {num(static_cast<double>(i)), num(70)}),
                "\"" + text_units::from_units(u.substr(std::min(i, u.size()), 70)) + "\"");
    }
  }
  // Unit 874 is the low half of the final emoji. Counting back, -875 lands on unit 0 and -876 is
  // one before the start.
  EXPECT_EQ(call(&vm::string_at, texts[0], {num(-1)}), "\"" + text_units::from_units(units[0].substr(874)) + "\"");
  EXPECT_EQ(call(&vm::string_at, texts[0], {num(-875)}), "\"a\"");
  EXPECT_EQ(call(&vm::string_at, texts[0], {num(-876)}), "undefined");
}

}  // namespace
}  // namespace core_js::test
