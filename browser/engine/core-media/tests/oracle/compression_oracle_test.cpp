// Own inflate against zlib and own Brotli decoder against python3-brotli.
#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core_media/brotli.h"
#include "core_media/inflate.h"
#include "oracle_util.h"

namespace {

using oracle::Bytes;
using core_media::inflate::HTTP_BODY_MAX;

// Joins random slices of 1 to 60 bytes from one licence text until the size is reached, so a
// compressor finds repeats at many distances. After about one slice in four a random byte breaks
// the text up. The generator is seeded, so the same size and seed give the same bytes each run.
Bytes sample_text(std::size_t size, unsigned seed) {
  const Bytes words = oracle::read_file("/usr/share/common-licenses/GPL-3");
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    // The start is at most words.size() - 65 and a slice is at most 60 bytes, so it never runs
    // past the end. The file must be longer than 64 bytes for the modulus to hold.
    const std::size_t start = rng() % (words.size() - 64);
    out.insert(out.end(), words.begin() + start, words.begin() + start + 1 + rng() % 60);
    if (rng() % 4 == 0) out.push_back(static_cast<std::uint8_t>(rng()));
  }
  // The last round can overshoot by up to 60 bytes; this trims to the exact size.
  out.resize(size);
  return out;
}

// zlib's deflate with the given level and window bits (negative: raw DEFLATE).
Bytes zlib_compress(const Bytes& data, int level, int window_bits) {
  // Zeroed allocator fields make zlib use its own malloc and free. The checks here are EXPECT,
  // since gtest's ASSERT needs a function that returns void.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound needs the initialised stream, as its answer depends on the level and window. With
  // that much room a single Z_FINISH call ends the stream.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The reference for the man page test. The output size is not known beforehand, so it is gathered
// in 64 KiB chunks.
Bytes zlib_inflate_gzip(const Bytes& gz) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer and check the CRC.
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  Bytes out;
  Bytes chunk(1 << 16);
  z.next_in = const_cast<Bytef*>(gz.data());
  z.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  // Truncated input ends the loop too: a call that can make no progress returns Z_BUF_ERROR, not
  // Z_OK.
  while (rc == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the unused tail of the chunk. For 100,000 bytes of output the first call fills
    // all 65,536 and the second leaves 31,072 unused, adding 34,464.
    out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Offset of the DEFLATE data of a gzip member (RFC 1952 section 2.3).
std::size_t gzip_body(const Bytes& gz) {
  // The fixed header is ten bytes. The optional fields follow in the order tested below, and each
  // one starts where the one before ended, so the tests cannot be reordered.
  std::size_t pos = 10;
  const std::uint8_t flags = gz[3];
  // The extra field has a little-endian length before it: with a length of 4, pos goes from 10 to
  // 16.
  if (flags & 4) pos += 2 + (gz[pos] | (gz[pos + 1] << 8));
  // The name ends with a zero byte, and the + 1 steps over it: a six-letter name at 10 has its
  // zero at 16, so pos becomes 17.
  if (flags & 8) pos = std::find(gz.begin() + pos, gz.end(), 0) - gz.begin() + 1;
  if (flags & 16) pos = std::find(gz.begin() + pos, gz.end(), 0) - gz.begin() + 1;
  if (flags & 2) pos += 2;
  return pos;
}

// The text is far longer than the largest window of 32 KiB, so matches must keep working as the
// window slides. Level 0 covers stored blocks.
TEST(InflateOracle, EqualsZlibAtEveryLevelAndWindowRawAndWrapped) {
  const Bytes text = sample_text(300'000, 1);
  for (int level = 0; level <= 9; ++level) {
    for (int window = 9; window <= 15; ++window) {
      const Bytes raw = zlib_compress(text, level, -window);
      auto out = core_media::inflate::inflate(raw, HTTP_BODY_MAX);
      ASSERT_TRUE(out) << level << " " << window << ": " << out.error();
      ASSERT_EQ(*out, text) << "raw level " << level << " window " << window;
      const Bytes wrapped = zlib_compress(text, level, window);
      auto unwrapped = core_media::inflate::zlib_decompress(wrapped, HTTP_BODY_MAX);
      ASSERT_TRUE(unwrapped) << unwrapped.error();
      ASSERT_EQ(*unwrapped, text) << "zlib level " << level << " window " << window;
    }
  }
}

TEST(InflateOracle, EqualsZlibOnSeveralMegabytes) {
  Bytes data = sample_text(3'000'000, 2);
  // Plants a byte that follows no text pattern at each 7919th position; at i = 7919 it is 245,489
  // mod 256 = 241.
  for (std::size_t i = 0; i < data.size(); i += 7919) data[i] = static_cast<std::uint8_t>(i * 31);
  for (int level : {1, 6, 9}) {
    auto out = core_media::inflate::zlib_decompress(zlib_compress(data, level, 15), HTTP_BODY_MAX);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, data) << level;
  }
}

// Raw DEFLATE from zlib with a given strategy (Z_RLE gives distance-1 runs,
// Z_FIXED the fixed codes, Z_HUFFMAN_ONLY literals alone).
Bytes zlib_compress_strategy(const Bytes& data, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Every strategy decodes as zlib wrote it, and a cap anywhere (near the start,
// the middle, the last match's length from the end) stops at the cap with the
// output's prefix, or fails with the limit's error.
TEST(InflateOracle, StrategiesAndCapsAgreeWithTheWholeOutput) {
  Bytes data = sample_text(200'000, 4);
  // Matches in this run and in the period-2 stretch can have distances of 1 and 2, shorter than
  // their length, so the decoder must copy bytes it has only just written.
  for (std::size_t i = 50'000; i < 60'000; ++i) data[i] = 'z';                          // one long run
  for (std::size_t i = 60'000; i < 70'000; ++i) data[i] = static_cast<std::uint8_t>("ab"[i % 2]);  // period 2
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_RLE, Z_FIXED, Z_HUFFMAN_ONLY, Z_FILTERED}) {
    const Bytes raw = zlib_compress_strategy(data, strategy);
    auto whole = core_media::inflate::inflate(raw, HTTP_BODY_MAX);
    ASSERT_TRUE(whole) << strategy << ": " << whole.error();
    ASSERT_EQ(*whole, data) << strategy;
    // 257 is one less than the longest match, 55,000 falls inside the run of 'z', and 65,001 ends
    // the period-2 stretch on an 'a', halfway through a pair.
    for (std::size_t cap : {std::size_t{1}, std::size_t{257}, std::size_t{55'000}, std::size_t{65'001},
                            data.size() - 258, data.size() - 1}) {
      auto stopped = core_media::inflate::inflate(raw, cap, core_media::inflate::Limit::Stop);
      ASSERT_TRUE(stopped) << strategy << " cap " << cap << ": " << stopped.error();
      EXPECT_EQ(*stopped, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cap))) << strategy << " " << cap;
      auto failed = core_media::inflate::inflate(raw, cap, core_media::inflate::Limit::Fail);
      ASSERT_FALSE(failed) << strategy << " cap " << cap;
      EXPECT_EQ(failed.error(), "deflate output exceeds limit");
    }
  }
}

TEST(InflateOracle, EqualsZlibOnGzipManPages) {
  int checked = 0;
  for (const char* page : {"/usr/share/man/man1/gzip.1.gz", "/usr/share/man/man1/zcat.1.gz",
                           "/usr/share/man/man1/gunzip.1.gz", "/usr/share/man/man1/zless.1.gz"}) {
    const Bytes gz = oracle::read_file(page);
    // A gzip member has at least a ten-byte header and an eight-byte trailer, so anything shorter
    // is passed over.
    if (gz.size() < 18) continue;
    // The span still ends with the gzip trailer, so inflate has to stop at the final block and
    // accept the bytes after it.
    auto out = core_media::inflate::inflate(std::span(gz).subspan(gzip_body(gz)), HTTP_BODY_MAX);
    ASSERT_TRUE(out) << page << ": " << out.error();
    EXPECT_EQ(*out, zlib_inflate_gzip(gz)) << page;
    ++checked;
  }
  // Without this the test would pass when no page could be compared.
  EXPECT_GE(checked, 1);
}

TEST(InflateOracle, TruncationsFailCleanly) {
  const std::set<std::string> allowed = {"unexpected end of deflate stream", "stored block header truncated",
                                         "stored block truncated", "invalid Huffman code",
                                         "distance beyond output", "invalid distance symbol",
                                         "invalid literal/length symbol", "invalid block type",
                                         "repeat with no previous length"};
  const Bytes text = sample_text(20'000, 3);
  for (int level : {0, 1, 9}) {
    const Bytes raw = zlib_compress(text, level, -15);
    // Steps widen with the position: 0 to 8 one by one, then 10, 12, 14, 16, 19. Cuts are dense in
    // the headers and sparse later.
    for (std::size_t cut = 0; cut < raw.size(); cut += 1 + cut / 8) {
      auto out = core_media::inflate::inflate(std::span(raw).first(cut), HTTP_BODY_MAX);
      // A cut stream may succeed only with the whole text; shortened output without an error fails
      // the test.
      if (out) {
        EXPECT_EQ(*out, text) << "a cut may only drop the final block's padding bits";
        continue;
      }
      EXPECT_TRUE(allowed.contains(out.error())) << out.error();
    }
  }
}

TEST(BrotliOracle, EqualsPythonBrotliAtEveryQualityAndWindow) {
  int checked = 0;
  for (const auto& path : oracle::files("brotli", ".br")) {
    const std::string name = path.filename().string();
    // The part before the first hyphen names the source: text-q5-w16.br is compared with text.raw.
    const Bytes expected = oracle::read_file(oracle::corpus("brotli") / (name.substr(0, name.find('-')) + ".raw"));
    auto out = core_media::brotli::brotli_decompress(oracle::read_file(path), HTTP_BODY_MAX);
    ASSERT_TRUE(out) << name << ": " << out.error();
    ASSERT_EQ(*out, expected) << name;
    ++checked;
  }
  EXPECT_GE(checked, 12 * 4 * 3);
}

// Stricter than the DEFLATE test: each cut tried has to give an error, and success with complete
// output is not accepted.
TEST(BrotliOracle, TruncationsFailCleanly) {
  for (const char* name : {"text-q5-w16.br", "text-q11-w22.br", "binary-q9-w24.br", "binary-q1-w10.br"}) {
    const Bytes br = oracle::read_file(oracle::corpus("brotli") / name);
    for (std::size_t cut = 0; cut < br.size(); cut += 1 + cut / 16) {
      auto out = core_media::brotli::brotli_decompress(std::span(br).first(cut), HTTP_BODY_MAX);
      ASSERT_FALSE(out) << name << " cut " << cut;
      EXPECT_TRUE(out.error().starts_with("brotli: ")) << out.error();
    }
  }
}

// The limit is inclusive: a limit equal to the output size passes, and one byte less fails.
TEST(BrotliOracle, LimitStopsLargeOutput) {
  const Bytes br = oracle::read_file(oracle::corpus("brotli") / "big-q5-w24.br");
  const Bytes raw = oracle::read_file(oracle::corpus("brotli") / "big.raw");
  EXPECT_TRUE(core_media::brotli::brotli_decompress(br, raw.size()));
  auto out = core_media::brotli::brotli_decompress(br, raw.size() - 1);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "brotli: output exceeds limit");
}

}  // namespace
