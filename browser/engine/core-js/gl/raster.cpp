// The triangle rasteriser and fragment stage, and the texture sampler.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core_js/gl/context.h"

namespace core_js::gl {

namespace {

// Float to signed 64-bit: NaN 0, saturating.
std::int64_t sat_i64(double v) {
  // NaN compares false with both limits, so it has to be caught before the cast.
  if (std::isnan(v)) return 0;
  // The constant is 2^63 as a double. The largest int64 has no exact double, so the test must be
  // >= to keep 2^63 itself away from the cast.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The texel index i of a row of n texels under a wrap mode: REPEAT takes i
// modulo n, MIRRORED_REPEAT runs back and forth over 2n, anything else
// (CLAMP_TO_EDGE) stays at the edges.
std::int64_t wrap_index(std::int64_t i, std::int64_t n, std::uint32_t mode) {
  // Without this, n = 0 would divide by zero below, and the clamp would get an upper bound under
  // its lower one.
  if (n <= 0) return 0;
  // The remainder takes the sign of i, hence the added n: with n = 4, i = -1 gives -1, then 3, the
  // last texel.
  if (mode == 10497) return ((i % n) + n) % n;
  if (mode == 33648) {
    // m is the place within one forward and backward run. With n = 4, i = 4 gives m = 4 and texel
    // 3, and i = -1 gives m = 7 and texel 0, so edge texels repeat at each turn.
    const std::int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
    return m < n ? m : 2 * n - 1 - m;
  }
  return std::clamp<std::int64_t>(i, 0, n - 1);
}

// The coordinate s scaled to texel units over n texels; clamping modes first
// keep s within 0 ... 1, the repeating ones wrap at the texel level.
float texel_coord(float s, std::uint64_t n, std::uint32_t mode) {
  if (mode != 10497 && mode != 33648) s = std::clamp(s, 0.0f, 1.0f);
  // A clamped s of 1 scales to n, one past the last texel; wrap_index later brings that back to n
  // - 1.
  return s * static_cast<float>(n);
}

}  // namespace

// Reads one texel as four floats from 0 to 1, pulling coordinates outside the texture to its edge.
// Pixel data too short for the texel gives transparent black.
std::array<float, 4> sample_unit(const GlTexture& tex, std::int64_t x, std::int64_t y) {
  const std::int64_t w = static_cast<std::int64_t>(tex.width), h = static_cast<std::int64_t>(tex.height);
  x = std::clamp<std::int64_t>(x, 0, std::max<std::int64_t>(w - 1, 0));
  y = std::clamp<std::int64_t>(y, 0, std::max<std::int64_t>(h - 1, 0));
  // Rows are stored one after another at four bytes a texel: with width 4, texel (1, 2) starts at
  // byte (2 * 4 + 1) * 4 = 36.
  const std::uint64_t at = (static_cast<std::uint64_t>(y) * tex.width + static_cast<std::uint64_t>(x)) * 4;
  if (at + 4 > tex.data.size()) return {0, 0, 0, 0};
  return {tex.data[at] / 255.0f, tex.data[at + 1] / 255.0f, tex.data[at + 2] / 255.0f, tex.data[at + 3] / 255.0f};
}

// Goes from unit to texture id to texture, and gives opaque white if a step finds nothing or the
// texture has no pixels. A negative unit reads unit 0.
std::array<float, 4> TextureSampler::sample(std::int32_t unit, float s, float t) const {
  constexpr std::array<float, 4> WHITE{1, 1, 1, 1};
  auto u = units_.find(static_cast<std::uint32_t>(std::max(unit, 0)));
  if (u == units_.end()) return WHITE;
  auto it = textures_.find(u->second);
  if (it == textures_.end()) return WHITE;
  const GlTexture& tex = it->second;
  if (tex.data.empty() || tex.width == 0 || tex.height == 0) return WHITE;
  const auto w = static_cast<std::int64_t>(tex.width), h = static_cast<std::int64_t>(tex.height);
  const float tu = texel_coord(s, tex.width, tex.wrap_s), tv = texel_coord(t, tex.height, tex.wrap_t);
  auto texel = [&](std::int64_t i, std::int64_t j) {
    return sample_unit(tex, wrap_index(i, w, tex.wrap_s), wrap_index(j, h, tex.wrap_t));
  };
  // 9729 is GL_LINEAR; with another filter the texel containing the point is taken as it is.
  if (tex.mag_filter != 9729) return texel(sat_i64(std::floor(tu)), sat_i64(std::floor(tv)));
  // Texel centres lie at half units, so the shift makes whole numbers mean centres: tu = 2.5 gives
  // x = 2 and texel 2 alone, while tu = 3 gives x = 2.5, an even mix of texels 2 and 3.
  const float x = tu - 0.5f, y = tv - 0.5f;
  const float x0 = std::floor(x), y0 = std::floor(y);
  const float fx = x - x0, fy = y - y0;
  const std::int64_t ix = sat_i64(x0), iy = sat_i64(y0);
  const auto t00 = texel(ix, iy), t10 = texel(ix + 1, iy);
  const auto t01 = texel(ix, iy + 1), t11 = texel(ix + 1, iy + 1);
  std::array<float, 4> out{};
  // Mixes along s within both rows, then between the rows. With fx = 0.25 and fy = 0.5 the weights
  // are 0.375 for t00 and t01 and 0.125 for t10 and t11, which sum to 1.
  for (std::size_t k = 0; k < 4; ++k)
    out[k] = (1 - fy) * ((1 - fx) * t00[k] + fx * t10[k]) + fy * ((1 - fx) * t01[k] + fx * t11[k]);
  return out;
}

void bind_texture(std::uint32_t ctx, std::uint32_t target, std::uint32_t texture) {
  auto& contexts = registry().contexts;
  auto it = contexts.find(ctx);
  // 3553 is GL_TEXTURE_2D. An unknown context or another target leaves everything unchanged, with
  // no error reported.
  if (it == contexts.end() || target != 3553) return;
  it->second.units[it->second.active_unit] = texture;
}

}  // namespace core_js::gl

namespace core_js::gl::raster {

namespace {

using glsl::GlVal;

// A vertex in window space, with rows counted from the top. iw is the reciprocal of clip-space w,
// kept so that varyings can be interpolated with perspective.
struct Screen {
  float x = 0, y = 0, z = 0, iw = 1;
};

Screen to_window(const VertexOut& v, const Viewport& vp, float height) {
  const auto& p = v.position;
  Screen s;
  // A w of zero is treated as 1, which avoids dividing by zero.
  s.iw = p[3] == 0.0f ? 1.0f : 1.0f / p[3];
  s.x = (p[0] * s.iw * 0.5f + 0.5f) * static_cast<float>(vp.width) + static_cast<float>(vp.x);
  // GL measures y from the bottom and the pixel rows run from the top, hence the subtraction. With
  // height 100 and a full viewport, a normalised y of 1 lands at row 0 and -1 at 100.
  s.y = height - ((p[1] * s.iw * 0.5f + 0.5f) * static_cast<float>(vp.height) + static_cast<float>(vp.y));
  s.z = p[2] * s.iw * 0.5f + 0.5f;
  return s;
}

// Compares the new depth d with the stored depth s, in that order. The codes run from GL_NEVER
// (512) to GL_ALWAYS (519); GL_LESS (513) and unknown codes share the default.
bool depth_passes(std::uint32_t func, float d, float s) {
  switch (func) {
    case 512: return false;
    case 514: return d == s;
    case 515: return d <= s;
    case 516: return d > s;
    case 517: return d != s;
    case 518: return d >= s;
    case 519: return true;
    default: return d < s;
  }
}

std::uint8_t color_byte(float value) {
  if (std::isnan(value)) return 0;
  const float v = std::max(value, 0.0f);
  if (v > 1.0f) return 255;
  // Adding 0.5 before the cast rounds to nearest: 0.5 becomes 127.5, then 128.
  return static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
}

// A varying's name and its four-lane value at each vertex (zeros when absent),
// with the component count of the first vertex that has it.
struct Varying {
  // Points at the key inside a vertex's own table, so a Varying must not outlive the vertices it
  // was collected from.
  const std::string* name = nullptr;
  std::array<std::array<float, 4>, 3> at{};
  std::uint8_t n = 1;
};

// Builds the union of the three vertices' varyings in the order first met, so a name that one
// vertex lacks is still interpolated.
std::vector<Varying> collect_varyings(const VertexOut& a, const VertexOut& b, const VertexOut& c) {
  std::vector<Varying> out;
  const VertexOut* verts[3] = {&a, &b, &c};
  for (const VertexOut* v : verts) {
    for (const auto& [name, value] : v->varyings) {
      bool seen = false;
      for (const Varying& x : out) seen = seen || *x.name == name;
      if (seen) continue;
      Varying var;
      var.name = &name;
      const bool wide = value.kind == GlVal::Kind::Vector || value.kind == GlVal::Kind::Matrix;
      var.n = wide ? value.len() : 1;
      for (std::size_t k = 0; k < 3; ++k) {
        auto it = verts[k]->varyings.find(name);
        if (it != verts[k]->varyings.end()) var.at[k] = it->second.as_vec4();
      }
      out.push_back(var);
    }
  }
  return out;
}

// Source-over blending in whole numbers. With source 200, alpha 128 and destination 100, the
// result is (200 * 128 + 100 * 127) / 255 = 150. The pixel index is not checked here, so it must
// lie within the colour buffer.
void write_color(Framebuffer& target, std::size_t pixel, const std::array<float, 4>& rgba, bool blend) {
  std::uint8_t* dst = target.color.data() + pixel * 4;
  const std::uint8_t src[4] = {color_byte(rgba[0]), color_byte(rgba[1]), color_byte(rgba[2]), color_byte(rgba[3])};
  const unsigned a = src[3];
  // At alpha 255 the blend formula gives back the source, so opaque pixels take the plain copy.
  if (blend && a != 255) {
    for (std::size_t k = 0; k < 3; ++k) dst[k] = static_cast<std::uint8_t>((src[k] * a + dst[k] * (255 - a)) / 255);
    dst[3] = static_cast<std::uint8_t>(a + ((255 - a) * dst[3]) / 255);
    return;
  }
  for (std::size_t k = 0; k < 4; ++k) dst[k] = src[k];
}

// Runs the fragment shader for one covered pixel; an error text on failure.
// The environment is the triangle's, emptied for each pixel (its tables keep
// their room).
std::optional<std::string> shade(Framebuffer& target, const DrawState& state, glsl::Env& env, std::size_t pixel,
                                 float px, float py, float d) {
  // steps_left is one allowance shared by the pixels of a draw, so a costly shader stops the draw
  // once it is used up. A null pointer leaves just the per-pixel STEP_BUDGET.
  if (state.steps_left && *state.steps_left == 0) return "draw step budget exceeded";
  env.locals.clear();
  env.varyings_out.clear();
  env.position.reset();
  // Must be emptied, or a shader that writes no colour would pass the check below with the
  // previous pixel's colour.
  env.frag_color.reset();
  env.call_depth = 0;
  env.nesting = 0;
  env.budget = glsl::STEP_BUDGET;
  // Turns the row back to GL's bottom-up y: with height 100, the top row's centre at 0.5 becomes
  // 99.5.
  env.frag_coord = GlVal::vector({px, static_cast<float>(target.height) - py, d, 1.0f}, 4);
  if (state.steps_left) env.budget = std::min(glsl::STEP_BUDGET, *state.steps_left);
  const std::uint64_t given = env.budget;
  glsl::Flow f = glsl::run_body(*state.fragment, state.fragment->main, env);
  // Charged before the error check, so the steps of a failing run are counted too.
  if (state.steps_left) *state.steps_left -= given - env.budget;
  if (f.kind == glsl::Flow::Kind::Error) return std::move(f.message);
  if (!env.frag_color) return "fragment shader did not write gl_FragColor";
  write_color(target, pixel, env.frag_color->as_vec4(), state.blend);
  // Depth is stored only after the shader has succeeded. The size test lets a target without a
  // depth buffer through.
  if (state.depth.mask && pixel < target.depth.size()) target.depth[pixel] = d;
  return std::nullopt;
}

}  // namespace

// Returns nothing on success and also when the triangle covers no pixels. An error text ends the
// triangle at once, and pixels already written stay.
std::optional<std::string> draw_triangle(Framebuffer& target, const DrawState& state, const VertexOut& a,
                                         const VertexOut& b, const VertexOut& c) {
  const float H = static_cast<float>(target.height);
  const Screen s0 = to_window(a, state.viewport, H), s1 = to_window(b, state.viewport, H),
               s2 = to_window(c, state.viewport, H);
  const std::int64_t W = static_cast<std::int64_t>(target.width), HH = static_cast<std::int64_t>(target.height);
  // The bounding box is rounded outwards and cut to the target; saturating keeps huge or infinite
  // coordinates convertible.
  const std::int64_t x_begin = std::max<std::int64_t>(sat_i64(std::floor(std::min({s0.x, s1.x, s2.x}))), 0);
  const std::int64_t x_end = std::min<std::int64_t>(sat_i64(std::ceil(std::max({s0.x, s1.x, s2.x}))), W);
  const std::int64_t y_begin = std::max<std::int64_t>(sat_i64(std::floor(std::min({s0.y, s1.y, s2.y}))), 0);
  const std::int64_t y_end = std::min<std::int64_t>(sat_i64(std::ceil(std::max({s0.y, s1.y, s2.y}))), HH);
  const PixelRect box = scissor_rect(state.scissor, target.width, target.height);
  const std::int64_t x_lo = std::max(x_begin, box.col_begin), x_hi = std::min(x_end, box.col_end);
  const std::int64_t y_lo = std::max(y_begin, box.row_begin), y_hi = std::min(y_end, box.row_end);
  if (x_lo >= x_hi || y_lo >= y_hi) return std::nullopt;
  // Twice the signed area, and also the value of e01 at the third vertex. Its sign depends on the
  // winding.
  const float area = (s2.y - s0.y) * (s1.x - s0.x) - (s2.x - s0.x) * (s1.y - s0.y);
  // Written as a negated >= so that a NaN area is dropped along with a degenerate triangle; either
  // would spoil the division by area.
  if (!(std::fabs(area) >= 1e-7f)) return std::nullopt;
  std::vector<Varying> varyings = collect_varyings(a, b, c);
  glsl::ValMap inputs;
  for (const Varying& v : varyings) inputs.insert_or_assign(*v.name, GlVal::vector({}, v.n));
  std::vector<GlVal*> slots;
  // Pointers are taken in a second pass, once the table is complete, because a later insertion
  // could move its entries. slots[k] belongs to varyings[k], and inputs must gain no entries from
  // here on.
  for (const Varying& v : varyings) slots.push_back(&inputs.find(*v.name)->second);
  // The environment refers to inputs rather than copying it, so values written through slots in
  // the loop are what the shader reads for that pixel.
  glsl::Env env = glsl::Env::make(inputs, *state.uniforms);
  env.sampler = state.sampler;
  env.export_locals = false;

  for (std::int64_t row = y_lo; row < y_hi; ++row) {
    for (std::int64_t col = x_lo; col < x_hi; ++col) {
      // Coverage is tested at the pixel's centre.
      const float px = static_cast<float>(col) + 0.5f, py = static_cast<float>(row) + 0.5f;
      const float e01 = (py - s0.y) * (s1.x - s0.x) - (px - s0.x) * (s1.y - s0.y);
      const float e12 = (py - s1.y) * (s2.x - s1.x) - (px - s1.x) * (s2.y - s1.y);
      const float e20 = (py - s2.y) * (s0.x - s2.x) - (px - s2.x) * (s0.y - s2.y);
      // Both sign patterns are accepted, so either winding is drawn, and a centre exactly on an
      // edge counts as inside.
      const bool inside = (e01 >= 0 && e12 >= 0 && e20 >= 0) || (e01 <= 0 && e12 <= 0 && e20 <= 0);
      if (!inside) continue;
      // A vertex's weight comes from the edge opposite it. For (0,0), (4,0), (0,4) the area is 16;
      // at (1.5, 0.5) the edges e12, e20 and e01 give 8, 6 and 2, so the weights are 0.5, 0.375
      // and 0.125. Dividing by the signed area keeps them non-negative for either winding.
      const float l0 = e12 / area, l1 = e20 / area, l2 = e01 / area;
      // Depth uses the plain weights, because z after the division by w is linear across the
      // window.
      const float d = std::clamp(s0.z * l0 + s1.z * l1 + s2.z * l2, 0.0f, 1.0f);
      const std::size_t pixel = static_cast<std::size_t>(row * W + col);
      if (state.depth.test) {
        // With no stored depth the pixel counts as 1, the far end. Testing before shading spares
        // hidden pixels the shader run and its steps.
        const float stored = pixel < target.depth.size() ? target.depth[pixel] : 1.0f;
        if (!depth_passes(state.depth.func, d, stored)) continue;
      }
      // Varyings are linear in space but not on screen, so the weights are scaled by 1/w and
      // renormalised by q. Halfway between vertices with w = 1 and w = 2, q is 0.75 and the
      // weights become 2/3 and 1/3, favouring the nearer one. If q is almost zero the plain
      // weights stay.
      const float q = l0 * s0.iw + l1 * s1.iw + l2 * s2.iw;
      float m0 = l0, m1 = l1, m2 = l2;
      if (std::fabs(q) > 1e-9f) m0 = l0 * s0.iw / q, m1 = l1 * s1.iw / q, m2 = l2 * s2.iw / q;
      for (std::size_t k = 0; k < varyings.size(); ++k) {
        const auto& at = varyings[k].at;
        for (std::size_t lane = 0; lane < 4; ++lane)
          slots[k]->v[lane] = m0 * at[0][lane] + m1 * at[1][lane] + m2 * at[2][lane];
      }
      if (auto e = shade(target, state, env, pixel, px, py, d)) return e;
    }
  }
  return std::nullopt;
}

}  // namespace core_js::gl::raster
