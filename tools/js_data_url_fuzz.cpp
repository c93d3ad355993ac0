// A time-boxed random fuzzer of the two data: URL decoders of the script
// engine: the fetch bridge's decode_data_url and the worker loader's data:
// decoding (fetch_worker_script with a "data:" text, which never touches the
// network). Inputs are built from data-URL fragments, bytes and mutations of
// earlier inputs. Usage: js-data-url-fuzz [seconds=60] [seed=1]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/bridges/fetch_host.h"
#include "core_js/bridges/worker_host.h"
#include "core_js/session/worker_vm.h"

namespace {

// Holds whole and cut-short forms side by side: complete percent escapes next to "%" and "%2",
// full UTF-8 sequences next to lone lead bytes. "%00" is three characters of text, not a NUL byte.
constexpr std::string_view PIECES[] = {
    "data:", "DATA:", ";base64", ";BASE64", "base64", ",", ",,", "%", "%2", "%2C", "%zz", "%FF", "%00", "=", "==",
    "+", "/", " ", "\t", "\n", "\f", "\r", "\xC2\xA0", "\xE2\x80\x83", "\xE3\x80\x80", "\xE2\x80",
    "text/plain", "text/javascript", ";charset=utf-8", "QQ", "PGI+", "cG9zdE1lc3NhZ2U=", "\xFF", "\xC3", "#", "?",
};

// Mutates a corpus entry in about half the calls once the corpus has one, and otherwise builds a
// fresh input. The result depends only on the generator state and the corpus.
std::string random_input(std::mt19937_64& rng, const std::vector<std::string>& corpus) {
  std::string s;
  if (!corpus.empty() && rng() % 2 == 0) {
    s = corpus[rng() % corpus.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
      // The range includes s.size(), so an insert can also append; the erase case skips that
      // position.
      const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0: s.insert(at, PIECES[rng() % std::size(PIECES)]); break;
        case 1: if (at < s.size()) s.erase(at, 1 + rng() % 3); break;
        default: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng() % 256)); break;
      }
    }
  } else {
    // About one fresh input in eight lacks the prefix; with zero parts the input is just "data:"
    // or empty.
    if (rng() % 8 != 0) s = "data:";
    const int parts = static_cast<int>(rng() % 12);
    for (int i = 0; i < parts; ++i) {
      if (rng() % 4 == 0) s.push_back(static_cast<char>(rng() % 256));
      else s += PIECES[rng() % std::size(PIECES)];
    }
  }
  // Mutated inputs can re-enter the corpus, so without this cap they could keep growing.
  if (s.size() > 4096) s.resize(4096);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  // Decoder results never feed back into the generator or corpus, so a seed fixes the input
  // sequence and the time limit only decides how far it runs.
  std::mt19937_64 rng(seed);
  std::vector<std::string> corpus;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::uint64_t runs = 0, decoded = 0, scripts = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // The clock is read once per 256 inputs, so a run may pass the deadline by up to one batch.
    for (int batch = 0; batch < 256; ++batch, ++runs) {
      const std::string input = random_input(rng, corpus);
      if (core_js::fetch_host::decode_data_url(input)) ++decoded;
      // The test is case-sensitive: "DATA:,a" becomes "data:DATA:,a", which keeps the loader on
      // its data: path.
      const std::string worker_url = input.starts_with("data:") ? input : "data:" + input;
      if (core_js::vm::fetch_worker_script(worker_url)) ++scripts;
      if (corpus.size() < 4096 && rng() % 16 == 0) corpus.push_back(input);
    }
  }
  std::printf("%llu runs in %ld s (seed %llu): %llu decoded by decode_data_url, %llu worker scripts decoded\n",
              static_cast<unsigned long long>(runs), seconds, seed, static_cast<unsigned long long>(decoded),
              static_cast<unsigned long long>(scripts));
  return 0;
}
