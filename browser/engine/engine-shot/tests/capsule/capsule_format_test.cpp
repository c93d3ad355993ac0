// The capsule file: writer, reader and the bounded cursor, with every
// malformed input the reader must refuse.
#include <gtest/gtest.h>

#include <limits>

#include "capsule_fixtures.h"
#include "engine_shot/capsule.h"

namespace {

using capsule_test::Bytes;
using capsule_test::bytes_of;
using capsule_test::find;
using capsule_test::patched;
using capsule_test::response;
using capsule_test::sample_capsule;
using capsule_test::written;
using engine_shot::capsule::Capsule;
using engine_shot::capsule::read_capsule;
using engine_shot::capsule::Reader;
using engine_shot::capsule::write_capsule;

// Folds success into the text "read", so a test that expects an error text also fails when the
// file is accepted.
std::string read_error(const Bytes& bytes) {
  auto read = read_capsule(bytes);
  return read ? "read" : read.error();
}

// The smallest capsule: no responses and no receipt. The width 1024 is 0x0400, so its two low
// bytes differ and a swapped byte order would show.
Capsule bare(std::string url) {
  Capsule c;
  c.page_url = std::move(url);
  c.viewport_width = 1024;
  c.pixel_hash = 42;
  return c;
}

TEST(CapsuleFormat, EmptyCapsuleHasTheFixedSize) {
  const Capsule c = bare("https://example.test/page");
  const Bytes bytes = written(c);
  // In order: magic 9, version 1, width 4, pixel hash 8, URL length 4, the URL, response count 4,
  // receipt flag 1. The URL here has 25 bytes, so the file has 56.
  EXPECT_EQ(bytes.size(), 9u + 1 + 4 + 8 + 4 + c.page_url.size() + 4 + 1);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "TOLVARCAP");
  EXPECT_EQ(bytes[9], 2);
  // The width fills bytes 10 to 13, low byte first: 1024 gives 0 here and 4 in the next byte. The
  // hash follows at 14 and the URL length at 22; the later tests build their offsets on that 22.
  EXPECT_EQ(bytes[10], 1024 & 0xFF);
  EXPECT_EQ(bytes[11], 1024 >> 8);
  EXPECT_EQ(bytes[14], 42);
  EXPECT_EQ(bytes[22], c.page_url.size());
  EXPECT_EQ(bytes.back(), 0);  // no receipt
  const auto back = read_capsule(bytes);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, c);
}

TEST(CapsuleFormat, FullCapsuleRoundTripsAndRewritesIdentically) {
  const Capsule c = sample_capsule();
  const Bytes bytes = written(c);
  const auto back = read_capsule(bytes);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, c);
  // Stronger than equal capsules: the rebuilt map may iterate in another order, yet the file must
  // come out the same.
  EXPECT_EQ(written(*back), bytes);
}

TEST(CapsuleFormat, RecordsInByteWiseKeyOrder) {
  // Two keys share the prefix "GET http://a.test/b"; "GET http://a.test/" is
  // a prefix of both; the high byte of "é" sorts after every ASCII byte.
  const std::vector<std::string> sorted = {"GET http://a.test/", "GET http://a.test/b", "GET http://a.test/bc",
                                           "GET http://a.test/z", "GET http://a.test/\xc3\xa9"};
  // The first pass inserts the keys ascending, the second descending into a map with many more
  // buckets. Both must give the sorted file, so the order can't come from insertion or from the
  // map's own iteration.
  for (int order = 0; order < 2; ++order) {
    Capsule c = bare("http://a.test/");
    if (order == 1) c.responses.reserve(100);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const std::string& key = order == 0 ? sorted[i] : sorted[sorted.size() - 1 - i];
      c.responses[key] = response(200, {}, "");
    }
    const Bytes bytes = written(c);
    // Each record is key (4 + n), status, header count, empty body (4).
    std::size_t at = 22 + 4 + c.page_url.size() + 4;
    // The first record starts at 22 + 4 + 14 + 4 = 44. Its key has 18 bytes, so the record takes 4
    // + 18 + 2 + 2 + 4 = 30 and the next one starts at 74.
    for (const auto& key : sorted) {
      // Fatal, because the iterators below would run past the end of a file that is too short.
      ASSERT_LE(at + 4 + key.size(), bytes.size());
      // Compares only the low byte of the length, which is enough for keys under 256 bytes.
      EXPECT_EQ(bytes[at], key.size());
      EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + key.size())),
                key);
      at += 4 + key.size() + 2 + 2 + 4;
    }
    // Only the receipt flag is left after the last record.
    EXPECT_EQ(at + 1, bytes.size());
  }
}

