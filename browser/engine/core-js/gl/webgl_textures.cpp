// WebGL textures and their image sources, framebuffers, clear and readPixels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core_base/text.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/gl/texture_sources.h"
#include "core_js/gl/webgl.h"
#include "webgl_internal.h"

namespace core_js::vm {

namespace {

// Keeps WebGL objects as plain memory: textures and framebuffers live in maps of the context under
// numeric ids, and the script holds just the id. A texture call goes through the active unit to
// the bound id and from there to the map entry, so activeTexture and bindTexture must come before
// texImage2D or texParameteri. Framebuffer 0 means the context's own color and depth buffers;
// another id leads to a texture for color and a depth buffer held by the framebuffer entry. Calls
// that lack a context or target return quietly instead of throwing.
bool is_canvas_node(const Value& v) {
  auto doc = v.doc().handle().borrow();
  const auto* element = doc->element(v.node_id());
  return element && core_base::eq_ignore_ascii_case(element->tag, "canvas");
}

}  // namespace

// Returns no value when the source is neither a canvas nor a node with registered pixels;
// tex_image_2d then reads it as a plain object with width, height and data.
std::optional<TextureSource> resolve_texture_source(const Value& source) {
  const value_access::ValueKind kind = source.kind();
  // The window test comes before is_canvas_node, which looks the value up as an element of its
  // document.
  if (kind == value_access::ValueKind::CanvasCtx || (kind == value_access::ValueKind::Dom && !source.is_dom_window() && is_canvas_node(source))) {
    const CanvasRaster raster = rasterize_canvas_now(source.doc().handle(), source.node_id(), 4);
    TextureSource out{raster.width, raster.height, {}};
    // A raster without pixels still reports its size, and tex_image_2d fills the missing bytes
    // with zeros.
    if (raster.pixels) out.rgba = *raster.pixels;
    return out;
  }
  if (kind == value_access::ValueKind::Dom) {
    const auto& sources = texture_image_sources();
    // The table is keyed by the node's index alone, without its document.
    auto it = sources.find(source.node_id().index);
    if (it == sources.end()) return std::nullopt;
    TextureSource out{it->second.width, it->second.height, {}};
    if (it->second.rgba) out.rgba = *it->second.rgba;
    return out;
  }
  return std::nullopt;
}

}  // namespace core_js::vm

