#pragma once
// Sub-resource fetching: one resource (data: decoded in place, file: read from
// disk when the page may read local files, everything else one cached GET),
// the retrying fetch for 429 and 503 answers, the parallel fetch of a request
// list on 8 scoped workers (at most 3 requests per host in flight), the
// time-bounded fetch of media files on detached threads, and the parallel
// fetch whose bodies are decoded into images.
//
// Every fetch carries a FetchContext: whether local files may be read, the
// Referer value, whether the network may be used at all, the clock that
// deadlines and back-off sleeps are measured by (tests run on a fast clock),
// and the page load whose capture, replay and blocker page its requests belong
// to (core_net/load_context.h).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_layout/layout_box.h"
#include "core_net/cache.h"
#include "core_net/cookie.h"
#include "core_net/load_context.h"
#include "core_url/url.h"

namespace engine_shot {

using Bytes = std::vector<std::uint8_t>;
using Deadline = std::chrono::steady_clock::time_point;

// The time source of fetches: deadlines, retry waits and the media window.
class FetchClock {
 public:
  virtual ~FetchClock() = default;
  virtual Deadline now() const = 0;
  virtual void sleep_for(std::chrono::milliseconds wait) const = 0;
  // The real time to block on another thread's signal while this clock
  // advances by `wait`.
  virtual std::chrono::nanoseconds real(std::chrono::nanoseconds wait) const { return wait; }
};

// The steady clock with real sleeps.
const FetchClock& system_clock();

enum class LocalFiles : bool { Denied, Allowed };
enum class Network : bool { Off, On };

struct FetchContext {
  LocalFiles local_files = LocalFiles::Denied;
  std::optional<std::string> referrer;  // the Referer header's value
  Network network = Network::On;        // Off: only data: and (allowed) file: URLs give bytes
  const FetchClock* clock = &system_clock();
  // The load the requests belong to: the thread's current load when the
  // context is made. Every fetch through the context, and every thread a fetch
  // starts, works inside it; none leaves the thread's own load (or the
  // process-wide state) in force.
  std::shared_ptr<core_net::LoadContext> load = core_net::current_load();

  // Local files are allowed for HTML text handed in (no base) and for file:
  // pages; the referrer is the base's origin.
  static FetchContext for_base(const core_url::Url* base);
  Deadline now() const { return clock->now(); }
  Deadline after(std::chrono::milliseconds span) const { return clock->now() + span; }
};

// (caller's index, URL) in the caller's order.
using RequestList = std::vector<std::pair<std::uint64_t, core_url::Url>>;
// (index, body) in completion order, at most one per index.
using ResultList = std::vector<std::pair<std::uint64_t, Bytes>>;
// Node index (or caller's index) -> decoded image with shared pixels.
using ImageMap = std::map<std::uint64_t, core_layout::Image>;

// The Accept value of every sub-resource request, whatever its kind.
inline constexpr std::string_view RESOURCE_ACCEPT = "image/webp,image/apng,image/*,*/*;q=0.8";
// Workers of one parallel fetch, and requests one host may have in flight.
inline constexpr std::size_t FETCH_WORKERS = 8;
inline constexpr std::size_t HOST_IN_FLIGHT = 3;
// Media fetch threads of one call that fetch at a time, and the call's window.
inline constexpr std::size_t MEDIA_THREADS = 8;
inline constexpr std::chrono::milliseconds MEDIA_WINDOW{6000};
// Largest local file read.
inline constexpr std::uint64_t MAX_LOCAL_FILE = std::uint64_t{256} << 20;

// The body of a data: URL (the whole URL text); nothing without a ",", or for
// base64 payloads holding a character outside the alphabet.
std::optional<Bytes> decode_data_url(std::string_view href);

// A regular file of at most MAX_LOCAL_FILE bytes; nothing for anything else.
std::optional<Bytes> read_local_file(const std::string& path);
// The same as text (no copy into bytes).
std::optional<std::string> read_local_text(const std::string& path);
// The file a file:// URL names, read as fetch_resource_ref reads it when
// local files are allowed; nothing for other URLs or an unreadable file.
std::optional<std::string> read_file_url_text(const core_url::Url& url);

// What a page's sub-resources (imported sheets, web fonts) are fetched with:
// the page's cookie jar and HTTP cache and the fetch context of the load.
struct ResourceFetch {
  core_net::cookie::CookieJar& jar;
  core_net::cache::HttpCache& cache;
  const FetchContext& ctx;
};

// One resource; nothing when it cannot be had.
std::optional<Bytes> fetch_resource_ref(const core_url::Url& url, core_net::cookie::CookieJar& jar,
                                        core_net::cache::HttpCache& cache, const FetchContext& ctx);

// The Retry-After wait in ms (0, 1,000 or 2,000) of a header value of whole
// seconds; nothing for any other value.
std::optional<std::chrono::milliseconds> retry_after_wait(std::string_view value);

// fetch_resource_ref, asking again after 429 and 503 (at most 4 requests,
// never waiting past the deadline).
std::optional<Bytes> fetch_resource_retrying(const core_url::Url& url, core_net::cookie::CookieJar& jar,
                                             core_net::cache::HttpCache& cache, Deadline deadline,
                                             const FetchContext& ctx);

// Each distinct href once, on 8 workers, until the deadline.
ResultList fetch_resources_parallel(RequestList requests, Deadline deadline, const FetchContext& ctx);

// One detached thread per media file (at most 8 fetching at a time); what
// arrives within 6 seconds, in arrival order. The threads may outlive the
// call: the context's clock must live as long as they do (the system clock
// does).
ResultList fetch_videos_bounded(RequestList requests, const FetchContext& ctx);

// The parallel fetch with every body decoded as an image (or rasterised as
// SVG); indices of one href share its pixels.
ImageMap fetch_decoded_by_url(RequestList requests, Deadline deadline, const FetchContext& ctx);

// A decoded still image (PNG, JPEG, GIF, WebP) as a shared image.
std::optional<core_layout::Image> decode_image(const Bytes& bytes);

}  // namespace engine_shot
