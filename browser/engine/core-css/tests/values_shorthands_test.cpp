/*
 * Checks how one CSS declaration lands in a PropMap: set_prop stores plain properties as written
 * and spreads shorthands over their longhands. Tables of declarations go through run_cases, which
 * compares the entire map, so the expected side also shows whether the shorthand's own text is
 * kept and which earlier entries survive. The ValueTokens tests call the tokenizer, the colour
 * test, the border parser and the font expander directly, without set_prop. The last test covers
 * the classifier of background words, whose answers help to explain the background table before
 * it.
 */
#include <gtest/gtest.h>

#include <map>

#include "core_css/shorthands.h"

using namespace core_css::cascade;

namespace {

using Map = std::map<std::string, std::string>;

// Copies into a std::map so that results compare with literals and do not depend on the order in
// which PropMap keeps its entries.
Map to_map(const PropMap& p) { return Map(p.begin(), p.end()); }

PropMap from_map(const Map& m) {
  PropMap p;
  for (auto& [k, v] : m) p[k] = v;
  return p;
}

// One declaration applied to a starting map. The after map is the complete expected content, so
// entries of before that should survive must be listed again.
struct Case {
  const char* name;
  const char* value;
  Map before;
  Map after;
};

// Every row starts from a map of its own, so rows cannot affect each other. A mismatch is reported
// with the declaration, and the remaining rows still run.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    PropMap p = from_map(c.before);
    set_prop(p, c.name, c.value);
    EXPECT_EQ(to_map(p), c.after) << c.name << ": " << c.value;
  }
}

}  // namespace

// Box shorthands repeat missing sides in the usual CSS way: with "1px 2px 3px" the left side
// copies the right one and gets 2px. Pair shorthands take two values and copy the first when the
// second is missing.
TEST(SetProp, BoxAndPairShorthands) {
  // Surplus values are ignored when splitting but stay in the stored shorthand text, as in the
  // margin row with five values. margin, padding, inset and the pairs keep that text, while
  // border-width, border-style and border-color leave only their longhands. grid-gap is stored
  // under the name gap. A blank value changes nothing, so an earlier margin-top survives.
  run_cases({
      {"margin", "1px 2px 3px", {},
       {{"margin-top", "1px"}, {"margin-right", "2px"}, {"margin-bottom", "3px"},
        {"margin-left", "2px"}, {"margin", "1px 2px 3px"}}},
      {"margin", "1px 2px 3px 4px 5px", {},
       {{"margin-top", "1px"}, {"margin-right", "2px"}, {"margin-bottom", "3px"},
        {"margin-left", "4px"}, {"margin", "1px 2px 3px 4px 5px"}}},
      {"margin", "auto", {},
       {{"margin-top", "auto"}, {"margin-right", "auto"}, {"margin-bottom", "auto"},
        {"margin-left", "auto"}, {"margin", "auto"}}},
      {"padding", "calc(1px + 2px) 3px", {},
       {{"padding-top", "calc(1px + 2px)"}, {"padding-right", "3px"},
        {"padding-bottom", "calc(1px + 2px)"}, {"padding-left", "3px"},
        {"padding", "calc(1px + 2px) 3px"}}},
      {"inset", "0 1px", {},
       {{"top", "0"}, {"right", "1px"}, {"bottom", "0"}, {"left", "1px"}, {"inset", "0 1px"}}},
      {"border-width", "calc(1px + 2px)", {},
       {{"border-top-width", "calc(1px"}, {"border-right-width", "+"},
        {"border-bottom-width", "2px)"}, {"border-left-width", "+"}}},
      {"border-style", "solid dashed", {},
       {{"border-top-style", "solid"}, {"border-right-style", "dashed"},
        {"border-bottom-style", "solid"}, {"border-left-style", "dashed"}}},
      {"border-color", "red blue", {},
       {{"border-top-color", "red blue"}, {"border-right-color", "red blue"},
        {"border-bottom-color", "red blue"}, {"border-left-color", "red blue"}}},
      {"margin", "   ", {{"margin-top", "9px"}}, {{"margin-top", "9px"}}},
      {"gap", "", {}, {}},
      {"border-width", " ", {}, {}},
      {"margin-block", "1px 2px 3px", {},
       {{"margin-top", "1px"}, {"margin-bottom", "2px"}, {"margin-block", "1px 2px 3px"}}},
      {"margin-inline", "1px 2px", {},
       {{"margin-left", "1px"}, {"margin-right", "2px"}, {"margin-inline", "1px 2px"}}},
      {"padding-block", "4px", {},
       {{"padding-top", "4px"}, {"padding-bottom", "4px"}, {"padding-block", "4px"}}},
      {"padding-inline", "1px 2px", {},
       {{"padding-left", "1px"}, {"padding-right", "2px"}, {"padding-inline", "1px 2px"}}},
      {"inset-block", "1px 2px", {},
       {{"top", "1px"}, {"bottom", "2px"}, {"inset-block", "1px 2px"}}},
      {"inset-inline", "1px", {},
       {{"left", "1px"}, {"right", "1px"}, {"inset-inline", "1px"}}},
      {"grid-gap", "4px 8px", {},
       {{"row-gap", "4px"}, {"column-gap", "8px"}, {"gap", "4px 8px"}}},
      {"gap", "4px", {}, {{"row-gap", "4px"}, {"column-gap", "4px"}, {"gap", "4px"}}},
      {"place-items", "center start", {},
       {{"align-items", "center"}, {"justify-items", "start"}, {"place-items", "center start"}}},
      {"place-content", "center", {},
       {{"align-content", "center"}, {"justify-content", "center"}, {"place-content", "center"}}},
      {"place-self", "end  start x", {},
       {{"align-self", "end"}, {"justify-self", "start"}, {"place-self", "end  start x"}}},
  });
}

