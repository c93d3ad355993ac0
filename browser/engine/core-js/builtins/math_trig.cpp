// Sine, cosine and tangent: the argument is reduced to r in [-pi/4, pi/4] with
// x = n*pi/2 + r (r kept as a head and a tail double), then a polynomial kernel
// for sin, cos or tan of r is picked by n mod 4. The reduction subtracts pi/2 in
// 33-bit pieces for |x| up to about 2^19*pi/2 and otherwise multiplies by 2/pi
// from a table of its bits, 24 at a time. The kernel coefficients are minimax
// fits on [-pi/4, pi/4]. Results are within one unit in the last place, and the
// exact operation order below is what keeps them equal to other browsers'
// output, so it must not be rearranged (this target builds with no fused
// multiply-add contraction).
#include "core_js/builtins/math_trig.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace core_js::math_trig {

namespace {

constexpr double from_words(std::uint32_t hi, std::uint32_t lo) {
  return std::bit_cast<double>((static_cast<std::uint64_t>(hi) << 32) | lo);
}
std::int32_t high_word(double x) { return static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(x) >> 32); }
std::uint32_t low_word(double x) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x)); }
double with_low_word_zero(double x) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & 0xffffffff00000000ULL); }

constexpr double two24 = from_words(0x41700000, 0);   // 2^24
constexpr double twon24 = from_words(0x3E700000, 0);  // 2^-24

// 2/pi, 24 bits per entry, most significant first.
constexpr std::int32_t two_over_pi[] = {
    0xA2F983, 0x6E4E44, 0x1529FC, 0x2757D1, 0xF534DD, 0xC0DB62, 0x95993C, 0x439041, 0xFE5163, 0xABDEBB, 0xC561B7,
    0x246E3A, 0x424DD2, 0xE00649, 0x2EEA09, 0xD1921C, 0xFE1DEB, 0x1CB129, 0xA73EE8, 0x8235F5, 0x2EBB44, 0x84E99C,
    0x7026B4, 0x5F7E41, 0x3991D6, 0x398353, 0x39F49C, 0x845F8B, 0xBDF928, 0x3B1FF8, 0x97FFDE, 0x05980F, 0xEF2F11,
    0x8B5A0A, 0x6D1F6D, 0x367ECF, 0x27CB09, 0xB74F46, 0x3F669E, 0x5FEA2D, 0x7527BA, 0xC7EBE5, 0xF17B3D, 0x0739F7,
    0x8A5292, 0xEA6BFB, 0x5FB11F, 0x8D5D08, 0x560330, 0x46FC7B, 0x6BABF0, 0xCFBC20, 0x9AF436, 0x1DA9E3, 0x91615E,
    0xE61B08, 0x659985, 0x5F14A0, 0x68408D, 0xFFD880, 0x4D7327, 0x310606, 0x1556CA, 0x73A8C9, 0x60E27B, 0xC08C6B,
};

// pi/2 in 24-bit pieces, for the reduction of large arguments.
constexpr double pio2_pieces[] = {
    from_words(0x3FF921FB, 0x40000000), from_words(0x3E74442D, 0x00000000), from_words(0x3CF84698, 0x80000000),
    from_words(0x3B78CC51, 0x60000000), from_words(0x39F01B83, 0x80000000), from_words(0x387A2520, 0x40000000),
    from_words(0x36E38222, 0x80000000), from_words(0x3569F31D, 0x00000000),
};

