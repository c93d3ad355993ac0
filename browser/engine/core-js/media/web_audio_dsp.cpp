// What each kind of node computes for one frame, in doubles, and the panner's
// fixed pan position and distance gain.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "web_audio_internal.h"

namespace core_js::web_audio {

namespace {

constexpr double PI = std::numbers::pi;

// min and max that keep the bound when x is NaN.
double at_least(double x, double lo) { return x > lo ? x : lo; }
double at_most(double x, double hi) { return x < hi ? x : hi; }

// A mono bus holds its value on both sides, so mixing it into a stereo bus feeds left and right
// equally, while code that sees the flag can read left alone.
Bus mono(double v) { return Bus{v, v, true}; }
Bus stereo(double a, double b) { return Bus{a, b, false}; }

// Active between start (inclusive) and stop; a NaN bound bounds nothing.
bool source_active(double t, double start, double stop) { return !(t < start) && !(t >= stop); }

// Casting a double outside the range of size_t is undefined, so both ends are handled first: NaN
// and negatives give 0, and 2^64 or more gives the largest index. 2.9 gives 2.
std::size_t index_of(double p) {
  if (!(p > 0)) return 0;
  if (p >= 18446744073709551616.0) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(p);
}

// Past the end a loop wraps by remainder, index 6 of 4 samples reading sample 2, and a one-shot
// gives 0. A looped s must not be empty, which BufferSource checks before calling.
double sample_at(const std::vector<float>& s, std::size_t i, bool loop) {
  if (i < s.size()) return s[i];
  return loop ? s[i % s.size()] : 0.0;
}

void biquad_coefficients(std::uint8_t type, double f0, double q, double g, double rate, double* c) {
  // Keeps the frequency above zero and 1 Hz below half the rate: 30000 Hz at a rate of 44100
  // becomes 22049.
  const double f = at_most(at_least(f0, 0.000001), rate / 2 - 1);
  const double w0 = rate != 0 ? 2 * PI * f / rate : 0;
  const double cs = std::cos(w0), sn = std::sin(w0);
  const double alpha = sn / (2 * at_least(q, 0.0001));
  // The gain is in decibels. Dividing by 40 gives the square root of the amplitude factor, since
  // the peak and shelf formulas below apply a twice: 40 dB gives a = 10 and a gain of 100.
  const double a = std::pow(10.0, g / 40);
  const double sa = 2 * std::sqrt(a) * alpha;
  double b0, b1, b2, a0, a1, a2;
  a1 = -2 * cs;
  switch (type) {
    // The numerator terms sum to zero here, so a constant input is blocked. In the default case
    // they sum to the same as the denominator, so a constant input passes at gain 1.
    case 1: b0 = (1 + cs) / 2, b1 = -(1 + cs), b2 = (1 + cs) / 2, a0 = 1 + alpha, a2 = 1 - alpha; break;
    case 2: b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a2 = 1 - alpha; break;
    case 3: b0 = 1, b1 = -2 * cs, b2 = 1, a0 = 1 + alpha, a2 = 1 - alpha; break;
    case 4: b0 = 1 + alpha * a, b1 = -2 * cs, b2 = 1 - alpha * a, a0 = 1 + alpha / a, a2 = 1 - alpha / a; break;
    // This case and the next replace the a1 set before the switch. Here low frequencies get the
    // gain a * a and the highest keep gain 1; the next case is the mirror image.
    case 5:
      b0 = a * ((a + 1) - (a - 1) * cs + sa);
      b1 = 2 * a * ((a - 1) - (a + 1) * cs);
      b2 = a * ((a + 1) - (a - 1) * cs - sa);
      a0 = (a + 1) + (a - 1) * cs + sa;
      a1 = -2 * ((a - 1) + (a + 1) * cs);
      a2 = (a + 1) + (a - 1) * cs - sa;
      break;
    case 6:
      b0 = a * ((a + 1) + (a - 1) * cs + sa);
      b1 = -2 * a * ((a - 1) + (a + 1) * cs);
      b2 = a * ((a + 1) + (a - 1) * cs - sa);
      a0 = (a + 1) - (a - 1) * cs + sa;
      a1 = 2 * ((a - 1) - (a + 1) * cs);
      a2 = (a + 1) - (a - 1) * cs - sa;
      break;
    // Numerator and denominator hold the same terms in reverse order, so levels stay as they are
    // and only the phase changes.
    case 7: b0 = 1 - alpha, b1 = -2 * cs, b2 = 1 + alpha, a0 = 1 + alpha, a2 = 1 - alpha; break;
    default: b0 = (1 - cs) / 2, b1 = 1 - cs, b2 = (1 - cs) / 2, a0 = 1 + alpha, a2 = 1 - alpha; break;
  }
  // A zero a0 (only reachable at rates that leave the frequency range empty) gives silence.
  const double inv = a0 != 0 ? 1 / a0 : 0;
  c[0] = b0 * inv, c[1] = b1 * inv, c[2] = b2 * inv, c[3] = a1 * inv, c[4] = a2 * inv;
}

// c is b0 b1 b2 a1 a2, already divided by a0, and m is the last two inputs followed by the last
// two outputs. Each channel needs its own m.
double direct_form_one(const double* c, double* m, double x) {
  const double y = c[0] * x + c[1] * m[0] + c[2] * m[1] - c[3] * m[2] - c[4] * m[3];
  // The older value moves along before the newer one overwrites it; the other order would lose one
  // step of history.
  m[1] = m[0], m[0] = x, m[3] = m[2], m[2] = y;
  return y;
}

// Maps -1..1 onto the curve's points and interpolates between neighbours: with 3 points, x = 0
// gives w = 1, the middle one. Input outside the range takes an end point and NaN takes the first.
// The curve must not be empty, as m - 1 would wrap.
double shape(const std::vector<float>& c, double x) {
  const std::size_t m = c.size();
  const double w = at_most(at_least((x + 1) / 2, 0), 1) * static_cast<double>(m - 1);
  const std::size_t k = index_of(w) < m ? index_of(w) : m - 1;
  // At the last point both neighbours are the same, so x = 1 gives that point without reading past
  // the end.
  const std::size_t k1 = std::min(k + 1, m - 1);
  return c[k] + (static_cast<double>(c[k1]) - c[k]) * (w - static_cast<double>(k));
}

Bus pan_bus(const Bus& in, double p, double g) {
  if (in.mono) {
    // Equal power for mono input: p = -1 puts everything left, p = 0 gives each side 0.7071 and p
    // = 1 puts everything right.
    const double a = (p + 1) / 2 * PI / 2;
    return stereo(std::cos(a) * in.left * g, std::sin(a) * in.left * g);
  }
  // Stereo input keeps the side panned towards and folds the other into it. At p = 0 both sides
  // pass unchanged; at p = -1 the right side has moved wholly into the left.
  if (p <= 0) {
    const double a = (p + 1) * PI / 2;
    return stereo((in.left + std::cos(a) * in.right) * g, std::sin(a) * in.right * g);
  }
  const double a = p * PI / 2;
  return stereo(std::cos(a) * in.left * g, (in.right + std::sin(a) * in.left) * g);
}

// The convolution sum over the m most recent inputs. The history holds every
// input at w and w + m, so the window ending at w + m is contiguous; the
// response is stored reversed to run through it forwards.
double convolve(const std::vector<double>& reversed, const std::vector<double>& history, std::size_t w) {
  using Pair = double __attribute__((vector_size(16)));
  const std::size_t m = reversed.size();
  // The window runs from the oldest input to the newest, which meets the first tap at the end of
  // the reversed response. With m = 4 and w = 1 it reads entries 2 to 5, entry 5 being the copy of
  // the input just written at 1.
  const double* x = history.data() + w + 1;
  const double* h = reversed.data();
  const auto load = [](const double* p) {
    Pair v;
    // The window may start at any entry, so it need not be 16-byte aligned; memcpy makes the load
    // valid anyway.
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  Pair a0 = {}, a1 = {}, a2 = {}, a3 = {};
  std::size_t k = 0;
  // Each pass takes eight products in four separate sums. For m = 19 two passes cover 16 taps and
  // the loop below adds the last 3.
  for (; k + 8 <= m; k += 8) {
    a0 += load(h + k) * load(x + k);
    a1 += load(h + k + 2) * load(x + k + 2);
    a2 += load(h + k + 4) * load(x + k + 4);
    a3 += load(h + k + 6) * load(x + k + 6);
  }
  double tail = 0;
  for (; k < m; ++k) tail += h[k] * x[k];
  const Pair sum = (a0 + a1) + (a2 + a3);
  return (sum[0] + sum[1]) + tail;
}

// Made afresh for each frame, with one overload per node kind. Whatever must outlast the frame
// lives in s. Output slot i of a node is at out + i * stride, so the kinds with one output write
// *out alone.
struct Processor {
  NodeState& s;
  const Bus& in0;
  const Bus& in1;
  const FrameContext& f;
  Bus* out;
  std::size_t stride;

  void operator()(const Passthrough&) const { *out = in0; }
  void operator()(const Analyser&) const { *out = in0; }

  void operator()(const Oscillator& k) const {
    if (!source_active(f.t, k.start, k.stop)) {
      *out = mono(0);
      return;
    }
    const double fr = k.frequency.at(f.t), c = k.detune.at(f.t);
    // The wave's phase is 0 at the start time itself, so a start between
    // two frames begins at the phase the time since then gives.
    if (!s.started) {
      s.started = true;
      // Position counts cycles, and 1200 cents double the frequency. At 440 Hz a start 0.5 ms
      // before this frame begins at phase 0.22.
      s.position = fr * std::pow(2.0, c / 1200) * std::max(f.t - k.start, 0.0);
    }
    const double p = s.position;
    // Taking the floor also brings a negative phase into 0..1: -0.25 becomes 0.75.
    const double x = p - std::floor(p);
    double v;
    switch (k.waveform) {
      case 1: v = x < 0.5 ? 1 : -1; break;
      case 2: v = 2 * x - 1; break;
      // Rises from -1 at x = 0 to 1 at x = 0.5 and falls back to -1 at x = 1.
      case 3: v = x < 0.5 ? 4 * x - 1 : 3 - 4 * x; break;
      default: v = std::sin(2 * PI * x); break;
    }
    // The phase is accumulated rather than computed from the time, so a change of frequency bends
    // the wave without a jump.
    s.position = p + fr * std::pow(2.0, c / 1200) * f.inv_rate;
    *out = mono(v);
  }

  void operator()(const Gain& k) const {
    const double g = k.gain.at(f.t);
    *out = Bus{in0.left * g, in0.right * g, in0.mono};
  }

  void operator()(const Constant& k) const {
    *out = (f.t >= k.start && f.t < k.stop) ? mono(k.offset.at(f.t)) : mono(0);
  }

  void operator()(const BufferSource& k) const {
    if (!source_active(f.t, k.start, k.stop) || !k.left || k.left->empty()) {
      *out = mono(0);
      return;
    }
    // The position is cut to a whole sample with no interpolation: at a rate of 1.5 the samples
    // read are 0, 1, 3, 4. Both channels use this one index.
    const std::size_t i = index_of(s.position);
    const double l = sample_at(*k.left, i, k.loop);
    s.position += k.rate;
    if (!k.right || k.right->empty()) {
      *out = mono(l);
      return;
    }
    *out = stereo(l, sample_at(*k.right, i, k.loop));
  }

  void operator()(const Biquad& k) const {
    const double f0 = k.frequency.at(f.t), q = k.q.at(f.t), g = k.gain.at(f.t);
    // Coefficients cost several trigonometric and power calls, so they are kept until frequency, Q
    // or gain changes. A NaN among the three leaves has_coef false and so is not treated as
    // cached.
    if (!s.has_coef || s.coef_key[0] != f0 || s.coef_key[1] != q || s.coef_key[2] != g) {
      biquad_coefficients(k.type, f0, q, g, f.rate, s.coef);
      s.coef_key[0] = f0, s.coef_key[1] = q, s.coef_key[2] = g;
      s.has_coef = !(f0 != f0 || q != q || g != g);
    }
    const double yl = direct_form_one(s.coef, s.memory[0], in0.left);
    if (in0.mono) {
      *out = mono(yl);
      return;
    }
    *out = stereo(yl, direct_form_one(s.coef, s.memory[1], in0.right));
  }

  void operator()(const Delay&) const {
    const std::size_t w = s.write;
    // The old entry is read before the new input replaces it, so the delay equals the ring's
    // length: 3 entries give the input of 3 frames ago.
    const double l = s.ring_left[w], r = s.ring_right[w];
    s.ring_left[w] = in0.left;
    s.ring_right[w] = in0.right;
    s.write = (w + 1) % s.ring_left.size();
    *out = in0.mono ? mono(l) : stereo(l, r);
  }

  void operator()(const WaveShaper& k) const {
    const std::size_t m = k.curve.size();
    // An empty curve passes the input through and a single point is output whatever the input is.
    // shape interpolates from two points up.
    if (m == 0) {
      *out = in0;
    } else if (m == 1) {
      *out = Bus{k.curve[0], k.curve[0], in0.mono};
    } else {
      const double yl = shape(k.curve, in0.left);
      *out = in0.mono ? mono(yl) : stereo(yl, shape(k.curve, in0.right));
    }
  }

  void operator()(const StereoPanner& k) const {
    *out = pan_bus(in0, at_most(at_least(k.pan.at(f.t), -1), 1), 1);
  }

  void operator()(const Panner& k) const { *out = pan_bus(in0, k.pan, k.gain); }

  void operator()(const Splitter& k) const {
    out[0] = mono(in0.left);
    // A mono input has nothing of its own for the second output, which is then silent, as are the
    // outputs from the third on.
    if (k.outputs > 1) out[stride] = mono(in0.mono ? 0 : in0.right);
    for (std::size_t i = 2; i < k.outputs; ++i) out[i * stride] = mono(0);
  }

  void operator()(const Merger& k) const {
    // Input 0 becomes the left side and input 1 the right. A stereo input is averaged to one
    // channel first.
    const double left = in0.mono ? in0.left : (in0.left + in0.right) / 2;
    if (k.inputs > 1) {
      *out = stereo(left, in1.mono ? in1.left : (in1.left + in1.right) / 2);
    } else {
      *out = mono(left);
    }
  }

  void operator()(const Compressor& k) const {
    const double peak = std::max(std::fabs(in0.left), std::fabs(in0.right));
    // The level in decibels, -6.02 for a peak of 0.5. The floor of -200 keeps the logarithm away
    // from zero.
    const double level = peak > 0.000000001 ? 20 * std::log10(peak) : -200;
    const double x = level - k.threshold;
    // The share of the excess that is removed: a ratio of 12 gives 11/12, so 12 dB over the
    // threshold is cut by 11 dB when there is no knee.
    const double slope = 1 - 1 / k.ratio;
    double gr;
    if (k.knee > 0 && -k.knee / 2 < x && x < k.knee / 2) {
      // The quadratic joins both straight parts: 0 at -knee / 2 and slope * knee / 2 at knee / 2.
      // A knee of 30 at the threshold itself gives 3.75 * slope.
      gr = slope * (x + k.knee / 2) * (x + k.knee / 2) / (2 * k.knee);
    } else {
      gr = x <= 0 ? 0 : x * slope;
    }
    // A growing reduction moves at the attack rate, a shrinking one at the release rate.
    const double kk = gr > s.envelope ? s.attack_k : s.release_k;
    s.envelope = s.envelope + (gr - s.envelope) * kk;
    // The envelope is a positive number of decibels to remove, so 20 gives a gain of 0.1. Both
    // sides share it, which keeps their balance.
    const double gain = std::pow(10.0, s.envelope / -20);
    *out = Bus{in0.left * gain, in0.right * gain, in0.mono};
  }

  void operator()(const Convolver& k) const {
    const std::size_t m = k.left.size();
    if (m == 0) {
      *out = in0;
      return;
    }
    const std::size_t w = s.write;
    // Both copies must be written before convolve reads the window, which ends at w + m. The right
    // history is filled for mono input too, so it is complete when the input turns stereo.
    s.ring_left[w] = s.ring_left[w + m] = in0.left;
    s.ring_right[w] = s.ring_right[w + m] = in0.right;
    const double yl = convolve(s.reversed_left, s.ring_left, w);
    s.write = (w + 1) % m;
    if (in0.mono && !k.stereo) {
      *out = mono(yl);
      return;
    }
    *out = stereo(yl, convolve(s.reversed_right, s.ring_right, w));
  }
};

// The fraction of the remaining gap closed per frame: 0.003 s at 44100 Hz gives about 0.0075, and
// after that time about 63 % of a step is covered. No time means an immediate jump.
double smoothing_k(double time, double rate) { return time <= 0 ? 1 : 1 - std::exp(-1 / (time * rate)); }

}  // namespace

void init_state(const Node& node, NodeState& state, std::uint64_t frames, double rate) {
  // Starts from a blank state, so nothing carries over from an earlier render; the branches then
  // add what their kind needs.
  state = NodeState{};
  if (const auto* d = std::get_if<Delay>(&node.kind)) {
    // A delay longer than the render only ever outputs silence.
    const std::uint64_t n = std::max<std::uint64_t>(std::min(d->frames, frames), 1);
    // n is at least 1, so the ring index is not taken modulo zero and the shortest delay is one
    // frame.
    state.ring_left.assign(n, 0);
    state.ring_right.assign(n, 0);
  } else if (const auto* c = std::get_if<Convolver>(&node.kind)) {
    const std::size_t m = c->left.size();
    // Twice the response length, because each input is stored at w and at w + m.
    state.ring_left.assign(2 * m, 0);
    state.ring_right.assign(2 * m, 0);
    state.reversed_left.assign(c->left.rbegin(), c->left.rend());
    // A right response shorter than the left reads zeros past its end.
    state.reversed_right.assign(m, 0);
    // Tap j lands at m - 1 - j, the order the left response gets from its reverse iterators. Taps
    // beyond m are left out.
    for (std::size_t j = 0; j < m && j < c->right.size(); ++j) state.reversed_right[m - 1 - j] = c->right[j];
  } else if (const auto* a = std::get_if<Analyser>(&node.kind)) {
    state.ring_left.assign(a->window, 0);
  } else if (const auto* k = std::get_if<Compressor>(&node.kind)) {
    state.attack_k = smoothing_k(k->attack, rate);
    state.release_k = smoothing_k(k->release, rate);
  }
}

void process_block(const NodeKind& kind, NodeState& state, const BlockIo& io, std::uint64_t first,
                   std::size_t count, const FrameContext& frame, Bus* out) {
  // The kind is resolved once per block, not per frame. Node state carries from frame to frame, so
  // the blocks of a render must be processed in order.
  std::visit(
      [&](const auto& k) {
        FrameContext f = frame;
        const Bus silence;
        for (std::size_t i = 0; i < count; ++i) {
          // The frame's time by division, so that a time given as a whole
          // number of frames (start(0.01) at 44100 Hz) is met at that frame.
          f.t = static_cast<double>(first + i) / f.rate;
          // mix returns its sum by value, so writing the output cannot alter the inputs of the
          // same frame.
          const Bus in0 = mix(io.in0, io.slots, io.stride, i);
          const Bus in1 = io.in1.empty() ? silence : mix(io.in1, io.slots, io.stride, i);
          Processor{state, in0, in1, f, out + i, io.stride}(k);
        }
      },
      kind);
}

Vec3 vec3(const Value& object, std::string_view px, std::string_view py, std::string_view pz, Vec3 def) {
  return Vec3{num(prop(object, px), "value", def.x), num(prop(object, py), "value", def.y),
              num(prop(object, pz), "value", def.z)};
}

namespace {

double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(Vec3 a) { return std::sqrt(dot(a, a)); }
// A vector of almost no length has no direction and is returned as it is, avoiding a division by
// zero.
Vec3 normalized(Vec3 a) {
  const double n = length(a);
  return n >= 1e-12 ? Vec3{a.x / n, a.y / n, a.z / n} : a;
}

double distance_gain(const Value& panner, double distance) {
  const double ref = num(panner, "refDistance", 1);
  const double max = num(panner, "maxDistance", 10000);
  const double rolloff = num(panner, "rolloffFactor", 1);
  const double rc = at_least(ref, 0);
  const double dc = distance >= rc ? distance : rc;  // a NaN distance gives rc
  const Value model = prop(panner, "distanceModel");
  const std::string name = model.is_str() ? std::string(model.str().view()) : std::string();
  // With a reference of 1 and a rolloff of 1, a distance of 4 gives 0.25.
  if (name == "exponential") return std::pow(dc / at_least(ref, 0.000000001), -rolloff);
  if (name == "linear") {
    // Also evaluated when the maximum is below the reference (the result is then a gain above 1).
    const double dl = std::min(max, at_least(distance, rc));
    // Falls in a straight line: reference 0, maximum 100 and rolloff 1 give 0.75 at distance 25. A
    // steep rolloff stops at 0 instead of turning negative.
    return std::max(1 - (dl - rc) * rolloff / at_least(max - rc, 0.000000001), 0.0);
  }
  // Used for any other model, including one that is not a string. Reference 1, rolloff 1 and
  // distance 4 give 1 / (1 + 3) = 0.25.
  return rc / at_least(rc + rolloff * (dc - rc), 0.000000001);
}

}  // namespace

PanAndGain panner_pan_and_gain(const Value& panner) {
  const Value listener = prop(panner, "__listener");
  const Value l = listener.is_object() ? listener : Value::undefined();
  const Vec3 pl = vec3(l, "positionX", "positionY", "positionZ", {0, 0, 0});
  const Vec3 f = normalized(vec3(l, "forwardX", "forwardY", "forwardZ", {0, 0, -1}));
  const Vec3 u = normalized(vec3(l, "upX", "upY", "upZ", {0, 1, 0}));
  // Forward cross up is the listener's right: the defaults (0, 0, -1) and (0, 1, 0) give (1, 0,
  // 0).
  const Vec3 r = normalized(Vec3{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x});
  const Vec3 ps = vec3(panner, "positionX", "positionY", "positionZ", {0, 0, 0});
  const Vec3 d{ps.x - pl.x, ps.y - pl.y, ps.z - pl.z};
  const double du = dot(d, u);
  // Takes out the part along the up axis, so height does not affect the pan; the distance gain
  // still uses the full d.
  const Vec3 q{d.x - du * u.x, d.y - du * u.y, d.z - du * u.z};
  double azimuth = 0;
  // A source straight above or below has no horizontal direction and stays at azimuth 0. With the
  // default listener, a source at (1, 0, -1) is at 45 degrees, a pan of 0.5.
  if (!(length(q) < 0.000000001)) azimuth = std::atan2(dot(r, q), dot(f, q)) * 180 / PI;
  const double pan = std::min(std::max(azimuth / 90, -1.0), 1.0);
  return PanAndGain{pan, distance_gain(panner, length(d))};
}

}  // namespace core_js::web_audio
