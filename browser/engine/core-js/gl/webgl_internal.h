#pragma once
// What the WebGL native files share: argument conversions, the context of a
// `this` value and the texture, framebuffer and pixel natives.
#include <cstdint>
#include <span>

#include "core_js/gl/context.h"
#include "core_js/values/vm.h"

namespace core_js::webgl {

using vm::NativeResult;

// ToNumber, then to unsigned 32-bit (NaN and negatives 0, saturating).
std::uint32_t to_u32(const Value& v);
// ToNumber, then to signed 32-bit by truncation (NaN 0, saturating).
std::int32_t to_i32(const Value& v);
// ToNumber, then to unsigned 64-bit (NaN and negatives 0, saturating).
std::uint64_t to_u64(const Value& v);
// The argument, or undefined when missing.
Value arg(std::span<const Value> args, std::size_t i);
// The context named by the `__glid` member of `this`; none when missing.
gl::GlContext* context_of(const Value& self);

NativeResult clear(const Value& self, std::span<const Value> args);
NativeResult create_texture(const Value& self, std::span<const Value> args);
NativeResult active_texture(const Value& self, std::span<const Value> args);
NativeResult bind_texture(const Value& self, std::span<const Value> args);
NativeResult tex_parameteri(const Value& self, std::span<const Value> args);
NativeResult tex_image_2d(const Value& self, std::span<const Value> args);
NativeResult create_framebuffer(const Value& self, std::span<const Value> args);
NativeResult bind_framebuffer(const Value& self, std::span<const Value> args);
NativeResult framebuffer_texture_2d(const Value& self, std::span<const Value> args);
NativeResult delete_framebuffer(const Value& self, std::span<const Value> args);
NativeResult check_framebuffer_status(const Value& self, std::span<const Value> args);
NativeResult create_renderbuffer(const Value& self, std::span<const Value> args);
NativeResult read_pixels(const Value& self, std::span<const Value> args);

}  // namespace core_js::webgl