// Reduces x (given as nx 24-bit pieces x[i] scaled by 2^(e0 - 24*i)) modulo
// pi/2 with 2/pi's bits from the table; y[0] + y[1] is the remainder. Returns
// the quotient's low three bits.
int reduce_large(const double* x, double* y, int e0, int nx) {
  constexpr int jk = 4;  // terms of 2/pi beyond the input's, for double-double output
  constexpr int jp = jk;
  std::int32_t iq[20];
  double f[20]{}, fq[20]{}, q[20]{};

  const int jx = nx - 1;
  int jv = (e0 - 3) / 24;
  if (jv < 0) jv = 0;
  int q0 = e0 - 24 * (jv + 1);

  int j = jv - jx;
  const int m = jx + jk;
  for (int i = 0; i <= m; i++, j++) f[i] = j < 0 ? 0.0 : static_cast<double>(two_over_pi[j]);
  for (int i = 0; i <= jk; i++) {
    double fw = 0.0;
    for (j = 0; j <= jx; j++) fw += x[j] * f[jx + i - j];
    q[i] = fw;
  }

  int jz = jk;
  int n = 0;
  int ih = 0;
  double z = 0.0;
  for (;;) {
    // Splits q[0..jz] into 24-bit integers iq, most significant last.
    int i = 0;
    j = jz;
    z = q[jz];
    for (; j > 0; i++, j--) {
      const double fw = static_cast<double>(static_cast<std::int32_t>(twon24 * z));
      iq[i] = static_cast<std::int32_t>(z - two24 * fw);
      z = q[j - 1] + fw;
    }
    z = std::scalbn(z, q0);
    z -= 8.0 * std::floor(z * 0.125);
    n = static_cast<int>(z);
    z -= static_cast<double>(n);
    ih = 0;
    if (q0 > 0) {
      i = iq[jz - 1] >> (24 - q0);
      n += i;
      iq[jz - 1] -= i << (24 - q0);
      ih = iq[jz - 1] >> (23 - q0);
    } else if (q0 == 0) {
      ih = iq[jz - 1] >> 23;
    } else if (z >= 0.5) {
      ih = 2;
    }
    if (ih > 0) {  // the fraction is at least one half: take 1 - fraction
      n += 1;
      int carry = 0;
      for (i = 0; i < jz; i++) {
        j = iq[i];
        if (carry == 0) {
          if (j != 0) {
            carry = 1;
            iq[i] = 0x1000000 - j;
          }
        } else {
          iq[i] = 0xffffff - j;
        }
      }
      if (q0 > 0) {
        if (q0 == 1) iq[jz - 1] &= 0x7fffff;
        else if (q0 == 2) iq[jz - 1] &= 0x3fffff;
      }
      if (ih == 2) {
        z = 1.0 - z;
        if (carry != 0) z -= std::scalbn(1.0, q0);
      }
    }
    // When everything cancelled, more bits of 2/pi are needed.
    if (z == 0.0) {
      j = 0;
      for (i = jz - 1; i >= jk; i--) j |= iq[i];
      if (j == 0) {
        int k = 1;
        while (iq[jk - k] == 0) k++;
        for (i = jz + 1; i <= jz + k; i++) {
          f[jx + i] = static_cast<double>(two_over_pi[jv + i]);
          double fw = 0.0;
          for (j = 0; j <= jx; j++) fw += x[j] * f[jx + i - j];
          q[i] = fw;
        }
        jz += k;
        continue;
      }
    }
    break;
  }

  // Drops zero terms, or splits the last one when it is too large.
  if (z == 0.0) {
    jz -= 1;
    q0 -= 24;
    while (iq[jz] == 0) {
      jz--;
      q0 -= 24;
    }
  } else {
    z = std::scalbn(z, -q0);
    if (z >= two24) {
      const double fw = static_cast<double>(static_cast<std::int32_t>(twon24 * z));
      iq[jz] = static_cast<std::int32_t>(z - two24 * fw);
      jz += 1;
      q0 += 24;
      iq[jz] = static_cast<std::int32_t>(fw);
    } else {
      iq[jz] = static_cast<std::int32_t>(z);
    }
  }

  // The fraction times pi/2.
  double fw = std::scalbn(1.0, q0);
  for (int i = jz; i >= 0; i--) {
    q[i] = fw * static_cast<double>(iq[i]);
    fw *= twon24;
  }
  for (int i = jz; i >= 0; i--) {
    fw = 0.0;
    for (int k = 0; k <= jp && k <= jz - i; k++) fw += pio2_pieces[k] * q[i + k];
    fq[jz - i] = fw;
  }
  fw = 0.0;
  for (int i = jz; i >= 0; i--) fw += fq[i];
  y[0] = ih == 0 ? fw : -fw;
  fw = fq[0] - fw;
  for (int i = 1; i <= jz; i++) fw += fq[i];
  y[1] = ih == 0 ? fw : -fw;
  return n & 7;
}

