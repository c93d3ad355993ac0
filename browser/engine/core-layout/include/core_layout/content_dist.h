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

// The effective keyword: the trimmed longhand when not empty, else a word of
// the shorthand (the second when `take_second` and there is one, else the
// first), else "normal".
std::string resolved(std::optional<std::string_view> longhand, std::optional<std::string_view> shorthand,
                     bool take_second);

}  // namespace core_layout::content_dist
