// WebCodecs chunks, codecs and ImageDecoder: the encoded chunk objects, the
// four codec objects with their configure, decode and encode, the VP8 decoder
// over the thread's sequence decoders, PCM and G.711 decoding, PCM encoding, and
// image decoding into frames.
#include <cmath>
#include <string>

#include "core_base/text.h"
#include "core_js/builtins/bytes.h"
#include "core_media/gif.h"
#include "core_media/image.h"
#include "core_media/vp8/sequence.h"
#include "core_media/vp8/yuv.h"
#include "webcodecs_internal.h"

namespace core_js::webcodecs {

using vm::BorrowedPairs;

// ---------------------------------------------------------------------------
// Encoded chunks

namespace {

// The video flag changes nothing but __wc_kind, so both kinds of chunk share one layout and one
// copyTo.
Value make_chunk(bool video, std::string_view type, double timestamp, Value duration, ByteVector bytes) {
  const double length = static_cast<double>(bytes.size());
  return vm::make_object(BorrowedPairs{
      {"__wc_kind", Value::string(video ? "EncodedVideoChunk" : "EncodedAudioChunk")},
      {"type", Value::string(type)},
      {"timestamp", Value::number(timestamp)},
      {"duration", std::move(duration)},
      {"byteLength", Value::number(length)},
      {"__wc_data", store_buffer(std::move(bytes))},
      {"copyTo", Value::native(&chunk_copy_to)},
  });
}

// The ToNumber of an own member that is neither undefined nor null; else null.
Value optional_number(const Value& v, std::string_view key) {
  auto d = own(v, key);
  return d && !d->is_nullish() ? Value::number(d->to_number()) : Value::null();
}

}  // namespace

// A missing type is refused like a wrong one, since its text is neither of the two names.
// Timestamp falls back to 0, while a missing duration stays null.
NativeResult construct_encoded_chunk(std::span<const Value> args, bool video) {
  const Value init = arg(args, 0);
  const std::string type = text_of(init, "type");
  if (type != "key" && type != "delta") return throw_value(type_error("EncodedChunk: type must be 'key' or 'delta'"));
  auto bytes = bytes::bytes_of(own_or_undefined(init, "data"));
  if (!bytes) return throw_value(type_error("EncodedChunk: data is not a BufferSource"));
  return make_chunk(video, type, fnum(init, "timestamp", 0), optional_number(init, "duration"), std::move(*bytes));
}

// The bytes are written first and the count compared afterwards. An empty chunk needs no room, so
// it succeeds with any destination.
NativeResult chunk_copy_to(const Value& self, std::span<const Value> args) {
  const ByteVector bytes = data_bytes(self);
  if (bytes::write_into(arg(args, 0), 0, bytes) < bytes.size())
    return throw_value(type_error("copyTo: destination is too small"));
  return Value();
}

// ---------------------------------------------------------------------------
// Codec objects

namespace {

enum class CodecKind : std::uint8_t { VideoDecoder, AudioDecoder, VideoEncoder, AudioEncoder };

// Declared ahead because make_codec takes the addresses of both functions before their definitions
// further down.
NativeResult video_encoder_configure(const Value&, std::span<const Value> args);
NativeResult video_encoder_encode(const Value&, std::span<const Value>);

bool is_script_callable(const std::optional<Value>& v) {
  return v && (v->has_tag(value_layout::TAG_FUNCTION) || v->has_tag(value_layout::TAG_NATIVE));
}

// One builder for all four codec objects. It starts them as unconfigured with the two callbacks
// stored under __wc_output and __wc_error, where deliver finds them later. No VP8 stream exists
// yet; the video configure makes its id.
NativeResult make_codec(CodecKind kind, std::span<const Value> args) {
  static constexpr std::string_view NAMES[] = {"VideoDecoder", "AudioDecoder", "VideoEncoder", "AudioEncoder"};
  // The names are indexed by the enum value, so the array and CodecKind must keep the same order.
  const std::string_view name = NAMES[static_cast<int>(kind)];
  const Value init = arg(args, 0);
  auto output = own(init, "output"), error = own(init, "error");
  // Both callbacks are required up front, so the later deliver calls have something to queue for a
  // result as well as for a failure.
  if (!is_script_callable(output) || !is_script_callable(error))
    return throw_value(type_error(std::string(name) + ": output and error callbacks are required"));
  const bool decoder = kind == CodecKind::VideoDecoder || kind == CodecKind::AudioDecoder;
  value_repr::NativeFn configure = nullptr, work = nullptr;
  switch (kind) {
    case CodecKind::VideoDecoder: configure = &video_decoder_configure, work = &video_decoder_decode; break;
    case CodecKind::AudioDecoder: configure = &audio_decoder_configure, work = &audio_decoder_decode; break;
    case CodecKind::VideoEncoder: configure = &video_encoder_configure, work = &video_encoder_encode; break;
    case CodecKind::AudioEncoder: configure = &audio_encoder_configure, work = &audio_encoder_encode; break;
  }
  return vm::make_object(BorrowedPairs{
      {"__wc_kind", Value::string(name)},
      {"state", Value::string("unconfigured")},
      {decoder ? "decodeQueueSize" : "encodeQueueSize", Value::number(0)},
      {"__wc_output", *output},
      {"__wc_error", *error},
      {"configure", Value::native(configure)},
      {decoder ? "decode" : "encode", Value::native(work)},
      {"flush", Value::native(&wc_flush)},
      {"reset", Value::native(&wc_reset)},
      {"close", Value::native(&wc_close_codec)},
  });
}

// The codecs that the encoder accepts. It is narrower than audio_codec_output_format, as ulaw and
// alaw can be decoded here but not encoded.
bool is_pcm_codec(std::string_view codec) {
  return codec == "pcm-u8" || codec == "pcm-s16" || codec == "pcm-s32" || codec == "pcm-f32";
}

// Throws for every config, so a video encoder does not reach the configured state through it, and
// encode below answers with the matching state error.
NativeResult video_encoder_configure(const Value&, std::span<const Value> args) {
  return throw_value(vm::error_of("NotSupportedError",
                                  "configure: no video encoder for " + quote_codec_text(text_of(arg(args, 0), "codec"))));
}

NativeResult video_encoder_encode(const Value&, std::span<const Value>) {
  return throw_value(state_error("encode: encoder is not configured"));
}

}  // namespace

NativeResult video_decoder_ctor(const Value&, std::span<const Value> args) {
  return make_codec(CodecKind::VideoDecoder, args);
}
NativeResult audio_decoder_ctor(const Value&, std::span<const Value> args) {
  return make_codec(CodecKind::AudioDecoder, args);
}
NativeResult video_encoder_ctor(const Value&, std::span<const Value> args) {
  return make_codec(CodecKind::VideoEncoder, args);
}
NativeResult audio_encoder_ctor(const Value&, std::span<const Value> args) {
  return make_codec(CodecKind::AudioEncoder, args);
}

// Support is an exact match on "vp8", the same test as in video_decoder_configure, so the two have
// to change together. The sizes are echoed back but do not affect the answer.
NativeResult video_decoder_supported(const Value&, std::span<const Value> args) {
  const Value config = arg(args, 0);
  Value copy = vm::make_object(BorrowedPairs{{"codec", own_or_undefined(config, "codec")},
                                             {"codedWidth", own_or_undefined(config, "codedWidth")},
                                             {"codedHeight", own_or_undefined(config, "codedHeight")}});
  return fulfilled(vm::make_object(BorrowedPairs{{"supported", Value::boolean(text_of(config, "codec") == "vp8")},
                                                 {"config", std::move(copy)}}));
}
NativeResult audio_decoder_supported(const Value&, std::span<const Value> args) {
  return fulfilled(config_support_result(arg(args, 0), audio_config_supported(arg(args, 0))));
}
NativeResult audio_encoder_supported(const Value&, std::span<const Value> args) {
  return fulfilled(config_support_result(arg(args, 0), is_pcm_codec(text_of(arg(args, 0), "codec"))));
}
NativeResult video_encoder_supported(const Value&, std::span<const Value> args) {
  return fulfilled(config_support_result(arg(args, 0), false));
}

// ---------------------------------------------------------------------------
// VideoDecoder

NativeResult video_decoder_configure(const Value& self, std::span<const Value> args) {
  if (text_of(self, "state") == "closed") return throw_value(state_error("configure: decoder is closed"));
  const std::string codec = text_of(arg(args, 0), "codec");
  // Refused before any property is set, so a failed configure leaves the earlier codec, state and
  // stream as they were.
  if (codec != "vp8")
    return throw_value(vm::error_of("NotSupportedError", "configure: no video decoder for " + quote_codec_text(codec)));
  set_prop(self, "__cfg_codec", Value::string(codec));
  set_prop(self, "state", Value::string("configured"));
  // Gives the decoder a new stream even when it was configured already, so frames after this call
  // do not build on reference frames from before it.
  next_sequence(self);
  return Value();
}

// Runs one chunk through the stream's decoder, repacks the planes and queues the frame for the
// output callback. A chunk that fails to decode goes to the error callback, while a codec in the
// wrong state throws.
NativeResult video_decoder_decode(const Value& self, std::span<const Value> args) {
  if (text_of(self, "state") != "configured") return throw_value(state_error("decode: decoder is not configured"));
  const Value chunk = arg(args, 0);
  const std::string type = text_of(chunk, "type");
  const double timestamp = number_of(chunk, "timestamp");
  Value duration = optional_number(chunk, "duration");
  const ByteVector bytes = data_bytes(chunk);
  // The id from configure leads to the same decoder for each chunk, which is what lets a delta
  // frame use the frames before it. The decoder itself is created at the first chunk.
  auto& decoder = sequence_decoder(count_of(number_of(self, "__wc_seq_id")));
  auto frame = decoder.decode(bytes);
  if (!frame) {
    deliver(self, "__wc_error",
            vm::error_of("EncodingError",
                         "VideoDecoder: VP8 " + type + " chunk decode failed: " + frame.error().message()));
    return Value();
  }
  // The decoded planes as they are, in the I420 layout (each plane's rows
  // packed to the visible width), as browsers hand decoded frames out; the
  // conversion to RGB happens where a frame is drawn or copied as RGBA.
  const std::size_t w = frame->width, h = frame->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  ByteVector planes;
  planes.reserve(w * h + 2 * cw * ch);
  // Copies the visible part of each row and drops the padding between width and stride.
  auto append_rows = [&](const std::vector<std::uint8_t>& plane, std::size_t stride, std::size_t width, std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t at = r * stride;
      // A row that would run past the end of its plane is filled with zeros instead of being
      // skipped, so the planes after it still start where the layout puts them.
      if (at + width > plane.size()) {
        planes.insert(planes.end(), width, 0);
        continue;
      }
      planes.insert(planes.end(), plane.begin() + static_cast<std::ptrdiff_t>(at),
                    plane.begin() + static_cast<std::ptrdiff_t>(at + width));
    }
  };
  append_rows(frame->y_plane, frame->y_stride(), w, h);
  append_rows(frame->u_plane, frame->chroma_stride(), cw, ch);
  append_rows(frame->v_plane, frame->chroma_stride(), cw, ch);
  deliver(self, "__wc_output",
          make_video_frame_obj("I420", w, h, std::move(duration), std::move(planes), timestamp,
                               static_cast<double>(w), static_cast<double>(h)));
  return Value();
}

