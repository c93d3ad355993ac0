// Render receipts: the hash preimages (against digests computed independently
// with Python's hashlib), the 156-byte form, verification and the text form.
#include <gtest/gtest.h>

#include "capsule_fixtures.h"
#include "core_security/sha2.h"
#include "engine_shot/receipt.h"

namespace {

using capsule_test::counting_hash;
using capsule_test::response;
using capsule_test::sample_receipt;
using capsule_test::sample_responses;
using engine_shot::receipt::Hash;
using engine_shot::receipt::hex;
using engine_shot::receipt::RenderReceipt;

// Fixed expected digests: a change to a hash preimage or to the sample fixtures shows up here as a
// mismatch, even where both sides of a computed comparison would move together.
constexpr const char* SAMPLE_CONTENT = "a4e00aac52e82c711c9e3d571b85194ff7fa79784d3de41282ae39a0b2ff3183";
constexpr const char* SAMPLE_INPUT = "a6fa48270de93bb7caa4e4954a1e76fb3fd529152fa87f89ab70539d1cffa95c";
// The sample receipt's raster hash: width 800, height 1, bytes 1..8.
constexpr const char* SAMPLE_RASTER = "46b54e202d39a874134a31c160ed0954fd774457391a2e0598bf6eacdf393f52";
// The id covers the other receipt fields, so a new input or raster digest for the sample also
// means a new value here.
constexpr const char* SAMPLE_ID = "595ca4cfd620b0d7bb09b0c8da8820ddbed700c71a28831eb5a29ca35838dcaf";

TEST(Receipt, HashesMatchIndependentDigests) {
  // A map with no responses still has a defined hash, so a receipt can be made for a page that
  // captured nothing.
  EXPECT_EQ(hex(engine_shot::receipt::content_hash({})),
            "6072121bb230d29bf7e8b3099a31cee756e8c38d29805bf39cf559a565bcc60a");
  EXPECT_EQ(hex(engine_shot::receipt::content_hash(sample_responses())), SAMPLE_CONTENT);
  // Eight bytes are two pixels of four bytes each, which fits the stated 2 x 1 frame.
  const std::uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(hex(engine_shot::receipt::raster_role_hash(2, 1, pixels)),
            "04935234d5eac9c2742b1bb5ee8b0247aba7d02cda00ca592f241eb41028d436");
  // The same eight bytes under a stated width of 800, where a full row would take 3,200 bytes. The
  // hash takes the dimensions as given and does not insist that the byte count matches them.
  EXPECT_EQ(hex(engine_shot::receipt::raster_role_hash(800, 1, pixels)), SAMPLE_RASTER);

  const RenderReceipt r = sample_receipt();
  EXPECT_EQ(r.version, 2u);
  EXPECT_EQ(r.width, 800u);
  EXPECT_EQ(r.height, 1u);
  EXPECT_EQ(r.sealed_at, 1'700'000'000u);
  EXPECT_EQ(r.seq, 3u);
  EXPECT_EQ(r.prev, counting_hash());
  EXPECT_EQ(hex(r.input), SAMPLE_INPUT);
  EXPECT_EQ(hex(r.raster), SAMPLE_RASTER);
  EXPECT_EQ(r.id_hex(), SAMPLE_ID);
  // r already carries its id here, so this equality also needs id_over to leave the id field out
  // of what it hashes.
  EXPECT_EQ(r.id, engine_shot::receipt::id_over(r));
}

// Rebuilds the smallest preimage by hand, which ties the hash to its byte layout and not just to a
// stored digest.
TEST(Receipt, EmptyContentHashIsTagAndZeroCount) {
  std::vector<std::uint8_t> preimage;
  for (char c : std::string_view("tolvar-receipt-content/1")) preimage.push_back(static_cast<std::uint8_t>(c));
  // The tag has 24 characters, so 24 + 1 + 4 gives the 29 bytes checked below.
  preimage.insert(preimage.end(), 5, 0);  // the tag's zero byte, then a u32 count of 0
  ASSERT_EQ(preimage.size(), 29u);
  EXPECT_EQ(engine_shot::receipt::content_hash({}), core_security::sha2::sha256(preimage));
}

// Map iteration order depends on bucket layout and insertion history, so the hash must put entries
// into an order of its own. Header order is part of the response and has to stay visible.
TEST(Receipt, ContentHashIgnoresMapOrderButNotHeaderOrder) {
  core_net::capture::CaptureMap forward;
  core_net::capture::CaptureMap backward;
  backward.reserve(64);  // another bucket layout, so another iteration order
  // The keys are kept in a vector so that both maps get identical entries, one filled front to
  // back and the other back to front.
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) keys.push_back("GET http://h.test/" + std::to_string(i));
  for (const auto& key : keys) forward[key] = response(200, {{"K", key}}, key);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) backward[*key] = response(200, {{"K", *key}}, *key);
  EXPECT_EQ(engine_shot::receipt::content_hash(forward), engine_shot::receipt::content_hash(backward));

