// Web Audio script objects: the context constructors, the context, nodes and
// their factories, parameters with their schedulers, the listener and the two
// buffer kinds. Nothing is kept natively between calls.
#include <cmath>
#include <cstring>
#include <limits>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/media/web_audio.h"
#include "web_audio_internal.h"

namespace core_js::web_audio {

using vm::BorrowedPairs;

// Values are not converted: a string such as "440" counts as no number and gives def. A NaN is a
// number and is returned.
double num(const Value& object, std::string_view key, double def) {
  auto v = vm::obj_get(object, key);
  return v && v->is_number() ? v->as_number() : def;
}

// Gives undefined for a missing member, so the result can be handed straight to num or tested with
// is_object.
Value prop(const Value& object, std::string_view key) {
  auto v = vm::obj_get(object, key);
  return v ? *v : Value::undefined();
}

// Casting a double outside the 64-bit range is undefined, hence the two guards: NaN, zero and
// negatives give 0, and infinity gives the largest count. 3.9 gives 3.
std::uint64_t trunc_count(double x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

namespace {

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// The default covers a missing argument and one that is not a number alike; nothing is converted.
double arg_num(std::span<const Value> args, std::size_t i, double def) {
  return i < args.size() && args[i].is_number() ? args[i].as_number() : def;
}

// Does nothing for a value that is not an object, so a method called on an odd receiver has no
// effect rather than failing.
void set_own(const Value& object, std::string_view key, Value v) {
  if (!object.is_object()) return;
  vm::obj_set(*object.props().borrow_mut(), key, std::move(v));
}

NativeResult not_supported(std::string_view message) {
  return std::unexpected(vm::error_of("NotSupportedError", message));
}

// Dividing the limit avoids the product channels * frames, which could overflow. It must be asked
// before the samples are allocated.
bool too_many(std::uint64_t channels, std::uint64_t frames) {
  if (channels > MAX_CHANNELS) return true;
  return channels != 0 && frames > MAX_SAMPLES / channels;
}

Value fn(value_repr::NativeFn f) { return Value::native(f); }

// ---- node methods ----

NativeResult connect(const Value& self, std::span<const Value> args) {
  // The edge is stored on the destination, so the graph is followed from the output back to its
  // sources. A value without an __inputs array gets no record. The destination is returned either
  // way, which lets script chain calls.
  const Value dest = arg(args, 0);
  auto inputs = vm::obj_get(dest, "__inputs");
  if (inputs && inputs->is_array()) {
    // The second and third arguments pick the source's output and the destination's input, both 0
    // when left out.
    Value record = vm::make_object(BorrowedPairs{{"__srcnode", self},
                                                 {"__srcout", Value::number(arg_num(args, 1, 0))},
                                                 {"__dstin", Value::number(arg_num(args, 2, 0))}});
    inputs->array_data().borrow_mut()->push_back(std::move(record));
  }
  return dest;
}

NativeResult disconnect(const Value& self, std::span<const Value>) { return self; }

NativeResult start(const Value& self, std::span<const Value> args) {
  // The time is kept on the node itself, and a later call replaces it. Without an argument the
  // source starts at 0.
  set_own(self, "__start", Value::number(arg_num(args, 0, 0)));
  return Value::undefined();
}

NativeResult stop(const Value& self, std::span<const Value> args) {
  set_own(self, "__stop", Value::number(arg_num(args, 0, std::numeric_limits<double>::infinity())));
  return Value::undefined();
}

NativeResult set_position(const Value& self, std::span<const Value> args) {
  // Shared by panner and listener, since both carry positionX, positionY and positionZ parameters.
  set_xyz(self, "position", args);
  return Value::undefined();
}

NativeResult panner_set_orientation(const Value& self, std::span<const Value> args) {
  set_xyz(self, "orientation", args);
  return Value::undefined();
}

NativeResult listener_set_orientation(const Value& self, std::span<const Value> args) {
  // set_xyz reads the first three arguments, the forward direction, and leaves the other three to
  // the lines below, which fall back to an up vector of (0, 1, 0).
  set_xyz(self, "forward", args);
  set_param_value(self, "upX", arg_num(args, 3, 0));
  set_param_value(self, "upY", arg_num(args, 4, 1));
  set_param_value(self, "upZ", arg_num(args, 5, 0));
  return Value::undefined();
}

// ---- parameter schedulers ----

NativeResult set_value_at_time(const Value& self, std::span<const Value> args) {
  // The second argument of push_event is the kind Curve::at switches on: 0 steps at its time, 1
  // ramps linearly, 2 ramps exponentially and 3 approaches a target. The numbers here and there
  // must agree.
  push_event(self, 0, arg_num(args, 0, 0), arg_num(args, 1, 0), 0);
  return self;
}
NativeResult linear_ramp(const Value& self, std::span<const Value> args) {
  push_event(self, 1, arg_num(args, 0, 0), arg_num(args, 1, 0), 0);
  return self;
}
NativeResult exponential_ramp(const Value& self, std::span<const Value> args) {
  push_event(self, 2, arg_num(args, 0, 0), arg_num(args, 1, 0), 0);
  return self;
}
NativeResult set_target_at_time(const Value& self, std::span<const Value> args) {
  // The third argument is the time constant, which the other three kinds store as 0.
  push_event(self, 3, arg_num(args, 0, 0), arg_num(args, 1, 0), arg_num(args, 2, 0));
  return self;
}
NativeResult cancel_scheduled_values(const Value& self, std::span<const Value>) {
  auto events = vm::obj_get(self, "__events");
  // Emptying the list leaves the parameter's value at what the last event wrote. The next event
  // scheduled is then a first event again and records that value as its starting point.
  if (events && events->is_array()) events->array_data().borrow_mut()->clear();
  return self;
}

Value make_listener() {
  // Placed at the origin, looking along negative Z with Y up. panner_pan_and_gain falls back to
  // the same numbers when a member is missing, so the two sets must be changed together.
  return vm::make_object(BorrowedPairs{{"positionX", make_param(0)},
                                       {"positionY", make_param(0)},
                                       {"positionZ", make_param(0)},
                                       {"forwardX", make_param(0)},
                                       {"forwardY", make_param(0)},
                                       {"forwardZ", make_param(-1)},
                                       {"upX", make_param(0)},
                                       {"upY", make_param(1)},
                                       {"upZ", make_param(0)},
                                       {"setPosition", fn(&set_position)},
                                       {"setOrientation", fn(&listener_set_orientation)}});
}

// ---- factories ----

BorrowedPairs source_extras() { return BorrowedPairs{{"start", fn(&start)}, {"stop", fn(&stop)}}; }

// Joins the start and stop methods shared by the sources with a node's own members. Both lists are
// taken by value, so their pairs can be moved instead of copied.
BorrowedPairs with(BorrowedPairs head, BorrowedPairs tail) {
  for (auto& p : tail) head.push_back(std::move(p));
  return head;
}

NativeResult create_gain(const Value&, std::span<const Value>) {
  return node_base("gain", {{"gain", make_param(1)}});
}
NativeResult create_oscillator(const Value&, std::span<const Value>) {
  return node_base("oscillator", with(source_extras(), {{"type", Value::string("sine")},
                                                        {"frequency", make_param(440)},
                                                        {"detune", make_param(0)}}));
}
NativeResult create_constant(const Value&, std::span<const Value>) {
  return node_base("constant", with(source_extras(), {{"offset", make_param(1)}}));
}
NativeResult create_buffer_source(const Value&, std::span<const Value>) {
  // The buffer stays null until script assigns one; the rate is a parameter object, while loop is
  // a plain member that script overwrites.
  return node_base("buffersource", with(source_extras(), {{"buffer", Value::null()},
                                                          {"playbackRate", make_param(1)},
                                                          {"loop", Value::boolean(false)}}));
}
NativeResult create_biquad(const Value&, std::span<const Value>) {
  return node_base("biquad", {{"type", Value::string("lowpass")},
                              {"frequency", make_param(350)},
                              {"Q", make_param(1)},
                              {"gain", make_param(0)},
                              {"detune", make_param(0)}});
}
NativeResult create_delay(const Value& self, std::span<const Value>) {
  // A node has no link back to its context, so the sample rate is copied onto it here, 44100 when
  // the context has none.
  return node_base("delay", {{"delayTime", make_param(0)}, {"__sr", Value::number(num(self, "sampleRate", 44100))}});
}
NativeResult create_wave_shaper(const Value&, std::span<const Value>) {
  return node_base("waveshaper", {{"curve", Value::null()}, {"oversample", Value::string("none")}});
}
NativeResult create_stereo_panner(const Value&, std::span<const Value>) {
  return node_base("stereopanner", {{"pan", make_param(0)}});
}

// The splitter and merger count: 6 when missing, 0 gives 1, at most 32.
double port_count(std::span<const Value> args) {
  if (args.empty() || !args[0].is_number()) return 6;
  // Fractions are cut and negatives count as 0: 2.7 gives 2, -3 gives 1 and 40 gives 32.
  const std::uint64_t n = trunc_count(args[0].as_number());
  return static_cast<double>(n == 0 ? 1 : n > 32 ? 32 : n);
}

NativeResult create_splitter(const Value&, std::span<const Value> args) {
  return node_base("splitter", {{"numberOfOutputs", Value::number(port_count(args))}});
}
NativeResult create_merger(const Value&, std::span<const Value> args) {
  return node_base("merger", {{"numberOfInputs", Value::number(port_count(args))}});
}
NativeResult create_convolver(const Value&, std::span<const Value>) {
  return node_base("convolver", {{"buffer", Value::null()}, {"normalize", Value::boolean(true)}});
}
NativeResult create_compressor(const Value&, std::span<const Value>) {
  // The first five are parameter objects that can be automated; reduction is a plain number.
  return node_base("compressor", {{"threshold", make_param(-24)},
                                  {"knee", make_param(30)},
                                  {"ratio", make_param(12)},
                                  {"attack", make_param(0.003)},
                                  {"release", make_param(0.25)},
                                  {"reduction", Value::number(0)}});
}
NativeResult create_panner(const Value& self, std::span<const Value>) {
  Value node = node_base("panner", {{"positionX", make_param(0)},
                                    {"positionY", make_param(0)},
                                    {"positionZ", make_param(0)},
                                    {"orientationX", make_param(1)},
                                    {"orientationY", make_param(0)},
                                    {"orientationZ", make_param(0)},
                                    {"panningModel", Value::string("equalpower")},
                                    {"distanceModel", Value::string("inverse")},
                                    {"refDistance", Value::number(1)},
                                    {"maxDistance", Value::number(10000)},
                                    {"rolloffFactor", Value::number(1)},
                                    {"setPosition", fn(&set_position)},
                                    {"setOrientation", fn(&panner_set_orientation)}});
  // Lets panner_pan_and_gain reach the listener from the panner alone. It is added after node_base
  // because the value comes from the context.
  set_own(node, "__listener", prop(self, "listener"));
  return node;
}

NativeResult create_analyser(const Value& self, std::span<const Value>) {
  Value node = node_base("analyser", {{"fftSize", Value::number(2048)},
                                      {"frequencyBinCount", Value::number(1024)},
                                      {"minDecibels", Value::number(-100)},
                                      {"maxDecibels", Value::number(-30)},
                                      {"smoothingTimeConstant", Value::number(0.8)},
                                      {"getFloatTimeDomainData", fn(&get_float_time_domain_data)},
                                      {"getByteTimeDomainData", fn(&get_byte_time_domain_data)},
                                      {"getFloatFrequencyData", fn(&get_float_frequency_data)},
                                      {"getByteFrequencyData", fn(&get_byte_frequency_data)}});
  // The context lists its analysers as well as returning them, so they can be found without
  // walking the graph. A receiver without the list still gets its node.
  auto list = vm::obj_get(self, "__analysers");
  if (list && list->is_array()) list->array_data().borrow_mut()->push_back(node);
  return node;
}

NativeResult create_buffer(const Value&, std::span<const Value> args) {
  std::uint64_t channels = args.size() > 0 && args[0].is_number() ? trunc_count(args[0].as_number()) : 1;
  const std::uint64_t frames = args.size() > 1 && args[1].is_number() ? trunc_count(args[1].as_number()) : 0;
  // A count that is missing, zero, negative or NaN ends as one channel, settled before the size
  // check so that the check sees the real count.
  if (channels == 0) channels = 1;
  // Refuses before make_audio_buffer allocates a sample, so an enormous length costs nothing.
  if (too_many(channels, frames)) return not_supported("createBuffer: unsupported channel count or length");
  return make_audio_buffer(channels, frames, arg_num(args, 2, 44100));
}

// ---- buffer methods ----

NativeResult buffer_get_channel_data(const Value& self, std::span<const Value> args) {
  // Negative and NaN indexes become 0, the first channel.
  const std::uint64_t ch = trunc_count(arg_num(args, 0, 0));
  auto pcm = vm::obj_get(self, "__pcm");
  if (pcm && pcm->is_array()) {
    auto channels = pcm->array_data().borrow();
    // Hands out the stored array itself rather than fresh samples, so repeated calls for one
    // channel give the same array. An index past the last channel ends in a new empty array below.
    if (ch < channels->size()) return (*channels)[ch];
  }
  return typed_arrays::f32_view_over({});
}

NativeResult buffer_copy_to_channel(const Value& self, std::span<const Value> args) {
  const Value source = arg(args, 0);
  const std::uint64_t ch = trunc_count(arg_num(args, 1, 0));
  if (!source.is_object()) return Value::undefined();
  auto pcm = vm::obj_get(self, "__pcm");
  if (!pcm || !pcm->is_array()) return Value::undefined();
  Value channel;
  {
    // The inner scope ends the borrow of the channel list before the element loop, so the list is
    // not held while the typed array calls run.
    auto channels = pcm->array_data().borrow();
    if (ch >= channels->size()) return Value::undefined();
    channel = (*channels)[ch];
  }
  const std::uint64_t source_length = trunc_count(num(source, "length", 0));
  // Stops at the shorter of the two: 100 source values into a channel of 64 copy 64. A source
  // without a numeric length copies nothing.
  const std::uint64_t n = std::min<std::uint64_t>(typed_arrays::view_reader(channel).length, source_length);
  for (std::uint64_t i = 0; i < n; ++i) {
    const Value index = Value::number(static_cast<double>(i));
    // An element that index_get has no value for leaves the channel's sample as it was.
    if (auto v = typed_arrays::index_get(source, index)) typed_arrays::index_set(channel, index, *v);
  }
  return Value::undefined();
}

}  // namespace

// ---- contexts ----

Value make_offline_context(std::uint64_t channels, std::uint64_t length, double sample_rate) {
  // The context is an ordinary object, and the methods read what they need back from it:
  // createDelay the sampleRate, createPanner the listener and createAnalyser the __analysers list.
  // Renaming a member here means changing its reader too.
  return vm::make_object(BorrowedPairs{
      {"__oac", Value::boolean(true)},
      {"sampleRate", Value::number(sample_rate)},
      {"length", Value::number(static_cast<double>(length))},
      {"numberOfChannels", Value::number(static_cast<double>(channels))},
      {"currentTime", Value::number(0)},
      {"state", Value::string("suspended")},
      {"destination", node_base("destination", {{"maxChannelCount", Value::number(2)}})},
      {"listener", make_listener()},
      {"__analysers", Value::array({})},
      {"createOscillator", fn(&create_oscillator)},
      {"createGain", fn(&create_gain)},
      {"createConstantSource", fn(&create_constant)},
      {"createBufferSource", fn(&create_buffer_source)},
      {"createAnalyser", fn(&create_analyser)},
      {"createBiquadFilter", fn(&create_biquad)},
      {"createDelay", fn(&create_delay)},
      {"createWaveShaper", fn(&create_wave_shaper)},
      {"createStereoPanner", fn(&create_stereo_panner)},
      {"createChannelSplitter", fn(&create_splitter)},
      {"createChannelMerger", fn(&create_merger)},
      {"createConvolver", fn(&create_convolver)},
      {"createDynamicsCompressor", fn(&create_compressor)},
      {"createPanner", fn(&create_panner)},
      {"createBuffer", fn(&create_buffer)},
      {"startRendering", fn(&start_rendering)},
      {"decodeAudioData", fn(&decode_audio_data)},
  });
}

NativeResult offline_ctor(const Value&, std::span<const Value> args) {
  double channels = 1, length = 0, rate = 44100;
  // Two call forms: a first argument that is an object supplies named members, otherwise up to
  // three positional numbers are read. The defaults are the same: 1 channel, no frames, 44100 Hz.
  if (!args.empty() && args[0].is_object()) {
    channels = num(args[0], "numberOfChannels", 1);
    length = num(args[0], "length", 0);
    rate = num(args[0], "sampleRate", 44100);
  } else {
    channels = arg_num(args, 0, 1);
    length = arg_num(args, 1, 0);
    rate = arg_num(args, 2, 44100);
  }
  // NaN needs its own test because it is not below 1 and trunc_count would turn it into 0
  // channels. 0.5 and -2 give 1, and 2.9 gives 2.
  const std::uint64_t c = std::isnan(channels) ? 1 : trunc_count(channels < 1 ? 1 : channels);
  const std::uint64_t frames = trunc_count(length);
  if (too_many(c, frames)) return not_supported("OfflineAudioContext: unsupported channel count or length");
  return make_offline_context(c, frames, rate);
}

// The same object as an offline context, with two channels, no frames and 44100 Hz, so the
// factories work on both kinds. Constructor arguments are not read.
NativeResult make_realtime_context(const Value&, std::span<const Value>) { return make_offline_context(2, 0, 44100); }

void install(vm::Globals& globals) {
  // Each global is an object whose __construct__ member is the native constructor. The prefixed
  // names use the same function, so both spellings behave alike. Assigning over an existing entry
  // lets the installation be repeated.
  const Value offline = fn(&offline_ctor);
  const Value live = fn(&make_realtime_context);
  globals.insert_or_assign("OfflineAudioContext", vm::make_object(BorrowedPairs{{"__construct__", offline}}));
  globals.insert_or_assign("webkitOfflineAudioContext", vm::make_object(BorrowedPairs{{"__construct__", offline}}));
  globals.insert_or_assign("AudioContext", vm::make_object(BorrowedPairs{{"__construct__", live}}));
  globals.insert_or_assign("webkitAudioContext", vm::make_object(BorrowedPairs{{"__construct__", live}}));
}

// ---- nodes and parameters ----

Value node_base(std::string_view kind, BorrowedPairs&& extras) {
  // The members shared by the nodes: __anode holds the kind by name and __inputs starts as an
  // empty array, which connect fills when this node is the destination.
  BorrowedPairs pairs{{"__anode", Value::string(kind)},
                      {"__inputs", Value::array({})},
                      {"channelCount", Value::number(2)},
                      {"connect", fn(&connect)},
                      {"disconnect", fn(&disconnect)}};
  for (auto& p : extras) pairs.push_back(std::move(p));
  return vm::make_object(std::move(pairs));
}

Value make_param(double def) {
  // A parameter begins with its value equal to its default and with its own empty event list. The
  // scheduling methods append to that list, and Curve::from_param later reads both.
  return vm::make_object(BorrowedPairs{{"value", Value::number(def)},
                                       {"defaultValue", Value::number(def)},
                                       {"__events", Value::array({})},
                                       {"setValueAtTime", fn(&set_value_at_time)},
                                       {"linearRampToValueAtTime", fn(&linear_ramp)},
                                       {"exponentialRampToValueAtTime", fn(&exponential_ramp)},
                                       {"setTargetAtTime", fn(&set_target_at_time)},
                                       {"cancelScheduledValues", fn(&cancel_scheduled_values)}});
}

void push_event(const Value& param, double kind, double value, double time, double tc) {
  if (!param.is_object()) return;
  auto events = vm::obj_get(param, "__events");
  if (events && events->is_array()) {
    // The event is stored as a script object whose member names Curve::from_param looks up again.
    // tc matters for kind 3 alone.
    BorrowedPairs members{{"kind", Value::number(kind)},
                          {"value", Value::number(value)},
                          {"time", Value::number(time)},
                          {"tc", Value::number(tc)}};
    // The first event keeps the value the parameter had before automation
    // began: the curve starts from it (a first ramp ramps from it, a first
    // set-target approaches from it), though `value` then reads the event's.
    if (events->array_data().borrow()->empty()) {
      // Must be read before the last line of this function overwrites value. With a value of 1 and
      // a first event setting 0 at time 2, from is 1, so the curve gives 1 at time 1 although
      // value already reads 0.
      const auto before = vm::obj_get(param, "value");
      members.emplace_back("from", before ? *before : Value::number(0));
    }
    // Events are kept in the order of the calls, and Curve::at walks them in that order.
    events->array_data().borrow_mut()->push_back(vm::make_object(std::move(members)));
  }
  // Runs at once, whatever the event's time, and also when the parameter has no event list.
  set_own(param, "value", Value::number(value));
}

// Changes the value of the parameter object stored under key rather than replacing it, so
// references held by script stay valid and its events are untouched. A missing parameter is
// ignored.
void set_param_value(const Value& object, std::string_view key, double v) {
  auto param = vm::obj_get(object, key);
  if (param && param->is_object()) set_own(*param, "value", Value::number(v));
}

void set_xyz(const Value& object, std::string_view prefix, std::span<const Value> args) {
  static constexpr char AXES[3] = {'X', 'Y', 'Z'};
  for (std::size_t i = 0; i < 3; ++i) {
    // Builds the member name from prefix and axis: "position" gives positionX, positionY and
    // positionZ. A missing argument sets its axis to 0.
    std::string key(prefix);
    key += AXES[i];
    set_param_value(object, key, arg_num(args, i, 0));
  }
}

// ---- buffers ----

Value make_audio_buffer(std::uint64_t channels, std::uint64_t length, double sample_rate) {
  // A buffer gets at least one channel, so channel 0 can be read even when none was asked for.
  if (channels == 0) channels = 1;
  // Each channel is a Float32Array, the one getChannelData hands out.
  std::vector<Value> pcm;
  pcm.reserve(channels);
  // One run of zeros is the source for the views; each channel gets a view of its own from the
  // loop.
  const std::vector<float> silence(length, 0.0f);
  for (std::uint64_t c = 0; c < channels; ++c) pcm.push_back(typed_arrays::f32_view_over(silence));
  return vm::make_object(BorrowedPairs{{"numberOfChannels", Value::number(static_cast<double>(channels))},
                                       {"length", Value::number(static_cast<double>(length))},
                                       {"sampleRate", Value::number(sample_rate)},
                                       {"duration", Value::number(static_cast<double>(length) / sample_rate)},
                                       {"__pcm", Value::array(std::move(pcm))},
                                       {"getChannelData", fn(&buffer_get_channel_data)},
                                       {"copyToChannel", fn(&buffer_copy_to_channel)}});
}

Value make_audio_buffer_filled(std::vector<std::vector<float>> channels, double sample_rate) {
  const std::uint64_t count = channels.empty() ? 1 : channels.size();
  // The first channel sets the length for the buffer, so the channels passed in must be equally
  // long, as the decoders' are.
  const std::uint64_t length = channels.empty() ? 0 : channels[0].size();
  // Made with no frames to get the members and methods without allocating silence that would be
  // discarded; length, duration and samples are replaced below.
  Value buffer = make_audio_buffer(count, 0, sample_rate);
  std::vector<Value> pcm;
  pcm.reserve(channels.size());
  for (auto& channel : channels) {
    pcm.push_back(typed_arrays::f32_view_over(channel));
    // Swapping with an empty vector frees the channel's memory at once, which clear would not do.
    // While a long file is converted, the floats already handled are gone before the next
    // channel's array is made.
    std::vector<float>().swap(channel);
  }
  auto props = buffer.props().borrow_mut();
  vm::obj_set(*props, std::string_view("length"), Value::number(static_cast<double>(length)));
  vm::obj_set(*props, std::string_view("duration"), Value::number(static_cast<double>(length) / sample_rate));
  vm::obj_set(*props, std::string_view("__pcm"), Value::array(std::move(pcm)));
  return buffer;
}

std::vector<float> channel_n(const Value& buffer, std::size_t index) {
  auto pcm = vm::obj_get(buffer, "__pcm");
  if (!pcm || !pcm->is_array()) return {};
  Value channel;
  {
    // The borrow lasts just long enough to fetch the channel and ends before its bytes are read.
    auto channels = pcm->array_data().borrow();
    if (index >= channels->size()) return {};
    channel = (*channels)[index];
  }
  // Reads the samples as they stand now, including what script has written through getChannelData,
  // and returns them in a separate vector. A missing channel or one without readable bytes gives
  // an empty result.
  const std::optional<bytes::ByteVector> raw = typed_arrays::input_bytes(channel);
  if (!raw) return {};
  // The division drops bytes that do not fill a float: 10 bytes give 2 samples. memcpy is skipped
  // for an empty result, whose data pointer may be null.
  std::vector<float> out(raw->size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), raw->data(), out.size() * sizeof(float));
  return out;
}

Value make_rendered_buffer(std::vector<std::vector<std::uint8_t>> channels, std::uint64_t frames, double rate) {
  std::vector<Value> views;
  // The sample bytes are moved into their array buffers instead of copied. Each view spans frames
  // floats from offset 0, so a channel should hold 4 * frames bytes.
  views.reserve(channels.size());
  const std::size_t count = channels.size();
  for (auto& channel : channels)
    views.push_back(typed_arrays::make_view(typed_arrays::Kind::Float32, typed_arrays::new_buffer(std::move(channel)), 0,
                                            frames));
  // The same members as make_audio_buffer builds, above all __pcm, so that getChannelData,
  // copyToChannel and channel_n work on rendered buffers too. A member added to one belongs in the
  // other.
  return vm::make_object(BorrowedPairs{{"numberOfChannels", Value::number(static_cast<double>(count))},
                                       {"length", Value::number(static_cast<double>(frames))},
                                       {"sampleRate", Value::number(rate)},
                                       {"duration", Value::number(static_cast<double>(frames) / rate)},
                                       {"__pcm", Value::array(std::move(views))},
                                       {"getChannelData", fn(&buffer_get_channel_data)},
                                       {"copyToChannel", fn(&buffer_copy_to_channel)}});
}

// ---- automation curves ----

Curve Curve::from_param(const Value& param) {
  // Copies the parameter into plain numbers once, so that at can be called for each frame without
  // looking up object members.
  Curve curve;
  curve.base = num(param, "value", 0);
  auto events = vm::obj_get(param, "__events");
  if (!events || !events->is_array()) return curve;
  auto list = events->array_data().borrow();
  // Scheduling has already overwritten value, so the first event's from is the true starting
  // point. Without it a ramp from 1 to 0 would begin at 0.
  if (!list->empty() && list->front().is_object()) curve.base = num(list->front(), "from", curve.base);
  curve.events.reserve(list->size());
  for (const Value& e : *list) {
    CurveEvent ev;
    // An entry that is not an object keeps the defaults of CurveEvent but still takes its place in
    // the list.
    if (e.is_object()) {
      ev.time = num(e, "time", 0);
      ev.value = num(e, "value", 0);
      ev.time_constant = num(e, "tc", 0);
      const double k = num(e, "kind", 0);
      // Limits the kind before it is narrowed to 8 bits: 257 would otherwise wrap to 1 and act as
      // a linear ramp.
      ev.kind = static_cast<std::uint8_t>(trunc_count(k > 255 ? 255 : k));
    }
    curve.events.push_back(ev);
  }
  return curve;
}

double Curve::at(double t) const {
  if (events.empty()) return base;
  // The value and time of the last event passed, where the next segment begins. Before the first
  // event that is the base value at time 0, so a first ramp runs from the start of the render.
  double pv = base, pt = 0;
  const std::size_t n = events.size();
  for (std::size_t i = 0; i < n; ++i) {
    const CurveEvent& e = events[i];
    // The first event still ahead decides the value: a ramp is already under way towards it, while
    // a step has not happened yet and leaves the previous value.
    if (e.time > t) {
      const double d = e.time - pt;
      switch (e.kind) {
        // From 0 at time 1 to 10 at time 3, t = 2 gives 5. A segment of no length gives the
        // event's value and avoids a division by zero.
        case 1: return d <= 0 ? e.value : pv + (e.value - pv) * (t - pt) / d;
        // Equal times multiply by equal factors: halfway from 1 to 100 is 10. That needs both ends
        // above zero; otherwise the event's value is returned.
        case 2: return (d <= 0 || pv <= 0 || e.value <= 0) ? e.value : pv * std::pow(e.value / pv, (t - pt) / d);
        case 3:
          // With a positive time constant, max turns the time not yet elapsed into 0 and the
          // exponential into 1, so the result is the previous value until the event begins.
          return e.time_constant <= 0 ? e.value
                                      : e.value + (pv - e.value) * std::exp(-std::max(t - e.time, 0.0) / e.time_constant);
        default: return pv;
      }
    }
    if (i + 1 == n) {
      // A last target event goes on approaching its value for as long as the curve is read: from 0
      // towards 1 with a constant of 0.5, it reaches 0.632 after 0.5 s. The other kinds hold their
      // value.
      if (e.kind == 3 && e.time_constant > 0)
        return e.value + (pv - e.value) * std::exp(-std::max(t - e.time, 0.0) / e.time_constant);
      return e.value;
    }
    // A passed event becomes the starting point of the segment to the next one.
    pv = e.value;
    pt = e.time;
  }
  return pv;
}

}  // namespace core_js::web_audio
