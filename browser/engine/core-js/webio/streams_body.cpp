// Response body streams: the lighter stream kind of fetched bodies. The whole
// body is one chunk in "__rs_chunks"; readers take chunks off that shared
// queue, and nothing here rejects or throws.
#include "core_js/webio/streams.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

namespace core_js::vm {

namespace {

Value fulfilled(Value v) { return make_promise(std::move(v), 1); }

}  // namespace

Value make_body_stream(const Value& chunk) {
  return make_object(BorrowedPairs{
      {"__rs_chunks", Value::array({chunk})},
      {"locked", Value::boolean(false)},
      {"getReader", Value::native(&body_stream_get_reader)},
      {"cancel", Value::native(&body_stream_cancel)},
  });
}

// "locked" is set but not tested, so a second call gives another reader on the same queue, and
// each chunk goes to whichever reader asks first.
NativeResult body_stream_get_reader(const Value& self, std::span<const Value>) {
  streams::set_field(self, "locked", Value::boolean(true));
  return make_object(BorrowedPairs{
      {"__rs_stream", self},
      {"read", Value::native(&body_stream_read)},
      {"releaseLock", Value::native(&body_stream_release_lock)},
      {"cancel", Value::native(&body_stream_cancel)},
  });
}

NativeResult body_stream_read(const Value& self, std::span<const Value>) {
  const Value chunks = get_member(get_member(self, "__rs_stream"), "__rs_chunks");
  // If self leads to no chunk array, the read falls through to the end result below.
  if (chunks.is_array()) {
    auto elements = chunks.array_data().borrow_mut();
    if (!elements->empty()) {
      // With the single chunk of make_body_stream, the first read takes it with done false and the
      // next finds the queue empty and reports done true.
      Value first = std::move(elements->front());
      elements->erase(elements->begin());
      return fulfilled(streams::read_result(first, false));
    }
  }
  return fulfilled(streams::read_result(Value(), true));
}

// Only the stream's flag changes. The reader keeps its "__rs_stream" link, so its read goes on
// working.
NativeResult body_stream_release_lock(const Value& self, std::span<const Value>) {
  streams::set_field(get_member(self, "__rs_stream"), "locked", Value::boolean(false));
  return Value();
}

// Self is not used, which lets the stream and its readers share this function; the queue is left
// as it is.
NativeResult body_stream_cancel(const Value&, std::span<const Value>) { return fulfilled(Value()); }

}  // namespace core_js::vm
