// Regular-expression search speed: every match of an e-mail-like pattern in
// 1 MB of generated text, the loop a global exec or matchAll runs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core_base/utf8.h"
#include "core_js/regex/regex.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/natives.h"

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
  for (auto found = re.find_at_chars(text, at); found && *found; found = re.find_at_chars(text, at)) {
    const auto& m = *found;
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

// The same loop as a script runs it: exec on a global RegExp value until null.
void BM_EmailMatchesThroughExec(benchmark::State& state) {
  using core_js::Value;
  const std::vector<Value> ctor_args{Value::string("\\w+@\\w+\\.com"), Value::string("g")};
  const Value re = *core_js::vm::make_regex(ctor_args);
  const std::vector<Value> exec_args{Value::string(core_base::encode_utf8(generated_text(1 << 20)))};
  for (auto _ : state) {
    std::size_t count = 0;
    while (!core_js::vm::regexp_exec(re, exec_args)->is_null()) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) << 20);
}
BENCHMARK(BM_EmailMatchesThroughExec)->Unit(benchmark::kMillisecond);

void BM_DeepGreedyRun(benchmark::State& state) {
  auto re = core_js::regex::Regex::parse("a*b", "");
  std::u32string text(300'000, U'a');
  text += U'b';
  for (auto _ : state) benchmark::DoNotOptimize(re->find_at_chars(text, 0));
}
BENCHMARK(BM_DeepGreedyRun)->Unit(benchmark::kMillisecond);

// A pattern that backtracks exponentially on a run of "a"s: answered by the
// linear-time automaton once the first attempt passes its probe budget.
void BM_CatastrophicPattern(benchmark::State& state) {
  auto re = core_js::regex::Regex::parse("(a+)+b", "");
  std::u32string text(static_cast<std::size_t>(state.range(0)), U'a');
  for (auto _ : state) benchmark::DoNotOptimize(re->find_at_chars(text, 0));
}
BENCHMARK(BM_CatastrophicPattern)->Arg(30)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
