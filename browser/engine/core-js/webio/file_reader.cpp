// FileReader (W3C File API 6): the read is done inside the read call; the
// handler and then the listeners of each event are queued as microtasks.
#include "core_js/webio/text_codec.h"
#include "core_js/values/vm.h"
#include "core_js/host/event_queues.h"
#include "core_js/webio/web_files.h"
#include "core_js/builtins/member_access.h"

namespace core_js::web_files {

namespace {

// Making the kind a template parameter gives each script method its own plain function to
// register, with no state to carry. Script sees undefined as the return value; the outcome arrives
// through the reader's properties and events.
template <ReadKind K>
NativeResult read_native(const Value& self, std::span<const Value> args) {
  read_as(self, args, K);
  return Value();
}

NativeResult abort_native(const Value& self, std::span<const Value>) {
  set(self, "readyState", Value::number(2));
  // readyState is already 2 when the events are queued, so handlers see the finished state.
  // "loadend" comes last, as it does after "load" and "error" in read_as.
  deliver(self, "abort");
  deliver(self, "loadend");
  return Value();
}

// Each entry is a [type, callback] pair appended at the end, which makes registration order the
// order in which deliver queues the callbacks. A receiver without a "__listeners__" array is
// ignored without an error.
NativeResult add_listener(const Value& self, std::span<const Value> args) {
  if (!self.is_object()) return Value();
  const auto list = vm::obj_get(self, "__listeners__");
  if (!list || !list->is_array()) return Value();
  // The type is stored as text because deliver compares it with the event name as text.
  Value type = Value::string((args.empty() ? Value() : args[0]).display_string());
  Value callback = args.size() > 1 ? args[1] : Value();
  list->array_data().borrow_mut()->push_back(Value::array({std::move(type), std::move(callback)}));
  return Value();
}

NativeResult remove_listener(const Value&, std::span<const Value>) { return Value(); }

Value not_found_error() {
  return vm::make_object(vm::BorrowedPairs{{"name", Value::string("NotFoundError")},
                                           {"message", Value::string("FileReader: argument is not a Blob")}});
}

// Maps each byte to the code point of the same value, encoded as UTF-8. Bytes below 0x80 stay
// single; the others take two bytes. For example, 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29
// = 0xA9, which is U+00E9.
std::string binary_string(std::span<const std::uint8_t> data) {
  std::string out;
  // Two output bytes per input byte is the worst case, so the string does not grow again in the
  // loop.
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace

// "__listeners__" has to start as an array, since add_listener and deliver both give up on
// anything else. The handler slots start as null until script assigns them.
NativeResult construct_reader(const Value&, std::span<const Value>) {
  const Value null = Value::null();
  return vm::make_object(vm::BorrowedPairs{{"__class__", Value::string("FileReader")},
                                           {"readyState", Value::number(0)},
                                           {"result", null},
                                           {"error", null},
                                           {"onload", null},
                                           {"onloadend", null},
                                           {"onerror", null},
                                           {"onprogress", null},
                                           {"onabort", null},
                                           {"__listeners__", Value::array({})},
                                           {"readAsText", Value::native(&read_native<ReadKind::Text>)},
                                           {"readAsDataURL", Value::native(&read_native<ReadKind::DataUrl>)},
                                           {"readAsArrayBuffer", Value::native(&read_native<ReadKind::ArrayBuffer>)},
                                           {"readAsBinaryString", Value::native(&read_native<ReadKind::BinaryString>)},
                                           {"abort", Value::native(&abort_native)},
                                           {"addEventListener", Value::native(&add_listener)},
                                           {"removeEventListener", Value::native(&remove_listener)}});
}

// Script can call the natives on any receiver, so a non-object is skipped before its property list
// is touched.
void set(const Value& reader, std::string_view name, Value value) {
  if (!reader.is_object()) return;
  vm::obj_set(*reader.props().borrow_mut(), name, std::move(value));
}

// The handler and the listeners share one event object, so a change made to it by one callback is
// visible to the next. The handler's property name is built from the event: "load" looks up
// "onload".
void deliver(const Value& reader, std::string_view event) {
  const Value event_object = vm::make_object(
      vm::BorrowedPairs{{"type", Value::string(event)}, {"target", reader}, {"currentTarget", reader}});
  vm::queue_callback(vm::get_member(reader, "on" + std::string(event)), event_object);
  const Value list = vm::get_member(reader, "__listeners__");
  if (!list.is_array()) return;
  // Iterating over a copy releases the borrow of the list at once and fixes the set of listeners
  // for this event.
  const std::vector<Value> entries = *list.array_data().borrow();
  for (const Value& entry : entries) {
    if (!entry.is_array()) continue;
    Value type, callback;
    {
      // The inner block ends the borrow of the pair before the callback is queued. A short pair
      // leaves type or callback undefined.
      const auto pair = entry.array_data().borrow();
      if (!pair->empty()) type = (*pair)[0];
      if (pair->size() > 1) callback = (*pair)[1];
    }
    if (type.display_string() == event) vm::queue_callback(std::move(callback), event_object);
  }
}

// State and result are stored before any event is queued, so a callback that reads the reader
// finds the finished values. An argument that yields no bytes takes the error path, which leaves
// "result" as it was.
void read_as(const Value& reader, std::span<const Value> args, ReadKind kind) {
  const Value blob = args.empty() ? Value() : args[0];
  auto data = blob_bytes(blob);
  if (!data) {
    set(reader, "readyState", Value::number(2));
    set(reader, "error", not_found_error());
    deliver(reader, "error");
    deliver(reader, "loadend");
    return;
  }
  Value result;
  switch (kind) {
    case ReadKind::Text: result = Value::string(text_codec::decode_utf8_lossy(*data)); break;
    case ReadKind::DataUrl: {
      // A blob without a type shows up as the text "undefined", hence the second test. With type
      // "text/plain" and the bytes of "hi", the result is "data:text/plain;base64,aGk=".
      std::string type = vm::get_member(blob, "type").display_string();
      if (type.empty() || type == "undefined") type = "application/octet-stream";
      result = Value::string("data:" + type + ";base64," + text_codec::encode_base64(*data));
      break;
    }
    // The bytes are moved into the buffer, so data must not be used after the switch.
    case ReadKind::ArrayBuffer: result = bytes::make_array_buffer(std::move(*data)); break;
    case ReadKind::BinaryString: result = Value::string(binary_string(*data)); break;
  }
  set(reader, "readyState", Value::number(2));
  set(reader, "result", std::move(result));
  deliver(reader, "load");
  deliver(reader, "loadend");
}

}  // namespace core_js::web_files