// High words of n*pi/2 for n = 1..32: an argument near one of them loses many
// leading bits in the first subtraction and takes the longer reduction.
constexpr std::int32_t npio2_high[] = {
    0x3FF921FB, 0x400921FB, 0x4012D97C, 0x401921FB, 0x401F6A7A, 0x4022D97C, 0x4025FDBB, 0x402921FB,
    0x402C463A, 0x402F6A7A, 0x4031475C, 0x4032D97C, 0x40346B9C, 0x4035FDBB, 0x40378FDB, 0x403921FB,
    0x403AB41B, 0x403C463A, 0x403DD85A, 0x403F6A7A, 0x40407E4C, 0x4041475C, 0x4042106C, 0x4042D97C,
    0x4043A28C, 0x40446B9C, 0x404534AC, 0x4045FDBB, 0x4046C6CB, 0x40478FDB, 0x404858EB, 0x404921FB,
};

constexpr double invpio2 = from_words(0x3FE45F30, 0x6DC9C883);  // 2/pi
constexpr double pio2_1 = from_words(0x3FF921FB, 0x54400000);   // first 33 bits of pi/2
constexpr double pio2_1t = from_words(0x3DD0B461, 0x1A626331);  // pi/2 - pio2_1
constexpr double pio2_2 = from_words(0x3DD0B461, 0x1A600000);   // next 33 bits
constexpr double pio2_2t = from_words(0x3BA3198A, 0x2E037073);  // pi/2 - (pio2_1 + pio2_2)
constexpr double pio2_3 = from_words(0x3BA3198A, 0x2E000000);   // next 33 bits
constexpr double pio2_3t = from_words(0x397B839A, 0x252049C1);  // pi/2 - (pio2_1 + pio2_2 + pio2_3)

// x = n*pi/2 + y[0] + y[1]; returns n (its low bits only for huge x).
int reduce(double x, double* y) {
  const std::int32_t hx = high_word(x);
  const std::int32_t ix = hx & 0x7fffffff;
  if (ix <= 0x3fe921fb) {  // |x| <= pi/4
    y[0] = x;
    y[1] = 0;
    return 0;
  }
  if (ix < 0x4002d97c) {  // |x| < 3pi/4: n is +-1
    if (hx > 0) {
      double z = x - pio2_1;
      if (ix != 0x3ff921fb) {
        y[0] = z - pio2_1t;
        y[1] = (z - y[0]) - pio2_1t;
      } else {  // near pi/2: 33 more bits
        z -= pio2_2;
        y[0] = z - pio2_2t;
        y[1] = (z - y[0]) - pio2_2t;
      }
      return 1;
    }
    double z = x + pio2_1;
    if (ix != 0x3ff921fb) {
      y[0] = z + pio2_1t;
      y[1] = (z - y[0]) + pio2_1t;
    } else {
      z += pio2_2;
      y[0] = z + pio2_2t;
      y[1] = (z - y[0]) + pio2_2t;
    }
    return -1;
  }
  if (ix <= 0x413921fb) {  // |x| <= 2^19*(pi/2): subtract n*pi/2 in pieces
    double t = std::fabs(x);
    const int n = static_cast<int>(t * invpio2 + 0.5);
    const double fn = static_cast<double>(n);
    double r = t - fn * pio2_1;
    double w = fn * pio2_1t;  // first round, good to 85 bits
    if (n < 32 && ix != npio2_high[n - 1]) {
      y[0] = r - w;
    } else {
      const std::int32_t j = ix >> 20;
      y[0] = r - w;
      std::int32_t i = j - ((high_word(y[0]) >> 20) & 0x7ff);
      if (i > 16) {  // second round, good to 118 bits
        t = r;
        w = fn * pio2_2;
        r = t - w;
        w = fn * pio2_2t - ((t - r) - w);
        y[0] = r - w;
        i = j - ((high_word(y[0]) >> 20) & 0x7ff);
        if (i > 49) {  // third round, 151 bits
          t = r;
          w = fn * pio2_3;
          r = t - w;
          w = fn * pio2_3t - ((t - r) - w);
          y[0] = r - w;
        }
      }
    }
    y[1] = (r - y[0]) - w;
    if (hx < 0) {
      y[0] = -y[0];
      y[1] = -y[1];
      return -n;
    }
    return n;
  }
  if (ix >= 0x7ff00000) {  // infinity or NaN
    y[0] = y[1] = x - x;
    return 0;
  }
  // Large |x|: split it into three 24-bit pieces with a scale of 2^e0.
  const int e0 = (ix >> 20) - 1046;
  double z = from_words(static_cast<std::uint32_t>(ix - (e0 << 20)), low_word(x));
  double tx[3];
  for (int i = 0; i < 2; i++) {
    tx[i] = static_cast<double>(static_cast<std::int32_t>(z));
    z = (z - tx[i]) * two24;
  }
  tx[2] = z;
  int nx = 3;
  while (tx[nx - 1] == 0.0) nx--;
  const int n = reduce_large(tx, y, e0, nx);
  if (hx < 0) {
    y[0] = -y[0];
    y[1] = -y[1];
    return -n;
  }
  return n;
}

