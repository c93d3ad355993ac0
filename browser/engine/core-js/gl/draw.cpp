// The draw pipeline: program checks, the vertex list, vertex shading with
// attribute fetch, the render target and primitive assembly.
#include <algorithm>
#include <cstring>

#include "core_js/gl/context.h"

namespace core_js::gl {

namespace {

using glsl::GlVal;

// Returns nothing on success and the reason on failure. A missing vertex shader is not refused
// here but later in run_vertex, so a draw of zero vertices does not report it.
std::optional<std::string> program_snapshot(const GlContext& c, ProgramSnapshot& out) {
  auto it = c.programs.find(c.current_program);
  if (it == c.programs.end()) return "no program in use";
  if (!it->second.linked) return "program not linked";
  if (!it->second.fragment) return "no fragment shader";
  out.attrib_names = it->second.attrib_names;
  out.vertex = it->second.vertex;
  out.fragment = it->second.fragment;
  return std::nullopt;
}

// A read that does not fit wholly in the buffer gives 0. The copy goes through memcpy because the
// offset need not be aligned for a float.
float f32_at(const std::vector<std::uint8_t>& bytes, std::int64_t at) {
  if (at < 0 || static_cast<std::uint64_t>(at) + 4 > bytes.size()) return 0.0f;
  float f;
  std::memcpy(&f, bytes.data() + at, 4);
  return f;
}

// Shades every vertex of the list, then draws.
std::optional<std::string> shade_and_draw(GlContext& c, std::uint32_t mode, const std::vector<std::uint64_t>& indices) {
  ProgramSnapshot program;
  // The checks must come first: the lines below dereference program.fragment, which
  // program_snapshot has then shown to be set.
  if (auto e = program_snapshot(c, program)) return e;
  if (program.vertex) default_uniforms(c, *program.vertex);
  default_uniforms(c, *program.fragment);
  // One budget for the whole draw: each vertex run takes its steps from it, and rasterize gets
  // what is left through the same pointer.
  std::uint64_t steps_left = DRAW_STEP_LIMIT;
  std::vector<raster::VertexOut> vertices;
  vertices.reserve(indices.size());
  // Each list entry is shaded on its own, so an index that occurs twice runs the vertex shader
  // twice. The first failing vertex ends the draw before anything is rasterized.
  for (std::uint64_t index : indices) {
    auto v = run_vertex(program, c, index, &steps_left);
    if (!v) return std::move(v.error());
    vertices.push_back(std::move(*v));
  }
  return rasterize(c, mode, *program.fragment, vertices, &steps_left);
}

// Only the first error is kept: a code already set is not overwritten. The message text goes no
// further than this.
void record_failure(GlContext& c, const std::optional<std::string>& failure) {
  if (failure && c.error == 0) c.error = 1282;
}

// Reads low byte first, so 34 12 with width 2 gives 1234 in hex. The second test catches a sum
// that wrapped round; a read outside the buffer gives index 0.
std::uint64_t le_index(const std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t width) {
  if (at + width > bytes.size() || at + width < at) return 0;
  std::uint64_t v = 0;
  for (std::uint64_t k = 0; k < width; ++k) v |= std::uint64_t{bytes[at + k]} << (8 * k);
  return v;
}

}  // namespace

void default_uniforms(GlContext& c, const glsl::Shader& shader) {
  for (const auto& [type, name] : shader.uniforms) {
    // A value already set is kept. The defaults stored below stay in the context, so later draws
    // find them here too.
    if (c.uniforms.contains(name)) continue;
    // For the vec types the lane count comes from the fourth character of the type name: "vec3"
    // gives '3' - '0' = 3.
    GlVal zero;
    if (type.starts_with("sampler") || type == "int") zero = GlVal::of_int(0);
    else if (type == "float") zero = GlVal::of_float(0);
    else if (type == "vec2" || type == "vec3" || type == "vec4")
      zero = GlVal::vector({}, static_cast<std::uint8_t>(type[3] - '0'));
    else if (type == "mat3" || type == "mat4")
      zero = GlVal::matrix(std::vector<float>(type == "mat3" ? 9 : 16, 0.0f), type == "mat3" ? 3 : 4);
    else continue;  // other kinds keep failing the draw when read unset
    c.uniforms.insert_or_assign(name, std::move(zero));
  }
}

// Returns left, right, top and bottom, with right and bottom exclusive, cut to the target. A box
// wholly outside it comes out empty.
raster::PixelRect raster::scissor_rect(const Scissor& s, std::uint64_t width, std::uint64_t height) {
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
  if (!s.test) return {0, w, 0, h};
  const std::int64_t x0 = std::clamp<std::int64_t>(s.x, 0, w);
  // Widened to 64 bits before the addition, as x + width could overflow 32. A negative width
  // counts as 0.
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{s.x} + std::max(s.width, 0), 0, w);
  // Window y runs up from the bottom row; rows are stored top-down.
  const std::int64_t y0 = std::clamp<std::int64_t>(s.y, 0, h);
  const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{s.y} + std::max(s.height, 0), 0, h);
  // With h = 100, a box at y = 10 of height 20 has y0 = 10 and y1 = 30, which are the stored rows
  // 70 to 90. The flip swaps the two ends.
  return {x0, x1, h - y1, h - y0};
}

