// decode_fuzz: feeds inputs to one of the media library's decoders. Any crash or
// sanitizer report ends the process abnormally; decoding errors are expected.
//
//   decode_fuzz TARGET FILE...                 run each file once
//   decode_fuzz TARGET < FILE                  run standard input once (an AFL++ harness)
//   decode_fuzz --mutate SECS TARGET SEED...   random mutations of the seed files for SECS seconds
//
// TARGET: inflate, zlib, brotli, decode, gif-frames, woff, woff2.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core_media/brotli.h"
#include "core_media/gif.h"
#include "core_media/image.h"
#include "core_media/inflate.h"
#include "core_media/woff.h"
#include "core_media/woff2.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fuzzing caps the decompressors well below the HTTP limit so that runs stay fast.
constexpr std::size_t FUZZ_OUTPUT_MAX = std::size_t{64} << 20;

bool run(std::string_view target, const Bytes& in) {
  if (target == "inflate") return core_media::inflate::inflate(in, FUZZ_OUTPUT_MAX).has_value();
  if (target == "zlib") return core_media::inflate::zlib_decompress(in, FUZZ_OUTPUT_MAX).has_value();
  if (target == "brotli") return core_media::brotli::brotli_decompress(in, FUZZ_OUTPUT_MAX).has_value();
  if (target == "decode") return core_media::decode(in).has_value();
  if (target == "gif-frames") return core_media::gif::decode_gif_frames(in).has_value();
  if (target == "woff") return core_media::woff::woff_to_sfnt(in).has_value();
  if (target == "woff2") return core_media::woff2::woff2_to_sfnt(in).has_value();
  std::cerr << "unknown target " << target << "\n";
  std::exit(2);
}

Bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void mutate(Bytes& b, std::mt19937_64& rng) {
  const int steps = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < steps; ++i) {
    if (b.empty()) b.push_back(static_cast<std::uint8_t>(rng()));
    const std::size_t at = rng() % b.size();
    switch (rng() % 7) {
      case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      case 1: b[at] = static_cast<std::uint8_t>(rng()); break;
      case 2: {
        static constexpr std::uint8_t SPECIAL[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 0x40, 0x3F};
        b[at] = SPECIAL[rng() % sizeof SPECIAL];
        break;
      }
      case 3: b.resize(at); break;
      case 4: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                      b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 1 + rng() % 16)));
        break;
      case 5: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), 1 + rng() % 8, static_cast<std::uint8_t>(rng())); break;
      default: {  // copy a slice of the input over another place
        const std::size_t from = rng() % b.size();
        const std::size_t n = std::min({b.size() - from, b.size() - at, std::size_t{1} + rng() % 32});
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(from), n, b.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
  }
}

int mutate_for(double seconds, std::string_view target, const std::vector<Bytes>& seeds) {
  std::mt19937_64 rng(12345);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0, decoded = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 64; ++i) {
      Bytes input = seeds[rng() % seeds.size()];
      mutate(input, rng);
      decoded += run(target, input) ? 1 : 0;
      ++runs;
    }
  }
  std::cout << target << ": " << runs << " inputs, " << decoded << " decoded without error, no crash\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string_view(argv[1]) == "--mutate") {
    std::vector<Bytes> seeds;
    for (int i = 4; i < argc; ++i) seeds.push_back(read_file(argv[i]));
    return mutate_for(std::atof(argv[2]), argv[3], seeds);
  }
  if (argc == 2) {
    std::ios::sync_with_stdio(false);
    run(argv[1], Bytes(std::istreambuf_iterator<char>(std::cin), {}));
    return 0;
  }
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) run(argv[1], read_file(argv[i]));
    return 0;
  }
  std::cerr << "usage: decode_fuzz TARGET [FILE...] | decode_fuzz --mutate SECS TARGET SEED...\n";
  return 2;
}
