#pragma once
// WOFF 2.0 back to a plain sfnt font: one Brotli block holding every table, and
// the glyf/loca transform reversed. No hmtx transform, no collections.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace core_media::woff2 {

// Cap on the sum of the directory's table lengths (as stored, and as declared
// for the output font), refused before any decompression; the Brotli output may
// not pass the stored sum, nor a rebuilt glyf table its declared length.
inline constexpr std::uint64_t MAX_DIRECTORY_TOTAL = std::uint64_t{256} << 20;

// A read cursor over borrowed bytes; reads advance only on success.
class Stream {
 public:
  explicit Stream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::expected<std::uint16_t, std::string> u16();
  std::expected<std::uint8_t, std::string> byte();
  std::expected<std::uint16_t, std::string> n255();  // 255UInt16
  std::expected<std::span<const std::uint8_t>, std::string> take(std::size_t n);
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

struct Point {
  std::int32_t dx = 0;  // relative to the previous point (the first to 0,0)
  std::int32_t dy = 0;
  bool on_curve = false;
};

struct GlyfLoca {
  std::vector<std::uint8_t> glyf;
  std::vector<std::uint8_t> loca;
};

std::expected<std::vector<std::uint8_t>, std::string> woff2_to_sfnt(std::span<const std::uint8_t> bytes);
// One UIntBase128 at `pos`, which advances past it.
std::expected<std::uint32_t, std::string> read_base128(std::span<const std::uint8_t> bytes, std::size_t& pos);
// Fails once the rebuilt glyf passes `max_glyf` bytes.
std::expected<GlyfLoca, std::string> reconstruct_glyf(std::span<const std::uint8_t> table,
                                                      std::size_t max_glyf = SIZE_MAX);
// One point's deltas from its flag byte and the glyph stream.
std::expected<std::pair<std::int32_t, std::int32_t>, std::string> decode_triplet(std::uint8_t flag, Stream& glyphs);
// Appends a TrueType simple glyph; `bbox` holds 8 explicit box bytes or is empty.
void emit_simple_glyph(std::vector<std::uint8_t>& glyf, const std::vector<std::uint16_t>& end_points,
                       const std::vector<Point>& points, std::span<const std::uint8_t> instructions,
                       std::span<const std::uint8_t> bbox);

}  // namespace core_media::woff2
