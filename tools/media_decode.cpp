// media-decode: runs the media library's decoders from the command line.
//
//   media-decode inflate          raw DEFLATE, standard input to standard output
//   media-decode zlib             zlib stream, standard input to standard output
//   media-decode brotli [MAX]     Brotli stream (output cap MAX bytes, default 512 MiB)
//   media-decode image IN OUT     writes the RGBA bytes to OUT, prints "WIDTH HEIGHT"
//   media-decode font IN OUT      WOFF or WOFF2 (or a plain sfnt) to a plain sfnt file
//
// A failure prints the decoder's error text on standard error and exits 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core_media/brotli.h"
#include "core_media/image.h"
#include "core_media/inflate.h"
#include "core_media/woff.h"
#include "core_media/woff2.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_stream(std::istream& in) { return Bytes(std::istreambuf_iterator<char>(in), {}); }

bool read_file(const char* path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out = read_stream(in);
  return true;
}

bool write_bytes(std::ostream& out, const Bytes& bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return static_cast<bool>(out);
}

bool write_file(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  return out && write_bytes(out, bytes);
}

int failed(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

int filter(std::string_view mode, std::size_t max) {
  std::ios::sync_with_stdio(false);
  const Bytes input = read_stream(std::cin);
  auto out = mode == "inflate" ? core_media::inflate::inflate(input, max)
             : mode == "zlib"  ? core_media::inflate::zlib_decompress(input, max)
                               : core_media::brotli::brotli_decompress(input, max);
  if (!out) return failed(out.error());
  return write_bytes(std::cout, *out) ? 0 : failed("cannot write the output");
}

int image(const char* in_path, const char* out_path) {
  Bytes input;
  if (!read_file(in_path, input)) return failed(std::string("cannot read ") + in_path);
  auto decoded = core_media::decode(input);
  if (!decoded) return failed(decoded.error());
  if (!write_file(out_path, decoded->rgba)) return failed(std::string("cannot write ") + out_path);
  std::cout << decoded->width << " " << decoded->height << "\n";
  return 0;
}

int font(const char* in_path, const char* out_path) {
  Bytes input;
  if (!read_file(in_path, input)) return failed(std::string("cannot read ") + in_path);
  const auto kind = core_media::woff::sniff_font(input);
  if (!kind) return failed("not a font");
  std::expected<Bytes, std::string> sfnt = input;
  if (*kind == "woff") sfnt = core_media::woff::woff_to_sfnt(input);
  if (*kind == "woff2") sfnt = core_media::woff2::woff2_to_sfnt(input);
  if (!sfnt) return failed(sfnt.error());
  return write_file(out_path, *sfnt) ? 0 : failed(std::string("cannot write ") + out_path);
}

int usage() {
  return failed("usage: media-decode inflate|zlib|brotli [MAX] < IN > OUT | image IN OUT | font IN OUT");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view mode = argv[1];
  if ((mode == "inflate" || mode == "zlib") && argc == 2) return filter(mode, core_media::inflate::HTTP_BODY_MAX);
  if (mode == "brotli" && (argc == 2 || argc == 3)) {
    std::size_t max = core_media::inflate::HTTP_BODY_MAX;
    if (argc == 3) {
      char* end = nullptr;
      max = std::strtoull(argv[2], &end, 10);
      if (end == argv[2] || *end != '\0') return usage();
    }
    return filter(mode, max);
  }
  if (mode == "image" && argc == 4) return image(argv[2], argv[3]);
  if (mode == "font" && argc == 4) return font(argv[2], argv[3]);
  return usage();
}