// Start and end map to fixed sides, as for left-to-right text running downwards: inline-start is
// left and block-start is top. The value goes over whole, without splitting, and the logical name
// is stored beside the physical one. inset-block-start has no such mapping and is stored under its
// own name only.
TEST(SetProp, LogicalLonghands) {
  run_cases({
      {"margin-inline-start", "3px", {}, {{"margin-left", "3px"}, {"margin-inline-start", "3px"}}},
      {"margin-inline-end", "3px", {}, {{"margin-right", "3px"}, {"margin-inline-end", "3px"}}},
      {"margin-block-start", "1px", {}, {{"margin-top", "1px"}, {"margin-block-start", "1px"}}},
      {"padding-block-end", "2px 3px", {},
       {{"padding-bottom", "2px 3px"}, {"padding-block-end", "2px 3px"}}},
      {"inset-block-start", "1px", {}, {{"inset-block-start", "1px"}}},
  });
}

// Names are matched in lower case only, so "MARGIN" is an unknown name and is not spread over the
// sides. An ordinary property keeps its value untouched, including its case and even an empty
// string, in contrast to a blank margin or gap.
TEST(SetProp, PlainStoreAndUnknownNames) {
  run_cases({
      {"color", "Red", {}, {{"color", "Red"}}},
      {"MARGIN", "1px", {}, {{"MARGIN", "1px"}}},
      {"width", "", {}, {{"width", ""}}},
      {"--x", "1px 2px", {}, {{"--x", "1px 2px"}}},
      {"color", "blue", {{"color", "red"}}, {{"color", "blue"}}},
  });
}

