#pragma once
// The storage of every vector of script values (array elements, argument
// lists, the interpreter's stacks) counts toward the thread's script heap
// budget: the standard allocator of Value is specialised to charge what it
// takes and credit what it gives back. A script that grows arrays without
// bound is then stopped near the limit like one that grows texts, whichever
// native or interpreter path did the growing.
//
// Included by value_repr.h before any vector of values is declared, so that
// every translation unit sees the same allocator.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "core_js/values/heap_budget.h"

namespace core_js::value_repr {
class Value;
// The size of a value (checked where Value is defined): the allocator is
// declared before Value is complete.
inline constexpr std::size_t VALUE_BYTES = 8;
}  // namespace core_js::value_repr

template <>
class std::allocator<core_js::value_repr::Value> {
 public:
  using value_type = core_js::value_repr::Value;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  constexpr allocator() noexcept = default;
  constexpr allocator(const allocator&) noexcept = default;
  template <typename U>
  constexpr allocator(const allocator<U>&) noexcept {}  // NOLINT: rebinding, as the standard allocator
  allocator& operator=(const allocator&) = default;

  [[nodiscard]] value_type* allocate(std::size_t n) {
    constexpr std::size_t BYTES = core_js::value_repr::VALUE_BYTES;
    if (n > static_cast<std::size_t>(PTRDIFF_MAX) / BYTES) throw std::bad_array_new_length();
    void* p = ::operator new(n * BYTES);
    core_js::vm::heap_charge(n * BYTES);
    return static_cast<value_type*>(p);
  }
  void deallocate(value_type* p, std::size_t n) noexcept {
    core_js::vm::heap_credit(n * core_js::value_repr::VALUE_BYTES);
    ::operator delete(p, n * core_js::value_repr::VALUE_BYTES);
  }

  friend constexpr bool operator==(const allocator&, const allocator&) noexcept { return true; }
};
