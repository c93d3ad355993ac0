#pragma once
// A hint to the kernel for large arrays that are written once from front to back.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace core_js {

// Lets the kernel back a large, fresh array with huge pages: faulting it in 2 MB
// steps instead of 4 KB ones saves most of the time spent on first touch. Only
// whole huge pages inside the array are advised; a refusal changes nothing.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t HUGE_PAGE = 2 * 1024 * 1024;
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace core_js
