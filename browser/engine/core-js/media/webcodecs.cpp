// WebCodecs shared machinery, VideoFrame and AudioData: the installer, member
// reading, the codec object with its state, flush, reset and close, the VP8
// stream registry, the media close, the frame planes with RGBA conversion and
// the audio sample layouts with their conversions.
#include "core_js/media/webcodecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <expected>
#include <limits>
#include <map>
#include <memory>

#include "core_base/utf8.h"
#include "core_js/builtins/bytes.h"
#include "core_js/builtins/promise.h"
#include "core_js/host/event_queues.h"
#include "core_media/vp8/sequence.h"
#include "webcodecs_internal.h"

namespace core_js::webcodecs {

using vm::BorrowedPairs;

namespace {

// One map per thread, so a stream id means something on the thread that issued it. The codec
// object holds just the number, and the decoder itself lives here until vp8_seq_drop or
// reset_for_new_session erases it.
thread_local std::map<std::uint64_t, std::unique_ptr<core_media::vp8::sequence::Vp8SequenceDecoder>> VP8_SEQ;
// Ids start at 1 because vp8_seq_drop treats a value that is not above 0 as "no stream". The
// counter keeps rising when the registry is cleared, so a codec object kept from before cannot
// share an id with a newer one.
thread_local std::uint64_t VP8_SEQ_NEXT = 1;

// Doubles as the mark of an overflowed size: sat_mul and sat_add return it, and video_frame_rgba
// refuses a total equal to it.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Saturates instead of wrapping. A wrapped product could come out small and pass a "data is large
// enough" check, while the maximum fails it.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  auto r = bytes::checked_mul(a, b);
  return r ? *r : U64_MAX;
}
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  auto r = bytes::checked_add(a, b);
  return r ? *r : U64_MAX;
}

// The origin is fixed at 0,0, so right equals the width and bottom equals the height.
Value rect(std::uint64_t w, std::uint64_t h) {
  const Value zero = Value::number(0);
  const Value wv = Value::number(static_cast<double>(w)), hv = Value::number(static_cast<double>(h));
  return vm::make_object(BorrowedPairs{{"x", zero}, {"y", zero}, {"width", wv}, {"height", hv}, {"top", zero},
                                       {"left", zero}, {"right", wv}, {"bottom", hv}});
}

Value color_space() {
  return vm::make_object(BorrowedPairs{{"primaries", Value::string("bt709")},
                                       {"transfer", Value::string("bt709")},
                                       {"matrix", Value::string("bt709")},
                                       {"fullRange", Value::boolean(false)}});
}

// Sums stride times rows over the planes, saturating at U64_MAX. For a 5x3 I420 frame the planes
// are 5x3, 3x2 and 3x2, which gives 15 + 6 + 6 = 27 bytes.
std::uint64_t plane_total(const std::vector<Plane>& planes) {
  std::uint64_t total = 0;
  for (const Plane& p : planes) total = sat_add(total, sat_mul(p.stride, p.rows));
  return total;
}

// Takes a signed 64-bit value because the YUV sums can fall below 0 or rise above 255 before they
// are narrowed; a plain cast would wrap them to a wrong colour.
std::uint8_t clamp_byte(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)); }

}  // namespace

// ---------------------------------------------------------------------------
// Member reading and small helpers

std::optional<Value> own(const Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  return vm::obj_get(v, key);
}

// Folds "not an object" and "no such member" into undefined. text_of, number_of, data_bytes and
// deliver all build on this, so none of them needs its own absence check.
Value own_or_undefined(const Value& v, std::string_view key) {
  auto p = own(v, key);
  return p ? *p : Value();
}

std::string text_of(const Value& v, std::string_view key) { return own_or_undefined(v, key).display_string(); }

double number_of(const Value& v, std::string_view key) { return own_or_undefined(v, key).to_number(); }

std::uint64_t count_of(double n) { return bytes::to_index(n); }

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

NativeResult throw_value(Value error) { return std::unexpected(std::move(error)); }

// The length is read before the move. Both appear in the same call below, where the order of
// argument evaluation is not fixed, so reading the size there could see an emptied vector.
Value store_buffer(ByteVector bytes) {
  const std::uint64_t length = bytes.size();
  return bytes::make_array_buffer_over(bytes::store_bytes(std::move(bytes)), length);
}

// A missing or unreadable __wc_data becomes an empty vector, so the caller cannot tell it from a
// chunk of zero bytes. Code that must report a closed object calls bytes_of itself and tests the
// result.
ByteVector data_bytes(const Value& v) {
  auto bytes = bytes::bytes_of(own_or_undefined(v, "__wc_data"));
  return bytes ? std::move(*bytes) : ByteVector{};
}

Value fulfilled(Value v) { return vm::make_promise(std::move(v), 1); }
Value rejected(Value v) { return vm::make_promise(std::move(v), 2); }

// Looks up the callback stored under the slot and hands it to the callback queue with the value,
// rather than calling it from inside decode or encode.
void deliver(const Value& codec, std::string_view slot, Value value) {
  vm::queue_callback(own_or_undefined(codec, slot), std::move(value));
}

