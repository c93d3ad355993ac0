// The fetch host bridge: request ids, the per-thread channel of completion
// records, data: URLs answered in place, request threads bounded per page
// thread, and the same-origin rules of cross-origin requests.
#include "core_js/bridges/fetch_host.h"

#include <algorithm>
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
// Same-origin rules (Fetch standard, sections 3.2 and 4.8).

bool is_simple_method(std::string_view method) {
  return method.empty() || method == "GET" || method == "HEAD" || method == "POST";
}

// CORS-safelisted request headers (Fetch standard, section 2.2.2), without the
// value-character rules.
bool is_safelisted_header(std::string_view name, std::string_view value) {
  if (core_base::eq_ignore_ascii_case(name, "accept") || core_base::eq_ignore_ascii_case(name, "accept-language") || core_base::eq_ignore_ascii_case(name, "content-language"))
    return value.size() <= 128;
  if (core_base::eq_ignore_ascii_case(name, "content-type")) {
    std::string_view essence = core_base::trim_ascii_whitespace(value.substr(0, value.find(';')));
    return core_base::eq_ignore_ascii_case(essence, "application/x-www-form-urlencoded") || core_base::eq_ignore_ascii_case(essence, "multipart/form-data") ||
           core_base::eq_ignore_ascii_case(essence, "text/plain");
  }
  return false;
}

std::optional<std::string> header_of(const core_net::HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (core_base::eq_ignore_ascii_case(n, name)) return v;
  return std::nullopt;
}

// Whether a comma-separated list of tokens holds `token` (or "*").
bool list_allows(const std::optional<std::string>& list, std::string_view token, bool case_sensitive) {
  if (!list) return false;
  std::string_view rest = *list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = core_base::trim_ascii_whitespace(rest.substr(0, comma));
    if (item == "*" || (case_sensitive ? item == token : core_base::eq_ignore_ascii_case(item, token))) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

bool origin_allowed(const core_net::HeaderList& headers, std::string_view origin) {
  const auto allow = header_of(headers, "access-control-allow-origin");
  if (!allow) return false;
  const std::string_view value = core_base::trim_ascii_whitespace(*allow);
  return value == "*" || value == origin;
}

// The CORS preflight (Fetch standard, section 4.8): an OPTIONS request naming
// the method and the headers that are not safelisted; its answer must be 2xx
// and allow the origin, the method and every such header.
std::optional<std::string> preflight(const core_url::Url& url, const core_net::RequestInit& init,
                                     std::string_view origin) {
  std::vector<std::string> names;
  for (const auto& [name, value] : init.headers) {
    if (is_safelisted_header(name, value)) continue;
    std::string lower = core_base::to_ascii_lower(name);
    if (std::find(names.begin(), names.end(), lower) == names.end()) names.push_back(std::move(lower));
  }
  std::sort(names.begin(), names.end());
  const std::string method = init.method.empty() ? "GET" : init.method;
  core_net::RequestInit options{"OPTIONS", {{"Origin", std::string(origin)}, {"Access-Control-Request-Method", method}}, {}};
  if (!names.empty()) {
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
    options.headers.emplace_back("Access-Control-Request-Headers", joined);
  }
  core_net::cookie::CookieJar jar;
  auto answer = core_net::request(url, options, jar);
  if (!answer) return answer.error();
  const std::string refused = "cors preflight refused for " + url.href() + " from origin " + std::string(origin);
  if (answer->status < 200 || answer->status > 299) return refused;
  if (!origin_allowed(answer->headers, origin)) return refused;
  const auto methods = header_of(answer->headers, "access-control-allow-methods");
  if (!is_simple_method(method) && !list_allows(methods, method, true)) return refused;
  const auto allowed_headers = header_of(answer->headers, "access-control-allow-headers");
  for (const std::string& n : names)
    if (!list_allows(allowed_headers, n, false)) return refused;
  return std::nullopt;
}

FetchDone perform(Job job) {
  FetchDone done{job.id, 0, std::unexpected(std::string())};
  const auto url = core_url::Url::parse(job.url);
  if (!url) {
    done.result = std::unexpected("invalid url: " + job.url);
    return done;
  }
  // Script-controlled bytes are checked before any I/O, the preflight included.
  const std::string_view method = job.init.method.empty() ? std::string_view("GET") : std::string_view(job.init.method);
  if (auto ok = core_net::check_request_head(method, job.init.headers); !ok) {
    done.result = std::unexpected(ok.error());
    return done;
  }
  const bool cross_origin = job.origin && job.mode == Mode::Cors && url->origin() != *job.origin;
  if (cross_origin) {
    bool simple = is_simple_method(job.init.method);
    for (const auto& [name, value] : job.init.headers) simple = simple && is_safelisted_header(name, value);
    if (!simple) {
      if (auto refused = preflight(*url, job.init, *job.origin)) {
        done.result = std::unexpected(*refused);
        return done;
      }
    }
    std::erase_if(job.init.headers, [](const auto& h) { return core_base::eq_ignore_ascii_case(h.first, "origin"); });
    job.init.headers.emplace_back("Origin", *job.origin);
  }
  core_net::cookie::CookieJar jar;
  auto response = core_net::request(*url, job.init, jar);
  if (!response) {
    done.result = std::unexpected(response.error());
    return done;
  }
  if (cross_origin && !origin_allowed(response->headers, *job.origin)) {
    done.result = std::unexpected("cors: " + job.url + " does not allow origin " + *job.origin);
    return done;
  }
  done.status = response->status;
  done.result = FetchResponse{std::move(response->headers), std::move(response->body)};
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
    FetchResponse response{{{"content-type", std::move(decoded->first)}}, std::move(decoded->second)};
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
  dispatch(h, Job{id, std::string(url), std::move(init), std::move(origin), mode, core_net::current_load()});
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
  return perform(Job{0, std::string(url), std::move(init), std::move(origin), mode, load});
}

std::optional<FetchDone> poll_done() {
  Host& h = host();
  while (true) {
    auto record = h.receiver.try_recv();
    if (!record) return std::nullopt;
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

void next_generation() { ++host().generation; }

}  // namespace core_js::fetch_host
