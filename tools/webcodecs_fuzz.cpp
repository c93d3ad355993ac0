// webcodecs-fuzz objects SECS [SEED]: random dictionaries and buffers through
// the VideoFrame, AudioData and chunk constructors, then copyTo, allocationSize
// and clone with random options and destinations, some after a script-like
// rewrite of the counts, sizes or format.
// webcodecs-fuzz vp8 SECS CLIP.ivf: mutated frames of the clip through
// VideoDecoder.decode, each after the clip's first (key) frame on a new stream.
// webcodecs-fuzz image SECS FILE...: mutated image files (GIF, PNG, ...)
// through the ImageDecoder constructor and decode of frames 0 to 3.
// Every call must return. Meant for a sanitizer build.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core_js/builtins/bytes.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/media/webcodecs.h"
#include "fuzz_mutate.h"

namespace {

namespace wc = core_js::webcodecs;
namespace vm = core_js::vm;
namespace bytes = core_js::bytes;
using core_js::Value;

using Native = core_js::value_repr::NativeResult (*)(const Value&, std::span<const Value>);

// Calls a native method by name and gives a default Value when the method is absent, is not native
// or reports an error. Errors are dropped on purpose: refusing random arguments is a valid outcome
// here, and only a crash or a sanitizer report counts.
Value call(const Value& self, std::string_view method, std::vector<Value> args = {}) {
  auto m = vm::obj_get(self, method);
  if (!m || !m->is_heap() || m->tag() != core_js::value_layout::TAG_NATIVE) return Value();
  auto r = m->native_fn()(self, args);
  return r ? *r : Value();
}

Value u8_view(bytes::ByteVector b, std::uint64_t offset) {
  // The size has to be read before b is moved into the new buffer. Clamping the offset to it keeps
  // the view inside: 5 bytes with offset 7 become offset 5 and length 0.
  const std::uint64_t size = b.size();
  offset = std::min(offset, size);
  const auto id = core_js::typed_arrays::new_buffer(std::move(b));
  return core_js::typed_arrays::make_view(core_js::typed_arrays::Kind::from_name("Uint8Array"), id, offset,
                                          size - offset);
}

// The generator is the only state, and every random choice draws from it, so a seed fixes the
// sequence of objects and calls. run_once() builds the objects from dict() and buffer(), then
// hands frames and audio data to exercise(). Adding or reordering a draw changes everything an
// existing seed produces after it.
struct ObjectFuzzer {
  std::mt19937_64 rng;
  // Gives 0 to n - 1; n must not be 0.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }

  double number() {
    switch (pick(12)) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return pick(2) ? INFINITY : -INFINITY;
      case 2: return 1e300;
      case 3: return -1;
      // This is 2 to the 64th, one above the largest 64-bit unsigned integer, so converting it
      // without a range check would be undefined behaviour.
      case 4: return 18446744073709551616.0;
      case 5: return static_cast<double>(pick(1u << 20));
      // Six of the twelve picks land here. Values from 0 to 8 are small enough to agree with the
      // small buffers at times, which lets some calls get past argument checks.
      default: return static_cast<double>(pick(9));
    }
  }

  // Mixes pixel and sample format names with near misses such as a bare suffix, a lower-case name
  // and an empty string.
  std::string format() {
    static const char* const FORMATS[] = {"I420", "I420A", "I422", "I444", "NV12", "RGBA", "RGBX", "BGRA", "BGRX",
                                          "u8", "s16", "s32", "f32", "u8-planar", "s16-planar", "s32-planar",
                                          "f32-planar", "-planar", "i420", "null", ""};
    return FORMATS[pick(std::size(FORMATS))];
  }

  // Five times in six the size is below 64 bytes, otherwise below 4096, and it can be 0. The bytes
  // then go out as an array buffer, an offset view or a plain array of numbers; the other two
  // picks discard them for a string or a default Value.
  Value buffer() {
    bytes::ByteVector b(pick(6) == 0 ? pick(4096) : pick(64));
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    switch (pick(5)) {
      case 0: return bytes::make_array_buffer(std::move(b));
      case 1: return u8_view(std::move(b), pick(8));
      case 2: {
        std::vector<Value> items;
        for (auto x : b) items.push_back(Value::number(x));
        return Value::array(std::move(items));
      }
      case 3: return Value::string("abc");
      default: return Value();
    }
  }

  Value value() {
    switch (pick(6)) {
      case 0: return Value::number(number());
      case 1: return Value::string(format());
      case 2: return buffer();
      case 3: return Value::null();
      case 4: return Value();
      default: return Value::boolean(pick(2));
    }
  }