Value type_error(std::string_view message) { return vm::error_of("TypeError", message); }
Value state_error(std::string_view message) { return vm::error_of("InvalidStateError", message); }

// The fallback replaces an absent, undefined or null member. Any other value goes through number
// conversion, so a text that is no number yields NaN and not the fallback; range checks on the
// result have to allow for that.
double fnum(const Value& object, std::string_view key, double fallback) {
  auto p = own(object, key);
  if (!p || p->is_nullish()) return fallback;
  return p->to_number();
}

// Does nothing when the target is not an object. The mutable borrow of the property list lasts
// until this function returns, so the new value is passed in ready made and nothing is evaluated
// while it is held.
void set_prop(const Value& target, std::string_view key, Value value) {
  if (!target.is_object()) return;
  auto list = target.props().borrow_mut();
  vm::obj_set(*list, key, std::move(value));
}

// Builds the global as an object whose __construct__ member is the native constructor, with the
// statics added beside it. The pairs are copied from the span here, so the caller's array can be a
// local.
Value ctor_global(value_repr::NativeFn ctor, std::span<const std::pair<std::string_view, Value>> statics) {
  BorrowedPairs pairs{{"__construct__", Value::native(ctor)}};
  for (const auto& s : statics) pairs.emplace_back(s.first, s.second);
  return vm::make_object(std::move(pairs));
}

// Puts codec text into an error message in double quotes, with control and invisible characters
// written as escapes so that they show up in the message. The text is walked by code point, and
// decode_utf8_at moves pos forward, since nothing else in the loop does.
std::string quote_codec_text(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = core_base::decode_utf8_at(text, pos);
    // Each continue here goes to the next turn of the while loop, so a character with a short
    // escape skips the range test and the output below.
    switch (cp) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    // Beyond the C0 and C1 controls this covers the line and paragraph separators, the byte order
    // mark, and the zero-width and direction marks from U+200B to U+200F.
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
                         cp == 0xFEFF || (cp >= 0x200B && cp <= 0x200F);
    if (!control) {
      core_base::append_utf8(out, cp);
      continue;
    }
    out += "\\u{";
    std::string digits;
    for (char32_t v = cp; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), HEX[v & 0xF]);
    out += digits;
    out += '}';
  }
  out += '"';
  return out;
}

// Echoes back just these three members of the config, not the caller's object. The video decoder
// reports its coded sizes instead and so builds its own result.
Value config_support_result(const Value& config, bool supported) {
  Value copy = vm::make_object(BorrowedPairs{{"codec", own_or_undefined(config, "codec")},
                                             {"sampleRate", own_or_undefined(config, "sampleRate")},
                                             {"numberOfChannels", own_or_undefined(config, "numberOfChannels")}});
  return vm::make_object(BorrowedPairs{{"supported", Value::boolean(supported)}, {"config", std::move(copy)}});
}

// All three tests must hold. Both comparisons are false for NaN, so a rate or channel count that
// is not a number is unsupported. audio_decoder_configure uses the same test, which keeps
// isConfigSupported and configure in agreement.
bool audio_config_supported(const Value& config) {
  return audio_codec_output_format(text_of(config, "codec")).has_value() && fnum(config, "sampleRate", 0) > 0 &&
         fnum(config, "numberOfChannels", 0) >= 1;
}

// ---------------------------------------------------------------------------
// Codec state

NativeResult wc_flush(const Value& self, std::span<const Value>) {
  if (text_of(self, "state") == "closed") return rejected(state_error("flush: codec is closed"));
  return fulfilled(Value());
}

NativeResult wc_reset(const Value& self, std::span<const Value>) {
  // Returning early keeps "closed" final: without it a reset would set the state back to
  // unconfigured, and configure would accept the codec again.
  if (text_of(self, "state") == "closed") return Value();
  set_prop(self, "state", Value::string("unconfigured"));
  set_prop(self, "decodeQueueSize", Value::number(0));
  set_prop(self, "encodeQueueSize", Value::number(0));
  // The reference frames of the old stream go with its decoder. The stale id may stay on the
  // object, because decode needs the configured state and the video configure issues a new id.
  vp8_seq_drop(self);
  return Value();
}

// Can be called again without harm: the state is simply set once more, and dropping an id that is
// already gone erases nothing.
NativeResult wc_close_codec(const Value& self, std::span<const Value>) {
  set_prop(self, "state", Value::string("closed"));
  vp8_seq_drop(self);
  return Value();
}

// Shared by VideoFrame and AudioData, which is why the counts of both kinds are cleared. With
// __wc_data gone, video_frame_dims and audio_layout return nothing, and the other methods report
// the object as closed from that.
NativeResult wc_close(const Value& self, std::span<const Value>) {
  set_prop(self, "__wc_data", Value());
  set_prop(self, "format", Value::null());
  for (std::string_view key : {"codedWidth", "codedHeight", "numberOfFrames", "numberOfChannels"})
    set_prop(self, key, Value::number(0));
  return Value();
}

