// Blob and File (W3C File API 3 and 4): byte containers built from parts.
// Nothing here throws; every value is accepted as a part.
#include "core_js/webio/web_files.h"

#include <cmath>

#include "core_js/webio/text_codec.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

namespace core_js::web_files {

namespace {

// Blob and File objects are plain script objects whose bytes sit in a Uint8 view under the
// "__blob__" key. The constructors flatten their parts into one byte vector, and make_blob wraps
// it and attaches the native methods. Those methods read the bytes back through blob_bytes, so
// text, arrayBuffer, bytes and slice work on any object carrying that key. Reads hand out
// promises, while slice goes through make_blob again and returns a new blob. install puts the
// constructors into the globals.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    // Only A to Z change; bytes of multi-byte characters pass through, so "Text/PLAIN" becomes
    // "text/plain" and the length stays the same.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A slice position (File API 3.3.3 slice, as ArrayBuffer slice counts): a
// negative x from the end, NaN as the size, clamped to 0..size, truncated.
std::size_t slice_position(const Value& v, std::size_t size) {
  const double whole = static_cast<double>(size);
  // With size 10, -3 gives 7, -2.5 gives 7.5 and then 7, -20 gives 0, and 25 gives 10. Infinities
  // are clamped the same way, so the cast to size_t stays in range.
  const double x = v.to_number();
  double p;
  if (std::isnan(x)) p = whole;
  else if (x < 0) p = std::max(whole + x, 0.0);
  else p = std::min(x, whole);
  return static_cast<std::size_t>(std::trunc(p));
}

Value this_bytes_promise(const Value& self, bool array_buffer) {
  // A receiver that is no blob reads as empty. The vector belongs to this call, so moving it into
  // a new buffer leaves the blob's own bytes in place.
  bytes::ByteVector data = blob_bytes(self).value_or(bytes::ByteVector{});
  if (array_buffer) return vm::make_promise(bytes::make_array_buffer(std::move(data)), 1);
  // Read before the move below, which may leave data empty.
  const std::uint64_t n = data.size();
  return vm::make_promise(
      typed_arrays::make_view(typed_arrays::Kind::Uint8, typed_arrays::new_buffer(std::move(data)), 0, n), 1);
}

NativeResult blob_text(const Value& self, std::span<const Value>) {
  const bytes::ByteVector data = blob_bytes(self).value_or(bytes::ByteVector{});
  return vm::make_promise(Value::string(text_codec::decode_utf8_lossy(data)), 1);
}

NativeResult blob_array_buffer(const Value& self, std::span<const Value>) { return this_bytes_promise(self, true); }

NativeResult blob_bytes_native(const Value& self, std::span<const Value>) { return this_bytes_promise(self, false); }

NativeResult blob_slice(const Value& self, std::span<const Value> args) {
  const bytes::ByteVector data = blob_bytes(self).value_or(bytes::ByteVector{});
  const Value start_arg = arg(args, 0), end_arg = arg(args, 1), type_arg = arg(args, 2);
  // An undefined bound takes its default here and never reaches the number conversion.
  const std::size_t start = start_arg.is_undefined() ? 0 : slice_position(start_arg, data.size());
  const std::size_t end = end_arg.is_undefined() ? data.size() : slice_position(end_arg, data.size());
  std::string type = type_arg.is_undefined() ? std::string() : lower_ascii(type_arg.display_string());
  bytes::ByteVector part;
  // Crossed or equal bounds leave the part empty: on 10 bytes, slice(-3, -1) copies bytes 7 and 8,
  // while slice(5, 2) copies none.
  if (start < end) part.assign(data.begin() + static_cast<std::ptrdiff_t>(start), data.begin() + static_cast<std::ptrdiff_t>(end));
  return make_blob(std::move(part), std::move(type));
}

NativeResult construct_blob(const Value&, std::span<const Value> args) {
  return make_blob(parts_to_bytes(arg(args, 0)), options_type(arg(args, 1)));
}

NativeResult construct_file(const Value&, std::span<const Value> args) {
  const Value options = arg(args, 2);
  // A File starts as a complete blob, so it keeps "__blob__" and the blob methods. Slicing it
  // yields a plain Blob, without the fields added below.
  Value blob = make_blob(parts_to_bytes(arg(args, 0)), options_type(options));
  const Value last_modified = vm::get_member(options, "lastModified");
  auto list = blob.props().borrow_mut();
  vm::obj_set(*list, std::string_view("name"), Value::string(arg(args, 1).display_string()));
  vm::obj_set(*list, std::string_view("webkitRelativePath"), Value::string(std::string_view()));
  vm::obj_set(*list, std::string_view("lastModified"),
              Value::number(last_modified.is_undefined() ? 0.0 : last_modified.to_number()));
  // Replaces the "Blob" class that make_blob set.
  vm::obj_set(*list, std::string_view("__class__"), Value::string("File"));
  return blob;
}

}  // namespace

Value make_blob(bytes::ByteVector data, std::string type) {
  // Taken before data is moved into the buffer; it serves as both the view's length and the size
  // property.
  const std::uint64_t n = data.size();
  Value view = typed_arrays::make_view(typed_arrays::Kind::Uint8, typed_arrays::new_buffer(std::move(data)), 0, n);
  return vm::make_object(vm::BorrowedPairs{{"__blob__", std::move(view)},
                                           {"__class__", Value::string("Blob")},
                                           {"size", Value::number(static_cast<double>(n))},
                                           {"type", Value::string(std::move(type))},
                                           {"text", Value::native(&blob_text)},
                                           {"arrayBuffer", Value::native(&blob_array_buffer)},
                                           {"bytes", Value::native(&blob_bytes_native)},
                                           {"slice", Value::native(&blob_slice)}});
}

// The object test comes first because only then are the properties borrowed.
bool is_blob(const Value& v) { return v.is_object() && vm::has_own_key(&*v.props().borrow(), "__blob__"); }

// No value means v is not a blob; a "__blob__" entry that yields no bytes still counts as one,
// with empty contents.
std::optional<bytes::ByteVector> blob_bytes(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto slot = vm::obj_get(v, "__blob__");
  if (!slot) return std::nullopt;
  return bytes::bytes_of(*slot).value_or(bytes::ByteVector{});
}

// Binary contents are tried before text, so a blob or buffer contributes its bytes and not its
// string form. Anything else adds the bytes of its display string.
bytes::ByteVector part_bytes(const Value& part) {
  if (auto b = blob_bytes(part)) return std::move(*b);
  if (auto b = bytes::bytes_of(part)) return std::move(*b);
  const std::string text = part.display_string();
  return bytes::ByteVector(text.begin(), text.end());
}

bytes::ByteVector parts_to_bytes(const Value& parts) {
  if (parts.is_undefined()) return {};
  // A lone value counts as a list of one part.
  if (!parts.is_array()) return part_bytes(parts);
  // A snapshot of the elements: reading a part runs no script, but the list
  // is not held borrowed while the parts are read.
  const std::vector<Value> elements = *parts.array_data().borrow();
  bytes::ByteVector out;
  for (const Value& element : elements) {
    const bytes::ByteVector b = part_bytes(element);
    // Parts join in list order with nothing between them: 2 bytes followed by 3 give 5.
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::string options_type(const Value& options) {
  const Value type = vm::get_member(options, "type");
  // Null and undefined both mean no type, which keeps them from being turned into text.
  if (type.is_nullish()) return {};
  return lower_ascii(type.display_string());
}

Value global_for(std::string_view name) {
  NativeResult (*construct)(const Value&, std::span<const Value>) = nullptr;
  if (name == "Blob") construct = &construct_blob;
  else if (name == "File") construct = &construct_file;
  else if (name == "FileReader") construct = &construct_reader;
  else return Value();
  // Reached only with construct set, since an unknown name has already returned undefined.
  return vm::make_object(vm::BorrowedPairs{{"__construct__", Value::native(construct)}, {"__brand__", Value::string(name)}});
}

void install(vm::Globals& globals) {
  // Installing again overwrites the earlier entries.
  for (std::string_view name : {"Blob", "File", "FileReader"}) globals.insert_or_assign(std::string(name), global_for(name));
}

}  // namespace core_js::web_files
