#pragma once
// The script heap budget of a thread. The script values that can grow without
// bound (texts made to measure, the shared buffers of joined texts, the slabs
// of the cell and short-text pools, the storage of every vector of values, such
// as array elements, ArrayBuffer bytes and WebAssembly memories) are counted as
// they are made and freed. A count past the limit stops the run in progress at its next step,
// as the step limit does, with an uncatchable RangeError "out of memory"; the
// limit stays passed, and later tasks that allocate stop the same way, until
// enough of the page's values are freed. The process and the page survive.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace core_js::vm {

// The default limit of counted script heap per thread: 1 GiB.
inline constexpr std::uint64_t DEFAULT_HEAP_LIMIT = std::uint64_t{1} << 30;

struct HeapBudget {
  std::uint64_t in_use = 0;
  std::uint64_t limit = DEFAULT_HEAP_LIMIT;
  // The step counter of the run in progress (see HeapWatch), or null.
  std::uint64_t* steps = nullptr;
  // A count past the limit stopped that run; taken by the run's error.
  bool stopped = false;
};
HeapBudget& heap_budget();

// Sets the calling thread's limit in bytes of counted script heap; 0 restores
// the default.
void set_heap_limit(std::uint64_t bytes);

// Passing the limit pushes the watched step counter past any step limit.
void heap_limit_passed(HeapBudget& budget);

inline void heap_charge(std::size_t bytes) {
  HeapBudget& b = heap_budget();
  b.in_use += bytes;
  if (b.in_use > b.limit) [[unlikely]]
    heap_limit_passed(b);
}

// Frees can come from another thread's values: the count never goes below 0.
inline void heap_credit(std::size_t bytes) {
  HeapBudget& b = heap_budget();
  b.in_use = b.in_use > bytes ? b.in_use - bytes : 0;
}

// Whether `bytes` more would stay within the calling thread's limit. Memory a
// script asks for by size (an ArrayBuffer, a WebAssembly memory) is refused in
// the script's own terms when it does not fit, instead of stopping the run.
inline bool heap_fits(std::uint64_t bytes) {
  const HeapBudget& b = heap_budget();
  return b.in_use <= b.limit && bytes <= b.limit - b.in_use;
}

// A counted amount of script heap held by one owner (the bytes of a buffer, a
// WebAssembly memory), given back when the owner drops it or dies. A copy
// counts again, as the copied memory does.
class HeapShare {
 public:
  HeapShare() = default;
  explicit HeapShare(std::size_t bytes) { set(bytes); }
  HeapShare(const HeapShare& o) { set(o.bytes_); }
  HeapShare(HeapShare&& o) noexcept : bytes_(std::exchange(o.bytes_, 0)) {}
  HeapShare& operator=(const HeapShare& o) {
    if (this != &o) set(o.bytes_);
    return *this;
  }
  HeapShare& operator=(HeapShare&& o) noexcept {
    if (this != &o) {
      set(0);
      bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
  }
  ~HeapShare() { set(0); }

  // Counts `bytes` instead of the amount held so far.
  void set(std::size_t bytes) {
    if (bytes > bytes_) heap_charge(bytes - bytes_);
    else if (bytes < bytes_) heap_credit(bytes_ - bytes);
    bytes_ = bytes;
  }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

// Whether a count past the limit stopped the run since the last call.
bool take_heap_stop();

// While alive, passing the limit stops the run that counts its steps in
// `steps`; the previous watch comes back afterwards.
class HeapWatch {
 public:
  explicit HeapWatch(std::uint64_t* steps) : previous_(heap_budget().steps) { heap_budget().steps = steps; }
  ~HeapWatch() { heap_budget().steps = previous_; }
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;

 private:
  std::uint64_t* previous_;
};

}  // namespace core_js::vm