TEST(SetProp, BorderShorthands) {
  // Parts missing from the value are normally left alone, so "2px dashed" keeps the earlier red. A
  // value with var() first clears the longhands of the sides it covers: after "var(--c) 2px" the
  // old solid style is gone, the width is 2px, and the variable, being neither width nor style,
  // becomes the colour. An unrelated property such as color is not touched.
  run_cases({
      {"border", "1px solid red", {},
       {{"border-top-width", "1px"}, {"border-top-style", "solid"}, {"border-top-color", "red"},
        {"border-right-width", "1px"}, {"border-right-style", "solid"}, {"border-right-color", "red"},
        {"border-bottom-width", "1px"}, {"border-bottom-style", "solid"},
        {"border-bottom-color", "red"}, {"border-left-width", "1px"}, {"border-left-style", "solid"},
        {"border-left-color", "red"}, {"border", "1px solid red"}}},
      {"border-top", "2px dashed", {{"border-top-color", "red"}},
       {{"border-top-width", "2px"}, {"border-top-style", "dashed"}, {"border-top-color", "red"},
        {"border-top", "2px dashed"}}},
      {"border-top", "var(--c) 2px",
       {{"border-top-color", "red"}, {"border-top-style", "solid"}, {"border-top-width", "9px"}},
       {{"border-top-width", "2px"}, {"border-top-color", "var(--c)"},
        {"border-top", "var(--c) 2px"}}},
      {"border-left", "thick", {}, {{"border-left-width", "5px"}, {"border-left", "thick"}}},
      {"border", "var(--b)",
       {{"border-top-style", "solid"}, {"border-left-width", "1px"}, {"border-right-color", "red"},
        {"color", "red"}},
       {{"color", "red"}, {"border-top-color", "var(--b)"}, {"border-right-color", "var(--b)"},
        {"border-bottom-color", "var(--b)"}, {"border-left-color", "var(--b)"},
        {"border", "var(--b)"}}},
  });
}

TEST(SetProp, Flex) {
  // Starts from an empty map, so the result holds just what the flex shorthand wrote.
  auto flex = [](const char* v) {
    PropMap p;
    set_prop(p, "flex", v);
    return to_map(p);
  };
  // The arguments follow the order of the shorthand: the stored text, then grow, shrink and basis.
  auto triple = [](const char* v, const char* g, const char* s, const char* b) {
    return Map{{"flex", v}, {"flex-grow", g}, {"flex-shrink", s}, {"flex-basis", b}};
  };
  // When the value begins with a number, a missing shrink becomes 1 and a missing basis becomes 0,
  // not auto.
  EXPECT_EQ(flex("2"), triple("2", "2", "1", "0"));
  EXPECT_EQ(flex("1 30%"), triple("1 30%", "1", "1", "30%"));
  EXPECT_EQ(flex("1 2 3"), triple("1 2 3", "1", "2", "0"));
  // The keywords stand for fixed triples: auto is 1 1 auto, none is 0 0 auto and initial is 0 1
  // auto.
  EXPECT_EQ(flex("auto"), triple("auto", "1", "1", "auto"));
  EXPECT_EQ(flex("none"), triple("none", "0", "0", "auto"));
  EXPECT_EQ(flex("initial"), triple("initial", "0", "1", "auto"));
  // Numbers are carried over as text, so "2.50" is not shortened to 2.5.
  EXPECT_EQ(flex("2.50"), triple("2.50", "2.50", "1", "0"));
  EXPECT_EQ(flex("1e1 -2 10px"), triple("1e1 -2 10px", "1e1", "-2", "10px"));
  EXPECT_EQ(flex("AUTO"), triple("AUTO", "1", "1", "AUTO"));
  // Values that cannot be split yet, such as inherit, unset or a variable, leave only the
  // shorthand entry. Code that reads flex-grow afterwards must cope with its absence.
  EXPECT_EQ(flex("inherit"), (Map{{"flex", "inherit"}}));
  EXPECT_EQ(flex("unset"), (Map{{"flex", "unset"}}));
  EXPECT_EQ(flex("var(--f)"), (Map{{"flex", "var(--f)"}}));
  EXPECT_EQ(flex("  "), (Map{{"flex", "  "}}));
}

