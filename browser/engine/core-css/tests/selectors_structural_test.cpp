/*
 * Checks the selectors that depend on an element's place among its siblings or on its having no
 * content. The tables pair a small HTML text with a selector and the n attributes of the elements
 * expected to match, in document order. The last test calls the helpers underneath directly:
 * sibling lists, the split at "of", the pool that positions are counted in, and the position
 * formula itself.
 */
#include <gtest/gtest.h>

#include "core_css/selectors.h"
#include "selectors_fixture.h"

using namespace core_css::cascade;
using sel_test::build;
using sel_test::Fixture;
using sel_test::select;

namespace {

using Case = sel_test::SelectCase;

class StructuralTable : public sel_test::SelectTable {};

TEST_P(StructuralTable, Selects) { check(); }

// Six items with text and comments between them; items 2, 3 and 5 have class a.
constexpr const char* LIST =
    "<ul n=ul><li n=1>x</li> <li n=2 class=a></li><!--c--><li n=3 class=a></li>"
    "<li n=4></li>t<li n=5 class=a></li><li n=6></li></ul>";

// Positions count elements, so the text and comment in LIST shift nothing. For "-2n+5", n = 0, 1,
// 2 gives 5, 3, 1. "nth-last-child(2n)" takes places 2, 4, 6 from the end, which are items 5, 3,
// 1. With "odd of .a" the pool is 2, 3, 5, and its first and third members are 2 and 5.
INSTANTIATE_TEST_SUITE_P(
    Nth, StructuralTable,
    ::testing::Values(
        Case{LIST, "li:nth-child(2n+1)", "1 3 5"},
        Case{LIST, "li:nth-child(odd)", "1 3 5"},
        Case{LIST, "li:nth-child(ODD)", "1 3 5"},
        Case{LIST, "li:nth-child(2N + 1)", "1 3 5"},
        Case{LIST, "li:nth-child( even )", "2 4 6"},
        Case{LIST, "li:nth-child(-n+3)", "1 2 3"},
        Case{LIST, "li:nth-child(n)", "1 2 3 4 5 6"},
        Case{LIST, "li:nth-child(0n+2)", "2"},
        Case{LIST, "li:nth-child(3)", "3"},
        Case{LIST, "li:nth-child(+3)", "3"},
        Case{LIST, "li:nth-child(0)", ""},
        Case{LIST, "li:nth-child(-1)", ""},
        Case{LIST, "li:nth-child()", ""},
        Case{LIST, "li:nth-child(+)", ""},
        Case{LIST, "li:nth-child(2n+)", "2 4 6"},
        Case{LIST, "li:nth-child(xn+1)", "1"},
        Case{LIST, "li:nth-child(3n-1)", "2 5"},
        Case{LIST, "li:nth-child(-2n+5)", "1 3 5"},
        Case{LIST, "li:nth-child(99999999999999999999)", ""},
        Case{LIST, "li:nth-last-child(1)", "6"},
        Case{LIST, "li:nth-last-child(2n)", "1 3 5"},
        Case{LIST, "li:nth-child(1 of .a)", "2"},
        Case{LIST, "li:nth-child(2 OF .a)", "3"},
        Case{LIST, "li:nth-child(odd of .a)", "2 5"},
        Case{LIST, "li:nth-last-child(1 of .a)", "5"},
        Case{LIST, "li:nth-child(n of )", ""},       // empty selector after "of"
        Case{LIST, "li:nth-child(1\tof .a)", ""},   // no spaces around "of": not split
        Case{LIST, "li:first-child", "1"},
        Case{LIST, "li:last-child", "6"},
        Case{LIST, "li:only-child", ""},
        Case{LIST, "ul:only-child", "ul"},  // under the document, no siblings
        Case{LIST, "ul:first-child:last-child", "ul"},
        Case{LIST, "li:nth-of-type(2)", "2"},
        Case{LIST, "li:nth-last-of-type(1)", "6"},
        Case{LIST, "li:first-of-type", "1"},
        Case{LIST, "li:only-of-type", ""}));

constexpr const char* TYPES = "<div n=d><svg:P n=P1/><p n=p1/><p n=p2/><span n=s/></div>";

// P1 forms a type of its own, so it is both first and last of its type and p:nth-of-type(2) is p2.
// nth-child ignores type: the span is the fourth child.
INSTANTIATE_TEST_SUITE_P(
    OfType, StructuralTable,
    ::testing::Values(Case{TYPES, ":first-of-type", "d P1 p1 s"},  // tags compare byte for byte
                      Case{TYPES, ":last-of-type", "d P1 p2 s"},
                      Case{TYPES, ":only-of-type", "d P1 s"},
                      Case{TYPES, "p:nth-of-type(2)", "p2"},
                      Case{TYPES, ":nth-last-of-type(2)", "p1"},
                      Case{TYPES, "span:nth-child(4)", "s"}));

constexpr const char* EMPTY =
    "<div n=none></div><div n=comment><!--x--></div><div n=space> </div><div n=text>a</div>"
    "<div n=el><b n=b></b></div>";

// A comment leaves its parent empty, but a single space is text and does not.
INSTANTIATE_TEST_SUITE_P(Empty, StructuralTable,
                         ::testing::Values(Case{EMPTY, ":empty", "none comment b"},
                                           Case{EMPTY, ":not(:empty)", "space text el"}));

}  // namespace