  auto swapped = sample_responses();
  auto& headers = swapped.at("GET http://example.test/").headers;
  // The set of headers stays the same and only their positions change.
  std::swap(headers[0], headers[1]);
  EXPECT_NE(engine_shot::receipt::content_hash(swapped), engine_shot::receipt::content_hash(sample_responses()));
}

TEST(Receipt, ContentHashSeesEveryPartOfAResponse) {
  // Reference value that each single change below has to move away from.
  const Hash base = engine_shot::receipt::content_hash(sample_responses());
  // The lambdas capture nothing, so they convert to plain function pointers and fit in one list.
  // Each makes a single edit: status, body, header value, added header, removed response, added
  // empty response or moved name boundary.
  const std::vector<void (*)(core_net::capture::CaptureMap&)> changes = {
      [](auto& m) { m.at("GET http://example.test/").status = 201; },
      [](auto& m) { m.at("GET http://example.test/").body.push_back('x'); },
      [](auto& m) { m.at("GET http://example.test/").headers[1].second = "2"; },
      [](auto& m) { m.at("GET http://example.test/").headers.emplace_back("X-A", "1"); },
      [](auto& m) { m.erase("GET http://example.test/a.css"); },
      [](auto& m) { m["GET http://example.test/b"] = {}; },
      // The length prefixes keep a shifted boundary between name and value apart.
      [](auto& m) { m.at("GET http://example.test/").headers[1] = {"X-A1", ""}; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A new copy for each change keeps the edits from piling up, so a failure points at one edit
    // by its index.
    auto map = sample_responses();
    changes[i](map);
    EXPECT_NE(engine_shot::receipt::content_hash(map), base) << "change " << i;
  }
}

// Pins the offset of each field: 4-byte version, width and height at 0, 4 and 8, 8-byte sealed_at
// and seq at 12 and 20, then four 32-byte hashes at 28, 60, 92 and 124, ending at 156.
TEST(Receipt, BytesRoundTripInTheirLayout) {
  const RenderReceipt r = sample_receipt();
  const auto bytes = r.to_bytes();
  ASSERT_EQ(bytes.size(), 156u);
  EXPECT_EQ(bytes[0], 2);                                     // version
  // 800 is 0x0320, so byte 4 holds 0x20 and byte 5 holds 0x03.
  EXPECT_EQ(bytes[4], 800 & 0xFF);                            // width, little-endian
  EXPECT_EQ(bytes[5], 800 >> 8);
  EXPECT_EQ(bytes[8], 1);                                     // height
  EXPECT_EQ(bytes[12], 1'700'000'000u & 0xFF);                // sealed_at
  EXPECT_EQ(bytes[20], 3);                                    // seq
  EXPECT_EQ(bytes[28], 0);                                    // prev starts 00 01 ..
  // The last byte of prev: 28 + 31 = 59, and the counting hash has reached 31 there.
  EXPECT_EQ(bytes[59], 31);
  EXPECT_EQ(bytes[60], r.input[0]);
  EXPECT_EQ(bytes[92], r.raster[0]);
  EXPECT_EQ(bytes[124], r.id[0]);
  EXPECT_EQ(bytes[155], r.id[31]);
  // Parsing also checks the id, so a value comes back only when layout and digest both agree.
  const auto back = RenderReceipt::from_bytes(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, r);
}

// Tries 156 positions with three masks, 468 altered receipts. Changes in the first 124 bytes no
// longer match the stored id, and changes in the last 32 alter the stored id itself.
TEST(Receipt, EveryChangedByteBreaksVerification) {
  const auto bytes = sample_receipt().to_bytes();
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // Low bit, high bit and all bits. No mask is zero, so the byte really differs each time.
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      auto changed = bytes;
      changed[at] ^= flip;
      // The cast makes the stream print the mask as a number and not as a character.
      EXPECT_FALSE(RenderReceipt::from_bytes(changed).has_value()) << "byte " << at << " ^ " << int(flip);
    }
  }
}

// One byte short, one byte long and empty are refused.
TEST(Receipt, WrongLengthsGiveNothing) {
  const auto bytes = sample_receipt().to_bytes();
  std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
  longer.push_back(0);
  const std::span<const std::uint8_t> full(bytes);
  EXPECT_FALSE(RenderReceipt::from_bytes(full.first(155)).has_value());
  EXPECT_FALSE(RenderReceipt::from_bytes(longer).has_value());
  EXPECT_FALSE(RenderReceipt::from_bytes({}).has_value());
  // The unaltered bytes still parse, so the refusals above come from the length alone.
  EXPECT_TRUE(RenderReceipt::from_bytes(full).has_value());
}

// Parsing does not limit the version number; it asks only that the id matches the fields.
TEST(Receipt, AnyVersionVerifiesWhenTheIdCoversIt) {
  RenderReceipt r = sample_receipt();
  r.version = 7;
  // The id has to be recomputed after the version is set, or the old one would fail verification.
  r.id = engine_shot::receipt::id_over(r);
  const auto back = RenderReceipt::from_bytes(r.to_bytes());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->version, 7u);
}

