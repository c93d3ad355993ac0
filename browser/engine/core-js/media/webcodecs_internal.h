#pragma once
// What the WebCodecs files share: member reading, results and the VP8 stream
// registry, and the natives the installer binds.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core_js/media/webcodecs.h"

namespace core_media::vp8::sequence {
class Vp8SequenceDecoder;
}

namespace core_js::webcodecs {

// An own member of an object; none for a missing key or a value that is no object.
std::optional<Value> own(const Value& v, std::string_view key);
Value own_or_undefined(const Value& v, std::string_view key);
// The display text of an own member ("undefined" when missing).
std::string text_of(const Value& v, std::string_view key);
// The ToNumber of an own member (NaN when missing).
double number_of(const Value& v, std::string_view key);
// Truncation toward zero, NaN and negatives 0, saturating at 2^64 - 1.
std::uint64_t count_of(double n);
Value arg(std::span<const Value> args, std::size_t i);
NativeResult throw_value(Value error);
// A new ArrayBuffer object over the bytes.
Value store_buffer(ByteVector bytes);
// The bytes of the value's `__wc_data`; empty when it holds no byte buffer.
ByteVector data_bytes(const Value& v);
Value fulfilled(Value v);
Value rejected(Value v);
// Queues the value to the callback the codec holds in `slot` now.
void deliver(const Value& codec, std::string_view slot, Value value);
// Whether F * N * sample size fits inside the layout's bytes.
bool layout_fits(const AudioLayout& layout);

// Drops the codec's old stream and gives it the next sequence id.
std::uint64_t next_sequence(const Value& codec);
// The stream of an id, made on first use.
core_media::vp8::sequence::Vp8SequenceDecoder& sequence_decoder(std::uint64_t id);

NativeResult video_decoder_ctor(const Value& self, std::span<const Value> args);
NativeResult audio_decoder_ctor(const Value& self, std::span<const Value> args);
NativeResult video_encoder_ctor(const Value& self, std::span<const Value> args);
NativeResult audio_encoder_ctor(const Value& self, std::span<const Value> args);
NativeResult video_decoder_supported(const Value& self, std::span<const Value> args);
NativeResult audio_decoder_supported(const Value& self, std::span<const Value> args);
NativeResult video_encoder_supported(const Value& self, std::span<const Value> args);
NativeResult audio_encoder_supported(const Value& self, std::span<const Value> args);
NativeResult image_decoder_type_supported(const Value& self, std::span<const Value> args);

}  // namespace core_js::webcodecs
