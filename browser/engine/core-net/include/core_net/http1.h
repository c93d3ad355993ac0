#pragma once
// HTTP/1.1 messages (RFC 9112): the request texts the client sends, the
// exchange through the connection pool, and the parse of the raw response into
// a Response with its transfer framing and content coding undone.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_net/pool.h"
#include "core_net/response.h"
#include "core_url/url.h"

namespace core_net {

// Largest body a content coding may inflate to (512 MiB).
inline constexpr std::size_t CONTENT_DECODE_MAX = std::size_t{512} << 20;

using Bytes = std::vector<std::uint8_t>;

// The request text of core_net::request. Refused before any I/O when the
// method or a header name is not an HTTP token (RFC 9110 5.6.2) or a value
// holds CR, LF or NUL, so that no caller can smuggle a second request.
std::expected<Bytes, std::string> build_request(std::string_view method, std::string_view target,
                                                std::string_view host, const std::optional<std::string>& cookie,
                                                const HeaderList& headers,
                                                const std::optional<Bytes>& body);

struct GetRequest {
  std::string_view target;
  std::string_view host;
  std::string_view accept;
  std::optional<std::string_view> referer;
  std::optional<std::string_view> cookie;
  std::optional<std::string_view> if_none_match;
  std::optional<std::string_view> if_modified_since;
};
// The request text of core_net::fetch_once_full, with the same refusals.
std::expected<Bytes, std::string> build_get_request(const GetRequest& get);

// One exchange through the connection pool, with the "[net] " timing line
// when TOLVAR_NET_TIMING is set; `caller` is the caller's own deadline.
std::expected<pool::Exchanged, std::string> send_raw(std::string_view host, std::uint16_t port, bool tls,
                                           std::span<const std::uint8_t> request,
                                           std::optional<pool::Deadline> caller = std::nullopt);

std::expected<Response, std::string> parse_response(std::span<const std::uint8_t> raw, const core_url::Url& url);
// parse_response over bytes it may keep: the body is made in place from the
// raw bytes (the header block and any chunk framing moved out), so that a
// large body is never held twice.
std::expected<Response, std::string> parse_response(Bytes&& raw, const core_url::Url& url);
// parse_response of what an exchange brought back: a body that came apart
// from its header block (over HTTP/2) becomes the response's body by move,
// its framing undone already; only its content coding is decoded.
std::expected<Response, std::string> parse_response(pool::Exchanged&& raw, const core_url::Url& url);
// The status line and headers alone (the errors of parse_response); the body
// after the header block is not looked at.
std::expected<Response, std::string> parse_response_head(std::span<const std::uint8_t> raw, const core_url::Url& url);

std::expected<Bytes, std::string> decode_chunked(std::span<const std::uint8_t> body);

// decode_chunked that also says whether the data ran out inside a chunk.
struct Dechunked {
  Bytes bytes;
  bool cut = false;
};
std::expected<Dechunked, std::string> decode_chunked_framed(std::span<const std::uint8_t> body);

// The body decoded from "br", "gzip", "x-gzip" or "deflate"; nothing for any
// other coding or data that does not decode.
std::optional<Bytes> decode_content_encoding(std::string_view coding, std::span<const std::uint8_t> data);

// Whether `coding` is one of the four above.
bool is_supported_coding(std::string_view coding);
// The same decoding with its error: "content decoding failed ({coding}): {why}"
// for data that does not decode (corrupt, cut short, a gzip length that does
// not match), "decoded {coding} body over the {cap} cap" past `cap` bytes.
std::expected<Bytes, std::string> decode_coding_checked(std::string_view coding, std::span<const std::uint8_t> data,
                                                        std::uint64_t cap = CONTENT_DECODE_MAX);

// The [start, end) range of the DEFLATE data of a gzip member (RFC 1952 2.3),
// or nothing when the header is not usable.
std::optional<std::pair<std::size_t, std::size_t>> gzip_deflate_range(std::span<const std::uint8_t> data);

// Whether `text` is an HTTP token (RFC 9110 5.6.2); the empty text is not.
bool is_token(std::string_view text);

// Whether a request may be written as given, checked before any I/O: the method
// must be a token and not CONNECT, TRACE or TRACK in any case (Fetch, "forbidden
// method"); header names must be tokens and values free of CR, LF and NUL.
// Errors "forbidden method {}", "bad method {}", "bad header name {}", "bad header value {}".
std::expected<void, std::string> check_request_head(std::string_view method, const HeaderList& headers);

}  // namespace core_net
