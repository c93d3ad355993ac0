// Math.sin, Math.cos and Math.tan against the values other browsers print. The
// rows hold inputs where a correctly rounded result (or the C library's) differs
// from theirs in the last digit, arguments next to multiples of pi/2 and pi/4,
// arguments reduced through the 2/pi table, and the special values.
#include "objects_test_util.h"

namespace {

using objects_test::Case;

TEST(MathTrig, MatchesOtherBrowsersToTheLastDigit) {
  static constexpr Case cases[] = {
      // Small angles, as in an Euler-to-quaternion conversion of (0.1, 0.2, 0.3).
      {"return String(Math.cos(0.1))", "0.9950041652780257"},
      {"return String(Math.sin(0.05))", "0.04997916927067833"},
      {"return String(Math.sin(0.25))", "0.24740395925452294"},
      {"return String(Math.cos(0.5))", "0.8775825618903728"},
      {"return String(Math.sin(0.75))", "0.6816387600233341"},
      // Arguments reduced by subtracting pieces of pi/2.
      {"return String(Math.sin(-6.676067957458147))", "-0.38285302117013764"},
      {"return String(Math.cos(7.0632866822371625))", "0.7108422393677915"},
      {"return String(Math.tan(2.283144085960511))", "-1.1579177672838799"},
      {"return String(Math.sin(-2.253078532403647))", "-0.7761356600522193"},
      {"return String(Math.cos(-181.48322909488778))", "0.7457444278148597"},
      {"return String(Math.sin(-1570.0109286314998))", "0.7071067811860765"},
      {"return String(Math.sin(-837867242.8959037))", "-0.7638198166456243"},
      // Next to multiples of pi/2, where the first subtraction cancels.
      {"return String(Math.cos(-1.5707963267948968))", "-1.6081226496766366e-16"},
      {"return String(Math.tan(1.5707963267948966))", "16331239353195370"},
      {"return String(Math.tan(4.712388980384691))", "-1419483893036948.2"},
      {"return String(Math.tan(-23.561944901923443))", "-160062600673629.56"},
      {"return String(Math.sin(3.141592653589793))", "1.2246467991473532e-16"},
      // Huge arguments, reduced through the bits of 2/pi.
      {"return String(Math.sin(1.9776756843199527e+149))", "-0.16672682976183195"},
      {"return String(Math.cos(-9.314707324402371e+215))", "-0.8783663651094828"},
      {"return String(Math.sin(1e+300))", "-0.8178819121159085"},
      {"return String(Math.cos(1e+22))", "0.523214785395139"},
      // Special values.
      {"return String(Object.is(Math.sin(-0), -0)) + Object.is(Math.tan(-0), -0) + Math.cos(-0)", "truetrue1"},
      {"return [Math.sin(Infinity), Math.cos(-Infinity), Math.tan(NaN)].join()", "NaN,NaN,NaN"},
  };
  objects_test::expect_cases(cases);
}

// The three.js quaternion of the Euler angles (0.1, 0.2, 0.3), computed in a
// loop hot enough for compiled code to take over.
TEST(MathTrig, HotLoopGivesTheSameDigits) {
  static constexpr Case cases[] = {
      {"function q(x, y, z) {"
       "  const c1 = Math.cos(x / 2), c2 = Math.cos(y / 2), c3 = Math.cos(z / 2);"
       "  const s1 = Math.sin(x / 2), s2 = Math.sin(y / 2), s3 = Math.sin(z / 2);"
       "  return [s1 * c2 * c3 + c1 * s2 * s3, c1 * c2 * c3 - s1 * s2 * s3, Math.tan(x)];"
       "}"
       "let r; for (let i = 0; i < 20000; i++) r = q(0.1, 0.2, 0.3); return r.join();",
       "0.06407134770607115,0.9818561728660807,0.10033467208545055"},
  };
  objects_test::expect_cases(cases);
}

}  // namespace