TEST(CapsuleFormat, SameBytesWhateverTheMapOrder) {
  Capsule a = sample_capsule();
  Capsule b = sample_capsule();
  // Builds the same entries along another path: more buckets, the numbered keys counted down, the
  // sample's own records last instead of first.
  b.responses.clear();
  b.responses.reserve(500);
  for (int i = 0; i < 30; ++i) {
    a.responses["GET http://a.test/" + std::to_string(i)] = response(200, {{"N", std::to_string(i)}}, "body");
  }
  for (int i = 29; i >= 0; --i) {
    b.responses["GET http://a.test/" + std::to_string(i)] = response(200, {{"N", std::to_string(i)}}, "body");
  }
  // Overwrites on a shared key, while the loop on a overwrites the sample's record. The maps are
  // therefore equal only while the sample uses none of the numbered keys with other content.
  for (const auto& [key, r] : sample_capsule().responses) b.responses[key] = r;
  EXPECT_EQ(written(a), written(b));
}

TEST(CapsuleFormat, VersionOneHasNoReceiptFlag) {
  Capsule c = sample_capsule();
  c.receipt.reset();
  Bytes bytes = written(c);
  // The writer gives version 2, so a version-1 file is made by hand: with the receipt reset the
  // last byte is the flag, and without it only the version byte still differs.
  bytes.pop_back();  // the receipt flag
  bytes[9] = 1;
  auto back = read_capsule(bytes);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, c);
  // Whatever follows the last record of a version-1 file is not read.
  bytes.push_back(7);
  EXPECT_TRUE(read_capsule(bytes).has_value());
  // An unknown version gets the same error text as a wrong magic.
  bytes[9] = 3;
  EXPECT_EQ(read_error(bytes), "not a Tolvar capsule");
}

// The table fixes which error wins when several apply. Below 10 bytes the file is truncated
// whatever it holds, so nine wrong bytes are not called a foreign file; from 10 bytes on, magic
// and version are judged before any missing field.
TEST(CapsuleFormat, HeadChecksInOrder) {
  const Bytes good = written(bare("u"));
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  auto prefix = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  // Changes one byte of a copy, so the cases don't affect each other. The last byte of the good
  // file is its receipt flag, 0; setting it to 1 promises a receipt that no bytes follow.
  auto with_byte = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "capsule truncated"},
      {"five bytes of anything", bytes_of("hello"), "capsule truncated"},
      {"the magic alone", bytes_of("TOLVARCAP"), "capsule truncated"},
      {"nine wrong bytes", bytes_of("NOTACAPSU"), "capsule truncated"},
      {"magic and version", prefix(10), "capsule truncated"},
      {"21 bytes", prefix(21), "capsule truncated"},
      {"wrong magic, 10 bytes", bytes_of("TOLVARCAQ\x02"), "not a Tolvar capsule"},
      {"wrong magic, whole file", with_byte(0, 't'), "not a Tolvar capsule"},
      {"version 0", with_byte(9, 0), "not a Tolvar capsule"},
      {"version 3", with_byte(9, 3), "not a Tolvar capsule"},
      {"version 255", with_byte(9, 255), "not a Tolvar capsule"},
      {"22 bytes", prefix(22), "capsule truncated"},
      {"no receipt flag", prefix(good.size() - 1), "capsule truncated"},
      {"receipt flag 2", with_byte(good.size() - 1, 2), "capsule: bad receipt flag"},
      {"receipt flag 255", with_byte(good.size() - 1, 255), "capsule: bad receipt flag"},
      {"receipt flag 1 without receipt", with_byte(good.size() - 1, 1), "capsule truncated"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.bytes), c.error) << c.name;
}

TEST(CapsuleFormat, EveryProperPrefixIsTruncated) {
  const Bytes bytes = written(sample_capsule());
  // Starts at 10, the shortest prefix that holds the whole magic and version. The sample ends in a
  // receipt, so the last cuts fall inside it and must still say truncated, not that the receipt
  // fails to bind.
  for (std::size_t n = 10; n < bytes.size(); ++n) {
    EXPECT_EQ(read_error(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))), "capsule truncated")
        << n << " of " << bytes.size();
  }
}

