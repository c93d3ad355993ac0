// The feature-family installers of the global table. Families whose code has
// not come to this engine yet insert their names bound to stand-in constructors,
// so every name of the table exists; the text codec's base64 pair is real.
#include "boot_globals_internal.h"
#include "core_js/message_channel.h"
#include "core_js/structured_clone.h"
#include "core_base/utf8.h"
#include "core_js/intl.h"
#include "core_js/text_codec.h"
#include "core_js/typed_arrays.h"
#include "core_js/weak.h"

namespace core_js::vm::globals_build {

namespace {

// Binds families of global names into the table that is passed in, one installer per family. A
// name gets a placeholder constructor, a small object or a native function, and several installers
// only forward the table to another module's own install function. The base64 pair is implemented
// here on top of the text codec. The media source installer also reads the table: it extends a URL
// entry that is already there, so URL has to be put before it runs.
void put_stand_ins(Globals& g, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) put(g, name, stand_in_ctor());
}

// Ignores its arguments and returns an empty object, so a call through it yields an object without
// members rather than an error.
NativeResult native_not_implemented(const Value&, std::span<const Value>) { return make_object(OwnedPairs{}); }

// btoa (HTML 8.3): every code point must fit a byte.
NativeResult btoa(const Value&, std::span<const Value> args) {
  // A missing argument is read as the text "undefined". Decoding to code points comes first
  // because U+00E9 is two bytes in UTF-8 but must become the single byte 0xE9.
  const std::u32string text = core_base::decode_utf8(args.empty() ? "undefined" : args[0].display_string());
  std::vector<std::uint8_t> bytes;
  for (char32_t c : text) {
    // The first code point above 0xFF ends the call before anything is encoded: U+00FF passes,
    // U+0100 fails.
    if (c > 0xFF) return std::unexpected(exc("InvalidCharacterError: The string contains characters outside Latin1"));
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  return Value::string(text_codec::encode_base64(bytes));
}

NativeResult atob(const Value&, std::span<const Value> args) {
  auto bytes = text_codec::decode_base64(args.empty() ? "undefined" : args[0].display_string());
  if (!bytes) return std::unexpected(exc("InvalidCharacterError: The string is not correctly encoded"));
  std::string out;
  // Each byte is taken as the code point of the same value, the reverse of btoa: byte 0xE9 is
  // appended as the UTF-8 pair C3 A9.
  for (std::uint8_t b : *bytes) core_base::append_utf8(out, b);
  return Value::string(std::move(out));
}

}  // namespace

void install_media_source(Globals& g) {
  put(g, "MediaSource", stand_in_ctor());
  auto url = g.find("URL");
  // Without a URL object there is nothing to extend, and MediaSource alone is installed.
  if (url == g.end() || !url->second.is_object()) return;
  // The members go into the existing property list in place, so the URL entry itself is not
  // replaced.
  auto list = url->second.props().borrow_mut();
  obj_set(*list, std::string_view("createObjectURL"), fn(&constant::empty_string));
  obj_set(*list, std::string_view("revokeObjectURL"), noop());
}

void install_web_audio(Globals& g) {
  // The prefixed and unprefixed names share this one function value.
  const Value offline = fn(&native_not_implemented);
  put(g, "OfflineAudioContext", obj({{"__construct__", offline}}));
  put(g, "webkitOfflineAudioContext", obj({{"__construct__", offline}}));
  const Value live = fn(&native_not_implemented);
  put(g, "AudioContext", obj({{"__construct__", live}}));
  put(g, "webkitAudioContext", obj({{"__construct__", live}}));
}

void install_webcodecs(Globals& g) {
  put_stand_ins(g, {"EncodedAudioChunk", "EncodedVideoChunk", "AudioData", "VideoFrame", "AudioDecoder",
                    "AudioEncoder", "VideoDecoder", "VideoEncoder", "ImageDecoder"});
}

void install_webvtt(Globals& g) {
  put_stand_ins(g, {"VTTCue", "TextTrackCue"});
  put(g, "WebVTT", obj({{"parse", empty_array_fn()}}));
}

void install_typed_arrays(Globals& g) { typed_arrays::install(g); }

void install_text_codec(Globals& g) {
  put_stand_ins(g, {"TextEncoder", "TextDecoder"});
  put(g, "btoa", fn(&btoa));
  put(g, "atob", fn(&atob));
}

void install_web_files(Globals& g) { put_stand_ins(g, {"Blob", "File", "FileReader"}); }

void install_weak(Globals& g) { weak::install(g); }

void install_structured_clone(Globals& g) { structured_clone::install(g); }

void install_intl(Globals& g) { intl::install(g); }

void install_message_channel(Globals& g) { message_channel::install(g); }

}  // namespace core_js::vm::globals_build
