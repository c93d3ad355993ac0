// Synchronous cycle collection over the counted boxes (trial deletion).
//
// Reference counting frees everything except cycles, such as a scope whose
// binding holds a function that captured that scope. The collector considers
// every tracked box (arrays, property lists, scopes, function definitions):
//  1. gc_refs := strong count of each box;
//  2. every reference from one tracked box to another is subtracted: direct box
//     links (a scope's parent) at once; references through a value cell only
//     when every strong reference of that cell comes from tracked boxes;
//  3. boxes left with gc_refs > 0 are referenced from outside (frames, the value
//     stack, globals, native locals): they and everything reachable from them
//     stay;
//  4. the rest is garbage that only cycles keep alive: each garbage box is held
//     once more, emptied, then let go, which frees the whole cycle through the
//     ordinary release path.
// Anything the collector cannot see counts as an outside reference, so a mistake
// can only keep memory, never free a live value.
#include <chrono>
#include <cstddef>
#include <vector>

#include "value_repr_internal.h"

namespace core_js::value_repr {

namespace lay = value_layout;

namespace {

constexpr std::uint64_t MIN_THRESHOLD = 10000;
constexpr std::int64_t MARKED = -1;

thread_local CycleStats STATS;

Cell* cell_of(const Value& v) {
  return reinterpret_cast<Cell*>((v.bits() & lay::ADDRESS_MASK) - lay::TAG_OFFSET);
}

// The tracked boxes a cell holds (at most two): an array's element list, an
// object's property list, a function's definition and scope.
int payload_boxes(Cell* c, RcHeader* out[2]) {
  auto header_at = [c](int word) {
    return *std::launder(reinterpret_cast<RcHeader* const*>(c->hv.payload + 8 * word));
  };
  int n = 0;
  switch (c->hv.tag) {
    case lay::TAG_ARRAY:
    case lay::TAG_OBJECT:
      out[n++] = header_at(0);
      break;
    case lay::TAG_FUNCTION:
      if (RcHeader* d = header_at(0)) out[n++] = d;
      if (RcHeader* e = header_at(1)) out[n++] = e;
      break;
    default:
      break;
  }
  return n;
}

int payload_boxes(const Value& v, RcHeader* out[2]) { return v.is_heap() ? payload_boxes(cell_of(v), out) : 0; }

// The number of references a live cell gets from tracked boxes, kept during a
// run in the spare bytes of its tag word (saturating: a saturated count never
// equals the strong count, so the cell then counts as referenced from outside).
std::uint32_t& internal_refs(Cell* c) { return *std::launder(reinterpret_cast<std::uint32_t*>(c->hv.unused + 2)); }
static_assert(offsetof(HeapValue, unused) + 2 == 4);

class CountInternal final : public Tracer {
 public:
  std::vector<Cell*> cells;  // each cell once, in the order first met
  void value(const Value& v) override {
    RcHeader* boxes[2];
    if (payload_boxes(v, boxes) == 0) return;
    Cell* c = cell_of(v);
    std::uint32_t& n = internal_refs(c);
    if (n == 0) cells.push_back(c);
    if (n != UINT32_MAX) ++n;
  }
  void box(RcHeader* h) override { --h->gc_refs; }
};

class Mark final : public Tracer {
 public:
  std::vector<RcHeader*> work;
  void reach(RcHeader* h) {
    if (h->gc_refs != MARKED) {
      h->gc_refs = MARKED;
      work.push_back(h);
    }
  }
  void value(const Value& v) override {
    RcHeader* boxes[2];
    int n = payload_boxes(v, boxes);
    for (int i = 0; i < n; ++i) reach(boxes[i]);
  }
  void box(RcHeader* h) override { reach(h); }
};

}  // namespace

void track_box(RcHeader* h) {
  ThreadCounters& tc = thread_counters();
  h->gc_prev = nullptr;
  h->gc_next = tc.tracked_head;
  if (tc.tracked_head) tc.tracked_head->gc_prev = h;
  tc.tracked_head = h;
  ++tc.live_tracked;
  ++tc.tracked_made_since_collect;
}

void untrack_box(RcHeader* h) {
  ThreadCounters& tc = thread_counters();
  if (h->gc_prev) h->gc_prev->gc_next = h->gc_next;
  else tc.tracked_head = h->gc_next;
  if (h->gc_next) h->gc_next->gc_prev = h->gc_prev;
  h->gc_prev = h->gc_next = nullptr;
  --tc.live_tracked;
}

std::size_t collect_cycles() {
  auto start = std::chrono::steady_clock::now();
  ThreadCounters& tc = thread_counters();
  for (RcHeader* h = tc.tracked_head; h; h = h->gc_next) {
    if (h->borrows != 0) return 0;  // someone is inside a box: not a quiet point
  }
  tc.tracked_made_since_collect = 0;
  ++STATS.runs;
  drop_dead_array_side_values();

  for (RcHeader* h = tc.tracked_head; h; h = h->gc_next) h->gc_refs = static_cast<std::int64_t>(h->strong);
  {
    CountInternal count;
    for (RcHeader* h = tc.tracked_head; h; h = h->gc_next) {
      h->ops->trace(h, count);
      trace_array_side_values(h, count);
    }
    for (Cell* cell : count.cells) {
      std::uint32_t internal = std::exchange(internal_refs(cell), 0);
      if (internal != cell->strong) continue;
      RcHeader* boxes[2];
      int n = payload_boxes(cell, boxes);
      for (int i = 0; i < n; ++i) --boxes[i]->gc_refs;
    }
  }
  Mark mark;
  for (RcHeader* h = tc.tracked_head; h; h = h->gc_next) {
    if (h->gc_refs > 0) mark.reach(h);
  }
  while (!mark.work.empty()) {
    RcHeader* h = mark.work.back();
    mark.work.pop_back();
    h->ops->trace(h, mark);
    trace_array_side_values(h, mark);
  }
  std::vector<RcHeader*> garbage;
  for (RcHeader* h = tc.tracked_head; h; h = h->gc_next) {
    if (h->gc_refs != MARKED) garbage.push_back(h);
  }
  for (RcHeader* h : garbage) add_strong(h->strong);
  for (RcHeader* h : garbage) {
    h->ops->clear(h);
    clear_array_side_values(h);
  }
  for (RcHeader* h : garbage) {
    if (--h->strong == 0) release_box(h);
  }
  STATS.boxes_freed += garbage.size();
  tc.tracked_after_collect = tc.live_tracked;
  STATS.nanoseconds += static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  return garbage.size();
}

bool cycle_collection_due() {
  const ThreadCounters& tc = thread_counters();
  std::uint64_t threshold = tc.tracked_after_collect > MIN_THRESHOLD ? tc.tracked_after_collect : MIN_THRESHOLD;
  return tc.tracked_made_since_collect >= threshold;
}

std::size_t collect_cycles_if_due() { return cycle_collection_due() ? collect_cycles() : 0; }

const CycleStats& cycle_stats() { return STATS; }

}  // namespace core_js::value_repr
