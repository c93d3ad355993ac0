// HTTP/2 against nginx-light (TLS and http2) on 127.0.0.1, beside libcurl in
// the same run: 200 URLs fetched concurrently over one HTTP/2 connection
// (core_net: 20 threads of 10 requests on the pooled connection; libcurl: a
// multi handle multiplexing 200 transfers on one connection), and the latency
// of one request on a warm connection; and 10 bodies of 3 MiB at once over
// one connection (core_net: 10 threads; libcurl: a multi handle, its bodies
// thrown away, and again kept in memory as core_net keeps them). Ratios
// core_net / libcurl are printed at the end (goal for the bursts: at least
// 0.8).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../browser/engine/core-net/src/net_seams.h"
#include "../browser/engine/core-net/tests/loopback/h2_servers.h"
#include "core_net/client.h"
#include "rate_ratio.h"

namespace {

using core_net_test::NginxH2;
using core_net_test::TempDir;

constexpr int URLS = 200;
// The threads take URLs from a shared counter, so the ten requests each are an average: a thread
// that gets quick answers fetches more.
constexpr int THREADS = 20;
constexpr std::size_t FILE_SIZE = 16 * 1024;
constexpr int BIG_FILES = 10;
constexpr std::size_t BIG_SIZE = 3 * 1024 * 1024;

// The site both clients fetch from. The constructor works in a fixed order: nginx needs the page
// files, certificate and key on disk, and the base URL needs nginx's port. Members are destroyed
// in reverse, so nginx goes before the directory it serves from.
struct Server {
  TempDir dir;
  std::unique_ptr<NginxH2> nginx;
  std::string base;
  std::string cert;

  Server() {
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    // Each temporary stream closes at the end of its statement, so the file is complete before
    // nginx starts. The fill letter cycles through the alphabet: file 27 holds only 'b', as 27 %
    // 26 = 1.
    for (int i = 0; i < URLS; ++i) std::ofstream(root + "/f" + std::to_string(i) + ".bin", std::ios::binary) << std::string(FILE_SIZE, 'a' + i % 26);
    for (int i = 0; i < BIG_FILES; ++i) {
      std::string big(BIG_SIZE, '\0');
      // The byte is bits 13 to 20 of the product: in file 0, byte 0 is 0 and byte 1 is 187. File i
      // is the same sequence begun 7919 * i positions further on, so the ten bodies differ.
      for (std::size_t b = 0; b < big.size(); ++b) big[b] = static_cast<char>(((b + 7919 * i) * 2654435761u) >> 13);
      std::ofstream(root + "/big" + std::to_string(i) + ".bin", std::ios::binary) << big;
    }
    cert = dir / "cert.pem";
    const std::string key = dir / "key.pem";
    // The certificate names localhost only, so the base URL must say localhost too; a numeric
    // address would fail the host name check.
    core_net_test::run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost "
                       "-addext subjectAltName=DNS:localhost -keyout " + key + " -out " + cert);
    nginx = std::make_unique<NginxH2>(dir, root, cert, key);
    base = "https://localhost:" + std::to_string(nginx->port);
    // The certificate is self-signed, so it has to be its own trust anchor. This covers core_net;
    // the libcurl handles get the same file through CURLOPT_CAINFO.
    core_net::pool::seams::add_trust_anchor_pem(core_net_test::read_file(cert));
  }
  std::string url(int i) const { return base + "/f" + std::to_string(i) + ".bin"; }
  std::string big_url(int i) const { return base + "/big" + std::to_string(i) + ".bin"; }
};

// Built on the first call and kept until the process exits. Each benchmark first calls it ahead of
// its timed loop, so making the files and starting nginx is not measured.
Server& server() {
  static Server s;
  return s;
}

// CPU time of the whole process (every thread, user and system), in
// milliseconds: on a loaded machine the wall time of a transfer mostly tells
// how the scheduler shared the cores, and this tells the work done.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Call it after the timed loop, when the iteration count is final, with a start value taken after
// the warm-up. For example, 400 ms spent over 10 iterations is reported as 40.
void count_cpu(benchmark::State& state, double start_ms) {
  state.counters["process_cpu_ms"] = (process_cpu_ms() - start_ms) / static_cast<double>(state.iterations());
}

