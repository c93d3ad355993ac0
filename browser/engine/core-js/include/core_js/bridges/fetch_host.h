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

struct FetchResponse {
  core_net::HeaderList headers;     // arrival order; ("content-type", media type) for data: URLs
  std::vector<std::uint8_t> body;  // after transfer and content decoding
};

struct FetchDone {
  std::uint64_t id = 0;
  std::uint16_t status = 0;  // 200 for data: URLs; meaningless when result is an error
  std::expected<FetchResponse, std::string> result;
};

// How a request treats another origin's answer (Fetch standard, "request mode").
// Cors: a cross-origin request carries `Origin` and its response must allow the
// document's origin; non-simple requests are preflighted. NoCors: image loads.
enum class Mode : std::uint8_t { Cors, NoCors };

// Starts a request and returns its id (ids from 1, never reused on a thread).
// `origin` is the serialised origin of the document ("null" for an opaque one);
// none means a request of the embedder itself, with no same-origin checks.
// Never fails towards the caller: every failure arrives later as a record.
std::uint64_t start(std::string_view url, core_net::RequestInit init,
                    std::optional<std::string> origin = std::nullopt, Mode mode = Mode::Cors);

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