void vp8_seq_drop(const Value& codec) {
  const double id = number_of(codec, "__wc_seq_id");
  // The comparison is false for NaN as well, so a codec that was not configured and has no id is
  // left alone.
  if (id > 0) VP8_SEQ.erase(count_of(id));
}

void reset_for_new_session() { VP8_SEQ.clear(); }

std::size_t vp8_streams() { return VP8_SEQ.size(); }

// Drops the codec's current stream before issuing a new id; otherwise each further configure would
// leave an unreachable decoder in the map. The decoder for the new id is not made here but on its
// first use in sequence_decoder.
std::uint64_t next_sequence(const Value& codec) {
  vp8_seq_drop(codec);
  const std::uint64_t id = VP8_SEQ_NEXT++;
  set_prop(codec, "__wc_seq_id", Value::number(static_cast<double>(id)));
  return id;
}

// Creates the decoder the first time an id is asked for. The reference points into a separate heap
// object, so adding other streams does not move it, but it dangles once this id is dropped or the
// registry is cleared.
core_media::vp8::sequence::Vp8SequenceDecoder& sequence_decoder(std::uint64_t id) {
  auto& slot = VP8_SEQ[id];
  if (!slot) slot = std::make_unique<core_media::vp8::sequence::Vp8SequenceDecoder>();
  return *slot;
}

// ---------------------------------------------------------------------------
// VideoFrame

std::optional<std::vector<Plane>> video_planes(std::string_view format, std::uint64_t w, std::uint64_t h) {
  // Half the size rounded up, so an odd edge keeps its chroma sample: a width of 5 gives 5 - 2 =
  // 3. Unlike (w + 1) / 2 this cannot overflow at the largest width.
  const std::uint64_t cw = w - w / 2, ch = h - h / 2;
  if (format == "I420") return std::vector<Plane>{{w, h}, {cw, ch}, {cw, ch}};
  if (format == "I420A") return std::vector<Plane>{{w, h}, {cw, ch}, {cw, ch}, {w, h}};
  if (format == "I422") return std::vector<Plane>{{w, h}, {cw, h}, {cw, h}};
  if (format == "I444") return std::vector<Plane>{{w, h}, {w, h}, {w, h}};
  // U and V share one plane as byte pairs, so a row holds twice the chroma width.
  if (format == "NV12") return std::vector<Plane>{{w, h}, {sat_mul(cw, 2), ch}};
  if (format == "RGBA" || format == "RGBX" || format == "BGRA" || format == "BGRX")
    return std::vector<Plane>{{sat_mul(w, 4), h}};
  return std::nullopt;
}

// Used by the constructor, clone, the video decoder and the image decoder, so frames from all of
// them have the same members. The visible rectangle is the whole coded area, while the display
// size is passed separately and may differ from it.
Value make_video_frame_obj(std::string_view format, std::uint64_t w, std::uint64_t h, Value duration, ByteVector bytes,
                           double timestamp, double display_width, double display_height) {
  return vm::make_object(BorrowedPairs{
      {"__wc_kind", Value::string("VideoFrame")},
      {"format", Value::string(format)},
      {"codedWidth", Value::number(static_cast<double>(w))},
      {"codedHeight", Value::number(static_cast<double>(h))},
      {"codedRect", rect(w, h)},
      {"visibleRect", rect(w, h)},
      {"displayWidth", Value::number(display_width)},
      {"displayHeight", Value::number(display_height)},
      {"timestamp", Value::number(timestamp)},
      {"duration", std::move(duration)},
      {"colorSpace", color_space()},
      {"__wc_data", store_buffer(std::move(bytes))},
      {"allocationSize", Value::native(&video_frame_allocation_size)},
      {"copyTo", Value::native(&video_frame_copy_to)},
      {"clone", Value::native(&video_frame_clone)},
      {"close", Value::native(&wc_close)},
  });
}

// Reads the frame back from its own properties, which a script can change, so a zero size or
// missing data counts as closed. It does not compare the data with the size; callers that index
// into the bytes must do that themselves.
std::optional<FrameDims> video_frame_dims(const Value& value) {
  FrameDims d;
  d.format = text_of(value, "format");
  d.width = count_of(number_of(value, "codedWidth"));
  d.height = count_of(number_of(value, "codedHeight"));
  if (d.width == 0 || d.height == 0) return std::nullopt;
  auto bytes = bytes::bytes_of(own_or_undefined(value, "__wc_data"));
  if (!bytes) return std::nullopt;
  d.bytes = std::move(*bytes);
  return d;
}