void BM_core_net_h2_burst_200(benchmark::State& state) {
  std::vector<core_url::Url> urls;
  for (int i = 0; i < URLS; ++i) urls.push_back(*core_url::Url::parse(server().url(i)));
  core_net::cookie::CookieJar warm;
  // Opens the connection before timing starts, so the threads find it in the pool and no handshake
  // falls into the first iteration.
  if (!core_net::request(urls[0], {}, warm)) state.SkipWithError("warm-up failed");
  for (auto _ : state) {
    std::atomic<int> next{0}, good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&] {
        core_net::cookie::CookieJar jar;
        // The atomic increment gives each index to exactly one thread. Every thread stops at its
        // first index of 200 or more, so the counter ends at 220.
        for (int i = next++; i < URLS; i = next++) {
          auto r = core_net::request(urls[static_cast<std::size_t>(i)], {}, jar);
          if (r && r->body.size() == FILE_SIZE) ++good;
        }
      });
    }
    // The threads hold references to this iteration's locals, so they must be joined before those
    // go away and before the count is read. Starting and joining them is part of the measured
    // time.
    for (auto& t : threads) t.join();
    if (good != URLS) state.SkipWithError("a request failed");
  }
  // A rate counter is divided by the elapsed time, which is wall time here because of UseRealTime:
  // 10 iterations make 2,000 requests over the seconds they took.
  state.counters["requests_per_second"] = benchmark::Counter(URLS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Returning anything other than the size received would make libcurl abort the transfer. The total
// needs no lock, since libcurl calls this on the thread that drives the transfers.
std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
  *static_cast<std::size_t*>(total) += size * count;
  return size * count;
}

// The caller owns the handle and must clean it up. libcurl copies the URL string, but keeps the
// pointer to the total, which must outlive the transfer.
CURL* easy(const std::string& url, std::size_t* total) {
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_CAINFO, server().cert.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  // Makes a transfer wait to learn whether the connection being set up can be multiplexed, rather
  // than open another one.
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, total);
  return e;
}

