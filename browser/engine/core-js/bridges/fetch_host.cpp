// The fetch host bridge: request ids, the per-thread channel of completion
// records, data: URLs answered in place, request threads bounded per page
// thread, and the same-origin rules of cross-origin requests.
#include "core_js/bridges/fetch_host.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core_base/channel.h"
#include "core_base/text.h"
#include "core_js/webio/text_codec.h"
#include "core_net/client.h"
#include "core_net/cookie.h"
#include "core_net/http1.h"
#include "core_net/load_context.h"
#include "core_url/url.h"

namespace core_js::fetch_host {

namespace {

struct Job {
  std::uint64_t id = 0;
  std::string url;
  core_net::RequestInit init;
  std::optional<std::string> origin;
  Mode mode = Mode::Cors;
  // The page load that started the request: its capture, replay and blocker
  // page answer on the request thread.
  std::shared_ptr<core_net::LoadContext> load;
  // Set by cancel: the page no longer waits for this request.
  std::shared_ptr<std::atomic<bool>> cancelled;
};

// The request threads of one page thread: how many run, and the jobs waiting
// for one of them. Shared with the threads, which outlive nothing but this.
struct Pool {
  std::mutex mu;
  std::size_t running = 0;
  std::deque<Job> waiting;
};

struct Host {
  core_base::Sender<FetchDone> sender;
  core_base::Receiver<FetchDone> receiver;
  std::map<std::uint64_t, std::uint64_t> pending;  // request id -> generation
  std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> cancel_flags;  // requests on a thread
  std::uint64_t next_id = 1;
  std::uint64_t generation = 0;
  std::shared_ptr<Pool> pool = std::make_shared<Pool>();

  Host() : Host(core_base::channel<FetchDone>()) {}

