// The `crypto` global and its `subtle` object (Web Cryptography API 10 and 14,
// a compact subset) over the engine's own SHA, HMAC and AES.
#include "core_js/webio/crypto_global.h"

#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core_js/webio/aes.h"
#include "core_js/builtins/bytes.h"
#include "core_js/webio/sha.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

namespace core_js::boot_globals {

namespace {

using ByteVector = bytes::ByteVector;

// A key's material and rights, kept out of script reach.
struct KeyEntry {
  ByteVector material;
  std::optional<std::string> hmac_hash;  // the normalised hash name of an imported key
  bool extractable = false;
  std::vector<std::string> usages;
};

// Grows by appending until reset_crypto_keys, and an entry's index is its key's id. Pointers from
// entry_of aim into this vector, so they hold only until the next push_back or clear. Each thread
// has its own table.
thread_local std::vector<KeyEntry> KEYS;

// GCM tag lengths in bits that the Web Cryptography API allows (14.3.3).
constexpr double GCM_TAG_BITS[] = {32, 64, 96, 104, 112, 120, 128};
// getRandomValues refuses views of more bytes than this (10.2.1).
constexpr std::uint64_t RANDOM_QUOTA = 65536;

Value error_value(std::string_view name, std::string_view message) {
  const Value text = Value::string(message);
  return vm::make_error(name, std::span<const Value>(&text, 1));
}

// The subtle functions report failure as a promise in the rejected state (2) instead of throwing,
// so callers return this as an ordinary value.
Value rejected(std::string_view name, std::string_view message) {
  return vm::make_promise(error_value(name, message), 2);
}

Value fulfilled(Value v) { return vm::make_promise(std::move(v), 1); }

std::string normalise(const Value& v) {
  std::string text = v.display_string();
  std::string out;
  out.reserve(text.size());
  // Only spaces are dropped and only ASCII letters are changed, so "sha -256" becomes "SHA-256"
  // whatever the locale. The comparisons with names such as "AES-GCM" rely on this form.
  for (char c : text) {
    if (c == ' ') continue;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

Value algorithm_name_value(const Value& algorithm) {
  return algorithm.is_object() ? vm::get_member(algorithm, "name") : algorithm;
}

// A positive finite number truncated toward zero (saturating); none otherwise.
std::optional<std::uint64_t> positive_length(const Value& v) {
  const double x = v.to_number();
  if (!std::isfinite(x) || x <= 0) return std::nullopt;
  return bytes::to_index(x);
}

// The table entry a key object names, or none.
KeyEntry* entry_of(const Value& key) {
  if (!key.is_object()) return nullptr;
  const Value id = vm::get_member(key, "__key_id__");
  if (!id.is_number()) return nullptr;
  const double d = id.to_number();
  // Written as !(d >= 0) so that NaN is refused together with negatives. Fractions go next and
  // then the upper bound, which also stops infinity, so the cast below gives a valid index.
  if (!(d >= 0) || d != std::trunc(d) || d >= static_cast<double>(KEYS.size())) return nullptr;
  return &KEYS[static_cast<std::size_t>(d)];
}

// The entry when its usages list the operation; none otherwise.
KeyEntry* entry_allowing(const Value& key, std::string_view usage) {
  // Null stands for an unknown key as well as for a missing right, so callers report the two
  // alike. Rights are read from the entry, not from the key object's "usages" property, and must
  // match exactly.
  KeyEntry* entry = entry_of(key);
  if (!entry) return nullptr;
  for (const std::string& u : entry->usages) {
    if (u == usage) return entry;
  }
  return nullptr;
}

Value access_error(std::string_view usage) {
  return rejected("InvalidAccessError", "key does not permit " + std::string(usage));
}

// Anything but an array gives no usages, and items that are not strings are skipped, so malformed
// usages grant no right and raise no error.
std::vector<std::string> usage_texts(const Value& usages) {
  std::vector<std::string> out;
  if (!usages.is_array()) return out;
  const std::vector<Value> items = *usages.array_data().borrow();
  for (const Value& item : items) {
    if (item.is_str()) out.push_back(item.display_string());
  }
  return out;
}

// Registers the entry and builds the key object: "type", "extractable",
// "algorithm", "usages" and "__key_id__", none of them writable.
Value make_key(KeyEntry entry, Value algorithm, Value usages) {
  const bool extractable = entry.extractable;
  KEYS.push_back(std::move(entry));
  // The new entry is the last one, so its index is the size minus one; entry_of turns this number
  // back into the entry.
  const double id = static_cast<double>(KEYS.size() - 1);
  // Each "__nonwritable_" marker names the property it locks, so a property added to this object
  // needs a marker of its own to be locked too.
  const Value yes = Value::boolean(true);
  return vm::make_object(vm::BorrowedPairs{{"type", Value::string("secret")},
                                           {"extractable", Value::boolean(extractable)},
                                           {"algorithm", std::move(algorithm)},
                                           {"usages", std::move(usages)},
                                           {"__key_id__", Value::number(id)},
                                           {"__nonwritable_type", yes},
                                           {"__nonwritable_extractable", yes},
                                           {"__nonwritable_algorithm", yes},
                                           {"__nonwritable_usages", yes},
                                           {"__nonwritable___key_id__", yes}});
}

Value arg_at(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The bytes of a byte source: an ArrayBuffer whole, a typed array's or a
// DataView's window (input_bytes gives a DataView's whole buffer, so its
// window is cut here); none for anything else.
std::optional<ByteVector> source_bytes(const Value& v) {
  if (typed_arrays::dataview_parts(v)) return bytes::bytes_of(v);
  return typed_arrays::input_bytes(v);
}

// Bytes of a byte source; empty for anything else.
ByteVector input_or_empty(const Value& v) { return source_bytes(v).value_or(ByteVector{}); }

// Equal length and equal bytes, every byte compared.
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<std::uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

// The MAC of `data` under the key, or the rejection to return.
std::expected<ByteVector, Value> key_mac(const KeyEntry& entry, const ByteVector& data) {
  // A key made by generateKey has no hash, so the text "undefined" is looked up in its place and
  // would appear in the rejection message.
  const std::string hash_name = entry.hmac_hash.value_or("undefined");
  const auto choice = sha::hash_for(hash_name);
  if (!choice) return std::unexpected(rejected("NotSupportedError", "HMAC hash " + hash_name + " unsupported"));
  return sha::hmac(choice->hash, choice->block_size, entry.material, data);
}

}  // namespace

void fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The call may deliver fewer bytes than asked for, or -1. Just positive counts move done, so
    // the next call goes on at the first unfilled byte.
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got > 0) done += static_cast<std::size_t>(got);
    // EINTR (or a short read) tries again; getrandom with flags 0 blocks only
    // until the generator is seeded and does not otherwise fail.
  }
}

// Web Cryptography API 10.2.1: every byte of an integer view from the
// operating system; float views throw TypeMismatchError, more than 65,536
// bytes QuotaExceededError. Any other value is returned unchanged.
NativeResult get_random_values(const Value&, std::span<const Value> args) {
  const Value target = arg_at(args, 0);
  const typed_arrays::ViewParts view = typed_arrays::view_parts(target);
  if (view.kind == typed_arrays::Kind::None) return target;
  if (view.kind == typed_arrays::Kind::Float32 || view.kind == typed_arrays::Kind::Float64)
    return std::unexpected(error_value("TypeMismatchError", "getRandomValues: the array must be an integer array"));
  // The quota is in bytes, so the element count is multiplied first, with an overflow check. 16384
  // four-byte elements are exactly 65536 bytes and pass; one more is refused.
  const auto byte_length = bytes::checked_mul(view.length, view.kind.size());
  if (!byte_length || *byte_length > RANDOM_QUOTA)
    return std::unexpected(error_value("QuotaExceededError", "getRandomValues: the array is longer than 65536 bytes"));
  ByteVector random(static_cast<std::size_t>(*byte_length));
  fill_random(random);
  bytes::write_into(target, 0, random);
  return target;
}

NativeResult random_uuid(const Value&, std::span<const Value>) {
  std::uint8_t b[16];
  fill_random(b);
  // Sets the high half of byte 6 to 4, the UUID version, and the top two bits of byte 8 to binary
  // 10, the variant. 0xF3 becomes 0x43 and 0xFF becomes 0xBF; the other 122 bits stay random.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
    // in total.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += HEX[b[i] >> 4];
    text += HEX[b[i] & 0xF];
  }
  return Value::string(std::move(text));
}

