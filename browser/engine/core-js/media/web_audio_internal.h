#pragma once
// What the Web Audio files share inside the media layer: the analyser getters
// the factory installs, the rendered buffer, and one frame of node processing.
#include <span>
#include <vector>

#include "core_js/media/web_audio.h"

namespace core_js::web_audio {

NativeResult get_float_time_domain_data(const Value& self, std::span<const Value> args);
NativeResult get_byte_time_domain_data(const Value& self, std::span<const Value> args);
NativeResult get_float_frequency_data(const Value& self, std::span<const Value> args);
NativeResult get_byte_frequency_data(const Value& self, std::span<const Value> args);

// {numberOfChannels, length, sampleRate, duration, __views, getChannelData}.
Value make_rendered_buffer(std::vector<std::vector<float>> channels, std::uint64_t frames, double rate);

// The per-render state of one node, zero at the start of every render.
struct NodeState {
  double position = 0;                   // oscillator phase, buffer-source read position
  double memory[2][4] = {};              // biquad x1 x2 y1 y2, left and right
  double coef[5] = {};                   // biquad b0 b1 b2 a1 a2 over a0, for `coef_key`
  double coef_key[3] = {};               // the frequency, Q and gain they were made for
  bool has_coef = false;
  std::vector<double> ring_left, ring_right;  // delay lines, convolver histories
  std::size_t write = 0;
  double envelope = 0;                   // compressor gain reduction, dB
  double attack_k = 1, release_k = 1;    // compressor smoothing coefficients
};

struct FrameContext {
  double t = 0;
  double rate = 44100;
  double inv_rate = 1.0 / 44100;
};

// Prepares the state of a node for a render of the given length.
void init_state(const Node& node, NodeState& state, std::uint64_t frames, double rate);
// One frame of a node: `in0` and `in1` the mixes of inputs 0 and 1; writes the
// node's output slot(s).
void process(const NodeKind& kind, NodeState& state, const Bus& in0, const Bus& in1, const FrameContext& frame,
             Bus* out);

}  // namespace core_js::web_audio
