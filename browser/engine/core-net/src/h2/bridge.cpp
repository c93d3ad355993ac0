/*
 * Converts between HTTP/1.1 bytes and the request and response values used on the HTTP/2 side. On
 * the way in, parse_http1_request splits a complete request into method, path, authority, headers
 * and body. On the way out, the synthesize functions write a client::Response as HTTP/1.1:
 * append_head_lines writes the status and header lines, and response_head adds the framing rules
 * for a response whose body is at hand. Nothing is kept between calls.
 */
#include "core_net/h2/bridge.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "net_text.h"

namespace core_net::h2::bridge {

namespace {

// Connection-specific fields that HTTP/2 forbids (RFC 9113 section 8.2.2).
constexpr std::array<std::string_view, 5> CONNECTION_HEADERS = {"upgrade", "connection", "keep-alive",
                                                                "proxy-connection", "transfer-encoding"};

// A status outside the table gets an empty phrase, so its status line ends in a space after the
// number, as in "HTTP/1.1 418 ".
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

std::expected<ParsedRequest, std::string> parse_http1_request(std::span<const std::uint8_t> request) {
  const auto head_end = find_header_end(request);
  if (!head_end) return std::unexpected("h2 bridge: request has no header terminator");
  const std::string_view head(reinterpret_cast<const char*>(request.data()), *head_end);
  if (!core_base::is_valid_utf8(head)) return std::unexpected("h2 bridge: non-utf8 request head");
  const auto lines = split_crlf(head);
  // Only the first two words of the request line are used; the version after them is neither
  // checked nor required.
  const auto tokens = split_white_space(lines[0]);
  if (tokens.empty()) return std::unexpected("h2 bridge: no method");
  if (tokens.size() < 2) return std::unexpected("h2 bridge: no path");
  ParsedRequest parsed;
  parsed.method = tokens[0];
  parsed.path = tokens[1];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The split is at the first colon, so "Host: a:8443" gives the value "a:8443". Lines without a
    // colon are skipped rather than failing the request.
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    // HTTP/2 field names must be lowercase, and the exact comparisons below rely on it too.
    std::string name = core_base::to_ascii_lower(core_base::trim_white_space(lines[i].substr(0, colon)));
    std::string value(core_base::trim_white_space(lines[i].substr(colon + 1)));
    // Host travels as the authority and not as a header; if it is repeated, the last one wins.
    if (name == "host") {
      parsed.authority = std::move(value);
    } else if (std::find(CONNECTION_HEADERS.begin(), CONNECTION_HEADERS.end(), name) == CONNECTION_HEADERS.end()) {
      parsed.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  // The 4 steps over the blank-line terminator. For "GET / HTTP/1.1", "Host: a" and the body "hi",
  // the head ends at 14 + 2 + 7 = 23 and the body starts at 27.
  parsed.body.assign(request.begin() + static_cast<std::ptrdiff_t>(*head_end + 4), request.end());
  return parsed;
}

namespace {

// The status line and the header lines, without transfer-encoding and (unless
// `keep_length`) without content-length.
void append_head_lines(std::vector<std::uint8_t>& out, const client::Response& response, bool keep_length) {
  append(out, "HTTP/1.1 " + std::to_string(response.status) + " ");
  append(out, reason_phrase(response.status));
  append(out, "\r\n");
  for (const auto& [name, value] : response.headers) {
    const std::string lower = core_base::to_ascii_lower(name);
    // The body is passed on unchunked, so a transfer-encoding line would misdescribe it. The
    // lowercase copy serves the comparison only; the name is written as it was received.
    if (lower == "transfer-encoding" || (lower == "content-length" && !keep_length)) continue;
    append(out, name);
    append(out, ": ");
    append(out, value);
    append(out, "\r\n");
  }
}

}  // namespace

// Works without looking at the body: an announced content-length is kept, and none is added when
// the server sent none.
std::vector<std::uint8_t> synthesize_http1_head(const client::Response& response) {
  std::vector<std::uint8_t> out;
  append_head_lines(out, response, true);
  append(out, "\r\n");
  return out;
}

namespace {

// The header block of synthesize_http1_response. An empty body under a
// content-length is a response without content (to HEAD, 204 or 304; the
// connection refused any other): the length is kept as the server announced it.
std::vector<std::uint8_t> response_head(const client::Response& response) {
  std::vector<std::uint8_t> out;
  const bool announced = response.body.empty() && std::any_of(response.headers.begin(), response.headers.end(), [](const auto& header) {
    return core_base::eq_ignore_ascii_case(header.first, "content-length");
  });
  append_head_lines(out, response, announced);
  // Any content-length from the server was left out above, so exactly one is written. A 5-byte
  // body gives 5 whatever was announced, and an empty body with no announced length gives 0.
  if (!announced) append(out, "content-length: " + std::to_string(response.body.size()) + "\r\n");
  append(out, "\r\n");
  return out;
}

}  // namespace

std::vector<std::uint8_t> synthesize_http1_response(const client::Response& response) {
  std::vector<std::uint8_t> out = response_head(response);
  out.insert(out.end(), response.body.begin(), response.body.end());
  return out;
}

std::vector<std::uint8_t> synthesize_http1_response(client::Response&& response) {
  // The head must be built before the body is moved out, because its content-length comes from the
  // body's size.
  const std::vector<std::uint8_t> head = response_head(response);
  std::vector<std::uint8_t> out = std::move(response.body);
  out.insert(out.begin(), head.begin(), head.end());
  return out;
}

// Keeps head and body apart, so a large body is moved without being shifted to make room in front
// of it.
Http1Parts synthesize_http1_parts(client::Response&& response) {
  std::vector<std::uint8_t> head = response_head(response);
  return Http1Parts{std::move(head), std::move(response.body)};
}

}  // namespace core_net::h2::bridge