// ---------------------------------------------------------------------------
// Audio

std::optional<std::string_view> audio_codec_output_format(std::string_view codec) {
  if (codec == "pcm-u8") return "u8";
  if (codec == "pcm-s16" || codec == "ulaw" || codec == "alaw") return "s16";
  if (codec == "pcm-s32") return "s32";
  if (codec == "pcm-f32") return "f32";
  return std::nullopt;
}

// ITU-T G.711 (11/88), A-law and mu-law expansion, table 1a/1b: each 8-bit code
// to its 16-bit linear sample (ranges +-32256 and +-32124).
std::int16_t alaw_decode(std::uint8_t t) {
  // The XOR undoes the inversion of alternate bits in A-law codes. It does not touch the top bit,
  // so the sign can be tested on t itself below.
  const int u = t ^ 0x55, m = u & 0x0F, s = (u >> 4) & 7;
  // Segment 0 is linear, and each one above doubles the step. Code 0xD5 gives m 0 and s 0, hence
  // 8; code 0xAA gives m 15 and s 7, hence (240 + 264) << 6 = 32256.
  const int magnitude = s == 0 ? (m << 4) + 8 : ((m << 4) + 0x108) << (s - 1);
  return static_cast<std::int16_t>((t & 0x80) ? magnitude : -magnitude);
}

