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
#include <unordered_set>

#include "core_html/parser.h"
#include "core_layout/driver.h"
#include "core_layout/layout_box.h"

namespace {

std::atomic<std::size_t> LIVE{0};
std::atomic<std::size_t> PEAK{0};
std::atomic<std::size_t> CALLS{0};  // allocations made

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  CALLS.fetch_add(1);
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

// Every form of operator new and delete goes through the counters (a form left
// out would pair the library's allocation with this free, or the reverse).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

struct Footprint {
  double peak_per_element = 0;  // highest heap use during cascade and layout
  double kept_per_element = 0;  // heap held by the styles and the box tree
};

// Heap bytes per element of cascade_and_layout on a page of `levels` copies of
// `level` (each making `elements_per_level` elements), parsed beforehand.
Footprint measure(std::string_view level, std::size_t levels, std::size_t elements_per_level) {
  static const core_layout::ApproxMeasurer measurer;
  // One small page first: the style sheet caches and per-thread tables it fills
  // are kept for the process, not per element.
  (void)core_layout::cascade_and_layout(core_html::parse("<table><tr><td><div>x"), "", measurer, 800.0f);
  std::string html;
  for (std::size_t i = 0; i < levels; ++i) html += level;
  const core_dom::Document doc = core_html::parse(html + "x");
  const double elements = static_cast<double>(levels * elements_per_level);
  const std::size_t base = LIVE.load();
  PEAK.store(base);
  Footprint f;
  {
    const core_layout::StyledLayout laid = core_layout::cascade_and_layout(doc, "", measurer, 800.0f);
    f.kept_per_element = static_cast<double>(LIVE.load() - base) / elements;
    EXPECT_GT(static_cast<double>(core_layout::count_boxes(laid.root)), elements);
  }
  f.peak_per_element = static_cast<double>(PEAK.load() - base) / elements;
  return f;
}

// Each table level is a table, its implied tbody, a row and a cell.
TEST(DeepNestMemory, NestsStayUnderTheirByteBudget) {
  struct Case {
    std::string_view level;
    std::size_t levels;
    std::size_t elements_per_level;
  };
  for (const Case& c : {Case{"<div>", 20000, 1}, Case{"<table><tr><td>", 4000, 4}}) {
    const Footprint f = measure(c.level, c.levels, c.elements_per_level);
    std::printf("%s x %zu: %.0f bytes per element at the peak, %.0f kept\n", std::string(c.level).c_str(), c.levels,
                f.peak_per_element, f.kept_per_element);
    EXPECT_LT(f.peak_per_element, 700.0) << c.level;
    EXPECT_LT(f.kept_per_element, 600.0) << c.level;
  }
}

// Each level of a nest of wrapping flex containers kept whole copies of the
// levels below it in the layout memos (per level, four times as much at 480
// levels as at 120): the copies kept are bounded by a few times the box
// tree, so the bytes per level do not grow with the depth.
TEST(DeepNestMemory, NestedWrappingFlexGrowsLinearly) {
  const std::string_view level = "<div style='display:flex;flex-wrap:wrap'>a ";
  const Footprint shallow = measure(level, 120, 1);
  const Footprint deep = measure(level, 480, 1);
  std::printf("flex x 120: %.0f bytes per level at the peak; x 480: %.0f\n", shallow.peak_per_element,
              deep.peak_per_element);
  EXPECT_LT(deep.peak_per_element, 1.2 * shallow.peak_per_element);
  EXPECT_LT(deep.peak_per_element, 64000.0);
}

// A body of many sibling floats: the box builder gives the body's child list
// its room at once and keeps that one list when it sets anchored boxes aside.
// Before, the list was moved out and grown again box by box, so the page held
// the reserved list and a doubling copy at once (1,230 bytes per float at
// the peak and 784 kept for 20,000 floats; 790 and 579 with one list).
TEST(DeepNestMemory, SiblingFloatsKeepOneChildList) {
  const Footprint f = measure("<div style='float:left;width:7px;height:13px'></div>", 20000, 1);
  std::printf("floats x 20000: %.0f bytes per float at the peak, %.0f kept\n", f.peak_per_element,
              f.kept_per_element);
  EXPECT_LT(f.peak_per_element, 1000.0);
  EXPECT_LT(f.kept_per_element, 700.0);
}

TEST(DeepNestMemory, LayoutBoxStaysSmall) {
  // Images, replaced descriptors and natural sizes live outside the box.
  EXPECT_LE(sizeof(core_layout::LayoutBox), 320u);
}

// Lines of one paragraph share its word list and index array: breaking the same
// words into ten times as many lines costs no allocation per line for the
// breaking itself. Before, each line held an index array of its own, grown a
// word at a time, and every paragraph grew a fresh word list: 2.5 allocations
// per line here, and 2,319 allocations for this page at 800 px against 164 now.
TEST(DeepNestMemory, LineBreakingAllocatesPerParagraphNotPerLine) {
  static const core_layout::ApproxMeasurer measurer;
  std::string html = "<p>";
  for (int i = 0; i < 3000; ++i) html += "ab cd ef gh ";
  const core_dom::Document doc = core_html::parse(html);
  struct Run {
    std::size_t allocations = 0;
    std::size_t lines = 0;
  };
  auto run = [&](float width) {
    (void)core_layout::cascade_and_layout(doc, "", measurer, width);  // warm the per-thread tables
    const std::size_t before = CALLS.load();
    const core_layout::StyledLayout laid = core_layout::cascade_and_layout(doc, "", measurer, width);
    Run r;
    r.allocations = CALLS.load() - before;
    // The line tops of the paragraph's word boxes.
    std::unordered_set<float> tops;
    std::vector<const core_layout::LayoutBox*> stack{&laid.root};
    while (!stack.empty()) {
      const core_layout::LayoutBox* b = stack.back();
      stack.pop_back();
      if (b->text) tops.insert(b->rect.y);
      for (const auto& c : b->children) stack.push_back(&c);
    }
    r.lines = tops.size();
    return r;
  };
  const Run wide = run(800.0f);
  const Run narrow = run(100.0f);
  ASSERT_GT(narrow.lines, wide.lines * 5);
  const double per_line = static_cast<double>(narrow.allocations - wide.allocations) /
                          static_cast<double>(narrow.lines - wide.lines);
  std::printf("%zu lines: %zu allocations; %zu lines: %zu allocations; %.2f per extra line\n", wide.lines,
              wide.allocations, narrow.lines, narrow.allocations, per_line);
  EXPECT_LT(per_line, 0.5);
}

}  // namespace
