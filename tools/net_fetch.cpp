// net-fetch [--ca PEM] [-X METHOD] [-H "Name: value"]... [--data-file F] URL...
// Runs core_net::request for each URL in turn with one cookie jar; bodies go
// to standard output, "STATUS FINAL-URL" lines to standard error. A failure
// prints its error text and exits 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "../browser/engine/core-net/src/net_seams.h"
#include "core_net/client.h"

namespace {

int fail(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  core_net::RequestInit init;
  std::vector<std::string> urls;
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
    } else if (arg.starts_with("-")) {
      return fail("usage: net-fetch [--ca PEM] [-X METHOD] [-H \"Name: value\"]... [--data-file F] URL...");
    } else {
      urls.emplace_back(arg);
    }
  }
  if (urls.empty()) return fail("usage: net-fetch [--ca PEM] [-X METHOD] [-H \"Name: value\"]... [--data-file F] URL...");
  core_net::cookie::CookieJar jar;
  for (const std::string& text : urls) {
    const auto url = core_url::Url::parse(text);
    if (!url) return fail("bad url " + core_net::quoted(text));
    auto response = core_net::request(*url, init, jar);
    if (!response) return fail(response.error());
    std::fwrite(response->body.data(), 1, response->body.size(), stdout);
    std::cerr << response->status << " " << response->url.href() << "\n";
  }
  std::fflush(stdout);
  return 0;
}