  // Leaves each key out one time in five, so missing members are tested along with wrong ones.
  // "data" gets whatever buffer() makes; other keys outside "format" and "type" are numbers three
  // times in four and any kind of value otherwise.
  Value dict(std::initializer_list<std::string_view> keys) {
    vm::OwnedPairs pairs;
    for (std::string_view k : keys) {
      if (pick(5) == 0) continue;
      // "type" shares the format branch, so it is usually a format name; only one time in eight
      // does either key get "key" or "delta".
      Value v = k == "format" || k == "type" ? Value::string(pick(8) ? format() : std::string(pick(2) ? "key" : "delta"))
                : k == "data"               ? buffer()
                : pick(4) == 0              ? value()
                                            : Value::number(number());
      pairs.emplace_back(std::string(k), std::move(v));
    }
    return vm::make_object(std::move(pairs));
  }

  void exercise(const Value& obj) {
    if (!obj.is_object()) return;
    for (int i = 0, n = static_cast<int>(pick(6)); i < n; ++i) {
      // Six of the eight picks overwrite a property after construction, so the calls below meet
      // counts and sizes that no longer match the stored data. The changes last into later rounds
      // and add up.
      switch (pick(8)) {
        case 0: wc::set_prop(obj, "numberOfFrames", Value::number(number())); break;
        case 1: wc::set_prop(obj, "numberOfChannels", Value::number(number())); break;
        case 2: wc::set_prop(obj, "codedWidth", Value::number(number())); break;
        case 3: wc::set_prop(obj, "codedHeight", Value::number(number())); break;
        case 4: wc::set_prop(obj, "format", Value::string(format())); break;
        case 5: wc::set_prop(obj, "__wc_data", buffer()); break;
        default: break;
      }
      // One options object serves allocationSize and both copyTo calls, so the size query and the
      // copies see the same request.
      const Value options = dict({"planeIndex", "frameOffset", "frameCount", "format"});
      (void)call(obj, "allocationSize", {options});
      (void)call(obj, "copyTo", {buffer(), options});
      (void)call(obj, "copyTo", {u8_view(bytes::ByteVector(pick(8192)), 0), options});
      // The clone is taken before a possible close and held to the end of the round, so it
      // outlives the closing of its original.
      const Value c = call(obj, "clone");
      (void)wc::video_frame_rgba(obj);
      // A closed object stays in use: later rounds call the same methods on it again.
      if (pick(4) == 0) (void)call(obj, "close");
      (void)c;
    }
  }

  void run_once() {
    // One dictionary feeds all three constructors, so each also meets members meant for the
    // others. A constructor that refuses it just skips its block.
    const Value init = dict({"format", "codedWidth", "codedHeight", "timestamp", "duration", "displayWidth",
                             "displayHeight", "sampleRate", "numberOfFrames", "numberOfChannels", "data", "type"});
    const Value args[] = {buffer(), init};
    if (auto f = wc::video_frame_ctor(Value(), args)) exercise(*f);
    const Value one[] = {init};
    if (auto a = wc::audio_data_ctor(Value(), one)) {
      exercise(*a);
      // The encoder is put together by hand, already marked "configured", so encode runs without a
      // configure call. The audio data it receives has been through exercise() and may be altered
      // or closed.
      Value enc = vm::make_object(vm::BorrowedPairs{{"state", Value::string("configured")},
                                                    {"__cfg_codec", Value::string(pick(2) ? "pcm-u8" : "pcm-f32")}});
      const Value data[] = {*a};
      (void)wc::audio_encoder_encode(enc, data);
    }
    if (auto c = wc::construct_encoded_chunk(one, pick(2))) {
      (void)call(*c, "copyTo", {buffer()});
      // Also built by hand. Both numbers come from number(), so decode can meet NaN, infinite,
      // negative or huge settings that no configure call has screened.
      Value dec = vm::make_object(vm::BorrowedPairs{{"state", Value::string("configured")},
                                                    {"__cfg_codec", Value::string(pick(2) ? "ulaw" : "pcm-s32")},
                                                    {"__cfg_sr", Value::number(number())},
                                                    {"__cfg_ch", Value::number(number())}});
      const Value chunk[] = {*c};
      (void)wc::audio_decoder_decode(dec, chunk);
    }
  }
};

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return tolvar_tools::read_all(in);
}

// The frames of an IVF file, in order.
std::vector<std::string> ivf_frames(const std::string& data) {
  std::vector<std::string> frames;
  if (data.size() < 32) return frames;
  // Bytes 6 and 7 of an IVF header hold its own length, low byte first, and the frames start
  // there. The 32-byte test above makes both reads valid.
  std::size_t pos = static_cast<std::uint8_t>(data[6]) | (static_cast<std::uint8_t>(data[7]) << 8);
  while (pos + 12 <= data.size()) {
    std::size_t size = 0;
    // Each frame has a 12-byte header that opens with its size, low byte first, so the loop goes
    // from byte 3 down to 0: bytes 10 02 00 00 in hex give 0x210, or 528.
    for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<std::uint8_t>(data[pos + i]);
    // A frame cut short by the end of the file is dropped, and the frames before it are kept.
    if (pos + 12 + size > data.size()) break;
    frames.push_back(data.substr(pos + 12, size));
    pos += 12 + size;
  }
  return frames;
}

