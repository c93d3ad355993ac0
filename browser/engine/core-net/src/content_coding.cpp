// Content decoding of response bodies (RFC 9110 8.4.1): br, gzip and deflate,
// each bounded by CONTENT_DECODE_MAX.
#include "core_net/http1.h"

#include "core_media/brotli.h"
#include "core_media/inflate.h"

namespace core_net {

std::optional<Bytes> decode_content_encoding(std::string_view coding, std::span<const std::uint8_t> data) {
  namespace inflate = core_media::inflate;
  if (coding == "br") {
    auto out = core_media::brotli::brotli_decompress(data, CONTENT_DECODE_MAX);
    if (!out) return std::nullopt;
    return std::move(*out);
  }
  if (coding == "gzip" || coding == "x-gzip") {
    const auto range = gzip_deflate_range(data);
    if (!range) return std::nullopt;
    auto out = inflate::inflate(data.subspan(range->first, range->second - range->first), CONTENT_DECODE_MAX);
    if (!out) return std::nullopt;
    return std::move(*out);
  }
  if (coding == "deflate") {
    if (auto out = inflate::zlib_decompress(data, CONTENT_DECODE_MAX)) return std::move(*out);
    auto raw = inflate::inflate(data, CONTENT_DECODE_MAX);
    if (!raw) return std::nullopt;
    return std::move(*raw);
  }
  return std::nullopt;
}

}  // namespace core_net
