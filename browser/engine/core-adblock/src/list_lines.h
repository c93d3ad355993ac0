#pragma once
// Line reading shared by the network engine and the cosmetic rules: both read
// the same filter-list texts.
#include <span>
#include <string_view>

#include "core_base/text.h"

namespace core_adblock {

// Calls `line_fn` with each line of the lists, in order, trimmed of white
// space. Lines end at "\n"; a "\r" right before it is dropped.
template <typename Fn>
void for_each_line(std::span<const std::string_view> lists, Fn&& line_fn) {
  for (std::string_view list : lists) {
    std::size_t start = 0;
    while (start < list.size()) {
      std::size_t end = list.find('\n', start);
      if (end == std::string_view::npos) end = list.size();
      std::string_view line = list.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      line_fn(core_base::trim_white_space(line));
      start = end + 1;
    }
  }
}

}  // namespace core_adblock