namespace {

// YUV to RGB in 6-bit fixed point, chroma taken from its nearest sample, as
// browsers convert decoded frames (the results match chromium's drawImage
// of a VideoFrame exactly): B = (Y' + U ub - bb) >> 6 with Y' = Y 1.164 64
// for limited range, and so on; the U contribution to blue is capped at 2.0,
// as theirs is.
struct YuvConstants {
  std::int64_t ub, ug, vg, vr, yg, bb, bg, br;
};

YuvConstants yuv_constants(std::string_view matrix, bool full_range) {
  struct Coefficients {
    std::int64_t ub, ug, vg, vr, yg, yb;
  };
  // Used for any matrix other than the two BT.601 names, including a missing one.
  Coefficients c{128, 14, 34, 115, 18997, -1160};  // BT.709, limited range
  const bool bt601 = matrix == "smpte170m" || matrix == "bt470bg";
  if (bt601 && full_range) c = {113, 22, 46, 90, 16320, 32};
  else if (bt601) c = {128, 25, 52, 102, 18997, -1160};
  else if (full_range) c = {119, 12, 30, 101, 16320, 32};
  // Folds the chroma centre of 128 and the luma offset into one constant per channel. For limited
  // BT.709, bb = 128 * 128 + 1160 = 17544, bg = 48 * 128 - 1160 = 4984 and br = 115 * 128 + 1160 =
  // 15880. Black (Y 16, U and V 128) has luma 1191, so red is (1191 + 14720 - 15880) >> 6 = 0; at
  // Y 235 the luma is 17506 and red is 16346 >> 6 = 255.
  return YuvConstants{c.ub, c.ug, c.vg, c.vr, c.yg, c.ub * 128 - c.yb, (c.ug + c.vg) * 128 + c.yb, c.vr * 128 - c.yb};
}

}  // namespace

// Turns any supported frame into packed RGBA at its coded size. It gives nothing for a value that
// is not a VideoFrame, a closed frame, an unknown format, or data shorter than the size calls for.
// Packed formats are copied and patched; planar ones are converted pixel by pixel.
std::optional<FrameRgba> video_frame_rgba(const Value& value) {
  if (text_of(value, "__wc_kind") != "VideoFrame") return std::nullopt;
  auto dims = video_frame_dims(value);
  if (!dims) return std::nullopt;
  const std::uint64_t w = dims->width, h = dims->height;
  auto n = bytes::checked_mul(w, h);
  if (!n) return std::nullopt;
  const std::string& f = dims->format;
  const ByteVector& src = dims->bytes;
  FrameRgba out{w, h, {}};
  if (f == "RGBA" || f == "RGBX" || f == "BGRA" || f == "BGRX") {
    auto size = bytes::checked_mul(*n, 4);
    // Longer data is accepted and the excess ignored. This check must come before the copy, since
    // the size comes from properties that may no longer match the bytes.
    if (!size || src.size() < *size) return std::nullopt;
    out.rgba.assign(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(*size));
    // The format name itself drives the fix-ups: a leading B means red and blue must be swapped,
    // and a final X means the fourth byte carries no alpha and is set to opaque.
    const bool bgr = f[0] == 'B', opaque = f[3] == 'X';
    for (std::size_t i = 0; i < *size; i += 4) {
      if (bgr) std::swap(out.rgba[i], out.rgba[i + 2]);
      if (opaque) out.rgba[i + 3] = 255;
    }
    return out;
  }
  auto planes = video_planes(f, w, h);
  if (!planes) return std::nullopt;
  const std::uint64_t total = plane_total(*planes);
  // The maximum marks an overflowed total and is refused by itself, before the size comparison.
  if (total == U64_MAX || src.size() < total) return std::nullopt;
  // Every offset below is inside the data, whose size bounds the products.
  const std::size_t cw = w - w / 2, ch = h - h / 2, wh = *n;
  out.rgba.resize(wh * 4);
  enum class Layout { I420, I422, I444, Nv12 } layout = Layout::I420;
  if (f == "I422") layout = Layout::I422;
  else if (f == "I444") layout = Layout::I444;
  else if (f == "NV12") layout = Layout::Nv12;
  const bool alpha_plane = f == "I420A";
  const Value space = own_or_undefined(value, "colorSpace");
  const YuvConstants k = yuv_constants(text_of(space, "matrix"), own_or_undefined(space, "fullRange").is_true());
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::size_t u_at = 0, v_at = 0;
      // In a 5x3 I420 frame (wh 15, cw 3, ch 2) the pixel x 4, y 2 reads U at 15 + 1 * 3 + 2 = 20
      // and V at 15 + 6 + 3 + 2 = 26, the last of the 27 bytes. In NV12 the same pixel reads U at
      // 15 + 6 + 4 = 25 and V right after it at 26.
      switch (layout) {
        case Layout::I420:
          u_at = wh + (y / 2) * cw + x / 2;
          v_at = wh + cw * ch + (y / 2) * cw + x / 2;
          break;
        case Layout::I422:
          u_at = wh + y * cw + x / 2;
          v_at = wh + cw * h + y * cw + x / 2;
          break;
        case Layout::I444:
          u_at = wh + y * w + x;
          v_at = 2 * wh + y * w + x;
          break;
        case Layout::Nv12:
          u_at = wh + (y / 2) * 2 * cw + 2 * (x / 2);
          v_at = u_at + 1;
          break;
      }
      // Multiplying by 0x0101 spreads the byte over 16 bits (235 becomes 60395), so the gain is
      // applied to a 16-bit luma and the shift by 16 takes that scale out again.
      const std::int64_t luma = (std::int64_t{src[y * w + x]} * 0x0101 * k.yg) >> 16;
      const std::int64_t u = src[u_at], v = src[v_at];
      std::uint8_t* px = &out.rgba[(y * w + x) * 4];
      px[0] = clamp_byte((luma + v * k.vr - k.br) >> 6);
      px[1] = clamp_byte((luma - (u * k.ug + v * k.vg) + k.bg) >> 6);
      px[2] = clamp_byte((luma + u * k.ub - k.bb) >> 6);
      // The alpha plane of I420A has full resolution and follows Y, U and V, hence the start at wh
      // + 2 * cw * ch.
      px[3] = alpha_plane ? src[wh + 2 * cw * ch + y * w + x] : 255;
    }
  }
  return out;
}

