// One sub-resource: data: URLs decoded, file: URLs read, the rest one cached
// GET through the network stack, with the retrying fetch on top.
#include "engine_shot/fetch.h"

#include <limits>
#include <thread>

#include "core_base/file_read.h"
#include "core_base/text.h"
#include "core_media/image.h"
#include "core_net/client.h"
#include "core_url/percent.h"
#include "engine_shot/svg_images.h"

namespace engine_shot {
namespace {

class SteadyClock final : public FetchClock {
 public:
  Deadline now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds wait) const override { std::this_thread::sleep_for(wait); }
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// DEPARTURE: the payload is not percent-decoded before base64 and ";base64"
// is matched case-sensitively anywhere in the header (Fetch 4.2 does both
// differently); pages in the wild rely on neither.
std::optional<Bytes> decode_base64_payload(std::string_view payload) {
  Bytes out;
  out.reserve(payload.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : payload) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') continue;
    const int v = base64_value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

Bytes percent_decode(std::string_view payload) {
  Bytes out;
  out.reserve(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == '%' && i + 2 < payload.size()) {
      const int hi = hex_value(payload[i + 1]);
      const int lo = hex_value(payload[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(static_cast<std::uint8_t>(payload[i]));
  }
  return out;
}

// The local path of a file: URL, for an empty or "localhost" host only: its
// path percent-decoded, without the query and fragment (`theme.css?2022.1`
// names theme.css, `my%20page.css` the file with the space).
std::optional<std::string> local_path(const core_url::Url& url) {
  const std::string host = url.hostname();
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path = core_url::percent::percent_decode(url.pathname());
  // A decoded NUL would end the name the system sees early: another file.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

enum class Outcome { Body, Retry, Nothing };

struct NetworkAnswer {
  Outcome outcome = Outcome::Nothing;
  Bytes body;
  std::optional<std::string> retry_after;
};

NetworkAnswer network_fetch(const core_url::Url& url, core_net::cookie::CookieJar& jar,
                            core_net::cache::HttpCache& cache, const FetchContext& ctx) {
  if (ctx.network == Network::Off) return {};
  // The request belongs to the context's load, whichever thread makes it (a
  // fetch worker, a media thread that outlives the call: its copy of the
  // context keeps the load alive).
  std::optional<core_net::LoadScope> scope;
  if (ctx.load && ctx.load != core_net::current_load()) scope.emplace(ctx.load);
  std::optional<std::string_view> referer;
  if (ctx.referrer) referer = *ctx.referrer;
  auto response = core_net::fetch_cached_accept_referrer(url, jar, cache, RESOURCE_ACCEPT, referer);
  if (!response) return {};
  if (response->status <= 399) return {Outcome::Body, std::move(response->body), std::nullopt};
  if (response->status == 429 || response->status == 503) {
    return {Outcome::Retry, {}, response->header("retry-after")};
  }
  return {};
}

}  // namespace

const FetchClock& system_clock() {
  static const SteadyClock clock;
  return clock;
}

FetchContext FetchContext::for_base(const core_url::Url* base) {
  FetchContext ctx;
  ctx.local_files = (!base || base->scheme == "file") ? LocalFiles::Allowed : LocalFiles::Denied;
  if (base) ctx.referrer = base->origin();
  return ctx;
}

std::optional<Bytes> decode_data_url(std::string_view href) {
  if (!href.starts_with("data:")) return std::nullopt;
  const std::string_view rest = href.substr(5);
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view header = rest.substr(0, comma);
  const std::string_view payload = rest.substr(comma + 1);
  if (header.find(";base64") != std::string_view::npos) return decode_base64_payload(payload);
  return percent_decode(payload);
}

std::optional<std::string> read_local_text(const std::string& path) {
  auto text = core_base::read_regular_file(path, MAX_LOCAL_FILE);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<Bytes> read_local_file(const std::string& path) {
  auto text = read_local_text(path);
  if (!text) return std::nullopt;
  // One block copy (a byte-at-a-time conversion costs seconds on pages of
  // tens of megabytes).
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  return Bytes(data, data + text->size());
}

std::optional<std::string> read_file_url_text(const core_url::Url& url) {
  const std::string href = url.href();
  if (!href.starts_with("file://")) return std::nullopt;
  const auto path = local_path(url);
  return path ? read_local_text(*path) : std::nullopt;
}

std::optional<Bytes> fetch_resource_ref(const core_url::Url& url, core_net::cookie::CookieJar& jar,
                                        core_net::cache::HttpCache& cache, const FetchContext& ctx) {
  std::string href = url.href();
  if (href.size() >= 5 && href.starts_with("data:")) {
    // The fragment is no part of the data (Fetch 4.2 serialises the URL
    // without it); kept, it would corrupt every base64 body that carries one.
    if (url.fragment) href.resize(href.size() - url.fragment->size() - 1);
    return decode_data_url(href);
  }
  if (href.size() >= 7 && href.starts_with("file://")) {
    if (ctx.local_files == LocalFiles::Denied) return std::nullopt;
    const auto path = local_path(url);
    return path ? read_local_file(*path) : std::nullopt;
  }
  NetworkAnswer answer = network_fetch(url, jar, cache, ctx);
  if (answer.outcome != Outcome::Body) return std::nullopt;
  return std::move(answer.body);
}

std::optional<std::chrono::milliseconds> retry_after_wait(std::string_view value) {
  std::string_view v = core_base::trim_white_space(value);
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return std::chrono::milliseconds(std::min<std::uint64_t>(seconds, 2) * 1000);
}

std::optional<Bytes> fetch_resource_retrying(const core_url::Url& url, core_net::cookie::CookieJar& jar,
                                             core_net::cache::HttpCache& cache, Deadline deadline,
                                             const FetchContext& ctx) {
  const std::string href = url.href();
  if (href.starts_with("data:") || href.starts_with("file:")) return fetch_resource_ref(url, jar, cache, ctx);
  constexpr std::chrono::milliseconds BACKOFF_CEILING{1200};
  constexpr int MAX_RETRIES = 3;
  int attempts = 0;
  std::chrono::milliseconds backoff{150};
  for (;;) {
    NetworkAnswer answer = network_fetch(url, jar, cache, ctx);
    if (answer.outcome == Outcome::Body) return std::move(answer.body);
    if (answer.outcome == Outcome::Nothing) return std::nullopt;
    std::chrono::milliseconds wait = backoff;
    if (answer.retry_after) {
      if (auto w = retry_after_wait(*answer.retry_after)) wait = *w;
    }
    if (attempts == MAX_RETRIES || ctx.clock->now() + wait > deadline) return std::nullopt;
    ctx.clock->sleep_for(wait);
    ++attempts;
    backoff = std::min(backoff * 2, BACKOFF_CEILING);
  }
}

std::optional<core_layout::Image> decode_image(const Bytes& bytes) {
  auto decoded = core_media::decode(bytes);
  if (!decoded) return std::nullopt;
  core_layout::Image image;
  image.width = decoded->width;
  image.height = decoded->height;
  if (decoded->natural_width != decoded->width || decoded->natural_height != decoded->height) {
    image.natural_width = decoded->natural_width;
    image.natural_height = decoded->natural_height;
  }
  image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba));
  return image;
}

}  // namespace engine_shot
