// assets_fuzz: feeds request paths to the embedded asset table's `serve` and
// stored-blob mutations to its Brotli decoding, and checks what can be checked:
// whatever is served is an asset of the table with its exact decoded bytes,
// HTML (and only HTML) carries the policy. Any crash, sanitizer report or
// broken invariant ends the process abnormally.
//
//   assets_fuzz FILE...          run each file once (as a request path)
//   assets_fuzz < FILE           run standard input once
//   assets_fuzz --mutate SECS    random mutations for SECS seconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "browser_lib/ui_host/app_context.h"
#include "browser_lib/ui_host/assets.h"

namespace {

using browser_lib::assets::Table;

[[noreturn]] void broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "assets_fuzz: %s for input of %zu bytes: ", what, input.size());
  std::fwrite(input.data(), 1, input.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void run_path(const Table& table, std::string_view path) {
  const auto served = table.serve(path, browser_lib::app_context::CONTENT_SECURITY_POLICY);
  if (!served) broken("nothing served (index.html is always the last fallback)", path);
  const auto body = table.get(served->path);
  if (!body || *body != served->body) broken("served bytes differ from the asset", path);
  if ((served->mime == "text/html") != !served->policy.empty()) broken("policy on a non-HTML response", path);
}

void run_blob(std::string_view stored) { (void)browser_lib::assets::brotli_decode(stored); }

std::string mutate(std::string input, std::mt19937_64& rng) {
  static constexpr std::string_view pieces[] = {"/", "%", "%2", "%2F", "%00", ".html", "/index.html", "..",
                                                "//", "assets/", "%zz", "?", "#", "\xff", "A", "index"};
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    const std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
    switch (rng() % 4) {
      case 0: input.insert(at, pieces[rng() % std::size(pieces)]); break;
      case 1: if (!input.empty()) input.erase(at == input.size() ? at - 1 : at, 1 + rng() % 3); break;
      case 2: if (!input.empty()) input[at == input.size() ? at - 1 : at] = static_cast<char>(rng()); break;
      default: input.insert(at, 1, static_cast<char>(rng())); break;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  const Table& table = browser_lib::assets::embedded();
  if (argc == 3 && std::string_view(argv[1]) == "--mutate") {
    const auto seconds = std::strtol(argv[2], nullptr, 10);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::mt19937_64 rng(std::random_device{}());
    std::vector<std::string> seeds = {"", "/"};
    for (const auto& entry : table.entries()) seeds.emplace_back(entry.path);
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
      for (int i = 0; i < 64; ++i, ++runs) {
        const std::string path = mutate(seeds[rng() % seeds.size()], rng);
        run_path(table, path);
        if (i == 0) {
          const auto& entry = table.entries()[rng() % table.entries().size()];
          run_blob(mutate(std::string(entry.stored), rng));
        }
      }
    }
    std::printf("assets_fuzz: %zu runs, no fault\n", runs);
    return 0;
  }
  if (argc == 1) {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    run_path(table, input);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    run_path(table, text.str());
  }
  return 0;
}
