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

  // Calls the entry with the calling protocol: depth 0, a budget of 50,000,000
  // self-calls and a status cell of 1. The result when the status is still
  // set; nothing when the entry gave up.
  // `budget_left`, when given, receives what is left of the budget.
  std::optional<double> call(const double* args, const double* free, std::int64_t* budget_left = nullptr) const;
  std::string debug_text() const { return "NativeEntry { arity: " + std::to_string(arity) + " }"; }
};

// Nothing for every body outside the accepted shape and for every failure.
std::optional<std::shared_ptr<const NativeEntry>> compile_entry(std::span<const jit::FastOp> body, std::size_t arity,
                                                                std::span<const std::string> free_names,
                                                                std::string_view own_name);

}  // namespace core_js::jit_native_entry
