#pragma once
// The software WebGL state: the thread's context registry, each context's
// drawing buffer and object records, and the draw pipeline that runs shaders
// and rasterises triangles into the buffer (or a framebuffer's texture).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_js/gl/glsl.h"

namespace core_js::gl::raster {

// A render target: RGBA8 rows top-down and one depth value per pixel.
struct Framebuffer {
  std::vector<std::uint8_t> color;
  std::vector<float> depth;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// One shaded vertex.
struct VertexOut {
  glsl::ValMap varyings;
  std::array<float, 4> position{};
};

struct Viewport {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The scissor box in window coordinates (x, y from the bottom-left corner);
// only pixels inside it are written while the test is on.
struct Scissor {
  bool test = false;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The rows (top-down) and columns of a target width x height that the scissor
// lets through: [col_begin, col_end) x [row_begin, row_end), the whole target
// when the test is off.
struct PixelRect {
  std::int64_t col_begin = 0, col_end = 0, row_begin = 0, row_end = 0;
};
PixelRect scissor_rect(const Scissor& s, std::uint64_t width, std::uint64_t height);

struct DepthState {
  std::uint32_t func = 513;
  bool test = false;
  bool mask = true;
};

// What every triangle of one draw shares.
struct DrawState {
  Viewport viewport;
  const glsl::Shader* fragment = nullptr;
  const glsl::ValMap* uniforms = nullptr;
  bool blend = false;
  Scissor scissor;
  DepthState depth;
  const glsl::Sampler* sampler = nullptr;
  // Evaluator steps the draw may still spend in all.
  std::uint64_t* steps_left = nullptr;
};

// Draws one triangle; an error text when the fragment stage fails.
std::optional<std::string> draw_triangle(Framebuffer& target, const DrawState& state, const VertexOut& a,
                                         const VertexOut& b, const VertexOut& c);

}  // namespace core_js::gl::raster

namespace core_js::gl {

struct AttribPointer {
  std::uint32_t buffer = 0;
  std::int32_t size = 0;
  std::uint32_t type = 0;
  std::int32_t stride = 0;
  std::int32_t offset = 0;
  bool enabled = false;
  bool normalized = false;
};

struct GlShader {
  std::string source;
  std::string log;
  std::optional<glsl::Shader> compiled;
  std::uint32_t kind = 0;
};

struct GlProgram {
  std::vector<std::string> attrib_names;
  std::string log;
  std::optional<glsl::Shader> vertex;
  std::optional<glsl::Shader> fragment;
  std::optional<std::uint32_t> vertex_id;
  std::optional<std::uint32_t> fragment_id;
  bool linked = false;
};

struct GlTexture {
  std::vector<std::uint8_t> data;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t min_filter = 9729;
  std::uint32_t mag_filter = 9729;
  std::uint32_t wrap_s = 10497;
  std::uint32_t wrap_t = 10497;
};

struct GlFramebuffer {
  std::vector<float> depth;
  std::uint32_t texture = 0;
};

// Sizes the page may ask for: a drawing buffer side, a texture side and a
// readPixels side are at most 4096; a buffer holds at most 256 MiB.
inline constexpr std::uint64_t MAX_SIDE = 4096;
inline constexpr std::uint64_t MAX_BUFFER_BYTES = 256ull << 20;
// One draw spends at most this many evaluator steps in all, and shades at most
// MAX_DRAW_VERTICES vertices (the shaded list is held until assembly).
inline constexpr std::uint64_t DRAW_STEP_LIMIT = 100'000'000;
inline constexpr std::uint64_t MAX_DRAW_VERTICES = 1u << 21;

struct GlContext {
  raster::Framebuffer fb;
  std::uint64_t canvas = 0;
  std::map<std::uint32_t, std::vector<std::uint8_t>> buffers;
  std::map<std::uint32_t, GlShader> shaders;
  std::map<std::uint32_t, GlProgram> programs;
  std::map<std::uint32_t, AttribPointer> attribs;
  glsl::ValMap uniforms;
  std::map<std::uint32_t, GlTexture> textures;
  std::map<std::uint32_t, std::uint32_t> units;
  std::map<std::uint32_t, GlFramebuffer> framebuffers;
  std::array<float, 4> clear_color{};
  float clear_depth = 1.0f;
  std::array<std::int32_t, 4> viewport{};
  // The box starts as the drawing buffer's size.
  raster::Scissor scissor;
  std::uint32_t depth_func = 513;
  bool blend = false;
  bool depth_test = false;
  bool depth_mask = true;
  std::uint32_t array_buffer = 0;
  std::uint32_t element_array_buffer = 0;
  std::uint32_t current_program = 0;
  std::uint32_t active_unit = 0;
  std::uint32_t bound_framebuffer = 0;
  std::uint32_t next_buffer = 1, next_shader = 1, next_program = 1, next_texture = 1, next_framebuffer = 1;
  std::uint32_t error = 0;

