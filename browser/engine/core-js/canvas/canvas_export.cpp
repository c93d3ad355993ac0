// The canvas pixels as image files: PNG through zlib, JPEG through libjpeg and
// WebP through libwebp. Each encoder is deterministic: one picture, one file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

#include "core_js/canvas/canvas_state.h"

namespace core_js::vm {

namespace {

// Most significant byte first, the order PNG uses for its integers: 300 is written as 00 00 01 2C.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
// checksum covers type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  // Taken after the length was written, so the checksum below leaves those four bytes out.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size != 0) out.insert(out.end(), data, data + size);
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

// Filters the rows, packs them into one zlib stream and wraps that in the signature and three
// chunks. Gives nothing when zlib fails.
std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t w, std::uint32_t h,
                                                     std::span<const std::uint8_t> rgba) {
  // Each row: filter byte 1 (Sub), which compresses flat areas well.
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> raw;
  raw.reserve((stride + 1) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = rgba.data() + y * stride;
    raw.push_back(1);
    // Each byte is stored minus the same channel of the pixel to its left, modulo 256; the first
    // pixel has no neighbour and stays as it is. 10 after 250 is stored as 16, and a reader gets
    // 250 + 16 = 266, that is 10, back.
    for (std::size_t i = 0; i < stride; ++i)
      raw.push_back(static_cast<std::uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0)));
  }
  // compressBound gives the worst case, so the output has room enough. compress2 then lowers
  // packed_size to the real length, which is why IDAT is given packed_size and not packed.size().
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return std::nullopt;
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Bytes 10 to 12 stay zero: deflate compression, the standard filter set and no interlacing.
  std::uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA
  put_chunk(out, "IHDR", header, sizeof header);
  put_chunk(out, "IDAT", packed.data(), packed_size);
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

struct JpegError {
  // Must stay the first member: jpeg_fail casts libjpeg's pointer to it back to the whole
  // JpegError.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg's own error_exit ends the process. This one returns to the setjmp in jpeg_compress,
// whose frame must still be live.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Replaces the default handler, which prints to stderr.
void jpeg_quiet(j_common_ptr) {}

// The compression itself, with only plain locals: libjpeg reports errors by
// leaving through longjmp.
bool jpeg_compress(std::uint32_t w, std::uint32_t h, const std::uint8_t* rgb, int quality, unsigned char** data,
                   unsigned long* size) {
  jpeg_compress_struct info;
  JpegError error;
  // jpeg_std_error fills in all the default handlers, so the two replacements must come after it.
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = &jpeg_fail;
  error.base.output_message = &jpeg_quiet;
  // Reads 0 when first set and 1 when jpeg_fail jumps here. It has to come before the library
  // calls that can fail.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, data, size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality follows because the
  // defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // jpeg_write_scanlines advances next_scanline. At width 300, row 2 starts at byte 2 * 300 * 3
    // = 1800.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(info.next_scanline) * w * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

std::optional<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t w, std::uint32_t h,
                                                      std::span<const std::uint8_t> rgba, double quality) {
  // JPEG has no alpha: the pixels are composited onto opaque black.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i) {
    const unsigned a = rgba[i * 4 + 3];
    // Adding 127 rounds the division to nearest: 200 at alpha 128 gives 25727 / 255 = 100. Alpha
    // 255 leaves the colour unchanged.
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<std::uint8_t>((rgba[i * 4 + c] * a + 127) / 255);
  }
  // Null and zero make jpeg_mem_dest allocate the buffer itself. It comes from malloc, hence the
  // std::free below on success and failure alike.
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // 0.92 becomes 92; a quality of 0 is raised to 1 by the clamp.
  const int q = static_cast<int>(std::lround(quality * 100.0));
  const bool ok = jpeg_compress(w, h, rgb.data(), std::clamp(q, 1, 100), &data, &size);
  std::optional<std::vector<std::uint8_t>> out;
  if (ok && data) out.emplace(data, data + size);
  std::free(data);
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_webp(std::uint32_t w, std::uint32_t h,
                                                      std::span<const std::uint8_t> rgba, double quality) {
  std::uint8_t* data = nullptr;
  // The fourth argument is the row length in bytes. A size of 0 means failure, for example a side
  // above WebP's limit of 16383; the buffer is libwebp's and goes back through WebPFree.
  const std::size_t size = WebPEncodeRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h),
                                          static_cast<int>(w * 4), static_cast<float>(quality * 100.0), &data);
  std::optional<std::vector<std::uint8_t>> out;
  if (size != 0 && data) out.emplace(data, data + size);
  WebPFree(data);
  return out;
}

}  // namespace

// The type in the result can differ from the one asked for, so callers must label the bytes with
// the returned one.
std::optional<EncodedCanvas> encode_canvas_pixels(std::string_view type, std::optional<double> quality,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba) {
  // The encoders index rgba without checks of their own and rely on this exact size. The cast
  // makes the product size_t instead of 32 bits.
  if (width == 0 || height == 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  // A quality outside 0..1 (or none) takes the type's default.
  const bool given = quality && *quality >= 0.0 && *quality <= 1.0;
  std::string lower(type);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::optional<std::vector<std::uint8_t>> bytes;
  if (lower == "image/jpeg") {
    bytes = encode_jpeg(width, height, rgba, given ? *quality : 0.92);
    if (bytes) return EncodedCanvas{std::move(*bytes), "image/jpeg"};
  } else if (lower == "image/webp") {
    bytes = encode_webp(width, height, rgba, given ? *quality : 0.80);
    if (bytes) return EncodedCanvas{std::move(*bytes), "image/webp"};
  }
  // Reached for any other type, and also when the JPEG or WebP encoder gave nothing.
  bytes = encode_png(width, height, rgba);
  if (!bytes) return std::nullopt;
  return EncodedCanvas{std::move(*bytes), "image/png"};
}

}  // namespace core_js::vm
