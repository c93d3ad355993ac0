#pragma once
// WebCodecs: `VideoFrame`, `AudioData`, the encoded chunks, the VP8 video
// decoder, the PCM and G.711 audio decoder, the PCM audio encoder, a video
// encoder that refuses every configuration, and `ImageDecoder`. Every object is
// a plain script object whose state lives in its properties (`__wc_*` slots
// and public members), read afresh at each call; all work is done inside the
// call and only callbacks are deferred, as microtasks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::webcodecs {

using value_repr::NativeResult;
using value_repr::Value;
using ByteVector = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Shared

// Inserts the nine constructor globals, in their fixed order.
void install(vm::Globals& globals);
// {__construct__: ctor, then the statics in order}.
Value ctor_global(value_repr::NativeFn ctor, std::span<const std::pair<std::string_view, Value>> statics);
Value type_error(std::string_view message);
Value state_error(std::string_view message);
// A numeric member: the default when `object` is no object, has no own `key`
// or holds undefined or null there; else the member's ToNumber (NaN kept).
double fnum(const Value& object, std::string_view key, double fallback);
// Sets an own property of an object; other targets drop the value.
void set_prop(const Value& target, std::string_view key, Value value);
// {supported, config: {codec, sampleRate, numberOfChannels}}.
Value config_support_result(const Value& config, bool supported);
bool audio_config_supported(const Value& config);
// The display text in double quotes with \" \\ \t \r \n \0 and \u{hex} escapes.
std::string quote_codec_text(std::string_view text);

NativeResult wc_flush(const Value& self, std::span<const Value> args);
NativeResult wc_reset(const Value& self, std::span<const Value> args);
NativeResult wc_close_codec(const Value& self, std::span<const Value> args);
// `close` of VideoFrame and AudioData.
NativeResult wc_close(const Value& self, std::span<const Value> args);
// Drops the VP8 stream a codec object's `__wc_seq_id` names.
void vp8_seq_drop(const Value& codec);
// Forgets every VP8 stream of the thread (a new page session starts); ids keep counting.
void reset_for_new_session();
// Streams held by the thread (for tests).
std::size_t vp8_streams();

// ---------------------------------------------------------------------------
// VideoFrame

struct Plane {
  std::uint64_t stride = 0;  // bytes per row
  std::uint64_t rows = 0;
};
// The planes of a pixel format at a coded size, in storage order; none for an
// unknown format text.
std::optional<std::vector<Plane>> video_planes(std::string_view format, std::uint64_t w, std::uint64_t h);

Value make_video_frame_obj(std::string_view format, std::uint64_t w, std::uint64_t h, Value duration, ByteVector bytes,
                           double timestamp, double display_width, double display_height);

struct FrameDims {
  std::string format;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  ByteVector bytes;
};
// The live-frame reader: none when a coded dimension is 0 or there is no data.
std::optional<FrameDims> video_frame_dims(const Value& value);

struct FrameRgba {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  ByteVector rgba;
};
// A VideoFrame's pixels as RGBA at its coded size; none for anything else.
std::optional<FrameRgba> video_frame_rgba(const Value& value);

NativeResult video_frame_ctor(const Value& self, std::span<const Value> args);
NativeResult video_frame_clone(const Value& self, std::span<const Value> args);
NativeResult video_frame_copy_to(const Value& self, std::span<const Value> args);
NativeResult video_frame_allocation_size(const Value& self, std::span<const Value> args);

// ---------------------------------------------------------------------------
// AudioData

enum class SampleKind : std::uint8_t { U8, S16, S32, F32 };
std::size_t sample_size(SampleKind kind);

struct AudioFormat {
  SampleKind kind = SampleKind::F32;
  bool planar = false;
};
std::optional<AudioFormat> parse_audio_format(std::string_view text);
// The sample at the byte position as a number (the caller keeps it in range).
double read_sample(SampleKind kind, std::span<const std::uint8_t> bytes, std::size_t position);
// Appends the number encoded in the kind (rounded half away from zero, clamped).
void write_sample(SampleKind kind, ByteVector& out, double x);

struct AudioLayout {
  std::uint64_t frames = 0;
  std::uint64_t channels = 0;
  bool planar = false;
  SampleKind kind = SampleKind::F32;
  ByteVector bytes;
};
std::optional<AudioLayout> audio_layout(const Value& value);
Value make_audio_data(std::string_view format, std::uint64_t frames, std::uint64_t channels, ByteVector bytes,
                      double sample_rate, double timestamp);

NativeResult audio_data_ctor(const Value& self, std::span<const Value> args);
NativeResult audio_data_copy_to(const Value& self, std::span<const Value> args);
NativeResult audio_data_allocation_size(const Value& self, std::span<const Value> args);
NativeResult audio_data_clone(const Value& self, std::span<const Value> args);

// ---------------------------------------------------------------------------
// Chunks and codecs

NativeResult construct_encoded_chunk(std::span<const Value> args, bool video);
NativeResult chunk_copy_to(const Value& self, std::span<const Value> args);
// "u8", "s16", "s32", "f32" for the PCM codecs, "s16" for "ulaw" and "alaw".
std::optional<std::string_view> audio_codec_output_format(std::string_view codec);
std::int16_t alaw_decode(std::uint8_t code);
std::int16_t ulaw_decode(std::uint8_t code);

NativeResult video_decoder_configure(const Value& self, std::span<const Value> args);
NativeResult video_decoder_decode(const Value& self, std::span<const Value> args);
NativeResult audio_decoder_configure(const Value& self, std::span<const Value> args);
NativeResult audio_decoder_decode(const Value& self, std::span<const Value> args);
NativeResult audio_encoder_configure(const Value& self, std::span<const Value> args);
NativeResult audio_encoder_encode(const Value& self, std::span<const Value> args);

// ---------------------------------------------------------------------------
// ImageDecoder

bool image_type_supported(std::string_view type);
NativeResult image_decoder_ctor(const Value& self, std::span<const Value> args);
NativeResult image_decoder_decode(const Value& self, std::span<const Value> args);

}  // namespace core_js::webcodecs
