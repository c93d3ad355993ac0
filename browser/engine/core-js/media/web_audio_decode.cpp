// decodeAudioData: RIFF WAVE (integer PCM and 32-bit float), native FLAC and
// FLAC in Ogg, decoded inside the call into an AudioBuffer at the file's rate.
#include <cstring>

#include "core_js/builtins/bytes.h"
#include "core_js/builtins/promise.h"
#include "core_js/host/event_queues.h"
#include "core_js/media/flac.h"
#include "core_js/media/ogg.h"
#include "web_audio_internal.h"

namespace core_js::web_audio {

namespace {

using Channels = std::vector<std::vector<float>>;
using Decoded = std::optional<std::pair<Channels, double>>;

// Reads little-endian without a bounds check, so the caller must have shown that p + 1 lies inside
// d. Bytes 0x44 0xAC give 0xAC44, which is 44100.
std::uint32_t u16_at(std::span<const std::uint8_t> d, std::size_t p) { return d[p] | (std::uint32_t{d[p + 1]} << 8); }
// The same for p + 3. Widening each byte before its shift keeps a top byte of 0x80 or more out of
// the sign bit of an int.
std::uint32_t u32_at(std::span<const std::uint8_t> d, std::size_t p) {
  return d[p] | (std::uint32_t{d[p + 1]} << 8) | (std::uint32_t{d[p + 2]} << 16) | (std::uint32_t{d[p + 3]} << 24);
}

// The size test comes before memcmp, so input too short for the text gives false instead of a read
// past the end.
bool starts_with(std::span<const std::uint8_t> d, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  return d.size() >= at + n && std::memcmp(d.data() + at, text, n) == 0;
}

struct WaveFormat {
  std::uint32_t tag = 0, channels = 0, rate = 0, bits = 0;
  bool seen = false;
};

// The sample value at p for a format and depth; nothing for unsupported ones.
std::optional<float> wave_sample(std::span<const std::uint8_t> d, std::size_t p, std::uint32_t tag, std::uint32_t bits) {
  if (tag == 1) {
    switch (bits) {
      // 8-bit samples are unsigned around 128: byte 0 gives -1, 128 gives 0 and 255 gives
      // 0.9921875.
      case 8: return static_cast<float>((static_cast<int>(d[p]) - 128) * 0.0078125);
      case 16: return static_cast<float>(static_cast<std::int16_t>(u16_at(d, p)) / 32768.0);
      case 24: {
        std::int32_t v = static_cast<std::int32_t>(d[p] | (std::uint32_t{d[p + 1]} << 8) | (std::uint32_t{d[p + 2]} << 16));
        // Extends the sign from bit 23: 0xFFFFFF is 16777215, less 0x1000000 leaves -1.
        if (v & 0x800000) v -= 0x1000000;
        return static_cast<float>(v / 8388608.0);
      }
      case 32: return static_cast<float>(static_cast<std::int32_t>(u32_at(d, p)) / 2147483648.0);
      default: return std::nullopt;
    }
  }
  if (tag == 3 && bits == 32) {
    float f;
    const std::uint32_t raw = u32_at(d, p);
    // Copies the bits rather than converting the number. Float samples are not clamped, so values
    // beyond 1 pass through.
    std::memcpy(&f, &raw, 4);
    return f;
  }
  return std::nullopt;
}

Decoded decode_flac_bytes(std::span<const std::uint8_t> data) {
  auto decoded = flac::decode_stream(data, MAX_SAMPLES);
  if (!decoded) return std::nullopt;
  const unsigned k = decoded->info.channels;
  // Samples are interleaved, with channel c of frame i at i * k + c.
  const std::size_t frames = decoded->samples.size() / k;
  // Full scale is 2^(bits - 1), 32768 for 16 bits. The 64-bit one leaves room for the shift at a
  // depth of 32.
  const float scale = static_cast<float>(std::int64_t{1} << (decoded->info.bits_per_sample - 1));
  Channels channels(k, std::vector<float>(frames));
  for (std::size_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < k; ++c) channels[c][i] = static_cast<float>(decoded->samples[i * k + c]) / scale;
  return std::pair{std::move(channels), static_cast<double>(decoded->info.sample_rate)};
}

Decoded decode_bytes(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  if (starts_with(data, 0, "OggS")) {
    auto flac_bytes = ogg::extract_flac(data);
    // The extracted stream must itself begin with the FLAC marker before it joins the native FLAC
    // path.
    if (!flac_bytes || !starts_with(*flac_bytes, 0, "fLaC")) return std::nullopt;
    return decode_flac_bytes(*flac_bytes);
  }
  if (starts_with(data, 0, "RIFF")) {
    // 20 bytes are the 12-byte RIFF header and one 8-byte chunk header. decode_wave starts at byte
    // 12 and relies on this check for what lies before.
    if (data.size() < 20 || !starts_with(data, 8, "WAVE")) return std::nullopt;
    return decode_wave(data);
  }
  if (starts_with(data, 0, "fLaC")) return decode_flac_bytes(data);
  return std::nullopt;
}

NativeResult settle(std::span<const Value> args, Decoded decoded) {
  const Value success = args.size() > 1 ? args[1] : Value::undefined();
  const Value failure = args.size() > 2 ? args[2] : Value::undefined();
  if (!decoded) {
    // Bad audio does not fail the call: the same error value goes to the failure callback and into
    // the returned promise.
    Value error = vm::error_of("EncodingError", "decodeAudioData: unsupported or malformed audio data");
    vm::queue_callback(failure, error);
    return vm::make_promise(std::move(error), 2);
  }
  Value buffer = make_audio_buffer_filled(std::move(decoded->first), decoded->second);
  vm::queue_callback(success, buffer);
  return vm::make_promise(std::move(buffer), 1);
}

}  // namespace

// Walks the whole chunk list before decoding a sample, so the format chunk may come before or
// after the data. A later chunk of either kind replaces an earlier one.
std::optional<std::pair<std::vector<std::vector<float>>, double>> decode_wave(std::span<const std::uint8_t> d) {
  WaveFormat fmt;
  std::optional<std::pair<std::size_t, std::size_t>> data_chunk;  // start, available size
  // The position is 64 bits wide, so adding a 32-bit chunk size cannot wrap it back into the file.
  std::uint64_t pos = 12;
  while (pos + 8 <= d.size()) {
    const std::uint64_t size = u32_at(d, pos + 4);
    const std::uint64_t start = pos + 8;
    // Trims a declared size to the bytes present: a chunk claiming 1000 bytes with 600 left is
    // read as 600.
    const std::uint64_t avail = std::min<std::uint64_t>(start + size, d.size()) - start;
    if (starts_with(d, pos, "fmt ") && avail >= 16) {
      fmt = WaveFormat{u16_at(d, start), u16_at(d, start + 2), u32_at(d, start + 4), u16_at(d, start + 14), true};
      // 0xFFFE marks the extensible format, whose real tag is the first two bytes of the subformat
      // at offset 24, hence the 26 bytes needed.
      if (fmt.tag == 0xFFFE && avail >= 26) fmt.tag = u16_at(d, start + 24);
    } else if (starts_with(d, pos, "data")) {
      data_chunk = std::pair<std::size_t, std::size_t>(start, avail);
    }
    // Chunks are padded to an even length, so a size of 5 moves 6 bytes past start.
    pos = start + size + (size & 1);
  }
  // Under 8 bits, bytes would be 0 and the division by frame_size below would be by zero.
  if (!data_chunk || fmt.channels == 0 || fmt.bits < 8) return std::nullopt;
  const std::size_t bytes = fmt.bits / 8;
  const std::size_t frame_size = bytes * fmt.channels;
  // The division drops an incomplete last frame: 10 bytes at 4 a frame give 2 frames.
  const std::size_t frames = data_chunk->second / frame_size;
  // Must come before the allocation. Dividing the limit avoids a product that could overflow.
  if (frames > MAX_SAMPLES / fmt.channels) return std::nullopt;
  Channels channels(fmt.channels, std::vector<float>(frames));
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < fmt.channels; ++c) {
      // In 16-bit stereo, frame 3 of channel 1 starts at 3 * 4 + 2 = 14 bytes into the data.
      auto v = wave_sample(d, data_chunk->first + i * frame_size + c * bytes, fmt.tag, fmt.bits);
      if (!v) return std::nullopt;
      channels[c][i] = *v;
    }
  }
  return std::pair{std::move(channels), static_cast<double>(fmt.rate)};
}

NativeResult decode_audio_data(const Value&, std::span<const Value> args) {
  auto bytes = bytes::bytes_of(args.empty() ? Value::undefined() : args[0]);
  if (!bytes) return settle(args, std::nullopt);
  return settle(args, decode_bytes(*bytes));
}

}  // namespace core_js::web_audio
