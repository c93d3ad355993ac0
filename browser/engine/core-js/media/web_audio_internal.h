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

// {numberOfChannels, length, sampleRate, duration, __views, getChannelData};
// each channel is the bytes of its 32-bit float samples, taken over by a new
// ArrayBuffer under a Float32Array.
Value make_rendered_buffer(std::vector<std::vector<std::uint8_t>> channels, std::uint64_t frames, double rate);

// The per-render state of one node, zero at the start of every render.
struct NodeState {
  double position = 0;                   // oscillator phase, buffer-source read position
  double memory[2][4] = {};              // biquad x1 x2 y1 y2, left and right
  double coef[5] = {};                   // biquad b0 b1 b2 a1 a2 over a0, for `coef_key`
  double coef_key[3] = {};               // the frequency, Q and gain they were made for
  bool has_coef = false;
  bool started = false;                  // an oscillator has produced its first frame
  std::vector<double> ring_left, ring_right;  // delay lines, convolver histories (kept twice over)
  std::vector<double> reversed_left, reversed_right;  // convolver responses, last tap first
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

// Output slots of a block of frames: slot s, frame k of the block at s * stride + k.
// A node's inputs are lists of slots (-1 for a missing output slot).
struct BlockIo {
  std::span<const std::ptrdiff_t> in0, in1;
  const Bus* slots = nullptr;
  std::size_t stride = 1;
};

// The sum of the buses in the slots at frame k; mono when every contribution is.
inline Bus mix(std::span<const std::ptrdiff_t> inputs, const Bus* slots, std::size_t stride, std::size_t k) {
  Bus m;
  for (std::ptrdiff_t slot : inputs) {
    if (slot < 0) continue;
    const Bus& b = slots[static_cast<std::size_t>(slot) * stride + k];
    m.left += b.left;
    m.right += b.right;
    m.mono = m.mono && b.mono;
  }
  return m;
}

// `count` frames of a node starting at frame `first`: each frame's input mixes
// (input 0, and input 1 for mergers) are formed from the slots and the node's
// output slot(s) at `out` (slot i of the node at out + i * stride) written.
void process_block(const NodeKind& kind, NodeState& state, const BlockIo& io, std::uint64_t first,
                   std::size_t count, const FrameContext& frame, Bus* out);

}  // namespace core_js::web_audio
