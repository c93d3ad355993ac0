/*
 * Checks the content that layout makes up itself: pseudo-element boxes, the text of the content
 * property, counters, first-letter splits and the text shown in date inputs. Counters live in one
 * shared table that maps a name to a stack of values. apply_counters pushes a value for a reset,
 * adds to the innermost value for an increment, and notes the stacks it opened in a guard;
 * close_counters pops those again. resolve_content reads the same table, so tests that touch it
 * run on a fixture that clears it before and after.
 */
#include "core_layout/generated.h"

#include <gtest/gtest.h>

#include "box_tree_fixture.h"

namespace {

using namespace core_layout;
using core_dom::NodeId;
using layout_test::Dom;
using layout_test::shape;

struct Generated : ::testing::Test {
  void SetUp() override { counters().clear(); }
  void TearDown() override { counters().clear(); }
};

TEST_F(Generated, PseudoBoxes) {
  Dom d;
  NodeId el = d.el(d.root(), "p");
  d.css(el.index + PSEUDO_BEFORE, {{"content", "\"\u2192\" attr(data-missing)"}});
  // The last argument selects the pseudo-element, 0 for before and 1 for after, and the style is
  // found under the element's index plus the matching offset. The missing attribute adds nothing,
  // so only the arrow remains. The text sits in a child run with the same node key, and the outer
  // box has no text of its own.
  auto before = make_pseudo_box(d.doc, el, d.styles, 0);
  ASSERT_TRUE(before);
  EXPECT_EQ(shape(*before), "Inline(Inline\"\u2192\")");
  EXPECT_EQ(before->node, el.index + (4ull << 44));
  EXPECT_EQ(before->children[0].node, el.index + (4ull << 44));
  EXPECT_FALSE(before->text);

  // When no text results, the box is still made: it holds an empty text itself and has no child
  // run.
  d.css(el.index + PSEUDO_AFTER, {{"content", " normal "}, {"display", "block"}});
  auto after = make_pseudo_box(d.doc, el, d.styles, 1);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->box_type, BoxType::Block);
  EXPECT_EQ(after->text, "");
  EXPECT_TRUE(after->children.empty());
  EXPECT_EQ(after->node, el.index + (5ull << 44));

  // Erasing the style first removes the earlier content declaration, so that the next call sees a
  // pseudo-element with a display but no content.
  d.styles.erase(el.index + PSEUDO_AFTER);
  d.css(el.index + PSEUDO_AFTER, {{"display", "block"}});
  EXPECT_EQ(make_pseudo_box(d.doc, el, d.styles, 1), std::nullopt);  // no content
  d.css(el.index + PSEUDO_AFTER, {{"content", "\"x\""}, {"display", "none"}});
  EXPECT_EQ(make_pseudo_box(d.doc, el, d.styles, 1), std::nullopt);
  d.css(el.index + PSEUDO_AFTER, {{"content", "none"}, {"display", "inline"}});
  EXPECT_EQ(make_pseudo_box(d.doc, el, d.styles, 1)->text, "");
}

// An absolute or fixed position makes the box a block whatever its display. Only the absolute one
// records the relatively positioned inline span in inline_cb; after the switch to fixed the field
// is unset.
TEST_F(Generated, PositionedPseudoBox) {
  Dom d;
  NodeId span = d.el(d.root(), "span");
  d.css(span, {{"position", "relative"}, {"display", "inline"}});
  d.css(span.index + PSEUDO_BEFORE, {{"content", "''"}, {"position", " absolute "}});
  auto b = make_pseudo_box(d.doc, span, d.styles, 0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->box_type, BoxType::Block);
  EXPECT_EQ(b->inline_cb, span.index);
  d.css(span.index + PSEUDO_BEFORE, {{"position", "fixed"}});
  b = make_pseudo_box(d.doc, span, d.styles, 0);
  EXPECT_EQ(b->box_type, BoxType::Block);
  EXPECT_FALSE(b->inline_cb);
}