std::int16_t ulaw_decode(std::uint8_t t) {
  // Mu-law codes are stored inverted. The complement is computed as an int, so the cast back to 8
  // bits is needed to drop the high ones.
  const int u = static_cast<std::uint8_t>(~t), m = u & 0x0F, s = (u >> 4) & 7;
  // The bias of 0x84 is added before the shift and taken off after it. Code 0xFF gives 132 - 132 =
  // 0, and code 0x80 gives (120 + 132) << 7 = 32256, less 132, which is 32124.
  const int v = ((m << 3) + 0x84) << s;
  return static_cast<std::int16_t>((t & 0x80) ? v - 0x84 : 0x84 - v);
}

// Stores the codec, rate and channel count on the object, because decode receives nothing but
// chunks and reads them back from there. An unsupported config throws before anything is changed.
NativeResult audio_decoder_configure(const Value& self, std::span<const Value> args) {
  if (text_of(self, "state") == "closed") return throw_value(state_error("configure: decoder is closed"));
  const Value config = arg(args, 0);
  const std::string codec = text_of(config, "codec");
  if (!audio_config_supported(config))
    return throw_value(
        vm::error_of("NotSupportedError", "configure: unsupported audio config " + quote_codec_text(codec)));
  set_prop(self, "__cfg_codec", Value::string(codec));
  set_prop(self, "__cfg_sr", Value::number(fnum(config, "sampleRate", 0)));
  set_prop(self, "__cfg_ch", Value::number(fnum(config, "numberOfChannels", 0)));
  set_prop(self, "state", Value::string("configured"));
  return Value();
}