// Takes the data first and the init object second. The format is checked before the size, so an
// unknown format is the error reported when both are wrong.
NativeResult video_frame_ctor(const Value&, std::span<const Value> args) {
  const Value init = arg(args, 1);
  const std::string format = text_of(init, "format");
  const std::uint64_t w = count_of(fnum(init, "codedWidth", 0)), h = count_of(fnum(init, "codedHeight", 0));
  auto planes = video_planes(format, w, h);
  if (!planes) return throw_value(type_error("VideoFrame: unsupported format"));
  if (w == 0 || h == 0) return throw_value(type_error("VideoFrame: codedWidth/codedHeight must be positive"));
  auto bytes = bytes::bytes_of(arg(args, 0));
  if (!bytes) return throw_value(type_error("VideoFrame: data is not a BufferSource"));
  // An overflowed plane total has saturated to the maximum, so it fails here too. Bytes beyond the
  // total are accepted and kept.
  if (bytes->size() < plane_total(*planes))
    return throw_value(type_error("VideoFrame: data is smaller than the coded size"));
  auto d = own(init, "duration");
  // An absent or null duration is stored as null and not as 0, which keeps "unknown" apart from a
  // real length of zero.
  Value duration = d && !d->is_nullish() ? Value::number(d->to_number()) : Value::null();
  return make_video_frame_obj(format, w, h, std::move(duration), std::move(*bytes), fnum(init, "timestamp", 0),
                              fnum(init, "displayWidth", static_cast<double>(w)),
                              fnum(init, "displayHeight", static_cast<double>(h)));
}

// Builds a new frame with its own buffer, so closing either one leaves the other usable.
NativeResult video_frame_clone(const Value& self, std::span<const Value>) {
  auto dims = video_frame_dims(self);
  if (!dims) return throw_value(state_error("clone: VideoFrame is closed"));
  return make_video_frame_obj(dims->format, dims->width, dims->height, own_or_undefined(self, "duration"),
                              std::move(dims->bytes), number_of(self, "timestamp"), number_of(self, "displayWidth"),
                              number_of(self, "displayHeight"));
}

NativeResult video_frame_allocation_size(const Value& self, std::span<const Value>) {
  auto dims = video_frame_dims(self);
  if (!dims) return throw_value(state_error("allocationSize: VideoFrame is closed"));
  auto planes = video_planes(dims->format, dims->width, dims->height);
  if (!planes) return throw_value(type_error("allocationSize: unsupported format"));
  return Value::number(static_cast<double>(plane_total(*planes)));
}

// Writes the planes one after another without padding and fulfils with the offset and stride of
// each. For a 5x3 I420 frame the offsets are 0, 15 and 21 with strides 5, 3 and 3.
NativeResult video_frame_copy_to(const Value& self, std::span<const Value> args) {
  auto dims = video_frame_dims(self);
  if (!dims) return throw_value(state_error("copyTo: VideoFrame is closed"));
  auto planes = video_planes(dims->format, dims->width, dims->height);
  if (!planes) return throw_value(type_error("copyTo: unsupported format"));
  const std::uint64_t total = plane_total(*planes);
  // The size properties may describe more than the data holds, so the copy is limited to the bytes
  // present. The comparison with the total then fails, and the call throws without having read
  // past the data.
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(dims->bytes.size(), total));
  const std::uint64_t written = bytes::write_into(arg(args, 0), 0, std::span(dims->bytes.data(), count));
  if (written < total) return throw_value(type_error("copyTo: destination is too small"));
  std::vector<Value> layouts;
  std::uint64_t offset = 0;
  for (const Plane& p : *planes) {
    layouts.push_back(vm::make_object(BorrowedPairs{{"offset", Value::number(static_cast<double>(offset))},
                                                    {"stride", Value::number(static_cast<double>(p.stride))}}));
    offset = sat_add(offset, sat_mul(p.stride, p.rows));
  }
  return fulfilled(Value::array(std::move(layouts)));
}

// ---------------------------------------------------------------------------
// AudioData

std::size_t sample_size(SampleKind kind) {
  switch (kind) {
    case SampleKind::U8: return 1;
    case SampleKind::S16: return 2;
    default: return 4;
  }
}

