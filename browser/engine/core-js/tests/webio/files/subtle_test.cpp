// The crypto global: subtle's eight methods as page scripts see them, the key
// table's protections, getRandomValues and randomUUID.
#include <gtest/gtest.h>

#include "core_js/webio/crypto_global.h"
#include "page_support.h"

namespace {

using files_test::Case;
using files_test::page_output;

// Helpers of every case: hex of an ArrayBuffer, a logger of a promise's
// outcome, and keys made ahead (HMAC SHA-256 over "key", AES-128 of 16 bytes 0..15).
constexpr const char* PRELUDE = R"JS(
const S = crypto.subtle;
const hex = b => Array.from(new Uint8Array(b), x => x.toString(16).padStart(2, '0')).join('');
const out = p => p.then(v => console.log(v instanceof ArrayBuffer ? v.byteLength + ':' + hex(v) : String(v)),
                        e => console.log(e.name + ': ' + e.message));
const bytes = (...xs) => new Uint8Array(xs);
const raw16 = new Uint8Array(Array.from({length: 16}, (_, i) => i));
const aes = usages => S.importKey('raw', raw16, 'AES-GCM', true, usages);
)JS";

// Each call loads a new page, so the const names of the prelude can't clash between calls, and a
// key made in one run is not at hand in the next. Results of several out() calls come back joined
// by "|".
std::string run(const char* script) { return page_output(std::string(PRELUDE) + script); }

// out() prints a buffer as its byte length, a colon and the hex, so the expected text checks both
// the size and the content of the digest.
TEST(SubtleDigest, NamesDataAndErrors) {
  const std::string sha256_abc = "32:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // Three spellings of one algorithm give the same digest of "abc": lower case, an object with a
  // name, and a space in place of the hyphen. The last one also passes a bare ArrayBuffer instead
  // of a typed array.
  EXPECT_EQ(run("out(S.digest('sha-256', bytes(97, 98, 99)))"), sha256_abc);
  EXPECT_EQ(run("out(S.digest({name: 'SHA-256'}, bytes(97, 98, 99)))"), sha256_abc);
  EXPECT_EQ(run("out(S.digest('SHA 256', bytes(97, 98, 99).buffer))"), sha256_abc);
  // Empty input is valid and still gives a full digest of 384 / 8 = 48 bytes.
  EXPECT_EQ(run("out(S.digest('SHA-384', new ArrayBuffer(0)))"),
            "48:38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b");
  // The view covers 3 bytes from offset 1, so the digest is that of 97,98,99 ("abc"). If the whole
  // underlying buffer were hashed, the two outer 1 bytes would change it. The name works without
  // its hyphen too.
  EXPECT_EQ(run("out(S.digest('sha1', new DataView(bytes(1, 97, 98, 99, 1).buffer, 1, 3)))"),
            "20:a9993e364706816aba3e25717850c26c9cd0d89d");
  // The data is checked before the name: 'MD5' with a string reports the data, and just with a
  // real buffer does it report the algorithm. A plain array such as [1] doesn't count as a
  // BufferSource.
  EXPECT_EQ(run("out(S.digest('MD5', 'x')); out(S.digest('MD5', new Uint8Array(0))); out(S.digest('SHA-256', [1]));"
                "out(S.digest('SHA-224', bytes()))"),
            "OperationError: digest: data must be a BufferSource|NotSupportedError: Unrecognized algorithm name: MD5|"
            "OperationError: digest: data must be a BufferSource|"
            "NotSupportedError: Unrecognized algorithm name: SHA-224");
}