TEST(SetProp, ColumnsListStyleGridTemplate) {
  // In columns a whole number is the count, auto is skipped in any case, and another value is the
  // width; the order does not matter. In list-style the position words and images are passed over
  // and the first remaining word is the type, so "disc circle" gives disc. In grid-template quoted
  // strings before the slash become the areas and the sizes between them are dropped; without
  // strings that part is the row list. A slash inside parentheses does not split, and an empty
  // column part sets nothing.
  run_cases({
      {"columns", "3 auto", {}, {{"columns", "3 auto"}, {"column-count", "3"}}},
      {"columns", "12em", {}, {{"columns", "12em"}, {"column-width", "12em"}}},
      {"columns", "2.5", {}, {{"columns", "2.5"}, {"column-width", "2.5"}}},
      {"columns", "AUTO 10em 4", {},
       {{"columns", "AUTO 10em 4"}, {"column-count", "4"}, {"column-width", "10em"}}},
      {"list-style", "inside square", {},
       {{"list-style", "inside square"}, {"list-style-type", "square"}}},
      {"list-style", "url(a.png) none", {},
       {{"list-style", "url(a.png) none"}, {"list-style-type", "none"}}},
      {"list-style", "inside", {}, {{"list-style", "inside"}}},
      {"list-style", "linear-gradient(red,blue) image-set(x) disc circle", {},
       {{"list-style", "linear-gradient(red,blue) image-set(x) disc circle"},
        {"list-style-type", "disc"}}},
      {"list-style", "Inside", {}, {{"list-style", "Inside"}, {"list-style-type", "Inside"}}},
      {"grid-template", "\"a a\" 40px \"b c\" / 1fr 2fr", {},
       {{"grid-template", "\"a a\" 40px \"b c\" / 1fr 2fr"},
        {"grid-template-columns", "1fr 2fr"}, {"grid-template-areas", "\"a a\" \"b c\""}}},
      {"grid-template", "100px auto / repeat(2, 1fr)", {},
       {{"grid-template", "100px auto / repeat(2, 1fr)"}, {"grid-template-rows", "100px auto"},
        {"grid-template-columns", "repeat(2, 1fr)"}}},
      {"grid-template", "'a/b' 'c'", {},
       {{"grid-template", "'a/b' 'c'"}, {"grid-template-columns", "b' 'c'"}}},
      {"grid-template", "'a' \"b", {},
       {{"grid-template", "'a' \"b"}, {"grid-template-areas", "'a'"}}},
      {"grid-template", "none", {}, {{"grid-template", "none"}}},
      {"grid-template", "minmax(1px, calc(2px / 2)) /", {},
       {{"grid-template", "minmax(1px, calc(2px / 2)) /"},
        {"grid-template-rows", "minmax(1px, calc(2px / 2))"}}},
  });
}

TEST(SetProp, FontShorthand) {
  // System font names such as menu write nothing at all, not even the shorthand. A value without a
  // size, such as "bold serif", is dropped as a whole, so the earlier font-size stays. An accepted
  // value leaves only its longhands, since the text of font itself is not stored.
  run_cases({
      {"font", "menu", {}, {}},
      {"font", "  status-bar  ", {}, {}},
      {"font", "12px serif", {},
       {{"font-style", "normal"}, {"font-weight", "normal"}, {"font-size", "12px"},
        {"font-family", "serif"}, {"line-height", "normal"}}},
      {"font", "bold serif", {{"font-size", "9px"}}, {{"font-size", "9px"}}},
  });
}

// Tokens are separated by white space outside parentheses, which keeps "rgb(1, 2, 3)" in one
// piece. A comma alone does not separate: "a,b" is one token.
TEST(ValueTokens, TopLevelTokens) {
  using V = std::vector<std::string>;
  EXPECT_EQ(top_level_tokens("rgb(1, 2, 3) solid"), (V{"rgb(1, 2, 3)", "solid"}));
  EXPECT_EQ(top_level_tokens("a  b"), (V{"a", "b"}));
  EXPECT_EQ(top_level_tokens(""), V{});
  EXPECT_EQ(top_level_tokens(" \t\n "), V{});
  EXPECT_EQ(top_level_tokens("a) b c"), (V{"a) b c"}));
  // White space beyond ASCII, written here as UTF-8 bytes, separates tokens too, but inside
  // parentheses it is kept like any other character.
  EXPECT_EQ(top_level_tokens("a,b \xC2\xA0 c"), (V{"a,b", "c"}));
  EXPECT_EQ(top_level_tokens("f(\xE3\x80\x80)"), (V{"f(\xE3\x80\x80)"}));
  // Quotes do not group words, so a quoted name with a space comes back as two tokens.
  EXPECT_EQ(top_level_tokens("'Times New'"), (V{"'Times", "New'"}));
}

