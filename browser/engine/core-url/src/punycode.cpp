/*
 * Turns a sequence of code points into Punycode. The ASCII code points are copied first; encode
 * then takes the others in rising value and writes the distance to each insertion as a delta
 * through append_integer. After each one, adapt recomputes the bias that sets the digit thresholds
 * for the next. No prefix is added, and a delta too large for 32 bits gives nullopt.
 */
#include "core_url/punycode.h"

#include <cstdint>
#include <limits>

namespace core_url::punycode {
namespace {

// RFC 3492, 5 Parameter values for Punycode.
constexpr std::uint32_t BASE = 36;
constexpr std::uint32_t TMIN = 1;
constexpr std::uint32_t TMAX = 26;
constexpr std::uint32_t SKEW = 38;
constexpr std::uint32_t DAMP = 700;
constexpr std::uint32_t INITIAL_BIAS = 72;
constexpr std::uint32_t INITIAL_N = 128;
constexpr std::uint32_t MAX_U32 = std::numeric_limits<std::uint32_t>::max();

char digit_char(std::uint32_t digit) {
  return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

// RFC 3492, 6.1 Bias adaptation function.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / DAMP : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((BASE - TMIN) * TMAX) / 2) {
    delta /= BASE - TMIN;
    k += BASE;
  }
  return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
}

// Appends `q` as a generalised variable-length integer (RFC 3492, 6.3).
void append_integer(std::string& out, std::uint32_t q, std::uint32_t bias) {
  for (std::uint32_t k = BASE;; k += BASE) {
    // Clamps k - bias to TMIN..TMAX; testing k <= bias first keeps the unsigned subtraction from
    // wrapping. A digit below t ends the integer.
    std::uint32_t t = k <= bias ? TMIN : (k >= bias + TMAX ? TMAX : k - bias);
    if (q < t) break;
    out.push_back(digit_char(t + (q - t) % (BASE - t)));
    q = (q - t) / (BASE - t);
  }
  out.push_back(digit_char(q));
}

}  // namespace

// RFC 3492, 6.3 Encoding procedure.
std::optional<std::string> encode(std::u32string_view input) {
  std::string out;
  for (char32_t cp : input) {
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
  }
  const auto basic_count = static_cast<std::uint32_t>(out.size());
  if (basic_count > 0) out.push_back('-');
  std::uint32_t n = INITIAL_N;
  std::uint32_t delta = 0;
  std::uint32_t bias = INITIAL_BIAS;
  std::uint32_t handled = basic_count;
  const auto total = static_cast<std::uint32_t>(input.size());
  while (handled < total) {
    // Finds the smallest code point still to be written; handled < total means one is left.
    std::uint32_t m = MAX_U32;
    for (char32_t cp : input) {
      if (cp >= n && cp < m) m = cp;
    }
    // Divides rather than multiplies, so the check itself cannot wrap.
    if (m - n > (MAX_U32 - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t cp : input) {
      if (cp < n) {
        if (delta == MAX_U32) return std::nullopt;
        ++delta;
      }
      if (cp == n) {
        // For "bücher", delta is (252 - 128) * 6 = 744, plus 1 for the "b" passed over; 745 at
        // bias 72 is written as "kva", after "bcher-".
        append_integer(out, delta, bias);
        bias = adapt(delta, handled + 1, handled == basic_count);
        delta = 0;
        ++handled;
      }
    }
    if (delta == MAX_U32) return std::nullopt;
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace core_url::punycode