NativeResult audio_decoder_decode(const Value& self, std::span<const Value> args) {
  if (text_of(self, "state") != "configured") return throw_value(state_error("decode: decoder is not configured"));
  const std::string codec = text_of(self, "__cfg_codec");
  const double rate = number_of(self, "__cfg_sr");
  std::uint64_t channels = count_of(number_of(self, "__cfg_ch"));
  // configure refuses counts below 1, but the stored member can be changed afterwards; a zero here
  // would make the frame size 0 and the division below invalid.
  if (channels == 0) channels = 1;
  const Value chunk = arg(args, 0);
  ByteVector bytes = data_bytes(chunk);
  const double timestamp = number_of(chunk, "timestamp");
  std::string_view format = audio_codec_output_format(codec).value_or("s16");
  // G.711 codes are widened to 16-bit samples, so the data doubles in size. The low byte goes
  // first, which is the order read_sample expects. PCM data is passed on as it is.
  if (codec == "ulaw" || codec == "alaw") {
    ByteVector samples;
    samples.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
      const auto v = static_cast<std::uint16_t>(codec == "ulaw" ? ulaw_decode(b) : alaw_decode(b));
      samples.push_back(static_cast<std::uint8_t>(v & 0xFF));
      samples.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    bytes = std::move(samples);
  }
  const auto frame_size = bytes::checked_mul(channels, sample_size(parse_audio_format(format)->kind));
  // Counts whole frames: 960 mu-law bytes in stereo become 1920 bytes at 4 per frame, so 480
  // frames. A leftover part of a frame is not counted, though its bytes stay in the buffer, and an
  // overflowing frame size gives 0 frames.
  const std::uint64_t frames = frame_size ? bytes.size() / *frame_size : 0;
  deliver(self, "__wc_output", make_audio_data(format, frames, channels, std::move(bytes), rate, timestamp));
  return Value();
}

// Needs just a PCM codec name. Rate and channel count are not looked at, as encode takes the
// layout from each AudioData it is given.
NativeResult audio_encoder_configure(const Value& self, std::span<const Value> args) {
  if (text_of(self, "state") == "closed") return throw_value(state_error("configure: encoder is closed"));
  const std::string codec = text_of(arg(args, 0), "codec");
  if (!is_pcm_codec(codec))
    return throw_value(
        vm::error_of("NotSupportedError", "configure: unsupported audio encode " + quote_codec_text(codec)));
  set_prop(self, "__cfg_codec", Value::string(codec));
  set_prop(self, "state", Value::string("configured"));
  next_sequence(self);
  return Value();
}

