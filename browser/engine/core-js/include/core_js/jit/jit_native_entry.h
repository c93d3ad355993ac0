#pragma once
// Native function entries: a small pure numeric function that calls itself
// (a recursive Fibonacci, say), compiled whole from its baseline-tier body to
// one machine-code function "tolvar_entry" that the fast-call path calls.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core_js::jit {
struct FastOp;
struct StepMeter;
}
namespace core_js::jit_native::gen {
class CodeMapping;
}

namespace core_js::jit_native_entry {

// The type of one value-stack entry of a body.
enum class ETy : std::uint8_t { Num, Bool, SelfRef, Undef };

struct NativeEntry {
  std::shared_ptr<jit_native::gen::CodeMapping> code;
  void* address = nullptr;
  std::size_t arity = 0;
  std::size_t free_count = 0;

  // Steps charged for each run of the body: the fewest instructions any path
  // through it runs, so that the entry never charges more than the step-by-step
  // tiers for the same calls.
  std::uint64_t weight = 1;

  // Calls the entry with the calling protocol: depth 0, a budget of the steps
  // left before `meter`'s mark and a status cell of 1; a self-call that finds
  // the budget spent charges the meter and asks it for more, and the entry
  // gives up when the meter stops it. The result when the status is still
  // set; nothing when the entry gave up. The steps used are charged to `meter`.
  std::optional<double> call(const double* args, const double* free, jit::StepMeter& meter) const;
  // The same with a private meter (work bounded at the mark).
  std::optional<double> call(const double* args, const double* free) const;
  std::string debug_text() const { return "NativeEntry { arity: " + std::to_string(arity) + " }"; }
};

// Nothing for every body outside the accepted shape and for every failure.
std::optional<std::shared_ptr<const NativeEntry>> compile_entry(std::span<const jit::FastOp> body, std::size_t arity,
                                                                std::span<const std::string> free_names,
                                                                std::string_view own_name);

}  // namespace core_js::jit_native_entry