GlContext GlContext::make(std::uint64_t width, std::uint64_t height, std::uint64_t canvas) {
  GlContext c;
  // Sides are held to 1..MAX_SIDE, so the buffers below are never empty.
  const std::uint64_t w = std::clamp<std::uint64_t>(width, 1, MAX_SIDE);
  const std::uint64_t h = std::clamp<std::uint64_t>(height, 1, MAX_SIDE);
  c.fb.width = w;
  c.fb.height = h;
  // Four bytes a pixel, all zero; depth holds one float a pixel and starts at 1.
  c.fb.color.assign(w * h * 4, 0);
  c.fb.depth.assign(w * h, 1.0f);
  c.canvas = canvas;
  c.viewport = {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  c.scissor = {false, 0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  return c;
}

// Each thread has a registry of its own, so a context id means something only on the thread that
// made the entry.
Registry& registry() {
  thread_local Registry REGISTRY;
  return REGISTRY;
}

void reset_contexts() { registry() = Registry{}; }

// An unknown context id is ignored without an error; otherwise a failure of the inner call ends up
// in the context's error field.
void draw_arrays(std::uint32_t ctx, std::uint32_t mode, std::int32_t first, std::int32_t count) {
  auto& contexts = registry().contexts;
  auto it = contexts.find(ctx);
  if (it == contexts.end()) return;
  record_failure(it->second, draw_arrays_inner(it->second, mode, first, count));
}

void draw_elements(std::uint32_t ctx, std::uint32_t mode, std::int32_t count, std::uint32_t type, std::int32_t offset) {
  auto& contexts = registry().contexts;
  auto it = contexts.find(ctx);
  if (it == contexts.end()) return;
  record_failure(it->second, draw_elements_inner(it->second, mode, count, type, offset));
}

std::optional<std::string> draw_arrays_inner(GlContext& c, std::uint32_t mode, std::int32_t first, std::int32_t count) {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(count, 0));
  // Checked before the index list is allocated, so an oversized count costs no memory. A negative
  // count has already become 0.
  if (n > MAX_DRAW_VERTICES) return "draw of " + std::to_string(n) + " vertices is too large";
  std::vector<std::uint64_t> indices(n);
  const std::uint64_t start = static_cast<std::uint64_t>(std::max(first, 0));
  for (std::uint64_t i = 0; i < n; ++i) indices[i] = start + i;
  return shade_and_draw(c, mode, indices);
}

std::optional<std::string> draw_elements_inner(GlContext& c, std::uint32_t mode, std::int32_t count,
                                               std::uint32_t type, std::int32_t offset) {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(count, 0));
  if (n > MAX_DRAW_VERTICES) return "draw of " + std::to_string(n) + " vertices is too large";
  // Gives the reference below something to bind to when no element buffer is found; every index
  // then reads as 0.
  static const std::vector<std::uint8_t> NONE;
  auto buf = c.buffers.find(c.element_array_buffer);
  const std::vector<std::uint8_t>& bytes = buf == c.buffers.end() ? NONE : buf->second;
  const std::uint64_t base = static_cast<std::uint64_t>(std::max(offset, 0));
  // Any type other than the two tested is read as two bytes wide.
  const std::uint64_t width = type == 5121 ? 1 : type == 5125 ? 4 : 2;
  std::vector<std::uint64_t> indices(n);
  // With offset 4 and width 2, entry 3 starts at byte 4 + 2 * 3 = 10.
  for (std::uint64_t i = 0; i < n; ++i) indices[i] = le_index(bytes, base + width * i, width);
  return shade_and_draw(c, mode, indices);
}

