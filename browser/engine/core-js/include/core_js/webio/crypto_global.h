#pragma once
// The `crypto` global (Web Cryptography API 10): getRandomValues, randomUUID
// and a `subtle` object with SHA digests, HMAC keys (import, sign, verify) and
// AES keys (generate, import, export) with AES-CBC, AES-CTR and AES-GCM, on the
// engine's own SHA and AES. Every subtle method returns a settled promise and
// never throws.
//
// Key material lives in a per-thread host table behind an opaque id; the key
// object a script sees carries only that id and read-only "type",
// "extractable", "algorithm" and "usages". The table's copy of the rights is
// what every operation checks, so a script can neither read a non-extractable
// key nor grant a key usages.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core_js/builtins/boot_globals.h"

namespace core_js::boot_globals {

// A new crypto object: `subtle`, `getRandomValues`, `randomUUID`. Its random
// bytes come from the operating system's generator.
Value crypto_global();

// Fills the bytes from the operating system's secure generator (getrandom).
void fill_random(std::span<std::uint8_t> out);

// The natives of `crypto` and of `crypto.subtle`.
NativeResult get_random_values(const Value& this_value, std::span<const Value> args);
NativeResult random_uuid(const Value& this_value, std::span<const Value> args);
NativeResult subtle_digest(const Value& this_value, std::span<const Value> args);
NativeResult subtle_import_key(const Value& this_value, std::span<const Value> args);
NativeResult subtle_sign(const Value& this_value, std::span<const Value> args);
NativeResult subtle_verify(const Value& this_value, std::span<const Value> args);
NativeResult subtle_generate_key(const Value& this_value, std::span<const Value> args);
NativeResult subtle_export_key(const Value& this_value, std::span<const Value> args);
NativeResult subtle_encrypt(const Value& this_value, std::span<const Value> args);
NativeResult subtle_decrypt(const Value& this_value, std::span<const Value> args);

// An algorithm argument's name (its "name" when it is an object, else the
// value itself) as text with a to z upper-cased and every U+0020 removed.
std::string aes_algo_name(const Value& algorithm);
// encrypt and decrypt (algorithm, key, data): a settled promise.
Value aes_crypt(std::span<const Value> args, bool encrypt);

// Empties the key table; called at each page load.
void reset_crypto_keys();
// Keys in the table (for tests).
std::size_t crypto_key_count();

}  // namespace core_js::boot_globals