  // A context whose drawing buffer is width x height (each at least 1 and at
  // most MAX_SIDE), transparent black with depth 1.0; the viewport keeps the
  // sizes given.
  static GlContext make(std::uint64_t width, std::uint64_t height, std::uint64_t canvas);
};

// The thread's context registry (CONTEXTS) and its next id (NEXT_CTX).
struct Registry {
  std::map<std::uint32_t, GlContext> contexts;
  std::uint32_t next_ctx = 1;
};
Registry& registry();
// Forgets every context of the thread (a new script session starts).
void reset_contexts();

// Draw entry points: an error fails the draw (INVALID_OPERATION when none is pending).
void draw_arrays(std::uint32_t ctx, std::uint32_t mode, std::int32_t first, std::int32_t count);
void draw_elements(std::uint32_t ctx, std::uint32_t mode, std::int32_t count, std::uint32_t type, std::int32_t offset);
std::optional<std::string> draw_arrays_inner(GlContext& c, std::uint32_t mode, std::int32_t first, std::int32_t count);
std::optional<std::string> draw_elements_inner(GlContext& c, std::uint32_t mode, std::int32_t count,
                                               std::uint32_t type, std::int32_t offset);

struct ProgramSnapshot {
  std::vector<std::string> attrib_names;
  std::optional<glsl::Shader> vertex;
  std::optional<glsl::Shader> fragment;
};

std::expected<raster::VertexOut, std::string> run_vertex(const ProgramSnapshot& program, const GlContext& c,
                                                         std::uint64_t vertex, std::uint64_t* steps_left);
glsl::GlVal read_attrib(const GlContext& c, const AttribPointer& p, std::uint64_t vertex);
std::optional<std::string> rasterize(GlContext& c, std::uint32_t mode, const glsl::Shader& fragment,
                                     const std::vector<raster::VertexOut>& vertices, std::uint64_t* steps_left);

// Gives every sampler, number, vector and matrix uniform the shaders declare
// and no call has set its initial value, zero (a sampler then reads unit 0).
void default_uniforms(GlContext& c, const glsl::Shader& shader);

// The texel (x, y) of a texture, clamped to its edges, as four values in 0..1.
std::array<float, 4> sample_unit(const GlTexture& tex, std::int64_t x, std::int64_t y);

// The fragment stage's texture lookup over copies of the texture table and unit bindings.
class TextureSampler final : public glsl::Sampler {
 public:
  TextureSampler(std::map<std::uint32_t, GlTexture> textures, std::map<std::uint32_t, std::uint32_t> units)
      : textures_(std::move(textures)), units_(std::move(units)) {}
  std::array<float, 4> sample(std::int32_t unit, float s, float t) const override;

 private:
  std::map<std::uint32_t, GlTexture> textures_;
  std::map<std::uint32_t, std::uint32_t> units_;
};

// Binds a texture to the context's active unit (TEXTURE_2D only).
void bind_texture(std::uint32_t ctx, std::uint32_t target, std::uint32_t texture);

}  // namespace core_js::gl
