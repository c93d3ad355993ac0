#pragma once
// The WebGL 1.0 script object: a plain object whose natives act on the
// thread's software GL context named by its `__glid` slot.
#include <cstdint>
#include <optional>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::webgl {

using value_repr::Value;

// The context object of a canvas: its existing context, or a new one of
// max(width, 1) x max(height, 1) pixels.
Value make_context(std::uint64_t width, std::uint64_t height, std::uint64_t canvas);

// The 32-bit floats of a uniform list: bytes reinterpreted (little-endian) for
// binary inputs, elements converted for arrays, none otherwise.
std::vector<float> read_f32_list(const Value& value);

// The number of constants and methods the context object carries.
std::size_t constant_count();
std::size_t method_count();

}  // namespace core_js::webgl

namespace core_js {

// One live WebGL context: its canvas element, size and RGBA8 colour buffer.
struct WebglFramebuffer {
  std::uint64_t node = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// A copy of every context's canvas, drawing-buffer size and colour bytes.
std::vector<WebglFramebuffer> webgl_framebuffers();

}  // namespace core_js

namespace core_js::vm {

// A picture a texture upload can take from a value.
struct TextureSource {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// A canvas element or 2D context (rasterised now), or a registered image
// element; nothing for anything else.
std::optional<TextureSource> resolve_texture_source(const Value& source);

}  // namespace core_js::vm