// Strips the "-planar" ending first and then matches the rest, so "f32-planar" gives F32 with
// planar set. Matching is exact; "-planar" alone leaves an empty name and gives nothing.
std::optional<AudioFormat> parse_audio_format(std::string_view text) {
  constexpr std::string_view SUFFIX = "-planar";
  AudioFormat f;
  if (text.size() >= SUFFIX.size() && text.ends_with(SUFFIX)) {
    f.planar = true;
    text.remove_suffix(SUFFIX.size());
  }
  if (text == "u8") f.kind = SampleKind::U8;
  else if (text == "s16") f.kind = SampleKind::S16;
  else if (text == "s32") f.kind = SampleKind::S32;
  else if (text == "f32") f.kind = SampleKind::F32;
  else return std::nullopt;
  return f;
}

// Reads one little-endian sample and scales integers to the range from -1 up to just under 1: the
// S16 bytes 00 40 are 16384 and give 0.5, and the U8 value 128 gives 0. There is no bounds check,
// so the caller must make sure the whole sample lies inside the span.
double read_sample(SampleKind kind, std::span<const std::uint8_t> b, std::size_t p) {
  switch (kind) {
    case SampleKind::U8: return (static_cast<double>(b[p]) - 128.0) / 128.0;
    case SampleKind::S16: {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[p] | (b[p + 1] << 8)));
      return v / 32768.0;
    }
    case SampleKind::S32: {
      // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
      // more would be shifted into the sign bit.
      const std::uint32_t u = static_cast<std::uint32_t>(b[p]) | (static_cast<std::uint32_t>(b[p + 1]) << 8) |
                              (static_cast<std::uint32_t>(b[p + 2]) << 16) |
                              (static_cast<std::uint32_t>(b[p + 3]) << 24);
      return static_cast<std::int32_t>(u) / 2147483648.0;
    }
    case SampleKind::F32: {
      const std::uint32_t u = static_cast<std::uint32_t>(b[p]) | (static_cast<std::uint32_t>(b[p + 1]) << 8) |
                              (static_cast<std::uint32_t>(b[p + 2]) << 16) |
                              (static_cast<std::uint32_t>(b[p + 3]) << 24);
      float f;
      // Copies the bit pattern, as a cast would convert the integer's value instead. The float is
      // returned unscaled and may lie outside -1 to 1.
      std::memcpy(&f, &u, 4);
      return f;
    }
  }
  return 0;
}