// The hash may be given as an object in lower case and is reported back as the string SHA-512. The
// script prints 32 hex digits, the first 16 bytes of the 64-byte MAC. A MAC cut to 63 bytes, or
// other data, makes verify answer false instead of rejecting.
TEST(SubtleHmac, ImportSignVerify) {
  // RFC 4231 test case 2: key "Jefe", data "what do ya want for nothing?".
  EXPECT_EQ(run("(async () => {"
                "  const k = await S.importKey('raw', new TextEncoder().encode('Jefe'), {name: 'HMAC', hash: {name: 'sha-512'}}, false, ['sign', 'verify']);"
                "  console.log(k.type, k.extractable, k.algorithm.name, k.algorithm.hash, k.usages.join());"
                "  const data = new TextEncoder().encode('what do ya want for nothing?');"
                "  const mac = await S.sign('HMAC', k, data);"
                "  console.log(hex(mac).slice(0, 32), mac.byteLength);"
                "  console.log(await S.verify('HMAC', k, mac, data), await S.verify('HMAC', k, mac.slice(1), data),"
                "              await S.verify('HMAC', k, mac, bytes(1)));"
                "})()"),
            "secret false HMAC SHA-512 sign,verify|164b7a7bfcf819e2e395fbe73b56e0a3 64|true false false");
  // An unusable hash does not stop the import; it surfaces at sign. When the algorithm is a bare
  // string there is no hash member, and the message shows the algorithm's own name in that place.
  // The first argument of sign is 0 here, yet the call gets as far as the key's hash.
  EXPECT_EQ(run("S.importKey('raw', bytes(1), 'hmac', false, ['sign']).then(k => out(S.sign(0, k, bytes())));"
                "S.importKey('raw', bytes(1), {name: 'HMAC', hash: 'SHA-3'}, false, ['sign']).then(k => out(S.sign(0, k, bytes())));"),
            "NotSupportedError: HMAC hash HMAC unsupported|NotSupportedError: HMAC hash SHA-3 unsupported");
}

TEST(SubtleKeys, ImportChecksItsInput) {
  // The cases go from format to type to length. An object with a length member is not a buffer,
  // HMAC needs at least one byte, and AES takes 16, 24 or 32, so 15 is refused and 24 is accepted.
  // An imported key keeps the spelling of its name, here aes-cbc.
  EXPECT_EQ(run("out(S.importKey('jwk', {kty: 'oct'}, 'HMAC', false, ['sign']));"
                "out(S.importKey('raw', {length: 3}, 'HMAC', false, ['sign']));"
                "out(S.importKey('raw', 'secret', 'HMAC', false, ['sign']));"
                "out(S.importKey('raw', bytes(), {name: 'HMAC', hash: 'SHA-256'}, false, ['sign']));"
                "out(S.importKey('raw', new Uint8Array(15), 'AES-CBC', false, ['encrypt']));"
                "out(S.importKey('raw', new Uint8Array(24), 'aes-cbc', false, ['encrypt']).then(k => k.algorithm.name));"),
            "NotSupportedError: importKey: key format jwk unsupported|"
            "TypeError: importKey: keyData must be a BufferSource|"
            "TypeError: importKey: keyData must be a BufferSource|"
            "DataError: importKey: HMAC key data must not be empty|"
            "DataError: importKey: AES key data must be 16, 24 or 32 bytes|aes-cbc");
}

// The page script is not in strict mode, so writing to a read-only member is ignored without an
// exception and the script goes on to print the old values. Pushing into the usages array doesn't
// help either, since sign consults the table. A forged object and undefined get the same
// InvalidAccessError as a real key without the right, and __key_bytes__ reads as undefined on a
// real key.
TEST(SubtleKeys, RightsComeFromTheKeyTable) {
  // The key object's members are read-only, and a forged or altered object
  // gains nothing: usages and extractability are the table's.
  EXPECT_EQ(run("(async () => {"
                "  const k = await S.importKey('raw', bytes(1, 2, 3), {name: 'HMAC', hash: 'SHA-256'}, false, ['verify']);"
                "  k.usages = ['sign']; k.extractable = true; k.type = 'x';"
                "  console.log(k.usages.join(), k.extractable, k.type, Object.keys(k).join());"
                "  await out(S.sign('HMAC', k, bytes()));"
                "  await out(S.exportKey('raw', k));"
                "  k.usages.push('sign');"
                "  await out(S.sign('HMAC', k, bytes()));"
                "  await out(S.sign('HMAC', {usages: ['sign'], __key_bytes__: bytes(1), __hmac_hash__: 'SHA-256'}, bytes()));"
                "  await out(S.sign('HMAC', undefined, bytes()));"
                "  console.log(String(k.__key_bytes__));"
                "})()"),
            "verify false secret type,extractable,algorithm,usages|"
            "InvalidAccessError: key does not permit sign|InvalidAccessError: key is not extractable|"
            "InvalidAccessError: key does not permit sign|InvalidAccessError: key does not permit sign|"
            "InvalidAccessError: key does not permit sign|undefined");
}