// Fetches one vertex's value for one attribute. Data missing from the buffer reads as zeros and
// does not fail the draw.
GlVal read_attrib(const GlContext& c, const AttribPointer& p, std::uint64_t vertex) {
  auto buf = c.buffers.find(p.buffer);
  if (buf == c.buffers.end()) {
    const std::int32_t n = std::max(p.size, 1);
    return GlVal::vector({}, static_cast<std::uint8_t>(std::min(n, 255)));
  }
  // Stride 0 means tightly packed floats: size 3 makes records of 12 bytes, so vertex 5 starts at
  // 60 plus the offset.
  const __int128 record = p.stride != 0 ? p.stride : __int128{std::max(p.size, 1)} * 4;
  // Exact arithmetic: a start outside the buffer (or past 64 bits) reads zeros.
  const __int128 wide = __int128{vertex} * record + p.offset;
  // -1 marks an unusable start and skips the loop below. The upper limit leaves room to add the
  // lane offsets without overflow.
  const std::int64_t start = wide < 0 || wide > (__int128{1} << 62) ? -1 : static_cast<std::int64_t>(wide);
  std::array<float, 4> lanes{};
  // f32_at checks each lane separately, so a vertex that runs over the end keeps the lanes that
  // are still inside.
  for (std::int32_t k = 0; k < std::min(p.size, 4) && start >= 0; ++k)
    lanes[static_cast<std::size_t>(k)] = f32_at(buf->second, start + 4 * k);
  if (p.size <= 1) return GlVal::of_float(lanes[0]);
  return GlVal::vector(lanes, static_cast<std::uint8_t>(std::min(p.size, 255)));
}

// Runs the vertex shader once. Position and varyings come back on success, a message otherwise;
// the steps used are taken from *steps_left.
std::expected<raster::VertexOut, std::string> run_vertex(const ProgramSnapshot& program, const GlContext& c,
                                                         std::uint64_t vertex, std::uint64_t* steps_left) {
  glsl::ValMap inputs;
  for (std::size_t loc = 0; loc < program.attrib_names.size(); ++loc) {
    // An attribute's location is its index in attrib_names. Disabled or unset ones are left out of
    // the inputs altogether.
    auto it = c.attribs.find(static_cast<std::uint32_t>(loc));
    if (it != c.attribs.end() && it->second.enabled)
      inputs.insert_or_assign(program.attrib_names[loc], read_attrib(c, it->second, vertex));
  }
  if (!program.vertex) return std::unexpected("no vertex shader");
  if (*steps_left == 0) return std::unexpected("draw step budget exceeded");
  glsl::Env env = glsl::Env::make(inputs, c.uniforms);
  // A run may use up to STEP_BUDGET steps, but no more than the draw has left.
  env.budget = std::min(glsl::STEP_BUDGET, *steps_left);
  env.export_locals = false;
  // Kept to work out the charge: given 1000 with 940 left over, 60 steps are taken off. That
  // happens before the error test, so failed runs are charged as well.
  const std::uint64_t given = env.budget;
  glsl::Flow f = glsl::run_body(*program.vertex, program.vertex->main, env);
  *steps_left -= given - env.budget;
  if (f.kind == glsl::Flow::Kind::Error) return std::unexpected(std::move(f.message));
  if (!env.position) return std::unexpected("vertex shader did not write gl_Position");
  raster::VertexOut out;
  out.varyings = std::move(env.varyings_out);
  out.position = env.position->as_vec4();
  return out;
}

