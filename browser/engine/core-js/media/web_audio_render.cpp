// `startRendering`: the script graph read into native nodes (extraction by
// object identity), the processing order (depth-first post-order from the
// roots) and the frame loop with its input mixing, analyser capture and
// channel output.
#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "core_js/builtins/promise.h"
#include "core_js/builtins/typed_arrays.h"
#include "web_audio_internal.h"

namespace core_js::web_audio {

namespace {

using vm::BorrowedPairs;

// Every non-object value maps to the same key 0, so missing nodes and other non-objects all share
// one entry in the visited map.
std::uint64_t identity(const Value& v) { return v.is_object() ? v.bits() : 0; }

// Returns a copy of the list, so the graph walk holds no borrow on the script's array while it
// visits other nodes.
std::vector<Value> inputs_of(const Value& node) {
  auto inputs = vm::obj_get(node, "__inputs");
  if (!inputs || !inputs->is_array()) return {};
  return *inputs->array_data().borrow();
}

// Keeps a port count within 1 to 32: 0 becomes 1 and 40 becomes 32.
std::uint64_t count_of(const Value& object, std::string_view key, double def) {
  const std::uint64_t n = trunc_count(num(object, key, def));
  return n == 0 ? 1 : n > 32 ? 32 : n;
}

double param_value(const Value& node, std::string_view key, double def) { return num(prop(node, key), "value", def); }

Curve curve_of(const Value& node, std::string_view key) { return Curve::from_param(prop(node, key)); }

// Gives the one-based position of the node's type in the list, or 0 when the type is not a string
// or not listed. With square, sawtooth, triangle, the type "triangle" gives 3 and "sine" gives 0.
// The order of a caller's list therefore fixes the codes and must not be changed on its own.
std::uint8_t type_code(const Value& node, std::initializer_list<std::string_view> names) {
  const Value type = prop(node, "type");
  if (!type.is_str()) return 0;
  std::uint8_t code = 1;
  for (std::string_view name : names) {
    if (type.str().view() == name) return code;
    ++code;
  }
  return 0;
}

}  // namespace

namespace extract {

// The state of one extraction: identities seen, the nodes and their script
// objects by index, channel arrays already converted, and the work budget.
struct Extraction {
  std::unordered_map<std::uint64_t, std::size_t> visited;
  std::vector<Node> nodes;
  // Parallel to nodes: the object at an index is the script side of the node at that index. It is
  // needed to read the kind once the inputs are done and to write analyser data back.
  std::vector<Value> objects;
  // Keyed by the identity of the channel array, so several sources playing one buffer share a
  // single converted copy.
  std::unordered_map<std::uint64_t, Samples> samples;
  std::uint64_t frames = 0;  // at least 1 for the budget
  std::uint64_t response_samples = 0;
  bool too_large = false;

