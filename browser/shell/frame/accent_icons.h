#pragma once
// The twelve accent icons, made at build time (gen/accent_icons_gen.cpp):
// index = accent × 2 + dark, accents sky, rose, amber, violet, emerald, default.
#include <cstddef>
#include <string_view>

namespace browser_lib::icons {

std::string_view accent_png(std::size_t index);

}  // namespace browser_lib::icons
