// Content distribution keywords (justify-content, align-content, place-content).
#include "core_layout/content_dist.h"

#include <vector>

#include "core_base/text.h"

namespace core_layout::content_dist {

// Turns an alignment keyword and leftover space into a start offset and an extra gap between
// items, and picks the keyword that applies to one axis. The two functions share no state: text
// from resolved can be passed to distribute as its value. Unknown keywords, zero items and
// negative space give a zero offset and gap.
std::pair<float, float> distribute(std::string_view value, std::size_t count, float free) {
  if (count == 0) return {0.0f, 0.0f};
  const std::string_view v = core_base::trim_white_space(value);
  const float f = free;
  const float n = static_cast<float>(count);
  std::pair<float, float> r{0.0f, 0.0f};
  if (v == "end" || v == "right" || v == "flex-end") {
    r = {f, 0.0f};
  } else if (v == "center" || v == "safe center" || v == "unsafe center") {
    r = {f * 0.5f, 0.0f};
  } else if (v == "space-between") {
    // Three items and 60 free give a gap of 30; a single item has no gap to widen and stays at the
    // start.
    if (count >= 2) r = {0.0f, f / static_cast<float>(count - 1)};
  } else if (v == "space-around") {
    // Each item gets half a share on either side: three items and 60 free give offset 10 and gap
    // 20.
    r = count == 1 ? std::pair{f * 0.5f, 0.0f} : std::pair{0.5f * (f / n), f / n};
  } else if (v == "space-evenly") {
    r = count == 1 ? std::pair{f * 0.5f, 0.0f} : std::pair{f / (n + 1.0f), f / (n + 1.0f)};
  }
  // Overflowing content always starts at the start edge.
  if (f < 0.0f) return {0.0f, 0.0f};
  return r;
}

// A blank longhand counts as absent, so the shorthand still applies.
std::string resolved(std::optional<std::string_view> longhand, std::optional<std::string_view> shorthand,
                     PlaceAxis axis) {
  if (longhand) {
    std::string_view t = core_base::trim_white_space(*longhand);
    if (!t.empty()) return std::string(t);
  }
  if (!shorthand) return "normal";
  std::string_view s = core_base::trim_white_space(*shorthand);
  if (s.empty()) return "normal";
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size() && words.size() < 2) {
    while (i < s.size() && core_base::is_ascii_whitespace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !core_base::is_ascii_whitespace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  // For "center end" the Justify axis gets "end" and the other axis "center"; a lone word serves
  // both.
  if (axis == PlaceAxis::Justify && words.size() >= 2) return std::string(words[1]);
  return std::string(words.front());
}

}  // namespace core_layout::content_dist
