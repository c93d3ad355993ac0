// Container queries: prelude parsing, conditions, lengths and the size table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "core_css/container.h"

using core_css::container::Axis;
using core_css::container::cond_matches;
using core_css::container::ContainerQuery;

namespace {
// Stands for a height that is not known. Ordered comparisons with NaN are false, which suits the
// height rows that expect no match.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
}

// A prelude is an optional name followed by a condition. Names come back in lower case and the
// condition loses its outer spaces.
TEST(ContainerQueryParse, NamesAndConditions) {
  struct Case {
    const char* prelude;
    std::optional<std::string> name;
    const char* condition;
  };
  // Lower-case not, and, or before a parenthesis belong to the condition, so no name is reported.
  // The upper-case NOT is taken as a name and returned as "not". A lone word is a name with an
  // empty condition.
  const Case cases[] = {
      {" card (min-width: 400px) ", "card", "(min-width: 400px)"},
      {"(min-width: 400px)", std::nullopt, "(min-width: 400px)"},
      {"not (width > 400px)", std::nullopt, "not (width > 400px)"},
      {"and (width > 1px)", std::nullopt, "and (width > 1px)"},
      {"or (width > 1px)", std::nullopt, "or (width > 1px)"},
      {"sidebar", "sidebar", ""},
      {"SideBar (width > 1px)", "sidebar", "(width > 1px)"},
      {"", std::nullopt, ""},
      {"NOT (width > 1px)", "not", "(width > 1px)"},
  };
  for (const auto& c : cases) {
    auto q = ContainerQuery::parse(c.prelude);
    EXPECT_EQ(q.name, c.name) << c.prelude;
    EXPECT_EQ(q.condition, c.condition) << c.prelude;
  }
}

// The font_size column matters for font-relative units: 30em at 20 is 600, so 601 passes a strict
// comparison and 600 does not.
TEST(ContainerConditions, Table) {
  struct Case {
    const char* condition;
    float width;
    float height;
    float font_size;
    bool expected;
  };
  // Equality allows less than half a pixel: 499.6 equals 500, while 500.5 does not. A ch counts as
  // half the font size, so 10ch at 20 is 100, and a rem stays 16 at any font size. Inside calc()
  // an em is 16 as well, which makes calc(30em) 480 even at font size 20. A vw length never
  // matches here, nor does an infinite width. Unsupported features are false, so a leading not
  // turns them true. A joining keyword needs whitespace before it and an operand after it.
  const Case cases[] = {
      {"", 100, NaN, 16, true},
      {"   ", 100, NaN, 16, true},
      {"(min-width: 400px)", 400, NaN, 16, true},
      {"(min-width: 400px)", 399.5f, NaN, 16, false},
      {"(max-width: 400px)", 400, NaN, 16, true},
      {"(width > 400px)", 400, NaN, 16, false},
      {"(width > 400px)", 401, NaN, 16, true},
      {"(400px < width < 800px)", 600, NaN, 16, true},
      {"(400px < width < 800px)", 800, NaN, 16, false},
      {"(width = 500px)", 499.6f, NaN, 16, true},
      {"(width == 500px)", 500.4f, NaN, 16, true},
      {"(width = 500px)", 500.5f, NaN, 16, false},
      {"(width: 500px)", 500.2f, NaN, 16, true},
      {"(min-height: 100px)", 500, NaN, 16, false},
      {"(min-height: 100px)", 500, 100, 16, true},
      {"(block-size < 50px)", 500, 40, 16, true},
      {"(height > 1px)", 500, NaN, 16, false},
      {"(inline-size > 30em)", 601, NaN, 20, true},
      {"(inline-size > 30em)", 600, NaN, 20, false},
      {"(width >= calc(30em))", 480, NaN, 20, true},
      {"(width >= calc(30em))", 479, NaN, 20, false},
      {"(width >= 10ch)", 100, NaN, 20, true},
      {"(width >= 10ch)", 99, NaN, 20, false},
      {"(width >= 2rem)", 32, NaN, 20, true},
      {"(width >= 50)", 50, NaN, 16, true},
      {"(width >= 50vw)", 5000, NaN, 16, false},
      {"(min-inline-size: 10px)", 10, NaN, 16, true},
      {"(MIN-WIDTH: 400px)", 400.2f, NaN, 16, true},
      {"(MIN-WIDTH: 400px)", 900, NaN, 16, false},
      {"(WIDTH > 10px)", 900, NaN, 16, true},
      {"(aspect-ratio > 1)", 500, 100, 16, false},
      {"(orientation: landscape)", 500, 100, 16, false},
      {"style(--x: 1)", 500, 100, 16, false},
      {"scroll-state(stuck: top)", 500, 100, 16, false},
      {"(width)", 500, 100, 16, false},
      {"not (orientation: landscape)", 500, 100, 16, true},
      {"NOT (width > 1000px)", 500, 100, 16, true},
      {"not", 500, 100, 16, false},
      {"(min-width: 100px) and (max-width: 50px)", 200, NaN, 16, false},
      {"(min-width: 100px) or (max-width: 50px)", 200, NaN, 16, true},
      {"(min-width: 100px) OR (max-width: 50px)", 200, NaN, 16, true},
      {"(min-width: 100px) AND (max-width: 300px)", 200, NaN, 16, true},
      {"(a)and(b)", 200, NaN, 16, false},
      {"(width > 1px)and(width > 2px)", 200, NaN, 16, false},
      {"(width > 1px) and", 200, NaN, 16, false},
      {"((width > 1px))", 200, NaN, 16, true},
      {"((width > 1px) and (width < 300px))", 200, NaN, 16, true},
      {"(not (width > 300px))", 200, NaN, 16, true},
      {"(width > 1px) (width > 2px)", 200, NaN, 16, false},
      {"(width > 1px", 200, NaN, 16, false},
      {"(width < 1px < 2px)", 200, NaN, 16, false},
      {"(1px < 2px)", 200, NaN, 16, false},
      {"(width > 100px)", std::numeric_limits<float>::infinity(), NaN, 16, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cond_matches(c.condition, c.width, c.height, c.font_size), c.expected)
        << c.condition << " @ " << c.width << "x" << c.height;
  }
}

