// Content decoding of response bodies (RFC 9110 8.4.1): br, gzip and deflate,
// each bounded by CONTENT_DECODE_MAX.
#include "core_net/http1.h"

#if __has_include("core_media/inflate.h") && __has_include("core_media/brotli.h")
#include "core_media/brotli.h"
#include "core_media/inflate.h"
#define TOLVAR_NET_HAS_DECODERS 1
#endif

namespace core_net {

#ifdef TOLVAR_NET_HAS_DECODERS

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

#else

// Until the DEFLATE and Brotli decoders are part of the build, no coding
// decodes and every encoded body is returned as received.
std::optional<Bytes> decode_content_encoding(std::string_view, std::span<const std::uint8_t>) {
  return std::nullopt;
}

#endif

}  // namespace core_net
