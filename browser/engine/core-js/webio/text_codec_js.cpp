// The script side of the text codecs: TextEncoder and TextDecoder (always
// UTF-8, WHATWG Encoding 8.1 and 4.2 without streaming or options), atob and
// btoa (HTML 8.3) over the lenient base64 decoder.
#include <string>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/builtins/bytes.h"
#include "core_js/webio/text_codec.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"

namespace core_js::text_codec {

namespace {

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The result converts to a failed NativeResult, so a native can return it directly as its thrown
// error.
std::unexpected<Value> invalid_character(std::string_view message) {
  const Value text = Value::string(message);
  return std::unexpected(vm::make_error("InvalidCharacterError", std::span<const Value>(&text, 1)));
}

NativeResult construct_encoder(const Value&, std::span<const Value>) {
  return vm::make_object(vm::BorrowedPairs{{"encoding", Value::string("utf-8")}, {"encode", Value::native(&js_encode)}});
}

// DEPARTURE: the label is kept as given (lowered), not checked against the
// Encoding standard's list; decoding is UTF-8 whatever it says.
NativeResult construct_decoder(const Value&, std::span<const Value> args) {
  std::string label = arg(args, 0).display_string();
  // Only ASCII letters are lowered, so the bytes of other UTF-8 characters in the label stay
  // intact and no locale is involved.
  for (char& c : label) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A missing argument arrives here as the text "undefined", which is why that text selects the
  // default. The test follows the lowering, so a label such as "UNDEFINED" selects it too.
  if (label.empty() || label == "undefined") label = "utf-8";
  return vm::make_object(
      vm::BorrowedPairs{{"encoding", Value::string(std::move(label))}, {"decode", Value::native(&js_decode)}});
}

}  // namespace

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
  return core_base::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

NativeResult js_atob(const Value&, std::span<const Value> args) {
  auto bytes = decode_base64(arg(args, 0).display_string());
  if (!bytes) return invalid_character("atob: invalid base64");
  std::string out;
  // A byte of 0x80 or more takes two bytes in UTF-8, so twice the size is the most the output can
  // need.
  out.reserve(bytes->size() * 2);
  // Each decoded byte becomes the code point of the same number: 0xE9 is appended as U+00E9, the
  // bytes C3 A9. Copying the raw bytes instead would not give valid UTF-8.
  for (std::uint8_t b : *bytes) core_base::append_utf8(out, b);
  return Value::string(std::move(out));
}

NativeResult js_btoa(const Value&, std::span<const Value> args) {
  const std::string text = arg(args, 0).display_string();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // The call moves pos past the character it reads; the loop has no other step.
    const char32_t c = core_base::decode_utf8_at(text, pos);
    // The limit applies to code points and not to UTF-8 bytes. U+00E9 is two bytes in text but
    // yields the single byte 0xE9, while U+20AC is refused and the whole call fails.
    if (c > 0xFF) return invalid_character("btoa: character out of latin1 range");
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  return Value::string(encode_base64(bytes));
}

NativeResult js_encode(const Value&, std::span<const Value> args) {
  const Value input = arg(args, 0);
  // Lone surrogates of the string become U+FFFD (WHATWG Encoding, UTF-8 encoder).
  const std::string text = input.is_undefined() ? std::string() : text_units::well_formed(input.display_string());
  bytes::ByteVector out(text.begin(), text.end());
  // The size is read before the next line moves out away. Argument evaluation has no fixed order,
  // so asking for out.size() inside that call could see an emptied vector.
  const std::uint64_t n = out.size();
  return typed_arrays::make_view(typed_arrays::Kind::Uint8, typed_arrays::new_buffer(std::move(out)), 0, n);
}

NativeResult js_decode(const Value&, std::span<const Value> args) {
  const Value input = arg(args, 0);
  if (input.is_undefined()) return Value::string(std::string_view());
  const auto bytes = bytes::bytes_of(input);
  // A value that has no bytes to offer decodes to the empty string, as undefined does, instead of
  // throwing.
  if (!bytes) return Value::string(std::string_view());
  return Value::string(decode_utf8_lossy(*bytes));
}

// A constructor is represented by an object whose "__construct__" slot holds the native to run.
// Any other name gives an empty Value, and that includes atob and btoa, which install adds
// directly.
Value global_for(std::string_view name) {
  if (name == "TextEncoder") return vm::make_object(vm::BorrowedPairs{{"__construct__", Value::native(&construct_encoder)}});
  if (name == "TextDecoder") return vm::make_object(vm::BorrowedPairs{{"__construct__", Value::native(&construct_decoder)}});
  return Value();
}

// An existing global of the same name is replaced, so script-visible state from before the call
// does not survive under these four names.
void install(vm::Globals& globals) {
  globals.insert_or_assign(std::string("TextEncoder"), global_for("TextEncoder"));
  globals.insert_or_assign(std::string("TextDecoder"), global_for("TextDecoder"));
  globals.insert_or_assign(std::string("btoa"), Value::native(&js_btoa));
  globals.insert_or_assign(std::string("atob"), Value::native(&js_atob));
}

}  // namespace core_js::text_codec
