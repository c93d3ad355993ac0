// Value-layer speed: ToNumber and the number text against the standard library's
// correctly rounded conversions on the same million inputs, and the share of run
// time the cycle collector takes on a closure-heavy call pattern.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core_js/values/env.h"
#include "core_js/values/vm.h"

namespace {

using core_js::Value;
constexpr std::size_t N = 1000000;

// A million doubles of every magnitude (random bit patterns, NaN skipped) mixed
// with short decimals, the kind of numbers pages print.
const std::vector<double>& doubles() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(42);
    std::vector<double> out;
    out.reserve(N);
    while (out.size() < N) {
      double d;
      if (out.size() % 2) {
        std::uint64_t bits = rng();
        std::memcpy(&d, &bits, 8);
        if (d != d) continue;
      } else {
        d = static_cast<double>(rng() % 1000000) / 100.0;
      }
      out.push_back(d);
    }
    return out;
  }();
  return v;
}

// Their shortest texts (the inputs of ToNumber).
const std::vector<std::string>& texts() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    out.reserve(N);
    char buf[64];
    for (double d : doubles()) {
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      out.emplace_back(buf, r.ptr);
    }
    return out;
  }();
  return v;
}

const std::vector<Value>& text_values() {
  static const std::vector<Value> v = [] {
    std::vector<Value> out;
    out.reserve(N);
    for (const auto& t : texts()) out.push_back(Value::string(std::string_view(t)));
    return out;
  }();
  return v;
}

void BM_ToNumber(benchmark::State& state) {
  const auto& values = text_values();
  for (auto _ : state) {
    double sum = 0;
    for (const Value& v : values) sum += v.to_number();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}
BENCHMARK(BM_ToNumber)->Unit(benchmark::kMillisecond);

// The text conversion alone, on the same texts as BM_FromChars.
void BM_StringToNumber(benchmark::State& state) {
  const auto& t = texts();
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& s : t) sum += core_js::vm::string_to_number(s);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}
BENCHMARK(BM_StringToNumber)->Unit(benchmark::kMillisecond);

void BM_FromChars(benchmark::State& state) {
  const auto& t = texts();
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& s : t) {
      double d = 0;
      std::from_chars(s.data(), s.data() + s.size(), d);
      sum += d;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}
BENCHMARK(BM_FromChars)->Unit(benchmark::kMillisecond);

void BM_FmtNumber(benchmark::State& state) {
  const auto& d = doubles();
  std::string out;
  for (auto _ : state) {
    std::size_t total = 0;
    for (double x : d) {
      out.clear();
      core_js::vm::append_fmt_number(out, x);
      total += out.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}
BENCHMARK(BM_FmtNumber)->Unit(benchmark::kMillisecond);

void BM_ToCharsShortest(benchmark::State& state) {
  const auto& d = doubles();
  char buf[400];
  for (auto _ : state) {
    std::size_t total = 0;
    for (double x : d) {
      auto r = std::to_chars(buf, buf + sizeof buf, x);
      total += static_cast<std::size_t>(r.ptr - buf);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}
BENCHMARK(BM_ToCharsShortest)->Unit(benchmark::kMillisecond);

// A million calls of `function f(){ function g(){} return 1 }` as the interpreter
// performs them (a function scope and a closure over it bound in it), collecting
// at the quiet point after each call; reports the collector's share of the time.
void BM_ClosureCallsWithCycleCollection(benchmark::State& state) {
  using core_js::env::Env;
  auto global = Env::root();
  auto g_template = core_js::vm::FnDef::make({}, 0, core_js::value_repr::RcStr("g"), {});
  double share = 0;
  for (auto _ : state) {
    std::uint64_t gc0 = core_js::value_repr::cycle_stats().nanoseconds;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000000; ++i) {
      auto scope = Env::child(global, true);
      Value g = Value::function(core_js::vm::FnDef::instantiate(g_template, core_js::vm::OpListRc()), scope);
      scope.borrow_mut()->bindings.insert_or_assign("g", std::move(g));
      core_js::value_repr::collect_cycles_if_due();
    }
    auto total = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    share = static_cast<double>(core_js::value_repr::cycle_stats().nanoseconds - gc0) / static_cast<double>(total);
  }
  state.counters["collector_share"] = share;
  core_js::value_repr::collect_cycles();
  state.counters["tracked_boxes_left"] = static_cast<double>(core_js::value_repr::live_tracked_boxes());
}
BENCHMARK(BM_ClosureCallsWithCycleCollection)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
