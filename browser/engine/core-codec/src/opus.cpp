/*
 * Wraps a libopus decoder in an owning object: create makes the state for one or two channels, and
 * decode turns one packet at a time into interleaved samples. The state carries over from packet
 * to packet, so those of one stream belong to one decoder, in order.
 */
#include "core_codec/opus.h"

#include <opus/opus.h>

#include <algorithm>

namespace core_codec::opus {

void OpusDecoder::Destroy::operator()(::OpusDecoder* state) const { opus_decoder_destroy(state); }

std::expected<OpusDecoder, std::string> OpusDecoder::create(unsigned channels) {
  if (channels != 1 && channels != 2) return std::unexpected("unsupported channel count: " + std::to_string(channels));
  int error = OPUS_OK;
  ::OpusDecoder* state = opus_decoder_create(48000, static_cast<int>(channels), &error);
  if (!state || error != OPUS_OK) {
    if (state) opus_decoder_destroy(state);
    return std::unexpected(std::string("opus decoder create failed: ") + opus_strerror(error));
  }
  return OpusDecoder(channels, std::unique_ptr<::OpusDecoder, Destroy>(state));
}

std::expected<std::vector<std::int16_t>, std::string> OpusDecoder::decode(std::span<const std::uint8_t> packet) {
  if (packet.empty()) return std::vector<std::int16_t>{};
  if (packet.size() > INT32_MAX) return std::unexpected(std::string("opus decode failed: packet too large"));
  const std::size_t capacity = std::size_t{MAX_FRAME_SAMPLES} * channels_;
  // Room for the longest frame, 5760 * 2 = 11520 values in stereo.
  std::vector<std::int16_t> pcm(capacity, 0);
  const int decoded = opus_decode(state_.get(), packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(),
                                  MAX_FRAME_SAMPLES, 0);
  if (decoded < 0) return std::unexpected(std::string("opus decode failed: ") + opus_strerror(decoded));
  // The result counts samples per channel: 20 ms of stereo gives 960, so 1920 values are kept.
  pcm.resize(std::min(std::size_t(decoded) * channels_, capacity));
  return pcm;
}

}  // namespace core_codec::opus