namespace core_js::webgl {

namespace {

using gl::GlContext;
using gl::GlTexture;

Value undefined() { return Value(); }

// Goes from active unit to bound id to texture, and gives null if either step finds nothing. The
// pointer leads into c.textures, so it must not be kept past the removal of that entry.
GlTexture* active_texture_of(GlContext& c) {
  auto unit = c.units.find(c.active_unit);
  if (unit == c.units.end()) return nullptr;
  auto tex = c.textures.find(unit->second);
  return tex == c.textures.end() ? nullptr : &tex->second;
}

std::array<std::uint8_t, 4> clear_bytes(const std::array<float, 4>& color) {
  std::array<std::uint8_t, 4> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    const float v = color[k];
    // NaN passes through clamp unchanged and converting it to an integer is undefined, so it is
    // caught first. Adding 0.5 rounds to nearest: 0.5 becomes 128.0 and is stored as 128.
    out[k] = std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
  return out;
}

// The long form's conversion of the source bytes into RGBA texels.
std::vector<std::uint8_t> convert(std::uint32_t format, std::vector<std::uint8_t> src, std::uint64_t texels) {
  // Reads past the end of a short source yield the fallback instead of touching memory outside it.
  auto byte = [&](std::uint64_t i, std::uint8_t fallback) { return i < src.size() ? src[i] : fallback; };
  // Other formats pass through untouched, whatever their length; tex_image_2d pads them to four
  // bytes per texel.
  if (format != 6407 && format != 6409 && format != 6410) return src;
  std::vector<std::uint8_t> out(texels * 4);
  for (std::uint64_t k = 0; k < texels; ++k) {
    std::uint8_t* t = out.data() + k * 4;
    if (format == 6407) {
      // A texel counts only if all three of its bytes are there. With 5 source bytes, texel 0 is
      // copied, while texel 1 would need 6 and becomes opaque black.
      const bool whole = src.size() >= 3 * (k + 1);
      t[0] = whole ? src[3 * k] : 0, t[1] = whole ? src[3 * k + 1] : 0, t[2] = whole ? src[3 * k + 2] : 0;
      t[3] = 255;
    } else if (format == 6409) {
      t[0] = t[1] = t[2] = byte(k, 0), t[3] = 255;
    } else {
      // Two bytes per texel: the first is spread over red, green and blue, the second is alpha. A
      // missing first byte reads as 0, a missing alpha as 255.
      t[0] = t[1] = t[2] = byte(2 * k, 0), t[3] = byte(2 * k + 1, 255);
    }
  }
  return out;
}

}  // namespace

// Chooses the color and depth buffers of the bound target, passes null for a buffer whose mask bit
// is off, and lets clear_target write both in one walk over the scissor box.
NativeResult clear(const Value& self, std::span<const Value> args) {
  const std::uint32_t mask = to_u32(arg(args, 0));
  GlContext* c = context_of(self);
  if (!c) return undefined();
  const auto color = clear_bytes(c->clear_color);
  const bool color_bit = mask & 16384, depth_bit = mask & 256;
  // Only the pixels inside the scissor box are cleared while its test is on.
  auto clear_target = [&](std::vector<std::uint8_t>* rgba, std::vector<float>* depth, std::uint64_t w, std::uint64_t h) {
    const gl::raster::PixelRect box = gl::raster::scissor_rect(c->scissor, w, h);
    for (std::int64_t row = box.row_begin; row < box.row_end; ++row) {
      for (std::int64_t col = box.col_begin; col < box.col_end; ++col) {
        const auto pixel = static_cast<std::uint64_t>(row) * w + static_cast<std::uint64_t>(col);
        // Both writes check the buffer's real length, because the stored vectors are not tied to
        // the width and height passed in.
        if (rgba && pixel * 4 + 4 <= rgba->size()) std::memcpy(rgba->data() + pixel * 4, color.data(), 4);
        if (depth && pixel < depth->size()) (*depth)[pixel] = c->clear_depth;
      }
    }
  };
  if (c->bound_framebuffer == 0) {
    clear_target(color_bit ? &c->fb.color : nullptr, depth_bit ? &c->fb.depth : nullptr, c->fb.width, c->fb.height);
    return undefined();
  }
  auto fbo = c->framebuffers.find(c->bound_framebuffer);
  // A bound id without an entry is looked up as texture 0, and the clear ends below if no such
  // texture exists.
  const std::uint32_t tex_id = fbo == c->framebuffers.end() ? 0 : fbo->second.texture;
  auto tex = c->textures.find(tex_id);
  if (tex == c->textures.end()) return undefined();
  const std::uint64_t w = tex->second.width, h = tex->second.height;
  // Grown before the scissored write, so that pixels outside the box exist as zeros and the write
  // is not skipped for lack of room.
  if (color_bit && tex->second.data.size() < w * h * 4) tex->second.data.resize(w * h * 4, 0);
  std::vector<float>* depth = nullptr;
  if (depth_bit && fbo != c->framebuffers.end()) {
    // The texture may have been given a new size since it was attached, so depth is fitted to it
    // here. Existing values stay at their index and added ones start at 1.0.
    fbo->second.depth.resize(w * h, 1.0f);
    depth = &fbo->second.depth;
  }
  clear_target(color_bit ? &tex->second.data : nullptr, depth, w, h);
  return undefined();
}

// Ids come from a counter that only goes up here. The empty entry is made at once, so the texture
// can be found before it has an image; without a context the result is 0.
NativeResult create_texture(const Value& self, std::span<const Value>) {
  GlContext* c = context_of(self);
  if (!c) return Value::number(0);
  const std::uint32_t id = c->next_texture++;
  c->textures[id] = {};
  return Value::number(id);
}

NativeResult active_texture(const Value& self, std::span<const Value> args) {
  const std::uint32_t t = to_u32(arg(args, 0));
  // Units are numbered from 33984, so 33986 selects unit 2; anything lower selects unit 0 rather
  // than wrapping around.
  if (GlContext* c = context_of(self)) c->active_unit = t >= 33984 ? t - 33984 : 0;
  return undefined();
}

NativeResult bind_texture(const Value& self, std::span<const Value> args) {
  gl::bind_texture(to_u32(vm::get_member(self, "__glid")), to_u32(arg(args, 0)), to_u32(arg(args, 1)));
  return undefined();
}

// Changes the texture on the active unit; the target argument is not consulted, and an unlisted
// parameter name is ignored.
NativeResult tex_parameteri(const Value& self, std::span<const Value> args) {
  const std::uint32_t pname = to_u32(arg(args, 1)), param = to_u32(arg(args, 2));
  GlContext* c = context_of(self);
  GlTexture* t = c ? active_texture_of(*c) : nullptr;
  if (!t) return undefined();
  if (pname == 10241) t->min_filter = param;
  else if (pname == 10240) t->mag_filter = param;
  else if (pname == 10242) t->wrap_s = param;
  else if (pname == 10243) t->wrap_t = param;
  return undefined();
}

// Gathers size and bytes first and looks up the texture last, so no texture pointer is held while
// members of script objects are read. The old image is replaced only once everything has
// succeeded.
NativeResult tex_image_2d(const Value& self, std::span<const Value> args) {
  std::uint64_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  // Fewer than nine arguments means the short form, with the image source at index 5. The long
  // form carries width and height at 3 and 4, the format at 6 and the pixels at 8.
  if (args.size() < 9) {
    const Value source = arg(args, 5);
    if (auto resolved = vm::resolve_texture_source(source)) {
      width = resolved->width, height = resolved->height, bytes = std::move(resolved->rgba);
    } else {
      width = to_u64(vm::get_member(source, "width"));
      height = to_u64(vm::get_member(source, "height"));
      if (width > gl::MAX_SIDE || height > gl::MAX_SIDE) return undefined();
      if (auto in = typed_arrays::input_bytes(vm::get_member(source, "data"))) bytes = std::move(*in);
    }
  } else {
    width = to_u64(args[3]);
    height = to_u64(args[4]);
    // Must precede convert, which allocates four bytes for each of width * height texels.
    if (width > gl::MAX_SIDE || height > gl::MAX_SIDE) return undefined();
    const std::uint32_t format = to_u32(args[6]);
    // Without usable pixel data the source is empty, and convert or the padding below supplies the
    // texels.
    std::vector<std::uint8_t> src = typed_arrays::input_bytes(args[8]).value_or(std::vector<std::uint8_t>{});
    bytes = convert(format, std::move(src), width * height);
  }
  // Sizes from resolve_texture_source have not been checked until here.
  if (width > gl::MAX_SIDE || height > gl::MAX_SIDE) return undefined();
  GlContext* c = context_of(self);
  GlTexture* t = c ? active_texture_of(*c) : nullptr;
  if (!t) return undefined();
  // Only grows: a 2x2 image with 10 bytes is padded to 16, while surplus bytes are kept.
  // Afterwards data holds at least width * height * 4 bytes.
  if (bytes.size() < width * height * 4) bytes.resize(width * height * 4, 0);
  t->width = width;
  t->height = height;
  t->data = std::move(bytes);
  return undefined();
}

NativeResult create_framebuffer(const Value& self, std::span<const Value>) {
  GlContext* c = context_of(self);
  if (!c) return Value::number(0);
  const std::uint32_t id = c->next_framebuffer++;
  c->framebuffers[id] = {};
  return Value::number(id);
}

NativeResult bind_framebuffer(const Value& self, std::span<const Value> args) {
  const std::uint32_t id = to_u32(arg(args, 1));
  if (GlContext* c = context_of(self)) c->bound_framebuffer = id;
  return undefined();
}

// Attaches to the bound framebuffer, so it does nothing while framebuffer 0 is bound. The depth
// buffer starts over at 1.0 for each pixel of the texture; a missing or still empty texture counts
// as 1x1, and clear refits the depth later.
NativeResult framebuffer_texture_2d(const Value& self, std::span<const Value> args) {
  const std::uint32_t tex_id = to_u32(arg(args, 3));
  GlContext* c = context_of(self);
  if (!c || c->bound_framebuffer == 0) return undefined();
  auto fbo = c->framebuffers.find(c->bound_framebuffer);
  if (fbo == c->framebuffers.end()) return undefined();
  auto tex = c->textures.find(tex_id);
  const std::uint64_t w = tex == c->textures.end() ? 1 : std::max<std::uint64_t>(tex->second.width, 1);
  const std::uint64_t h = tex == c->textures.end() ? 1 : std::max<std::uint64_t>(tex->second.height, 1);
  fbo->second.texture = tex_id;
  fbo->second.depth.assign(w * h, 1.0f);
  return undefined();
}

NativeResult delete_framebuffer(const Value& self, std::span<const Value> args) {
  const std::uint32_t id = to_u32(arg(args, 0));
  GlContext* c = context_of(self);
  if (!c) return undefined();
  c->framebuffers.erase(id);
  // Falls back to the context's own buffers, so that later calls do not aim at the erased id.
  if (c->bound_framebuffer == id) c->bound_framebuffer = 0;
  return undefined();
}

NativeResult check_framebuffer_status(const Value&, std::span<const Value>) { return Value::number(36053); }
NativeResult create_renderbuffer(const Value&, std::span<const Value>) { return Value::number(1); }

NativeResult read_pixels(const Value& self, std::span<const Value> args) {
  const std::int32_t x = to_i32(arg(args, 0)), y = to_i32(arg(args, 1));
  const std::int32_t width = to_i32(arg(args, 2)), height = to_i32(arg(args, 3));
  if (width < 1 || height < 1) return undefined();
  // The casts are sound because both values are at least 1 here; the limit also bounds the
  // allocation of out.
  if (std::uint64_t(width) > gl::MAX_SIDE || std::uint64_t(height) > gl::MAX_SIDE) return undefined();
  GlContext* c = context_of(self);
  if (!c) return undefined();
  const std::vector<std::uint8_t>* src = &c->fb.color;
  std::int64_t W = static_cast<std::int64_t>(c->fb.width), H = static_cast<std::int64_t>(c->fb.height);
  if (c->bound_framebuffer != 0) {
    auto fbo = c->framebuffers.find(c->bound_framebuffer);
    if (fbo != c->framebuffers.end()) {
      auto tex = c->textures.find(fbo->second.texture);
      if (tex != c->textures.end() && !tex->second.data.empty()) {
        src = &tex->second.data;
        W = static_cast<std::int64_t>(tex->second.width), H = static_cast<std::int64_t>(tex->second.height);
      }
    }
  }
  // Zero-filled, so requested pixels that lie outside the source come back as 0 in all four
  // channels.
  std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height) * 4, 0);
  for (std::int64_t i = 0; i < height; ++i) {
    // Rows are stored top first but y counts from the bottom: with H = 4 and y = 0, the first
    // output row reads stored row 3. The sum is done in 64 bits, so a large y cannot overflow.
    const std::int64_t r = H - 1 - (std::int64_t{y} + i);
    if (r < 0 || r >= H) continue;
    for (std::int64_t j = 0; j < width; ++j) {
      const std::int64_t col = std::int64_t{x} + j;
      if (col < 0 || col >= W) continue;
      const std::uint64_t at = (static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(W) +
                                static_cast<std::uint64_t>(col)) * 4;
      if (at + 4 > src->size()) continue;
      std::memcpy(out.data() + (i * width + j) * 4, src->data() + at, 4);
    }
  }
  auto view = typed_arrays::view_pin(arg(args, 6));
  if (!view) return undefined();
  auto store = view->pin.bytes.borrow_mut();
  std::vector<std::uint8_t>& dest = *store;
  if (view->byte_offset >= dest.size()) return undefined();
  // The copy stops at the shortest of the result, the room left after the view's offset and the
  // view's length. The offset check above keeps the subtraction from wrapping.
  const std::uint64_t n = std::min<std::uint64_t>({out.size(), dest.size() - view->byte_offset, view->length});
  std::memcpy(dest.data() + view->byte_offset, out.data(), n);
  return undefined();
}

}  // namespace core_js::webgl
