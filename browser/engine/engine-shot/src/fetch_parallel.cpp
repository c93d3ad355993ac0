// The parallel fetch (8 scoped workers, at most 3 requests per host in
// flight), the time-bounded media fetch on detached threads, and the decoded
// fetch of images.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core_base/channel.h"
#include "core_base/env.h"
#include "core_base/utf8.h"
#include "engine_shot/fetch.h"
#include "engine_shot/svg_images.h"

namespace engine_shot {
namespace {

// Longest single wait for a free slot, after which a waiter looks at the deadline again.
constexpr std::chrono::milliseconds HOST_WAIT{100};

// The state the workers of one parallel fetch share.
struct ParallelState {
  std::mutex work_mu;
  std::vector<std::pair<std::string, core_url::Url>> work;  // taken from the end
  std::unordered_map<std::string, std::vector<std::uint64_t>> indices;  // read-only while workers run
  std::mutex host_mu;
  std::condition_variable host_cv;
  // Requests running per host, guarded by host_mu; a count falls back to 0 but its entry stays.
  std::unordered_map<std::string, std::size_t> in_flight;
  std::mutex results_mu;
  // Filled in the order fetches finish, not in request order.
  ResultList results;
  Deadline deadline;
  const FetchContext* ctx = nullptr;
};

// Any valid UTF-8 value turns timing on, even "0".
bool timing_on() {
  const auto v = core_base::env_value("TOLVAR_TIMING");
  return v && core_base::is_valid_utf8(*v);
}

void print_timing(double ms, bool ok, std::string_view href) {
  // The first 90 characters (code points) of the href.
  std::size_t end = 0;
  for (int count = 0; end < href.size() && count < 90; ++count) core_base::decode_utf8_at(href, end);
  std::fprintf(stderr, "[timing]   res %.0fms %s %.*s\n", ms, ok ? "ok" : "FAIL", static_cast<int>(end), href.data());
}

std::optional<std::pair<std::string, core_url::Url>> take_job(ParallelState& s) {
  std::lock_guard lock(s.work_mu);
  if (s.work.empty()) return std::nullopt;
  auto job = std::move(s.work.back());
  s.work.pop_back();
  return job;
}

// Counts the host in; false when the deadline passed while waiting for a slot.
bool enter_host(ParallelState& s, const std::string& host) {
  std::unique_lock lock(s.host_mu);
  // Tested again after each wake-up, because host_cv serves all hosts and the wake-up may be meant
  // for another one.
  while (s.in_flight[host] >= HOST_IN_FLIGHT) {
    if (s.ctx->now() > s.deadline) return false;
    // The wait is bounded so that the deadline is noticed even if no request finishes.
    s.host_cv.wait_for(lock, s.ctx->clock->real(HOST_WAIT));
  }
  ++s.in_flight[host];
  return true;
}

void leave_host(ParallelState& s, const std::string& host) {
  {
    std::lock_guard lock(s.host_mu);
    auto& n = s.in_flight[host];
    if (n > 0) --n;
  }
  // Wakes everyone: a single notification could reach a waiter for a different host and be lost to
  // the one that can go on.
  s.host_cv.notify_all();
}

void fetch_worker(ParallelState& s) {
  for (;;) {
    if (s.ctx->now() > s.deadline) return;
    auto job = take_job(s);
    if (!job) return;
    const std::string host = job->second.hostname();
    // The job is already off the list, so it is given up without a result; the deadline check at
    // the top then ends the worker.
    if (!enter_host(s, host)) continue;
    const auto started = std::chrono::steady_clock::now();
    // New for each job, so workers do not share cookies or cached answers through these objects.
    core_net::cookie::CookieJar jar;
    core_net::cache::HttpCache cache;
    auto body = fetch_resource_retrying(job->second, jar, cache, s.deadline, *s.ctx);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    leave_host(s, host);
    if (timing_on()) print_timing(took.count(), body.has_value(), job->first);
    if (!body) continue;
    const auto& slots = s.indices.at(job->first);
    std::lock_guard lock(s.results_mu);
    // Copies for all slots but the last, which takes the body itself.
    for (std::size_t i = 0; i + 1 < slots.size(); ++i) s.results.emplace_back(slots[i], *body);
    if (!slots.empty()) s.results.emplace_back(slots.back(), std::move(*body));
  }
}

// The media threads of one call: at most MEDIA_THREADS fetch at a time.
struct MediaGate {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t fetching = 0;
};

// Takes its arguments by value because the thread is detached and may outlive the call that
// started it; the shared gate lives until its last holder is gone.
void media_thread(core_url::Url url, std::uint64_t index, FetchContext ctx, Deadline deadline,
                  std::shared_ptr<MediaGate> gate, core_base::Sender<std::pair<std::uint64_t, Bytes>> out) {
  {
    std::unique_lock lock(gate->mu);
    while (gate->fetching >= MEDIA_THREADS) {
      if (ctx.now() > deadline) return;
      gate->cv.wait_for(lock, ctx.clock->real(HOST_WAIT));
    }
    ++gate->fetching;
  }
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  auto body = fetch_resource_retrying(url, jar, cache, deadline, ctx);
  {
    std::lock_guard lock(gate->mu);
    --gate->fetching;
  }
  gate->cv.notify_all();
  if (body) out.send({index, std::move(*body)});
}

}  // namespace

// Fetches each distinct href once. Requests (0, a), (1, b), (2, a) give two jobs and the index
// lists a: 0, 2 and b: 1; if both fetches succeed, three results come back. A URL that fails or
// misses the deadline has no entry.
ResultList fetch_resources_parallel(RequestList requests, Deadline deadline, const FetchContext& ctx) {
  ParallelState s;
  s.deadline = deadline;
  s.ctx = &ctx;
  for (auto& [index, url] : requests) {
    std::string href = url.href();
    auto [it, fresh] = s.indices.try_emplace(href);
    it->second.push_back(index);
    if (fresh) s.work.emplace_back(std::move(href), std::move(url));
  }
  if (s.work.empty()) return {};
  {
    // A jthread joins on destruction, so the end of this block waits for every worker before the
    // results are moved out, while s and ctx are still alive.
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < FETCH_WORKERS; ++i) {
      try {
        workers.emplace_back([&s] { fetch_worker(s); });
      } catch (const std::system_error&) {
        break;  // the workers that started take the whole list
      }
    }
    if (workers.empty()) fetch_worker(s);
  }
  return std::move(s.results);
}

