// @supports conditions.
#include <gtest/gtest.h>

#include "core_css/stylesheet.h"

// The table pairs the text that follows `@supports` with the answer it must give. Text that cannot
// be read as a condition counts as false, so malformed rows such as "(" and "grid" share their
// result with well-formed but unsupported ones.
TEST(Supports, ConditionTable) {
  struct Case {
    const char* condition;
    bool expected;
  };
  // Property names and keywords match without regard to case, while an upper-case `AND`, or a
  // newline before `and`, makes the condition false. A bare number is a width when it is 0 but not
  // when it is 10. A leading `not` covers the whole rest: in "not (display: grid) and (display:
  // nope)" the `and` gives false first, so the answer is true.
  const Case cases[] = {
      {"(display: grid)", true},
      {"(display: GRID)", true},
      {"(DISPLAY: grid)", true},
      {"(display: grid-lanes)", false},
      {"(display: inline flow-root)", false},
      {"(display: block flow)", true},
      {"(display: block  flow)", false},
      {"(gap: 1rem)", true},
      {"(aspect-ratio: 1)", true},
      {"(--x: y)", true},
      {"(not-a-property: 1)", false},
      {"(colour: red)", false},
      {"(-webkit-line-clamp: 2)", true},
      {"(width: 10px)", true},
      {"(width: 10)", false},
      {"(width: 0)", true},
      {"(width: 1.5rem)", true},
      {"(width: 10qux)", false},
      {"(width: calc(1px + 2%))", true},
      {"(width: var(--w))", true},
      {"(width: fit-content)", true},
      {"(width: red)", false},
      {"(max-width: none)", true},
      {"(margin: 1px auto 2em)", true},
      {"(margin: 1px 2px 3px 4px 5px)", false},
      {"(padding: auto)", false},
      {"(border-width: 10%)", false},
      {"(border-top-width: thin)", true},
      {"(color: rebeccapurple)", true},
      {"(color: #12345)", false},
      {"(color: rgb(1 2 3 / 50%))", true},
      {"(color: 12px)", false},
      {"(background-color: currentColor)", true},
      {"(opacity: .5)", true},
      {"(opacity: 50%)", true},
      {"(opacity: half)", false},
      {"(z-index: 2)", true},
      {"(z-index: 2.5)", false},
      {"(font-size: larger)", true},
      {"(font-size: big)", false},
      {"(color: )", false},
      {"(color:)", false},
      {"(anchor-name: --a)", false},
      {"(view-transition-name: x)", false},
      {"(float: inherit)", true},
      {"(float: revert-layer)", true},
      {"(float: center)", false},
      {"(clear: both)", true},
      {"(position: sticky)", true},
      {"(mix-blend-mode: plus-lighter)", true},
      {"(list-style-position: inherit)", true},
      {"not (display: grid)", false},
      {"not(display: grid)", false},
      {"not (display: nope)", true},
      {"not not (display: grid)", true},
      {"nothing (display: grid)", false},
      {"(display: grid) and (display: nope)", false},
      {"(display: grid) and (position: sticky)", true},
      {"(display: grid) or (display: nope)", true},
      {"(display: nope) or (display: nope)", false},
      {"not (display: grid) and (display: nope)", true},
      {"((display: grid) and (position: sticky))", true},
      {"((display: grid) and (position: nope))", false},
      {"(display: grid)\nand (display: flex)", false},
      {"(display: grid) AND (display: flex)", false},
      {"selector(a > b)", true},
      {"selector(:has(a))", false},
      {"font-tech(color-colrv1)", false},
      {"font-format(woff2)", false},
      {"", false},
      {"not", false},
      {"not ", false},
      {"(", false},
      {"(display: grid", false},
      {"display: grid", false},
      {"grid", false},
      {"((display: grid))", true},
      {"(((display: nope)))", false},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the streamed condition
    // tells which row failed.
    EXPECT_EQ(core_css::supports_matches(c.condition), c.expected) << c.condition;
  }
}

// A no-break space separates `not` from its operand just as a plain space does.
TEST(Supports, UnicodeWhiteSpaceAfterNot) {
  // The true case carries the proof: text rejected as malformed would give false, which the second
  // expectation alone could not tell from a negated `(display: grid)`.
  EXPECT_TRUE(core_css::supports_matches("not\u00a0(display: nope)"));
  EXPECT_FALSE(core_css::supports_matches("not\u00a0(display: grid)"));
}