namespace {

// round(x * scale) clamped to [lo, hi]; NaN gives 0.
std::int64_t scaled(double x, double scale, double lo, double hi) {
  if (std::isnan(x)) return 0;
  // The clamp comes before the cast because converting a double that does not fit the integer type
  // is undefined. At full scale, 1.0 * 32768 is one too many for S16 and becomes 32767.
  return static_cast<std::int64_t>(std::clamp(std::round(x * scale), lo, hi));
}

void put_le(ByteVector& out, std::uint32_t v, std::size_t n) {
  // Lowest byte first, matching read_sample. For a negative S16 the value arrives as its 32-bit
  // two's complement, and the low two bytes are the right ones: -1 gives FF FF.
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// The counterpart of read_sample with the same scales, so an integer sample read and written in
// the same kind comes back unchanged. Integer kinds are clamped to their range; F32 is stored as
// it comes.
void write_sample(SampleKind kind, ByteVector& out, double x) {
  switch (kind) {
    case SampleKind::U8:
      out.push_back(std::isnan(x) ? 0 : static_cast<std::uint8_t>(std::clamp(std::round(x * 128) + 128, 0.0, 255.0)));
      return;
    case SampleKind::S16:
      put_le(out, static_cast<std::uint32_t>(scaled(x, 32768.0, -32768.0, 32767.0)), 2);
      return;
    case SampleKind::S32:
      put_le(out, static_cast<std::uint32_t>(scaled(x, 2147483648.0, -2147483648.0, 2147483647.0)), 4);
      return;
    case SampleKind::F32: {
      const float f = static_cast<float>(x);
      std::uint32_t u;
      std::memcpy(&u, &f, 4);
      put_le(out, u, 4);
      return;
    }
  }
}

// Collects the layout from the object's properties and gives nothing after wc_close, which clears
// both the format and the data. The counts are taken as they stand, so layout_fits must pass
// before samples are indexed.
std::optional<AudioLayout> audio_layout(const Value& value) {
  auto format = parse_audio_format(text_of(value, "format"));
  if (!format) return std::nullopt;
  auto bytes = bytes::bytes_of(own_or_undefined(value, "__wc_data"));
  if (!bytes) return std::nullopt;
  return AudioLayout{count_of(number_of(value, "numberOfFrames")), count_of(number_of(value, "numberOfChannels")),
                     format->planar, format->kind, std::move(*bytes)};
}

// Checked multiplication makes an overflowing layout count as not fitting. Zero frames or zero
// channels need no bytes and fit.
bool layout_fits(const AudioLayout& l) {
  auto need = bytes::checked_mul(l.frames, l.channels);
  if (need) need = bytes::checked_mul(*need, sample_size(l.kind));
  return need && *need <= l.bytes.size();
}

Value make_audio_data(std::string_view format, std::uint64_t frames, std::uint64_t channels, ByteVector bytes,
                      double sample_rate, double timestamp) {
  // In microseconds: 480 frames at 48000 per second give 10000. A rate that is not positive gives
  // 0, which avoids the division by zero.
  const double duration = sample_rate > 0 ? static_cast<double>(frames) / sample_rate * 1000000.0 : 0.0;
  return vm::make_object(BorrowedPairs{
      {"__wc_kind", Value::string("AudioData")},
      {"format", Value::string(format)},
      {"sampleRate", Value::number(sample_rate)},
      {"numberOfFrames", Value::number(static_cast<double>(frames))},
      {"numberOfChannels", Value::number(static_cast<double>(channels))},
      {"timestamp", Value::number(timestamp)},
      {"duration", Value::number(duration)},
      {"__wc_data", store_buffer(std::move(bytes))},
      {"allocationSize", Value::native(&audio_data_allocation_size)},
      {"copyTo", Value::native(&audio_data_copy_to)},
      {"clone", Value::native(&audio_data_clone)},
      {"close", Value::native(&wc_close)},
  });
}

NativeResult audio_data_ctor(const Value&, std::span<const Value> args) {
  const Value init = arg(args, 0);
  const std::string format_text = text_of(init, "format");
  auto format = parse_audio_format(format_text);
  if (!format) return throw_value(type_error("AudioData: unrecognised format"));
  const double rate = fnum(init, "sampleRate", 0);
  const std::uint64_t frames = count_of(fnum(init, "numberOfFrames", 0));
  const std::uint64_t channels = count_of(fnum(init, "numberOfChannels", 0));
  if (channels == 0 || rate <= 0)
    return throw_value(type_error("AudioData: sampleRate and numberOfChannels must be positive"));
  auto bytes = bytes::bytes_of(own_or_undefined(init, "data"));
  if (!bytes) return throw_value(type_error("AudioData: data is not a BufferSource"));
  // Frames may be 0, which needs no data. If either product overflows, need is empty and the data
  // is reported as too small.
  auto need = bytes::checked_mul(frames, channels);
  if (need) need = bytes::checked_mul(*need, sample_size(format->kind));
  if (!need || bytes->size() < *need)
    return throw_value(type_error("AudioData: data is smaller than the described layout"));
  return make_audio_data(format_text, frames, channels, std::move(*bytes), rate, fnum(init, "timestamp", 0));
}

namespace {

struct AudioCopyPlan {
  AudioLayout source;
  AudioFormat dest;
  std::uint64_t plane = 0;
  std::uint64_t offset = 0;
  std::uint64_t frames = 0;  // k
};

// Steps shared by copyTo and allocationSize; `op` prefixes the messages.
std::expected<AudioCopyPlan, Value> plan_copy(const Value& self, const Value& options, std::string_view op,
                                              bool limit_to_available) {
  const std::string prefix(op);
  auto layout = audio_layout(self);
  if (!layout) return std::unexpected(state_error(prefix + ": AudioData is closed"));
  AudioCopyPlan plan{std::move(*layout), {}, 0, 0, 0};
  const AudioLayout& src = plan.source;
  // A missing or unrecognised format falls back to the kind and layout of the source, so copying
  // without options keeps the data as it is.
  plan.dest = parse_audio_format(text_of(options, "format")).value_or(AudioFormat{src.kind, src.planar});
  plan.plane = count_of(fnum(options, "planeIndex", 0));
  // A planar destination has one plane per channel, while an interleaved one has a single plane,
  // so there just index 0 passes.
  if (plan.plane >= (plan.dest.planar ? src.channels : 1))
    return std::unexpected(type_error(prefix + ": planeIndex out of range"));
  plan.offset = count_of(fnum(options, "frameOffset", 0));
  // An offset equal to the frame count is allowed and leaves 0 frames. The check also keeps the
  // subtraction below from wrapping.
  if (plan.offset > src.frames) return std::unexpected(type_error(prefix + ": frameOffset out of range"));
  plan.frames = src.frames - plan.offset;
  auto given = own(options, "frameCount");
  if (given && !given->is_nullish()) {
    const std::uint64_t count = count_of(given->to_number());
    // With 480 frames and an offset of 100, 380 are left; a frameCount of 500 then gives 380 when
    // limited and 500 otherwise.
    plan.frames = limit_to_available ? std::min(plan.frames, count) : count;
  }
  return plan;
}

}  // namespace

NativeResult audio_data_allocation_size(const Value& self, std::span<const Value> args) {
  auto plan = plan_copy(self, arg(args, 0), "allocationSize", false);
  if (!plan) return throw_value(std::move(plan.error()));
  // One call copies one plane, so a planar destination counts a single channel and an interleaved
  // one counts all of them.
  const std::uint64_t per_frame = plan->dest.planar ? 1 : plan->source.channels;
  return Value::number(static_cast<double>(sat_mul(sat_mul(plan->frames, per_frame), sample_size(plan->dest.kind))));
}

NativeResult audio_data_copy_to(const Value& self, std::span<const Value> args) {
  auto plan = plan_copy(self, arg(args, 1), "copyTo", true);
  if (!plan) return throw_value(std::move(plan.error()));
  const AudioLayout& src = plan->source;
  // The counts may have been raised above the data by a script: nothing past it is read.
  if (!layout_fits(src)) return throw_value(type_error("copyTo: data is smaller than the described layout"));
  const std::size_t ss = sample_size(src.kind), n = src.channels, f_total = src.frames;
  const std::size_t o = plan->offset, k = plan->frames, p = plan->plane;
  // Byte position of a sample in the source layout. With two S16 channels of 480 frames, frame 2
  // of channel 1 is at (480 + 2) * 2 = 964 when planar and at (2 * 2 + 1) * 2 = 10 when
  // interleaved.
  auto at = [&](std::size_t f, std::size_t c) { return (src.planar ? c * f_total + f : f * n + c) * ss; };
  ByteVector out;
  // With the same kind and layout, the wanted samples lie in one unbroken run and are copied as
  // bytes, with no trip through double.
  if (plan->dest.kind == src.kind && plan->dest.planar == src.planar) {
    const std::size_t first = src.planar ? at(o, p) : at(o, 0);
    const std::size_t length = (src.planar ? k : k * n) * ss;
    out.assign(src.bytes.begin() + static_cast<std::ptrdiff_t>(first),
               src.bytes.begin() + static_cast<std::ptrdiff_t>(first + length));
  } else if (plan->dest.planar) {
    out.reserve(k * sample_size(plan->dest.kind));
    // Takes the one channel named by planeIndex, whichever layout the source has. plan_copy
    // limited o + k to the frame count, so at() stays within the layout checked above.
    for (std::size_t f = o; f < o + k; ++f) write_sample(plan->dest.kind, out, read_sample(src.kind, src.bytes, at(f, p)));
  } else if (n > 0) {  // no channels: no samples, whatever the frame count says
    out.reserve(k * n * sample_size(plan->dest.kind));
    for (std::size_t f = o; f < o + k; ++f)
      for (std::size_t c = 0; c < n; ++c) write_sample(plan->dest.kind, out, read_sample(src.kind, src.bytes, at(f, c)));
  }
  const std::uint64_t written = bytes::write_into(arg(args, 0), 0, out);
  if (written < out.size()) return throw_value(type_error("copyTo: destination is too small"));
  return Value();
}

NativeResult audio_data_clone(const Value& self, std::span<const Value>) {
  auto layout = audio_layout(self);
  if (!layout) return throw_value(state_error("clone: AudioData is closed"));
  return make_audio_data(text_of(self, "format"), layout->frames, layout->channels, std::move(layout->bytes),
                         number_of(self, "sampleRate"), number_of(self, "timestamp"));
}

// ---------------------------------------------------------------------------
// Installer

namespace {

std::pair<std::string_view, Value> static_fn(std::string_view name, value_repr::NativeFn fn) {
  return {name, Value::native(fn)};
}

NativeResult audio_chunk_ctor(const Value&, std::span<const Value> args) { return construct_encoded_chunk(args, false); }
NativeResult video_chunk_ctor(const Value&, std::span<const Value> args) { return construct_encoded_chunk(args, true); }

}  // namespace

void install(vm::Globals& globals) {
  // An existing global of the same name is replaced.
  auto put = [&](std::string_view name, value_repr::NativeFn ctor, std::span<const std::pair<std::string_view, Value>> s) {
    globals.insert_or_assign(std::string(name), ctor_global(ctor, s));
  };
  const std::span<const std::pair<std::string_view, Value>> none;
  put("EncodedAudioChunk", &audio_chunk_ctor, none);
  put("EncodedVideoChunk", &video_chunk_ctor, none);
  put("AudioData", &audio_data_ctor, none);
  put("VideoFrame", &video_frame_ctor, none);
  const std::pair<std::string_view, Value> ad[] = {static_fn("isConfigSupported", &audio_decoder_supported)};
  put("AudioDecoder", &audio_decoder_ctor, ad);
  const std::pair<std::string_view, Value> ae[] = {static_fn("isConfigSupported", &audio_encoder_supported)};
  put("AudioEncoder", &audio_encoder_ctor, ae);
  const std::pair<std::string_view, Value> vd[] = {static_fn("isConfigSupported", &video_decoder_supported)};
  put("VideoDecoder", &video_decoder_ctor, vd);
  const std::pair<std::string_view, Value> ve[] = {static_fn("isConfigSupported", &video_encoder_supported)};
  put("VideoEncoder", &video_encoder_ctor, ve);
  const std::pair<std::string_view, Value> id[] = {static_fn("isTypeSupported", &image_decoder_type_supported)};
  put("ImageDecoder", &image_decoder_ctor, id);
}

}  // namespace core_js::webcodecs