namespace {

// Cuts the vertex list into triangles: separate triples for mode 4, a strip for 5, a fan for 6. It
// stops at the first error, and triangles drawn before it stay in the target.
std::optional<std::string> assemble(raster::Framebuffer& target, const raster::DrawState& state, std::uint32_t mode,
                                    const std::vector<raster::VertexOut>& v) {
  const std::size_t n = v.size();
  if (mode == 4) {
    // One or two vertices left over are ignored: 8 vertices make 2 triangles.
    for (std::size_t k = 0; 3 * k + 3 <= n; ++k)
      if (auto e = raster::draw_triangle(target, state, v[3 * k], v[3 * k + 1], v[3 * k + 2])) return e;
  } else if (mode == 5) {
    for (std::size_t i = 2; i < n; ++i) {
      // Every other triangle of a strip runs the opposite way round, so its first two vertices are
      // swapped to keep one winding: 0 1 2, then 2 1 3.
      auto e = i % 2 == 0 ? raster::draw_triangle(target, state, v[i - 2], v[i - 1], v[i])
                          : raster::draw_triangle(target, state, v[i - 1], v[i - 2], v[i]);
      if (e) return e;
    }
  } else if (mode == 6) {
    // All triangles share vertex 0, so 5 vertices make 3 triangles: 0 1 2, 0 2 3 and 0 3 4.
    for (std::size_t i = 1; i + 1 < n; ++i)
      if (auto e = raster::draw_triangle(target, state, v[0], v[i], v[i + 1])) return e;
  } else {
    return "unsupported draw mode " + std::to_string(mode);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> rasterize(GlContext& c, std::uint32_t mode, const glsl::Shader& fragment,
                                     const std::vector<raster::VertexOut>& vertices, std::uint64_t* steps_left) {
  // A copy that outlives the assemble call, as do the sampler and the shader that state points to.
  const glsl::ValMap uniforms = c.uniforms;
  const TextureSampler sampler(c.textures, c.units);
  raster::DrawState state;
  state.viewport = {c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]};
  state.fragment = &fragment;
  state.uniforms = &uniforms;
  state.blend = c.blend;
  state.scissor = c.scissor;
  state.depth = {c.depth_func, c.depth_test, c.depth_mask};
  state.sampler = &sampler;
  state.steps_left = steps_left;
  if (c.bound_framebuffer == 0) return assemble(c.fb, state, mode, vertices);
  auto fbo = c.framebuffers.find(c.bound_framebuffer);
  const std::uint32_t tex_id = fbo == c.framebuffers.end() ? 0 : fbo->second.texture;
  auto tex = c.textures.find(tex_id);
  // With no texture attached, or an empty one, there is nothing to draw into; the draw then counts
  // as a success.
  if (tex == c.textures.end() || tex->second.width == 0 || tex->second.height == 0) return std::nullopt;
  GlTexture& t = tex->second;
  raster::Framebuffer target;
  target.width = t.width;
  target.height = t.height;
  // The pixels are moved out, not copied, so the texture holds none of them until they are handed
  // back after the draw.
  target.color = std::move(t.data);
  // Pads a short pixel store with zeros. The depth resize below likewise keeps existing values and
  // fills new ones with 1.
  target.color.resize(t.width * t.height * 4, 0);
  static std::vector<float> NO_DEPTH;
  std::vector<float>& depth = fbo == c.framebuffers.end() ? NO_DEPTH : fbo->second.depth;
  target.depth = std::move(depth);
  target.depth.resize(t.width * t.height, 1.0f);
  auto result = assemble(target, state, mode, vertices);
  // Runs whether or not assemble failed, as the result is only returned afterwards; an early
  // return above would lose the texture's pixels. Depth goes back too, so later draws to this
  // framebuffer test against it.
  t.data = std::move(target.color);
  if (fbo != c.framebuffers.end()) fbo->second.depth = std::move(target.depth);
  NO_DEPTH.clear();
  return result;
}

}  // namespace core_js::gl