// Key sizes are in bits and exports in bytes, so 256 gives 32. The length 128.9 is reported
// unchanged, while the key made from it has 128 / 8 = 16 bytes.
TEST(SubtleKeys, GenerateAndExport) {
  // The extractable argument 1 is turned into true. A missing length gets the same error as 512.
  // The AES-KW key lists 'sign', so it passes the usage check of sign and fails one step later,
  // where it has no HMAC hash; the word "undefined" in that message comes from there.
  EXPECT_EQ(run("(async () => {"
                "  const k = await S.generateKey({name: 'aes-gcm', length: 256}, true, ['encrypt']);"
                "  console.log(k.algorithm.name, k.algorithm.length, (await S.exportKey('jwk', k)).byteLength);"
                "  const j = await S.generateKey({name: 'AES-CBC', length: 128.9}, 1, ['encrypt']);"
                "  console.log(j.algorithm.length, j.extractable, (await S.exportKey('raw', j)).byteLength);"
                "  await out(S.generateKey({name: 'HMAC', length: 256}, true, []));"
                "  await out(S.generateKey('AES-GCM', true, []));"
                "  await out(S.generateKey({name: 'AES-GCM', length: 512}, true, []));"
                "  const g = await S.generateKey({name: 'AES-KW', length: 192}, false, ['sign']);"
                "  await out(S.sign('HMAC', g, bytes()));"
                "  await out(S.exportKey('raw', g));"
                "})()"),
            "AES-GCM 256 32|128.9 true 16|NotSupportedError: generateKey HMAC unsupported|"
            "OperationError: AES key length must be 128, 192 or 256|"
            "OperationError: AES key length must be 128, 192 or 256|"
            "NotSupportedError: HMAC hash undefined unsupported|InvalidAccessError: key is not extractable");
}

// The 16-byte block encrypts to 32 bytes in CBC because a full block of input still gets a block
// of padding, and decrypt removes it again. CTR adds none, so its output is 16 bytes. The key was
// imported for AES-CBC and also works for CTR: the mode comes from the algorithm passed to the
// call. A wrong or missing iv, a 15-byte counter, a ciphertext of 3 bytes and an unknown mode give
// one kind of error, which names the operation and the mode but not the cause.
TEST(SubtleAes, ModesAndParameters) {
  // SP 800-38A F.2.1 and F.5.1, first block; the CBC output carries the padding block.
  EXPECT_EQ(run("(async () => {"
                "  const k = await S.importKey('raw', new Uint8Array([0x2b,0x7e,0x15,0x16,0x28,0xae,0xd2,0xa6,0xab,0xf7,0x15,0x88,0x09,0xcf,0x4f,0x3c]), 'AES-CBC', false, ['encrypt', 'decrypt']);"
                "  const p = new Uint8Array([0x6b,0xc1,0xbe,0xe2,0x2e,0x40,0x9f,0x96,0xe9,0x3d,0x7e,0x11,0x73,0x93,0x17,0x2a]);"
                "  const c = await S.encrypt({name: 'aes-cbc', iv: raw16}, k, p);"
                "  console.log(c.byteLength, hex(c).slice(0, 32));"
                "  console.log(hex(await S.decrypt({name: 'AES-CBC', iv: raw16}, k, c)) === hex(p.buffer));"
                "  const ctr = new Uint8Array(Array.from({length: 16}, (_, i) => 0xf0 + i));"
                "  const t = await S.encrypt({name: 'AES-CTR', counter: ctr, length: 64}, k, p);"
                "  console.log(hex(t));"
                "  await out(S.encrypt({name: 'AES-CBC', iv: new Uint8Array(12)}, k, p));"
                "  await out(S.encrypt({name: 'AES-CBC'}, k, p));"
                "  await out(S.encrypt({name: 'AES-CTR', counter: new Uint8Array(15)}, k, p));"
                "  await out(S.decrypt({name: 'AES-CBC', iv: raw16}, k, bytes(1, 2, 3)));"
                "  await out(S.encrypt({name: 'AES-OFB', iv: raw16}, k, p));"
                "})()"),
            "32 7649abac8119b246cee98e9b12e9197d|true|874d6191b620e3261bef6864990db6ce|"
            "OperationError: AES encrypt failed for AES-CBC|OperationError: AES encrypt failed for AES-CBC|"
            "OperationError: AES encrypt failed for AES-CTR|OperationError: AES decrypt failed for AES-CBC|"
            "OperationError: AES encrypt failed for AES-OFB");
}

