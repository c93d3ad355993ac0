/*
 * Follows a CSS animation from declared text to sampled property values. animation_from reads the
 * shorthand and longhands through a getter, progress_at turns elapsed milliseconds into a position
 * between 0 and 1 or into no value, and sample looks that position up in parsed keyframes and
 * blends neighbouring frames with interpolate. The parsers are also tested alone, because the
 * later steps depend on how they treat bad input: some drop it, some fall back to a default and
 * some return no value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "core_css/animation.h"

using namespace core_css::animation;

namespace {

// The map is moved into the closure, so the getter owns its strings and stays usable after the
// braced list at the call site is gone. An undeclared property gives nullopt, which differs from a
// property declared with empty text.
PropertyGetter getter(std::map<std::string, std::string> props) {
  return [props = std::move(props)](std::string_view name) -> std::optional<std::string> {
    // The map's default comparator cannot look up a string_view, hence the temporary string.
    auto it = props.find(std::string(name));
    if (it == props.end()) return std::nullopt;
    return it->second;
  };
}

// For shorthands that do name an animation: the optional is dereferenced unchecked, so inputs such
// as "none 2s" have to go through animation_from directly.
Animation anim(const char* shorthand) { return *animation_from(getter({{"animation", shorthand}})); }

// Four decimals hide the small float differences of a curve solver while still pinning the shape
// of the curve.
std::string four(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v));
  return buf;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// The argument of apply is the x coordinate of the curve and the result is its y. The ease-in-out
// curve is symmetric about its centre, so 0.5 maps to 0.5.
TEST(Easing, CubicBezierValues) {
  EXPECT_EQ(four(Timing::parse("ease").apply(0.5f)), "0.8024");
  EXPECT_EQ(four(Timing::parse("ease").apply(0.25f)), "0.4085");
  EXPECT_EQ(four(Timing::parse("ease-in").apply(0.5f)), "0.3154");
  EXPECT_EQ(four(Timing::parse("ease-in-out").apply(0.5f)), "0.5000");
  // Exact equality holds here because linear hands its input back unchanged.
  EXPECT_EQ(Timing::parse("linear").apply(0.3f), 0.3f);
  EXPECT_NEAR(Timing::parse("ease-out").apply(0.0f), 0.0f, 1e-5);
  EXPECT_NEAR(Timing::parse("ease-out").apply(1.0f), 1.0f, 1e-5);
  // Unclamped: overshooting curves are taken as written.
  EXPECT_EQ(Timing::parse("cubic-bezier(0, 2, 1, -1)"), Timing::cubic_bezier(0, 2, 1, -1));
  // At x = 0.2 the curve parameter is about 0.287, which puts y near 1.16. Clamping the result to
  // 1 would break this.
  Timing over = Timing::parse("cubic-bezier(0, 3, 1, -1)");
  EXPECT_GT(over.apply(0.2f), 1.0f);
}

TEST(Easing, StepsAndParsing) {
  // 0.3 * 4 = 1.2 lies in the second step. Jumping at the end rounds down to 1/4, jumping at the
  // start rounds up to 2/4.
  EXPECT_EQ(Timing::parse("steps(4)").apply(0.3f), 0.25f);
  EXPECT_EQ(Timing::parse("steps(4, jump-start)").apply(0.3f), 0.5f);
  EXPECT_EQ(Timing::parse("steps(4, start)").apply(0.3f), 0.5f);
  EXPECT_EQ(Timing::parse("steps(4, end)").apply(0.3f), 0.25f);
  // Zero steps must not lead to a division by zero; the input passes through unchanged.
  EXPECT_EQ(Timing::parse("steps(0)").apply(0.3f), 0.3f);
  // A count that is no number, or is too large to hold, becomes a single step that jumps at the
  // end.
  EXPECT_EQ(Timing::parse("steps(x)"), Timing::step(1, false));
  EXPECT_EQ(Timing::parse("steps(99999999999)"), Timing::step(1, false));
  EXPECT_EQ(Timing::parse("step-start"), Timing::step(1, true));
  EXPECT_EQ(Timing::parse("step-end"), Timing::step(1, false));
  // The jump comes just after zero, not at it: rounding 0 up stays 0, while 0.01 rounds up to 1.
  EXPECT_EQ(Timing::parse("step-start").apply(0.0f), 0.0f);
  EXPECT_EQ(Timing::parse("step-start").apply(0.01f), 1.0f);
  // Fewer than four usable numbers reject the curve, and ease takes its place.
  EXPECT_EQ(Timing::parse("cubic-bezier(0.1, 0.2, 0.3)"), Timing::ease());
  // An argument that is no number is dropped before counting, so the four that remain still form a
  // curve.
  EXPECT_EQ(Timing::parse("cubic-bezier(0.1, x, 0.2, 0.3, 0.4)"),
            Timing::cubic_bezier(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(Timing::parse("  LINEAR "), Timing::linear());
  // Timing::parse does not split lists. The whole text is compared, matches nothing and gives
  // ease, not ease-in.
  EXPECT_EQ(Timing::parse("ease-in, linear"), Timing::ease());
  EXPECT_EQ(Timing::parse(""), Timing::ease());
  EXPECT_EQ(Timing::parse("cubic-bezier("), Timing::ease());
}

TEST(AnimationProps, ShorthandClassification) {
  // Tokens are sorted by their form, not their place: the first time is the duration and the
  // second the delay.
  Animation a = anim("fade 2s 1s linear 3 alternate-reverse both");
  EXPECT_EQ(a.name, "fade");
  EXPECT_EQ(a.duration_ms, 2000.0f);
  EXPECT_EQ(a.delay_ms, 1000.0f);
  EXPECT_EQ(a.timing, Timing::linear());
  EXPECT_EQ(a.iterations, 3.0f);
  // Direction is a pair of bits, 1 for reverse and 2 for alternate, so alternate-reverse is 3.
  // Fill is built the same way from 1 for forwards and 2 for backwards, which makes both 3.
  EXPECT_EQ(a.direction, 3);
  EXPECT_EQ(a.fill, 3);

  // The third time, 5s, is left unused, the commas inside cubic-bezier() do not end the first list
  // entry, and the name keeps its capital letter.
  Animation b = anim("Spin 250ms 1s 5s infinite paused cubic-bezier(0, 0, 1, 1) ");
  EXPECT_EQ(b.name, "Spin");
  EXPECT_EQ(b.duration_ms, 250.0f);
  EXPECT_EQ(b.delay_ms, 1000.0f);
  EXPECT_TRUE(std::isinf(b.iterations));
  EXPECT_EQ(b.timing, Timing::cubic_bezier(0, 0, 1, 1));

  // Once a name has been found, `none` does not cancel the animation.
  Animation c = anim("fade none");
  EXPECT_EQ(c.name, "fade");
  EXPECT_EQ(c.fill, 0);

  // Of a comma-separated list the first animation counts.
  Animation d = anim("a 1s, b 2s");
  EXPECT_EQ(d.name, "a");
  EXPECT_EQ(d.duration_ms, 1000.0f);

  // Defaults.
  Animation e = anim("x");
  EXPECT_EQ(e.timing, Timing::ease());
  EXPECT_EQ(e.duration_ms, 0.0f);
  EXPECT_EQ(e.iterations, 1.0f);
  EXPECT_EQ(e.direction, 0);
  EXPECT_EQ(e.fill, 0);

  // "0" is no time: it is an iteration count.
  EXPECT_EQ(anim("x 0").iterations, 0.0f);
  // A negative duration is stored as written, so code that reads duration_ms cannot assume it is
  // zero or more.
  EXPECT_EQ(anim("x -1s").duration_ms, -1000.0f);
}

// Without a name there is no animation, and a longhand `none` cancels the name given by the
// shorthand. The comparison with `none` heeds case, so "None" is an ordinary name.
TEST(AnimationProps, NoAnimation) {
  EXPECT_FALSE(animation_from(getter({})));
  EXPECT_FALSE(animation_from(getter({{"animation", "none 2s"}})));
  EXPECT_FALSE(animation_from(getter({{"animation", "2s linear"}})));
  EXPECT_FALSE(animation_from(getter({{"animation", "fade 2s"}, {"animation-name", "none"}})));
  EXPECT_TRUE(animation_from(getter({{"animation-name", "None"}})));
}

TEST(AnimationProps, LonghandsOverride) {
  // Longhands are laid over the shorthand whatever the map order. Lists are cut to their first
  // entry for the name and the delay.
  auto a = animation_from(getter({{"animation", "fade 2s ease-in"},
                                  {"animation-name", " slide , other"},
                                  {"animation-duration", "bogus"},
                                  {"animation-delay", "500ms, 1s"},
                                  {"animation-timing-function", "ease-in, linear"},
                                  {"animation-iteration-count", "nope"},
                                  {"animation-direction", "ALTERNATE"},
                                  {"animation-fill-mode", "forwards"}}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "slide");
  // "bogus" is no time, so the shorthand's 2s survives.
  EXPECT_EQ(a->duration_ms, 2000.0f);
  EXPECT_EQ(a->delay_ms, 500.0f);
  // The timing list reaches the parser uncut and is not recognised, so the result is neither the
  // longhand's first entry nor the shorthand's ease-in.
  EXPECT_EQ(a->timing, Timing::ease());
  EXPECT_EQ(a->iterations, 1.0f);
  EXPECT_EQ(a->direction, 2);
  EXPECT_EQ(a->fill, 1);
  EXPECT_TRUE(std::isinf(parse_iterations("INFINITE")));
  EXPECT_EQ(parse_iterations("-2"), -2.0f);
}

TEST(AnimationProps, Helpers) {
  // Commas inside parentheses do not end the token; the cut comes at the first comma outside them.
  EXPECT_EQ(first_token(" a(1, 2) b , c"), "a(1, 2) b");
  EXPECT_EQ(first_token("  x  "), "x");
  EXPECT_EQ(parse_time_ms("1.5S"), 1500.0f);
  // Space between number and unit is accepted, but a missing unit or a missing number yields no
  // value rather than zero.
  EXPECT_EQ(parse_time_ms(" 20 ms"), 20.0f);
  EXPECT_EQ(parse_time_ms("-1s"), -1000.0f);
  EXPECT_FALSE(parse_time_ms(""));
  EXPECT_FALSE(parse_time_ms("10"));
  EXPECT_FALSE(parse_time_ms("s"));
  EXPECT_FALSE(parse_time_ms("xs"));
  EXPECT_EQ(parse_direction("Reverse"), 1);
  // Unknown keywords map to 0, the same code as the default, so a caller cannot tell a typing
  // error from `normal`.
  EXPECT_EQ(parse_direction("sideways"), 0);
  EXPECT_EQ(parse_fill("BOTH"), 3);
  EXPECT_EQ(parse_fill("backwards"), 2);
  EXPECT_EQ(parse_fill("x"), 0);
}

TEST(Progress, FillDirectionAndParity) {
  // 500 ms of 2000 ms is 0.25. The cases below cover times before the delay, after the end and
  // within later iterations.
  EXPECT_EQ(progress_at(anim("fade 2s linear"), 500), 0.25f);
  // At 500 ms the 1s delay is still running. Without a backwards fill there is no value, which is
  // not the same as a progress of 0.
  EXPECT_FALSE(progress_at(anim("fade 2s 1s linear"), 500));
  EXPECT_EQ(progress_at(anim("fade 2s 1s backwards"), 500), 0.0f);
  // The backwards fill holds the position where the first iteration starts, and a reversed one
  // starts at 1.
  EXPECT_EQ(progress_at(anim("fade 2s 1s reverse backwards"), 500), 1.0f);
  EXPECT_EQ(progress_at(anim("fade 2s 1s alternate both"), 500), 0.0f);
  EXPECT_EQ(progress_at(anim("fade 2s 1s alternate-reverse both"), 500), 1.0f);
  // The last of two alternating iterations runs back and ends at 0; with three the last runs
  // forward and ends at 1. Starting reversed swaps these results.
  EXPECT_EQ(progress_at(anim("slide 1s 2 alternate forwards"), 5000), 0.0f);
  EXPECT_EQ(progress_at(anim("slide 1s 3 alternate forwards"), 5000), 1.0f);
  EXPECT_EQ(progress_at(anim("slide 1s 2 alternate-reverse forwards"), 5000), 1.0f);
  EXPECT_EQ(progress_at(anim("slide 1s 2 reverse forwards"), 5000), 0.0f);
  EXPECT_EQ(progress_at(anim("slide 1s 2 forwards"), 5000), 1.0f);
  EXPECT_EQ(progress_at(anim("slide 1s 0 alternate forwards"), 5000), 1.0f);
  EXPECT_FALSE(progress_at(anim("slide 1s 2"), 5000));
  EXPECT_EQ(progress_at(anim("spin 1s infinite"), 2500), 0.5f);
  // 1250 ms is a quarter into the second iteration. Alternating makes that one run backwards, so 1
  // - 0.25 = 0.75; with alternate-reverse it runs forwards and gives 0.25.
  EXPECT_EQ(progress_at(anim("spin 1s infinite alternate"), 1250), 0.75f);
  EXPECT_EQ(progress_at(anim("spin 1s infinite alternate-reverse"), 1250), 0.25f);
  EXPECT_EQ(progress_at(anim("spin 1s infinite alternate-reverse"), 250), 0.75f);
  EXPECT_EQ(progress_at(anim("spin 1s infinite reverse"), 250), 0.75f);
  // A negative delay starts the animation part-way through: 1000 of 2000 ms have already passed at
  // time 0.
  EXPECT_EQ(progress_at(anim("x 2s -1s"), 0), 0.5f);
  // Zero duration: the direction plays no part.
  Animation z = anim("z 0s 1s both reverse");
  // Time 0 lies before the 1s delay and 2000 ms after the end. Applying reverse would swap the two
  // answers.
  EXPECT_EQ(progress_at(z, 0), 0.0f);
  EXPECT_EQ(progress_at(z, 2000), 1.0f);
  // With no duration or delay the animation is over at once, so a value remains only through a
  // forwards fill.
  EXPECT_FALSE(progress_at(anim("z 0s"), 0));
  EXPECT_EQ(progress_at(anim("z 0s forwards"), 0), 1.0f);
}

TEST(Keyframes, Parsing) {
  // The input mixes quoted and bare names, a vendor prefix, an upper-case at-keyword, and rules
  // without a name or body, which must be passed over without losing their neighbours.
  auto map = parse_keyframes(
      "a{} @KEYFRAMES \"pulse\" { from { opacity: 0 } to { opacity: 1 } }"
      "@-webkit-keyframes 'pulse' { 50% { Color : Red ; bad; : x; y: ; } }"
      "@keyframes f { from, to { opacity: 0.5 } 150% { a: 1 } -10% { b: 2 } 50 { c: 3 } }"
      "@media x {} @keyframes {from{a:1}} @keyframes");
  ASSERT_EQ(map.size(), 2u);
  const Keyframes& pulse = map.at("pulse");
  // The later rule named pulse replaces the earlier one whole; their frames are not merged.
  ASSERT_EQ(pulse.frames.size(), 1u);
  EXPECT_EQ(pulse.frames[0].offset, 0.5f);
  // Property names are lower-cased and values keep their case. Entries lacking a colon, a name or
  // a value are dropped.
  EXPECT_EQ(pulse.frames[0].decls, (Pairs{{"color", "Red"}}));
  const Keyframes& f = map.at("f");
  // "from, to" makes two frames, 150% is clamped to 1 and -10% to 0, and "50" without a percent
  // sign is discarded. Frames are sorted by offset and ties keep source order, so `from` precedes
  // -10%.
  ASSERT_EQ(f.frames.size(), 4u);
  EXPECT_EQ(f.frames[0].offset, 0.0f);
  EXPECT_EQ(f.frames[0].decls, (Pairs{{"opacity", "0.5"}}));
  EXPECT_EQ(f.frames[1].offset, 0.0f);
  EXPECT_EQ(f.frames[1].decls, (Pairs{{"b", "2"}}));
  EXPECT_EQ(f.frames[2].offset, 1.0f);
  EXPECT_EQ(f.frames[2].decls, (Pairs{{"opacity", "0.5"}}));
  EXPECT_EQ(f.frames[3].decls, (Pairs{{"a", "1"}}));
}

TEST(Keyframes, UnterminatedRuleStopsTheScan) {
  // The braces of b never balance, so b takes in the text of c and neither is kept; a was complete
  // before that.
  auto map = parse_keyframes(
      "@keyframes a { to { x: 1 } } @keyframes b { to { x: 2 } @keyframes c { to { x: 3 } }");
  EXPECT_EQ(map.size(), 1u);
  EXPECT_TRUE(map.count("a"));
  auto body = parse_keyframes("@keyframes a { from { x: 1 } to { x: 2 ");
  EXPECT_TRUE(body.empty());
  // The outer block is closed here, so the rule counts; just the `to` selector, which has no
  // block, is lost.
  auto open = parse_keyframes("@keyframes a { from { x: 1 } to  } ");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open.at("a").frames.size(), 1u);
}

TEST(Sample, InterpolatesBetweenFrames) {
  auto kf = parse_keyframes("@keyframes f { from { opacity: 0 } to { opacity: 1 } }").at("f");
  // The default ease is applied before blending, so halfway in time gives 0.8024 rather than 0.5.
  EXPECT_EQ(sample(anim("f 1s"), kf, 500), (Pairs{{"opacity", "0.8024"}}));
  EXPECT_EQ(sample(anim("f 1s linear"), kf, 250), (Pairs{{"opacity", "0.2500"}}));
  // No progress means no declarations, which leaves the element's own values in place.
  EXPECT_TRUE(sample(anim("f 1s 1s linear"), kf, 250).empty());
  EXPECT_EQ(sample(anim("f 1s linear forwards"), kf, 5000), (Pairs{{"opacity", "1"}}));
}

TEST(Sample, OneSidedAndEqualOffsets) {
  auto to_only = parse_keyframes("@keyframes x { to { opacity: 0 } }").at("x");
  // A property found in a frame on one side alone is taken from that frame unblended.
  EXPECT_EQ(sample(anim("x 1s linear"), to_only, 300), (Pairs{{"opacity", "0"}}));
  auto from_only = parse_keyframes("@keyframes x { from { opacity: 0.3 } }").at("x");
  EXPECT_EQ(sample(anim("x 1s linear"), from_only, 300), (Pairs{{"opacity", "0.3"}}));
  auto twin = parse_keyframes(
                  "@keyframes t { 50% { width: 10px } 50% { width: 20px } "
                  "to { height: 4px; width: 30px } }")
                  .at("t");
  // Of two frames at the same offset the later one supplies the starting value. At 750 ms the
  // position is halfway from 50% to 100%, so width goes from 20px to 25px, while height has no
  // earlier frame and stays 4px.
  EXPECT_EQ(sample(anim("t 1s linear"), twin, 500), (Pairs{{"width", "20px"}, {"height", "4px"}}));
  EXPECT_EQ(sample(anim("t 1s linear"), twin, 750), (Pairs{{"width", "25px"}, {"height", "4px"}}));
  Keyframes empty;
  EXPECT_TRUE(sample(anim("t 1s"), empty, 100).empty());
  // A timing-function inside a keyframe is an ordinary property.
  auto odd = parse_keyframes("@keyframes o { from { animation-timing-function: linear } }").at("o");
  EXPECT_EQ(sample(anim("o 1s"), odd, 100), (Pairs{{"animation-timing-function", "linear"}}));
}

TEST(Interpolate, Numbers) {
  // Whole results print without decimals and others with four.
  EXPECT_EQ(interpolate("10px", "20px", 0.5f), "15px");
  EXPECT_EQ(interpolate("10px", "20px", 0.25f), "12.5000px");
  EXPECT_EQ(interpolate("0", "1", 0.25f), "0.2500");
  EXPECT_EQ(interpolate("10PX", "20PX", 0.5f), "15px");
  EXPECT_EQ(interpolate(" 5px ", "5px", 0.3f), "5px");
  // Unequal units cannot be blended, so the value switches at 0.5. Two em values switch as well,
  // because em is not among the units the number parser accepts.
  EXPECT_EQ(interpolate("0", "10px", 0.4f), "0");
  EXPECT_EQ(interpolate("0", "10px", 0.5f), "10px");
  EXPECT_EQ(interpolate("2em", "4em", 0.49f), "2em");
  EXPECT_EQ(interpolate("2em", "4em", 0.5f), "4em");
  EXPECT_EQ(interpolate("50%", "100%", 0.5f), "75%");
  EXPECT_EQ(interpolate("-1", "1", 0.5f), "0");
  // The whole-number path saturates at the largest 64-bit integer instead of overflowing.
  EXPECT_EQ(interpolate("0", "1e30", 1.0f), "9223372036854775807");
  EXPECT_EQ(interpolate("solid", "dashed", 0.49f), "solid");
  EXPECT_EQ(interpolate("solid", "dashed", 0.5f), "dashed");
}

TEST(Interpolate, Colours) {
  // 255 halved is 127.5, which rounds up to 128, or 80 in hex.
  EXPECT_EQ(interpolate("red", "blue", 0.5f), "#800080");
  EXPECT_EQ(interpolate("#000", "#fff", 0.5f), "#808080");
  EXPECT_EQ(interpolate("#FF0000", "#00ff00", 0.0f), "#ff0000");
  EXPECT_EQ(interpolate("rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 1)", 0.5f), "rgba(0, 0, 0, 0.500)");
  // An alpha this close to 1 counts as opaque and selects the hex form.
  EXPECT_EQ(interpolate("rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 1)", 0.9995f), "#000000");
  // Channels are blended without weighting by alpha: 0 to 255 gives 128, where premultiplied
  // blending would keep white.
  EXPECT_EQ(interpolate("transparent", "white", 0.5f), "rgba(128, 128, 128, 0.500)");
  EXPECT_EQ(interpolate("rgb(0 / 0, 300)", "rgb(0, 0, 400)", 0.5f), "#0000ff");
  EXPECT_EQ(interpolate("rgb(-100, 0, 0)", "black", 0.0f), "#000000");
  // Space-separated rgb() is no colour; hsl() interpolates as a function.
  EXPECT_EQ(interpolate("rgb(255 0 0)", "blue", 0.4f), "rgb(255 0 0)");
  // The hue is blended as a plain number argument, (0 + 120) / 2 = 60.
  EXPECT_EQ(interpolate("hsl(0, 50%, 50%)", "hsl(120, 50%, 50%)", 0.5f), "hsl(60, 50%, 50%)");
  EXPECT_FALSE(parse_rgba("#abcd"));
  EXPECT_FALSE(parse_rgba("navy"));
  // Characters that are not hex digits are skipped, leaving "abc"; the short form doubles a digit,
  // so a becomes aa = 170.
  auto c = parse_rgba("# a-b-c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->r, 170.0f);
}

TEST(Interpolate, FunctionLists) {
  // Inside a function a bare 0 adopts the unit of its partner, unlike the same pair as a whole
  // value.
  EXPECT_EQ(interpolate("translate(0, 10px)", "translate(20px, 10px)", 0.5f),
            "translate(10px, 10px)");
  EXPECT_EQ(interpolate("rotate(0deg) scale(1)", "rotate(90deg) scale(2)", 0.5f),
            "rotate(45deg) scale(1.5000)");
  // Lists blend when their function names and counts agree; otherwise the whole value switches at
  // 0.5.
  EXPECT_EQ(interpolate("translate(10px)", "rotate(10deg)", 0.4f), "translate(10px)");
  EXPECT_EQ(interpolate("scale(1)", "scale(1) rotate(1deg)", 0.6f), "scale(1) rotate(1deg)");
  EXPECT_EQ(interpolate("rotate()", "rotate()", 0.4f), "rotate()");
  EXPECT_EQ(interpolate("Scale(1)", "SCALE(3)", 0.5f), "scale(2)");
  // Nested parentheses or loose words make the split fail, which sends such values to the switch
  // at 0.5.
  EXPECT_FALSE(split_functions("translate(calc(1px + 2px))"));
  EXPECT_FALSE(split_functions("a b(1)"));
  EXPECT_FALSE(split_functions("f(1) g"));
  auto f = split_functions(" f( 1 , ,2 ) g()");
  ASSERT_TRUE(f);
  // Empty arguments keep their place, so positions still line up between two lists; an empty pair
  // of parentheses counts as one empty argument.
  EXPECT_EQ((*f)[0].second, (std::vector<std::string>{"1", "", "2"}));
  EXPECT_EQ((*f)[1].second, (std::vector<std::string>{""}));
}

TEST(Interpolate, NumberWithUnit) {
  auto n = parse_number_with_unit(" 1.5e2 PX ");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->value, 150.0f);
  EXPECT_EQ(n->unit, "px");
  EXPECT_FALSE(parse_number_with_unit("2em"));
  EXPECT_FALSE(parse_number_with_unit("px"));
  EXPECT_FALSE(parse_number_with_unit(""));
  // Entries that are no number are dropped, so the result can be shorter than the list and
  // positions may shift.
  EXPECT_EQ(comma_numbers("1, x, 2 ,3e1"), (std::vector<float>{1, 2, 30}));
}
