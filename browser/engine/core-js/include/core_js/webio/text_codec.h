#pragma once
// The engine's base64 (RFC 4648, 4: standard alphabet, "=" padding), used by
// atob/btoa, FileReader data URLs and the decoding of data: URLs; and the
// script globals TextEncoder, TextDecoder, atob and btoa.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/values/value_repr.h"
#include "core_js/interp/exec.h"

namespace core_js::text_codec {

using value_repr::NativeResult;
using value_repr::Value;

// Padded base64 of the bytes.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Decodes UTF-8 text: every Unicode White_Space character (the 25 code points,
// U+00A0 and U+3000 among them) is removed wherever it stands, then every
// trailing "="; any other character outside the alphabet (an inner "=", "-",
// "_", a non-ASCII letter) gives none. Leftover bits are dropped unchecked, so a
// lone final character adds nothing.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Inserts TextEncoder and TextDecoder (fresh constructor objects), then btoa
// and atob, replacing what the table held under those names.
void install(vm::Globals& globals);
// A fresh constructor object for "TextEncoder" or "TextDecoder"; undefined for
// any other name.
Value global_for(std::string_view name);

// atob: the byte text of the decoded text of the argument; throws
// InvalidCharacterError "atob: invalid base64" when it does not decode.
NativeResult js_atob(const Value& this_value, std::span<const Value> args);
// btoa: the base64 of the argument's byte text; throws InvalidCharacterError
// "btoa: character out of latin1 range" for a code point above U+00FF.
NativeResult js_btoa(const Value& this_value, std::span<const Value> args);
// TextEncoder's encode: a new Uint8Array of the UTF-8 of the argument's text
// (empty for a missing or undefined argument). Never reads `this`.
NativeResult js_encode(const Value& this_value, std::span<const Value> args);
// TextDecoder's decode: the argument's bytes (bytes_of; none gives "") decoded
// as UTF-8, one U+FFFD per maximal ill-formed subpart, a BOM kept. Never reads `this`.
NativeResult js_decode(const Value& this_value, std::span<const Value> args);
// The UTF-8 decoding that decode, Blob.text and FileReader share.
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace core_js::text_codec
