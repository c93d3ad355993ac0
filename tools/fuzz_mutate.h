#pragma once
// The mutation loop of the fuzz drivers: random edits of a pool of inputs
// (insert a piece, erase, overwrite a byte, splice from another input, change
// the first byte that picks the entry point), each edited input run once, for a
// given time.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar_tools {

template <typename Run>
int mutate_for(const char* name, double seconds, std::vector<std::string> pool, std::span<const std::string_view> pieces,
               Run run_one) {
  std::mt19937_64 rng(12345);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int batch = 0; batch < 64; ++batch) {
      std::string s = pool[rng() % pool.size()];
      int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
          case 0: s.insert(pos, pieces[rng() % pieces.size()]); break;
          case 1:
            if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % 8);
            break;
          case 2:
            if (pos < s.size()) s[pos] = static_cast<char>(rng());
            break;
          case 3: {
            const std::string& other = pool[rng() % pool.size()];
            if (!other.empty()) {
              std::size_t a = rng() % other.size();
              s.insert(pos, other.substr(a, 1 + rng() % 64));
            }
            break;
          }
          default:
            if (s.empty()) s.push_back('\0');
            s[0] = static_cast<char>(rng());
            break;
        }
      }
      if (s.size() > 1 << 16) s.resize(1 << 16);
      run_one(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
      ++runs;
      if (rng() % 16 == 0 && pool.size() < 4096) pool.push_back(std::move(s));
    }
  }
  std::printf("%s: %zu inputs in %.0f s, no failure\n", name, runs, seconds);
  return 0;
}

inline std::string read_all(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

// The drivers' command line: "--mutate SECS [SEED...]" runs mutate_for over the
// seed files (or `default_pool` without seeds); file names run each file once;
// no argument runs standard input once.
template <typename Run>
int fuzz_main(const char* name, int argc, char** argv, std::vector<std::string> default_pool,
              std::span<const std::string_view> pieces, Run run_one) {
  auto run_text = [&](const std::string& s) { run_one(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  if (argc >= 3 && std::string_view(argv[1]) == "--mutate") {
    std::vector<std::string> seeds;
    for (int i = 3; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      seeds.push_back(read_all(in));
    }
    if (seeds.empty()) seeds = std::move(default_pool);
    return mutate_for(name, std::atof(argv[2]), std::move(seeds), pieces, run_one);
  }
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      run_text(read_all(in));
    }
    return 0;
  }
  run_text(read_all(std::cin));
  return 0;
}

}  // namespace tolvar_tools
