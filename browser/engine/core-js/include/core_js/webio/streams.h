#pragma once
// Readable streams as script objects: every piece of a stream's state is an
// ordinary property of the stream object, so nothing is held on the host side.
// Flags ("_closed", "_errored", "_locked", "_started", "_released") are read
// with ToBoolean at every step, so a script that writes them steers the stream.
// Reads never wait: every promise a read returns is already settled.
#include <functional>
#include <span>
#include <string_view>

#include "core_js/interp/exec.h"

namespace core_js::streams {

using value_repr::NativeResult;
using value_repr::Value;

// Calls a script value with a given `this` and arguments through the running
// interpreter (the VM stays with the caller).
using ScriptCall = std::function<vm::ExecResult(const Value& callee, Value this_value, std::span<const Value> args)>;

// A reader's `read`: the settled promise of the next {value, done} chunk, or the
// value thrown by the source's `start` or `pull`. A released reader gets a
// promise rejected with "TypeError: This readable stream reader has been released".
vm::ExecResult read_impl(const Value& reader, const ScriptCall& call);

// A new stream over the underlying source (undefined for none), with its controller.
Value make_readable_stream(const Value& source);
// A stream that delivers the one chunk and then ends: closed and started, no source.
Value stream_of_bytes(const Value& chunk);
// A new read result {value, done}.
Value read_result(const Value& value, bool done);
// The first element of the stream's "_chunks" array, removed; nothing when the
// member is missing, not an array or empty.
std::optional<Value> shift_chunk(const Value& stream);
// The own property of exactly that name; undefined when absent or when `object`
// is not an object.
Value field(const Value& object, std::string_view name);
// Sets (replaces or appends) the own property; nothing when `object` is not an object.
void set_field(const Value& object, std::string_view name, Value value);

// The natives behind the globals: `ReadableStream` (with or without `new`), and
// the "__construct__" natives of `CountQueuingStrategy` and `ByteLengthQueuingStrategy`.
NativeResult readable_stream_native(const Value& this_value, std::span<const Value> args);
NativeResult count_strategy_construct(const Value& this_value, std::span<const Value> args);
NativeResult byte_length_strategy_construct(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::streams

namespace core_js::vm {

// Response body streams: a queue of chunks in "__rs_chunks" and a "locked" flag
// that nothing consults. Every `getReader` gives a new reader, and all readers
// of one stream share its queue.

// A body stream whose queue holds the one chunk (fetch puts the whole body in
// one Uint8Array, also for an empty body).
value_repr::Value make_body_stream(const value_repr::Value& chunk);
// The stream's `getReader`: sets "locked" and returns a new body reader.
value_repr::NativeResult body_stream_get_reader(const value_repr::Value& this_value,
                                                std::span<const value_repr::Value> args);
// The reader's `read`: a fulfilled promise of the next chunk, or of done.
value_repr::NativeResult body_stream_read(const value_repr::Value& this_value,
                                          std::span<const value_repr::Value> args);
// The reader's `releaseLock`: clears the stream's "locked"; the reader stays usable.
value_repr::NativeResult body_stream_release_lock(const value_repr::Value& this_value,
                                                  std::span<const value_repr::Value> args);
// The `cancel` of body streams and their readers: a fulfilled promise, nothing else.
value_repr::NativeResult body_stream_cancel(const value_repr::Value& this_value,
                                            std::span<const value_repr::Value> args);

}  // namespace core_js::vm
