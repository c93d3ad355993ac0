#pragma once
// A stack for explicit tree walks whose elements never move while they are on
// it: elements live in fixed blocks of BLOCK slots, so a reference to a frame
// stays valid while frames are pushed behind it, and a walk a million levels
// deep costs one allocation per block instead of one (or a copy of all) per
// push. A popped slot is reset to a fresh T at once (its resources go back to
// the heap), and emptied blocks beyond one spare are freed as the stack shrinks.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace core_base {

template <class T, std::size_t BLOCK = 64>
class BlockStack {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return blocks_[i / BLOCK][i % BLOCK]; }
  const T& operator[](std::size_t i) const { return blocks_[i / BLOCK][i % BLOCK]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  void push_back(T&& value) {
    if (size_ == blocks_.size() * BLOCK) blocks_.push_back(std::make_unique<T[]>(BLOCK));
    (*this)[size_] = std::move(value);
    ++size_;
  }

  void pop_back() {
    --size_;
    (*this)[size_] = T{};
    // Keep the block in use and one spare; free the rest.
    const std::size_t keep = size_ / BLOCK + 2;
    while (blocks_.size() > keep) blocks_.pop_back();
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace core_base
