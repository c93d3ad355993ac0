// Content decoding of response bodies (RFC 9110 8.4.1): br, gzip and deflate,
// each bounded by CONTENT_DECODE_MAX.
#include "core_net/http1.h"

#include <algorithm>
#include <array>

#include "core_media/brotli.h"
#include "core_media/inflate.h"
#include "net_text.h"

namespace core_net {

// The match is exact, so callers must trim and lower-case the name first. A name added here also
// needs a branch in decode_raw.
bool is_supported_coding(std::string_view coding) {
  return coding == "br" || coding == "gzip" || coding == "x-gzip" || coding == "deflate";
}

namespace {

// CRC-32 of RFC 1952 section 8 (the reflected polynomial 0xEDB88320).
std::uint32_t crc32(std::span<const std::uint8_t> data) {
  // The table is built once, on first use; each entry is the result of shifting one byte value
  // through the polynomial bit by bit.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The register starts with all bits set and is inverted at the end, so empty data gives 0.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t byte : data) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Needs at least four bytes. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
std::uint32_t read_le32(std::span<const std::uint8_t> b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

std::expected<Bytes, std::string> decode_raw(std::string_view coding, std::span<const std::uint8_t> data,
                                             std::size_t cap) {
  namespace inflate = core_media::inflate;
  if (coding == "br") return core_media::brotli::brotli_decompress(data, cap);
  if (coding == "gzip" || coding == "x-gzip") {
    // The range holds the start and end offsets of the compressed data; the eight trailer bytes
    // must follow its end.
    const auto range = gzip_deflate_range(data);
    if (!range) return std::unexpected("bad gzip header");
    auto out = inflate::inflate(data.subspan(range->first, range->second - range->first), cap);
    if (!out) return out;
    // The trailer: CRC-32 and length (modulo 2^32) of the original data.
    const auto trailer = data.subspan(range->second, 8);
    // The cast reduces the size the way the trailer does: 2^32 + 5 bytes compare as 5. This cheap
    // test comes before the checksum, which reads the whole output.
    if (static_cast<std::uint32_t>(out->size()) != read_le32(trailer.subspan(4))) {
      return std::unexpected("gzip length does not match the data");
    }
    if (crc32(*out) != read_le32(trailer)) return std::unexpected("gzip checksum does not match the data");
    return out;
  }
  if (coding == "deflate") {
    // The name stands for zlib-wrapped data, but some servers send a bare deflate stream, so that
    // is tried second and its error is the one reported.
    if (auto out = inflate::zlib_decompress(data, cap)) return out;
    return inflate::inflate(data, cap);
  }
  return std::unexpected("unsupported content coding " + quoted(coding));
}

}  // namespace

std::expected<Bytes, std::string> decode_coding_checked(std::string_view coding, std::span<const std::uint8_t> data,
                                                        std::uint64_t cap) {
  // Where size_t is narrower than 64 bits, the cap is held at SIZE_MAX instead of being cut to its
  // low bits.
  const std::size_t bound = static_cast<std::size_t>(std::min<std::uint64_t>(cap, SIZE_MAX));
  auto out = decode_raw(coding, data, bound);
  if (out) return out;
  // The cap is recognised by the decoders' wording, so changing that text would turn this into the
  // general failure below.
  if (out.error().find("exceeds limit") != std::string::npos) {
    return std::unexpected("decoded " + std::string(coding) + " body over the " + size_text(bound) + " cap");
  }
  return std::unexpected("content decoding failed (" + std::string(coding) + "): " + out.error());
}

// Drops the reason for a failure; callers that must report it use decode_coding_checked.
std::optional<Bytes> decode_content_encoding(std::string_view coding, std::span<const std::uint8_t> data) {
  auto out = decode_coding_checked(coding, data);
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace core_net