 private:
  explicit Host(std::pair<core_base::Sender<FetchDone>, core_base::Receiver<FetchDone>> ends)
      : sender(std::move(ends.first)), receiver(std::move(ends.second)) {}
};

Host& host() {
  thread_local Host HOST;
  return HOST;
}

int hex_value(char c) {
  if (core_base::is_ascii_digit(static_cast<unsigned char>(c))) return c - '0';
  if (core_base::is_ascii_hex_digit(static_cast<unsigned char>(c))) return core_base::ascii_lower(c) - 'a' + 10;
  return -1;
}

std::vector<std::uint8_t> percent_decode_bytes(std::string_view data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '%' && i + 2 < data.size() && hex_value(data[i + 1]) >= 0 && hex_value(data[i + 2]) >= 0) {
      out.push_back(static_cast<std::uint8_t>(hex_value(data[i + 1]) * 16 + hex_value(data[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(data[i]));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Same-origin rules (Fetch standard, sections 2.2, 3.2, 4.1, 4.4, 4.8 and 4.9).

bool is_simple_method(std::string_view method) {
  return method.empty() || method == "GET" || method == "HEAD" || method == "POST";
}

// Bytes that keep a value from being CORS-safelisted: controls other than tab,
// and " ( ) : < > ? @ [ \ ] { } DEL.
bool has_unsafe_byte(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
    if (std::string_view("\"():<>?@[\\]{}").find(c) != std::string_view::npos) return true;
  }
  return false;
}

// CORS-safelisted request headers (Fetch standard, section 2.2.2).
bool is_safelisted_header(std::string_view name, std::string_view value) {
  if (value.size() > 128) return false;
  if (core_base::eq_ignore_ascii_case(name, "accept")) return !has_unsafe_byte(value);
  if (core_base::eq_ignore_ascii_case(name, "accept-language") || core_base::eq_ignore_ascii_case(name, "content-language")) {
    return std::all_of(value.begin(), value.end(), [](char c) {
      return core_base::is_ascii_alnum(static_cast<unsigned char>(c)) || std::string_view(" *,-.;=").find(c) != std::string_view::npos;
    });
  }
  if (core_base::eq_ignore_ascii_case(name, "content-type")) {
    if (has_unsafe_byte(value)) return false;
    std::string_view essence = core_base::trim_ascii_whitespace(value.substr(0, value.find(';')));
    return core_base::eq_ignore_ascii_case(essence, "application/x-www-form-urlencoded") || core_base::eq_ignore_ascii_case(essence, "multipart/form-data") ||
           core_base::eq_ignore_ascii_case(essence, "text/plain");
  }
  return false;
}

bool is_simple_request(std::string_view method, const core_net::HeaderList& headers) {
  return is_simple_method(method) &&
         std::all_of(headers.begin(), headers.end(), [](const auto& h) { return is_safelisted_header(h.first, h.second); });
}

// The values of every header named `name`, joined by ", " as one value.
std::optional<std::string> header_of(const core_net::HeaderList& headers, std::string_view name) {
  std::optional<std::string> joined;
  for (const auto& [n, v] : headers) {
    if (!core_base::eq_ignore_ascii_case(n, name)) continue;
    joined = joined ? *joined + ", " + v : v;
  }
  return joined;
}

// Whether a comma-separated list of tokens holds `token` (or "*", when
// `wildcard` allows it).
bool list_allows(const std::optional<std::string>& list, std::string_view token, bool case_sensitive, bool wildcard) {
  if (!list) return false;
  std::string_view rest = *list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = core_base::trim_ascii_whitespace(rest.substr(0, comma));
    if ((wildcard && item == "*") || (case_sensitive ? item == token : core_base::eq_ignore_ascii_case(item, token))) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// The CORS check (section 4.9) of a request that sends no credentials: the
// response's Access-Control-Allow-Origin is "*" or the serialised origin.
bool cors_check(const core_net::HeaderList& headers, std::string_view origin) {
  const auto allow = header_of(headers, "access-control-allow-origin");
  if (!allow) return false;
  const std::string_view value = core_base::trim_ascii_whitespace(*allow);
  return value == "*" || value == origin;
}

// The CORS preflight (section 4.8): an OPTIONS request naming the method and
// the headers that are not safelisted; its answer, taken as it comes (a
// redirect refuses), must be 2xx and allow the origin, the method and every
// such header. "*" stands for any method or header but Authorization.
std::optional<std::string> preflight(const core_url::Url& url, std::string_view method,
                                     const core_net::HeaderList& headers, std::string_view origin) {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) {
    if (is_safelisted_header(name, value)) continue;
    std::string lower = core_base::to_ascii_lower(name);
    if (std::find(names.begin(), names.end(), lower) == names.end()) names.push_back(std::move(lower));
  }
  std::sort(names.begin(), names.end());
  const std::string wanted = method.empty() ? std::string("GET") : std::string(method);
  core_net::RequestInit options{"OPTIONS", {{"Origin", std::string(origin)}, {"Access-Control-Request-Method", wanted}}, {}};
  if (!names.empty()) {
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
    options.headers.emplace_back("Access-Control-Request-Headers", joined);
  }
  const core_net::RedirectCheck no_redirects = [](core_net::Redirect&) {
    return std::optional<std::string>("cors preflight answered by a redirect");
  };
  core_net::cookie::CookieJar jar;
  auto answer = core_net::request(url, options, jar, no_redirects);
  if (!answer) return answer.error();
  const std::string refused = "cors preflight refused for " + url.href() + " from origin " + std::string(origin);
  if (answer->status < 200 || answer->status > 299) return refused;
  if (!cors_check(answer->headers, origin)) return refused;
  const auto methods = header_of(answer->headers, "access-control-allow-methods");
  if (!is_simple_method(wanted) && !list_allows(methods, wanted, true, true)) return refused;
  const auto allowed_headers = header_of(answer->headers, "access-control-allow-headers");
  for (const std::string& n : names)
    if (!list_allows(allowed_headers, n, false, n != "authorization")) return refused;
  return std::nullopt;
}

bool has_credentials(const core_url::Url& url) { return !url.username.empty() || !url.password.empty(); }

// The same-origin state of one request along its redirect chain.
struct Chain {
  std::string origin;  // the document's serialised origin
  Mode mode = Mode::Cors;
  ResponseType tainting = ResponseType::Basic;
  // A hop went from another origin to yet another (section 4.4): the origin
  // is sent, and must be allowed, as "null" from then on.
  bool tainted_origin = false;
  bool redirected = false;

  std::string sent_origin() const { return tainted_origin ? std::string("null") : origin; }
};

// The request reaches `url` (the first one, or a redirect's target) with this
// method and these headers: the mode decides whether it may and how the answer
// is tainted; a hop under CORS is preflighted when it is not simple and
// carries Origin.
std::optional<std::string> enter(Chain& chain, const core_url::Url& url, std::string_view method,
                                 core_net::HeaderList& headers) {
  if (chain.tainting != ResponseType::Basic || url.origin() != chain.origin) {
    if (chain.mode == Mode::SameOrigin)
      return "same-origin request to " + url.href() + " refused from origin " + chain.origin;
    chain.tainting = chain.mode == Mode::NoCors ? ResponseType::Opaque : ResponseType::Cors;
  }
  std::erase_if(headers, [](const auto& h) { return core_base::eq_ignore_ascii_case(h.first, "origin"); });
  if (chain.tainting != ResponseType::Cors) return std::nullopt;
  if (!is_simple_request(method, headers)) {
    if (auto refused = preflight(url, method, headers, chain.sent_origin())) return refused;
  }
  headers.emplace_back("Origin", chain.sent_origin());
  return std::nullopt;
}

// Before a redirect is followed (section 4.4): a redirect answering a CORS hop
// must itself allow the origin, a Location with credentials is refused where
// CORS applies, the origin becomes tainted after a hop from one other origin to
// yet another, and the target is entered as a new hop.
std::optional<std::string> follow(Chain& chain, core_net::Redirect& redirect) {
  if (chain.tainting == ResponseType::Cors && !cors_check(redirect.response.headers, chain.sent_origin()))
    return "cors: redirect from " + redirect.from.href() + " does not allow origin " + chain.sent_origin();
  if (has_credentials(redirect.to) &&
      (chain.tainting == ResponseType::Cors || (chain.mode == Mode::Cors && redirect.to.origin() != chain.origin)))
    return "cors: redirect to a URL with credentials refused";
  if (redirect.to.origin() != redirect.from.origin() && redirect.from.origin() != chain.origin) chain.tainted_origin = true;
  chain.redirected = true;
  return enter(chain, redirect.to, redirect.method, redirect.headers);
}

// The response headers the page may read (section 2.2.6 and "CORS-filtered
// response"): never Set-Cookie; under CORS only the safelisted names and those
// the response exposes ("*" exposes all, as no credentials are sent).
core_net::HeaderList filtered_headers(core_net::HeaderList headers, ResponseType type) {
  if (type == ResponseType::Opaque) return {};
  const auto exposed = header_of(headers, "access-control-expose-headers");
  std::erase_if(headers, [&](const auto& h) {
    const std::string_view name = h.first;
    if (core_base::eq_ignore_ascii_case(name, "set-cookie") || core_base::eq_ignore_ascii_case(name, "set-cookie2")) return true;
    if (type != ResponseType::Cors) return false;
    for (std::string_view safe : {"cache-control", "content-language", "content-length", "content-type", "expires", "last-modified", "pragma"})
      if (core_base::eq_ignore_ascii_case(name, safe)) return false;
    return !list_allows(exposed, name, false, true);
  });
  return headers;
}

std::string url_without_fragment(core_url::Url url) {
  url.fragment.reset();
  return url.href();
}

FetchDone perform(Job job) {
  FetchDone done{job.id, 0, std::unexpected(std::string())};
  auto fail = [&](std::string why) {
    done.result = std::unexpected(std::move(why));
    return std::move(done);
  };
  const auto cancelled = [&job] { return job.cancelled && job.cancelled->load(); };
  if (cancelled()) return fail("request cancelled");
  const auto url = core_url::Url::parse(job.url);
  if (!url) return fail("invalid url: " + job.url);
  // Script-controlled bytes are checked before any I/O, the preflight included.
  // The rules judge the method as it is sent: upper-cased.
  const std::string method = job.init.method.empty() ? std::string("GET") : core_base::to_ascii_upper(job.init.method);
  if (auto ok = core_net::check_request_head(method, job.init.headers); !ok) return fail(ok.error());
  core_net::cookie::CookieJar jar;
  if (!job.origin) {
    // The embedder's own request: no same-origin rules.
    bool redirected = false;
    const core_net::RedirectCheck note = [&redirected, &cancelled](core_net::Redirect&) {
      redirected = true;
      return cancelled() ? std::optional<std::string>("request cancelled") : std::nullopt;
    };
    auto response = core_net::request(*url, job.init, jar, note);
    if (!response) return fail(response.error());
    done.status = response->status;
    done.result = FetchResponse{std::move(response->headers), std::move(response->body), ResponseType::Basic,
                                url_without_fragment(response->url), redirected};
    return done;
  }
  if (job.mode == Mode::NoCors) {
    // Fetch standard, Request constructor: no-cors allows only simple methods
    // and drops the headers that are not safelisted.
    if (!is_simple_method(method)) return fail("no-cors request with method " + method + " refused");
    std::erase_if(job.init.headers, [](const auto& h) { return !is_safelisted_header(h.first, h.second); });
  }
  Chain chain{*job.origin, job.mode};
  if (auto refused = enter(chain, *url, method, job.init.headers)) return fail(std::move(*refused));
  const core_net::RedirectCheck check = [&chain, &cancelled](core_net::Redirect& redirect) {
    return cancelled() ? std::optional<std::string>("request cancelled") : follow(chain, redirect);
  };
  auto response = core_net::request(*url, job.init, jar, check);
  if (!response) return fail(response.error());
  if (chain.tainting == ResponseType::Cors && !cors_check(response->headers, chain.sent_origin()))
    return fail("cors: " + response->url.href() + " does not allow origin " + chain.sent_origin());
  done.status = response->status;
  done.result = FetchResponse{filtered_headers(std::move(response->headers), chain.tainting), std::move(response->body),
                              chain.tainting, url_without_fragment(response->url), chain.redirected};
  return done;
}

// The body of a request thread: its own job, then any job that waited for a
// thread, until none is left.
void request_thread(std::shared_ptr<Pool> pool, core_base::Sender<FetchDone> sender, Job job) {
  while (true) {
    {
      const core_net::LoadScope scope(job.load);
      (void)sender.send(perform(std::move(job)));
    }
    std::lock_guard lock(pool->mu);
    if (pool->waiting.empty()) {
      --pool->running;
      return;
    }
    job = std::move(pool->waiting.front());
    pool->waiting.pop_front();
  }
}

void dispatch(Host& h, Job job) {
  {
    std::lock_guard lock(h.pool->mu);
    if (h.pool->running >= MAX_REQUEST_THREADS) {
      h.pool->waiting.push_back(std::move(job));
      return;
    }
    ++h.pool->running;
  }
  const std::uint64_t id = job.id;
  try {
    std::thread(request_thread, h.pool, h.sender, std::move(job)).detach();
  } catch (const std::system_error& e) {
    // The system refused a thread: the request ends with an error record, and
    // the pool counts one thread less.
    {
      std::lock_guard lock(h.pool->mu);
      --h.pool->running;
    }
    (void)h.sender.send(FetchDone{id, 0, std::unexpected("cannot start a request thread: " + std::string(e.what()))});
  }
}

}  // namespace

std::optional<std::pair<std::string, std::vector<std::uint8_t>>> decode_data_url(std::string_view text) {
  if (text.size() < 5 || !text.starts_with("data:")) return std::nullopt;
  const std::size_t comma = text.find(',', 5);
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view header = core_base::trim_white_space_end(text.substr(5, comma - 5));
  const std::string_view data = text.substr(comma + 1);
  constexpr std::string_view SUFFIX = ";base64";
  const bool base64 = header.ends_with(SUFFIX);
  std::string_view media = header;
  while (media.ends_with(SUFFIX)) media.remove_suffix(SUFFIX.size());
  std::string media_type = media.empty() ? std::string("text/plain;charset=US-ASCII") : std::string(media);
  if (!base64) return std::pair{std::move(media_type), percent_decode_bytes(data)};
  auto bytes = text_codec::decode_base64(data);
  if (!bytes) return std::nullopt;
  return std::pair{std::move(media_type), std::move(*bytes)};
}

namespace {

// The record of a data: URL, answered without any I/O.
FetchDone data_url_done(std::uint64_t id, std::string_view url) {
  if (auto decoded = decode_data_url(url)) {
    FetchResponse response{{{"content-type", std::move(decoded->first)}}, std::move(decoded->second),
                           ResponseType::Basic, std::string(url), false};
    return FetchDone{id, 200, std::move(response)};
  }
  return FetchDone{id, 200, std::unexpected("invalid data url: " + std::string(url))};
}

bool is_data_url(std::string_view url) { return url.size() >= 5 && url.starts_with("data:"); }

}  // namespace

std::uint64_t start(std::string_view url, core_net::RequestInit init, std::optional<std::string> origin, Mode mode) {
  Host& h = host();
  const std::uint64_t id = h.next_id++;
  h.pending[id] = h.generation;
  if (is_data_url(url)) {
    (void)h.sender.send(data_url_done(id, url));
    return id;
  }
  auto flag = std::make_shared<std::atomic<bool>>(false);
  h.cancel_flags[id] = flag;
  dispatch(h, Job{id, std::string(url), std::move(init), std::move(origin), mode, core_net::current_load(), flag});
  return id;
}

std::uint64_t start_refused(std::string reason) {
  Host& h = host();
  const std::uint64_t id = h.next_id++;
  h.pending[id] = h.generation;
  (void)h.sender.send(FetchDone{id, 0, std::unexpected(std::move(reason))});
  return id;
}

FetchDone fetch_now(std::string_view url, core_net::RequestInit init, std::optional<std::string> origin, Mode mode) {
  if (is_data_url(url)) return data_url_done(0, url);
  const std::shared_ptr<core_net::LoadContext> load = core_net::current_load();
  const core_net::LoadScope scope(load);
  return perform(Job{0, std::string(url), std::move(init), std::move(origin), mode, load, nullptr});
}

std::optional<FetchDone> poll_done() {
  Host& h = host();
  while (true) {
    auto record = h.receiver.try_recv();
    if (!record) return std::nullopt;
    h.cancel_flags.erase(record->id);
    const auto it = h.pending.find(record->id);
    const bool current = it != h.pending.end() && it->second == h.generation;
    if (it != h.pending.end()) h.pending.erase(it);
    if (current) return std::move(*record);
  }
}

std::size_t in_flight() {
  const Host& h = host();
  return static_cast<std::size_t>(
      std::count_if(h.pending.begin(), h.pending.end(), [&](const auto& p) { return p.second == h.generation; }));
}

void cancel(std::uint64_t id) {
  Host& h = host();
  h.pending.erase(id);
  if (auto it = h.cancel_flags.find(id); it != h.cancel_flags.end()) {
    it->second->store(true);
    h.cancel_flags.erase(it);
  }
}

void next_generation() { ++host().generation; }

}  // namespace core_js::fetch_host