// Converts any sample kind and layout to interleaved samples of the codec's kind. Stereo
// f32-planar with 480 frames sent to pcm-s16 gives 480 * 2 * 2 = 1920 bytes, with 0.5 stored as
// 16384.
NativeResult audio_encoder_encode(const Value& self, std::span<const Value> args) {
  if (text_of(self, "state") != "configured") return throw_value(state_error("encode: encoder is not configured"));
  const SampleKind dest =
      parse_audio_format(audio_codec_output_format(text_of(self, "__cfg_codec")).value_or("s16"))->kind;
  const Value data = arg(args, 0);
  auto layout = audio_layout(data);
  if (!layout) return throw_value(type_error("encode: argument is not an AudioData"));
  // The counts are plain properties that may no longer match the data. This check must come before
  // the loop, because read_sample does not test its position.
  if (!layout_fits(*layout)) return throw_value(type_error("encode: data is smaller than the described layout"));
  const std::size_t ss = sample_size(layout->kind), n = layout->channels, f_total = layout->frames;
  ByteVector out;
  // The product for the source kind was checked against the real data size above, so this stays in
  // proportion to bytes that exist.
  out.reserve(f_total * n * sample_size(dest));
  // No channels means no samples, whatever the frame count says.
  for (std::size_t f = 0; n > 0 && f < f_total; ++f)
    for (std::size_t c = 0; c < n; ++c) {
      const std::size_t at = (layout->planar ? c * f_total + f : f * n + c) * ss;
      write_sample(dest, out, read_sample(layout->kind, layout->bytes, at));
    }
  // Each chunk is marked "key" because PCM samples can be decoded without any chunk before them.
  // Timestamp and duration are carried over from the input.
  deliver(self, "__wc_output",
          make_chunk(false, "key", number_of(data, "timestamp"), own_or_undefined(data, "duration"), std::move(out)));
  return Value();
}

// ---------------------------------------------------------------------------
// ImageDecoder

bool image_type_supported(std::string_view type) {
  // Parameters after a semicolon are cut off and the rest trimmed, so "image/png ; x=1" matches as
  // "image/png". Without a semicolon the whole text is kept. The comparison is case-sensitive.
  const std::string_view head = core_base::trim_white_space(type.substr(0, type.find(';')));
  return head == "image/png" || head == "image/gif" || head == "image/jpeg" || head == "image/webp";
}

namespace {

// Goes by the signature in the data and not by the declared type, so a GIF labelled as another
// supported type still gets its frames counted.
bool is_gif(std::span<const std::uint8_t> b) {
  if (b.size() < 6) return false;
  const std::string_view sig(reinterpret_cast<const char*>(b.data()), 6);
  return sig == "GIF87a" || sig == "GIF89a";
}

// Nothing to undo: decode finishes its work within the call, and no position is kept between
// calls.
NativeResult image_reset(const Value&, std::span<const Value>) { return Value(); }

// Removing the data is what marks the decoder as closed, since decode tests for its presence.
NativeResult image_close(const Value& self, std::span<const Value>) {
  set_prop(self, "__wc_data", Value());
  return Value();
}

Value decode_result(Value frame) {
  return fulfilled(vm::make_object(BorrowedPairs{{"image", std::move(frame)}, {"complete", Value::boolean(true)}}));
}

std::string decimal(std::uint64_t v) { return std::to_string(v); }

}  // namespace

NativeResult image_decoder_type_supported(const Value&, std::span<const Value> args) {
  return fulfilled(Value::boolean(image_type_supported(arg(args, 0).display_string())));
}

