// BigInt arithmetic in any size (ECMAScript 6.1.6.2). Values that fit 128 bits
// are computed with 128-bit machine arithmetic and go to limbs only when a result
// overflows; limbs are 64 bits wide, with schoolbook multiplication below
// KARATSUBA_LIMBS limbs and Karatsuba above, and Knuth's algorithm D for division.
#include "core_js/values/bigint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core_base/text.h"

namespace core_js::bigint {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;
using Limbs = std::vector<u64>;
using binops::BinOp;

constexpr i128 I128_MAX = static_cast<i128>(~u128{0} >> 1);
constexpr i128 I128_MIN = -I128_MAX - 1;
constexpr std::size_t KARATSUBA_LIMBS = 40;

// Limbs are stored lowest first, and a magnitude has no zero limb at the top; zero is the empty
// list. cmp_mag, bit_length and fits_i128 rely on this form, so whatever builds limbs trims them
// before handing them on.
void trim(Limbs& m) {
  while (!m.empty() && m.back() == 0) m.pop_back();
}

// Needs a trimmed magnitude, because __builtin_clzll is undefined for 0. For the limbs {0, 1},
// which are 2^64, it gives 64 + (64 - 63) = 65.
u64 bit_length(const Limbs& m) {
  return m.empty() ? 0 : (m.size() - 1) * 64 + (64 - static_cast<u64>(__builtin_clzll(m.back())));
}

// Negating in unsigned arithmetic keeps I128_MIN defined: its magnitude 2^127 has no i128 form,
// but fits u128.
u128 magnitude_of(i128 v) { return v < 0 ? u128{0} - static_cast<u128>(v) : static_cast<u128>(v); }

Big from_i128(i128 v) {
  Big b;
  b.negative = v < 0;
  const u128 m = magnitude_of(v);
  if (m != 0) b.mag.push_back(static_cast<u64>(m));
  if ((m >> 64) != 0) b.mag.push_back(static_cast<u64>(m >> 64));
  return b;
}

// The range is not symmetric: a magnitude of 2^127 fits when negative, as I128_MIN, and not when
// positive. More than two limbs can never fit, given that the magnitude is trimmed.
std::optional<i128> fits_i128(const Big& b) {
  if (b.mag.size() > 2) return std::nullopt;
  u128 m = 0;
  if (!b.mag.empty()) m = b.mag[0];
  if (b.mag.size() == 2) m |= static_cast<u128>(b.mag[1]) << 64;
  if (!b.negative) {
    if (m > static_cast<u128>(I128_MAX)) return std::nullopt;
    return static_cast<i128>(m);
  }
  if (m > static_cast<u128>(I128_MAX) + 1) return std::nullopt;
  // The subtraction wraps in u128, so a magnitude of 2^127 turns into I128_MIN without a signed
  // overflow.
  return static_cast<i128>(u128{0} - m);
}

// Trims before it sets the sign, so a zero result is never negative. compare() looks at the signs
// first and would otherwise order -0 below 0.
Big signed_big(bool negative, Limbs mag) {
  trim(mag);
  Big b;
  b.negative = negative && !mag.empty();
  b.mag = std::move(mag);
  return b;
}

// The value, or the size error past MAX_BITS.
Result finish(Big b) {
  if (bit_length(b.mag) > MAX_BITS) return std::unexpected(MAX_SIZE_MESSAGE);
  return make(std::move(b));
}

// ---- magnitudes ----

int cmp_mag(const Limbs& a, const Limbs& b) {
  // With both operands trimmed, the one with more limbs is larger; limbs are compared only at
  // equal length, from the top down.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Limbs add_mag(const Limbs& a, const Limbs& b) {
  const Limbs& l = a.size() >= b.size() ? a : b;
  const Limbs& s = a.size() >= b.size() ? b : a;
  Limbs r(l.size() + 1);
  u64 carry = 0;
  for (std::size_t i = 0; i < l.size(); ++i) {
    // Two limbs and a carry of at most 1 stay far below 2^128, so the high half of t is exactly
    // the next carry.
    const u128 t = static_cast<u128>(l[i]) + (i < s.size() ? s[i] : 0) + carry;
    r[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  r[l.size()] = carry;
  trim(r);
  return r;
}

// a - b for a >= b.
Limbs sub_mag(const Limbs& a, const Limbs& b) {
  Limbs r(a.size());
  u64 borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // When the limb of a is too small, the u128 difference wraps and its high half becomes
    // nonzero, which signals the borrow. With a >= b no borrow is left after the top limb.
    const u128 t = static_cast<u128>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    r[i] = static_cast<u64>(t);
    borrow = (t >> 64) != 0 ? 1 : 0;
  }
  trim(r);
  return r;
}

// r[0 .. na + nb) += a * b, r zeroed by the caller where nothing was added yet.
void mul_schoolbook(const u64* a, std::size_t na, const u64* b, std::size_t nb, u64* r) {
  for (std::size_t i = 0; i < na; ++i) {
    const u64 ai = a[i];
    if (ai == 0) continue;
    u64 carry = 0;
    for (std::size_t j = 0; j < nb; ++j) {
      // The sum cannot overflow: with B = 2^64, the largest case is (B-1)^2 + 2(B-1) = B^2 - 1.
      const u128 t = static_cast<u128>(ai) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    for (std::size_t k = i + nb; carry != 0; ++k) {
      const u128 t = static_cast<u128>(r[k]) + carry;
      r[k] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
  }
}

// Both bounds are clamped, so a range past the end gives a shorter or empty piece. The result is
// trimmed because a piece cut from the middle of a number may have zeros at its top.
Limbs slice(const Limbs& m, std::size_t from, std::size_t to) {
  from = std::min(from, m.size());
  to = std::min(to, m.size());
  Limbs r(m.begin() + static_cast<std::ptrdiff_t>(from), m.begin() + static_cast<std::ptrdiff_t>(to));
  trim(r);
  return r;
}

// r += x * 2^(64 * shift); r is long enough.
void add_at(Limbs& r, const Limbs& x, std::size_t shift) {
  u64 carry = 0;
  std::size_t i = 0;
  for (; i < x.size(); ++i) {
    const u128 t = static_cast<u128>(r[shift + i]) + x[i] + carry;
    r[shift + i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  // The carry can run on past the end of x. It stops inside r because the caller sized r for the
  // full sum.
  for (std::size_t k = shift + i; carry != 0; ++k) {
    const u128 t = static_cast<u128>(r[k]) + carry;
    r[k] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
}

Limbs mul_mag(const Limbs& a, const Limbs& b);

// Karatsuba on operands of similar length: with a = a1 B^h + a0 and b = b1 B^h + b0,
// a b = z2 B^2h + (z1 - z2 - z0) B^h + z0 where z1 = (a0 + a1)(b0 + b1).
Limbs mul_karatsuba(const Limbs& a, const Limbs& b) {
  // h is half of the longer operand. mul_mag calls this only when the longer is less than twice
  // the shorter, so the shorter has more than h limbs and both high halves are non-empty: 50 by 41
  // limbs gives h = 25 and high halves of 25 and 16.
  const std::size_t h = std::max(a.size(), b.size()) / 2;
  const Limbs a0 = slice(a, 0, h), a1 = slice(a, h, a.size());
  const Limbs b0 = slice(b, 0, h), b1 = slice(b, h, b.size());
  const Limbs z0 = mul_mag(a0, b0);
  const Limbs z2 = mul_mag(a1, b1);
  // Neither subtraction can go below zero, as sub_mag requires: the product of the sums is z2 + z0
  // plus the two cross products a0 b1 and a1 b0, and those remain as z1.
  const Limbs z1 = sub_mag(sub_mag(mul_mag(add_mag(a0, a1), add_mag(b0, b1)), z0), z2);
  Limbs r(a.size() + b.size() + 1);
  add_at(r, z0, 0);
  add_at(r, z1, h);
  add_at(r, z2, 2 * h);
  trim(r);
  return r;
}

Limbs mul_mag(const Limbs& a, const Limbs& b) {
  if (a.empty() || b.empty()) return {};
  const Limbs& l = a.size() >= b.size() ? a : b;
  const Limbs& s = a.size() >= b.size() ? b : a;
  // The shorter operand decides the method, since Karatsuba gains nothing when one side is small.
  if (s.size() < KARATSUBA_LIMBS) {
    Limbs r(l.size() + s.size());
    mul_schoolbook(l.data(), l.size(), s.data(), s.size(), r.data());
    trim(r);
    return r;
  }
  if (l.size() < 2 * s.size()) return mul_karatsuba(l, s);
  // Unbalanced: the longer operand in pieces as long as the shorter one.
  Limbs r(l.size() + s.size() + 1);
  // For 100 by 45 limbs the pieces have 45, 45 and 10 limbs. Each product is added at the position
  // of its piece; the full pieces go to Karatsuba and the last one, below the threshold, to the
  // schoolbook loop.
  for (std::size_t at = 0; at < l.size(); at += s.size()) add_at(r, mul_mag(slice(l, at, at + s.size()), s), at);
  trim(r);
  return r;
}

// A shift by 70 moves the limbs up by 1 and the bits by 6. The extra limb at the top takes the
// bits pushed out of the highest one, and trim drops it when it stays zero.
Limbs shl_mag(const Limbs& m, u64 n) {
  if (m.empty()) return {};
  const std::size_t limbs = n / 64;
  const unsigned bits = n % 64;
  Limbs r(m.size() + limbs + 1);
  for (std::size_t i = 0; i < m.size(); ++i) {
    // The OR keeps the high bits that the previous round left in this limb.
    r[i + limbs] |= m[i] << bits;
    // With bits == 0 the shift would be by 64, which is undefined for a 64-bit word, so the step
    // is skipped. shr_mag and the division guard their shifts in the same way.
    if (bits != 0) r[i + limbs + 1] = m[i] >> (64 - bits);
  }
  trim(r);
  return r;
}

// The magnitude shifted right by n bits (truncated), and whether a bit set was shifted out.
Limbs shr_mag(const Limbs& m, u64 n, bool* lost = nullptr) {
  const u64 limbs = n / 64;
  const unsigned bits = n % 64;
  // This runs before the early return below, so a shift that drops the whole magnitude still
  // reports its lost bits. shift_right needs them to floor and to_double to round.
  if (lost) {
    bool any = false;
    for (u64 i = 0; i < std::min<u64>(limbs, m.size()) && !any; ++i) any = m[i] != 0;
    if (!any && bits != 0 && limbs < m.size()) any = (m[limbs] & ((u64{1} << bits) - 1)) != 0;
    *lost = any;
  }
  if (limbs >= m.size()) return {};
  Limbs r(m.size() - limbs);
  for (std::size_t i = 0; i < r.size(); ++i) {
    r[i] = m[i + limbs] >> bits;
    if (bits != 0 && i + limbs + 1 < m.size()) r[i] |= m[i + limbs + 1] << (64 - bits);
  }
  trim(r);
  return r;
}

// (hi:lo) / d with hi < d: the quotient, and the remainder in `rem`.
inline u64 div_2by1(u64 hi, u64 lo, u64 d, u64& rem) {
#if defined(__x86_64__)
  // divq divides a 128-bit value by a 64-bit one and raises a divide error when the quotient does
  // not fit 64 bits. That is why hi < d is a precondition.
  u64 q;
  asm("divq %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(d));
  return q;
#else
  const u128 n = (static_cast<u128>(hi) << 64) | lo;
  rem = static_cast<u64>(n % d);
  return static_cast<u64>(n / d);
#endif
}

// m / d in place; the remainder is returned.
u64 div_small_in_place(Limbs& m, u64 d) {
  u64 rem = 0;
  // Long division from the top limb down. Each remainder is below d and becomes the next high
  // word, which meets the hi < d condition of div_2by1; the first high word is 0.
  for (std::size_t i = m.size(); i-- > 0;) m[i] = div_2by1(rem, m[i], d, rem);
  trim(m);
  return rem;
}

// m = m * f + add.
void mul_add_small(Limbs& m, u64 f, u64 add) {
  // The addend enters as the initial carry, so one pass both multiplies and adds. An empty m,
  // which is zero, becomes just the addend, or stays empty when that is 0.
  u64 carry = add;
  for (u64& limb : m) {
    const u128 t = static_cast<u128>(limb) * f + carry;
    limb = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  if (carry != 0) m.push_back(carry);
}

// Knuth's algorithm D (TAOCP 4.3.1): u = q v + r with 0 <= r < v; v is not zero.
void divmod_mag(const Limbs& u, const Limbs& v, Limbs* q, Limbs* r) {
  // A smaller dividend is its own remainder. Returning here also guarantees that u has at least as
  // many limbs as v, so m below cannot wrap.
  if (cmp_mag(u, v) < 0) {
    if (q) q->clear();
    if (r) *r = u;
    return;
  }
  // One-limb divisors are handled apart because the general loop reads the second highest divisor
  // limb, vn[n - 2].
  if (v.size() == 1) {
    Limbs quot = u;
    const u64 rem = div_small_in_place(quot, v[0]);
    if (q) *q = std::move(quot);
    if (r) *r = rem == 0 ? Limbs{} : Limbs{rem};
    return;
  }
  const std::size_t n = v.size(), m = u.size() - n;
  // Shifting both operands left by s leaves the quotient as it is and multiplies the remainder by
  // 2^s, which the final loop undoes. The high bit in the top divisor limb keeps the quotient
  // estimate close to the true digit.
  const unsigned s = static_cast<unsigned>(__builtin_clzll(v.back()));
  // Normalise so that the divisor's top limb has its high bit set.
  Limbs vn(n), un(u.size() + 1);
  for (std::size_t i = n; i-- > 0;) vn[i] = (v[i] << s) | (s != 0 && i > 0 ? v[i - 1] >> (64 - s) : 0);
  // The dividend gets one limb more than u for the bits shifted out of its top, or 0. The first
  // round of the loop below reads it as un[m + n].
  un[u.size()] = s != 0 ? u.back() >> (64 - s) : 0;
  for (std::size_t i = u.size(); i-- > 0;) un[i] = (u[i] << s) | (s != 0 && i > 0 ? u[i - 1] >> (64 - s) : 0);
  Limbs quot(m + 1);
  const u64 vtop = vn[n - 1], vnext = vn[n - 2];
  for (std::size_t j = m + 1; j-- > 0;) {
    // Estimate the quotient digit from the top two limbs, then correct it.
    u128 qhat, rhat;
    // div_2by1 needs its high word below the divisor, so the case of a high word that reaches vtop
    // is divided in 128 bits. Its estimate can be 2^64 or more, and the loop below brings it back
    // under 2^64.
    if (un[j + n] >= vtop) {
      const u128 num = (static_cast<u128>(un[j + n]) << 64) | un[j + n - 1];
      qhat = num / vtop;
      rhat = num % vtop;
    } else {
      u64 rem;
      qhat = div_2by1(un[j + n], un[j + n - 1], vtop, rem);
      rhat = rem;
    }
    // Compares the estimate with one more limb of each operand and lowers it while it is too
    // large. The first test also stops qhat * vnext from being evaluated while qhat needs more
    // than 64 bits. Once rhat reaches 2^64 the second test can no longer hold, and rhat << 64
    // would lose bits, so the loop ends.
    while ((qhat >> 64) != 0 || qhat * vnext > ((rhat << 64) | un[j + n - 2])) {
      --qhat;
      rhat += vtop;
      if ((rhat >> 64) != 0) break;
    }
    // Multiply and subtract.
    u64 carry = 0, borrow = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const u128 p = qhat * vn[i] + carry;
      carry = static_cast<u64>(p >> 64);
      const u128 t = static_cast<u128>(un[i + j]) - static_cast<u64>(p) - borrow;
      un[i + j] = static_cast<u64>(t);
      borrow = (t >> 64) != 0 ? 1 : 0;
    }
    const u128 t = static_cast<u128>(un[j + n]) - carry - borrow;
    un[j + n] = static_cast<u64>(t);
    // A wrapped top limb means that more was subtracted than was there.
    if ((t >> 64) != 0) {
      // The estimate was one too large: add the divisor back.
      --qhat;
      u64 c = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const u128 sum = static_cast<u128>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<u64>(sum);
        c = static_cast<u64>(sum >> 64);
      }
      // The carry out of the addition cancels the borrow in the top limb, so the overflow past 64
      // bits is intended.
      un[j + n] += c;
    }
    quot[j] = static_cast<u64>(qhat);
  }
  if (q) {
    trim(quot);
    *q = std::move(quot);
  }
  if (r) {
    Limbs rem(n);
    // Shifts the remainder back down by s. un has more than n limbs, so un[i + 1] exists for the
    // last i as well.
    for (std::size_t i = 0; i < n; ++i) rem[i] = (un[i] >> s) | (s != 0 ? un[i + 1] << (64 - s) : 0);
    trim(rem);
    *r = std::move(rem);
  }
}

// ---- signed operations on Big ----

Big add_big(const Big& a, const Big& b) {
  // Equal signs add the magnitudes and keep the sign. Otherwise the smaller magnitude is taken
  // from the larger, whose sign wins: 3 + -5 gives -(5 - 3) = -2. The order of the arguments
  // matters, because sub_mag needs a >= b.
  if (a.negative == b.negative) return signed_big(a.negative, add_mag(a.mag, b.mag));
  const int c = cmp_mag(a.mag, b.mag);
  if (c == 0) return {};
  return c > 0 ? signed_big(a.negative, sub_mag(a.mag, b.mag)) : signed_big(b.negative, sub_mag(b.mag, a.mag));
}

// Zero keeps a non-negative sign, as in signed_big.
Big negated(Big b) {
  b.negative = !b.negative && !b.mag.empty();
  return b;
}

// The two's-complement form in `width` limbs (wide enough for the value and its sign).
Limbs twos(const Big& b, std::size_t width) {
  Limbs r(width, 0);
  std::copy(b.mag.begin(), b.mag.end(), r.begin());
  if (!b.negative) return r;
  // Inverts all limbs and adds 1. The carry goes on only while a limb wraps to 0, so the loop
  // stops at the first limb that does not.
  for (u64& x : r) x = ~x;
  for (u64& x : r)
    if (++x != 0) break;
  return r;
}

// The inverse of twos: the top bit of the last limb is the sign, and a negative form is inverted
// and incremented to get its magnitude.
Big from_twos(Limbs r) {
  const bool negative = !r.empty() && (r.back() >> 63) != 0;
  if (negative) {
    for (u64& x : r) x = ~x;
    for (u64& x : r)
      if (++x != 0) break;
  }
  return signed_big(negative, std::move(r));
}

Big bitwise(BinOp::Code op, const Big& a, const Big& b) {
  // The extra limb holds nothing but sign bits, so a magnitude with its top bit set is not read
  // back as negative. For -1 & 5 the limbs are {all ones, all ones} and {5, 0}, which gives {5,
  // 0}, or 5.
  const std::size_t width = std::max(a.mag.size(), b.mag.size()) + 1;
  Limbs x = twos(a, width);
  const Limbs y = twos(b, width);
  for (std::size_t i = 0; i < width; ++i) {
    if (op == BinOp::BitAnd) x[i] &= y[i];
    else if (op == BinOp::BitOr) x[i] |= y[i];
    else x[i] ^= y[i];
  }
  return from_twos(std::move(x));
}

// a * 2^n, n >= 0.
Result shift_left(const Big& a, u64 n) {
  // Zero comes before the size test, since 0 shifted by a huge count is still 0. The test on n
  // then keeps shl_mag from allocating limbs for a result that would be refused.
  if (a.is_zero()) return make({});
  if (n > MAX_BITS) return std::unexpected(MAX_SIZE_MESSAGE);
  return finish(signed_big(a.negative, shl_mag(a.mag, n)));
}

// floor(a / 2^n), n >= 0.
Big shift_right(const Big& a, u64 n) {
  bool lost = false;
  Limbs q = shr_mag(a.mag, n, &lost);
  // Truncating a negative value rounds it towards zero, so a lost bit has to move it one further
  // down. For -5 >> 1 the magnitude 5 becomes 2 with a bit lost, then 3, and the result is -3. A
  // negative value shifted out completely gives -1.
  if (a.negative && lost) q = add_mag(q, Limbs{1});
  return signed_big(a.negative, std::move(q));
}

// The shift count of a BigInt operand: its value clamped to +-(MAX_BITS + 1), beyond
// which every shift gives the same result or the size error.
std::int64_t shift_count(const Big& b) {
  constexpr u64 CLAMP = MAX_BITS + 1;
  const u64 m = b.mag.size() > 1 ? CLAMP : (b.mag.empty() ? 0 : std::min<u64>(b.mag[0], CLAMP));
  return b.negative ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m);
}

Result shift(const Big& a, std::int64_t n) {
  if (n >= 0) return shift_left(a, static_cast<u64>(n));
  return make(shift_right(a, static_cast<u64>(-n)));
}

Result power(const Big& base, const Big& exponent) {
  if (exponent.negative) return std::unexpected(Error("Exponent must be non-negative"));
  // The exponent 0 is tested before the base, so 0 ** 0 is 1. Bases 0, 1 and -1 are settled before
  // the size limits, because their powers stay small for an exponent of any size.
  if (exponent.is_zero()) return make(from_i128(1));
  if (base.is_zero()) return make({});
  const bool odd = (exponent.mag[0] & 1) != 0;
  if (base.mag.size() == 1 && base.mag[0] == 1) return make(from_i128(base.negative && odd ? -1 : 1));
  // |base| >= 2: the result has at least exponent * (bits(base) - 1) + 1 bits.
  const u64 base_bits = bit_length(base.mag);
  if (exponent.mag.size() > 1 || exponent.mag[0] > MAX_BITS) return std::unexpected(MAX_SIZE_MESSAGE);
  const u64 e = exponent.mag[0];
  // Refuses results that must be too long before any multiplication is done. For 3 ** e this
  // assumes 1 bit per factor, a lower bound, so the loop below still checks the real length.
  if ((base_bits - 1) * e >= MAX_BITS) return std::unexpected(MAX_SIZE_MESSAGE);
  // A power of two is a shift.
  bool power_of_two = base.mag.back() == (u64{1} << ((base_bits - 1) % 64));
  for (std::size_t i = 0; power_of_two && i + 1 < base.mag.size(); ++i) power_of_two = base.mag[i] == 0;
  if (power_of_two) {
    Limbs one{1};
    return finish(signed_big(base.negative && odd, shl_mag(one, (base_bits - 1) * e)));
  }
  // Left to right: every intermediate value is at most the result.
  Limbs acc{1};
  // The exponent is read from its highest set bit: square for each bit, then multiply by the base
  // where the bit is 1. For e = 5, binary 101, acc goes base, base^2, base^4, base^5. e is not 0
  // here, which __builtin_clzll requires.
  for (int bit = 63 - __builtin_clzll(e); bit >= 0; --bit) {
    acc = mul_mag(acc, acc);
    if (((e >> bit) & 1) != 0) acc = mul_mag(acc, base.mag);
    if (bit_length(acc) > MAX_BITS) return std::unexpected(MAX_SIZE_MESSAGE);
  }
  return finish(signed_big(base.negative && odd, std::move(acc)));
}

Result big_arithmetic(BinOp::Code op, const Big& a, const Big& b) {
  switch (op) {
    case BinOp::Add:
      return finish(add_big(a, b));
    case BinOp::Sub:
      return finish(add_big(a, negated(b)));
    case BinOp::Mul:
      // A product of nonzero factors has at least the sum of their bit lengths less one, so a sum
      // above MAX_BITS + 1 is certain to be too long, and the costly multiplication is avoided.
      if (bit_length(a.mag) + bit_length(b.mag) > MAX_BITS + 1) return std::unexpected(MAX_SIZE_MESSAGE);
      return finish(signed_big(a.negative != b.negative, mul_mag(a.mag, b.mag)));
    case BinOp::Div:
    case BinOp::Rem: {
      if (b.is_zero()) return std::unexpected(Error("Division by zero"));
      Limbs q, r;
      divmod_mag(a.mag, b.mag, op == BinOp::Div ? &q : nullptr, op == BinOp::Rem ? &r : nullptr);
      // The magnitudes are divided, so the quotient truncates towards zero and the remainder takes
      // the sign of the dividend: -7 / 2 is -3 and -7 % 2 is -1.
      if (op == BinOp::Div) return make(signed_big(a.negative != b.negative, std::move(q)));
      return make(signed_big(a.negative, std::move(r)));
    }
    case BinOp::Pow:
      return power(a, b);
    case BinOp::BitAnd:
    case BinOp::BitOr:
    case BinOp::BitXor:
      return make(bitwise(op, a, b));
    case BinOp::Shl:
      return shift(a, shift_count(b));
    case BinOp::Shr:
      // A right shift is a left shift by the negated count, so a negative count turns either
      // operator into the other.
      return shift(a, -shift_count(b));
    default:
      return std::unexpected(Error("not a BigInt operator"));
  }
}

// The 128-bit fast path: nothing when the result does not fit (or is an error,
// which the general path reports).
std::optional<i128> small_arithmetic(BinOp::Code op, i128 a, i128 b) {
  i128 r;
  switch (op) {
    case BinOp::Add:
      if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
      return r;
    case BinOp::Sub:
      if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
      return r;
    case BinOp::Mul:
      if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
      return r;
    case BinOp::Div:
      // I128_MIN / -1 is 2^127, which does not fit; the general path produces it as a wide value.
      if (b == 0 || (a == I128_MIN && b == -1)) return std::nullopt;
      return a / b;
    case BinOp::Rem:
      if (b == 0) return std::nullopt;
      // Any value % -1 is 0. It is answered here because I128_MIN % -1 overflows in machine
      // arithmetic.
      if (b == -1) return 0;
      return a % b;
    case BinOp::Pow: {
      if (b < 0) return std::nullopt;
      // Beyond an exponent of 127, any base of magnitude 2 or more exceeds 128 bits, so only 0, 1
      // and -1 have a small result.
      if (b > 127) {
        if (a == 0 || a == 1) return a;
        if (a == -1) return (b & 1) != 0 ? -1 : 1;
        return std::nullopt;
      }
      i128 result = 1, base = a;
      for (auto e = static_cast<unsigned>(b); e != 0; e >>= 1) {
        if ((e & 1u) != 0 && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
        // The base is squared only while higher exponent bits remain. A square after the last bit
        // would go unused, yet could overflow and reject a result that fits.
        if (e > 1 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
      }
      return result;
    }
    case BinOp::BitAnd:
      return a & b;
    case BinOp::BitOr:
      return a | b;
    case BinOp::BitXor:
      return a ^ b;
    case BinOp::Shl:
    case BinOp::Shr: {
      // a << n is a >> -n; right shifts floor (arithmetic shift), left shifts must not overflow.
      if (b == I128_MIN) return std::nullopt;
      const i128 n = op == BinOp::Shl ? b : -b;
      // A right shift by more than 127 would be undefined, so it gives the value it tends to: -1
      // for negative a, 0 otherwise.
      if (n <= 0) return n < -127 ? (a < 0 ? -1 : 0) : a >> static_cast<int>(-n);
      if (n > 126) return a == 0 ? std::optional<i128>(0) : std::nullopt;
      const int s = static_cast<int>(n);
      r = static_cast<i128>(static_cast<u128>(a) << s);
      // Shifting back has to restore a; if it does not, value bits or the sign were lost on the
      // left.
      if ((r >> s) != a) return std::nullopt;
      return r;
    }
    default:
      return std::nullopt;
  }
}

void append_small_decimal(std::string& out, i128 v) {
  u128 mag = magnitude_of(v);
  char buf[48];
  int n = 0;
  // The loop body runs at least once, so 0 is written as a digit. The largest magnitude, 2^127,
  // has 39 digits and fits the buffer.
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  } while (mag != 0);
  if (v < 0) out.push_back('-');
  while (n > 0) out.push_back(buf[--n]);
}

constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any accepted radix, so the caller's range test rejects the character.
  return 99;
}

// The largest power of `radix` that fits 64 bits, and its exponent.
std::pair<u64, unsigned> chunk_of(unsigned radix) {
  u64 p = radix;
  unsigned k = 1;
  // Dividing the limit, rather than testing the product, keeps the check itself from overflowing.
  while (p <= UINT64_MAX / radix) {
    p *= radix;
    ++k;
  }
  return {p, k};
}

}  // namespace

// ---------------------------------------------------------------------------

Value make(Big b) {
  // Picks the 128-bit form whenever the value fits it. is_zero relies on that, as it takes a wide
  // value to be nonzero, and low_u64 relies on a wide value having limbs.
  if (auto v = fits_i128(b)) return Value::bigint(*v);
  return Value::bigint_wide(std::move(b));
}

Big of(const Value& v) {
  if (v.bigint_is_wide()) return v.bigint_wide();
  return from_i128(v.bigint_value());
}

std::optional<__int128> small(const Value& v) {
  if (v.bigint_is_wide()) return std::nullopt;
  return v.bigint_value();
}

Value from_integral_double(double d) {
  // NaN and the infinities give 0 here; compare_number deals with them before it calls this
  // function.
  if (d == 0 || !std::isfinite(d)) return Value::bigint(0);
  // 1.7e38 lies just below 2^127, so the cast is in range.
  if (std::fabs(d) < 1.7e38) return Value::bigint(static_cast<i128>(d));
  int e = 0;
  const double m = std::frexp(std::fabs(d), &e);  // |d| = m 2^e, 0.5 <= m < 1
  // Scaling by 2^53 makes the whole significand an integer, so nothing is rounded. |d| is at least
  // 1.7e38 here, which makes e at least 127 and the shift e - 53 positive.
  const auto mantissa = static_cast<u64>(std::ldexp(m, 53));
  Limbs mag = shl_mag(Limbs{mantissa}, static_cast<u64>(e - 53));
  return make(signed_big(d < 0, std::move(mag)));
}

bool is_arithmetic(BinOp op) {
  switch (op.code()) {
    case BinOp::Add:
    case BinOp::Sub:
    case BinOp::Mul:
    case BinOp::Div:
    case BinOp::Rem:
    case BinOp::Pow:
    case BinOp::BitAnd:
    case BinOp::BitOr:
    case BinOp::BitXor:
    case BinOp::Shl:
    case BinOp::Shr:
      return true;
    default:
      return false;
  }
}

Result arithmetic(BinOp op, const Value& a, const Value& b) {
  if (!a.bigint_is_wide() && !b.bigint_is_wide()) {
    // An empty result means either overflow or an error, so both cases run again on limbs, where
    // the error message is produced.
    if (auto r = small_arithmetic(op.code(), a.bigint_value(), b.bigint_value())) return Value::bigint(*r);
  }
  return big_arithmetic(op.code(), of(a), of(b));
}

Value negate(const Value& v) {
  // -I128_MIN does not fit 128 bits, so that one value takes the limb path and becomes wide.
  if (auto s = small(v); s && *s != I128_MIN) return Value::bigint(-*s);
  return make(negated(of(v)));
}

Value bit_not(const Value& v) {
  if (auto s = small(v)) return Value::bigint(~*s);
  // ~a = -a - 1
  return make(add_big(negated(of(v)), from_i128(-1)));
}

int compare(const Value& a, const Value& b) {
  const auto sa = small(a), sb = small(b);
  if (sa && sb) return *sa < *sb ? -1 : (*sa > *sb ? 1 : 0);
  const Big x = of(a), y = of(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  const int c = cmp_mag(x.mag, y.mag);
  // Between two negative values the larger magnitude is the smaller number.
  return x.negative ? -c : c;
}

std::optional<int> compare_number(const Value& a, double x) {
  if (std::isnan(x)) return std::nullopt;
  if (std::isinf(x)) return x > 0 ? -1 : 1;
  // Comparing with floor(x) keeps the test exact, with no rounding of a to double. For a = 5 and x
  // = 5.5 the floor is 5 and c is 0, so the fraction decides and the result is -1. For a = -5 and
  // x = -5.5 the floor is -6, so a is above.
  const double whole = std::floor(x);
  const int c = compare(a, from_integral_double(whole));
  // a is an integer: above floor(x) means above x; at or below it, below x when x has a fraction.
  if (c > 0) return 1;
  if (whole != x) return -1;
  return c;
}

bool equals(const Value& a, const Value& b) { return compare(a, b) == 0; }

bool is_zero(const Value& v) { return !v.bigint_is_wide() && v.bigint_value() == 0; }

double to_double(const Value& v) {
  if (auto s = small(v)) {
    const u128 m = magnitude_of(*s);
    // Up to 64 bits a single conversion rounds correctly. A larger magnitude continues below, so
    // its length is at least 65 bits and the shift is positive.
    if ((m >> 64) == 0) {
      const double d = static_cast<double>(static_cast<u64>(m));
      return *s < 0 ? -d : d;
    }
  }
  const Big b = of(v);
  const u64 bits = bit_length(b.mag);
  // A value of more than 1024 bits is at least 2^1024, beyond the largest finite double.
  if (bits > 1024) return b.negative ? -HUGE_VAL : HUGE_VAL;
  // The top 64 bits, with every lower bit folded into the lowest one: rounding that
  // word to 53 bits rounds the whole value (the folded bit only breaks ties).
  const u64 shift = bits - 64;
  bool lost = false;
  const Limbs top = shr_mag(b.mag, shift, &lost);
  const u64 word = top.empty() ? 0 : top[0];
  const double d = std::ldexp(static_cast<double>(word | (lost ? 1 : 0)), static_cast<int>(shift));
  return b.negative ? -d : d;
}

std::uint64_t low_u64(const Value& v) {
  // Gives the value modulo 2^64 in both branches, so -1 becomes 2^64 - 1. For a wide negative
  // value, negating the lowest limb is enough, since higher limbs do not affect the low 64 bits.
  if (auto s = small(v)) return static_cast<u64>(static_cast<u128>(*s));
  const Big b = of(v);
  const u64 low = b.mag[0];
  return b.negative ? u64{0} - low : low;
}

Result as_uint_n(std::uint64_t bits, const Value& v) {
  if (bits == 0) return Value::bigint(0);
  const Big b = of(v);
  // A non-negative value that already fits is returned before the size test, so a huge bit count
  // is an error only when the value would really have to wrap.
  if (!b.negative && bit_length(b.mag) <= bits) return v;
  if (bits > MAX_BITS) return std::unexpected(MAX_SIZE_MESSAGE);
  const std::size_t width = static_cast<std::size_t>((bits + 63) / 64);
  // The form is made wide enough for the value and its sign first, and then cut to the wanted
  // width. For 8 bits of -1, two limbs of ones are cut to one and masked with 255, which gives
  // 255.
  Limbs r = twos(b, std::max(width, b.mag.size() + 1));
  r.resize(width);
  if (bits % 64 != 0) r.back() &= (u64{1} << (bits % 64)) - 1;
  return make(signed_big(false, std::move(r)));
}

Result as_int_n(std::uint64_t bits, const Value& v) {
  if (bits == 0) return Value::bigint(0);
  const Big b = of(v);
  // Values in [-2^(bits-1), 2^(bits-1)) are their own result.
  const u64 len = bit_length(b.mag);
  // The second test admits the lowest value, -2^(bits-1), whose magnitude has as many bits as the
  // width. For 8 bits, -128 passes because 127 has 7 bits; -129 does not, because 128 has 8.
  if (len < bits || (b.negative && len == bits && bit_length(sub_mag(b.mag, Limbs{1})) < bits)) return v;
  auto u = as_uint_n(bits, v);
  if (!u) return u;
  Big x = of(*u);
  if (bit_length(x.mag) < bits) return u;
  // The top bit is set: subtract 2^bits.
  Limbs one{1};
  // For 8 bits and the value 200, the top bit is set and the result is -(256 - 200) = -56.
  return make(signed_big(true, sub_mag(shl_mag(one, bits), x.mag)));
}

std::string to_string(const Value& v, unsigned radix) {
  std::string out;
  if (radix == 10) {
    append_decimal(out, v);
    return out;
  }
  if (radix < 2 || radix > 36) radix = 10;
  Big b = of(v);
  if (b.is_zero()) return "0";
  // With a radix that is a power of two, each digit is a fixed group of bits, 4 for radix 16, and
  // is read from the limbs without division. Both branches produce the lowest digit first, hence
  // the reversal at the end.
  if ((radix & (radix - 1)) == 0) {
    const unsigned width = static_cast<unsigned>(__builtin_ctz(radix));
    const u64 bits = bit_length(b.mag);
    for (u64 at = 0; at < bits; at += width) {
      unsigned d = 0;
      for (unsigned k = 0; k < width && at + k < bits; ++k)
        d |= static_cast<unsigned>((b.mag[(at + k) / 64] >> ((at + k) % 64)) & 1) << k;
      out.push_back(DIGITS[d]);
    }
  } else {
    const auto [chunk, per_chunk] = chunk_of(radix);
    Limbs m = std::move(b.mag);
    while (!m.empty()) {
      u64 rem = div_small_in_place(m, chunk);
      // While higher limbs remain, a chunk is written with all its zeros, since they stand inside
      // the number. In the top chunk the loop stops once rem is 0, which leaves out leading zeros.
      for (unsigned k = 0; k < per_chunk && (rem != 0 || !m.empty()); ++k) {
        out.push_back(DIGITS[rem % radix]);
        rem /= radix;
      }
    }
  }
  if (b.negative) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

void append_decimal(std::string& out, const Value& v) {
  if (auto s = small(v)) return append_small_decimal(out, *s);
  Big b = of(v);
  std::string digits;
  Limbs m = std::move(b.mag);
  constexpr u64 CHUNK = 10'000'000'000'000'000'000ULL;  // 10^19
  while (!m.empty()) {
    u64 rem = div_small_in_place(m, CHUNK);
    // Inner chunks keep their zeros and the top one drops them, as in to_string. The digits are
    // gathered lowest first and appended in reverse, so text already in out is untouched.
    for (int k = 0; k < 19 && (rem != 0 || !m.empty()); ++k) {
      digits.push_back(static_cast<char>('0' + rem % 10));
      rem /= 10;
    }
  }
  if (b.negative) out.push_back('-');
  out.append(digits.rbegin(), digits.rend());
}

// An empty optional means that the text is not a number in this radix; an error inside the Result
// means that it is one, but too large. The digits are all checked first, so malformed text never
// reports a size error.
std::optional<Result> parse_digits(std::string_view digits, unsigned radix) {
  if (digits.empty() || radix < 2 || radix > 36) return std::nullopt;
  for (char c : digits)
    if (digit_value(c) >= static_cast<int>(radix)) return std::nullopt;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Each digit after the first adds at least log2(radix) bits.
  if (static_cast<double>(digits.size() - 1) * std::log2(static_cast<double>(radix)) > static_cast<double>(MAX_BITS))
    return Result(std::unexpected(MAX_SIZE_MESSAGE));
  Limbs m;
  if ((radix & (radix - 1)) == 0) {
    const unsigned width = static_cast<unsigned>(__builtin_ctz(radix));
    u64 at = 0;
    m.assign((digits.size() * width + 63) / 64, 0);
    for (std::size_t i = digits.size(); i-- > 0; at += width) {
      const u64 d = static_cast<u64>(digit_value(digits[i]));
      m[at / 64] |= d << (at % 64);
      // A digit may straddle two limbs when its width does not divide 64. In octal the 22nd digit
      // from the right starts at bit 63, so one bit goes into this limb and two into the next.
      if (at % 64 + width > 64) m[at / 64 + 1] |= d >> (64 - at % 64);
    }
  } else {
    const auto [chunk, per_chunk] = chunk_of(radix);
    // The first chunk takes the odd digits so that all later ones are full: 40 decimal digits are
    // read as 2, 19 and 19. Each step multiplies what has been read by the chunk's power of the
    // radix and adds the chunk's value.
    std::size_t first = digits.size() % per_chunk;
    if (first == 0) first = per_chunk;
    for (std::size_t at = 0; at < digits.size();) {
      const std::size_t take = at == 0 ? first : per_chunk;
      u64 value = 0, scale = 1;
      for (std::size_t k = 0; k < take; ++k) {
        value = value * radix + static_cast<u64>(digit_value(digits[at + k]));
        scale *= radix;
      }
      mul_add_small(m, take == per_chunk ? chunk : scale, value);
      at += take;
    }
  }
  return Result(finish(signed_big(false, std::move(m))));
}

std::optional<Result> parse(std::string_view text) {
  // Text that is empty after trimming counts as 0, while a lone sign is rejected, because
  // parse_digits gets no digits.
  text = core_base::trim_white_space(text);
  if (text.empty()) return Result(Value::bigint(0));
  // The prefix is looked for only before a sign is removed, so -0x10 goes to the decimal parser
  // and fails at the x. A bare 0x is too short for this branch and fails in the same way.
  if (text.size() > 2 && text[0] == '0') {
    const char p = static_cast<char>(text[1] | 0x20);
    const unsigned radix = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
    if (radix != 0) return parse_digits(text.substr(2), radix);
  }
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  auto r = parse_digits(text, 10);
  // Passes on rejected text and the size error unchanged, so the value is read only where there is
  // one.
  if (!r || !*r || !negative) return r;
  return Result(negate(**r));
}

}  // namespace core_js::bigint
