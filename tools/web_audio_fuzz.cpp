// web-audio-fuzz decode --mutate SECS [SEED...]: a mutation run over the audio
// readers behind decodeAudioData (the WAVE chunk walk, the FLAC decoder, the
// Ogg page walk) and the AudioBuffer built from their result.
// web-audio-fuzz graph SECS [SEED]: random graphs of every node kind, with odd
// property values, automation events, odd connections and cycles, rendered for
// 1,000 frames and read back through the analyser getters.
// Every call must return. Meant for a sanitizer build.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/media/flac.h"
#include "core_js/media/ogg.h"
#include "core_js/media/web_audio.h"
#include "fuzz_mutate.h"

namespace {

namespace wa = core_js::web_audio;
namespace vm = core_js::vm;
using core_js::Value;

// Gives the same bytes to each reader in turn, whatever they look like, since each must reject
// foreign data by itself. Results are dropped; only a crash or a sanitizer report matters.
void decode_one(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto wave = wa::decode_wave(bytes)) (void)wa::make_audio_buffer_filled(std::move(wave->first), wave->second);
  (void)core_js::flac::decode_stream(bytes, wa::MAX_SAMPLES);
  // The FLAC decoder runs a second time here, on the stream gathered from the Ogg pages, which
  // differs from the raw input it saw above.
  if (auto inner = core_js::ogg::extract_flac(bytes)) (void)core_js::flac::decode_stream(*inner, wa::MAX_SAMPLES);
}

// "\x7F" and "FLAC" are separate literals because a hex escape takes in all hex digits after it,
// and F is one. The zero bytes need an explicit length, as a plain literal would end at the first
// of them.
const std::string_view DECODE_PIECES[] = {"RIFF", "WAVE", "fmt ", "data", "LIST", "fLaC", "OggS", "\x7F" "FLAC",
                                          "\xFF\xF8", "\xFF\xF9", "\xFF\xFF\xFF\xFF", std::string_view("\0\0\0\0", 4),
                                          "\x80", "\xFE\xFF"};

// Builds a seed whose sizes agree, so mutations start from input that passes the chunk walk. The
// explicit lengths keep the embedded zeros. The total is 4 + 40 + 6 = 50 bytes, and the RIFF size
// 0x2A is the 42 that follow the first eight.
std::string tiny_wave() {
  std::string s = "RIFF";
  s += std::string("\x2A\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x40\x1F\0\0\0\x7D\0\0\x04\0\x10\0data\x06\0\0\0", 40);
  s += std::string("\x01\x02\x03\x04\x05\x06", 6);
  return s;
}

// Builds and renders random graphs. All choices come from the one generator, so a seed fixes the
// sequence of graphs, and adding, removing or reordering a draw changes what an existing seed
// produces.
struct GraphFuzzer {
  std::mt19937_64 rng;
  // Gives 0 to n - 1; n must not be zero.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }

  double number() {
    switch (pick(10)) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return pick(2) ? INFINITY : -INFINITY;
      // Large magnitudes of either sign, up to about 9.2e12.
      case 2: return static_cast<double>(static_cast<std::int64_t>(rng())) * 1e-6;
      case 3: return 0;
      case 4: return -1;
      case 5: return 1e300;
      // Four picks in ten land here and give ordinary values from -5 to 14.99, so that many graphs
      // still do real work.
      default: return static_cast<double>(pick(2000)) / 100.0 - 5;
    }
  }

  Value value() {
    switch (pick(6)) {
      case 0: return Value::string(pick(2) ? "linear" : "exponential");
      case 1: return Value::undefined();
      case 2: return Value::array({Value::number(number()), Value::number(number()), Value::string("x")});
      default: return Value::number(number());
    }
  }

  // Calls a native method as script would. A missing method, a non-native one and a returned error
  // all give undefined, so building goes on after a refused call.
  static Value call(const Value& self, std::string_view method, std::vector<Value> args) {
    auto f = vm::obj_get(self, method);
    if (!f || !f->has_tag(core_js::value_layout::TAG_NATIVE)) return Value::undefined();
    auto r = f->native_fn()(self, args);
    return r ? *r : Value::undefined();
  }

  void automate(const Value& node) {
    static const char* const PARAMS[] = {"gain", "frequency", "detune", "offset", "Q", "pan", "delayTime",
                                         "playbackRate", "threshold", "knee", "ratio", "attack", "release",
                                         "positionX", "positionZ"};
    static const char* const SCHEDULERS[] = {"setValueAtTime", "linearRampToValueAtTime",
                                             "exponentialRampToValueAtTime", "setTargetAtTime",
                                             "cancelScheduledValues"};
    // Most node kinds have only some of these parameters; a miss simply schedules nothing.
    auto param = vm::obj_get(node, PARAMS[pick(std::size(PARAMS))]);
    if (!param || !param->is_object()) return;
    // Dividing by 1000 brings ordinary times to between -0.005 and about 0.015 seconds. At 48,000
    // Hz the 1,000 frames last about 0.021 seconds, so events can fall inside the rendered
    // stretch.
    call(*param, SCHEDULERS[pick(std::size(SCHEDULERS))],
         {Value::number(number()), Value::number(number() / 1000), Value::number(number() / 1000)});
  }

  Value buffer(const Value& ctx) {
    // One to three channels of 0 to 299 frames, so empty buffers occur too.
    Value b = call(ctx, "createBuffer", {Value::number(static_cast<double>(1 + pick(3))),
                                         Value::number(static_cast<double>(pick(300))), Value::number(8000)});
    if (!b.is_object()) return b;
    // Samples are overwritten in place in the stored arrays, which lets NaN, infinities and huge
    // values reach the renderer.
    auto pcm = vm::obj_get(b, "__pcm");
    if (pcm && pcm->is_array())
      for (Value& channel : *pcm->array_data().borrow_mut())
        if (channel.is_array())
          for (Value& x : *channel.array_data().borrow_mut()) x = Value::number(number() / 10);
    // One buffer in four gets an empty first channel, so its channels can differ in length.
    if (pick(4) == 0 && pcm && pcm->is_array() && !pcm->array_data().borrow()->empty())
      (*pcm->array_data().borrow_mut())[0] = Value::array({});
    return b;
  }

  void run_once() {
    static const char* const FACTORIES[] = {
        "createOscillator", "createGain", "createConstantSource", "createBufferSource", "createAnalyser",
        "createBiquadFilter", "createDelay", "createWaveShaper", "createStereoPanner", "createChannelSplitter",
        "createChannelMerger", "createConvolver", "createDynamicsCompressor", "createPanner"};
    static const char* const PROPS[] = {"type", "fftSize", "curve", "loop", "normalize", "numberOfOutputs",
                                        "numberOfInputs", "distanceModel", "refDistance", "maxDistance",
                                        "rolloffFactor", "__sr", "__start", "__stop", "minDecibels",
                                        "smoothingTimeConstant"};
    static const char* const TYPES[] = {"sine", "square", "sawtooth", "triangle", "highpass", "bandpass", "notch",
                                        "peaking", "lowshelf", "highshelf", "allpass", "lowpass"};
    // One context in eight gets a rate from number(), which may be zero, negative or not finite.
    const double rate = pick(8) == 0 ? number() : static_cast<double>(1 + pick(48000));
    Value ctx = wa::make_offline_context(1 + pick(3), 1000, rate);
    // The destination stays at index 0; the last connecting loop depends on that.
    std::vector<Value> nodes{*vm::obj_get(ctx, "destination")};
    // The count is drawn once in the initialiser. Drawn in the condition, it would change on every
    // turn.
    for (std::size_t i = 0, n = 1 + pick(12); i < n; ++i) {
      // A factory may refuse and give undefined. Such a node is still kept, so the object checks
      // below guard direct property access.
      Value node = call(ctx, FACTORIES[pick(std::size(FACTORIES))], {Value::number(number())});
      call(node, "start", {Value::number(number() / 1000)});
      for (std::size_t k = 0, m = pick(4); k < m; ++k) automate(node);
      // Values are stored straight into the property map with no regard to type, so the renderer
      // may meet a string or an array where it expects a number.
      for (std::size_t k = 0, m = pick(3); k < m; ++k) {
        const char* key = PROPS[pick(std::size(PROPS))];
        if (node.is_object()) vm::obj_set(*node.props().borrow_mut(), std::string_view(key), value());
      }
      // A real type name, set after the random properties, replaces any odd "type" and lets more
      // nodes reach their actual processing.
      if (pick(3) == 0 && node.is_object())
        vm::obj_set(*node.props().borrow_mut(), std::string_view("type"), Value::string(TYPES[pick(std::size(TYPES))]));
      if (pick(3) == 0 && node.is_object())
        vm::obj_set(*node.props().borrow_mut(), std::string_view("buffer"), buffer(ctx));
      nodes.push_back(node);
    }
    // Both ends are drawn from the same list and may be the same node, which yields
    // self-connections and cycles. The output and input numbers can exceed what a node has.
    for (std::size_t i = 0, n = pick(3 * nodes.size()); i < n; ++i) {
      const Value& from = nodes[pick(nodes.size())];
      const Value& to = nodes[pick(nodes.size())];
      call(from, "connect", {to, Value::number(static_cast<double>(pick(4))), Value::number(static_cast<double>(pick(3)))});
    }
    // About half the nodes are also wired to the destination, so that rendering has something to
    // pull from. Starting at 1 leaves out the destination itself.
    for (std::size_t i = 1; i < nodes.size(); ++i)
      if (pick(2) == 0) call(nodes[i], "connect", {nodes[0]});
    (void)wa::start_rendering(ctx, {});
    auto analysers = vm::obj_get(ctx, "__analysers");
    if (!analysers || !analysers->is_array()) return;
    // The list is copied so that no borrow of the context's array is held while the getters run.
    const std::vector<Value> list = *analysers->array_data().borrow();
    for (const Value& a : list) {
      // The target has 0 to 2,999 elements, independent of fftSize, and the byte getters receive
      // this float view as well.
      Value target = core_js::typed_arrays::f32_view_over(std::vector<float>(pick(3000)));
      for (const char* getter : {"getFloatTimeDomainData", "getByteTimeDomainData", "getFloatFrequencyData",
                                 "getByteFrequencyData"})
        call(a, getter, {target});
    }
  }
};

// Renders graphs until the deadline, which is checked between graphs. The same seed repeats the
// same sequence, but how far it gets depends on the machine's speed.
int graph_main(double seconds, std::uint64_t seed) {
  GraphFuzzer f{std::mt19937_64(seed)};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    f.run_once();
    ++runs;
  }
  std::printf("web-audio-fuzz graph: %zu graphs in %.0f s, no failure\n", runs, seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "graph")
    return graph_main(std::atof(argv[2]), argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 1);
  // Shifting the arguments by one puts "decode" in the program name's place, so fuzz_main sees its
  // own options from index 1.
  if (argc >= 2 && std::string_view(argv[1]) == "decode")
    return tolvar_tools::fuzz_main("web-audio-fuzz decode", argc - 1, argv + 1, {tiny_wave()}, DECODE_PIECES,
                                   decode_one);
  std::fprintf(stderr, "usage: web-audio-fuzz decode --mutate SECS [SEED...] | web-audio-fuzz graph SECS [SEED]\n");
  return 2;
}