// The test goes by the look of the text and does not parse it: "hsl(1" passes without a closing
// bracket, and so does "#" followed by five or ten hex digits. A positive answer is therefore no
// promise that the colour can be read.
TEST(ValueTokens, LooksLikeColor) {
  for (const char* yes : {"#abc", "#ABCD", "#12345", "#1234567890", "RGB(0,0,0)", "rgba(1,2,3,4)",
                          "hsl(1", "hsla(", "Red", "CurrentColor", " tan ", "transparent",
                          "turquoise"})
    EXPECT_TRUE(looks_like_color(yes)) << yes;
  // Names come from a limited list. rebeccapurple is refused here although parse_canvas_color
  // accepts it, so the two functions cannot stand in for each other.
  for (const char* no : {"#ab", "#ggg", "", "  ", "hwb(0 0% 0%)", "rebeccapurple", "lightblue",
                         "none", "lab(1 2 3)", "color(srgb 1 0 0)", "#", "#12 3"})
    EXPECT_FALSE(looks_like_color(no)) << no;
}

TEST(ValueTokens, ParseBorderShorthand) {
  using O = std::optional<std::string>;
  // Takes width, style and colour in that order; an empty optional means the value did not mention
  // that part.
  auto bp = [](O w, O s, O c) { return BorderParts{w, s, c}; };
  EXPECT_EQ(parse_border_shorthand("1px solid red"), bp("1px", "solid", "red"));
  // Width keywords become lengths in any case: thin is 1px, medium 3px and thick 5px.
  EXPECT_EQ(parse_border_shorthand("thick double"), bp("5px", "double", {}));
  EXPECT_EQ(parse_border_shorthand("thin"), bp("1px", {}, {}));
  EXPECT_EQ(parse_border_shorthand("MEDIUM"), bp("3px", {}, {}));
  EXPECT_EQ(parse_border_shorthand("2mm dashed"), bp({}, "dashed", "2mm"));
  // A zero without a unit is a width and is stored without one.
  EXPECT_EQ(parse_border_shorthand("0"), bp("0", {}, {}));
  // When two styles are given, the later one replaces the earlier.
  EXPECT_EQ(parse_border_shorthand("solid dotted"), bp({}, "dotted", {}));
  EXPECT_EQ(parse_border_shorthand(""), bp({}, {}, {}));
  // Matching ignores case, but the parts keep the spelling of the input. A word that is neither a
  // width nor a style is taken as the colour, without a check that it names one.
  EXPECT_EQ(parse_border_shorthand("SOLID 1.5EM Foo"), bp("1.5EM", "SOLID", "Foo"));
  EXPECT_EQ(parse_border_shorthand("50% 1ch"), bp({}, {}, "1ch"));
  EXPECT_EQ(parse_border_shorthand("-1.5e2 rgb(1, 2, 3)"), bp("-1.5e2", {}, "rgb(1, 2, 3)"));
}

