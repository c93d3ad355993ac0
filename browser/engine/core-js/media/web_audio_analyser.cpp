// The analyser's four getters over the window captured by the last render,
// and the Blackman-windowed radix-2 spectrum in decibels.
#include <cmath>
#include <numbers>

#include "core_js/builtins/typed_arrays.h"
#include "web_audio_internal.h"

namespace core_js::web_audio {

namespace {

// The largest spectrum size; larger or non-power-of-two sizes use the largest
// power of two not above them.
constexpr std::uint64_t MAX_SPECTRUM = 32768;

struct Settings {
  std::uint64_t size;
  double min_db, max_db, smoothing;
};

// Read again on each getter call, so script changes to the properties take effect without a new
// render.
Settings settings_of(const Value& analyser) {
  return Settings{trunc_count(num(analyser, "fftSize", 2048)), num(analyser, "minDecibels", -100),
                  num(analyser, "maxDecibels", -30), num(analyser, "smoothingTimeConstant", 0.8)};
}

// Writes element i of the target; false when the target refuses.
bool write(const Value& target, std::uint64_t i, double v) {
  return typed_arrays::index_set(target, Value::number(static_cast<double>(i)), Value::number(v));
}

// Elements the time-domain getters write: the setting, cut at the target's length.
std::uint64_t time_domain_count(const Value& target, std::uint64_t size) {
  const auto parts = typed_arrays::view_parts(target);
  if (parts.kind == typed_arrays::Kind::None) return size == 0 ? 0 : 1;  // the first write is refused
  return std::min(size, parts.length);
}

double clamp_byte(double v) { return std::min(std::max(v, 0.0), 255.0); }

NativeResult time_domain(const Value& self, std::span<const Value> args, bool bytes) {
  const Value target = args.empty() ? Value::undefined() : args[0];
  const std::vector<float> window = read_window(self);
  const std::uint64_t n = time_domain_count(target, settings_of(self).size);
  for (std::uint64_t i = 0; i < n; ++i) {
    // Samples past the captured window count as silence, which is 0 as a float and 128 as a byte.
    const double v = i < window.size() ? window[i] : 0.0;
    // Maps -1 to 0, 0 to 128 and 0.5 to 192; 1 would give 256 and is clamped to 255.
    const double out = bytes ? clamp_byte(std::round((v + 1) * 128)) : v;
    if (!write(target, i, out)) break;
  }
  return Value::undefined();
}

NativeResult frequency(const Value& self, std::span<const Value> args, bool bytes) {
  const Value target = args.empty() ? Value::undefined() : args[0];
  const Settings s = settings_of(self);
  // Yields half as many bins as the transform size. The loop below does not measure the target; it
  // stops at the first refused write.
  const std::vector<double> spectrum = analyser_freq_db(read_window(self), s.size, s.smoothing);
  // The floor avoids a division by zero when the two limits are equal or reversed.
  const double range = std::max(s.max_db - s.min_db, 0.000000001);
  for (std::size_t k = 0; k < spectrum.size(); ++k) {
    double out = spectrum[k];
    if (bytes) {
      // Places the decibels on a 0 to 255 scale: with limits -100 and -30, a bin at -65 gives 35 *
      // 255 / 70 = 127.5, rounded to 128.
      const double scaled = std::round((spectrum[k] - s.min_db) * 255 / range);
      // Silent bins arrive as minus infinity and fail the test, as NaN would, so both become 0.
      out = scaled > 0 ? std::min(scaled, 255.0) : 0.0;
    }
    if (!write(target, k, out)) break;
  }
  return Value::undefined();
}

}  // namespace

std::vector<float> read_window(const Value& analyser) {
  const Value td = prop(analyser, "__timedomain");
  // With no captured window the result is empty, which the getters treat as silence.
  if (!td.is_array()) return {};
  auto elements = td.array_data().borrow();
  std::vector<float> out;
  out.reserve(elements->size());
  for (const Value& v : *elements) out.push_back(v.is_number() ? static_cast<float>(v.as_number()) : 0.0f);
  return out;
}

std::vector<double> analyser_freq_db(std::span<const float> window, std::uint64_t n, double smoothing) {
  // Anything below 3 becomes 2, so N - 1 is never 0 in the window formula. A setting of 1000 is
  // brought down to 512 by the loop below.
  std::uint64_t size = n >= 3 ? n : 2;
  if (size > MAX_SPECTRUM) size = MAX_SPECTRUM;
  while (size & (size - 1)) size &= size - 1;  // the largest power of two not above
  const std::size_t N = size;
  std::vector<double> re(N), im(N, 0.0);
  constexpr double PI = std::numbers::pi;
  for (std::size_t i = 0; i < N; ++i) {
    // Dividing by N - 1 makes the last sample reach the full circle, so the window is symmetric.
    const double angle = static_cast<double>(i) * 2 * PI / static_cast<double>(N - 1);
    const double s = i < window.size() ? window[i] : 0.0;
    re[i] = s * (0.42 - 0.5 * std::cos(angle) + 0.08 * std::cos(2 * angle));
  }
  // Puts the input in bit-reversed order, as the in-place passes below require. `h` is `j` with
  // its bits mirrored, stepped by carrying from the top bit down: for N = 8 it runs 4, 2, 6 as j
  // runs 1, 2, 3.
  std::size_t h = 0;
  for (std::size_t j = 1; j < N; ++j) {
    std::size_t m = N;
    do {
      m >>= 1;
      if (!(h & m)) break;
      h &= ~m;
    } while (true);
    h |= m;
    // Swaps a pair only from its lower side; otherwise the second visit would undo the first.
    if (j < h) {
      std::swap(re[j], re[h]);
      std::swap(im[j], im[h]);
    }
  }
  // Merges transforms of half the length into ones of length `len`, doubling until the whole array
  // is one transform.
  for (std::size_t len = 2; len <= N; len <<= 1) {
    const double c = std::cos(-2 * PI / static_cast<double>(len)), s = std::sin(-2 * PI / static_cast<double>(len));
    for (std::size_t start = 0; start < N; start += len) {
      double wr = 1, wi = 0;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::size_t a = start + k, b = start + k + len / 2;
        const double vr = re[b] * wr - im[b] * wi, vi = re[b] * wi + im[b] * wr;
        const double ur = re[a], ui = im[a];
        re[a] = ur + vr, im[a] = ui + vi;
        re[b] = ur - vr, im[b] = ui - vi;
        // Kept aside because the next line still needs the old `wr`.
        const double nwr = wr * c - wi * s;
        wi = wr * s + wi * c;
        wr = nwr;
      }
    }
  }
  // No earlier spectrum is mixed in, so smoothing acts as a plain gain of 1 - a: 0.8 lowers the
  // bins by about 14 dB, and 1 turns them to minus infinity.
  const double a = std::min(std::max(smoothing, 0.0), 1.0);
  std::vector<double> out(N / 2);
  for (std::size_t k = 0; k < N / 2; ++k) {
    const double magnitude = std::sqrt(re[k] * re[k] + im[k] * im[k]) / static_cast<double>(N);
    const double v = (1 - a) * magnitude;
    // Zero is handled apart from the logarithm, and a NaN magnitude also ends up as minus
    // infinity.
    out[k] = v > 0 ? 20 * std::log10(v) : -INFINITY;
  }
  return out;
}

NativeResult get_float_time_domain_data(const Value& self, std::span<const Value> args) {
  return time_domain(self, args, false);
}
NativeResult get_byte_time_domain_data(const Value& self, std::span<const Value> args) {
  return time_domain(self, args, true);
}
NativeResult get_float_frequency_data(const Value& self, std::span<const Value> args) {
  return frequency(self, args, false);
}
NativeResult get_byte_frequency_data(const Value& self, std::span<const Value> args) {
  return frequency(self, args, true);
}

}  // namespace core_js::web_audio