TEST(CapsuleFormat, EndingAfterTheLastRecordIsTruncated) {
  Capsule c = sample_capsule();
  c.receipt.reset();
  Bytes bytes = written(c);
  // Removes the flag but leaves the version at 2. The same bytes marked as version 1 would be a
  // complete file, as VersionOneHasNoReceiptFlag shows.
  bytes.pop_back();
  EXPECT_EQ(read_error(bytes), "capsule truncated");
}

TEST(CapsuleFormat, InvalidUtf8AnywhereIsRefused) {
  Capsule c = bare("http://a.test/@URL@");
  c.responses["GET http://a.test/@KEY@"] = response(200, {{"@NAME@", "@VALUE@"}}, "@BODY@");
  const Bytes good = written(c);
  // In order: a byte that UTF-8 never uses, an overlong "/", the surrogate U+D800, a three-byte
  // sequence without its last byte, and U+110000, one past the highest code point.
  const std::vector<std::string_view> bad = {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "\xf4\x90\x80\x80"};
  for (std::string_view field : {"@URL@", "@KEY@", "@NAME@", "@VALUE@"}) {
    for (std::string_view sequence : bad) {
      std::string replacement(field);
      // Overwrites in place, so the field keeps its length and the stored counts stay right; only
      // the encoding is wrong. The shortest markers have five bytes, which just fits a four-byte
      // sequence from index 1. The cut sequence is followed by a marker letter, not by a
      // continuation byte.
      std::copy(sequence.begin(), sequence.end(), replacement.begin() + 1);
      EXPECT_EQ(read_error(patched(good, field, replacement)), "capsule: bad utf8") << field;
    }
  }
  // A body is bytes, not text.
  const auto body = read_capsule(patched(good, "@BODY@", "@\xff\xfe\xc0\x80@"));
  ASSERT_TRUE(body.has_value()) << body.error();
  EXPECT_EQ(body->responses.begin()->second.body, bytes_of("@\xff\xfe\xc0\x80@"));
}

TEST(CapsuleFormat, TamperedReceiptIsRefused) {
  const Bytes bytes = written(sample_capsule());
  // The receipt is the last 156 bytes, with its flag just before. If the receipt's size changes,
  // this number must change too; the assertion on the flag helps to notice it.
  const std::size_t receipt_at = bytes.size() - 156;
  ASSERT_EQ(bytes[receipt_at - 1], 1);
  for (std::size_t at = receipt_at; at < bytes.size(); ++at) {
    Bytes changed = bytes;
    // Flips a single bit in each receipt byte in turn, so a field left out of the check would show
    // up as a file that reads.
    changed[at] ^= 0x20;
    EXPECT_EQ(read_error(changed), "capsule: sealed receipt does not bind its fields") << at - receipt_at;
  }
}

TEST(CapsuleFormat, BytesAfterTheReceiptAreIgnored) {
  Bytes bytes = written(sample_capsule());
  bytes.insert(bytes.end(), {0xFF, 0x00, 'x'});
  const auto back = read_capsule(bytes);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, sample_capsule());
}

TEST(CapsuleFormat, EmptyBodiesHeaderlessResponsesAndHeaderListsSurvive) {
  Capsule c = bare("http://a.test/");
  c.responses["GET http://a.test/empty"] = response(204, {}, "");
  // Headers are a list, not a map: a repeated name, a name differing only in case and an empty
  // pair must all survive in order. The body gives its length, since the literal would otherwise
  // end at the leading NUL.
  c.responses["POST http://a.test/form"] =
      response(302, {{"Set-Cookie", "a=1"}, {"Location", "/x"}, {"Set-Cookie", "b=2"}, {"set-cookie", "a=1"}, {"", ""}},
               std::string("\0\r\n", 3));
  const auto back = read_capsule(written(c));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, c);
  EXPECT_EQ(back->responses.at("POST http://a.test/form").headers[3].first, "set-cookie");
}

TEST(CapsuleFormat, LaterRecordOfARepeatedKeyWins) {
  Capsule c = bare("http://a.test/");
  c.responses["GET http://a.test/1"] = response(200, {}, "first");
  c.responses["GET http://a.test/2"] = response(201, {}, "later");
  // A map can't hold a key twice, so the duplicate is patched into the file; both keys have the
  // same length, which keeps the stored lengths right. Status and body both differ, so a mix of
  // the two records would be noticed.
  const auto back = read_capsule(patched(written(c), "GET http://a.test/2", "GET http://a.test/1"));
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->responses.size(), 1u);
  EXPECT_EQ(back->responses.at("GET http://a.test/1"), response(201, {}, "later"));
}