TEST(ValueTokens, ExpandFontShorthand) {
  // Calls the expander directly on a map that can be filled beforehand, so a case can show which
  // earlier longhands are replaced.
  auto font = [](const char* v, Map before = {}) {
    PropMap p = from_map(before);
    expand_font_shorthand(p, v);
    return to_map(p);
  };
  // The size token divides the value: style and weight are read before it, and the rest is the
  // family, commas and spaces included. The text after the slash is the line height.
  EXPECT_EQ(font("italic bold 12px/1.5 Georgia, serif"),
            (Map{{"font-style", "italic"}, {"font-weight", "bold"}, {"font-size", "12px"},
                 {"line-height", "1.5"}, {"font-family", "Georgia, serif"}}));
  // A shorthand without a line height resets it to normal (an earlier
  // `font: 14px/22px` is not kept by a later `font: 14px Roboto`).
  EXPECT_EQ(font("700 12px Arial"),
            (Map{{"font-style", "normal"}, {"font-weight", "700"}, {"font-size", "12px"},
                 {"font-family", "Arial"}, {"line-height", "normal"}}));
  // A size keyword marks the size just as a length does. The earlier line height of 2 is replaced,
  // not kept.
  EXPECT_EQ(font("large sans-serif", {{"line-height", "2"}}),
            (Map{{"font-style", "normal"}, {"font-weight", "normal"}, {"font-size", "large"},
                 {"font-family", "sans-serif"}, {"line-height", "normal"}}));
  // Spaces around the "/".
  EXPECT_EQ(font("14px / 22px Roboto, sans-serif"),
            (Map{{"font-style", "normal"}, {"font-weight", "normal"}, {"font-size", "14px"},
                 {"line-height", "22px"}, {"font-family", "Roboto, sans-serif"}}));
  // The slash may also be attached to the line height alone, so the token after the size has to be
  // examined before the family begins.
  EXPECT_EQ(font("14px /1.5 serif"),
            (Map{{"font-style", "normal"}, {"font-weight", "normal"}, {"font-size", "14px"},
                 {"line-height", "1.5"}, {"font-family", "serif"}}));
  // Size keywords are recognised in lower case only. With no size found nothing is written, the
  // same as for "bold serif" below.
  EXPECT_EQ(font("LARGE serif"), Map{});
  EXPECT_EQ(font("12px/ serif"),
            (Map{{"font-style", "normal"}, {"font-weight", "normal"}, {"font-size", "12px"},
                 {"line-height", ""}, {"font-family", "serif"}}));
  // A keyword for the whole declaration goes to all five longhands and is written in lower case.
  EXPECT_EQ(font("INHERIT"),
            (Map{{"font-style", "inherit"}, {"font-weight", "inherit"}, {"font-size", "inherit"},
                 {"font-family", "inherit"}, {"line-height", "inherit"}}));
  EXPECT_EQ(font("bold serif"), Map{});
  // Style and weight are matched in any case and stored in lower case. small-caps is passed over
  // without a longhand of its own, and with nothing after the size no font-family is written.
  EXPECT_EQ(font("OBLIQUE Bolder small-caps .8em"),
            (Map{{"font-style", "oblique"}, {"font-weight", "bolder"}, {"font-size", ".8em"},
                 {"line-height", "normal"}}));
  // The size token is cut at its first slash, so "1em/2/3" gives the size 1em and the line height
  // "2/3".
  EXPECT_EQ(font("/2 400 1em/2/3"),
            (Map{{"font-style", "normal"}, {"font-weight", "400"}, {"font-size", "1em"},
                 {"line-height", "2/3"}}));
}

