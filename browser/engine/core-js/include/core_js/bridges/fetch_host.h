#pragma once
// The bridge between script-issued requests (fetch, XMLHttpRequest, image
// loads) and the blocking network stack. `start` hands a request to a thread of
// its own and returns its id at once; the outcome comes back as one FetchDone
// record on a channel the page thread polls without blocking. data: URLs are
// answered in place. Records of an earlier page (older generation) are taken
// and dropped.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_net/response.h"

namespace core_js::fetch_host {

// The most request threads one page thread runs at once; later requests wait
// in a queue and are run by the threads as they finish.
inline constexpr std::size_t MAX_REQUEST_THREADS = 64;

// How the page may see a response (Fetch standard, "response tainting"):
// Basic for its own origin, Cors for another origin that allowed it, Opaque
// for a no-cors request that reached another origin.
enum class ResponseType : std::uint8_t { Basic, Cors, Opaque };

struct FetchResponse {
  // Arrival order; ("content-type", media type) for data: URLs. Filtered by
  // type: Basic drops Set-Cookie and Set-Cookie2, Cors keeps the safelisted
  // names and those of Access-Control-Expose-Headers, Opaque keeps none.
  core_net::HeaderList headers;
  std::vector<std::uint8_t> body;  // after transfer and content decoding; kept for Opaque (image loads)
  ResponseType type = ResponseType::Basic;
  std::string url;          // the final URL after redirects, without its fragment
  bool redirected = false;  // at least one redirect was followed
};

struct FetchDone {
  std::uint64_t id = 0;
  std::uint16_t status = 0;  // 200 for data: URLs; meaningless when result is an error
  std::expected<FetchResponse, std::string> result;
};

// How a request treats another origin's answer (Fetch standard, "request mode"),
// checked on the first URL and again on every redirect. Cors: a hop to another
// origin carries `Origin` ("null" once the chain passed from one other origin
// to yet another), a non-simple request is preflighted at that URL, and every
// response from then on, redirects included, must allow the origin. NoCors:
// only simple methods and safelisted headers; another origin's answer is
// Opaque (image loads, fetch's 'no-cors'). SameOrigin: any hop to another
// origin fails.
enum class Mode : std::uint8_t { Cors, NoCors, SameOrigin };

// Starts a request and returns its id (ids from 1, never reused on a thread).
// `origin` is the serialised origin of the document ("null" for an opaque one);
// none means a request of the embedder itself, with no same-origin checks.
// Never fails towards the caller: every failure arrives later as a record.
std::uint64_t start(std::string_view url, core_net::RequestInit init,
                    std::optional<std::string> origin = std::nullopt, Mode mode = Mode::Cors);

// The page no longer waits for request `id` (its signal aborted, its
// XMLHttpRequest was aborted): it leaves the requests in flight and its record
// is dropped; one still waiting for a thread never starts, and one in progress
// follows no further redirect.
void cancel(std::uint64_t id);

// A request refused before it left (by the page's connect check): its error
// record comes through the channel as a failed request's would; returns its id.
std::uint64_t start_refused(std::string reason);

// Runs a request on the calling thread under the same policy as `start` (the
// CORS checks with their preflight and Origin header, the page load's capture,
// replay and blocker) and returns its record (id 0): synchronous requests.
FetchDone fetch_now(std::string_view url, core_net::RequestInit init,
                    std::optional<std::string> origin = std::nullopt, Mode mode = Mode::Cors);

// (media type, body) of a well-formed data: URL; none otherwise.
std::optional<std::pair<std::string, std::vector<std::uint8_t>>> decode_data_url(std::string_view text);

// The next record of the current generation, or none; never blocks. Records of
// older generations are taken and dropped on the way.
std::optional<FetchDone> poll_done();

// Requests of the current generation whose record has not been taken yet.
std::size_t in_flight();

// A new page's scripts are loading: earlier requests no longer count.
void next_generation();

}  // namespace core_js::fetch_host