TEST(Structural, Helpers) {
  const Fixture f = build("<div n=d><p n=a></p>x<p n=b></p><span n=s></span></div>");
  EXPECT_EQ(element_siblings(f.doc, f["a"]), (std::vector<std::size_t>{f["a"], f["b"], f["s"]}));
  EXPECT_EQ(same_type_siblings(f.doc, f["b"]), (std::vector<std::size_t>{f["a"], f["b"]}));
  EXPECT_EQ(element_siblings(f.doc, f["d"]), (std::vector<std::size_t>{f["d"]}));

  core_dom::Document loose;
  const auto lone = loose.create_element("p");  // never attached: its own only sibling
  EXPECT_EQ(element_siblings(loose, lone.index), (std::vector<std::size_t>{lone.index}));
  EXPECT_TRUE(matches(loose, lone.index, "p:only-child:first-of-type:nth-child(1)"));

  // The split ignores the case of "of" and trims both halves, yet keeps the selector's own case.
  auto [anb, sel] = nth_of_split(" 2n+1 Of .X ");
  EXPECT_EQ(anb, "2n+1");
  EXPECT_EQ(sel, std::optional<std::string>(".X"));
  auto [anb2, sel2] = nth_of_split("odd");
  EXPECT_EQ(anb2, "odd");
  EXPECT_FALSE(sel2.has_value());

  const std::vector<std::size_t> sibs = element_siblings(f.doc, f["a"]);
  EXPECT_EQ(nth_pool(f.doc, f["b"], sibs, std::nullopt), sibs);
  EXPECT_EQ(nth_pool(f.doc, f["b"], sibs, std::string("p")), (std::vector<std::size_t>{f["a"], f["b"]}));
  // The same list and selector gave a and b for element b; the pool is empty here because s itself
  // does not match "p".
  EXPECT_TRUE(nth_pool(f.doc, f["s"], sibs, std::string("p")).empty());

  // Position 3 is reached with n = 0; position 4 would need n = -1, which is not allowed.
  EXPECT_TRUE(nth_matches(" -N+ 3 ", 3));
  EXPECT_FALSE(nth_matches("-n+3", 4));
  // Here n would be 9223372036854775809, one more than 2^63, so solving for n in signed 64-bit
  // arithmetic would overflow.
  EXPECT_TRUE(nth_matches("n-9223372036854775808", 1));
  EXPECT_FALSE(nth_matches("", 1));
  EXPECT_FALSE(nth_matches("-", 1));
  EXPECT_TRUE(is_empty_element(f.doc, f["a"]));
  EXPECT_FALSE(is_empty_element(f.doc, f["d"]));
}
