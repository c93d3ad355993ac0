/*
 * Carries out HTTP requests hop by hop, from a URL to a parsed response. For each hop target_of
 * applies the HSTS upgrade, the request text is built with the jar's cookies, the filter rules are
 * consulted, and exchange or exchange_streaming answers from a replay or the network. The callers
 * then store cookies and follow redirects: request_with for general requests, fetch_with_jar for
 * plain documents, and fetch_cached_hop with a cache in front. The jar and the cache belong to the
 * caller and are changed along the way.
 */
#include "core_net/client.h"

#include <variant>

#include "core_base/text.h"
#include "core_net/capture.h"
#include "core_net/hsts.h"
#include "core_net/http1.h"
#include "core_net/load_context.h"
#include "core_net/netlog.h"
#include "core_net/pool.h"
#include "core_net/shields.h"
#include "net_text.h"

namespace core_net {

namespace {

// Resource-type code of every core_net::request: xmlhttprequest.
constexpr std::uint8_t XHR_TYPE = 3;

// Where one hop goes, after its HSTS upgrade.
struct Target {
  // The URL really requested. Cookies, filter rules, capture keys and the response's own URL go by
  // this one, not by the URL the caller passed.
  core_url::Url effective;
  std::string host;
  std::uint16_t port = 0;
  bool tls = false;
  std::string path_and_query;
};

// The upgrade comes first because the scheme it leaves decides both the port and TLS. Schemes
// other than http and https are refused.
std::expected<Target, std::string> target_of(const core_url::Url& url) {
  Target t;
  auto upgraded = hsts::upgrade(url);
  t.effective = upgraded ? std::move(*upgraded) : url;
  t.host = t.effective.hostname();
  if (t.host.empty()) return std::unexpected("no host");
  if (t.effective.scheme == "http") {
    t.port = 80;
  } else if (t.effective.scheme == "https") {
    t.port = 443;
    t.tls = true;
  } else {
    return std::unexpected("unsupported scheme " + quoted(t.effective.scheme));
  }
  // An explicit port replaces the default but does not affect TLS: https with port 8443 connects
  // to 8443 with TLS.
  if (t.effective.port) t.port = *t.effective.port;
  t.path_and_query = t.effective.pathname();
  if (t.path_and_query.empty()) t.path_and_query = "/";
  // Path "/a" with query "x=1" gives "/a?x=1". A query that is present but empty still adds the
  // "?".
  if (t.effective.query) t.path_and_query += "?" + *t.effective.query;
  return t;
}

// The values stay separate, since a Set-Cookie value can itself contain a comma, as in an Expires
// date, and could not be split again after joining.
std::vector<std::string> set_cookie_values(const Response& response) {
  std::vector<std::string> values;
  for (const auto& [name, value] : response.headers) {
    if (core_base::eq_ignore_ascii_case(name, "set-cookie")) values.push_back(value);
  }
  return values;
}

void store_cookies(cookie::CookieJar& jar, const core_url::Url& url, const Response& response) {
  const auto values = set_cookie_values(response);
  if (!values.empty()) jar.store_from(url, values);
}

// Steps 8 to 11 of one hop: replay, network, parse and bookkeeping.
std::expected<Response, std::string> exchange(const Target& t, std::string_view method,
                                              std::span<const std::uint8_t> text,
                                              std::optional<pool::Deadline> caller = std::nullopt) {
  const std::string href = t.effective.href();
  // The calling thread's load answers and records, else the process-wide state.
  auto replayed = capture::replay_for_current(method, href);
  // With replay on, a request that was not recorded fails here instead of reaching the network.
  if (auto* miss = std::get_if<capture::Miss>(&replayed)) return std::unexpected(miss->message);
  if (auto* recorded = std::get_if<capture::RecordedResponse>(&replayed)) {
    // A replayed response returns before the network log, the HSTS note and the recording, so it
    // leaves no trace in them. Its body is used as recorded, without going through parse_response.
    Response response;
    response.status = recorded->status;
    response.headers = std::move(recorded->headers);
    response.body = std::move(recorded->body);
    response.url = t.effective;
    return response;
  }
  auto pending = netlog::Pending::start(method, href);
  auto raw = send_raw(t.host, t.port, t.tls, text, caller);
  if (!raw) {
    if (pending) std::move(*pending).failed(raw.error());
    return std::unexpected(raw.error());
  }
  auto response = parse_response(std::move(*raw), t.effective);
  if (!response) return std::unexpected(response.error());
  hsts::note_response(t.host, *response, t.tls);
  if (pending) {
    std::move(*pending).ok(response->status, response->body.size(), response->header("content-type").value_or(""));
  }
  // What is recorded is the parsed response under the upgraded URL, the same method and URL the
  // lookup above uses.
  capture::record_for_current(method, href, response->status, response->headers, response->body);
  return response;
}

// 304 is left out on purpose of the cached path: it answers a conditional request and leads
// nowhere else.
bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The names a redirect to another origin drops from the caller's headers.
bool is_credential_header(std::string_view name) {
  for (std::string_view dropped : {"authorization", "proxy-authorization", "cookie"}) {
    if (core_base::eq_ignore_ascii_case(name, dropped)) return true;
  }
  return false;
}

// Method and body travel together because one redirect can change both.
struct Hop {
  std::string method;
  std::optional<Bytes> body;
};

// The method and body of the hop after a followed redirect.
Hop next_hop(std::uint16_t status, Hop hop) {
  if (status == 303) return {"GET", std::nullopt};
  // A POST answered with 301 or 302 goes on as a GET without its body, while 307 and 308 fall
  // through and repeat the method and body unchanged.
  if ((status == 301 || status == 302) && hop.method != "GET" && hop.method != "HEAD") return {"GET", std::nullopt};
  return hop;
}

struct Location {
  std::optional<core_url::Url> url;  // nothing: the value does not parse
  std::string text;
};

// Nothing means the response is final: it is no redirect, or it names no location. A location that
// does not parse still returns a value, with an empty url, so that callers can tell it from a
// final response.
std::optional<Location> location_of(const Response& response, const core_url::Url& base) {
  if (!is_redirect(response.status)) return std::nullopt;
  auto value = response.header("location");
  if (!value) return std::nullopt;
  return Location{core_url::Url::parse(*value, base), *value};
}

// One streamed exchange (steps 8 to 11 with the body handed to `sink`): the
// header block becomes the response; a redirect's body is dropped; a body in a
// coding this client decodes is gathered within the cap and decoded first.
std::expected<Response, std::string> exchange_streaming(const Target& t, std::string_view method,
                                                        std::span<const std::uint8_t> text, const BodySink& sink,
                                                        std::optional<pool::Deadline> caller) {
  const std::string href = t.effective.href();
  auto replayed = capture::replay_for_current(method, href);
  if (auto* miss = std::get_if<capture::Miss>(&replayed)) return std::unexpected(miss->message);
  if (auto* recorded = std::get_if<capture::RecordedResponse>(&replayed)) {
    Response response;
    response.status = recorded->status;
    response.headers = std::move(recorded->headers);
    response.url = t.effective;
    // A recorded redirect's body is withheld from the sink, as on the network path, and an empty
    // body causes no call at all.
    if (!location_of(response, t.effective) && !recorded->body.empty() && !sink(recorded->body)) {
      return std::unexpected(std::string("body refused by the consumer"));
    }
    return response;
  }
  auto pending = netlog::Pending::start(method, href);
  std::optional<Response> response;
  // The consumer callbacks can only return false to stop, so they leave the reason here for the
  // code after the send.
  std::optional<std::string> failure;
  std::optional<std::string> coding;
  Bytes coded;
  bool forward = false;
  std::uint64_t size = 0;
  const std::uint64_t cap = pool::limits().body_max;
  pool::BodyConsumer consumer;
  // The callbacks capture locals by reference, so they must not be called after this function
  // returns.
  consumer.head = [&](std::span<const std::uint8_t> head) {
    auto parsed = parse_response_head(head, t.effective);
    if (!parsed) {
      failure = parsed.error();
      return false;
    }
    response = std::move(*parsed);
    forward = !location_of(*response, t.effective);
    // Any other coding, such as a list of two, leaves `coding` empty, and the bytes then reach the
    // sink just as they arrived.
    if (auto value = response->header("content-encoding")) {
      std::string lower = core_base::to_ascii_lower(core_base::trim_white_space(*value));
      if (is_supported_coding(lower)) coding = std::move(lower);
    }
    return true;
  };
  consumer.body = [&](std::span<const std::uint8_t> piece) {
    // Returning true lets the exchange finish normally while a redirect's body is thrown away;
    // false would end it as an error.
    if (!forward) return true;
    if (coding) {
      // Comparing with the room left avoids an overflowing sum, and coded.size() never exceeds
      // cap. With a cap of 100 and 90 bytes held, a piece of 10 is taken and one of 11 is refused.
      if (piece.size() > cap - coded.size()) {
        failure = over_cap_text(cap);
        return false;
      }
      coded.insert(coded.end(), piece.begin(), piece.end());
      return true;
    }
    size += piece.size();
    return sink(piece);
  };
  auto sent = pool::send_request_streaming(t.host, t.port, t.tls, text, consumer, caller);
  // An empty body is not decoded, because a response to HEAD can name a coding without carrying
  // any data, and a decoder would reject that.
  if (sent && coding && !coded.empty()) {
    auto decoded = decode_coding_checked(*coding, coded, std::min<std::uint64_t>(CONTENT_DECODE_MAX, cap));
    if (!decoded) {
      failure = decoded.error();
    } else {
      size = decoded->size();
      // The refusal is stored in `sent` so that it takes the same logged error path below as a
      // failed send.
      if (!sink(*decoded)) sent = std::unexpected(std::string("body refused by the consumer"));
    }
  }
  if (!sent || failure) {
    // The callback's reason comes first, as it is more exact than the error of a send that was
    // merely told to stop.
    const std::string error = failure.value_or(sent ? std::string() : sent.error());
    if (pending) std::move(*pending).failed(error);
    return std::unexpected(error);
  }
  // This relies on a successful send having called consumer.head, which is what fills `response`.
  hsts::note_response(t.host, *response, t.tls);
  if (pending) std::move(*pending).ok(response->status, size, response->header("content-type").value_or(""));
  return std::move(*response);
}

// The URL of the hop after a followed redirect, or the error ending the call.
std::expected<core_url::Url, std::string> redirect_target(Location location, int hops) {
  // `hops` counts the redirects already followed. With a limit of 3, the calls with 0, 1 and 2
  // pass and the fourth redirect is the error.
  if (hops == MAX_REDIRECTS) return std::unexpected("too many redirects");
  if (!location.url) return std::unexpected("bad redirect location " + quoted(location.text));
  return std::move(*location.url);
}

}  // namespace

namespace {

// Each turn of the loop is one hop and ends in a final response, an error, or a new `current`. A
// null sink means the body is gathered into the response; a null check means redirects are
// followed without asking.
std::expected<Response, std::string> request_with(const core_url::Url& url, const RequestInit& init,
                                                  cookie::CookieJar& jar, const BodySink* sink,
                                                  const RedirectCheck* check) {
  Hop hop{core_base::to_ascii_upper(init.method), init.body};
  if (hop.method.empty()) hop.method = "GET";
  // Checking once is enough: later hops keep this method or use GET, and headers are only ever
  // removed.
  if (auto ok = check_request_head(hop.method, init.headers); !ok) return std::unexpected(ok.error());
  HeaderList headers = init.headers;
  core_url::Url current = url;
  std::optional<pool::Deadline> caller;
  // The deadline is a fixed point in time shared by the hops. With a timeout of 10 seconds, a
  // first hop that takes 7 leaves 3 for the rest.
  if (init.timeout) caller = pool::Deadline{pool::Clock::now() + *init.timeout, *init.timeout, true};
  for (int hops = 0;; ++hops) {
    auto t = target_of(current);
    if (!t) return std::unexpected(t.error());
    auto text = build_request(hop.method, t->path_and_query, t->host, jar.header_for(t->effective), headers, hop.body);
    if (!text) return std::unexpected(text.error());
    // The rules are consulted on each hop, so a redirect to a blocked URL stops before anything is
    // sent to it.
    if (auto rule = shields::check(t->effective, XHR_TYPE)) return std::unexpected("blocked by filter rule " + *rule);
    // Time can run out between hops, for example inside the redirect check, so it is tested before
    // a new exchange begins.
    if (caller && pool::Clock::now() >= caller->at) {
      return std::unexpected("request timed out after " + duration_text(caller->after));
    }
    auto response = sink ? exchange_streaming(*t, hop.method, *text, *sink, caller) : exchange(*t, hop.method, *text, caller);
    if (!response) return response;
    // Cookies are stored for the URL the response came from: after the HSTS
    // upgrade, so that a Secure cookie of an upgraded hop is kept.
    store_cookies(jar, t->effective, *response);
    auto location = location_of(*response, current);
    if (!location) return response;
    auto next = redirect_target(std::move(*location), hops);
    if (!next) return std::unexpected(next.error());
    // The removal lasts for the rest of the call: a later redirect back to the first origin does
    // not restore these headers. Cookies from the jar are unaffected, since they are chosen anew
    // for each hop's URL.
    if (next->origin() != t->effective.origin()) {
      std::erase_if(headers, [](const auto& h) { return is_credential_header(h.first); });
    }
    // This runs before the check so that the check sees the method the next hop will use, as it
    // does the reduced headers.
    hop = next_hop(response->status, std::move(hop));
    if (check && *check) {
      // The check needs both URLs intact, so `next` may be moved into `current` only afterwards.
      // Text returned by the check ends the call as its error.
      Redirect redirect{*response, current, *next, hop.method, headers};
      if (auto refused = (*check)(redirect)) return std::unexpected(std::move(*refused));
    }
    current = std::move(*next);
  }
}

}  // namespace

std::expected<Response, std::string> request(const core_url::Url& url, const RequestInit& init,
                                             cookie::CookieJar& jar) {
  return request_with(url, init, jar, nullptr, nullptr);
}

std::expected<Response, std::string> request(const core_url::Url& url, const RequestInit& init,
                                             cookie::CookieJar& jar, const RedirectCheck& check) {
  return request_with(url, init, jar, nullptr, &check);
}

// An error can come after the sink has already received part of an uncoded body, so the consumer
// must be ready to discard what it has.
std::expected<Response, std::string> request_streaming(const core_url::Url& url, const RequestInit& init,
                                                       cookie::CookieJar& jar, const BodySink& sink) {
  return request_with(url, init, jar, &sink, nullptr);
}

// This is a single hop: it neither follows redirects nor stores cookies, and its callers do both.
// It sets no deadline of its own.
std::expected<Response, std::string> fetch_once_full(const core_url::Url& url, cookie::CookieJar& jar,
                                                     std::optional<std::string_view> if_none_match,
                                                     std::optional<std::string_view> if_modified_since,
                                                     std::string_view accept,
                                                     std::optional<std::string_view> referer) {
  auto t = target_of(url);
  if (!t) return std::unexpected(t.error());
  const auto cookie = jar.header_for(t->effective);
  GetRequest get{t->path_and_query, t->host, accept, referer, std::nullopt, if_none_match, if_modified_since};
  if (cookie) get.cookie = *cookie;
  auto text = build_get_request(get);
  if (!text) return std::unexpected(text.error());
  // The resource type is worked out from the URL and Accept value, unlike the fixed type of
  // request_with.
  if (auto rule = shields::check(t->effective, shields::classify(t->effective, accept))) {
    return std::unexpected("blocked by filter rule " + *rule);
  }
  return exchange(*t, "GET", *text);
}

std::expected<Response, std::string> fetch_with_jar(const core_url::Url& url, cookie::CookieJar& jar) {
  core_url::Url current = url;
  for (int hops = 0;; ++hops) {
    auto response = fetch_once_full(current, jar, std::nullopt, std::nullopt, DOCUMENT_ACCEPT, std::nullopt);
    if (!response) return response;
    // Cookies are stored before the redirect is followed, so the next hop can already send them.
    store_cookies(jar, response->url, *response);
    auto location = location_of(*response, current);
    if (!location) return response;
    auto next = redirect_target(std::move(*location), hops);
    if (!next) return std::unexpected(next.error());
    current = std::move(*next);
  }
}

// The temporary jar lets cookies set by one redirect reach the next hop, and is dropped at the
// end.
std::expected<Response, std::string> fetch(const core_url::Url& url) {
  cookie::CookieJar jar;
  return fetch_with_jar(url, jar);
}

namespace {

// Redirects are followed by recursion, so each hop gets its own cache lookup under its own URL.
std::expected<Response, std::string> fetch_cached_hop(const core_url::Url& url, cookie::CookieJar& jar,
                                                      cache::HttpCache& cache, std::string_view accept,
                                                      std::optional<std::string_view> referer, int hops) {
  const std::string key = url.href();
  // The time is read before the request, so a stored entry's age includes the time the exchange
  // took.
  const auto now = cache::Clock::now();
  if (auto fresh = cache.get_fresh(key, now)) {
    netlog::cache_hit("GET", key, fresh->body.size(), fresh->header("content-type").value_or(""));
    return std::move(*fresh);
  }
  const auto [etag, last_modified] = cache.conditional_headers(key);
  auto response = fetch_once_full(url, jar, etag, last_modified, accept, referer);
  if (!response) return response;
  store_cookies(jar, response->url, *response);
  // A location that does not parse is no error here: the redirect response itself is returned, and
  // store() keeps no copy of it because its status is not 200.
  if (auto location = location_of(*response, url); location && location->url) {
    if (hops == MAX_REDIRECTS) return std::unexpected("too many redirects");
    return fetch_cached_hop(*location->url, jar, cache, accept, referer, hops + 1);
  }
  if (response->status == 304) {
    // The caller receives the stored response in place of the 304. If no entry exists, the 304 is
    // returned as it came.
    if (auto stored = cache.refresh_on_304(key, now)) return std::move(*stored);
  }
  cache.store(key, *response, now);
  return response;
}

}  // namespace

std::expected<Response, std::string> fetch_cached_accept_referrer(const core_url::Url& url, cookie::CookieJar& jar,
                                                                  cache::HttpCache& cache, std::string_view accept,
                                                                  std::optional<std::string_view> referer) {
  return fetch_cached_hop(url, jar, cache, accept, referer, 0);
}

std::expected<Response, std::string> fetch_cached(const core_url::Url& url, cookie::CookieJar& jar,
                                                  cache::HttpCache& cache) {
  return fetch_cached_accept_referrer(url, jar, cache, DOCUMENT_ACCEPT, std::nullopt);
}

}  // namespace core_net