// Returns the bodies that arrive within MEDIA_WINDOW, in order of arrival. Threads still fetching
// at that point are left to run on, and their files are missing from the result.
ResultList fetch_videos_bounded(RequestList requests, const FetchContext& ctx) {
  if (requests.empty()) return {};
  const Deadline deadline = ctx.after(MEDIA_WINDOW);
  auto [sender, receiver] = core_base::channel<std::pair<std::uint64_t, Bytes>>();
  auto gate = std::make_shared<MediaGate>();
  for (auto& [index, url] : requests) {
    try {
      std::thread(media_thread, std::move(url), index, ctx, deadline, gate, sender).detach();
    } catch (const std::system_error&) {
      // A thread that cannot be started leaves its file missing.
    }
  }
  { auto dropped = std::move(sender); }
  ResultList out;
  for (;;) {
    const Deadline now = ctx.now();
    if (now >= deadline) break;
    auto got = receiver.recv_timeout(ctx.clock->real(deadline - now));
    if (!got) {
      // A timeout that comes before the context's clock has reached the deadline leads to another
      // wait; any other error ends the loop early.
      if (got.error() == core_base::RecvError::Timeout && ctx.now() < deadline) continue;
      break;
    }
    out.push_back(std::move(*got));
  }
  return out;
}

// Passes the group number as the request index, so one fetched and decoded body serves all
// requests for its URL: (5, a) and (7, a) form group 0 holding 5 and 7, and both get the image.
// Indices whose body is missing or cannot be decoded are absent from the map.
ImageMap fetch_decoded_by_url(RequestList requests, Deadline deadline, const FetchContext& ctx) {
  std::vector<std::vector<std::uint64_t>> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  RequestList fetches;
  for (auto& [index, url] : requests) {
    auto [it, fresh] = group_of.try_emplace(url.href(), groups.size());
    if (fresh) {
      groups.emplace_back();
      fetches.emplace_back(it->second, std::move(url));
    }
    groups[it->second].push_back(index);
  }
  ImageMap images;
  for (auto& [group, bytes] : fetch_resources_parallel(std::move(fetches), deadline, ctx)) {
    auto image = decode_image(bytes);
    // SVG is tried only after the bitmap decoder refuses the bytes.
    if (!image) image = rasterize_svg_bytes(bytes);
    if (!image) continue;
    for (std::uint64_t index : groups[group]) images[index] = *image;
  }
  return images;
}

}  // namespace engine_shot