TEST(CapsuleFormat, ClaimedCountsBeyondTheDataAreTruncatedWithoutHugeReservations) {
  Capsule c = bare("u");
  Bytes bytes = written(c);
  // The response count sits after the 1-byte URL.
  const std::size_t count_at = 22 + 4 + 1;
  // Claims 4,294,967,295 responses where only the receipt flag follows. Reserving space by that
  // claim would ask for memory far beyond the file's size.
  for (std::size_t i = 0; i < 4; ++i) bytes[count_at + i] = 0xFF;
  EXPECT_EQ(read_error(bytes), "capsule truncated");

  c.responses["k"] = response(200, {{"a", "b"}}, "");
  bytes = written(c);
  // Past the response count (4), the key length (4), the key "k" (1) and the status (2), which
  // gives 38. The two bytes there are then set to claim 65,535 headers where one exists.
  const std::size_t headers_at = count_at + 4 + 4 + 1 + 2;
  ASSERT_EQ(bytes[headers_at], 1);
  bytes[headers_at] = 0xFF;
  bytes[headers_at + 1] = 0xFF;
  EXPECT_EQ(read_error(bytes), "capsule truncated");
  // A key or body length of 4 GiB - 1 in a small file.
  bytes = written(c);
  for (std::size_t i = 0; i < 4; ++i) bytes[count_at + 4 + i] = 0xFF;
  EXPECT_EQ(read_error(bytes), "capsule truncated");
}

TEST(CapsuleFormat, StatusAndHeaderCountMustBothBePresent) {
  Capsule c = bare("u");
  c.responses["k"] = response(200, {}, "");
  const Bytes bytes = written(c);
  const std::size_t status_at = 22 + 4 + 1 + 4 + 4 + 1;
  // The status and header count take two bytes each from offset 36. The cuts at 36 to 39 leave
  // zero to three of those four bytes.
  for (std::size_t n = status_at; n < status_at + 4; ++n) {
    EXPECT_EQ(read_error(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))), "capsule truncated");
  }
}

TEST(CapsuleFormat, WriterRefusesWhatTheFormatCannotCarry) {
  Capsule c = bare("http://a.test/");
  // 65,535 is the largest count that fits the two-byte field. One more would wrap to 0 there, so
  // the writer has to refuse it.
  core_net::HeaderList headers(65'535, {"A", "b"});
  c.responses["GET http://a.test/"] = response(200, headers, "x");
  const auto most = write_capsule(c);
  ASSERT_TRUE(most.has_value()) << most.error();
  const auto back = read_capsule(*most);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->responses.at("GET http://a.test/").headers.size(), 65'535u);

  headers.emplace_back("A", "b");
  c.responses["GET http://a.test/"] = response(200, headers, "x");
  EXPECT_EQ(write_capsule(c).error(), "capsule: too many headers");

  // What the reader would refuse is not written either.
  for (auto breaks : std::vector<void (*)(Capsule&)>{
           [](Capsule& x) { x.page_url = "\xff"; },
           [](Capsule& x) { x.responses = {{"GET \xc0\xaf", {}}}; },
           [](Capsule& x) { x.responses = {{"k", response(200, {{"\xed\xa0\x80", "v"}}, "")}}; },
           [](Capsule& x) { x.responses = {{"k", response(200, {{"n", "\xe2\x82"}}, "")}}; },
       }) {
    // A new capsule each round, so just one text is invalid at a time: the URL, a key, a header
    // name, then a header value.
    Capsule bad = bare("http://a.test/");
    breaks(bad);
    const auto out = write_capsule(bad);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "capsule: bad utf8");
  }
}

