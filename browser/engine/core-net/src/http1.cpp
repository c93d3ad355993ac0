/*
 * Turns requests into HTTP/1.1 bytes and response bytes into Response values. The builders refuse
 * a malformed target or header value before they write anything, and send_raw passes the finished
 * bytes to the pool. On the way back, parse_response parses the header block, strips the chunked
 * or Content-Length framing and only then undoes the content coding. Its overloads differ in where
 * the body comes from: copied out of a span, reworked inside a moved-in buffer, or delivered apart
 * from the header block by the pool.
 */
#include "core_net/http1.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cmath>

#include "core_base/env.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_net/pool.h"
#include "net_text.h"

namespace core_net {

namespace {

bool is_tchar(unsigned char c) {
  if (core_base::is_ascii_alnum(c)) return true;
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_safe_value(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; a view made from the plain literal would stop
  // before it. A CR or LF let through here would end the header line early and let the rest of the
  // value pass as a new line.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::expected<void, std::string> check_header(std::string_view name, std::string_view value) {
  if (!is_token(name)) return std::unexpected("bad header name " + quoted(name));
  if (!is_safe_value(value)) return std::unexpected("bad header value " + quoted(value));
  return {};
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void line(Bytes& out, std::string_view name, std::string_view value) {
  append(out, name);
  append(out, ": ");
  append(out, value);
  append(out, "\r\n");
}

// The five names the client always writes itself.
bool is_own_header(std::string_view name) {
  // build_request drops a caller's header with one of these names, because a second Host or
  // Content-Length would make the message ambiguous. A caller's Content-Length is dropped even
  // when there is no body, so no length is sent then.
  for (std::string_view own : {"host", "connection", "user-agent", "content-length", "accept-encoding"}) {
    if (core_base::eq_ignore_ascii_case(name, own)) return true;
  }
  return false;
}

}  // namespace

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

std::expected<void, std::string> check_request_head(std::string_view method, const HeaderList& headers) {
  if (!is_token(method)) return std::unexpected("bad method " + quoted(method));
  // build_request checks only that the method is a token, so these three are refused here alone.
  // The comparison ignores case: "trace" fails just as "TRACE" does.
  for (std::string_view forbidden : {"CONNECT", "TRACE", "TRACK"}) {
    if (core_base::eq_ignore_ascii_case(method, forbidden)) return std::unexpected("forbidden method " + quoted(method));
  }
  for (const auto& [name, value] : headers) {
    if (auto ok = check_header(name, value); !ok) return ok;
  }
  return {};
}

std::expected<Bytes, std::string> build_request(std::string_view method, std::string_view target,
                                                std::string_view host, const std::optional<std::string>& cookie,
                                                const HeaderList& headers, const std::optional<Bytes>& body) {
  if (!is_token(method)) return std::unexpected("bad method " + quoted(method));
  // Spaces separate the three parts of the request line, so a space inside the target would cut it
  // short and shift the rest into the version field.
  if (!is_safe_value(target) || target.find(' ') != std::string_view::npos) {
    return std::unexpected("bad request target " + quoted(target));
  }
  if (cookie && !is_safe_value(*cookie)) return std::unexpected("bad header value " + quoted(*cookie));
  for (const auto& [name, value] : headers) {
    if (auto ok = check_header(name, value); !ok) return std::unexpected(ok.error());
  }
  Bytes out;
  // 512 bytes is an estimate for the header block; with the body's size added, the buffer seldom
  // has to grow.
  out.reserve(512 + (body ? body->size() : 0));
  append(out, std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n");
  line(out, "Host", host);
  line(out, "User-Agent", USER_AGENT);
  line(out, "Accept", "*/*");
  line(out, "Accept-Language", "en-US,en;q=0.9");
  line(out, "Accept-Encoding", "gzip, deflate, br");
  if (cookie) line(out, "Cookie", *cookie);
  for (const auto& [name, value] : headers) {
    if (!is_own_header(name)) line(out, name, value);
  }
  // A body that is present but empty still sends "Content-Length: 0"; only an absent body leaves
  // the line out.
  if (body) line(out, "Content-Length", std::to_string(body->size()));
  line(out, "Connection", "keep-alive");
  append(out, "\r\n");
  if (body) out.insert(out.end(), body->begin(), body->end());
  return out;
}

std::expected<Bytes, std::string> build_get_request(const GetRequest& get) {
  if (!is_safe_value(get.target) || get.target.find(' ') != std::string_view::npos) {
    return std::unexpected("bad request target " + quoted(get.target));
  }
  // `accept` is wrapped in an optional so that it passes through the same check as the fields that
  // may be absent.
  for (const auto& value : {std::optional<std::string_view>(get.accept), get.referer, get.cookie, get.if_none_match,
                            get.if_modified_since}) {
    if (value && !is_safe_value(*value)) return std::unexpected("bad header value " + quoted(*value));
  }
  Bytes out;
  out.reserve(512);
  append(out, "GET " + std::string(get.target) + " HTTP/1.1\r\n");
  line(out, "Host", get.host);
  line(out, "User-Agent", USER_AGENT);
  line(out, "Accept", get.accept);
  line(out, "Accept-Language", "en-US,en;q=0.9");
  line(out, "Accept-Encoding", "gzip, deflate, br");
  // The value is expected without its final slash, which is added below. An empty value or "null",
  // the text form of an opaque origin, leaves out the Referer line and the three Sec-Fetch lines
  // with it.
  if (get.referer && !get.referer->empty() && *get.referer != "null") {
    line(out, "Referer", std::string(*get.referer) + "/");
    line(out, "Sec-Fetch-Dest", "image");
    line(out, "Sec-Fetch-Mode", "no-cors");
    line(out, "Sec-Fetch-Site", "cross-site");
  }
  if (get.cookie) line(out, "Cookie", *get.cookie);
  if (get.if_none_match) line(out, "If-None-Match", *get.if_none_match);
  if (get.if_modified_since) line(out, "If-Modified-Since", *get.if_modified_since);
  line(out, "Connection", "keep-alive");
  append(out, "\r\n");
  return out;
}

std::expected<pool::Exchanged, std::string> send_raw(std::string_view host, std::uint16_t port, bool tls,
                                           std::span<const std::uint8_t> request, std::optional<pool::Deadline> caller) {
  const auto timing = core_base::env_value("TOLVAR_NET_TIMING");
  // Being set to valid UTF-8 is what switches tracing on; the value itself is not compared with
  // anything.
  const bool trace = timing && core_base::is_valid_utf8(*timing);
  const auto start = std::chrono::steady_clock::now();
  auto result = pool::send_request(host, port, tls, request, caller);
  if (trace) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string text = "[net] " + std::string(host) + " request: " + std::to_string(std::llround(ms)) + "ms (" +
                             (result ? "ok" : "err") + ")\n";
    // The text goes out in one call, so lines from several threads do not mix. The time covers the
    // whole exchange: any lookup, connect and handshake as well as reading the response.
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  return result;
}

namespace {

// decode_chunked_framed of the bytes from `start` on, written over `bytes`
// from its front (each chunk's data moves forward, never onto bytes not yet
// read); `bytes` ends up holding the body alone. Whether the body was cut.
std::expected<bool, std::string> dechunk_in_place(Bytes& bytes, std::size_t start) {
  // Example with start 0 and the bytes "4", CR LF, "abcd", CR LF, "0", CR LF: the size line gives
  // 4 and pos becomes 3, the data moves from offset 3 to 0, pos goes to 7 and past the CR LF to 9.
  // The zero size found there cuts `bytes` to the 4 written.
  std::size_t pos = start;
  std::size_t written = 0;
  auto move_data = [&](std::size_t size) {
    // memmove, not memcpy, because the ranges can overlap: moving 4 bytes from offset 3 to offset
    // 0 has both ranges share byte 3.
    std::memmove(bytes.data() + written, bytes.data() + pos, size);
    written += size;
    pos += size;
  };
  while (true) {
    // pos never passes the end of `bytes`, so this subtraction cannot wrap.
    if (bytes.size() - pos < 2) return std::unexpected("chunk size line missing");
    const auto line_end = find_crlf(bytes, pos);
    if (!line_end) return std::unexpected("chunk size line missing");
    const std::string raw = text_of(std::span(bytes).subspan(pos, *line_end - pos));
    const std::string_view trimmed = core_base::trim_white_space(raw);
    // Drops a chunk extension: "1a;name=x" is read as hexadecimal 1a, 26 bytes. Without a
    // semicolon find gives npos and the whole text is kept.
    const auto size = parse_hex_u64(trimmed.substr(0, trimmed.find(';')));
    if (!size) return std::unexpected("bad chunk size " + quoted(raw));
    // The last chunk ends the body. Trailer fields after it are dropped by the resize, and their
    // absence does not count as a cut.
    if (*size == 0) {
      bytes.resize(written);
      return false;
    }
    pos = *line_end + 2;
    const std::size_t left = bytes.size() - pos;
    // Data that ends inside a chunk is kept and reported as cut, whereas a missing or malformed
    // size line is an error. With 10 bytes announced and 6 present, the 6 are kept and the result
    // is true.
    if (left < *size) {
      move_data(left);
      bytes.resize(written);
      return true;
    }
    move_data(static_cast<std::size_t>(*size));
    // The CR LF after the data is skipped only if it is there; otherwise the next size line is
    // read from the byte right after the data.
    if (bytes.size() - pos >= 2 && bytes[pos] == '\r' && bytes[pos + 1] == '\n') pos += 2;
  }
}

}  // namespace

std::expected<Dechunked, std::string> decode_chunked_framed(std::span<const std::uint8_t> body) {
  // Works on a copy, since dechunk_in_place overwrites its input and the span belongs to the
  // caller.
  Dechunked out{Bytes(body.begin(), body.end()), false};
  auto cut = dechunk_in_place(out.bytes, 0);
  if (!cut) return std::unexpected(cut.error());
  out.cut = *cut;
  return out;
}

std::expected<Bytes, std::string> decode_chunked(std::span<const std::uint8_t> body) {
  auto framed = decode_chunked_framed(body);
  if (!framed) return std::unexpected(framed.error());
  // The cut flag is lost here; a caller that must tell a truncated body from a whole one needs
  // decode_chunked_framed.
  return std::move(framed->bytes);
}

namespace {

std::optional<std::string> first_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (core_base::eq_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> status_of(std::string_view status_line) {
  const auto tokens = split_white_space(status_line);
  // The reason phrase may be missing: "HTTP/1.1 200" is enough. The first token is not checked.
  if (tokens.size() < 2) return std::nullopt;
  const auto value = parse_dec_u64(tokens[1]);
  // The bound is only what the 16-bit field can hold, so a status such as 999 passes.
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::expected<Response, std::string> parse_response_head(std::span<const std::uint8_t> raw, const core_url::Url& url) {
  const auto head_end = find_header_end(raw);
  if (!head_end) return std::unexpected("no header terminator");
  // `lines` holds views into `head`, so `head` has to live until the loop has copied the names and
  // values.
  const std::string head = text_of(raw.subspan(0, *head_end));
  const auto lines = split_crlf(head);
  // split_crlf returns at least one piece, so lines[0] exists even when the header block is empty.
  const auto status = status_of(lines[0]);
  if (!status) return std::unexpected("bad status line " + quoted(lines[0]));
  Response response;
  response.status = *status;
  response.url = url;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Only the first colon splits, so a value may contain more of them. A line without a colon is
    // skipped rather than failing the response, and repeated names stay as separate entries in
    // arrival order.
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    response.headers.emplace_back(std::string(core_base::trim_white_space(lines[i].substr(0, colon))),
                                  std::string(core_base::trim_white_space(lines[i].substr(colon + 1))));
  }
  return response;
}

namespace {

bool is_chunked(const HeaderList& headers) {
  for (const auto& [key, value] : headers) {
    // Searches within the value, so that a list such as "gzip, chunked" matches too.
    if (core_base::eq_ignore_ascii_case(key, "transfer-encoding") &&
        core_base::to_ascii_lower(value).find("chunked") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// How many of `available` body bytes belong to the message, and whether its
// Content-Length claims more than arrived. A response that has no content
// (RFC 9112 6.3: 1xx, 204, 304) ends after its header block whatever its
// Content-Length says; Content-Length values that differ are an error
// whatever the status.
std::expected<std::pair<std::size_t, bool>, std::string> framed_length(const Response& response, std::size_t available) {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : response.headers) {
    if (core_base::eq_ignore_ascii_case(key, "content-length")) values.push_back(value);
  }
  const auto length = content_length_of(values);
  if (!length) return std::unexpected(length.error());
  if ((response.status >= 100 && response.status <= 199) || response.status == 204 || response.status == 304) {
    return std::pair<std::size_t, bool>{0, false};
  }
  // With 100 announced and 120 available the result is 100 and false; with only 60 available it is
  // 60 and true. Without a usable length everything available belongs to the body and nothing
  // counts as missing. Comparing first also means that the cast cannot lose bits.
  if (*length && **length <= available) return std::pair{static_cast<std::size_t>(**length), false};
  return std::pair{available, length->has_value()};
}

// A body in a coding this client decodes either decodes whole or fails the
// response: the compressed bytes are never passed on as the body. An empty
// body (HEAD, 204, 304) has nothing to decode; other codings pass through.
std::optional<std::string> decode_content(Response& response) {
  if (const auto coding = first_header(response.headers, "content-encoding")) {
    const std::string lower = core_base::to_ascii_lower(core_base::trim_white_space(*coding));
    if (is_supported_coding(lower) && !response.body.empty()) {
      // Passes the smaller of the two caps, so lowering the pool's body_max lowers this bound as
      // well.
      auto decoded = decode_coding_checked(lower, response.body, std::min<std::uint64_t>(CONTENT_DECODE_MAX, pool::limits().body_max));
      if (!decoded) return decoded.error();
      response.body = std::move(*decoded);
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<Response, std::string> parse_response(std::span<const std::uint8_t> raw, const core_url::Url& url) {
  auto parsed = parse_response_head(raw, url);
  if (!parsed) return parsed;
  Response& response = *parsed;
  // The header block parsed, so its end is known to exist; the 4 skips the CR LF CR LF.
  const auto body = raw.subspan(*find_header_end(raw) + 4);
  // Chunked framing takes precedence, and Content-Length is not even looked at then.
  // decode_content has to come after this step, since the coding was applied to the body before it
  // was framed.
  if (is_chunked(response.headers)) {
    auto decoded = decode_chunked_framed(body);
    if (!decoded) return std::unexpected(decoded.error());
    response.body = std::move(decoded->bytes);
    response.incomplete = decoded->cut;
  } else {
    const auto framed = framed_length(response, body.size());
    if (!framed) return std::unexpected(framed.error());
    const auto [size, incomplete] = *framed;
    response.body.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(size));
    response.incomplete = incomplete;
  }
  if (auto failed = decode_content(response)) return std::unexpected(std::move(*failed));
  return parsed;
}

std::expected<Response, std::string> parse_response(Bytes&& raw, const core_url::Url& url) {
  // Parsed before the buffer is touched: the steps below overwrite the header block, and the
  // Response holds its own copies of the fields.
  auto parsed = parse_response_head(raw, url);
  if (!parsed) return parsed;
  Response& response = *parsed;
  const std::size_t start = *find_header_end(raw) + 4;
  if (is_chunked(response.headers)) {
    // Removes the header block and the chunk framing in one pass inside `raw`, so the body needs
    // no second buffer. After an error `raw` is left partly rewritten.
    auto cut = dechunk_in_place(raw, start);
    if (!cut) return std::unexpected(cut.error());
    response.incomplete = *cut;
  } else {
    const auto framed = framed_length(response, raw.size() - start);
    if (!framed) return std::unexpected(framed.error());
    const auto [size, incomplete] = *framed;
    // The size was computed from the old layout, so framed_length must run before this erase. The
    // resize then drops bytes after the message; it never grows the buffer, because size is at
    // most what was available.
    raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(start));
    raw.resize(size);
    response.incomplete = incomplete;
  }
  response.body = std::move(raw);
  if (auto failed = decode_content(response)) return std::unexpected(std::move(*failed));
  return parsed;
}

std::expected<Response, std::string> parse_response(pool::Exchanged&& raw, const core_url::Url& url) {
  // The HTTP/1.1 path of the pool leaves `body` unset and returns header block and body in one run
  // of bytes. When it is set, the framing is already gone and only the header block needs parsing.
  if (!raw.body) return parse_response(std::move(raw.bytes), url);
  auto parsed = parse_response_head(raw.bytes, url);
  if (!parsed) return parsed;
  // A response that has no content keeps none, as over HTTP/1.1.
  const std::uint16_t status = parsed->status;
  if (!((status >= 100 && status <= 199) || status == 204 || status == 304)) parsed->body = std::move(*raw.body);
  if (auto failed = decode_content(*parsed)) return std::unexpected(std::move(*failed));
  return parsed;
}

// Finds the raw deflate data inside a gzip member and returns it as a half-open range, from the
// first data byte to the start of the trailer.
std::optional<std::pair<std::size_t, std::size_t>> gzip_deflate_range(std::span<const std::uint8_t> data) {
  constexpr std::uint8_t FHCRC = 2, FEXTRA = 4, FNAME = 8, FCOMMENT = 16;
  // 18 bytes are the fixed 10-byte header plus the 8-byte trailer, so `end` below cannot wrap and
  // the extra field's length bytes can be read. The third byte, 8, names the deflate method.
  if (data.size() < 18 || data[0] != 0x1F || data[1] != 0x8B || data[2] != 0x08) return std::nullopt;
  const std::uint8_t flags = data[3];
  std::size_t pos = 10;
  // The length is little-endian and follows the fixed header: the bytes 5 and 0 put pos at 12 + 5
  // = 17. It may point past the data, which the checks below catch.
  if (flags & FEXTRA) pos = 12 + (std::size_t{data[10]} | (std::size_t{data[11]} << 8));
  // The name precedes the comment in the format, so the order of this list matters. Each runs to a
  // NUL, and one that never ends gives nothing.
  for (std::uint8_t flag : {FNAME, FCOMMENT}) {
    if (!(flags & flag)) continue;
    while (pos < data.size() && data[pos] != 0) ++pos;
    if (pos >= data.size()) return std::nullopt;
    ++pos;
  }
  if (flags & FHCRC) pos += 2;
  const std::size_t end = data.size() - 8;
  // pos may equal end, which gives an empty range; a header that reaches into the trailer gives
  // nothing.
  if (pos > end) return std::nullopt;
  return std::pair{pos, end};
}

}  // namespace core_net