// An image brings the other longhands with it: repeat, position and size get the defaults repeat,
// 0% 0% and auto unless the value sets them. Without an image they are not written, so "none"
// leaves an earlier background-image in place.
TEST(Background, Table) {
  // With no colour in the value, background-color becomes transparent only if the words are all
  // known to is_background_token; "foo" and "center/50%" are not, so the earlier colour stays. A
  // var() removes the earlier colour, and a url() beside it is not taken up. Of several repeat or
  // position words the first two count: "left top right" gives "left top". With two
  // comma-separated images the last one is stored. Words such as fixed and padding-box are
  // recognised but produce no longhand.
  run_cases({
      {"background", "red", {}, {{"background-color", "red"}, {"background", "red"}}},
      {"background", "none", {{"background-image", "url(x)"}},
       {{"background-color", "transparent"}, {"background", "none"},
        {"background-image", "url(x)"}}},
      {"background", "url(a.png) no-repeat center / cover", {},
       {{"background-color", "transparent"}, {"background-image", "url(a.png)"},
        {"background-repeat", "no-repeat"}, {"background-position", "center"},
        {"background-size", "auto"}, {"background", "url(a.png) no-repeat center / cover"}}},
      {"background", "url(a.png) no-repeat center/cover", {},
       {{"background-image", "url(a.png)"}, {"background-repeat", "no-repeat"},
        {"background-position", "center"}, {"background-size", "cover"},
        {"background", "url(a.png) no-repeat center/cover"}}},
      {"background", "url(a.png) center/50%", {{"background-color", "blue"}},
       {{"background-color", "blue"}, {"background-image", "url(a.png)"},
        {"background-repeat", "repeat"}, {"background-position", "center"},
        {"background-size", "50%"}, {"background", "url(a.png) center/50%"}}},
      {"background", "url(a.png) left top right", {},
       {{"background-color", "transparent"}, {"background-image", "url(a.png)"},
        {"background-repeat", "repeat"}, {"background-position", "left top"},
        {"background-size", "auto"}, {"background", "url(a.png) left top right"}}},
      {"background", "url(a.png) 10px / 20px 30px", {},
       {{"background-color", "transparent"}, {"background-image", "url(a.png)"},
        {"background-repeat", "repeat"}, {"background-position", "10px"},
        {"background-size", "20px 30px"}, {"background", "url(a.png) 10px / 20px 30px"}}},
      {"background", "url(a.png) repeat-x repeat-y repeat", {},
       {{"background-color", "transparent"}, {"background-image", "url(a.png)"},
        {"background-repeat", "repeat-x repeat-y"}, {"background-position", "0% 0%"},
        {"background-size", "auto"}, {"background", "url(a.png) repeat-x repeat-y repeat"}}},
      {"background", "url(a.png), url(b.png)", {},
       {{"background-color", "transparent"}, {"background-image", "url(b.png)"},
        {"background-repeat", "repeat"}, {"background-position", "0% 0%"},
        {"background-size", "auto"}, {"background", "url(a.png), url(b.png)"}}},
      {"background", " INHERIT ", {},
       {{"background-color", "INHERIT"}, {"background", " INHERIT "}}},
      {"background", "var(--bg) url(a.png)", {{"background-color", "red"}},
       {{"background", "var(--bg) url(a.png)"}}},
      {"background", "var(--bg) blue", {{"background-color", "red"}},
       {{"background-color", "blue"}, {"background", "var(--bg) blue"}}},
      {"background", "foo", {{"background-color", "red"}},
       {{"background-color", "red"}, {"background", "foo"}}},
      {"background", "linear-gradient(red, blue)", {},
       {{"background-color", "transparent"}, {"background-image", "linear-gradient(red, blue)"},
        {"background-repeat", "repeat"}, {"background-position", "0% 0%"},
        {"background-size", "auto"}, {"background", "linear-gradient(red, blue)"}}},
      {"background", "#fff url(x.png) fixed padding-box -5px .5em", {},
       {{"background-color", "#fff"}, {"background-image", "url(x.png)"},
        {"background-repeat", "repeat"}, {"background-position", "-5px .5em"},
        {"background-size", "auto"},
        {"background", "#fff url(x.png) fixed padding-box -5px .5em"}}},
      {"background", "inherit red", {}, {{"background-color", "red"}, {"background", "inherit red"}}},
  });
}

// Tells words that belong to a background from those that might be a colour or are unknown. Blank
// text and a lone slash belong, image functions and keywords match in any case, and trailing
// commas are ignored.
TEST(Background, IsBackgroundToken) {
  // Numbers are judged loosely by how they begin, so units are not checked and even "+-3" passes.
  for (const char* yes : {"", " ", "/", "url(a)", "URL(a)", "image-set(x)", "cross-fade(a)",
                          "image(a)", "repeating-linear-gradient(x)", "no-repeat,", "COVER",
                          "10px", "-5em", "50%", ".5", "1e3", "+-3", "center,,"})
    EXPECT_TRUE(is_background_token(yes)) << yes;
  // A position and size joined by a slash form one unknown word, even though both halves would
  // pass alone. That is why the background row with "center/50%" keeps its earlier blue.
  for (const char* no : {"red", "foo", "center/50%", "-", "a1", "1px/2", "//"})
    EXPECT_FALSE(is_background_token(no)) << no;
}
