// Content keys, the band tile cache, frame-onto-frame copies and layers.
#include "core_paint/layers.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace core_paint::layers {

namespace {

// SipHash-1-3 with a 128-bit key, 64-bit output, fed as a byte stream.
class SipHasher13 final : public TextSink {
 public:
  // The key halves are mixed into the four state words here, so a hasher serves one stream:
  // finish() alters that state and does not restore it.
  SipHasher13(std::uint64_t k0, std::uint64_t k1)
      : v0_(0x736f6d6570736575ULL ^ k0),
        v1_(0x646f72616e646f6dULL ^ k1),
        v2_(0x6c7967656e657261ULL ^ k0),
        v3_(0x7465646279746573ULL ^ k1) {}

  void put(std::string_view bytes) override {
    write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  // Splitting the input differently does not change the hash, because up to seven leftover bytes
  // wait in tail_ for the next call. After 3 bytes, a write of 7 uses 5 to complete a block and
  // keeps 2.
  void write(const std::uint8_t* p, std::size_t n) {
    len_ += n;
    if (tail_len_) {
      while (n && tail_len_ < 8) {
        tail_ |= std::uint64_t(*p++) << (8 * tail_len_++);
        --n;
      }
      // The input ran out before the block filled, so it stays pending.
      if (tail_len_ < 8) return;
      block(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
    while (n >= 8) {
      std::uint64_t m;
      std::memcpy(&m, p, 8);  // little-endian host
      block(m);
      p += 8;
      n -= 8;
    }
    while (n--) tail_ |= std::uint64_t(*p++) << (8 * tail_len_++);
  }

  std::uint64_t finish() {
    // The tail holds at most seven bytes here, which leaves the top byte free for the low eight
    // bits of the total length.
    const std::uint64_t b = (std::uint64_t(len_) << 56) | tail_;
    v3_ ^= b;
    round();
    v0_ ^= b;
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  // b must stay within 1 to 63, since shifting a 64-bit value by 64 is undefined.
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void block(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t tail_len_ = 0;
  std::uint64_t len_ = 0;
};

// Casting a float outside the target range is undefined, hence the clamps. The negated test also
// sends NaN to 0, and the upper literal rounds to 2^32 as a float, so whatever passes it fits.
std::uint32_t sat_u32(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Halves round away from zero and NaN gives 0. Both limits are plus or minus 2^63 as floats,
// tested before the cast because 2^63 itself does not fit.
std::int64_t round_i64(float v) {
  if (!(v == v)) return 0;
  const float r = std::round(v);
  if (r >= 9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

// The item count goes in first, as eight bytes in fixed order, and a 0xFF byte closes each item.
// Without that byte, text moving from the end of one item to the start of the next would leave the
// stream unchanged.
std::uint64_t content_key(std::span<const DisplayItem> items) {
  SipHasher13 h(0, 0);
  std::uint8_t count[8];
  const std::uint64_t n = items.size();
  for (int i = 0; i < 8; ++i) count[i] = std::uint8_t(n >> (8 * i));
  h.write(count, 8);
  const std::uint8_t end = 0xFF;
  for (const DisplayItem& item : items) {
    write_item_text(h, item);
    h.write(&end, 1);
  }
  return h.finish();
}

std::uint64_t list_key(std::span<const DisplayItem> items) { return content_key(items); }

// Draws src with its top left corner at (x, y) of dst, clipped to dst. The source colours are not
// premultiplied: each is weighted by its alpha times the opacity. If either frame is inconsistent,
// dst is left as it was.
void blit(Framebuffer& dst, const Framebuffer& src, std::int64_t x, std::int64_t y, bool opaque,
          float opacity) {
  if (!dst.consistent() || !src.consistent()) return;
  const std::int64_t dw = dst.width;
  const std::int64_t dh = dst.height;
  const std::int64_t sw = src.width;
  const std::int64_t sh = src.height;
  // Nothing overlaps unless x < dw, x + sw > 0 (likewise y); checking the
  // first before forming the sum keeps the arithmetic in range.
  if (x >= dw || y >= dh || x <= -sw || y <= -sh) return;
  // These are half-open ranges in source coordinates. With x = -3, a source 10 wide and a
  // destination 5 wide, c0 is 3 and c1 is 8, so source columns 3 to 7 land on columns 0 to 4.
  const std::int64_t c0 = std::max<std::int64_t>(x, 0) - x;
  const std::int64_t c1 = std::min<std::int64_t>(dw, x + sw) - x;
  const std::int64_t r0 = std::max<std::int64_t>(y, 0) - y;
  const std::int64_t r1 = std::min<std::int64_t>(dh, y + sh) - y;
  if (c1 <= c0 || r1 <= r0) return;
  const float clamped = opacity < 0.0f ? 0.0f : (opacity > 1.0f ? 1.0f : opacity);
  // Opacity as a fixed-point factor where 65536 means 1. A NaN passes both clamps and becomes 0 in
  // sat_u32, so nothing is blended.
  const std::uint32_t q = sat_u32(std::floor(clamped * 65536.0f + 0.5f));
  // Whole rows are copied, alpha included, without looking at the source alpha, so the caller must
  // pass opaque only when replacing the destination is right.
  if (opaque && opacity >= 1.0f) {
    for (std::int64_t r = r0; r < r1; ++r) {
      const std::uint8_t* s = src.pixels.data() + (std::size_t(c0) + std::size_t(r) * sw) * 4;
      std::uint8_t* d = dst.pixels.data() + (std::size_t(x + c0) + std::size_t(y + r) * dw) * 4;
      std::memcpy(d, s, std::size_t(c1 - c0) * 4);
    }
    return;
  }
  for (std::int64_t r = r0; r < r1; ++r) {
    for (std::int64_t c = c0; c < c1; ++c) {
      const std::uint8_t* s = src.pixels.data() + (std::size_t(c) + std::size_t(r) * sw) * 4;
      std::uint8_t* d = dst.pixels.data() + (std::size_t(x + c) + std::size_t(y + r) * dw) * 4;
      // Adding 127 before dividing by 255 rounds to nearest, and the largest sum, 65536 * 255 +
      // 127, fits 32 bits. A k up to 254 means weight 0. Full opacity with alpha 128 gives w =
      // 32897, and colour 200 over 100 then yields 150.
      const std::uint32_t k = q * s[3] + 127;
      if (k <= 254) continue;
      const std::uint32_t w = k / 255u;
      const std::uint32_t u = 65536u - w;
      for (int i = 0; i < 3; ++i) d[i] = std::uint8_t((w * s[i] + u * d[i] + 32768u) >> 16);
      d[3] = std::uint8_t((u * d[3] + w * 255u + 32768u) >> 16);
    }
  }
}

Layer Layer::from_raster(Framebuffer frame, std::int64_t x, std::int64_t y) {
  Layer l;
  l.content = std::move(frame);
  l.x = x;
  l.y = y;
  return l;
}

// A band height of zero becomes 1 because visible_bands divides by it.
TileCache::TileCache(std::uint32_t width, std::uint32_t height, std::uint32_t band_height)
    : band_height_(band_height == 0 ? 1 : band_height), width_(width), height_(height) {}

// Both ends of the range are inclusive. With bands of 256 rows, a viewport of 600 and scroll 300,
// rows 300 to 899 give bands 1 to 3 on a tall enough page.
BandRange TileCache::visible_bands(std::uint32_t viewport_height, float scroll_y) const {
  const std::uint64_t b = band_height_;
  const std::uint64_t top = sat_u32(scroll_y);
  const std::uint64_t bottom = viewport_height == 0 ? top : top + viewport_height - 1;
  BandRange out;
  out.first = std::uint32_t(top / b);
  const std::uint64_t page_last = (height_ == 0 ? 0 : std::uint64_t(height_) - 1) / b;
  std::uint64_t last = std::min<std::uint64_t>(page_last, bottom / b);
  // Scrolled past the page end, the range still holds one band, so first never exceeds last.
  if (last < out.first) last = out.first;
  out.last = std::uint32_t(last);
  return out;
}

// Paints the visible bands that are not cached, then assembles them into a new frame. Reuse
// depends on the key alone: items and fonts are not compared, so the caller must change the key
// when the painted result would differ.
Framebuffer TileCache::band(std::span<const DisplayItem> items, std::uint64_t key,
                            std::uint32_t viewport_height, float scroll_y, raster::Fonts fonts) {
  if (key != key_) {
    tiles_.clear();
    key_ = key;
  }
  const std::uint32_t rows = viewport_height == 0 ? 1 : viewport_height;
  Framebuffer out(width_, rows);
  // A refused (over-size) frame: nothing can be shown, so nothing is painted.
  if (!Framebuffer::fits(width_, rows)) return out;
  const BandRange range = visible_bands(viewport_height, scroll_y);
  const std::uint64_t b = band_height_;
  for (std::uint64_t i = range.first; i <= range.last; ++i) {
    if (tiles_.count(std::uint32_t(i))) continue;
    const std::uint64_t top = i * b;
    // The last band is cut at the page end: a page of 1000 rows with bands of 256 gives band 3 a
    // height of 232. A band beyond the end gets one row, which also keeps the unsigned subtraction
    // from wrapping.
    std::uint64_t h = top >= height_ ? 1 : std::min<std::uint64_t>(b, height_ - top);
    tiles_.emplace(std::uint32_t(i),
                   raster::rasterize_band(items, width_, std::uint32_t(h), fonts, float(top)));
  }
  if (!tiles_.empty()) {
    const std::int64_t sy = round_i64(scroll_y);
    for (std::uint64_t i = range.first; i <= range.last; ++i) {
      auto it = tiles_.find(std::uint32_t(i));
      if (it == tiles_.end()) continue;
      const std::int64_t ty = std::int64_t(i * b);
      // ty - sy without overflow: a saturated scroll places the tile far away.
      const std::int64_t at =
          (sy < 0 && ty > std::numeric_limits<std::int64_t>::max() + sy)
              ? std::numeric_limits<std::int64_t>::max()
              : ty - sy;
      blit(out, it->second, 0, at, true, 1.0f);
    }
  }
  return out;
}

// Drops tiles more than margin bands away from the visible range: with bands 4 to 6 visible and
// margin 2, bands 2 to 8 stay. The test adds in 64 bits instead of subtracting, so it cannot wrap
// near band 0.
void TileCache::evict(std::uint32_t viewport_height, std::uint32_t margin, float scroll_y) {
  const BandRange range = visible_bands(viewport_height, scroll_y);
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    const std::uint64_t i = it->first;
    if (i + margin < range.first || std::uint64_t(range.last) + margin < i) {
      it = tiles_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace core_paint::layers
