// The PNG writer: exact bytes for small frames, block and chunk splitting,
// refusals, and round trips through libpng, zlib and pngcheck.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core_paint/png.h"
#include "png_decode.h"

using namespace core_paint;
using namespace paint_test;

namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
         (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Walks the chunks, checking lengths and CRCs.
std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& file) {
  std::vector<Chunk> out;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t len = be32(file, at);
    EXPECT_LE(len, 0x7FFFFFFFu);
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    c.data.assign(file.begin() + at + 8, file.begin() + at + 8 + len);
    const std::uint32_t crc = be32(file, at + 8 + len);
    EXPECT_EQ(crc, png::crc32(std::span(file.data() + at + 4, len + 4))) << c.type;
    out.push_back(std::move(c));
    at += 12 + len;
  }
  EXPECT_EQ(at, file.size());
  return out;
}

std::vector<std::uint8_t> idat_stream(const std::vector<Chunk>& chunks) {
  std::vector<std::uint8_t> s;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") s.insert(s.end(), c.data.begin(), c.data.end());
  return s;
}

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> v(std::size_t(w) * h * 4);
  std::uint32_t s = 0x9E3779B9u;
  for (auto& b : v) {
    s = s * 1664525u + 1013904223u;
    b = std::uint8_t(s >> 24);
  }
  return v;
}

// Runs pngcheck on the bytes; true when it accepts them (or is absent).
bool pngcheck_accepts(const std::vector<std::uint8_t>& file, bool& ran) {
  ran = false;
  const auto tool = pngcheck_path();
  if (!tool) return true;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("core_paint_png_" + std::to_string(::getpid()) + ".png"))
                               .string();
  if (!write_file(path, file)) return false;
  const std::string cmd = *tool + " -q " + path + " > /dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  std::filesystem::remove(path);
  ran = true;
  return rc == 0;
}

}  // namespace

TEST(Png, OnePixelExactBytes) {
  const std::vector<std::uint8_t> red{0xFF, 0x00, 0x00, 0xFF};
  const auto file = png::encode_rgba(1, 1, red);
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->size(), 73u);
  const std::vector<std::uint8_t> sig{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(std::equal(sig.begin(), sig.end(), file->begin()));
  const auto chunks = chunks_of(*file);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[0].data, (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
  const std::vector<std::uint8_t> raw{0x00, 0xFF, 0x00, 0x00, 0xFF};
  const std::uint32_t adler = png::adler32(raw);
  std::vector<std::uint8_t> stream{0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF};
  stream.insert(stream.end(), raw.begin(), raw.end());
  for (int s = 24; s >= 0; s -= 8) stream.push_back(std::uint8_t(adler >> s));
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[1].data, stream);
  const std::vector<std::uint8_t> iend{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_TRUE(std::equal(iend.begin(), iend.end(), file->end() - 12));
}

TEST(Png, ChecksumsAndChunk) {
  EXPECT_EQ(png::crc32(std::vector<std::uint8_t>{'I', 'E', 'N', 'D'}), 0xAE426082u);
  EXPECT_EQ(png::adler32({}), 1u);
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(png::adler32(std::span(reinterpret_cast<const std::uint8_t*>(wiki.data()), wiki.size())),
            0x11E60398u);
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(png::chunk(out, "IDATX", {}));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(png::chunk(out, "tEXt", std::vector<std::uint8_t>{'a'}));
  EXPECT_EQ(out.size(), 13u);
  // Adler-32 over more than 5,552 bytes of 0xFF matches zlib.
  std::vector<std::uint8_t> ff(100000, 0xFF);
  EXPECT_EQ(png::adler32(ff), ::adler32(1, ff.data(), uInt(ff.size())));
  EXPECT_EQ(png::crc32(ff), ::crc32(0, ff.data(), uInt(ff.size())));
}

TEST(Png, ChecksumsMatchZlibAtEveryLengthAndAlignment) {
  // The checksums take 16, 32 and 64 bytes a step where the processor allows
  // it, with a byte-wise tail: lengths around each step and block size, at
  // every start offset within 16 bytes, over varied and over constant bytes.
  std::vector<std::uint8_t> bytes(20000);
  std::uint32_t seed = 12345;
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = std::uint8_t(seed >> 23);
  }
  const std::vector<std::uint8_t> ones(20000, 0xFF);
  const std::size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 79, 80, 127, 128, 129,
                                 5535, 5536, 5537, 5551, 5552, 5553, 11104, 11105, 19983};
  const std::vector<std::uint8_t>* const sets[] = {&bytes, &ones};
  for (const auto* data : sets) {
    for (const std::size_t len : lengths) {
      for (std::size_t offset = 0; offset < 16; ++offset) {
        const std::span<const std::uint8_t> s(data->data() + offset, len);
        ASSERT_EQ(png::crc32(s), ::crc32(0, s.data(), uInt(len))) << len << " at " << offset;
        ASSERT_EQ(png::adler32(s), ::adler32(1, s.data(), uInt(len))) << len << " at " << offset;
      }
    }
  }
}