// The limit is 2^length blocks of 16 bytes. With length 8 that is 256 * 16 = 4096 bytes, so 4097
// fails. With length 1 it is 2 * 16 = 32, so 33 bytes, which need a third block, fail. Without a
// length the same 33 bytes pass, so the default counter is wider than one bit.
TEST(SubtleAes, CtrCounterWidth) {
  // An 8-bit counter holds 256 blocks; the 257th would repeat the keystream.
  EXPECT_EQ(run("aes(['encrypt']).then(async k => {"
                "  const c = new Uint8Array(16);"
                "  await out(S.encrypt({name: 'AES-CTR', counter: c, length: 8}, k, new Uint8Array(4096)).then(b => b.byteLength));"
                "  await out(S.encrypt({name: 'AES-CTR', counter: c, length: 8}, k, new Uint8Array(4097)));"
                "  await out(S.encrypt({name: 'AES-CTR', counter: c, length: 1}, k, new Uint8Array(33)));"
                "  await out(S.encrypt({name: 'AES-CTR', counter: c}, k, new Uint8Array(33)).then(b => b.byteLength));"
                "})"),
            "4096|OperationError: AES encrypt failed for AES-CTR|OperationError: AES encrypt failed for AES-CTR|33");
}

// Tag lengths are in bits. The data is 3 bytes long, so the ciphertext length minus 3 is the tag
// in bytes: 96 gives 12, and undefined gives the default of 16. The hex after the colon is the
// decrypted text, which proves the round trip for each length.
TEST(SubtleAes, GcmTagLengths) {
  // c96 is 3 + 12 = 15 bytes long, shorter than the 16-byte tag that decrypt expects by default,
  // and the array of 15 zeros fails for the same reason. A missing iv is refused, though an iv of
  // one byte is accepted. The additional data is covered by the tag, so leaving it out at
  // decryption must fail even with the right key and iv.
  EXPECT_EQ(run("aes(['encrypt', 'decrypt']).then(async k => {"
                "  const iv = new Uint8Array(12), data = bytes(1, 2, 3);"
                "  const lens = [];"
                "  for (const t of [undefined, 32, 64, 96, 104, 112, 120, 128]) {"
                "    const c = await S.encrypt({name: 'AES-GCM', iv, tagLength: t}, k, data);"
                "    const p = await S.decrypt({name: 'AES-GCM', iv, tagLength: t}, k, c);"
                "    lens.push(c.byteLength - 3 + ':' + hex(p));"
                "  }"
                "  console.log(lens.join(' '));"
                "  for (const t of [0, 4, 8, 100, 256, 'x']) await out(S.encrypt({name: 'AES-GCM', iv, tagLength: t}, k, data));"
                "  const c96 = await S.encrypt({name: 'AES-GCM', iv, tagLength: 96}, k, data);"
                "  await out(S.decrypt({name: 'AES-GCM', iv}, k, c96));"
                "  await out(S.decrypt({name: 'AES-GCM', iv}, k, new Uint8Array(15)));"
                "  await out(S.encrypt({name: 'AES-GCM'}, k, data));"
                "  const aad = bytes(9);"
                "  const ca = await S.encrypt({name: 'AES-GCM', iv: bytes(1), additionalData: aad}, k, data);"
                "  await out(S.decrypt({name: 'AES-GCM', iv: bytes(1), additionalData: aad}, k, ca));"
                "  await out(S.decrypt({name: 'AES-GCM', iv: bytes(1)}, k, ca));"
                "})"),
            "16:010203 4:010203 8:010203 12:010203 13:010203 14:010203 15:010203 16:010203|"
            "OperationError: AES encrypt failed for AES-GCM|OperationError: AES encrypt failed for AES-GCM|"
            "OperationError: AES encrypt failed for AES-GCM|OperationError: AES encrypt failed for AES-GCM|"
            "OperationError: AES encrypt failed for AES-GCM|OperationError: AES encrypt failed for AES-GCM|"
            "OperationError: AES decrypt failed for AES-GCM|OperationError: AES decrypt failed for AES-GCM|"
            "OperationError: AES encrypt failed for AES-GCM|3:010203|OperationError: AES decrypt failed for AES-GCM");
}