std::string aes_algo_name(const Value& algorithm) { return normalise(algorithm_name_value(algorithm)); }

NativeResult subtle_digest(const Value&, std::span<const Value> args) {
  const std::string name = aes_algo_name(arg_at(args, 0));
  const auto data = source_bytes(arg_at(args, 1));
  if (!data) return rejected("OperationError", "digest: data must be a BufferSource");
  const auto choice = sha::hash_for(name);
  if (!choice) return rejected("NotSupportedError", "Unrecognized algorithm name: " + name);
  return fulfilled(bytes::make_array_buffer(choice->hash(*data)));
}

// importKey (format, keyData, algorithm, extractable, usages): "raw" only.
NativeResult subtle_import_key(const Value&, std::span<const Value> args) {
  const std::string format = arg_at(args, 0).display_string();
  if (format != "raw") return rejected("NotSupportedError", "importKey: key format " + format + " unsupported");
  auto material = source_bytes(arg_at(args, 1));
  if (!material) return rejected("TypeError", "importKey: keyData must be a BufferSource");
  const Value algorithm = arg_at(args, 2);
  // Finds the hash name at one of three depths: a bare algorithm stands for the hash itself, an
  // object gives its "hash", and a hash that is an object gives its "name". {name: "HMAC", hash:
  // {name: "sha-256"}} ends as "SHA-256".
  Value hash_source = algorithm;
  if (algorithm.is_object()) {
    hash_source = vm::get_member(algorithm, "hash");
    if (hash_source.is_object()) hash_source = vm::get_member(hash_source, "name");
  }
  const std::string hash_name = normalise(hash_source);
  // Kept in the caller's spelling for the key object, while the checks use the normalised form.
  const Value given_name = Value::string(algorithm_name_value(algorithm).display_string());
  // A name that starts with AES once normalised gets the AES length rule; other names are handled
  // as HMAC, where the one length refused is zero.
  if (aes_algo_name(algorithm).starts_with("AES")) {
    const std::size_t n = material->size();
    if (n != 16 && n != 24 && n != 32)
      return rejected("DataError", "importKey: AES key data must be 16, 24 or 32 bytes");
  } else if (material->empty()) {
    return rejected("DataError", "importKey: HMAC key data must not be empty");
  }
  const Value usages = arg_at(args, 4);
  KeyEntry entry{std::move(*material), hash_name, arg_at(args, 3).truthy(), usage_texts(usages)};
  Value key_algorithm = vm::make_object(vm::BorrowedPairs{{"name", given_name}, {"hash", Value::string(hash_name)}});
  return fulfilled(make_key(std::move(entry), std::move(key_algorithm), usages));
}

