// The code points past ASCII that start and continue a name (ECMAScript 12.7:
// ID_Start and ID_Continue, with ZWNJ and ZWJ), looked up in the generated
// range tables.
#include <algorithm>
#include <span>

#include "lexer_chars.h"

namespace core_js::lexer {

namespace {

struct IdRange {
  char32_t lo, hi;
};

#include "id_chars_table.inc"

bool in_ranges(std::span<const IdRange> ranges, char32_t c) {
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                   [](char32_t v, const IdRange& r) { return v < r.lo; });
  return it != ranges.begin() && c <= std::prev(it)->hi;
}

}  // namespace

bool is_id_start_past_ascii(char32_t c) { return in_ranges(ID_START_RANGES, c); }

bool is_id_continue_past_ascii(char32_t c) { return in_ranges(ID_CONTINUE_RANGES, c); }

}  // namespace core_js::lexer