// sin(x + y) on [-pi/4, pi/4], y a tail of x (iy == 0 when there is none).
double kernel_sin(double x, double y, int iy) {
  constexpr double S1 = from_words(0xBFC55555, 0x55555549);
  constexpr double S2 = from_words(0x3F811111, 0x1110F8A6);
  constexpr double S3 = from_words(0xBF2A01A0, 0x19C161D5);
  constexpr double S4 = from_words(0x3EC71DE3, 0x57B1FE7D);
  constexpr double S5 = from_words(0xBE5AE5E6, 0x8A2B9CEB);
  constexpr double S6 = from_words(0x3DE5D93A, 0x5ACFD57C);
  const std::int32_t ix = high_word(x) & 0x7fffffff;
  if (ix < 0x3e400000) {  // |x| < 2^-27: sin x is x
    if (static_cast<int>(x) == 0) return x;
  }
  const double z = x * x;
  const double v = z * x;
  const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  if (iy == 0) return x + v * (S1 + z * r);
  return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) on [-pi/4, pi/4].
double kernel_cos(double x, double y) {
  constexpr double C1 = from_words(0x3FA55555, 0x5555554C);
  constexpr double C2 = from_words(0xBF56C16C, 0x16C15177);
  constexpr double C3 = from_words(0x3EFA01A0, 0x19CB1590);
  constexpr double C4 = from_words(0xBE927E4F, 0x809C52AD);
  constexpr double C5 = from_words(0x3E21EE9E, 0xBDB4B1C4);
  constexpr double C6 = from_words(0xBDA8FAE9, 0xBE8838D4);
  const std::int32_t ix = high_word(x) & 0x7fffffff;
  if (ix < 0x3e400000) {  // |x| < 2^-27: cos x is 1
    if (static_cast<int>(x) == 0) return 1.0;
  }
  const double z = x * x;
  const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  if (ix < 0x3FD33333) return 1.0 - (0.5 * z - (z * r - x * y));  // |x| < 0.3
  // Otherwise 1 - z/2 is formed as (1 - qx) - (z/2 - qx), qx near x^2/4, so
  // the first subtraction is exact.
  const double qx = ix > 0x3fe90000 ? 0.28125 : from_words(static_cast<std::uint32_t>(ix - 0x00200000), 0);
  const double hz = 0.5 * z - qx;
  const double a = 1.0 - qx;
  return a - (hz - (z * r - x * y));
}