TEST(Png, Refusals) {
  const std::vector<std::uint8_t> four(4, 0);
  EXPECT_EQ(png::encode_rgba(2, 1, four).error(), png::PngError::SizeMismatch);
  EXPECT_EQ(png::encode_rgba(1, 0, {}).error(), png::PngError::EmptyImage);
  EXPECT_EQ(png::encode_rgba(0, 5, {}).error(), png::PngError::EmptyImage);
  // 2^31 x 0 would be "empty"; a side above 2^31 - 1 is refused before any work.
  EXPECT_FALSE(png::encode_rgba(0x80000000u, 1, {}).has_value());
}

TEST(Png, StoredBlockBoundaries) {
  // 64 x 255: R = 255 * 257 = 65,535 bytes, one block flagged last.
  const auto px1 = pattern(64, 255);
  const auto f1 = png::encode_rgba(64, 255, px1);
  ASSERT_TRUE(f1.has_value());
  const auto s1 = idat_stream(chunks_of(*f1));
  ASSERT_EQ(s1.size(), 2 + 5 + 65535 + 4u);
  EXPECT_EQ(s1[2], 0x01);
  EXPECT_EQ(s1[3], 0xFF);
  EXPECT_EQ(s1[4], 0xFF);
  // 64 x 256: R = 65,792: a full first block (not last) and a last block of 257.
  const auto px2 = pattern(64, 256);
  const auto f2 = png::encode_rgba(64, 256, px2);
  ASSERT_TRUE(f2.has_value());
  const auto s2 = idat_stream(chunks_of(*f2));
  ASSERT_EQ(s2.size(), 2 + 5 + 65535 + 5 + 257 + 4u);
  EXPECT_EQ(s2[2], 0x00);
  const std::size_t b2 = 2 + 5 + 65535;
  EXPECT_EQ(s2[b2], 0x01);
  EXPECT_EQ(s2[b2 + 1] | (s2[b2 + 2] << 8), 257);
  EXPECT_EQ(s2[b2 + 3] | (s2[b2 + 4] << 8), 257 ^ 0xFFFF);
}

// The sink form hands over encode_rgba's exact bytes, in pieces of bounded
// size once the file is large; a refusing sink fails the write and is not
// called again; a bad frame fails before the sink hears anything.
TEST(Png, SinkGetsTheSameBytesInPieces) {
  for (const auto& [w, h] : {std::pair{1u, 1u}, {64u, 256u}, {700u, 300u}}) {
    const auto px = pattern(w, h);
    const auto whole = png::encode_rgba(w, h, px);
    ASSERT_TRUE(whole.has_value());
    std::vector<std::uint8_t> got;
    std::size_t pieces = 0;
    std::size_t largest = 0;
    const auto done = png::write_rgba(w, h, px, [&](std::span<const std::uint8_t> b) {
      got.insert(got.end(), b.begin(), b.end());
      ++pieces;
      largest = std::max(largest, b.size());
      return true;
    });
    ASSERT_TRUE(done.has_value()) << w << "x" << h;
    EXPECT_EQ(got, *whole) << w << "x" << h;
    if (whole->size() > 1024 * 1024) {
      EXPECT_GT(pieces, 2u);
      EXPECT_LT(largest, 512u * 1024u);
    }
  }
  const auto px = pattern(700, 300);
  int calls = 0;
  const auto refused = png::write_rgba(700, 300, px, [&](std::span<const std::uint8_t>) {
    ++calls;
    return false;
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), png::PngError::WriteFailed);
  EXPECT_EQ(calls, 1);
  const std::vector<std::uint8_t> four(4, 0);
  const auto bad = png::write_rgba(2, 1, four, [&](std::span<const std::uint8_t>) {
    ++calls;
    return true;
  });
  EXPECT_EQ(bad.error(), png::PngError::SizeMismatch);
  EXPECT_EQ(calls, 1);
}