TEST(Receipt, PixelsAndStatedHeightReachRasterHashAndId) {
  // Four bytes for each of the 3 x 2 = 6 pixels, 24 bytes in all.
  std::vector<std::uint8_t> pixels(4 * 6, 0x7F);
  const auto content = engine_shot::receipt::content_hash({});
  const engine_shot::receipt::ReceiptParts parts{
      .page_url = "http://a.test/", .width = 3, .height = 2, .content = content, .pixels = pixels, .sealed_at = 5,
      .seq = 1};
  const auto a = engine_shot::receipt::receipt_from_parts(parts);
  // Byte 13 is the second channel of pixel 3, the first pixel of the second row. parts is not
  // rebuilt, so the test relies on it viewing this vector: the second receipt must see the flipped
  // bit.
  pixels[13] ^= 1;
  const auto b = engine_shot::receipt::receipt_from_parts(parts);
  EXPECT_NE(a.raster, b.raster);
  EXPECT_NE(a.id, b.id);
  // The input hash describes what was rendered, not the result, so it stays the same when only
  // pixels change.
  EXPECT_EQ(a.input, b.input);
  // The same bytes read as another frame shape.
  EXPECT_NE(engine_shot::receipt::raster_role_hash(3, 2, pixels), engine_shot::receipt::raster_role_hash(3, 1, pixels));
  // Both shapes hold 24 bytes, so only hashing the dimensions can tell them apart.
  EXPECT_NE(engine_shot::receipt::raster_role_hash(3, 2, pixels), engine_shot::receipt::raster_role_hash(6, 1, pixels));
}

TEST(Receipt, InputHashBindsUrlWidthAndContent) {
  const std::uint8_t pixels[] = {0, 0, 0, 0};
  const auto content = engine_shot::receipt::content_hash(sample_responses());
  using engine_shot::receipt::ReceiptParts;
  using engine_shot::receipt::receipt_from_parts;
  // The sealing time, sequence and previous id keep their defaults here and are set in the chained
  // copy further down.
  const ReceiptParts parts{.page_url = "http://a.test/", .width = 1, .height = 1, .content = content, .pixels = pixels};
  const auto base = receipt_from_parts(parts);
  // Each variant starts from parts and changes one field, so a differing input hash can be put
  // down to that field.
  ReceiptParts other_url = parts;
  other_url.page_url = "http://a.test/x";
  EXPECT_NE(base.input, receipt_from_parts(other_url).input);
  ReceiptParts other_width = parts;
  other_width.width = 2;
  EXPECT_NE(base.input, receipt_from_parts(other_width).input);
  ReceiptParts other_content = parts;
  other_content.content = engine_shot::receipt::content_hash({});
  EXPECT_NE(base.input, receipt_from_parts(other_content).input);
  // Sealing time, sequence and previous id reach only the id.
  ReceiptParts chained = parts;
  chained.sealed_at = 1;
  chained.seq = 2;
  chained.prev = counting_hash();
  const auto later = receipt_from_parts(chained);
  EXPECT_EQ(base.input, later.input);
  EXPECT_EQ(base.raster, later.raster);
  EXPECT_NE(base.id, later.id);
}

// Fixes the full text form: one field per line, decimal numbers, lowercase hex hashes and a
// newline after the last line too.
TEST(Receipt, TextForm) {
  const RenderReceipt r = sample_receipt();
  EXPECT_EQ(r.to_text(), std::string("tolvar-receipt/2\n") + "size 800x1\n" + "sealed 1700000000\n" + "seq 3\n" +
                             "prev 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n" + "input " +
                             SAMPLE_INPUT + "\n" + "raster " + SAMPLE_RASTER + "\n" + "id " + SAMPLE_ID + "\n");
  RenderReceipt zero;
  const std::string text = zero.to_text();
  // The newlines on both sides make the search match a whole line, so a longer number that starts
  // with 0 would not pass.
  EXPECT_NE(text.find("\nsealed 0\n"), std::string::npos);
  EXPECT_NE(text.find("\nseq 0\n"), std::string::npos);
  EXPECT_NE(text.find("\nsize 0x0\n"), std::string::npos);
}

// The zero in 0x0F must be kept as a digit. Bytes 2 to 30 are zero and give 29 x 2 = 58 digits,
// for 4 + 58 + 2 = 64 in all.
TEST(Receipt, HexIsLowercaseHighNibbleFirst) {
  Hash hash{};
  hash[0] = 0xAB;
  hash[1] = 0x0F;
  hash[31] = 0xF0;
  EXPECT_EQ(hex(hash), "ab0f" + std::string(58, '0') + "f0");
  EXPECT_EQ(hex(counting_hash(0xE0)).substr(0, 8), "e0e1e2e3");
}

}  // namespace