// tan(x + y) on [-pi/4, pi/4] when iy is 1, -1/tan(x + y) when iy is -1.
double kernel_tan(double x, double y, int iy) {
  constexpr double T[] = {
      from_words(0x3FD55555, 0x55555563), from_words(0x3FC11111, 0x1110FE7A), from_words(0x3FABA1BA, 0x1BB341FE),
      from_words(0x3F9664F4, 0x8406D637), from_words(0x3F8226E3, 0xE96E8493), from_words(0x3F6D6D22, 0xC9560328),
      from_words(0x3F57DBC8, 0xFEE08315), from_words(0x3F4344D8, 0xF2F26501), from_words(0x3F3026F7, 0x1A8D1068),
      from_words(0x3F147E88, 0xA03792A6), from_words(0x3F12B80F, 0x32F0A7E9), from_words(0xBEF375CB, 0xDB605373),
      from_words(0x3EFB2A70, 0x74BF7AD4),
  };
  constexpr double pio4 = from_words(0x3FE921FB, 0x54442D18);
  constexpr double pio4lo = from_words(0x3C81A626, 0x33145C07);
  const std::int32_t hx = high_word(x);
  const std::int32_t ix = hx & 0x7fffffff;
  double z, w, v, s, r;
  if (ix < 0x3e300000) {  // |x| < 2^-28
    if (static_cast<int>(x) == 0) {
      if (((static_cast<std::uint32_t>(ix) | low_word(x)) | static_cast<std::uint32_t>(iy + 1)) == 0) {
        return 1.0 / std::fabs(x);
      }
      if (iy == 1) return x;
      // -1/(x + y), with the division's error compensated.
      z = w = x + y;
      z = with_low_word_zero(z);
      v = y - (z - x);
      const double a = -1.0 / w;
      const double t = with_low_word_zero(a);
      s = 1.0 + t * z;
      return t + a * (s + t * v);
    }
  }
  const bool big = ix >= 0x3FE59428;  // |x| >= 0.6744: use tan(pi/4 - x)
  if (big) {
    if (hx < 0) {
      x = -x;
      y = -y;
    }
    z = pio4 - x;
    w = pio4lo - y;
    x = z + w;
    y = 0.0;
  }
  z = x * x;
  w = z * z;
  // Odd and even terms in two chains.
  r = T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * (T[9] + w * T[11]))));
  v = z * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * (T[10] + w * T[12])))));
  s = z * x;
  r = y + z * (s * (r + v) + y);
  r += T[0] * s;
  w = x + r;
  if (big) {
    v = static_cast<double>(iy);
    return static_cast<double>(1 - ((hx >> 30) & 2)) * (v - 2.0 * (x - (w * w / (w + v) - r)));
  }
  if (iy == 1) return w;
  // -1/(x + r), with the division's error compensated.
  z = with_low_word_zero(w);
  v = r - (z - x);
  const double a = -1.0 / w;
  const double t = with_low_word_zero(a);
  s = 1.0 + t * z;
  return t + a * (s + t * v);
}

}  // namespace

double sin(double x) {
  const std::int32_t ix = high_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) return kernel_sin(x, 0.0, 0);
  if (ix >= 0x7ff00000) return x - x;
  double y[2];
  switch (reduce(x, y) & 3) {
    case 0: return kernel_sin(y[0], y[1], 1);
    case 1: return kernel_cos(y[0], y[1]);
    case 2: return -kernel_sin(y[0], y[1], 1);
    default: return -kernel_cos(y[0], y[1]);
  }
}

double cos(double x) {
  const std::int32_t ix = high_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) return kernel_cos(x, 0.0);
  if (ix >= 0x7ff00000) return x - x;
  double y[2];
  switch (reduce(x, y) & 3) {
    case 0: return kernel_cos(y[0], y[1]);
    case 1: return -kernel_sin(y[0], y[1], 1);
    case 2: return -kernel_cos(y[0], y[1]);
    default: return kernel_sin(y[0], y[1], 1);
  }
}

double tan(double x) {
  const std::int32_t ix = high_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) return kernel_tan(x, 0.0, 1);
  if (ix >= 0x7ff00000) return x - x;
  double y[2];
  const int n = reduce(x, y);
  return kernel_tan(y[0], y[1], 1 - ((n & 1) << 1));  // 1 for even n, -1 for odd
}

}  // namespace core_js::math_trig
