// PNG decoder: chunk walk, inflate of the joined IDAT data, unfiltering and
// conversion to RGBA (W3C PNG, third edition, sections 5, 9 and 11).
#include "core_media/png.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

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

// Samples per pixel of each colour type (0 grey, 2 RGB, 3 palette, 4 grey and
// alpha, 6 RGBA).
unsigned channels_of(std::uint8_t color_type) {
  switch (color_type) {
    case 0:
    case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    default: return 4;
  }
}

// The bit depths each colour type allows (PNG 11.2.2, table 11.1).
bool depth_allowed(std::uint8_t color_type, std::uint8_t depth) {
  switch (color_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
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

// Removes the scanline filters of one (sub-)image in place; each row keeps its
// filter-type byte in front of it. `bpp` is the filters' byte step: the bytes
// of one pixel, at least one.
std::expected<void, std::string> unfilter(std::uint8_t* raw, std::size_t stride, std::size_t height,
                                          std::size_t bpp) {
  const std::size_t row_bytes = stride + 1;
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = raw + y * row_bytes + 1;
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

// How the samples of a row become RGBA: the bit depth, the colour type, the
// palette and the transparency of the image.
struct RowFormat {
  const Chunks& c;
  unsigned channels;
  // The colour key of tRNS for grey (one sample) and RGB (three) images, in
  // the image's own sample depth; absent when there is none.
  std::optional<std::array<unsigned, 3>> key;

  explicit RowFormat(const Chunks& chunks) : c(chunks), channels(channels_of(chunks.color_type)) {
    const auto& t = c.transparency;
    auto be16 = [&t](std::size_t i) { return static_cast<unsigned>(t[i] << 8 | t[i + 1]); };
    if (c.color_type == 0 && t.size() >= 2) key = std::array<unsigned, 3>{be16(0), 0, 0};
    if (c.color_type == 2 && t.size() >= 6) key = std::array<unsigned, 3>{be16(0), be16(2), be16(4)};
  }

  // Sample `i` of a row (pixel * channels + channel) at its own depth.
  unsigned sample(const std::uint8_t* row, std::size_t i) const {
    switch (c.bit_depth) {
      case 8: return row[i];
      case 16: return static_cast<unsigned>(row[2 * i] << 8 | row[2 * i + 1]);
      default: {
        const std::size_t bit = i * c.bit_depth;
        const unsigned shift = 8u - c.bit_depth - static_cast<unsigned>(bit % 8);
        return (row[bit / 8] >> shift) & ((1u << c.bit_depth) - 1u);
      }
    }
  }

  // A sample as eight bits: 16-bit samples keep their high byte (as browsers
  // reduce them), grey levels below 8 bits are scaled to 0..255.
  std::uint8_t eight(unsigned v) const {
    if (c.bit_depth == 16) return static_cast<std::uint8_t>(v >> 8);
    if (c.bit_depth < 8) return static_cast<std::uint8_t>(v * 255u / ((1u << c.bit_depth) - 1u));
    return static_cast<std::uint8_t>(v);
  }

  // Writes `count` pixels of `row` to `out`, `step` output pixels apart.
  void to_rgba(const std::uint8_t* row, std::size_t count, std::uint8_t* out, std::size_t step) const {
    const std::size_t advance = step * 4;
    if (c.bit_depth == 8 && !key) {
      // The common case, without the per-sample dispatch.
      for (std::size_t x = 0; x < count; ++x, out += advance) {
        const std::uint8_t* p = row + x * channels;
        switch (c.color_type) {
          case 0: out[0] = out[1] = out[2] = p[0]; out[3] = 255; break;
          case 2: out[0] = p[0]; out[1] = p[1]; out[2] = p[2]; out[3] = 255; break;
          case 3: palette_entry(p[0], out); break;
          case 4: out[0] = out[1] = out[2] = p[0]; out[3] = p[1]; break;
          default: std::copy_n(p, 4, out); break;
        }
      }
      return;
    }
    for (std::size_t x = 0; x < count; ++x, out += advance) {
      const std::size_t i = x * channels;
      switch (c.color_type) {
        case 0: {
          const unsigned g = sample(row, i);
          out[0] = out[1] = out[2] = eight(g);
          out[3] = key && g == (*key)[0] ? 0 : 255;
          break;
        }
        case 2: {
          const unsigned r = sample(row, i), g = sample(row, i + 1), b = sample(row, i + 2);
          out[0] = eight(r);
          out[1] = eight(g);
          out[2] = eight(b);
          out[3] = key && r == (*key)[0] && g == (*key)[1] && b == (*key)[2] ? 0 : 255;
          break;
        }
        case 3: palette_entry(sample(row, i), out); break;
        case 4:
          out[0] = out[1] = out[2] = eight(sample(row, i));
          out[3] = eight(sample(row, i + 1));
          break;
        default:
          for (unsigned k = 0; k < 4; ++k) out[k] = eight(sample(row, i + k));
          break;
      }
    }
  }

  // A palette index as RGBA; an index past the palette is opaque black.
  void palette_entry(unsigned index, std::uint8_t* out) const {
    const std::array<std::uint8_t, 3> colour =
        index < c.palette.size() ? c.palette[index] : std::array<std::uint8_t, 3>{0, 0, 0};
    out[0] = colour[0];
    out[1] = colour[1];
    out[2] = colour[2];
    out[3] = index < c.transparency.size() ? c.transparency[index] : 255;
  }
};

// One sub-image of the pixel data: the whole image, or one of Adam7's seven
// passes (PNG 8.2), which takes every `dx`-th pixel from column `x0` of every
// `dy`-th row from row `y0`.
struct Pass {
  std::size_t x0, y0, dx, dy;
  std::size_t width(std::size_t w) const { return w > x0 ? (w - x0 + dx - 1) / dx : 0; }
  std::size_t height(std::size_t h) const { return h > y0 ? (h - y0 + dy - 1) / dy : 0; }
};

constexpr std::array<Pass, 7> ADAM7 = {{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
constexpr std::array<Pass, 1> WHOLE = {{{0, 0, 1, 1}}};

// Bytes of one filtered row of `width` pixels (without its filter byte).
std::size_t stride_of(const Chunks& c, std::size_t width) {
  return (width * channels_of(c.color_type) * c.bit_depth + 7) / 8;
}

// The bytes the inflated data must hold: every pass's rows with their filter
// bytes (a pass without pixels has no rows).
std::size_t needed_bytes(const Chunks& c, std::span<const Pass> passes) {
  std::size_t total = 0;
  for (const Pass& p : passes) {
    const std::size_t w = p.width(c.width), h = p.height(c.height);
    if (w > 0 && h > 0) total += (stride_of(c, w) + 1) * h;
  }
  return total;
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
  if (c.color_type > 6 || c.color_type == 1 || c.color_type == 5) {
    return std::unexpected("unsupported color type " + std::to_string(c.color_type));
  }
  if (!depth_allowed(c.color_type, c.bit_depth)) {
    return std::unexpected("unsupported bit depth " + std::to_string(c.bit_depth));
  }
  if (c.interlace > 1) return std::unexpected("unknown interlace method " + std::to_string(c.interlace));
  if (auto refused = detail::oversized("PNG ", c.width, c.height)) return std::unexpected(*refused);
  const std::span<const Pass> passes = c.interlace == 1 ? std::span<const Pass>(ADAM7) : std::span<const Pass>(WHOLE);
  const std::size_t needed = needed_bytes(c, passes);
  // Inflating stops at the bytes the rows need: surplus data is never produced.
  auto raw = inflate::zlib_decompress(c.image_data, needed, inflate::Limit::Stop);
  if (!raw) return std::unexpected(raw.error());
  if (raw->size() < needed) return std::unexpected("short pixel data: " + std::to_string(raw->size()) + " < " + std::to_string(needed));
  // Filters step by whole pixels, or by one byte when a pixel is smaller.
  const std::size_t bpp = std::max<std::size_t>(1, channels_of(c.color_type) * c.bit_depth / 8);
  const RowFormat format(c);
  std::vector<std::uint8_t> rgba(std::size_t{c.width} * c.height * 4);
  std::uint8_t* data = raw->data();
  for (const Pass& p : passes) {
    const std::size_t w = p.width(c.width), h = p.height(c.height);
    if (w == 0 || h == 0) continue;
    const std::size_t stride = stride_of(c, w);
    auto unfiltered = unfilter(data, stride, h, bpp);
    if (!unfiltered) return std::unexpected(unfiltered.error());
    for (std::size_t y = 0; y < h; ++y) {
      std::uint8_t* out = rgba.data() + ((p.y0 + y * p.dy) * c.width + p.x0) * 4;
      format.to_rgba(data + y * (stride + 1) + 1, w, out, p.dx);
    }
    data += (stride + 1) * h;
  }
  return DecodedImage{
      .rgba = std::move(rgba), .width = c.width, .height = c.height, .natural_width = c.width, .natural_height = c.height};
}

}  // namespace core_media::png
