#pragma once
// Shared pieces of the render, switch, layout-hook and media tests: switch
// variables set for one test, the embedded fonts, inline PNG images and pixel
// reads of a frame.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core_js/host/console.h"
#include "core_paint/png.h"
#include "core_paint/raster.h"
#include "core_security/sha2.h"
#include "../../../core-media/tests/jpeg_test_util.h"
#include "engine_shot/system_fonts.h"

namespace render_test {

// Sets (or, with nothing, unsets) an environment variable until destroyed,
// then puts back what it held.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    apply(value);
  }
  ~EnvVar() { apply(old_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// The embedded fonts in the order `page-shot html --embedded-fonts` uses.
inline std::vector<std::vector<std::uint8_t>> embedded_fonts() {
  return {engine_shot::test_font(), engine_shot::mono_font()};
}

// A data: URL of a PNG of one colour.
inline std::string png_data_url(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  const auto png = core_paint::png::encode_rgba(width, height, pixels);
  return "data:image/png;base64," + core_security::sha2::base64(*png);
}

// A data: URL of a JPEG grey on its left half and white on its right; past
// the decoding budget its pixels are decoded at a reduced scale.
inline std::string two_tone_jpeg_data_url(std::uint16_t width, std::uint16_t height) {
  return "data:image/jpeg;base64," + core_security::sha2::base64(jpeg_test::two_tone_jpeg(width, height));
}

inline std::array<std::uint8_t, 4> pixel(const core_paint::raster::Framebuffer& frame, std::uint32_t x,
                                         std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * frame.width + x) * 4;
  return {frame.pixels[at], frame.pixels[at + 1], frame.pixels[at + 2], frame.pixels[at + 3]};
}

// The thread's console lines that begin with the prefix, oldest first.
inline std::vector<std::string> console_lines(std::string_view prefix = "") {
  std::vector<std::string> out;
  for (const auto& line : core_js::vm::console_snapshot()) {
    if (line.text.starts_with(prefix)) out.push_back(line.text);
  }
  return out;
}

inline constexpr std::array<std::uint8_t, 4> RED{255, 0, 0, 255};
inline constexpr std::array<std::uint8_t, 4> BLUE{0, 0, 255, 255};
inline constexpr std::array<std::uint8_t, 4> WHITE{255, 255, 255, 255};
inline constexpr std::array<std::uint8_t, 4> GREY{128, 128, 128, 255};

}  // namespace render_test