struct RoundTrip {
  std::uint32_t w, h;
  std::size_t max_idat;
};

class PngRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PngRoundTrip, DecodersSeeTheExactFrame) {
  const RoundTrip c = GetParam();
  const auto pixels = pattern(c.w, c.h);
  const auto file = png::encode_rgba_split(c.w, c.h, pixels, c.max_idat);
  ASSERT_TRUE(file.has_value());
  const auto chunks = chunks_of(*file);
  std::size_t idats = 0;
  for (const Chunk& ch : chunks) {
    if (ch.type == "IDAT") {
      ++idats;
      EXPECT_LE(ch.data.size(), c.max_idat);
    }
  }
  const std::uint64_t raw = std::uint64_t(c.h) * (1 + 4ull * c.w);
  const std::uint64_t stream = 2 + raw + 5 * std::max<std::uint64_t>(1, (raw + 65534) / 65535) + 4;
  EXPECT_EQ(idats, (stream + c.max_idat - 1) / c.max_idat);
  // zlib inflates the joined IDAT data to the filtered rows.
  const auto z = idat_stream(chunks);
  std::vector<std::uint8_t> inflated(raw + 16);
  uLongf out_len = uLongf(inflated.size());
  ASSERT_EQ(::uncompress(inflated.data(), &out_len, z.data(), uLong(z.size())), Z_OK);
  ASSERT_EQ(out_len, raw);
  for (std::uint32_t y = 0; y < c.h; ++y) {
    const std::size_t row = std::size_t(y) * (1 + 4 * c.w);
    ASSERT_EQ(inflated[row], 0);
    ASSERT_TRUE(std::equal(pixels.begin() + std::size_t(y) * c.w * 4,
                           pixels.begin() + std::size_t(y + 1) * c.w * 4, inflated.begin() + row + 1));
  }
  // libpng decodes it back to exactly the input.
  const auto decoded = decode_png(*file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, c.w);
  EXPECT_EQ(decoded->height, c.h);
  EXPECT_EQ(decoded->rgba, pixels);
  bool ran = false;
  EXPECT_TRUE(pngcheck_accepts(*file, ran));
  if (!ran) GTEST_LOG_(INFO) << "pngcheck not installed; check skipped";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngRoundTrip,
                         ::testing::Values(RoundTrip{1, 1, png::MAX_CHUNK_DATA},
                                           RoundTrip{64, 255, png::MAX_CHUNK_DATA},
                                           RoundTrip{300, 200, png::MAX_CHUNK_DATA},
                                           RoundTrip{7, 3, 1},        // one byte per IDAT
                                           RoundTrip{300, 200, 4096},  // chunks cut inside blocks
                                           RoundTrip{20000, 1, 65540}));

namespace {

// A page-like frame: white, with bands of colour and a strip of noise.
std::vector<std::uint8_t> page_like(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> v(std::size_t(w) * h * 4, 255);
  const auto noise = pattern(w, 8);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &v[(std::size_t(y) * w + x) * 4];
      if (y % 100 < 20 && x < w / 2) {
        p[0] = 20, p[1] = 60, p[2] = std::uint8_t(y / 100 * 9);
      } else if (y >= 40 && y < 48) {
        std::copy_n(&noise[(std::size_t(y - 40) * w + x) * 4], 4, p);
      }
    }
  }
  return v;
}

}  // namespace

