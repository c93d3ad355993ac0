#pragma once
// Content distribution: turns a justify-content / align-content keyword into a
// leading offset and an extra gap for a row of items or tracks, and picks the
// effective keyword from a longhand and the place-content shorthand.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace core_layout::content_dist {

// (offset before the first item, extra gap between neighbours) for `count`
// items sharing `free` px of leftover space. Negative free space gives (0, 0).
std::pair<float, float> distribute(std::string_view value, std::size_t count, float free);

// The axis a place-content value is read for: its first word is
// align-content, its second (when there is one) justify-content.
enum class PlaceAxis { Align, Justify };

// The effective keyword: the trimmed longhand when not empty, else the word of
// the shorthand for `axis`, else "normal".
std::string resolved(std::optional<std::string_view> longhand, std::optional<std::string_view> shorthand,
                     PlaceAxis axis);

}  // namespace core_layout::content_dist
