// Memory per element of deep nests: this test binary counts every byte handed
// out by operator new (live and peak), and checks that a nest of divs or tables
// costs a bounded number of bytes per element from cascade to laid-out tree.
// Before identical computed styles shared one property table and rare box
// fields left the box, a nested div cost about 1.2 KB at the peak.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "core_html/lib.h"
#include "core_layout/driver.h"
#include "core_layout/lib.h"

namespace {

std::atomic<std::size_t> LIVE{0};
std::atomic<std::size_t> PEAK{0};

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t live = LIVE.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = PEAK.load();
  while (live > peak && !PEAK.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  LIVE.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Footprint {
  double peak_per_element = 0;  // highest heap use during cascade and layout
  double kept_per_element = 0;  // heap held by the styles and the box tree
};

// Heap bytes per element of cascade_and_layout on an already parsed page.
Footprint measure(const std::string& html, std::size_t elements) {
  static const core_layout::ApproxMeasurer measurer;
  // One small page first: the style sheet caches and per-thread tables it fills
  // are kept for the process, not per element.
  (void)core_layout::cascade_and_layout(core_html::parse("<table><tr><td><div>x"), "", measurer, 800.0f);
  const core_dom::Document doc = core_html::parse(html);
  const std::size_t base = LIVE.load();
  PEAK.store(base);
  Footprint f;
  {
    const core_layout::StyledLayout laid = core_layout::cascade_and_layout(doc, "", measurer, 800.0f);
    f.kept_per_element = static_cast<double>(LIVE.load() - base) / static_cast<double>(elements);
    EXPECT_GT(core_layout::count_boxes(laid.root), elements);
  }
  f.peak_per_element = static_cast<double>(PEAK.load() - base) / static_cast<double>(elements);
  return f;
}

TEST(DeepNestMemory, NestedDivsStayUnderTheirByteBudget) {
  constexpr std::size_t N = 20000;
  const Footprint f = measure(repeat("<div>", N) + "x", N);
  RecordProperty("peak_bytes_per_div", std::to_string(f.peak_per_element));
  RecordProperty("kept_bytes_per_div", std::to_string(f.kept_per_element));
  std::printf("nested divs: %.0f bytes per element at the peak, %.0f kept\n", f.peak_per_element, f.kept_per_element);
  EXPECT_LT(f.peak_per_element, 700.0);
  EXPECT_LT(f.kept_per_element, 600.0);
}

TEST(DeepNestMemory, NestedTablesStayUnderTheirByteBudget) {
  constexpr std::size_t N = 4000;
  // Each level is a table, its implied tbody, a row and a cell.
  const Footprint f = measure(repeat("<table><tr><td>", N) + "x", 4 * N);
  RecordProperty("peak_bytes_per_element", std::to_string(f.peak_per_element));
  RecordProperty("kept_bytes_per_element", std::to_string(f.kept_per_element));
  std::printf("nested tables: %.0f bytes per element at the peak, %.0f kept\n", f.peak_per_element, f.kept_per_element);
  EXPECT_LT(f.peak_per_element, 700.0);
  EXPECT_LT(f.kept_per_element, 600.0);
}

TEST(DeepNestMemory, LayoutBoxStaysSmall) {
  // Images, replaced descriptors and natural sizes live outside the box.
  EXPECT_LE(sizeof(core_layout::LayoutBox), 320u);
}

}  // namespace