// A caller without the right to a key learns nothing about the other arguments: the unknown name
// 'nonsense' still gives InvalidAccessError. The last call has a key with the decrypt right and so
// reaches the cipher, where empty input fails because CBC ciphertext holds at least the padding
// block.
TEST(SubtleAes, UsagesAreCheckedFirst) {
  EXPECT_EQ(run("aes(['decrypt']).then(async k => {"
                "  await out(S.encrypt({name: 'nonsense'}, k, bytes()));"
                "  await out(S.decrypt({name: 'AES-CBC', iv: raw16}, {usages: ['decrypt']}, bytes()));"
                "  await out(S.decrypt({name: 'AES-CBC', iv: raw16}, k, bytes()));"
                "})"),
            "InvalidAccessError: key does not permit encrypt|InvalidAccessError: key does not permit decrypt|"
            "OperationError: AES decrypt failed for AES-CBC");
}

// Random content can't be compared with fixed text, so the cases check what surrounds it: the
// returned object, the bytes outside the view, and the errors.
TEST(CryptoRandom, GetRandomValues) {
  // A plain array is returned untouched. A value above 255 among the 64 words shows that more than
  // the low byte is filled; the chance of that failing by accident is negligible. The subarray
  // covers w[2] and w[3], so the six printed neighbours must stay 0. The quota is 65536 bytes, not
  // elements: 16385 * 4 = 65540 is refused, while 8192 * 8 = 65536 just fits.
  EXPECT_EQ(run("const a = new Uint8Array(0), p = [1, 2];"
                "console.log(crypto.getRandomValues(a) === a, crypto.getRandomValues(p) === p, p.join());"
                "const u = new Uint32Array(64); crypto.getRandomValues(u);"
                "console.log(Array.from(u).some(x => x > 255), Array.from(u).every(x => x === 0));"
                "const w = new Uint8Array(8); crypto.getRandomValues(w.subarray(2, 4));"
                "console.log(w[0], w[1], w[4], w[5], w[6], w[7]);"
                "for (const t of [new Float32Array(1), new Float64Array(1), new Uint8Array(65537), new Uint32Array(16385)]) {"
                "  try { crypto.getRandomValues(t); console.log('filled'); } catch (e) { console.log(e.name); } }"
                "console.log(crypto.getRandomValues(new BigUint64Array(8192)).length, crypto.getRandomValues(new Int16Array(3)).length);"),
            "true true 1,2|true false|0 0 0 0 0 0|TypeMismatchError|TypeMismatchError|QuotaExceededError|"
            "QuotaExceededError|8192 3");
}

TEST(CryptoRandom, RandomUuid) {
  // The pattern fixes the version digit 4 and a variant digit of 8, 9, a or b. A set size of 200
  // means that no value came twice. The two key lists pin the members of crypto and subtle and
  // their order.
  EXPECT_EQ(run("const seen = new Set(); let ok = true;"
                "for (let i = 0; i < 200; i++) { const u = crypto.randomUUID(); seen.add(u);"
                "  ok = ok && /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(u); }"
                "console.log(ok, seen.size, Object.keys(crypto).join(), Object.keys(S).join());"),
            "true 200 subtle,getRandomValues,randomUUID digest,importKey,sign,verify,generateKey,exportKey,encrypt,decrypt");
}

TEST(CryptoKeyTable, EmptiedAtEachPageLoad) {
  // The output of this page is dropped; it matters just for the two keys it leaves in the table.
  // Both are extractable, so the refusal below can't come from their own flag.
  run("S.importKey('raw', bytes(1), 'HMAC', true, ['sign']); S.importKey('raw', bytes(2), 'HMAC', true, ['sign']);");
  // The next page starts with an empty table: the first key of the first page
  // is gone, and a forged id of it names nothing.
  EXPECT_EQ(run("out(S.exportKey('raw', {__key_id__: 1}));"), "InvalidAccessError: key is not extractable");
  // The count is read from C++ after the second page, which imported nothing, so 0 shows that
  // loading that page cleared the two earlier keys.
  EXPECT_EQ(core_js::boot_globals::crypto_key_count(), 0u);
}

}  // namespace
