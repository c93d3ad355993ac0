// PNG decoder: chunk walk, inflate of the joined IDAT data, unfiltering and
// conversion to RGBA (W3C PNG, third edition, sections 5, 9 and 11).
#include "core_media/png.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core_media/inflate.h"
#include "image_internal.h"
#include "big_endian.h"

namespace core_media::png {
namespace {

struct Chunks {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t color_type = 0;
  std::uint8_t interlace = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::vector<std::uint8_t> transparency;
  std::vector<std::uint8_t> image_data;
};

bool type_is(const std::uint8_t* type, const char* name) { return std::equal(type, type + 4, name); }

std::expected<Chunks, std::string> walk_chunks(std::span<const std::uint8_t> bytes) {
  Chunks c;
  std::size_t pos = 8;
  while (bytes.size() - pos >= 8) {
    const std::uint64_t length = detail::read_be32(&bytes[pos]);
    const std::uint8_t* type = &bytes[pos + 4];
    const std::size_t data = pos + 8;
    if (length + 4 > bytes.size() - data) return std::unexpected("chunk exceeds file");
    const std::uint8_t* d = &bytes[data];
    if (type_is(type, "IHDR")) {
      // A shorter IHDR would be read past its end.
      if (length < 13) return std::unexpected("IHDR chunk too short");
      c.width = detail::read_be32(d);
      c.height = detail::read_be32(d + 4);
      c.bit_depth = d[8];
      c.color_type = d[9];
      c.interlace = d[12];
    } else if (type_is(type, "PLTE")) {
      for (std::size_t i = 0; i + 3 <= length; i += 3) c.palette.push_back({d[i], d[i + 1], d[i + 2]});
    } else if (type_is(type, "tRNS")) {
      c.transparency.assign(d, d + length);
    } else if (type_is(type, "IDAT")) {
      c.image_data.insert(c.image_data.end(), d, d + length);
    } else if (type_is(type, "IEND")) {
      break;
    }
    pos = data + length + 4;  // DEPARTURE: CRCs (PNG 5.3) are not checked
  }
  return c;
}

std::size_t bytes_per_pixel(std::uint8_t color_type) {
  switch (color_type) {
    case 0:
    case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    default: return 4;
  }
}

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Removes the scanline filters in place; each row keeps its filter-type byte in
// front of it.
std::expected<void, std::string> unfilter(std::vector<std::uint8_t>& raw, std::size_t stride, std::size_t height,
                                          std::size_t bpp) {
  const std::size_t row_bytes = stride + 1;
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = raw.data() + y * row_bytes + 1;
    const std::uint8_t filter = row[-1];
    const std::uint8_t* up = y > 0 ? row - row_bytes : nullptr;
    switch (filter) {
      case 0: break;
      case 1:
        for (std::size_t x = bpp; x < stride; ++x) row[x] = static_cast<std::uint8_t>(row[x] + row[x - bpp]);
        break;
      case 2:
        if (up) {
          for (std::size_t x = 0; x < stride; ++x) row[x] = static_cast<std::uint8_t>(row[x] + up[x]);
        }
        break;
      case 3:
        for (std::size_t x = 0; x < stride; ++x) {
          const int a = x >= bpp ? row[x - bpp] : 0;
          const int b = up ? up[x] : 0;
          row[x] = static_cast<std::uint8_t>(row[x] + ((a + b) >> 1));
        }
        break;
      case 4:
        for (std::size_t x = 0; x < stride; ++x) {
          const int a = x >= bpp ? row[x - bpp] : 0;
          const int b = up ? up[x] : 0;
          const int c = (up && x >= bpp) ? up[x - bpp] : 0;
          row[x] = static_cast<std::uint8_t>(row[x] + paeth(a, b, c));
        }
        break;
      default: return std::unexpected("unknown filter " + std::to_string(filter));
    }
  }
  return {};
}

// Applies `pixel(in, out)` to each of `count` pixels of `step` input bytes.
template <class Pixel>
void convert(const std::uint8_t* in, std::uint8_t* out, std::size_t count, std::size_t step, Pixel pixel) {
  for (std::size_t i = 0; i < count; ++i, in += step, out += 4) pixel(in, out);
}

void row_to_rgba(const Chunks& c, const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  switch (c.color_type) {
    case 0:
      convert(in, out, count, 1, [](const std::uint8_t* p, std::uint8_t* o) {
        o[0] = o[1] = o[2] = p[0];
        o[3] = 255;
      });
      break;
    case 2:
      convert(in, out, count, 3, [](const std::uint8_t* p, std::uint8_t* o) {
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        o[3] = 255;
      });
      break;
    case 3:
      convert(in, out, count, 1, [&c](const std::uint8_t* p, std::uint8_t* o) {
        const std::uint8_t index = p[0];
        const std::array<std::uint8_t, 3> colour =
            index < c.palette.size() ? c.palette[index] : std::array<std::uint8_t, 3>{0, 0, 0};
        o[0] = colour[0];
        o[1] = colour[1];
        o[2] = colour[2];
        o[3] = index < c.transparency.size() ? c.transparency[index] : 255;
      });
      break;
    case 4:
      convert(in, out, count, 2, [](const std::uint8_t* p, std::uint8_t* o) {
        o[0] = o[1] = o[2] = p[0];
        o[3] = p[1];
      });
      break;
    default: std::copy_n(in, count * 4, out); break;
  }
}

// One row of 1-, 2- or 4-bit samples (packed from the high bits of each
// byte) spread to one byte each: palette indices as they are, grey levels
// scaled to 0..255.
void unpack_row(const Chunks& c, const std::uint8_t* in, std::vector<std::uint8_t>& out) {
  const unsigned depth = c.bit_depth;
  const unsigned mask = (1u << depth) - 1u;
  const unsigned per_byte = 8u / depth;
  for (std::size_t x = 0; x < out.size(); ++x) {
    const unsigned shift = 8u - depth * static_cast<unsigned>(x % per_byte + 1);
    const unsigned v = (in[x / per_byte] >> shift) & mask;
    out[x] = static_cast<std::uint8_t>(c.color_type == 0 ? v * 255u / mask : v);
  }
}

// The unfiltered rows (each after its filter-type byte) as RGBA.
std::vector<std::uint8_t> to_rgba(const Chunks& c, const std::vector<std::uint8_t>& raw, std::size_t stride) {
  const std::size_t row_pixels = c.width;
  std::vector<std::uint8_t> rgba(row_pixels * c.height * 4);
  std::vector<std::uint8_t> samples(c.bit_depth < 8 ? row_pixels : 0);
  for (std::size_t y = 0; y < c.height; ++y) {
    const std::uint8_t* row = raw.data() + y * (stride + 1) + 1;
    if (c.bit_depth < 8) {
      unpack_row(c, row, samples);
      row = samples.data();
    }
    row_to_rgba(c, row, rgba.data() + y * row_pixels * 4, row_pixels);
  }
  return rgba;
}

}  // namespace