// The deflated form: libpng and pngcheck read back exactly the frame, a sink
// gets the same bytes, the stream comes in IDAT chunks of at most 256 KB, a
// page-like frame shrinks to a small part of its stored size, and bad frames
// are refused as by the stored form.
TEST(Png, DeflatedFilesDecodeToTheFrame) {
  struct Case {
    std::uint32_t w, h;
    bool page;
  };
  for (const Case& c : {Case{1, 1, false}, Case{300, 200, false}, Case{700, 500, false}, Case{1000, 2000, true}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto px = c.page ? page_like(c.w, c.h) : pattern(c.w, c.h);
    const auto file = png::encode_rgba_deflated(c.w, c.h, px);
    ASSERT_TRUE(file.has_value());
    for (const Chunk& ch : chunks_of(*file)) {
      if (ch.type == "IDAT") EXPECT_LE(ch.data.size(), 256u * 1024u);
    }
    const auto decoded = decode_png(*file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, c.w);
    EXPECT_EQ(decoded->height, c.h);
    EXPECT_TRUE(decoded->rgba == px);
    bool ran = false;
    EXPECT_TRUE(pngcheck_accepts(*file, ran));
    std::vector<std::uint8_t> got;
    const auto done = png::write_rgba_deflated(c.w, c.h, px, [&](std::span<const std::uint8_t> b) {
      got.insert(got.end(), b.begin(), b.end());
      return true;
    });
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(got == *file);
    // 8 MB stored; the noise strip alone is 32 KB.
    if (c.page) EXPECT_LT(file->size(), 100u * 1024u);
  }
  const std::vector<std::uint8_t> four(4, 0);
  EXPECT_EQ(png::encode_rgba_deflated(2, 1, four).error(), png::PngError::SizeMismatch);
  EXPECT_EQ(png::encode_rgba_deflated(0, 0, {}).error(), png::PngError::EmptyImage);
  int calls = 0;
  const auto refused = png::write_rgba_deflated(700, 500, pattern(700, 500), [&](std::span<const std::uint8_t>) {
    ++calls;
    return false;
  });
  EXPECT_EQ(refused.error(), png::PngError::WriteFailed);
  EXPECT_EQ(calls, 1);
}

// Rows put a band at a time make the same file as the whole frame; rows
// beyond the height, a partial row and a finish with rows missing are refused.
TEST(Png, DeflatedWriterTakesBandsOfRows) {
  const std::uint32_t w = 50, h = 37;
  const auto px = page_like(w, h);
  const auto whole = png::encode_rgba_deflated(w, h, px);
  ASSERT_TRUE(whole.has_value());
  for (std::uint32_t band : {1u, 8u, 37u}) {
    auto writer = png::DeflatedWriter::begin(w, h, nullptr);
    ASSERT_TRUE(writer.has_value());
    for (std::uint32_t y = 0; y < h; y += band) {
      const std::size_t rows = std::min(band, h - y);
      ASSERT_TRUE(writer->put_rows(std::span(px).subspan(std::size_t(y) * w * 4, rows * w * 4)).has_value());
    }
    const auto file = writer->finish();
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(*file == *whole) << band;
  }
  auto writer = png::DeflatedWriter::begin(w, 2, nullptr);
  ASSERT_TRUE(writer.has_value());
  EXPECT_EQ(writer->put_rows(std::span(px).first(3 * w * 4)).error(), png::PngError::SizeMismatch);
  EXPECT_EQ(writer->put_rows(std::span(px).first(w * 4 + 4)).error(), png::PngError::SizeMismatch);
  ASSERT_TRUE(writer->put_rows(std::span(px).first(w * 4)).has_value());
  EXPECT_EQ(writer->finish().error(), png::PngError::SizeMismatch);
  EXPECT_EQ(png::DeflatedWriter::begin(0, 5, nullptr).error(), png::PngError::EmptyImage);
}