// The declared type is checked first, then the data. Image data that cannot be decoded does not
// fail here; decode reports it.
NativeResult image_decoder_ctor(const Value&, std::span<const Value> args) {
  const Value init = arg(args, 0);
  const std::string type = text_of(init, "type");
  if (!image_type_supported(type))
    return throw_value(vm::error_of("NotSupportedError", "ImageDecoder: unsupported type " + quote_codec_text(type)));
  auto bytes = bytes::bytes_of(own_or_undefined(init, "data"));
  if (!bytes) return throw_value(type_error("ImageDecoder: data is not a BufferSource"));
  bool animated = false;
  double frame_count = 1, repetitions = 0;
  if (is_gif(*bytes)) {
    auto gif = core_media::gif::decode_gif_frames(*bytes);
    // A GIF with one frame, or one that fails to decode, keeps the values of a still picture: not
    // animated, 1 frame, 0 repetitions.
    if (gif && gif->frames.size() >= 2) {
      animated = true;
      frame_count = static_cast<double>(gif->frames.size());
      // A loop count of 0 means endless looping and is reported as infinity.
      repetitions = gif->loop_count == 0 ? std::numeric_limits<double>::infinity() : gif->loop_count;
    }
  }
  Value track = vm::make_object(BorrowedPairs{{"animated", Value::boolean(animated)},
                                              {"frameCount", Value::number(frame_count)},
                                              {"repetitionCount", Value::number(repetitions)},
                                              {"selected", Value::boolean(true)}});
  Value tracks = vm::make_object(BorrowedPairs{{"length", Value::number(1)},
                                               {"selectedIndex", Value::number(0)},
                                               {"selectedTrack", std::move(track)},
                                               {"ready", fulfilled(Value())}});
  // All the data is handed over at construction, so complete is true and the completed and ready
  // promises are fulfilled from the start.
  return vm::make_object(BorrowedPairs{
      {"__wc_kind", Value::string("ImageDecoder")},
      {"type", Value::string(type)},
      {"complete", Value::boolean(true)},
      {"completed", fulfilled(Value())},
      {"tracks", std::move(tracks)},
      {"__wc_data", store_buffer(std::move(*bytes))},
      {"decode", Value::native(&image_decoder_decode)},
      {"reset", Value::native(&image_reset)},
      {"close", Value::native(&image_close)},
  });
}

// Decodes one frame by index, with 0 as the default. A closed decoder throws, whereas a bad index
// or undecodable data gives a rejected promise. The GIF is decoded in full on each call, as no
// frames are kept on the object.
NativeResult image_decoder_decode(const Value& self, std::span<const Value> args) {
  auto bytes = bytes::bytes_of(own_or_undefined(self, "__wc_data"));
  if (!bytes) return throw_value(state_error("decode: ImageDecoder is closed"));
  const std::uint64_t i = count_of(fnum(arg(args, 0), "frameIndex", 0));
  if (is_gif(*bytes)) {
    auto gif = core_media::gif::decode_gif_frames(*bytes);
    // A GIF with a single frame asked for at index 0 falls through to the general decoder below;
    // any other index on it is caught by the range check here.
    if (gif && (gif->frames.size() > 1 || i != 0)) {
      const std::uint64_t n = gif->frames.size();
      if (i >= n)
        return rejected(vm::error_of("EncodingError", "decode: frameIndex " + decimal(i) + " out of range (" +
                                                          decimal(n) + " frames)"));
      double start_ms = 0;
      // The timestamp is the sum of the delays before the frame. With delays of 100, 50 and 70 ms,
      // frame 2 starts at 150 ms, so it gets timestamp 150000 and duration 70000 in microseconds.
      for (std::uint64_t k = 0; k < i; ++k) start_ms += gif->frames[k].delay_ms;
      auto& frame = gif->frames[i];
      // A delay of 0 is passed on as null, meaning no known duration, rather than a frame lasting
      // no time.
      Value duration = frame.delay_ms == 0 ? Value::null() : Value::number(1000.0 * frame.delay_ms);
      const double w = gif->width, h = gif->height;
      return decode_result(make_video_frame_obj("RGBA", gif->width, gif->height, std::move(duration),
                                                std::move(frame.rgba), 1000.0 * start_ms, w, h));
    }
  } else if (i != 0) {
    return rejected(
        vm::error_of("EncodingError", "decode: frameIndex " + decimal(i) + " out of range (1 frame)"));
  }
  auto picture = core_media::decode(*bytes);
  if (!picture) return rejected(vm::error_of("EncodingError", "decode failed: " + picture.error()));
  // A picture decoded at a reduced scale is coded at that scale and displayed
  // at the size its file declares.
  const double w = picture->natural_width, h = picture->natural_height;
  return decode_result(
      make_video_frame_obj("RGBA", picture->width, picture->height, Value::null(), std::move(picture->rgba), 0, w, h));
}

}  // namespace core_js::webcodecs