NativeResult subtle_sign(const Value&, std::span<const Value> args) {
  // The arguments are algorithm, key and data. The hash was fixed at import and is taken from the
  // entry.
  const KeyEntry* entry = entry_allowing(arg_at(args, 1), "sign");
  if (!entry) return access_error("sign");
  auto mac = key_mac(*entry, input_or_empty(arg_at(args, 2)));
  if (!mac) return mac.error();
  return fulfilled(bytes::make_array_buffer(std::move(*mac)));
}

NativeResult subtle_verify(const Value&, std::span<const Value> args) {
  const KeyEntry* entry = entry_allowing(arg_at(args, 1), "verify");
  if (!entry) return access_error("verify");
  // The data is the fourth argument and the signature the third. The MAC is computed again and
  // compared at full length, so a truncated signature fulfils the promise with false instead of
  // rejecting it.
  auto mac = key_mac(*entry, input_or_empty(arg_at(args, 3)));
  if (!mac) return mac.error();
  return fulfilled(Value::boolean(constant_time_equal(*mac, input_or_empty(arg_at(args, 2)))));
}

NativeResult subtle_generate_key(const Value&, std::span<const Value> args) {
  const Value algorithm = arg_at(args, 0);
  const std::string name = aes_algo_name(algorithm);
  if (name.size() < 3 || !name.starts_with("AES")) return rejected("NotSupportedError", "generateKey " + name + " unsupported");
  const Value length = vm::get_member(algorithm, "length");
  const double read = length.to_number();
  // NaN becomes 0 and other values are clamped to the 32-bit range and cut to a whole number, so
  // infinity ends as 4294967295 and fails the test below just as 0 does.
  const double clamped = std::isnan(read) ? 0.0 : std::trunc(std::clamp(read, 0.0, 4294967295.0));
  if (clamped != 128 && clamped != 192 && clamped != 256)
    return rejected("OperationError", "AES key length must be 128, 192 or 256");
  ByteVector material(static_cast<std::size_t>(clamped) / 8);
  fill_random(material);
  const Value usages = arg_at(args, 2);
  KeyEntry entry{std::move(material), std::nullopt, arg_at(args, 1).truthy(), usage_texts(usages)};
  Value key_algorithm = vm::make_object(vm::BorrowedPairs{{"name", Value::string(name)}, {"length", Value::number(read)}});
  return fulfilled(make_key(std::move(entry), std::move(key_algorithm), usages));
}

NativeResult subtle_export_key(const Value&, std::span<const Value> args) {
  const KeyEntry* entry = entry_of(arg_at(args, 1));
  // An unknown key and one that is not extractable get the same rejection.
  if (!entry || !entry->extractable) return rejected("InvalidAccessError", "key is not extractable");
  return fulfilled(bytes::make_array_buffer(entry->material));
}

