// Regular-expression search speed: every match of an e-mail-like pattern in
// 1 MB of generated text, the loop a global exec or matchAll runs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core_js/regex.h"

namespace {

std::u32string generated_text(std::size_t size) {
  std::mt19937 rng(42);
  const char32_t* words[] = {U"alpha", U"beta", U"user@example.com", U"x@y.org", U"mail", U"a.b", U"@", U"42"};
  std::u32string text;
  while (text.size() < size) {
    text += words[rng() % std::size(words)];
    text += rng() % 7 == 0 ? U'\n' : U' ';
  }
  return text;
}

std::size_t count_matches(const core_js::regex::Regex& re, std::u32string_view text) {
  std::size_t count = 0;
  std::uint64_t at = 0;
  while (auto m = re.find_at_chars(text, at)) {
    ++count;
    at = m->end > m->start ? m->end : m->end + 1;
  }
  return count;
}

void BM_EmailMatches(benchmark::State& state) {
  auto re = core_js::regex::Regex::parse("\\w+@\\w+\\.com", "g");
  std::u32string text = generated_text(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(count_matches(*re, text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EmailMatches)->Unit(benchmark::kMillisecond);

void BM_DeepGreedyRun(benchmark::State& state) {
  auto re = core_js::regex::Regex::parse("a*b", "");
  std::u32string text(300'000, U'a');
  text += U'b';
  for (auto _ : state) benchmark::DoNotOptimize(re->find_at_chars(text, 0));
}
BENCHMARK(BM_DeepGreedyRun)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
