// Readable streams (a subset of WHATWG Streams, 4.2 ReadableStream with its
// default reader and controller) kept entirely in script-visible properties.
// DEPARTURE: reads never wait; a read that finds nothing after asking the source
// once ends the stream, because the page thread has nothing to wait for.
#include "core_js/webio/streams.h"

#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

namespace core_js::streams {

namespace {

using vm::BorrowedPairs;
using vm::ExecResult;

Value arg_at(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

bool flag(const Value& object, std::string_view name) { return field(object, name).truthy(); }

Value fulfilled(Value v) { return vm::make_promise(std::move(v), 1); }
Value rejected(Value v) { return vm::make_promise(std::move(v), 2); }

// Script functions and natives: what `start` and `pull` may be.
bool is_source_callback(const Value& v) {
  const auto kind = v.kind();
  return kind == value_access::ValueKind::Function || kind == value_access::ValueKind::Native;
}

// Empties the "_chunks" array of a stream, leaving the array in place.
void empty_queue(const Value& stream) {
  const Value chunks = field(stream, "_chunks");
  // The array is cleared in place, so anything else that refers to the same array sees the empty
  // queue too.
  if (chunks.is_array()) chunks.array_data().borrow_mut()->clear();
}

// ---- controller ----------------------------------------------------------------

NativeResult controller_enqueue(const Value& self, std::span<const Value> args) {
  const Value stream = field(self, "_stream");
  // This also refuses chunks after an error, because controller_error sets "_closed" as well.
  if (stream.is_object() && flag(stream, "_closed"))
    return std::unexpected(vm::exc("TypeError: Cannot enqueue a chunk into a closed stream"));
  const Value chunks = field(stream, "_chunks");
  // Without a stream behind the controller, chunks is no array and the chunk is dropped without an
  // error.
  if (chunks.is_array()) chunks.array_data().borrow_mut()->push_back(arg_at(args, 0));
  return Value();
}

// Closing leaves the queue alone: settled_read looks for chunks before it looks at "_closed", so
// chunks queued earlier are still delivered before the end.
NativeResult controller_close(const Value& self, std::span<const Value>) {
  set_field(field(self, "_stream"), "_closed", Value::boolean(true));
  return Value();
}

NativeResult controller_error(const Value& self, std::span<const Value> args) {
  const Value stream = field(self, "_stream");
  // "_errored" outranks the queue in settled_read, so chunks still waiting are not delivered once
  // it is set. "_closed" makes later enqueue calls throw.
  set_field(stream, "_errored", Value::boolean(true));
  set_field(stream, "_error", arg_at(args, 0));
  set_field(stream, "_closed", Value::boolean(true));
  return Value();
}

// ---- reader ----------------------------------------------------------------------

NativeResult stream_cancel(const Value& self, std::span<const Value>) {
  // Both steps are needed: with the flag alone, settled_read would go on handing out the chunks
  // that were already queued.
  set_field(self, "_closed", Value::boolean(true));
  empty_queue(self);
  return fulfilled(Value());
}

// A reader without a stream still gets a fulfilled promise, since set_field and empty_queue do
// nothing for a value that is no object.
NativeResult reader_cancel(const Value& self, std::span<const Value> args) {
  return stream_cancel(field(self, "_stream"), args);
}

NativeResult reader_release_lock(const Value& self, std::span<const Value>) {
  // The release is final for this reader, because nothing here resets "_released" and read_impl
  // rejects once it is set. The queue belongs to the stream, so a later reader carries on where
  // this one stopped.
  set_field(self, "_released", Value::boolean(true));
  const Value stream = field(self, "_stream");
  set_field(stream, "_locked", Value::boolean(false));
  set_field(stream, "locked", Value::boolean(false));
  return Value();
}

NativeResult get_reader(const Value& self, std::span<const Value>) {
  // "_locked" is the flag tested here and "locked" is its twin under the public name. Whoever
  // changes one must change the other, as get_reader and reader_release_lock do.
  if (self.is_object() && flag(self, "_locked"))
    return std::unexpected(vm::exc("TypeError: ReadableStream is locked to a reader"));
  set_field(self, "_locked", Value::boolean(true));
  set_field(self, "locked", Value::boolean(true));
  // "read" is an intrinsic while its neighbours are natives: a native receives just self and its
  // arguments, but a read may have to call the source's script functions.
  return vm::make_object(BorrowedPairs{
      {"_stream", self},
      {"_released", Value::boolean(false)},
      {"closed", fulfilled(Value())},
      {"read", Value::intrinsic(static_cast<std::uint8_t>(vm::Hof::StreamRead))},
      {"cancel", Value::native(&reader_cancel)},
      {"releaseLock", Value::native(&reader_release_lock)},
  });
}

// What a read delivers once the source has had its say: the stored error, a
// queued chunk, or the end when closed; nothing when none of these holds.
std::optional<Value> settled_read(const Value& stream) {
  // The order of the three tests is the delivery rule: an error beats queued chunks, and chunks
  // beat the end. After enqueue("a") and close(), the first read gives "a" with done false and the
  // next gives undefined with done true.
  if (flag(stream, "_errored")) return rejected(field(stream, "_error"));
  if (auto chunk = shift_chunk(stream)) return fulfilled(read_result(*chunk, false));
  if (flag(stream, "_closed")) return fulfilled(read_result(Value(), true));
  return std::nullopt;
}

// A strategy object: "highWaterMark" (1 when the init has none) then "size".
Value strategy(std::span<const Value> args, value_repr::NativeFn size) {
  Value mark = vm::get_member(arg_at(args, 0), "highWaterMark");
  // The default replaces undefined alone; a mark of 0 is kept as given.
  if (mark.is_undefined()) mark = Value::number(1);
  return vm::make_object(BorrowedPairs{{"highWaterMark", std::move(mark)}, {"size", Value::native(size)}});
}

NativeResult count_size(const Value&, std::span<const Value>) { return Value::number(1); }

NativeResult byte_length_size(const Value&, std::span<const Value> args) {
  return vm::get_member(arg_at(args, 0), "byteLength");
}

}  // namespace

// A value that is no object and a property that is missing give the same empty Value, so callers
// can chain lookups such as the stream of a reader and its queue without checking each step.
Value field(const Value& object, std::string_view name) {
  if (!object.is_object()) return Value();
  return vm::obj_get(object, name).value_or(Value());
}

// Writes go to the object's property store through a const reference, and a value that is no
// object is ignored. Callers therefore get no sign that a write had no target.
void set_field(const Value& object, std::string_view name, Value value) {
  if (!object.is_object()) return;
  vm::obj_set(*object.props().borrow_mut(), name, std::move(value));
}

Value read_result(const Value& value, bool done) {
  return vm::make_object(BorrowedPairs{{"value", value}, {"done", Value::boolean(done)}});
}

// An empty optional means that there was no chunk. A queued undefined still comes back as a filled
// optional, so it is delivered as a chunk and not taken for the end.
std::optional<Value> shift_chunk(const Value& stream) {
  const Value chunks = field(stream, "_chunks");
  if (!chunks.is_array()) return std::nullopt;
  auto elements = chunks.array_data().borrow_mut();
  if (elements->empty()) return std::nullopt;
  // The chunk is moved out before erase shifts the rest forward; the other way round the first
  // element would be lost.
  Value first = std::move(elements->front());
  elements->erase(elements->begin());
  return first;
}

// Nothing of the source runs here: "_started" is false, and read_impl calls start on the first
// read. The pull member is looked up now and kept in "_pull", so replacing it on the source later
// has no effect, while start is looked up at that first read.
Value make_readable_stream(const Value& source) {
  const Value stream = vm::make_object(BorrowedPairs{
      {"__readable_stream", Value::boolean(true)},
      {"_chunks", Value::array({})},
      {"_closed", Value::boolean(false)},
      {"_errored", Value::boolean(false)},
      {"_error", Value()},
      {"_locked", Value::boolean(false)},
      {"locked", Value::boolean(false)},
      {"_started", Value::boolean(false)},
      {"_source", source},
      {"_pull", vm::get_member(source, "pull")},
      {"getReader", Value::native(&get_reader)},
      {"cancel", Value::native(&stream_cancel)},
  });
  const Value controller = vm::make_object(BorrowedPairs{
      {"_stream", stream},
      {"desiredSize", Value::number(1)},
      {"enqueue", Value::native(&controller_enqueue)},
      {"close", Value::native(&controller_close)},
      {"error", Value::native(&controller_error)},
  });
  // Stream and controller refer to each other, so this link can only be set once both exist.
  set_field(stream, "_controller", controller);
  return stream;
}

// The stream starts out closed with one chunk queued, so the first read gives the chunk and the
// second the end. "_started" is set so that no read looks for a start function, and with "_closed"
// set settled_read answers before pull is considered.
Value stream_of_bytes(const Value& chunk) {
  const Value stream = make_readable_stream(Value());
  set_field(stream, "_chunks", Value::array({chunk}));
  set_field(stream, "_closed", Value::boolean(true));
  set_field(stream, "_started", Value::boolean(true));
  return stream;
}

// A read runs start if this is the stream's first read, tries to settle, calls pull at most once,
// tries again, and otherwise ends the stream. Callbacks reach the stream through the controller
// passed to them, so their effect shows up in the properties that settled_read checks.
ExecResult read_impl(const Value& reader, const ScriptCall& call) {
  if (reader.is_object() && flag(reader, "_released"))
    return rejected(vm::exc("TypeError: This readable stream reader has been released"));
  const Value stream = field(reader, "_stream");
  if (stream.is_object() && !flag(stream, "_started")) {
    // The flag is set before the call, so a read made from inside start does not run start again,
    // nor does a later read after start has failed.
    set_field(stream, "_started", Value::boolean(true));
    const Value source = field(stream, "_source");
    const Value start = vm::get_member(source, "start");
    if (is_source_callback(start)) {
      const Value controller = field(stream, "_controller");
      // A failure in the callback is returned as it is, and the rest of the read is skipped.
      if (ExecResult r = call(start, source, std::span<const Value>(&controller, 1)); !r) return r;
    }
  }
  // A reader without a stream behaves like one whose stream has ended.
  if (!stream.is_object()) return fulfilled(read_result(Value(), true));
  if (auto done = settled_read(stream)) return std::move(*done);
  const Value pull = field(stream, "_pull");
  // This point is reached only with no error, no chunk and no close. A pull that enqueues one
  // chunk per call is thus called once for each read.
  if (is_source_callback(pull)) {
    const Value controller = field(stream, "_controller");
    if (ExecResult r = call(pull, field(stream, "_source"), std::span<const Value>(&controller, 1)); !r) return r;
    if (auto done = settled_read(stream)) return std::move(*done);
  }
  // Setting the flag makes the end permanent: later reads settle on it without calling pull again,
  // and enqueue throws from now on.
  set_field(stream, "_closed", Value::boolean(true));
  return fulfilled(read_result(Value(), true));
}

NativeResult readable_stream_native(const Value&, std::span<const Value> args) {
  return make_readable_stream(arg_at(args, 0));
}

NativeResult count_strategy_construct(const Value&, std::span<const Value> args) {
  return strategy(args, &count_size);
}

NativeResult byte_length_strategy_construct(const Value&, std::span<const Value> args) {
  return strategy(args, &byte_length_size);
}

}  // namespace core_js::streams
