#pragma once
// The request and response records that cross the network stack's boundary,
// and the user-agent text every engine request carries.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_url/url.h"

namespace core_net {

inline constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RequestInit {
  std::string method;  // as the caller wrote it; empty means GET
  HeaderList headers;  // sent in this order and letter case (five names excepted)
  std::optional<std::vector<std::uint8_t>> body;  // absent: no body, no Content-Length
  // The caller's own time-out for the whole request, redirects included
  // (a script's XMLHttpRequest timeout or AbortSignal.timeout): once it has
  // passed, the request fails with "request timed out after {timeout}".
  // Nothing: only the client's own bounds apply.
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;
};

struct Response {
  std::uint16_t status = 0;
  HeaderList headers;               // arrival order, names as received, trimmed
  std::vector<std::uint8_t> body;   // after transfer and content decoding
  core_url::Url url;                // the last hop's URL after its HSTS upgrade
  // The body stopped short of its Content-Length or inside a chunk: the bytes
  // that arrived are kept, but the response is never cached.
  bool incomplete = false;

  // The value of the first header named `name` (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // The body as text, invalid UTF-8 replaced by U+FFFD.
  std::string body_text() const;
};

// The value between double quotes with backslash escapes: \" \\ \t \r \n \0,
// other control characters as \u{hex}. Used by error texts.
std::string quoted(std::string_view value);

}  // namespace core_net