// Splitting gives nullopt, not a single piece, when the keyword separates nothing, so a caller can
// tell "no such operator" from a real split.
TEST(ContainerHelpers, SplitAndKeywords) {
  using core_css::container::split_top_level;
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_top_level("(a) AND (b)", "and"), (V{"(a)", "(b)"}));
  // Whitespace is required before the keyword but not after it, as the next line shows. Keywords
  // inside parentheses or inside a longer word do not split, and an empty operand makes the whole
  // split fail.
  EXPECT_EQ(split_top_level("(a)and (b)", "and"), std::nullopt);
  EXPECT_EQ(split_top_level("(a) and(b)", "and"), (V{"(a)", "(b)"}));
  EXPECT_EQ(split_top_level("((a) and (b))", "and"), std::nullopt);
  EXPECT_EQ(split_top_level("(a) and ", "and"), std::nullopt);
  EXPECT_EQ(split_top_level("landscape", "and"), std::nullopt);
  EXPECT_TRUE(core_css::container::is_keyword_at("not(x)", 0, "not"));
  EXPECT_FALSE(core_css::container::is_keyword_at("nothing", 0, "not"));
  EXPECT_EQ(core_css::container::strip_keyword("  Not  (a) "), std::string_view("(a)"));
  EXPECT_EQ(core_css::container::strip_keyword("(a)"), std::nullopt);
  EXPECT_EQ(core_css::container::axis_of(" Max-Inline-Size "), Axis::Inline);
  EXPECT_EQ(core_css::container::axis_of("block-size"), Axis::Block);
  // Just one min- or max- prefix is taken off. Here "max-width" would remain, which names no axis.
  EXPECT_EQ(core_css::container::axis_of("min-max-width"), Axis::None);
  EXPECT_EQ(core_css::container::axis_of("aspect-ratio"), Axis::None);
}

// The first argument is a whitespace-separated list and the second a single name, compared whole
// and with case. A no-break space separates names just as a tab does.
TEST(ContainerHelpers, ContainerNames) {
  using core_css::container::has_container_name;
  EXPECT_TRUE(has_container_name("card", "card"));
  EXPECT_TRUE(has_container_name("  main\tcard ", "card"));
  EXPECT_TRUE(has_container_name("a\u00a0card", "card"));
  EXPECT_FALSE(has_container_name("cards", "card"));
  EXPECT_FALSE(has_container_name("", "card"));
  EXPECT_FALSE(has_container_name("Card", "card"));
}

// The second argument is the font size: 2em is 2 * 20 = 40 and 2ch is 2 * 10 = 20. It has no
// effect on rem or inside calc(), where 2em + 1px is 2 * 16 + 1 = 33. Units must be in lower case.
TEST(ContainerHelpers, Lengths) {
  using core_css::container::length_px;
  EXPECT_EQ(length_px("10px", 20), 10.0f);
  EXPECT_EQ(length_px("2em", 20), 40.0f);
  EXPECT_EQ(length_px("2rem", 20), 32.0f);
  EXPECT_EQ(length_px("2ch", 20), 20.0f);
  EXPECT_EQ(length_px("7", 20), 7.0f);
  EXPECT_EQ(length_px("calc(2em + 1px)", 20), 33.0f);
  EXPECT_EQ(length_px("2EM", 20), std::nullopt);
  EXPECT_EQ(length_px("10vw", 20), std::nullopt);
}

TEST(ContainerSizes, PerThreadTable) {
  using core_css::container::container_size;
  using core_css::container::set_container_sizes;
  // The second entry has a width but a NaN height. It must still be found, since an unknown height
  // differs from having no entry at all.
  set_container_sizes({{3, {100.0f, 50.0f}}, {7, {10.0f, NaN}}});
  ASSERT_TRUE(container_size(3));
  EXPECT_EQ(container_size(3)->first, 100.0f);
  EXPECT_TRUE(std::isnan(container_size(7)->second));
  EXPECT_FALSE(container_size(4));
  bool other_has = true;
  // The flag starts as true, so the check passes only if the new thread really looked and found
  // nothing. Joining first makes the write visible before the read.
  std::thread([&] { other_has = container_size(3).has_value(); }).join();
  EXPECT_FALSE(other_has);
  // Setting sizes replaces the whole table and does not merge: id 3 is gone once id 4 is in.
  set_container_sizes({{4, {1.0f, 1.0f}}});
  EXPECT_FALSE(container_size(3));
  EXPECT_TRUE(container_size(4));
  // Emptying the table also keeps these entries from later tests on the same thread.
  set_container_sizes({});
  EXPECT_FALSE(container_size(4));
}