TEST_F(Generated, ResolveContent) {
  Dom d;
  NodeId el = d.el(d.root(), "a", {{"href", "/x"}, {"data-n", "7"}});
  counters()["c"] = {4};
  // The cases pin down the tokenizer. A hex escape swallows the one space after it, and code
  // points that are surrogates or above 10FFFF are dropped. An unclosed string or function runs to
  // the end of the input. Text after a slash is alternative text and is left out, and unknown
  // keywords and url() are skipped without stopping the strings that follow. A space before the
  // parenthesis means that attr is not read as a function.
  struct Case {
    const char* content;
    const char* want;
  } cases[] = {
      {"\"a\" 'b'", "ab"},
      {"\"\\201C quoted\"", "\u201Cquoted"},
      {"\"\\D800 x\"", "x"},
      {"\"\\110000\"", ""},
      {"\"\\\"q\\\\\"", "\"q\\"},
      {"\"tail\\", "tail"},
      {"\"unterminated", "unterminated"},
      {"open-quote counter(c) close-quote", "\u201C4\u201D"},
      {"attr(href)", "/x"},
      {"attr( 'DATA-N' )", "7"},
      {"attr(missing)", ""},
      {"counter(c, upper-roman)", "IV"},
      {"counter(nothing)", "0"},
      {"\"a\" / \"alt\"", "a"},
      {"unknown-keyword \"z\"", "z"},
      {"url(x.png) \"y\"", "y"},
      {"counter(c", "4"},
      {"attr (href)", ""},
      {"\"x\"\"y\"", "xy"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_content(d.doc, el, c.content), std::string(c.want)) << c.content;
  // Escaped zero is kept as a real NUL character. The expected string needs an explicit length,
  // because a plain C string would end at that character, so the case cannot sit in the table.
  EXPECT_EQ(resolve_content(d.doc, el, "\"\\0\""), std::string("\0", 1));
}

// A deep counters() text keeps whole instances, outermost first, and stops
// before the first instance that would start at or past MAX_COUNTERS_TEXT.
TEST_F(Generated, DeepCountersTextStopsAtTheLimit) {
  Dom d;
  NodeId el = d.el(d.root(), "p");
  std::vector<std::int32_t>& stack = counters()["c"];
  // The formula spreads the values so that their texts differ in length and sign; the first three
  // are -1000, 6919 and 14838.
  for (std::int32_t i = 0; i < 2000; ++i) stack.push_back(i * 7919 % 200003 - 1000);
  struct Case {
    std::string_view sep;
    std::string_view style;
  };
  for (const Case c : {Case{".", "decimal"}, Case{" :: ", "decimal"}, Case{"-", "upper-roman"}}) {
    std::string want;
    // The limit is tested before an instance is added, not after, so the last one is kept whole
    // and the text may end somewhat past MAX_COUNTERS_TEXT.
    for (std::size_t i = 0; i < stack.size() && want.size() < MAX_COUNTERS_TEXT; ++i) {
      if (i > 0) want += c.sep;
      want += format_counter(stack[i], c.style);
    }
    // Reading the flag also resets it. This call discards what an earlier resolve left behind, so
    // the check below reports on this text alone.
    take_counters_text_cut();
    const std::string got = resolve_content(
        d.doc, el, "counters(c, '" + std::string(c.sep) + "', " + std::string(c.style) + ")");
    EXPECT_EQ(got, want) << c.sep << c.style;
    EXPECT_TRUE(take_counters_text_cut());
  }
  // Three short values stay under the limit, so the flag must remain unset after the cut texts of
  // the loop.
  stack.resize(3);
  EXPECT_EQ(resolve_content(d.doc, el, "counters(c, '.')"), "-1000.6919.14838");
  EXPECT_FALSE(take_counters_text_cut());
}

// counters() keeps its last decimal text and reformats only the instances
// after the values it still shares with the stack: every change to the stack
// (at its inner end, in the middle, through the table directly) and every
// change of separator gives the text joined afresh.
TEST_F(Generated, CountersTextFollowsEveryChangeOfTheStack) {
  Dom d;
  NodeId el = d.el(d.root(), "p");
  std::vector<std::int32_t>& stack = counters()["c"];
  // Builds the expected text from nothing, with the same limit, so it cannot share a stale prefix
  // with the kept text.
  auto joined = [&stack](std::string_view sep) {
    std::string want;
    for (std::size_t i = 0; i < stack.size() && want.size() < MAX_COUNTERS_TEXT; ++i) {
      if (i > 0) want += sep;
      want += std::to_string(stack[i]);
    }
    return want;
  };
  // Resolving twice covers both paths: the first call has to notice what changed, and the second
  // meets an unchanged stack and must return the same text.
  auto expect_joined = [&](std::string_view step) {
    EXPECT_EQ(resolve_content(d.doc, el, "counters(c, '.')"), joined(".")) << step;
    EXPECT_EQ(resolve_content(d.doc, el, "counters(c, '.')"), joined(".")) << step << " again";
  };
  expect_joined("empty");
  for (std::int32_t i = 0; i < 600; ++i) stack.push_back(i % 3 == 0 ? -i : i);
  expect_joined("pushed");
  stack.back() += 5;
  expect_joined("innermost changed");
  // Only the outermost value still matches the kept text here, so nearly the whole text has to be
  // formatted again. The next step changes that one as well and leaves nothing to reuse.
  stack[1] = 123456;
  expect_joined("second changed");
  stack[0] = 7;
  expect_joined("outermost changed");
  stack.resize(40);
  expect_joined("popped");
  // Text kept for one separator must not be reused for another, and going back to the first must
  // not pick up the "--" text.
  EXPECT_EQ(resolve_content(d.doc, el, "counters(c, '--')"), joined("--"));
  expect_joined("separator back");
  stack.push_back(-1);
  stack.push_back(2);
  expect_joined("pushed again");
  // Index 39 is the last value that survived the resize to 40. The stack's length stays at 42, so
  // comparing lengths alone would miss this change.
  stack[39] = 1;  // the value before the two pushed
  expect_joined("value under the pushed ones");
  stack.clear();
  expect_joined("emptied");
}

TEST_F(Generated, Counters) {
  Dom d;
  NodeId el = d.el(d.root(), "p");
  CounterGuard outer;
  // The first argument lists resets and the second increments. Each reset opens a nested instance
  // instead of overwriting the value, so after the inner reset the stack for item is 1, 3.
  apply_counters("item 1", std::nullopt, outer);
  CounterGuard inner;
  apply_counters("item 3", std::nullopt, inner);
  EXPECT_EQ(resolve_content(d.doc, el, "counters(item, \".\")"), "1.3");
  EXPECT_EQ(resolve_content(d.doc, el, "counters(item)"), "1.3");
  EXPECT_EQ(resolve_content(d.doc, el, "counters(item, ' - ', lower-alpha)"), "a - c");
  // An unknown name differs between the two functions: counter() gives "0", while counters() has
  // no instances to join and gives nothing.
  EXPECT_EQ(resolve_content(d.doc, el, "counter(missing)"), "0");
  EXPECT_EQ(resolve_content(d.doc, el, "counters(missing, '.')"), "");
  // The inner guard is closed first, since popping takes the innermost value off the stack.
  close_counters(inner);
  EXPECT_EQ(resolve_content(d.doc, el, "counters(item)"), "1");
  close_counters(outer);
  EXPECT_TRUE(counters()["item"].empty());
  close_counters(outer);  // popping an empty stack leaves it alone
}

TEST_F(Generated, CounterLists) {
  CounterGuard g;
  // A number after a name is optional and belongs to that name: 0 is assumed for a reset, 1 for an
  // increment.
  apply_counters("a 5 b", std::nullopt, g);
  EXPECT_EQ(counters()["a"], std::vector<std::int32_t>{5});
  EXPECT_EQ(counters()["b"], std::vector<std::int32_t>{0});
  EXPECT_EQ(g, (CounterGuard{"a", "b"}));
  // Incrementing changes the innermost value in place, 5 - 2 = 3. A counter that does not exist
  // yet starts from 0, and its name is not added to the guard, which is why the guard holds only
  // four names further down.
  apply_counters(std::nullopt, "a -2 fresh", g);
  EXPECT_EQ(counters()["a"], std::vector<std::int32_t>{3});
  EXPECT_EQ(counters()["fresh"], std::vector<std::int32_t>{1});
  // A number too large for 32 bits is not taken as the value of x but read as the name of another
  // counter.
  apply_counters("x 99999999999", std::nullopt, g);
  EXPECT_EQ(counters()["x"], std::vector<std::int32_t>{0});
  EXPECT_EQ(counters()["99999999999"], std::vector<std::int32_t>{0});
  apply_counters(" none ", "none", g);
  apply_counters("", "  ", g);
  EXPECT_EQ(g.size(), 4u);
  counters()["w"] = {2147483647};
  apply_counters(std::nullopt, "w", g);
  EXPECT_EQ(counters()["w"], std::vector<std::int32_t>{-2147483647 - 1});  // wraps
  // Each mention opens its own instance, and the guard has to pop both.
  apply_counters("dup dup", std::nullopt, g);
  EXPECT_EQ(counters()["dup"].size(), 2u);
  close_counters(g);
  EXPECT_TRUE(counters()["dup"].empty());
  EXPECT_TRUE(g.empty());
  apply_counters("+3", "-", g);  // any text can be a name
  EXPECT_EQ(counters()["+3"], std::vector<std::int32_t>{0});
  EXPECT_EQ(counters()["-"], std::vector<std::int32_t>{1});
}

// Alphabetic styles count without a zero digit: 26 is z, 27 is aa, 53 = 2 * 26 + 1 is BA, and 703
// is the first with three letters. Values that a style cannot show, such as 0 in letters or 4000
// in Roman numerals, come out in decimal, as do unknown styles. Style names are trimmed but
// case-sensitive.
TEST(CounterFormats, Table) {
  struct Case {
    std::int32_t v;
    const char* style;
    const char* want;
  } cases[] = {
      {7, "decimal-leading-zero", "07"}, {0, "decimal-leading-zero", "00"}, {-3, "decimal-leading-zero", "-3"},
      {12, "decimal-leading-zero", "12"}, {0, "lower-alpha", "0"},           {1, "lower-alpha", "a"},
      {26, "lower-latin", "z"},           {27, "lower-alpha", "aa"},         {52, "lower-alpha", "az"},
      {53, "upper-alpha", "BA"},          {702, "lower-alpha", "zz"},        {703, "upper-latin", "AAA"},
      {-1, "lower-alpha", "-1"},          {1994, "lower-roman", "mcmxciv"},  {4000, "upper-roman", "4000"},
      {3999, "upper-roman", "MMMCMXCIX"}, {0, "lower-roman", "0"},           {5, "disc", "5"},
      {-12, "none", "-12"},               {4, " upper-roman ", "IV"},        {4, "Upper-Roman", "4"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_counter(c.v, c.style), c.want) << c.v << " " << c.style;
  EXPECT_EQ(alpha(2147483647, 'a'), "fxshrxw");
}

TEST(FirstLetter, Splits) {
  // Leading spaces and opening punctuation go with the letter. A hyphen does not count as such
  // punctuation, so "(-x" stops after the parenthesis and "-dash" does not split. Texts that would
  // leave nothing behind, like "A", are not split either.
  struct Case {
    const char* text;
    const char* letter;  // nullptr: no split
  } cases[] = {
      {"Hello", "H"},
      {"\u00AB word", "\u00AB"},
      {"(word", "(w"},
      {"  lead", "  l"},
      {"\u201C\u2018xy", "\u201C\u2018x"},
      {"\u00E9t\u00E9", "\u00E9"},
      {"42", "4"},
      {"-dash", nullptr},
      {"(-x", "("},
      {"A", nullptr},
      {"(", nullptr},
      {"   ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    LayoutBox box(BoxType::Block);
    LayoutBox t(BoxType::Inline);
    t.node = 3;
    t.text = c.text;
    box.children.push_back(t);
    // The letter becomes a new run with the node key passed in, placed before the old run, which
    // keeps its key 3 and the rest of the text. Joined, the two must give back the original.
    bool split = split_first_letter(box, 99);
    EXPECT_EQ(split, c.letter != nullptr) << c.text;
    if (split) {
      ASSERT_EQ(box.children.size(), 2u);
      EXPECT_EQ(box.children[0].text, c.letter);
      EXPECT_EQ(box.children[0].node, 99u);
      EXPECT_EQ(*box.children[0].text + *box.children[1].text, c.text);
      EXPECT_EQ(box.children[1].node, 3u);
    }
  }
}

TEST(FirstLetter, SearchesNestedBoxesInOrder) {
  LayoutBox p(BoxType::Block);
  LayoutBox a(BoxType::Inline);
  a.text = "A";
  p.children.push_back(a);
  LayoutBox em(BoxType::Inline);
  LayoutBox bc(BoxType::Inline);
  bc.text = "bc";
  em.children.push_back(bc);
  p.children.push_back(em);
  // The single "A" cannot be split, so the search goes on to the next run in document order and
  // splits "bc" inside the nested box, not at the top level.
  EXPECT_TRUE(split_first_letter(p, 7));
  EXPECT_EQ(shape(p), "Block(Inline\"A\", Inline(Inline\"b\", Inline\"c\"))");
  LayoutBox empty(BoxType::Block);
  EXPECT_FALSE(split_first_letter(empty, 7));
}

TEST(DateInputs, Formats) {
  // An incomplete or malformed value shows the same placeholder as an empty one, while a type that
  // is not handled gives no text, so the two results stay distinct. Type names are case-sensitive.
  // Dates need two-digit parts, and datetime-local needs the T between date and time. Week and
  // month numbers are parsed as integers, so W05 prints as 5 and month 13 falls back to the
  // placeholder.
  struct Case {
    const char* type;
    const char* value;
    const char* want;  // nullptr: none
  } cases[] = {
      {"date", "", "yyyy/mm/dd"},
      {"date", "2024-03-09", "2024/03/09"},
      {"date", "2024-3-09", "yyyy/mm/dd"},
      {"date", "2024-03", "yyyy/mm/dd"},
      {"date", " 2024-03-09 ", "2024/03/09"},
      {"time", "", "--:--"},
      {"time", "08:30", "08:30"},
      {"week", "", "Week --, ----"},
      {"week", "2024-W05", "Week 5, 2024"},
      {"week", "2024-05", "Week --, ----"},
      {"month", "", "--------- ----"},
      {"month", "2024-03", "March 2024"},
      {"month", "2024-12", "December 2024"},
      {"month", "2024-13", "--------- ----"},
      {"month", "2024", "--------- ----"},
      {"month", "2024-+1", "January 2024"},
      {"datetime-local", "", "yyyy/mm/dd, --:--"},
      {"datetime-local", "2024-03-09T08:30", "2024/03/09, 08:30"},
      {"datetime-local", "2024-03-09 08:30", "yyyy/mm/dd, --:--"},
      {"text", "x", nullptr},
      {"DATE", "", nullptr},
  };
  for (const auto& c : cases) {
    auto got = format_date_input(c.type, c.value);
    if (c.want == nullptr) {
      EXPECT_EQ(got, std::nullopt) << c.type << " " << c.value;
    } else {
      EXPECT_EQ(got, std::string(c.want)) << c.type << " " << c.value;
    }
  }
}

}  // namespace
