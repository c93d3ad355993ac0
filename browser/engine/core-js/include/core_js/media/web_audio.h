#pragma once
// Web Audio rendered offline. Contexts, nodes, parameters, the listener and
// buffers are plain script objects whose state lives in their own properties;
// `startRendering` turns the graph as it stands into native nodes, renders it
// one frame at a time inside the call and returns a settled promise. Nothing
// here opens an audio device. `decodeAudioData` reads WAVE, FLAC and Ogg FLAC.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::web_audio {

using value_repr::NativeResult;
using value_repr::Value;

// Sizes a script may ask for: more channels, or more samples (channels x
// frames) than this, are refused with an error instead of an allocation.
inline constexpr std::uint64_t MAX_CHANNELS = 32;
inline constexpr std::uint64_t MAX_SAMPLES = std::uint64_t{1} << 26;
// A render whose frames x (nodes + convolver response samples) passes this is refused.
inline constexpr std::uint64_t MAX_RENDER_WORK = std::uint64_t{1} << 31;

// ---- reading conventions ----
// An own number property (NaN included); `def` for anything else.
double num(const Value& object, std::string_view key, double def);
// An own property, or undefined.
Value prop(const Value& object, std::string_view key);
// A count or index from a double: toward zero, negatives and NaN 0, saturating.
std::uint64_t trunc_count(double x);

// ---- objects ----
// Registers the four context constructors in the global name table.
void install(vm::Globals& globals);
Value make_offline_context(std::uint64_t channels, std::uint64_t length, double sample_rate);
NativeResult offline_ctor(const Value& self, std::span<const Value> args);
NativeResult make_realtime_context(const Value& self, std::span<const Value> args);
// A node {__anode, __inputs, channelCount, connect, disconnect, extras...}.
Value node_base(std::string_view kind, vm::BorrowedPairs&& extras);
// A parameter {value, defaultValue, __events, five schedulers}.
Value make_param(double def);
// Appends an automation event (when "__events" is an array) and sets "value".
void push_event(const Value& param, double kind, double value, double time, double tc);
void set_param_value(const Value& object, std::string_view key, double v);
void set_xyz(const Value& object, std::string_view prefix, std::span<const Value> args);
// An AudioBuffer of zeros (0 channels become 1); the caller bounds the sizes.
Value make_audio_buffer(std::uint64_t channels, std::uint64_t length, double sample_rate);
// An AudioBuffer over the channels (each its own length; the first sets "length").
Value make_audio_buffer_filled(std::vector<std::vector<float>> channels, double sample_rate);
// Channel `index` of a buffer's "__pcm" as floats (non-numbers 0); empty when absent.
std::vector<float> channel_n(const Value& buffer, std::size_t index);

// ---- automation ----
struct CurveEvent {
  double time = 0;
  double value = 0;
  double time_constant = 0;
  std::uint8_t kind = 0;
};

// A parameter's value over time: the events in insertion order over a base.
struct Curve {
  std::vector<CurveEvent> events;
  double base = 0;

  static Curve from_param(const Value& param);
  double at(double t) const;
};

// ---- render graph ----
struct Bus {
  double left = 0;
  double right = 0;
  bool mono = true;
};

struct Connection {
  std::size_t source = 0;
  std::uint64_t output = 0;
  std::uint64_t input = 0;
};

using Samples = std::shared_ptr<const std::vector<float>>;

struct Passthrough {};
struct Oscillator {
  Curve frequency, detune;
  double start = 0, stop = 0;
  std::uint8_t waveform = 0;  // 0 sine, 1 square, 2 sawtooth, 3 triangle
};
struct Gain {
  Curve gain;
};
struct Constant {
  Curve offset;
  double start = 0, stop = 0;
};
struct BufferSource {
  Samples left, right;  // right empty for a mono buffer
  double rate = 1;
  double start = 0, stop = 0;
  bool loop = false;
};
struct Analyser {
  std::size_t window = 2048;
};
struct Biquad {
  Curve frequency, q, gain;
  std::uint8_t type = 0;  // lowpass highpass bandpass notch peaking lowshelf highshelf allpass
};
struct Delay {
  std::uint64_t frames = 0;
};
struct WaveShaper {
  std::vector<float> curve;
};
struct StereoPanner {
  Curve pan;
};
struct Splitter {
  std::size_t outputs = 6;
};
struct Merger {
  std::size_t inputs = 6;
};
struct Compressor {
  double threshold = -24, knee = 30, ratio = 12, attack = 0.003, release = 0.25;
};
struct Panner {
  double pan = 0;
  double gain = 1;
};
struct Convolver {
  std::vector<double> left, right;
  bool stereo = false;
};

using NodeKind = std::variant<Passthrough, Oscillator, Gain, Constant, BufferSource, Analyser, Biquad, Delay,
                              WaveShaper, StereoPanner, Splitter, Merger, Compressor, Panner, Convolver>;

struct Node {
  std::vector<Connection> inputs;
  NodeKind kind;
};

// The fixed pan position and distance gain of a panner node object.
struct PanAndGain {
  double pan = 0;
  double gain = 1;
};
PanAndGain panner_pan_and_gain(const Value& panner);
// The "value" of the three parameter objects prefix+X/Y/Z (defaults per axis).
struct Vec3 {
  double x = 0, y = 0, z = 0;
};
Vec3 vec3(const Value& object, std::string_view px, std::string_view py, std::string_view pz, Vec3 def);

// `startRendering`: the whole render inside the call; a fulfilled promise of the
// rendered buffer, or a promise rejected with NotSupportedError when too large.
NativeResult start_rendering(const Value& self, std::span<const Value> args);

// ---- analyser ----
std::vector<float> read_window(const Value& analyser);
// N/2 decibel values of the Blackman-windowed spectrum of the first N samples.
std::vector<double> analyser_freq_db(std::span<const float> window, std::uint64_t n, double smoothing);

// ---- decoding ----
NativeResult decode_audio_data(const Value& self, std::span<const Value> args);
// Per-channel samples of a RIFF WAVE file, or nothing.
std::optional<std::pair<std::vector<std::vector<float>>, double>> decode_wave(std::span<const std::uint8_t> data);

}  // namespace core_js::web_audio