// Runs all the URLs to completion and frees their handles, but leaves the multi handle alone: it
// holds the open connection, so the next call starts warm. Bytes are added to the total without a
// reset, and a failed transfer shows only as a total that is too small.
void run_multi(CURLM* multi, const std::vector<std::string>& urls, std::size_t* total) {
  std::vector<CURL*> handles;
  for (const std::string& u : urls) {
    handles.push_back(easy(u, total));
    curl_multi_add_handle(multi, handles.back());
  }
  int running = 1;
  while (running) {
    curl_multi_perform(multi, &running);
    // Sleeps until a socket is ready, for at most 100 ms. It is skipped once nothing runs, as
    // there would be nothing left to wake it early.
    if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  for (CURL* e : handles) {
    curl_multi_remove_handle(multi, e);
    curl_easy_cleanup(e);
  }
}

void BM_libcurl_h2_burst_200(benchmark::State& state) {
  std::vector<std::string> urls;
  for (int i = 0; i < URLS; ++i) urls.push_back(server().url(i));
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
  std::size_t total = 0;
  run_multi(multi, {urls[0]}, &total);  // warm-up: one connection
  for (auto _ : state) {
    // Drops the 16,384 bytes of the warm-up or the sum of the previous iteration, so the check
    // below expects exactly 200 * 16,384 = 3,276,800.
    total = 0;
    run_multi(multi, urls, &total);
    if (total != URLS * FILE_SIZE) state.SkipWithError("a transfer failed");
  }
  curl_multi_cleanup(multi);
  state.counters["requests_per_second"] = benchmark::Counter(URLS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_core_net_h2_parallel_3mib_x10(benchmark::State& state) {
  std::vector<core_url::Url> urls;
  for (int i = 0; i < BIG_FILES; ++i) urls.push_back(*core_url::Url::parse(server().big_url(i)));
  core_net::cookie::CookieJar warm;
  // Warms the connection with a small file, so no large body is moved before the CPU clock is
  // read.
  if (!core_net::request(*core_url::Url::parse(server().url(0)), {}, warm)) state.SkipWithError("warm-up failed");
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < BIG_FILES; ++i) {
      // The index is captured by value because the loop changes it while earlier threads are still
      // running.
      threads.emplace_back([&, i] {
        core_net::cookie::CookieJar jar;
        auto r = core_net::request(urls[static_cast<std::size_t>(i)], {}, jar);
        if (r && r->body.size() == BIG_SIZE) ++good;
      });
    }
    for (auto& t : threads) t.join();
    if (good != BIG_FILES) state.SkipWithError("a request failed");
  }
  count_cpu(state, cpu_start);
  state.counters["bytes_per_second"] = benchmark::Counter(double(BIG_FILES * BIG_SIZE) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_libcurl_h2_parallel_3mib_x10(benchmark::State& state) {
  std::vector<std::string> urls;
  for (int i = 0; i < BIG_FILES; ++i) urls.push_back(server().big_url(i));
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
  std::size_t total = 0;
  run_multi(multi, {server().url(0)}, &total);  // warm-up: one connection
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    total = 0;
    run_multi(multi, urls, &total);
    if (total != BIG_FILES * BIG_SIZE) state.SkipWithError("a transfer failed");
  }
  count_cpu(state, cpu_start);
  curl_multi_cleanup(multi);
  state.counters["bytes_per_second"] = benchmark::Counter(double(BIG_FILES * BIG_SIZE) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same transfers with each body kept in memory, as core_net hands every
// body to its caller: the libcurl runs above throw the bytes away.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

void BM_libcurl_h2_parallel_3mib_x10_kept(benchmark::State& state) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
  std::size_t total = 0;
  run_multi(multi, {server().url(0)}, &total);  // warm-up: one connection
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    // Room for each body up front, as core_net takes it from content-length.
    std::vector<std::string> bodies(BIG_FILES);
    // With the room reserved, appending never reallocates. The vector itself keeps its size from
    // here on, so the pointers to its elements given to libcurl stay valid.
    for (std::string& body : bodies) body.reserve(BIG_SIZE);
    std::vector<CURL*> handles;
    for (int i = 0; i < BIG_FILES; ++i) {
      handles.push_back(easy(server().big_url(i), &total));
      // These two options replace the discard callback and the shared total set by easy(), giving
      // each transfer a string of its own. That is why run_multi, which ties all its handles to
      // one total, is not used here.
      curl_easy_setopt(handles.back(), CURLOPT_WRITEFUNCTION, keep);
      curl_easy_setopt(handles.back(), CURLOPT_WRITEDATA, &bodies[static_cast<std::size_t>(i)]);
      curl_multi_add_handle(multi, handles.back());
    }
    int running = 1;
    while (running) {
      curl_multi_perform(multi, &running);
      if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    for (CURL* e : handles) {
      curl_multi_remove_handle(multi, e);
      curl_easy_cleanup(e);
    }
    // Each body is checked by itself, which a sum over all ten could not do.
    for (const std::string& body : bodies) {
      if (body.size() != BIG_SIZE) state.SkipWithError("a transfer failed");
    }
  }
  count_cpu(state, cpu_start);
  curl_multi_cleanup(multi);
  state.counters["bytes_per_second"] = benchmark::Counter(double(BIG_FILES * BIG_SIZE) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_core_net_h2_single_request(benchmark::State& state) {
  const auto url = *core_url::Url::parse(server().url(1));
  core_net::cookie::CookieJar jar;
  // Leaves a connection in the pool, so the loop times a request and not a handshake.
  core_net::request(url, {}, jar);
  for (auto _ : state) {
    if (!core_net::request(url, {}, jar)) state.SkipWithError("request failed");
  }
  state.counters["requests_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One easy handle is used throughout: it keeps its connection open between performs, so after the
// first call each one measures a single request on a warm connection.
void BM_libcurl_h2_single_request(benchmark::State& state) {
  std::size_t total = 0;
  CURL* e = easy(server().url(1), &total);
  curl_easy_perform(e);
  for (auto _ : state) {
    if (curl_easy_perform(e) != CURLE_OK) state.SkipWithError("request failed");
  }
  curl_easy_cleanup(e);
  state.counters["requests_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}


}  // namespace

// Iteration counts are fixed, so both sides do the same amount of work. Real time is needed
// because the main thread's own CPU time would leave out the core_net worker threads.
BENCHMARK(BM_core_net_h2_burst_200)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_libcurl_h2_burst_200)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_core_net_h2_parallel_3mib_x10)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_libcurl_h2_parallel_3mib_x10)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_libcurl_h2_parallel_3mib_x10_kept)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_core_net_h2_single_request)->Unit(benchmark::kMicrosecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_libcurl_h2_single_request)->Unit(benchmark::kMicrosecond)->Iterations(300)->UseRealTime();

int main(int argc, char** argv) {
  // Must come before any other libcurl call and before threads are started, since global set-up is
  // not thread-safe in every libcurl build.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Each pair names the core_net benchmark first and its libcurl counterpart second. The names
  // repeat the registered functions, so a renamed benchmark has to be changed here as well. The
  // core_net 3 MiB run appears twice, against discarded and against kept bodies.
  RateRatioReporter reporter({{"BM_core_net_h2_burst_200", "BM_libcurl_h2_burst_200"},
                             {"BM_core_net_h2_parallel_3mib_x10", "BM_libcurl_h2_parallel_3mib_x10"},
                             {"BM_core_net_h2_parallel_3mib_x10", "BM_libcurl_h2_parallel_3mib_x10_kept"},
                             {"BM_core_net_h2_single_request", "BM_libcurl_h2_single_request"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