// Builds the chunk object directly, without the chunk constructor, over a copy of the bytes. The
// type is "delta" for every caller, including the one that sends the clip's first frame.
Value chunk_of(const std::uint8_t* data, std::size_t size) {
  return vm::make_object(vm::BorrowedPairs{
      {"type", Value::string("delta")},
      {"__wc_data", bytes::make_array_buffer(bytes::ByteVector(data, data + size))}});
}

Value new_video_decoder() {
  Value decoder = vm::make_object(vm::BorrowedPairs{{"state", Value::string("unconfigured")}});
  const Value config[] = {vm::make_object(vm::BorrowedPairs{{"codec", Value::string("vp8")}})};
  (void)wc::video_decoder_configure(decoder, config);
  return decoder;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 60;
  if (mode == "objects") {
    ObjectFuzzer f{std::mt19937_64(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 81)};
    const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < stop) {
      // The clock is read once per 64 runs. The values made by run_once() are its locals, so none
      // is alive when bytes::reset() follows.
      for (int i = 0; i < 64; ++i, ++runs) f.run_once();
      bytes::reset();
    }
    std::printf("webcodecs-fuzz objects: %zu runs, no failure\n", runs);
    return 0;
  }
  if (mode == "vp8" && argc > 3) {
    const std::vector<std::string> frames = ivf_frames(read_file(argv[3]));
    // The frames are the pool that mutations start from, so an empty list ends the program here.
    if (frames.empty()) {
      std::fprintf(stderr, "webcodecs-fuzz: no frames in %s\n", argv[3]);
      return 2;
    }
    const std::string key = frames[0];
    // The explicit lengths matter for the zero bytes: built from the bare literal, that view would
    // be empty.
    const std::string_view pieces[] = {std::string_view("\x9d\x01\x2a", 3), std::string_view("\0\0\0\0", 4), "\xFF"};
    return tolvar_tools::mutate_for("webcodecs-fuzz vp8", seconds, frames, pieces,
                                    [&](const std::uint8_t* data, std::size_t size) {
                                      {
                                        // The inner block destroys the decoder and its chunks
                                        // before bytes::reset() runs, so no Value made here
                                        // outlasts the reset. Keep new objects inside it.
                                        const Value decoder = new_video_decoder();
                                        // VP8 delta frames predict from earlier ones, so the
                                        // untouched first frame goes in to give the mutated frame
                                        // something to refer to.
                                        const Value first[] = {chunk_of(
                                            reinterpret_cast<const std::uint8_t*>(key.data()), key.size())};
                                        (void)wc::video_decoder_decode(decoder, first);
                                        // Decoded twice, so the second pass meets whatever state
                                        // the first one left in the decoder.
                                        const Value next[] = {chunk_of(data, size)};
                                        (void)wc::video_decoder_decode(decoder, next);
                                        (void)wc::video_decoder_decode(decoder, next);
                                        (void)wc::wc_close_codec(decoder, {});
                                      }
                                      bytes::reset();
                                    });
  }
  if (mode == "image" && argc > 3) {
    std::vector<std::string> pool;
    for (int i = 3; i < argc; ++i) pool.push_back(read_file(argv[i]));
    const std::string_view pieces[] = {"GIF89a", "\x21\xF9\x04", "\x2C", "\x3B", "NETSCAPE2.0", "IHDR", "IDAT",
                                       std::string_view("\0\0\0\0", 4), "\xFF"};
    return tolvar_tools::mutate_for("webcodecs-fuzz image", seconds, pool, pieces,
                                    [&](const std::uint8_t* data, std::size_t size) {
                                      {
                                        // The declared type stays "image/gif" whatever format the
                                        // file has, so PNG and other data also arrive under a GIF
                                        // label.
                                        const Value init[] = {vm::make_object(vm::BorrowedPairs{
                                            {"type", Value::string("image/gif")},
                                            {"data", bytes::make_array_buffer(bytes::ByteVector(data, data + size))}})};
                                        auto decoder = wc::image_decoder_ctor(Value(), init);
                                        if (decoder)
                                          for (int i = 0; i < 4; ++i) {
                                            // Four frames are requested whatever the image holds,
                                            // so indexes past its last frame are tried as well.
                                            const Value options[] = {vm::make_object(
                                                vm::BorrowedPairs{{"frameIndex", Value::number(i)}})};
                                            (void)wc::image_decoder_decode(*decoder, options);
                                          }
                                      }
                                      bytes::reset();
                                    });
  }
  // Also reached by a known mode that lacks its file argument, not just by an unknown one.
  std::fprintf(stderr, "usage: webcodecs-fuzz objects SECS [SEED] | vp8 SECS CLIP.ivf | image SECS FILE...\n");
  return 2;
}
