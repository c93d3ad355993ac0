/*
 * Decodes PNG bytes held in memory into a width, a height and tightly packed RGBA rows, and moves
 * whole files between disk and byte vectors. The decoder is libpng, fed by a callback that walks
 * the input vector. A lookup for the pngcheck program lets tests skip that check where it is not
 * installed.
 */
#pragma once
// Test-side PNG reading through libpng and zlib, to check the writer against
// independent decoders.
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace paint_test {

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes an 8-bit RGBA PNG with libpng; nothing on any error.
inline std::optional<Decoded> decode_png(const std::vector<std::uint8_t>& file) {
  struct Reader {
    const std::vector<std::uint8_t>* data;
    std::size_t pos;
  } reader{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::optional<Decoded> out;
  std::vector<png_bytep> rows;
  Decoded d;
  // libpng reports errors by jumping back here, where setjmp then returns non-zero. That path
  // frees both structs and gives nothing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep buf, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // The bounds test must precede the copy, and png_error does not return, so a truncated file
    // never reads past the vector.
    if (r->pos + n > r->data->size()) png_error(p, "short read");
    std::memcpy(buf, r->data->data() + r->pos, n);
    r->pos += n;
  });
  png_read_info(png, info);
  d.width = png_get_image_width(png, info);
  d.height = png_get_image_height(png, info);
  // No conversion is requested from libpng, so other formats are refused. The four bytes per pixel
  // used below depend on this.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  d.rgba.resize(std::size_t(d.width) * d.height * 4);
  rows.resize(d.height);
  // The row pointers lead into d.rgba, so that buffer must not be resized until the image has been
  // read.
  for (std::uint32_t y = 0; y < d.height; ++y) rows[y] = d.rgba.data() + std::size_t(y) * d.width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  out = std::move(d);
  return out;
}

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// The path of the pngcheck program, or nothing when it is not installed.
inline std::optional<std::string> pngcheck_path() {
  for (const char* p : {"/usr/bin/pngcheck", "/usr/local/bin/pngcheck"}) {
    std::ifstream f(p);
    if (f) return std::string(p);
  }
  return std::nullopt;
}

}  // namespace paint_test
