// Offline rendering of 60 s at 44.1 kHz: oscillator -> biquad -> gain, and a
// looping one-second buffer source -> 64-tap convolver, built as script
// objects and rendered by startRendering (the rendered buffer included). The
// end-to-end comparison with Chromium's OfflineAudioContext on the same graphs
// is bench/media/web_audio_vs_chromium.mjs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core_js/media/web_audio.h"

namespace {

namespace wa = core_js::web_audio;
namespace vm = core_js::vm;
using core_js::Value;

// This is 2,646,000 sample frames. The constant sizes both contexts and also feeds the item count
// in render(), so the reported rate stays in frames per second if the length is changed.
constexpr std::uint64_t FRAMES = 44100 * 60;

// Looks the method up by name on the object, as script would, and runs it with that object as the
// receiver. A result without a value comes back as undefined.
Value call(const Value& self, std::string_view method, std::vector<Value> args = {}) {
  auto r = vm::obj_get(self, method)->native_fn()(self, args);
  return r ? *r : Value::undefined();
}

void set(const Value& object, std::string_view key, Value v) { vm::obj_set(*object.props().borrow_mut(), key, v); }

Value osc_biquad_gain() {
  Value ctx = wa::make_offline_context(1, FRAMES, 44100);
  Value osc = call(ctx, "createOscillator"), filter = call(ctx, "createBiquadFilter"), gain = call(ctx, "createGain");
  set(osc, "type", Value::string("sawtooth"));
  wa::set_param_value(osc, "frequency", 440);
  wa::set_param_value(filter, "frequency", 1000);
  wa::set_param_value(filter, "Q", 2);
  wa::set_param_value(gain, "gain", 0.5);
  call(osc, "connect", {filter});
  call(filter, "connect", {gain});
  call(gain, "connect", {*vm::obj_get(ctx, "destination")});
  // Under Web Audio rules a source gives silence until it is started, so without this call the
  // filter and gain would only process zeros.
  call(osc, "start");
  return ctx;
}

Value loop_convolver() {
  Value ctx = wa::make_offline_context(1, FRAMES, 44100);
  std::vector<float> noise(44100), response(64);
  std::uint64_t seed = 1;
  for (float& x : noise) {
    // The seed is fixed, so every run gets the same noise: 1, 16807, 282475249 and so on. The seed
    // stays between 1 and 2147483646, which keeps the product well inside 64 bits and each sample
    // between -0.5 and 0.5.
    seed = seed * 16807 % 2147483647;
    x = static_cast<float>(static_cast<double>(seed) / 2147483647 - 0.5);
  }
  // Each tap is at most 1/64 in size (the first is 0.015625), so the 64 taps together cannot raise
  // the peak level of the noise. Normalizing is switched off below, so the taps apply as written
  // here.
  for (std::size_t j = 0; j < response.size(); ++j) response[j] = static_cast<float>(std::cos(j) / 64);
  Value source = call(ctx, "createBufferSource"), conv = call(ctx, "createConvolver");
  set(source, "buffer", wa::make_audio_buffer_filled({noise}, 44100));
  set(source, "loop", Value::boolean(true));
  set(conv, "buffer", wa::make_audio_buffer_filled({response}, 44100));
  set(conv, "normalize", Value::boolean(false));
  call(source, "connect", {conv});
  call(conv, "connect", {*vm::obj_get(ctx, "destination")});
  call(source, "start");
  return ctx;
}

// The graph is built once before the timed loop, so the time covers rendering but not node
// creation.
void render(benchmark::State& state, Value (*make)()) {
  const Value ctx = make();
  for (auto _ : state) benchmark::DoNotOptimize(wa::start_rendering(ctx, {}));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * FRAMES));
}

void BM_OscBiquadGain60s(benchmark::State& state) { render(state, &osc_biquad_gain); }
void BM_LoopConvolver64Taps60s(benchmark::State& state) { render(state, &loop_convolver); }

BENCHMARK(BM_OscBiquadGain60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopConvolver64Taps60s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
