// net-fetch [--ca PEM] [-X METHOD] [-H "Name: value"]... [--data-file F] [--parallel N] URL...
// Runs core_net::request_streaming for each URL in turn with one cookie jar;
// bodies stream to standard output as they arrive (memory stays at one read
// buffer), "STATUS FINAL-URL" lines go to standard error. A failure prints its
// error text and exits 1 (a body cut short has then been written in part).
// With --parallel N: after one warm-up fetch of the first URL, N threads fetch
// each URL at once, and each response of the burst prints one line
// "STATUS LENGTH SHA256" (in thread order).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../browser/engine/core-net/src/net_seams.h"
#include "core_net/client.h"
#include "core_security/sha2.h"
#include "net_tool_io.h"

namespace {

using net_tool::fail;
using net_tool::read_whole;

// One burst of `threads` simultaneous fetches per URL, after a warm-up fetch.
int fetch_parallel(const std::vector<core_url::Url>& urls, const core_net::RequestInit& init, int threads) {
  core_net::cookie::CookieJar warm_jar;
  if (auto warm = core_net::request(urls.front(), init, warm_jar); !warm) return fail(warm.error());
  for (const core_url::Url& url : urls) {
    std::vector<std::expected<core_net::Response, std::string>> results(static_cast<std::size_t>(threads),
                                                                        std::unexpected(std::string("not run")));
    std::vector<std::thread> burst;
    for (int t = 0; t < threads; ++t) {
      burst.emplace_back([&, t] {
        core_net::cookie::CookieJar jar;
        results[static_cast<std::size_t>(t)] = core_net::request(url, init, jar);
      });
    }
    for (auto& thread : burst) thread.join();
    for (const auto& r : results) {
      if (!r) return fail(r.error());
      std::cout << r->status << " " << net_tool::length_and_sha256(r->body) << "\n";
    }
  }
  std::cout.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core_net::RequestInit init;
  std::vector<std::string> urls;
  int parallel = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--ca" && has_value) {
      const auto pem = read_whole(argv[++i]);
      if (!pem || !core_net::pool::seams::add_trust_anchor_pem(*pem)) return fail("cannot read certificate " + std::string(argv[i]));
    } else if (arg == "-X" && has_value) {
      init.method = argv[++i];
    } else if (arg == "-H" && has_value) {
      const std::string_view header = argv[++i];
      const std::size_t colon = header.find(':');
      if (colon == std::string_view::npos) return fail("bad header " + core_net::quoted(header));
      std::string_view value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      init.headers.emplace_back(std::string(header.substr(0, colon)), std::string(value));
    } else if (arg == "--data-file" && has_value) {
      const auto data = read_whole(argv[++i]);
      if (!data) return fail("cannot read " + std::string(argv[i]));
      init.body = std::vector<std::uint8_t>(data->begin(), data->end());
    } else if (arg == "--parallel" && has_value) {
      parallel = std::atoi(argv[++i]);
      if (parallel < 1) return fail("bad --parallel count");
    } else if (arg.starts_with("-")) {
      return fail("usage: net-fetch [--ca PEM] [-X METHOD] [-H \"Name: value\"]... [--data-file F] [--parallel N] URL...");
    } else {
      urls.emplace_back(arg);
    }
  }
  if (urls.empty()) return fail("usage: net-fetch [--ca PEM] [-X METHOD] [-H \"Name: value\"]... [--data-file F] [--parallel N] URL...");
  if (parallel > 0) {
    std::vector<core_url::Url> parsed;
    for (const std::string& text : urls) {
      auto url = core_url::Url::parse(text);
      if (!url) return fail("bad url " + core_net::quoted(text));
      parsed.push_back(std::move(*url));
    }
    return fetch_parallel(parsed, init, parallel);
  }
  core_net::cookie::CookieJar jar;
  for (const std::string& text : urls) {
    const auto url = core_url::Url::parse(text);
    if (!url) return fail("bad url " + core_net::quoted(text));
    // An empty piece (none comes) would hand fwrite no data pointer.
    auto response = core_net::request_streaming(*url, init, jar, [](std::span<const std::uint8_t> piece) {
      return piece.empty() || std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    });
    if (!response) return fail(response.error());
    std::cerr << response->status << " " << response->url.href() << "\n";
  }
  std::fflush(stdout);
  return 0;
}
