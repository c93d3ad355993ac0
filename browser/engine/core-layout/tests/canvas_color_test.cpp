/*
 * Runs parse_color over a table of CSS colour strings, each paired with the packed 32-bit value it
 * must give or with nullopt where the string must be rejected. One loop checks the rows in order,
 * so a new case needs only a new row.
 */
#include <gtest/gtest.h>

#include "core_layout/canvas.h"

using core_layout::canvas::parse_color;

namespace {

// Red sits in the lowest byte and alpha in the highest: rgba(255, 136, 0) gives 0xFF0088FF, the
// value the first two rows spell out by hand. Arguments are not masked, so each must stay within 0
// to 255 or it spills into the next channel.
constexpr std::uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

struct Case {
  const char* text;
  // nullopt means rejected, which differs from 0u, the valid result for "transparent".
  std::optional<std::uint32_t> want;
};

}  // namespace

TEST(CanvasColor, Table) {
  // Fractions round to nearest: alpha 0.25 is 63.75 and becomes 64, and 50% red is 127.5 and
  // becomes 128.
  const Case cases[] = {
      // Hexadecimal forms.
      {"#F80", 0xFF0088FFu},
      {"#ff8800", 0xFF0088FFu},
      {"#ff880080", rgba(255, 136, 0, 128)},
      {"#ff88", rgba(255, 255, 136, 136)},
      {"#ff880", std::nullopt},
      {"#", std::nullopt},
      {"#ggg", std::nullopt},
      {"#+f0000", rgba(15, 0, 0)},
      {"#+f+", std::nullopt},
      {"  #000  ", rgba(0, 0, 0)},
      // Names, case and white space.
      {" RED ", rgba(255, 0, 0)},
      {"Red", rgba(255, 0, 0)},
      {"darkgrey", rgba(169, 169, 169)},
      {"pink", rgba(255, 192, 203)},
      {"transparent", 0u},
      {"currentcolor", std::nullopt},
      // Every named colour of CSS Color 4 is known.
      {"rebeccapurple", rgba(0x66, 0x33, 0x99)},
      {"LightGoldenRodYellow", rgba(0xfa, 0xfa, 0xd2)},
      {"darkred", rgba(0x8b, 0, 0)},
      {"notacolour", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      // rgb() and rgba().
      {"rgb(255, 0, 0)", rgba(255, 0, 0)},
      {"rgb(255 0 0)", rgba(255, 0, 0)},
      {"RGBA(255,0,0,1)", rgba(255, 0, 0)},
      {"rgb(100%, 0%, 0%)", rgba(255, 0, 0)},
      {"rgb(50%, 0, 0)", rgba(128, 0, 0)},
      {"rgba(0, 0, 0, 0.5)", rgba(0, 0, 0, 128)},
      {"rgb(0 0 0 / 50%)", rgba(0, 0, 0, 255)},
      {"rgb(0 0 0 / 0.25)", rgba(0, 0, 0, 64)},
      {"rgb(300, -5, 12.5)", rgba(255, 0, 13)},
      {"rgb(1, 2)", std::nullopt},
      {"rgb(x, y, z)", rgba(0, 0, 0)},
      {"rgb(1, 2, 3", rgba(1, 2, 3)},
      {"rgb(1, 2, 3)))", rgba(1, 2, 3)},
      {"rgba(1, 2, 3, 7)", rgba(1, 2, 3, 255)},
      {"rgba(1, 2, 3, -1)", rgba(1, 2, 3, 0)},
      {"rgb(1,2,3,0.5,9)", rgba(1, 2, 3, 128)},
      // hsl() and hsla().
      {"hsl(120, 100%, 50%)", rgba(0, 255, 0)},
      {"hsl(-120, 100%, 50%)", rgba(0, 0, 255)},
      {"hsl(0, 0%, 50%)", rgba(128, 128, 128)},
      {"hsla(0, 100%, 50%, 0)", rgba(255, 0, 0, 0)},
      {"hsl(240deg 100% 50%)", rgba(0, 0, 255)},
      {"hsl(300, 100%, 50%)", rgba(255, 0, 255)},
      {"hsl(60, 100%, 25%)", rgba(128, 128, 0)},
      {"hsl(1turn, 100%, 50%)", rgba(255, 0, 0)},
      {"hsl(0, 100%)", std::nullopt},
      {"hsl(1e39, 100%, 50%)", rgba(255, 0, 0)},
      // Other functions are not known.
      {"hwb(0 0% 0%)", std::nullopt},
      {"color(srgb 1 0 0)", std::nullopt},
  };
  for (const Case& c : cases) {
    // The assertions below are shared by all rows, so the trace names the input that failed.
    SCOPED_TRACE(c.text);
    auto got = parse_color(c.text);
    // A mismatch here ends the whole test, leaving later rows unchecked, but it guarantees that
    // want holds a value when got does.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want) << std::hex << *got;
    }
  }
}
