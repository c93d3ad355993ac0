#pragma once
// Opus audio decoding over libopus: interleaved signed 16-bit samples at 48 kHz.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct OpusDecoder;  // libopus decoder state

namespace core_codec::opus {

// Samples per channel of the longest Opus frame (120 ms at 48 kHz).
inline constexpr int MAX_FRAME_SAMPLES = 5760;

class OpusDecoder {
 public:
  // A decoder for 1 or 2 channels; other counts give "unsupported channel count: N".
  static std::expected<OpusDecoder, std::string> create(unsigned channels);

  // One packet; an empty packet gives no samples (no concealment is run).
  std::expected<std::vector<std::int16_t>, std::string> decode(std::span<const std::uint8_t> packet);

  unsigned channels() const { return channels_; }

 private:
  struct Destroy {
    void operator()(::OpusDecoder* state) const;
  };
  OpusDecoder(unsigned channels, std::unique_ptr<::OpusDecoder, Destroy> state)
      : channels_(channels), state_(std::move(state)) {}
  unsigned channels_;
  std::unique_ptr<::OpusDecoder, Destroy> state_;
};

}  // namespace core_codec::opus