std::expected<DecodedImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() < 8 || !std::equal(SIGNATURE.begin(), SIGNATURE.end(), bytes.begin())) {
    return std::unexpected("not a PNG");
  }
  if (bytes.size() < 16) return std::unexpected("missing/zero IHDR");
  auto chunks = walk_chunks(bytes);
  if (!chunks) return std::unexpected(chunks.error());
  const Chunks& c = *chunks;
  if (c.width == 0 || c.height == 0) return std::unexpected("missing/zero IHDR");
  // 1, 2 and 4 bits serve palette and grey images (icon sprites are often 4-bit palettes).
  const bool packed = (c.bit_depth == 1 || c.bit_depth == 2 || c.bit_depth == 4) &&
                      (c.color_type == 0 || c.color_type == 3);
  if (c.bit_depth != 8 && !packed) return std::unexpected("unsupported bit depth " + std::to_string(c.bit_depth));
  if (c.interlace != 0) return std::unexpected("interlaced PNG not supported");
  if (c.color_type > 6 || c.color_type == 1 || c.color_type == 5) {
    return std::unexpected("unsupported color type " + std::to_string(c.color_type));
  }
  if (auto refused = detail::oversized("PNG ", c.width, c.height)) return std::unexpected(*refused);
  // Filters step by whole bytes: one for packed rows.
  const std::size_t bpp = bytes_per_pixel(c.color_type);
  const std::size_t stride = packed ? (std::size_t{c.width} * c.bit_depth + 7) / 8 : std::size_t{c.width} * bpp;
  const std::size_t needed = (stride + 1) * c.height;
  // Inflating stops at the bytes the rows need: surplus data is never produced.
  auto raw = inflate::zlib_decompress(c.image_data, needed, inflate::Limit::Stop);
  if (!raw) return std::unexpected(raw.error());
  if (raw->size() < needed) return std::unexpected("short pixel data: " + std::to_string(raw->size()) + " < " + std::to_string(needed));
  auto unfiltered = unfilter(*raw, stride, c.height, bpp);
  if (!unfiltered) return std::unexpected(unfiltered.error());
  return DecodedImage{.rgba = to_rgba(c, *raw, stride), .width = c.width, .height = c.height};
}

}  // namespace core_media::png
