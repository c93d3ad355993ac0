// HTTP client throughput against nginx-light on 127.0.0.1, beside libcurl (one
// reused easy handle) in the same run: 2,000 sequential 16 KiB GETs on one
// keep-alive connection, one 256 MiB download held in memory, and the same
// download streamed to a consumer that counts the bytes (core_net's
// request_streaming; libcurl's write callback). The ratios core_net / libcurl
// are printed at the end (goal: at least 0.9 for each); rates are per
// wall-clock second. Peak memory of the streamed pair is measured by running
// each alone (--benchmark_filter) under /usr/bin/time -v.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../browser/engine/core-net/tests/loopback/loopback_servers.h"
#include "core_net/client.h"
#include "rate_ratio.h"

namespace {

using core_net_test::Nginx;
using core_net_test::TempDir;

// Requests in one iteration; with the three iterations set below, each sequential benchmark makes
// 6,000 timed requests.
constexpr int SEQUENTIAL_GETS = 2000;
constexpr std::size_t SMALL = 16 * 1024;
// 268,435,456 bytes. The server file is written in 1 MiB blocks, so this must stay a multiple of 1
// MiB or the file would be shorter than the size the downloads are checked against.
constexpr std::size_t LARGE = std::size_t{256} << 20;

struct Server {
  // Declared before nginx so that it is destroyed after it: the launcher object goes first, while
  // the directory it was given still exists.
  TempDir dir;
  std::unique_ptr<Nginx> nginx;
  std::string base;

  Server() {
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    std::ofstream(root + "/small.bin", std::ios::binary) << std::string(SMALL, 's');
    std::ofstream big(root + "/large.bin", std::ios::binary);
    const std::string block(1 << 20, 'L');
    for (std::size_t i = 0; i < LARGE / block.size(); ++i) big << block;
    // Closing flushes the last buffered bytes, so the file is complete on disk before nginx is
    // started.
    big.close();
    // The TLS server block of the launcher needs a certificate; the benchmark
    // only uses the plain port.
    const std::string cert = dir / "cert.pem", key = dir / "key.pem";
    core_net_test::run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost -keyout " + key +
                       " -out " + cert);
    nginx = std::make_unique<Nginx>(dir, root, cert, key);
    base = "http://127.0.0.1:" + std::to_string(nginx->plain_port);
  }
};

// Built on the first call and shared by all benchmarks here. Each of them asks for its URL before
// its timed loop, so writing the files and starting nginx are not measured.
Server& server() {
  static Server s;
  return s;
}

void BM_core_net_sequential_16k(benchmark::State& state) {
  const auto url = *core_url::Url::parse(server().base + "/small.bin");
  core_net::cookie::CookieJar jar;
  for (auto _ : state) {
    for (int i = 0; i < SEQUENTIAL_GETS; ++i) {
      auto r = core_net::request(url, {}, jar);
      // The size check makes a short body or an error page stop the benchmark instead of counting
      // as a fast request.
      if (!r || r->body.size() != SMALL) return state.SkipWithError("request failed");
    }
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(SEQUENTIAL_GETS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// libcurl's write callback for bodies held in memory. It has to return the number of bytes it was
// given, since any other number makes libcurl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The handle keeps a pointer to body, so the string must stay alive and in place as long as the
// handle is used. The URL text is copied by libcurl and may go away. The caller owns the handle
// and must clean it up.
CURL* easy_for(const std::string& url, std::string& body) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  return h;
}

void BM_libcurl_sequential_16k(benchmark::State& state) {
  std::string body;
  // One handle serves all requests because libcurl keeps the connection in it; a new handle per
  // request would connect each time.
  CURL* h = easy_for(server().base + "/small.bin", body);
  for (auto _ : state) {
    for (int i = 0; i < SEQUENTIAL_GETS; ++i) {
      // The callback appends, so the old body has to go first. clear() normally keeps the
      // capacity, so later requests need not grow the string again.
      body.clear();
      if (curl_easy_perform(h) != CURLE_OK || body.size() != SMALL) {
        curl_easy_cleanup(h);
        return state.SkipWithError("request failed");
      }
    }
  }
  curl_easy_cleanup(h);
  state.counters["requests_per_second"] =
      benchmark::Counter(SEQUENTIAL_GETS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_core_net_download_256m(benchmark::State& state) {
  const auto url = *core_url::Url::parse(server().base + "/large.bin");
  core_net::cookie::CookieJar jar;
  for (auto _ : state) {
    // The response lives only for one iteration, so its 256 MiB body is released before the next
    // download begins.
    auto r = core_net::request(url, {}, jar);
    if (!r || r->body.size() != LARGE) return state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LARGE));
}

void BM_core_net_stream_256m(benchmark::State& state) {
  const auto url = *core_url::Url::parse(server().base + "/large.bin");
  core_net::cookie::CookieJar jar;
  for (auto _ : state) {
    std::size_t received = 0;
    // Pieces are only counted, not stored, so this consumer adds no body-sized buffer to the
    // memory use.
    auto r = core_net::request_streaming(url, {}, jar, [&](std::span<const std::uint8_t> piece) {
      received += piece.size();
      return true;
    });
    if (!r || received != LARGE) return state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LARGE));
}

// Counterpart of append_body for the streamed download: it ignores the data, adds up the length
// and returns the full count so that the transfer goes on.
std::size_t count_body(char*, std::size_t size, std::size_t count, void* out) {
  *static_cast<std::size_t*>(out) += size * count;
  return size * count;
}

void BM_libcurl_stream_256m(benchmark::State& state) {
  std::size_t received = 0;
  CURL* h = curl_easy_init();
  const std::string url = server().base + "/large.bin";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, count_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  for (auto _ : state) {
    // The handle holds the address of this counter, so it is reset in place; without the reset the
    // second download would end at twice LARGE and fail the check.
    received = 0;
    if (curl_easy_perform(h) != CURLE_OK || received != LARGE) {
      curl_easy_cleanup(h);
      return state.SkipWithError("download failed");
    }
  }
  curl_easy_cleanup(h);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LARGE));
}

void BM_libcurl_download_256m(benchmark::State& state) {
  std::string body;
  CURL* h = easy_for(server().base + "/large.bin", body);
  for (auto _ : state) {
    body.clear();
    // Asks for the 256 MiB buffer to be given back, so each download grows its string from
    // scratch. That keeps the comparison with core_net even, where each iteration gets a new
    // response.
    body.shrink_to_fit();
    if (curl_easy_perform(h) != CURLE_OK || body.size() != LARGE) {
      curl_easy_cleanup(h);
      return state.SkipWithError("download failed");
    }
  }
  curl_easy_cleanup(h);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LARGE));
}


}  // namespace

// Fixed iterations keep the run short: three passes of a 256 MiB download already move 768 MiB.
// Real time is used because much of a transfer is spent waiting, which CPU time would miss.
BENCHMARK(BM_core_net_sequential_16k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_libcurl_sequential_16k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_core_net_download_256m)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_libcurl_download_256m)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_core_net_stream_256m)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_libcurl_stream_256m)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  // Runs before any handle is created, and its cleanup comes after the last benchmark has released
  // its handle.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  // A mistyped option ends the program here, before the server is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Each pair names the core_net benchmark first and its libcurl counterpart second. The strings
  // repeat the function names, so renaming a benchmark means changing them here too.
  RateRatioReporter reporter({{"BM_core_net_sequential_16k", "BM_libcurl_sequential_16k"}, {"BM_core_net_download_256m", "BM_libcurl_download_256m"},
                             {"BM_core_net_stream_256m", "BM_libcurl_stream_256m"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
