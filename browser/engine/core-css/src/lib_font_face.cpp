// @font-face rules (work in progress).
#include "core_css/lib.h"

namespace core_css {
std::vector<FontFace> extract_font_faces(std::string_view) { return {}; }
std::vector<std::pair<std::uint32_t, std::uint32_t>> parse_unicode_range(std::string_view) { return {}; }
}  // namespace core_css