// Random byte changes, cuts and insertions: every result either reads (and
// then writes back into bytes that read the same) or fails with one of the
// reader's texts.
TEST(CapsuleFormat, MutatedFilesReadOrFailCleanly) {
  const Bytes good = written(sample_capsule());
  const std::vector<std::string> texts = {"capsule truncated", "not a Tolvar capsule", "capsule: bad utf8",
                                          "capsule: bad receipt flag",
                                          "capsule: sealed receipt does not bind its fields"};
  // A fixed seed makes each run try the same mutations, so a failure can be repeated. It must not
  // be zero, since the shifts and xors would then give zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&](std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  int read = 0;
  for (int round = 0; round < 4000; ++round) {
    Bytes bytes = good;
    for (std::uint64_t edits = 1 + next(4); edits > 0; --edits) {
      const std::size_t at = next(bytes.size());
      switch (next(4)) {
        case 0: bytes[at] = static_cast<std::uint8_t>(next(256)); break;
        case 1: bytes.resize(at); break;
        case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(next(256))); break;
        default: bytes[at] = 0xFF; break;
      }
      // Ends the edits, not the round: a cut at 0 leaves nothing to index, and next(0) would
      // divide by zero. The empty file still goes to the reader.
      if (bytes.empty()) break;
    }
    const auto capsule = read_capsule(bytes);
    if (!capsule) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), capsule.error()), texts.end()) << capsule.error();
      continue;
    }
    ++read;
    // Compares capsules rather than bytes, because a mutated file may carry ignored trailing bytes
    // or be marked version 1, and the writer reproduces neither.
    const auto again = read_capsule(written(*capsule));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *capsule);
  }
  // Without at least one accepted mutation the round trip above would never have run.
  EXPECT_GT(read, 0);
}

TEST(CapsuleReader, TakeIsBoundedAndLeavesThePositionOnFailure) {
  const Bytes data = bytes_of("abcdef");
  Reader in(data);
  auto first = in.take(2);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::string(first->begin(), first->end()), "ab");
  EXPECT_EQ(in.position(), 2u);
  // Four bytes remain, so 5 is just too many. The two huge values would wrap if added to position
  // 2, giving 1 and 0, and so pass a check of the form position + n <= size.
  for (std::size_t n : {std::size_t{5}, std::numeric_limits<std::size_t>::max(),
                        std::numeric_limits<std::size_t>::max() - 1}) {
    const auto taken = in.take(n);
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error(), "capsule truncated");
    EXPECT_EQ(in.position(), 2u);
  }
  EXPECT_TRUE(in.take(4).has_value());
  EXPECT_EQ(in.remaining(), 0u);
  // Taking nothing succeeds even at the end of the data.
  EXPECT_TRUE(in.take(0).has_value());
  EXPECT_FALSE(in.take(1).has_value());
}

TEST(CapsuleReader, BlocksAndStrings) {
  // Blocks of a four-byte little-endian count and its content, at offsets 0, 7, 13 and 18. The one
  // at 13 claims more than the data holds.
  const Bytes data = {3, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0, 0xC3, 0xA9, 9, 0, 0, 0, 'x', 1, 0, 0, 0, 0xFF};
  Reader in(data);
  EXPECT_EQ(in.bytes().value(), bytes_of("abc"));
  EXPECT_EQ(in.string().value(), "\xc3\xa9");
  const std::size_t at = in.position();
  // A count of 9 with one byte left: nothing read, nothing moved.
  EXPECT_EQ(in.bytes().error(), "capsule truncated");
  // The position goes back to before the count, not just after it, so the string() call below
  // meets the same block again.
  EXPECT_EQ(in.position(), at);
  EXPECT_EQ(in.string().error(), "capsule truncated");
  EXPECT_EQ(in.position(), at);

  // Starts at the last block, one byte of 0xFF: invalid as a string but valid as bytes. Since the
  // failed string() moves nothing, bytes() can still read it.
  Reader bad{std::span<const std::uint8_t>(data).subspan(18)};
  EXPECT_EQ(bad.string().error(), "capsule: bad utf8");
  EXPECT_EQ(bad.position(), 0u);
  EXPECT_EQ(bad.bytes().value(), Bytes{0xFF});

  const Bytes three = {1, 2, 3};
  Reader short_count(three);
  EXPECT_EQ(short_count.bytes().error(), "capsule truncated");
  EXPECT_EQ(short_count.position(), 0u);
}

TEST(CapsuleReader, IntegersAreLittleEndian) {
  // 1 + 2 + 4 + 8 = 15 bytes, used up exactly. The wider reads start at offsets 1, 3 and 7, so
  // they also cover unaligned positions.
  const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  Reader in(data);
  EXPECT_EQ(in.u8().value(), 0x01);
  EXPECT_EQ(in.u16().value(), 0x0302);
  EXPECT_EQ(in.u32().value(), 0x07060504u);
  EXPECT_EQ(in.u64().value(), 0x0F0E0D0C0B0A0908ull);
  EXPECT_FALSE(in.u8().has_value());
}

}  // namespace