  bool over_budget() const {
    // Nodes plus impulse response samples, times frames, must not exceed the limit. Dividing the
    // limit gives the same answer as multiplying, without the risk of overflow.
    return nodes.size() + response_samples > MAX_RENDER_WORK / frames;
  }
};

namespace {

// A buffer's channel array value, or undefined.
Value channel_array(const Value& buffer, std::size_t index) {
  auto pcm = vm::obj_get(buffer, "__pcm");
  if (!pcm || !pcm->is_array()) return Value::undefined();
  auto channels = pcm->array_data().borrow();
  if (index >= channels->size()) return Value::undefined();
  return (*channels)[index];
}

std::size_t array_length(const Value& array) {
  return array.is_undefined() ? 0 : static_cast<std::size_t>(typed_arrays::view_reader(array).length);
}

// A fresh map entry starts as a null pointer and is filled at once; later calls with the same
// array reuse it. A missing channel gives an empty vector, never a null pointer.
Samples shared_channel(Extraction& x, const Value& buffer, std::size_t index) {
  const Value array = channel_array(buffer, index);
  if (array.is_undefined()) return std::make_shared<const std::vector<float>>();
  auto [it, fresh] = x.samples.try_emplace(array.bits());
  if (fresh) it->second = std::make_shared<const std::vector<float>>(channel_n(buffer, index));
  return it->second;
}

NodeKind buffer_source(Extraction& x, const Value& node) {
  const Value buffer = prop(node, "buffer");
  BufferSource k;
  k.left = shared_channel(x, buffer, 0);
  const std::uint64_t c = trunc_count(num(buffer, "numberOfChannels", 1));
  k.right = c > 1 ? shared_channel(x, buffer, 1) : std::make_shared<const std::vector<float>>();
  k.rate = param_value(node, "playbackRate", 1);
  if (k.rate <= 0) k.rate = 0;
  k.start = num(node, "__start", 0);
  // Without a stop time the end is infinity, which no frame time reaches.
  k.stop = num(node, "__stop", INFINITY);
  k.loop = prop(node, "loop").truthy();
  return k;
}

std::vector<double> widened(const std::vector<float>& s) { return std::vector<double>(s.begin(), s.end()); }

NodeKind convolver(Extraction& x, const Value& node) {
  const Value buffer = prop(node, "buffer");
  const std::uint64_t c = trunc_count(num(buffer, "numberOfChannels", 1));
  // The length is added before any sample is converted, so an oversized response is refused
  // without first being copied. The sum runs over all convolvers of the graph, and the Passthrough
  // returned below is only a filler, since too_large makes the whole render reject.
  x.response_samples += array_length(channel_array(buffer, 0));
  if (x.over_budget()) {
    x.too_large = true;
    return Passthrough{};
  }
  Convolver k;
  k.left = widened(channel_n(buffer, 0));
  k.stereo = c >= 2;
  // A mono response is used for both sides.
  k.right = k.stereo ? widened(channel_n(buffer, 1)) : k.left;
  // Scales the response to unit energy: a mono response of 3, 4 has energy 25, so the scale is 0.2
  // and the result 0.6, 0.8. A stereo pair sums both channels and shares one scale, which keeps
  // their balance. A silent response is left alone, as its energy of 0 would divide by zero.
  if (prop(node, "normalize").truthy()) {
    double energy = 0;
    for (double h : k.left) energy += h * h;
    if (k.stereo)
      for (double h : k.right) energy += h * h;
    if (energy > 0) {
      const double scale = 1 / std::sqrt(energy);
      for (double& h : k.left) h *= scale;
      for (double& h : k.right) h *= scale;
    }
  }
  return k;
}

NodeKind oscillator(const Value& node) {
  Oscillator k;
  k.waveform = type_code(node, {"square", "sawtooth", "triangle"});
  k.frequency = curve_of(node, "frequency");
  k.detune = curve_of(node, "detune");
  k.start = num(node, "__start", 0);
  k.stop = num(node, "__stop", INFINITY);
  return k;
}

// Each setting is read once as a plain number, not as a curve. Knee, attack and release are raised
// to at least 0 and the ratio to at least 1.
NodeKind compressor(const Value& node) {
  Compressor k;
  k.threshold = param_value(node, "threshold", -24);
  k.knee = param_value(node, "knee", 30);
  if (k.knee <= 0) k.knee = 0;
  k.ratio = param_value(node, "ratio", 12);
  if (k.ratio <= 1) k.ratio = 1;
  k.attack = param_value(node, "attack", 0.003);
  if (k.attack <= 0) k.attack = 0;
  k.release = param_value(node, "release", 0.25);
  if (k.release <= 0) k.release = 0;
  return k;
}

NodeKind delay(const Value& node) {
  double seconds = param_value(node, "delayTime", 0);
  // The negated test also turns NaN into 0, which a plain comparison with 0 would let through.
  if (!(seconds > 0)) seconds = 0;
  // The delay is held in whole frames: 0.01 seconds at 44100 gives 441.
  return Delay{trunc_count(std::round(seconds * num(node, "__sr", 44100)))};
}

NodeKind analyser(const Value& node) {
  std::uint64_t n = trunc_count(num(node, "fftSize", 2048));
  n = std::clamp<std::uint64_t>(n, 32, 32768);
  // Rounds the window up to a power of two, so 1000 becomes 1024. The clamp above ends the
  // doubling at 32768 at the latest.
  std::size_t w = 32;
  while (w < n) w <<= 1;
  return Analyser{w};
}

NodeKind waveshaper(const Value& node) {
  WaveShaper k;
  const Value curve = prop(node, "curve");
  if (curve.is_array()) {
    auto elements = curve.array_data().borrow();
    k.curve.reserve(elements->size());
    // A non-number element becomes 0 instead of being dropped, so the other points keep their
    // positions in the curve.
    for (const Value& v : *elements) k.curve.push_back(v.is_number() ? static_cast<float>(v.as_number()) : 0.0f);
  }
  return k;
}

NodeKind kind_of(Extraction& x, const Value& node) {
  const Value name = prop(node, "__anode");
  // A value without a kind name, or with one not listed below, becomes a Passthrough, so
  // extraction does not fail on it.
  if (!name.is_str()) return Passthrough{};
  const std::string_view kind = name.str().view();
  if (kind == "gain") return Gain{curve_of(node, "gain")};
  if (kind == "delay") return delay(node);
  if (kind == "biquad")
    return Biquad{curve_of(node, "frequency"), curve_of(node, "Q"), curve_of(node, "gain"),
                  type_code(node, {"highpass", "bandpass", "notch", "peaking", "lowshelf", "highshelf", "allpass"})};
  if (kind == "merger") return Merger{count_of(node, "numberOfInputs", 6)};
  if (kind == "panner") {
    const PanAndGain pg = panner_pan_and_gain(node);
    return Panner{pg.pan, pg.gain};
  }
  if (kind == "constant") return Constant{curve_of(node, "offset"), num(node, "__start", 0), num(node, "__stop", INFINITY)};
  if (kind == "analyser") return analyser(node);
  if (kind == "splitter") return Splitter{count_of(node, "numberOfOutputs", 6)};
  if (kind == "convolver") return convolver(x, node);
  if (kind == "oscillator") return oscillator(node);
  if (kind == "waveshaper") return waveshaper(node);
  if (kind == "compressor") return compressor(node);
  if (kind == "buffersource") return buffer_source(x, node);
  if (kind == "stereopanner") return StereoPanner{curve_of(node, "pan")};
  return Passthrough{};
}

Connection connection_of(const Value& record, std::size_t source) {
  const double out = num(record, "__srcout", 0), in = num(record, "__dstin", 0);
  return Connection{source, trunc_count(out), trunc_count(in)};
}

}  // namespace

// Adds the node and the nodes feeding it; its index. Walks with an explicit
// stack so that long chains do not exhaust the native stack; a placeholder
// index is recorded before the inputs are walked, so cycles stop there.
std::size_t visit(const Value& root, Extraction& x) {
  // A root may already be known, as when an analyser also feeds the destination; it then keeps its
  // index and is not added twice.
  if (auto it = x.visited.find(identity(root)); it != x.visited.end()) return it->second;
  struct Frame {
    std::size_t index;
    std::vector<Value> inputs;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  const auto enter = [&](const Value& node) {
    const std::size_t index = x.nodes.size();
    x.visited.emplace(identity(node), index);
    x.nodes.push_back(Node{});
    x.objects.push_back(node);
    // Checked at each added node, so a huge graph stops the walk early instead of being read to
    // its end.
    if (x.over_budget()) x.too_large = true;
    stack.push_back(Frame{index, inputs_of(node)});
    return index;
  };
  const std::size_t root_index = enter(root);
  while (!stack.empty() && !x.too_large) {
    // This reference is valid only until enter pushes onto the stack, so nothing after that call
    // may use it in the same pass.
    Frame& frame = stack.back();
    if (frame.next < frame.inputs.size()) {
      const Value& record = frame.inputs[frame.next];
      const Value source = prop(record, "__srcnode");
      if (auto it = x.visited.find(identity(source)); it != x.visited.end()) {
        // For an oscillator feeding a gain feeding the destination, the indices are 2, 1 and 0.
        // The oscillator finishes first, then the gain's record is looked up again, found at 2 and
        // stored as a connection. In a cycle the source is found while still unfinished, and its
        // index is already valid.
        x.nodes[frame.index].inputs.push_back(connection_of(record, it->second));
        ++frame.next;
      } else {
        enter(source);  // the record is taken again once the source is finished
      }
      continue;
    }
    // Copied out because the pop destroys the frame.
    const std::size_t index = frame.index;
    stack.pop_back();
    x.nodes[index].kind = kind_of(x, x.objects[index]);
  }
  return root_index;
}

}  // namespace extract

namespace render {

// Appends the nodes reachable from `start` through inputs, each after its
// inputs; an input already visited (a cycle's back edge included) is skipped.
void dfs(std::size_t start, const std::vector<Node>& nodes, std::vector<bool>& visited, std::vector<std::size_t>& order) {
  // The visited flags and the order are shared between calls, so a later root appends only nodes
  // not yet placed.
  if (visited[start]) return;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
  visited[start] = true;
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const auto& inputs = nodes[node].inputs;
    if (next < inputs.size()) {
      // The cursor moves on before the push below, which may reallocate the stack and invalidate
      // both references into it.
      const std::size_t source = inputs[next++].source;
      if (!visited[source]) {
        visited[source] = true;
        stack.emplace_back(source, 0);
      }
      continue;
    }
    // Must come before the pop, since node refers into the top entry.
    order.push_back(node);
    stack.pop_back();
  }
}

namespace {

// The slot each input connection reads, per node and input (0 and, for
// mergers, 1); -1 stands for a missing output slot.
struct Wiring {
  // Index of a node's first slot. Slots are consecutive: a destination, a splitter with 2 outputs
  // and a gain have bases 0, 1 and 3, with 4 slots in total.
  std::vector<std::size_t> slot_base;
  std::vector<std::size_t> slot_count;
  std::vector<std::vector<std::ptrdiff_t>> in0, in1;
};

Wiring wire(const std::vector<Node>& nodes) {
  Wiring w;
  std::size_t total = 0;
  for (const Node& n : nodes) {
    const auto* splitter = std::get_if<Splitter>(&n.kind);
    w.slot_base.push_back(total);
    w.slot_count.push_back(splitter ? splitter->outputs : 1);
    total += w.slot_count.back();
  }
  w.in0.resize(nodes.size());
  w.in1.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const bool merger = std::holds_alternative<Merger>(nodes[i].kind);
    for (const Connection& c : nodes[i].inputs) {
      // Only input 0 is wired for ordinary nodes and inputs 0 and 1 for mergers; connections to
      // other inputs are dropped.
      if (c.input > 1 || (c.input == 1 && !merger)) continue;
      const std::ptrdiff_t slot = c.output < w.slot_count[c.source]
                                      ? static_cast<std::ptrdiff_t>(w.slot_base[c.source] + c.output)
                                      : -1;
      (c.input == 0 ? w.in0 : w.in1)[i].push_back(slot);
    }
  }
  return w;
}

double mono_value(const Bus& b) { return b.mono ? b.left : (b.left + b.right) / 2; }

struct Settings {
  std::uint64_t channels = 1;
  std::uint64_t frames = 0;
  double rate = 44100;
};

// True when some node reads a node processed at or after it (a cycle): such a
// graph is rendered one frame at a time so that the back edge delays by one frame.
bool has_back_edge(const std::vector<Node>& nodes, const std::vector<std::size_t>& order) {
  std::vector<std::size_t> position(nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  // The equality in the test also catches a node connected directly to itself.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (const Connection& c : nodes[i].inputs)
      if (position[c.source] >= position[i]) return true;
  return false;
}

// Frames per block of an acyclic graph: each node runs a block of frames in
// turn, which gives the same samples as running every node frame by frame.
// Very large graphs use shorter blocks so that the slots stay within
// BLOCK_SLOTS buses.
constexpr std::size_t BLOCK = 128;
constexpr std::size_t BLOCK_SLOTS = std::size_t{1} << 20;

std::size_t block_size(bool cyclic, std::size_t slot_total, std::uint64_t frames) {
  if (cyclic) return 1;
  // With 20000 slots, 1048576 / 20000 gives a block of 52 frames. The inner maximum keeps an empty
  // graph from dividing by zero.
  std::size_t block = std::min<std::size_t>(BLOCK, BLOCK_SLOTS / std::max<std::size_t>(slot_total, 1));
  block = static_cast<std::size_t>(std::min<std::uint64_t>(block, frames));
  // The quotient is 0 when there are more slots than BLOCK_SLOTS. A block of 0 would keep the
  // frame loop from advancing.
  return std::max<std::size_t>(block, 1);
}

// Stores a sample as a little-endian 32-bit float at frame n.
void put_sample(std::vector<std::uint8_t>& channel, std::uint64_t n, double v) {
  // Shifting the bits out yields the same bytes on any host: 1.0 is 0x3F800000 and is stored as 00
  // 00 80 3F.
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
  std::uint8_t* p = channel.data() + 4 * n;
  p[0] = static_cast<std::uint8_t>(bits), p[1] = static_cast<std::uint8_t>(bits >> 8);
  p[2] = static_cast<std::uint8_t>(bits >> 16), p[3] = static_cast<std::uint8_t>(bits >> 24);
}

std::vector<std::vector<std::uint8_t>> run(const std::vector<Node>& nodes, std::vector<NodeState>& states,
                                    const Settings& s) {
  std::vector<bool> visited(nodes.size(), false);
  std::vector<std::size_t> order;
  // Index 0 is the destination. Analysers follow as extra roots, so those that do not lead to the
  // destination are still processed and filled.
  dfs(0, nodes, visited, order);
  std::vector<std::size_t> analysers;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (std::holds_alternative<Analyser>(nodes[i].kind)) analysers.push_back(i);
  for (std::size_t a : analysers) dfs(a, nodes, visited, order);

  const Wiring w = wire(nodes);
  const std::size_t slot_total = w.slot_base.empty() ? 0 : w.slot_base.back() + w.slot_count.back();
  const std::size_t block = block_size(has_back_edge(nodes, order), slot_total, s.frames);
  // Each slot owns a run of block buses, so frame k of a slot is at slot * block + k. The buses
  // persist between blocks; with a block of 1, a back edge reads what its source wrote in the
  // previous frame.
  std::vector<Bus> slots(slot_total * block);
  std::vector<std::vector<std::uint8_t>> out(s.channels, std::vector<std::uint8_t>(4 * s.frames, 0));
  FrameContext frame;
  frame.rate = s.rate;
  frame.inv_rate = 1 / s.rate;
  for (std::uint64_t first = 0; first < s.frames; first += block) {
    // The last block may be short: 300 frames run as 128, 128 and 44.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(block, s.frames - first));
    for (std::size_t i : order) {
      const BlockIo io{w.in0[i], w.in1[i], slots.data(), block};
      process_block(nodes[i].kind, states[i], io, first, count, frame, &slots[w.slot_base[i] * block]);
    }
    for (std::size_t k = 0; k < count; ++k) {
      // Capture waits until all nodes have run the block, then stores frame by frame. The write
      // position wraps, so the ring keeps the latest window and the position ends on its oldest
      // sample.
      for (std::size_t a : analysers) {
        NodeState& st = states[a];
        st.ring_left[st.write] = mono_value(slots[w.slot_base[a] * block + k]);
        st.write = (st.write + 1) % st.ring_left.size();
      }
      const Bus& dest = slots[w.slot_base[0] * block + k];
      // One channel gets the average of left and right. With more than two, the channels after the
      // second keep their initial zero bytes.
      if (s.channels == 1) {
        put_sample(out[0], first + k, mono_value(dest));
      } else {
        put_sample(out[0], first + k, dest.left);
        put_sample(out[1], first + k, dest.right);
      }
    }
  }
  return out;
}

// The analyser's window oldest first, narrowed to 32-bit floats.
Value time_domain(const NodeState& st) {
  const std::size_t size = st.ring_left.size();
  std::vector<Value> values;
  values.reserve(size);
  // With a size of 4 and a write position of 1, the samples are read in the order 1, 2, 3, 0.
  for (std::size_t i = 0; i < size; ++i)
    values.push_back(Value::number(static_cast<float>(st.ring_left[(st.write + i) % size])));
  return Value::array(std::move(values));
}

Value rejected_too_large() {
  return vm::make_promise(vm::error_of("NotSupportedError", "startRendering: render too large"), 2);
}

}  // namespace

}  // namespace render

// Renders synchronously: the promise is created with its result once all frames are done. Limits
// are checked before extraction and again after it, so a refused render allocates neither node
// states nor output.
NativeResult start_rendering(const Value& self, std::span<const Value>) {
  render::Settings s;
  const double channels = num(self, "numberOfChannels", 1);
  // NaN and values below 1 count as one channel.
  s.channels = std::isnan(channels) ? 1 : trunc_count(channels < 1 ? 1 : channels);
  s.frames = trunc_count(num(self, "length", 0));
  s.rate = num(self, "sampleRate", 44100);
  // Dividing the limit avoids overflow in frames times channels.
  if (s.channels > MAX_CHANNELS || s.frames > MAX_SAMPLES / s.channels) return render::rejected_too_large();

  extract::Extraction x;
  // The budget divides by this number, so a render of zero frames counts as one.
  x.frames = std::max<std::uint64_t>(s.frames, 1);
  // The destination must be visited first to get index 0, which the frame loop takes as its output
  // node.
  extract::visit(prop(self, "destination"), x);
  const Value list = prop(self, "__analysers");
  const std::vector<Value> roots = list.is_array() ? *list.array_data().borrow() : std::vector<Value>{};
  for (const Value& a : roots) {
    if (x.too_large) break;
    extract::visit(a, x);
  }
  if (x.too_large) return render::rejected_too_large();

  std::vector<NodeState> states(x.nodes.size());
  for (std::size_t i = 0; i < x.nodes.size(); ++i) init_state(x.nodes[i], states[i], s.frames, s.rate);
  std::vector<std::vector<std::uint8_t>> channels_out = render::run(x.nodes, states, s);

  // Hands each analyser's window back to its script object, whether it was found in the list or
  // only through connections.
  for (std::size_t i = 0; i < x.nodes.size(); ++i) {
    if (!std::holds_alternative<Analyser>(x.nodes[i].kind) || !x.objects[i].is_object()) continue;
    vm::obj_set(*x.objects[i].props().borrow_mut(), std::string_view("__timedomain"), render::time_domain(states[i]));
  }
  return vm::make_promise(make_rendered_buffer(std::move(channels_out), s.frames, s.rate), 1);
}

}  // namespace core_js::web_audio
