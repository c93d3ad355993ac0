#pragma once
// Records kept beside arrays, per thread: each entry holds a weak reference to an
// array's element list, so the table never keeps an array alive. Entries of
// arrays that are gone are dropped whenever a new entry is added, so the table
// stays proportional to the live arrays it describes.
#include <utility>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::array_props {

template <typename T>
class ArraySideTable {
 public:
  // The record of the first entry that designates the array, if any.
  T* find(const value_repr::ArrayRc& array) {
    for (Entry& e : entries_)
      if (e.array.designates(array)) return &e.record;
    return nullptr;
  }
  // Drops the entries of arrays that are gone, then appends one for the array.
  T& insert(const value_repr::ArrayRc& array, T record) {
    std::erase_if(entries_, [](const Entry& e) { return !e.array.alive(); });
    entries_.push_back(Entry{value_repr::Weak<value_repr::ArrayData>(array), std::move(record)});
    return entries_.back().record;
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { std::vector<Entry>().swap(entries_); }

 private:
  struct Entry {
    value_repr::Weak<value_repr::ArrayData> array;
    T record;
  };
  std::vector<Entry> entries_;
};

}  // namespace core_js::array_props