// Does the work of both encrypt and decrypt: checks the key's right, picks the mode by name,
// gathers that mode's parameters and turns the outcome into a promise. The arguments are
// algorithm, key and data.
Value aes_crypt(std::span<const Value> args, bool encrypt) {
  const std::string_view usage = encrypt ? "encrypt" : "decrypt";
  const KeyEntry* entry = entry_allowing(arg_at(args, 1), usage);
  if (!entry) return access_error(usage);
  const Value algorithm = arg_at(args, 0);
  const ByteVector data = input_or_empty(arg_at(args, 2));
  const std::string name = aes_algo_name(algorithm);
  const ByteVector& key = entry->material;
  // Stays empty for an unknown mode, a parameter of the wrong size or a failure in the cipher.
  // These end in one OperationError below, whose message does not tell a bad tag or bad padding
  // from a wrong length.
  std::optional<ByteVector> out;
  if (name == "AES-CTR") {
    const ByteVector counter = input_or_empty(vm::get_member(algorithm, "counter"));
    // A missing or unusable length gives a 64-bit counter field.
    const std::uint64_t width = positive_length(vm::get_member(algorithm, "length")).value_or(64);
    // One function serves both directions, since XOR with the same keystream undoes itself.
    if (counter.size() == 16) out = aes::ctr(key, counter, width, data);
  } else if (name == "AES-CBC") {
    const auto iv = source_bytes(vm::get_member(algorithm, "iv"));
    if (iv && iv->size() == 16) out = encrypt ? aes::cbc_encrypt(key, *iv, data) : aes::cbc_decrypt(key, *iv, data);
  } else if (name == "AES-GCM") {
    // A missing IV becomes empty and is refused by the test ahead of the cipher calls; missing
    // additional data is simply empty and is accepted.
    const ByteVector iv = input_or_empty(vm::get_member(algorithm, "iv"));
    const ByteVector aad = input_or_empty(vm::get_member(algorithm, "additionalData"));
    const Value tag_length = vm::get_member(algorithm, "tagLength");
    // Web Cryptography API 14.3: absent gives 128 bits; only the lengths of
    // SP 800-38D 5.2.1.2 are allowed, so a short tag can never verify anything.
    std::optional<std::size_t> tag_bytes;
    if (tag_length.is_undefined()) tag_bytes = 16;
    else {
      const double bits = tag_length.to_number();
      // The comparison is exact: 96 gives 12 bytes, while 100 or NaN matches nothing, leaves
      // tag_bytes empty and so makes the call fail.
      for (double allowed : GCM_TAG_BITS) {
        if (bits == allowed) tag_bytes = static_cast<std::size_t>(allowed) / 8;
      }
    }
    if (tag_bytes && !iv.empty()) {
      if (encrypt) {
        if (auto sealed = aes::gcm_encrypt(key, iv, data, aad, *tag_bytes)) {
          // The output is the ciphertext followed by the tag, the layout that decryption splits
          // again.
          sealed->ciphertext.insert(sealed->ciphertext.end(), sealed->tag.begin(), sealed->tag.end());
          out = std::move(sealed->ciphertext);
        }
      } else if (data.size() >= *tag_bytes) {
        // With 36 bytes of data and a 16-byte tag, the first 20 are ciphertext and the last 16 the
        // tag. The size test above keeps the subtraction from wrapping; data of exactly the tag's
        // size is an empty message.
        const std::span<const std::uint8_t> all(data);
        out = aes::gcm_decrypt(key, iv, all.first(data.size() - *tag_bytes), aad, all.last(*tag_bytes));
      }
    }
  }
  if (!out) return rejected("OperationError", "AES " + std::string(usage) + " failed for " + name);
  return fulfilled(bytes::make_array_buffer(std::move(*out)));
}

NativeResult subtle_encrypt(const Value&, std::span<const Value> args) { return aes_crypt(args, true); }
NativeResult subtle_decrypt(const Value&, std::span<const Value> args) { return aes_crypt(args, false); }

// Each call builds new objects, but keys live in the thread's table, so a key made through one
// crypto object also works with another on the same thread.
Value crypto_global() {
  const auto native = [](value_repr::NativeFn f) { return Value::native(f); };
  Value subtle = vm::make_object(vm::BorrowedPairs{{"digest", native(&subtle_digest)},
                                                   {"importKey", native(&subtle_import_key)},
                                                   {"sign", native(&subtle_sign)},
                                                   {"verify", native(&subtle_verify)},
                                                   {"generateKey", native(&subtle_generate_key)},
                                                   {"exportKey", native(&subtle_export_key)},
                                                   {"encrypt", native(&subtle_encrypt)},
                                                   {"decrypt", native(&subtle_decrypt)}});
  return vm::make_object(vm::BorrowedPairs{{"subtle", std::move(subtle)},
                                           {"getRandomValues", native(&get_random_values)},
                                           {"randomUUID", native(&random_uuid)}});
}

// Drops the stored material and makes ids start from 0 again, so no pointer from entry_of may
// still be in use.
void reset_crypto_keys() { KEYS.clear(); }

std::size_t crypto_key_count() { return KEYS.size(); }

}  // namespace core_js::boot_globals
