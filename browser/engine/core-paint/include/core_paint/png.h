#pragma once
// PNG writer: RGBA frames to PNG files (colour type 6, 8 bits, no filtering),
// the image data stored uncompressed in a zlib stream of stored DEFLATE blocks.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace core_paint::png {

enum class PngError {
  SizeMismatch,  // the byte count is not width * 4 * height
  EmptyImage,    // width or height is 0 (PNG has no empty images)
  TooLarge,      // a side above 2^31 - 1
  WriteFailed,   // the sink refused bytes
};

// Largest data length of one chunk.
inline constexpr std::size_t MAX_CHUNK_DATA = 0x7FFFFFFF;

// The PNG file of width x height straight-alpha RGBA pixels, rows top-down.
std::expected<std::vector<std::uint8_t>, PngError> encode_rgba(std::uint32_t width,
                                                              std::uint32_t height,
                                                              std::span<const std::uint8_t> rgba);
// The same with a smaller IDAT chunk limit (for tests of the chunk split).
std::expected<std::vector<std::uint8_t>, PngError> encode_rgba_split(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
    std::size_t max_idat);

// Receives the file's bytes in order, a piece at a time; false stops the
// writing.
using Sink = std::function<bool(std::span<const std::uint8_t>)>;
// encode_rgba's bytes handed to `sink` in pieces of a few hundred kilobytes,
// never holding the whole file: for large frames written straight to a file.
std::expected<void, PngError> write_rgba(std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> rgba, const Sink& sink);

// The same files with the image data compressed by zlib (deflate level 6,
// rows unfiltered, IDAT chunks of at most DEFLATED_IDAT_MAX bytes): for pictures written to disk or sent over a wire,
// about a twentieth of the stored form for a page, at some tens of
// milliseconds per megapixel.
std::expected<std::vector<std::uint8_t>, PngError> encode_rgba_deflated(std::uint32_t width, std::uint32_t height,
                                                                       std::span<const std::uint8_t> rgba);
std::expected<void, PngError> write_rgba_deflated(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba, const Sink& sink);

// The deflated form written a band of rows at a time, for pictures too tall
// to hold whole: begin, put_rows until all `height` rows are in, finish. With
// a sink the file goes to it as it is made and finish returns nothing more;
// without one, finish returns the whole file.
inline constexpr std::size_t DEFLATED_IDAT_MAX = 256 * 1024;
class DeflatedWriter {
 public:
  static std::expected<DeflatedWriter, PngError> begin(std::uint32_t width, std::uint32_t height, Sink sink);
  // Whole rows of RGBA, no more than the rows still to come (else SizeMismatch).
  std::expected<void, PngError> put_rows(std::span<const std::uint8_t> rgba);
  // SizeMismatch when rows are missing.
  std::expected<std::vector<std::uint8_t>, PngError> finish();

  DeflatedWriter(DeflatedWriter&&) noexcept;
  DeflatedWriter& operator=(DeflatedWriter&&) noexcept;
  ~DeflatedWriter();

 private:
  struct State;
  explicit DeflatedWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Appends one chunk: length, type, data, CRC-32 of type and data. Returns
// false (and appends nothing) when the data is longer than MAX_CHUNK_DATA or
// the type is not 4 bytes.
bool chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

// The PNG CRC-32 and the zlib Adler-32 of some bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);
std::uint32_t adler32(std::span<const std::uint8_t> bytes);

}  // namespace core_paint::png
