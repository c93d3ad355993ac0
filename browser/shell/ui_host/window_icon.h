#pragma once
// The default window icon: the UI's logo rendered at 32 x 32 at build time
// (gen/window_icon_gen.mjs), 8-bit straight RGBA, rows top to bottom.
#include <array>
#include <cstddef>
#include <cstdint>

namespace browser_lib::app_context {

inline constexpr int WINDOW_ICON_SIZE = 32;
inline constexpr std::size_t WINDOW_ICON_BYTES = WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4;
extern const std::array<std::uint8_t, WINDOW_ICON_BYTES> WINDOW_ICON_RGBA;

}  // namespace browser_lib::app_context
