// Mutation runs: mutated shader sources compile or fail with a message and
// run to an end; draws over random buffers, attribute pointers, indices,
// modes and render targets end drawn or failed. Seeded and short here; set
// TOLVAR_WEBGL_FUZZ_SECONDS to run each for that long instead (with a
// sanitizer build for the long runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core_js/gl/context.h"

namespace {

namespace gl = core_js::gl;
namespace glsl = core_js::gl::glsl;

// Order matters: the draw test takes entry 0 as its vertex shader and entries 1 and 3 as its
// fragment shaders. The number of entries also feeds the seeded picks, so adding one changes every
// series that draws from this table, including the one behind runner_states.txt.
const char* const CORPUS[] = {
    "attribute vec4 pos; attribute vec4 col; varying vec4 c; varying vec2 uv;"
    " void main() { c = col; uv = pos.xy; gl_Position = pos; }",
    "precision mediump float; varying vec4 c; void main() { gl_FragColor = c; }",
    "precision highp float; uniform vec2 res; float wave(float x) { return 0.5 + 0.5 * sin(x); }\n"
    "void main() { vec2 uv = gl_FragCoord.xy / res; vec3 acc = vec3(0.0);\n"
    "  for (int i = 0; i < 4; i++) { float fi = float(i); acc += vec3(wave(uv.x * 6.0 + fi), fract(uv.y), 1.0) * 0.25; }\n"
    "  if (uv.x > 0.5) { acc = mix(acc, vec3(length(uv)), 0.3); } else { acc = clamp(acc, 0.0, 1.0); }\n"
    "  gl_FragColor = vec4(acc, 1.0); }",
    "precision mediump float; uniform sampler2D t0; varying vec2 uv; void main() { gl_FragColor = texture2D(t0, uv); }",
    "attribute vec2 pos; uniform mat4 mvp; varying vec2 uv; void main() { uv = pos; gl_Position = mvp * vec4(pos, 0.0, 1.0); }",
    "void main() { float a[3]; a[1] = 2.0; int k = 0; while (k < 3) { k++; if (k == 2) break; } "
    "gl_FragColor = vec4(a[1], float(k), dot(vec3(1.0), vec3(2.0)), 1.0) * mat2(1.0) [0]; }",
    "float f(float x) { return x > 0.0 ? f(x - 1.0) : 1.0; } void main() { gl_FragColor.rgb = vec3(f(3.0)); "
    "gl_FragColor = vec4(normalize(vec2(3.0, 4.0)), reflect(vec2(1.0), vec2(0.0, 1.0))); }",
};

// Fragments that mutate() splices in at random places: unbalanced brackets, comment openers,
// half-written numbers, an array index above the signed 32-bit range and a two-byte UTF-8
// character. The table's size and order are part of the seeded series too.
const char* const PIECES[] = {"(", ")", "{", "}", ";", ",", ".", "[", "]", "=", "+=", "++", "--", "?", ":", "-",
                              "for", "while", "if", "else", "return", "discard", "break", "continue", "1e", "0x",
                              "1.5", "99999999999999999999", "vec4", "mat3", "float", "int", "uniform", "#",
                              "/*", "//", "\n", "gl_FragColor", "gl_Position", "xyzw", "[3000000000]", "\xC3\xA9"};

// All randomness of a test comes from this one generator, so the same seed and the same sequence
// of calls repeat a run. One extra draw anywhere shifts everything after it. The standard fixes
// the output of mt19937 but not how uniform_int_distribution maps it, so a series is tied to the
// standard library as well.
struct Fuzz {
  explicit Fuzz(std::uint32_t seed) : rng(seed) {}
  std::mt19937 rng;
  // Gives an index from 0 to n - 1. n must not be 0, because n - 1 would wrap round to the largest
  // size_t. Callers also use it as a weighted coin: pick(8) is nonzero seven times in eight.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // Applies one or two random edits to its own copy of the source. Few edits keep much of the text
  // intact, so that some results still compile and reach the runner.
  std::string mutate(std::string s) {
    for (int k = 0, n = range(1, 2); k < n; ++k) {
      // The position may equal s.size(), which is a valid place to insert at the end. The cases
      // that need a character at that position test for it and then do nothing. Two edits can also
      // meet an empty string, if the first erased it all.
      const std::size_t at = s.empty() ? 0 : pick(s.size() + 1);
      switch (range(0, 4)) {
        case 0:
          // Any byte value may be written, including zero and those above 127, so the result is
          // not necessarily ASCII or valid UTF-8.
          if (at < s.size()) s[at] = static_cast<char>(range(0, 255));
          break;
        case 1: s.insert(at, PIECES[pick(std::size(PIECES))]); break;
        case 2:
          // erase() stops at the end of the string, so a length beyond the remaining text just
          // cuts the tail.
          if (at < s.size()) s.erase(at, static_cast<std::size_t>(range(1, 12)));
          break;
        case 3:
          // Doubles a stretch of the source in place: "abcd" at position 1 with length 2 becomes
          // "abcbcd". substr() returns a separate string, so inserting it into s does not read
          // from the text being moved.
          if (at < s.size()) s.insert(at, s.substr(at, static_cast<std::size_t>(range(1, 40))));
          break;
        // A run of up to 300 equal opening brackets or signs drives the parser into deep nesting.
        default: s.insert(at, std::string(static_cast<std::size_t>(range(1, 300)), "({[-+"[pick(5)])); break;
      }
    }
    return s;
  }
};

// Whether to go on: a fixed count, or for TOLVAR_WEBGL_FUZZ_SECONDS seconds.
class Budget {
 public:
  // atof() gives 0 for text that is not a number, and more() then keeps to the fixed count. A
  // positive value replaces the count altogether.
  explicit Budget(int runs) : runs_(runs) {
    if (const char* s = std::getenv("TOLVAR_WEBGL_FUZZ_SECONDS")) seconds_ = std::atof(s);
  }
  // Counts the call before deciding, so the final refusal is counted too. With runs_ = 3 it
  // returns true at 1, 2 and 3 and false at 4, which is why the tests print done() - 1. In timed
  // mode the clock is read only between runs, so the last one may finish past the limit.
  bool more() {
    ++done_;
    if (seconds_ <= 0) return done_ <= runs_;
    return std::chrono::steady_clock::now() - start_ < std::chrono::duration<double>(seconds_);
  }
  int done() const { return done_; }

 private:
  int runs_;
  int done_ = 0;
  double seconds_ = 0;
  // The clock starts at construction, so any setup between creating the Budget and entering the
  // loop uses up time.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Returns the texture coordinates as the red and green values, so a lookup at a different
// coordinate gives a different colour. The first argument is ignored.
struct FixedSampler final : glsl::Sampler {
  std::array<float, 4> sample(std::int32_t, float s, float t) const override { return {s, t, 0.5f, 1.0f}; }
};

TEST(WebglFuzz, MutatedShadersCompileOrFailAndRun) {
  Fuzz fuzz(1234);
  Budget budget(1500);
  FixedSampler sampler;
  glsl::ValMap inputs, uniforms;
  // Values are given for only some of the names the corpus declares. Shaders that read pos, col or
  // mvp run here without a value for them.
  inputs["c"] = glsl::GlVal::vector({0.1f, 0.2f, 0.3f, 1}, 4);
  inputs["uv"] = glsl::GlVal::vector({0.5f, 0.5f, 0, 0}, 2);
  uniforms["res"] = glsl::GlVal::vector({8, 8, 0, 0}, 2);
  uniforms["t0"] = glsl::GlVal::of_int(0);
  int compiled = 0;
  while (budget.more()) {
    const std::string src = fuzz.mutate(CORPUS[fuzz.pick(std::size(CORPUS))]);
    auto shader = glsl::compile(src);
    if (!shader) {
      // A failed compile is an accepted outcome, but it has to say why.
      EXPECT_FALSE(shader.error().empty());
      continue;
    }
    ++compiled;
    glsl::Env env = glsl::Env::make(inputs, uniforms);
    env.sampler = &sampler;
    env.frag_coord = glsl::GlVal::vector({0.5f, 0.5f, 0.5f, 1}, 4);
    // Mutation easily yields loops that do not end by themselves. The step budget bounds them, so
    // each run comes to an end.
    env.budget = 20000;
    const glsl::Flow f = glsl::run_body(*shader, shader->main, env);
    if (f.kind == glsl::Flow::Kind::Error) EXPECT_FALSE(f.message.empty());
  }
  std::printf("%d sources: %d compiled\n", budget.done() - 1, compiled);
  // Without this the test could pass while every source was rejected and the runner was never
  // entered.
  EXPECT_GT(compiled, 0);
}

TEST(WebglFuzz, RandomDrawsEndDrawnOrFailed) {
  Fuzz fuzz(99);
  Budget budget(300);
  const auto vs = glsl::compile(CORPUS[0]), fs = glsl::compile(CORPUS[1]);
  const auto tex_fs = glsl::compile(CORPUS[3]);
  // The three shaders are dereferenced in the loop below, so the test has to stop here if one did
  // not compile.
  ASSERT_TRUE(vs && fs && tex_fs);
  int succeeded = 0, drew = 0;
  while (budget.more()) {
    // Each round starts from an empty registry, so a result depends only on the values drawn in
    // that round and not on state left by an earlier draw.
    gl::reset_contexts();
    gl::GlContext& c = gl::registry().contexts[1] = gl::GlContext::make(8, 8, 1);
    for (std::uint32_t b = 1; b <= 3; ++b) {
      // Sizes run from 0 to 199 bytes, so buffers may be empty or end in the middle of a float.
      std::vector<std::uint8_t> bytes(fuzz.pick(200));
      for (auto& x : bytes) x = static_cast<std::uint8_t>(fuzz.range(0, 255));
      // Mostly small floats, so that some triangles land on the canvas.
      for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
        if (fuzz.range(0, 3)) {
          const float f = static_cast<float>(fuzz.range(-20, 20)) / 10.0f;
          // memcpy writes the float without requiring the byte buffer to be aligned for it.
          std::memcpy(bytes.data() + at, &f, 4);
        }
      c.buffers[b] = std::move(bytes);
    }
    for (std::uint32_t loc = 0; loc < 3; ++loc) {
      gl::AttribPointer& p = c.attribs[loc];
      // Five times in six this names one of the buffers 1 to 3 filled above. Otherwise it ranges
      // from 0 to 4, where 0 and 4 were given no data. The fields below follow the same pattern:
      // mostly usable values, so that draws get through, with some out of range.
      p.buffer = static_cast<std::uint32_t>(fuzz.pick(6) ? fuzz.range(1, 3) : fuzz.range(0, 4));
      p.size = fuzz.pick(4) ? fuzz.range(2, 4) : fuzz.range(-2, 6);
      p.stride = fuzz.pick(8) ? 0 : fuzz.range(-32, 64);
      // An offset can be negative or as large as 1048576, far beyond the 199 bytes a buffer can
      // hold.
      p.offset = fuzz.pick(8) ? 0 : fuzz.range(-16, 1 << 20);
      p.enabled = fuzz.range(0, 4) != 0;
    }
    gl::GlProgram program;
    program.attrib_names = {"pos", "col"};
    program.vertex = *vs;
    program.fragment = fuzz.pick(2) ? *fs : *tex_fs;
    // One program in ten is marked as not linked, and one round in six selects program 0, which is
    // not stored here.
    program.linked = fuzz.range(0, 9) != 0;
    c.programs[1] = program;
    c.current_program = fuzz.range(0, 5) ? 1 : 0;
    // Only unit 0 is given a texture below, so -1, 1 and 2 make the shader sample a unit this
    // round did not set.
    c.uniforms["t0"] = glsl::GlVal::of_int(fuzz.range(-1, 2));
    c.element_array_buffer = static_cast<std::uint32_t>(fuzz.range(0, 4));
    c.depth_test = fuzz.pick(2);
    c.blend = fuzz.pick(2);
    c.depth_func = static_cast<std::uint32_t>(fuzz.range(510, 521));
    // The last two values can be zero, negative or larger than the 8 by 8 canvas. Inside braces
    // the four range() calls are evaluated from left to right, so the series stays well defined.
    if (fuzz.pick(3) == 0) c.viewport = {fuzz.range(-4, 4), fuzz.range(-4, 4), fuzz.range(-2, 12), fuzz.range(-2, 12)};
    gl::GlTexture tex;
    // Either side may be 0, which makes an empty texture.
    tex.width = fuzz.pick(4);
    tex.height = fuzz.pick(4);
    // Half the time the data has the exact size, 3 by 2 giving 24 bytes. Otherwise it has 0 to 7
    // bytes whatever the dimensions, so width and height may promise more than is there.
    tex.data.assign(fuzz.pick(2) ? tex.width * tex.height * 4 : fuzz.pick(8), 200);
    tex.mag_filter = fuzz.pick(2) ? 9728 : 9729;
    tex.wrap_s = fuzz.pick(2) ? 33648 : 10497;
    c.textures[1] = tex;
    c.units[0] = 1;
    if (fuzz.range(0, 3) == 0) {
      // Only texture 1 exists, so 0 and 2 attach a missing one. The binding may likewise select
      // framebuffer 2, which was not set up here.
      c.framebuffers[1].texture = static_cast<std::uint32_t>(fuzz.range(0, 2));
      c.bound_framebuffer = static_cast<std::uint32_t>(fuzz.range(1, 2));
    }
    const auto mode = static_cast<std::uint32_t>(fuzz.pick(2) ? fuzz.range(4, 6) : fuzz.range(0, 7));
    if (fuzz.pick(2)) {
      // The start and the count may both be negative, and together they may reach past the end of
      // the buffers.
      gl::draw_arrays(1, mode, fuzz.range(-3, 12), fuzz.range(-2, 40));
    } else {
      const std::uint32_t types[] = {5121, 5123, 5125, 0};
      gl::draw_elements(1, mode, fuzz.range(-2, 40), types[fuzz.pick(4)], fuzz.range(-4, 40));
    }
    const std::uint32_t error = gl::registry().contexts.at(1).error;
    // A draw may end in only two ways: no error, or 1282. Any other code fails the test and is
    // printed.
    EXPECT_TRUE(error == 0 || error == 1282) << error;
    if (error == 0) ++succeeded;
    // Counts a draw once if any byte of the canvas is nonzero. The break keeps one draw from being
    // counted for each such byte.
    for (std::uint8_t byte : gl::registry().contexts.at(1).fb.color)
      if (byte) {
        ++drew;
        break;
      }
    // Whatever the viewport or render target was, the canvas must keep its 256 bytes.
    EXPECT_EQ(gl::registry().contexts.at(1).fb.color.size(), 8u * 8 * 4);
  }
  // Clears the shared registry so that the last random context does not carry over into other
  // tests.
  gl::reset_contexts();
  std::printf("%d draws: %d without error, %d drew pixels\n", budget.done() - 1, succeeded, drew);
  // Shows that some draws got as far as writing pixels and did not all stop at an early check.
  EXPECT_GT(drew, 0);
}

}  // namespace

namespace {

// Every field of a value, floats by their bits (NaN payloads and -0 included).
std::string dump(const glsl::GlVal& v) {
  std::string out = std::to_string(static_cast<int>(v.kind)) + "/" + std::to_string(v.n) + "/" +
                    std::to_string(v.b) + "/" + std::to_string(v.i) + "[";
  // The bits are printed as integers because == treats 0 and -0 as equal and NaN as unequal to
  // itself. Here 0 prints as 0 and -0 as 2147483648. All lanes are written, not just the first n.
  for (float f : v.v) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    out += std::to_string(bits) + ",";
  }
  out += "]";
  for (float f : v.mat()) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    out += "m" + std::to_string(bits);
  }
  // The braces mark where each element starts and ends, so nested arrays with different shapes do
  // not produce the same text.
  for (const glsl::GlVal& e : v.elems()) out += "{" + dump(e) + "}";
  return out;
}

std::string dump(const glsl::ValMap& m) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : m) entries.push_back(name + "=" + dump(value));
  // Sorting makes the text independent of the map's iteration order, which must not influence a
  // hash or a comparison.
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const std::string& e : entries) out += e + ";";
  return out;
}

// Everything a run leaves behind: the flow, the outputs, the variables of
// main and the steps spent.
std::string run_state(glsl::Flow (*runner)(const glsl::Shader&, const std::vector<glsl::Stmt>&, glsl::Env&),
                      const glsl::Shader& shader, const glsl::ValMap& inputs, const glsl::ValMap& uniforms,
                      const glsl::Sampler* sampler, std::uint64_t budget) {
  glsl::Env env = glsl::Env::make(inputs, uniforms);
  env.sampler = sampler;
  // A null sampler also leaves gl_FragCoord unset, so one parameter covers both the run with these
  // fragment values and the run without them.
  if (sampler) env.frag_coord = glsl::GlVal::vector({0.5f, 1.5f, 0.25f, 1}, 4);
  env.budget = budget;
  const glsl::Flow f = runner(shader, shader.main, env);
  std::string out = "flow " + std::to_string(static_cast<int>(f.kind)) + " " + f.message + " " + dump(f.value);
  // An output that was never written prints as "none", which keeps it distinct from one written
  // with zeros.
  out += "\nposition " + (env.position ? dump(*env.position) : "none");
  out += "\ncolor " + (env.frag_color ? dump(*env.frag_color) : "none");
  out += "\nvaryings " + dump(env.varyings_out) + "\nlocals " + dump(env.locals);
  // The remaining budget makes a difference in step counting visible even when the outputs agree.
  // The two depths show whether calls and nesting were unwound after an early end.
  out += "\nbudget " + std::to_string(env.budget) + " depth " + std::to_string(env.call_depth) + " nesting " +
         std::to_string(env.nesting);
  return out;
}

// Sources that reach the edges of the runner: runaway loops at the step
// bound, recursion at the call and nesting bounds, swizzle and array writes,
// names that hide one another, varyings written and read back.
const char* const EDGE_CORPUS[] = {
    "void main() { while (1 > 0) { } }",
    "void main() { float x = 0.0; for (int i = 0; i < 100000; i++) { x += 1.0; } gl_FragColor = vec4(x); }",
    "float f(float x) { return f(x + 1.0); } void main() { gl_FragColor = vec4(f(0.0)); }",
    "float g(float x) { return 1.0 + (2.0 * (3.0 + (4.0 * (5.0 + (6.0 * (7.0 + g(x))))))); }\n"
    "void main() { gl_FragColor = vec4(g(1.0)); }",
    "float h(float x) { if (x > 0.0) { if (x > 1.0) { { return h(x - 1.0) + 1.0; } } } return x; }\n"
    "void main() { gl_FragColor = vec4(h(70.0)); }",
    "varying vec2 uv; uniform vec2 res; attribute vec3 c; void main() { uv = vec2(1.0, 2.0); vec2 q = uv;"
    " uv.y = 5.0; c.xz = vec2(3.0); res.x = 1.0; float z; z.yx = vec2(2.0); gl_Position = vec4(q, uv); }",
    "float sin(float x) { return 2.0 * x; } float texture2D(float a) { return 9.0; }\n"
    "uniform sampler2D t0; void main() { gl_FragColor = texture2D(t0, vec2(sin(0.25))); }",
    "float d(float x) { return 1.0 + (1.0 + (1.0 + (1.0 + (1.0 + (1.0 + (1.0 + (1.0 + (1.0 + (1.0 + (1.0 +"
    " (1.0 + (1.0 + (1.0 + (1.0 + (1.0 + d(x)))))))))))))))); } void main() { gl_FragColor = vec4(d(0.0)); }",
    "void main() { float a[4]; a[2] = 3.0; a[5] = 1.0; }",
    "void main() { vec4 a[3]; a[1] = vec4(1.0); b[0] = 1.0; }",
    "float k(float a, float b) { a = 4.0; return a + b; } void main() { float a = 1.0;"
    " float r = k(a) + a; gl_FragColor = vec4(r, a, k(1.0, 2.0, 3.0), 1.0); }",
    "void main() { int i = 7; int j = i / 2; i++; float w = i / 2; mat2 m = mat2(vec2(1.0, 2.0), vec2(3.0, 4.0));"
    " vec2 v = m * vec2(1.0, 0.0); mat2 p = m * m; p *= m; gl_FragColor = vec4(v, p[0], -m); }",
    "void main() { gl_FragColor.rgb = vec3(1.0); }",
    "void main() { gl_FragColor = vec4(0.0); gl_FragColor.xyzwx = vec4(1.0, 2.0, 3.0, 4.0); gl_PointSize = 2.0;"
    " gl_FragColor.w = gl_FragCoord.y; discard; gl_FragColor = vec4(9.0); }",
    "void main() { float t = true ? 1.0 : 0.0; }",
    "void main() { float x = 0.0; for (int i = 0; i < 10; i++) { if (i == 3) continue; if (i > 6) break; x += float(i);"
    " } gl_FragColor = vec4(x, smoothstep(0.0, 1.0, x), 0.0, 1.0); }",
};

}  // namespace

// The states a run leaves (run_state) for the edge corpus, the corpus and a
// seeded series of mutations of both, checked against runner_states.txt: one
// 64-bit FNV-1a hash per run, recorded from the syntax tree walker that the
// compiled runner replaced, where both agreed on every run of the series
// (set TOLVAR_WEBGL_RECORD_RUNNER to rewrite it from the runner).
// Values depend on the platform's single-precision sin, cos, exp and pow.
TEST(WebglFuzz, RunnerStatesMatchRecorded) {
  const auto fnv = [](const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    // Iterating as unsigned char keeps bytes above 127 from being sign-extended, which would alter
    // the upper bits of the hash.
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    // Sixteen hex digits and the terminating zero. The zero padding gives every hash the same
    // width in the file.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return std::string(buf);
  };
  Fuzz fuzz(4321);
  FixedSampler sampler;
  glsl::ValMap inputs, uniforms;
  inputs["c"] = glsl::GlVal::vector({0.1f, 0.2f, 0.3f, 1}, 4);
  inputs["uv"] = glsl::GlVal::vector({0.5f, 0.5f, 0, 0}, 2);
  inputs["pos"] = glsl::GlVal::vector({0.25f, -0.5f, 0, 1}, 4);
  uniforms["res"] = glsl::GlVal::vector({8, 8, 0, 0}, 2);
  uniforms["t0"] = glsl::GlVal::of_int(0);
  // The name c exists both as an input and as a uniform with another type, so the result depends
  // on which of them a shader's declaration selects.
  uniforms["c"] = glsl::GlVal::of_float(3.0f);
  uniforms["mvp"] = glsl::GlVal::matrix(std::vector<float>(16, 0.5f), 4);
  // Only the presence of the variable counts, so setting it to 0 or to nothing still rewrites the
  // file.
  const bool record = std::getenv("TOLVAR_WEBGL_RECORD_RUNNER") != nullptr;
  const std::string path = std::string(TOLVAR_TEST_DIR) + "/runner_states.txt";
  std::vector<std::string> want;
  if (!record) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << path;
    char line[64];
    while (std::fgets(line, sizeof line, f)) want.emplace_back(line, std::strcspn(line, "\n"));
    std::fclose(f);
  }
  std::vector<std::string> got;
  // Adds four hashes for each source that compiles: two sampler settings times two budgets. A
  // source that fails to compile adds none, so a change in what the compiler accepts moves all
  // later hashes to other positions in the list.
  const auto check = [&](const std::string& src) {
    auto shader = glsl::compile(src);
    if (!shader) return;
    const glsl::Sampler* const samplers[] = {&sampler, nullptr};
    for (const glsl::Sampler* s : samplers)
      for (std::uint64_t steps : {std::uint64_t{20000}, std::uint64_t{37}}) {
        const std::string state = run_state(&glsl::run_body, *shader, inputs, uniforms, s, steps);
        got.push_back(fnv(state));
        // Hashes beyond the end of the recorded list cannot be compared here. The size check at
        // the end of the test reports them.
        if (!record && got.size() <= want.size()) {
          // ASSERT_EQ leaves only this lambda, and the remaining runs of the source are then
          // skipped. Later hashes may sit at shifted positions after that, so the first failure is
          // the one to look at.
          ASSERT_EQ(got.back(), want[got.size() - 1]) << src << "\n" << state;
        }
      }
  };
  // The order of these three loops is the order of lines in the file, so it has to stay the same
  // between recording and checking.
  for (const char* src : EDGE_CORPUS) check(src);
  for (const char* src : CORPUS) check(src);
  for (int k = 0; k < 1500; ++k) {
    // About one mutation in three starts from the edge corpus. Only the chosen table is picked
    // from, so each round makes the same number of draws before mutate().
    const bool edge = fuzz.range(0, 2) == 0;
    check(fuzz.mutate(edge ? EDGE_CORPUS[fuzz.pick(std::size(EDGE_CORPUS))] : CORPUS[fuzz.pick(std::size(CORPUS))]));
  }
  if (record) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    for (const std::string& h : got) std::fprintf(f, "%s\n", h.c_str());
    std::fclose(f);
  }
  // Catches a list that is too long or too short, which the comparison of single entries does not
  // notice.
  if (!record) EXPECT_EQ(got.size(), want.size());
}

namespace {

// Shaders the typed form takes whole (like the edge corpus, some go past
// GLSL ES, as the evaluator does): kinds mixed in every operator and
// built-in, one-lane vectors, loops whose counter changes kind, nested loops
// with break and continue, branches that leave a variable set on one side
// only, swizzle writes, texture lookups and gl_FragCoord.
const char* const TYPED_CORPUS[] = {
    "void main() { int i = 7; int j = i / 2; int k = i * 1000000; k = k * 10000; int m = -k; float w = float(j) / 0.0;"
    " float z = -w; gl_FragColor = vec4(float(j), float(k), float(m), w + z); }",
    "uniform float c; uniform int t0; varying vec2 uv; void main() { float a = c * 2.0 + float(t0); vec2 p = uv * a;"
    " vec3 q = vec3(p, a) - 1.0; vec4 r = vec4(q.zyx, p.y) / vec4(2.0); r.yw = p; r.x = -r.x;"
    " gl_FragColor = r + vec4(uv.x > 0.25, uv.y < 0.1, uv.x == 0.5, uv.y != 0.5); }",
    "uniform vec2 res; void main() { vec2 p = gl_FragCoord.xy / res; float s = step(0.5, p.x) + step(p, vec2(0.2)).y;"
    " vec2 m = min(p, 0.25) + max(p.yx, vec2(0.1, 0.9)) + mod(p * 7.0, 0.3) + pow(abs(p), vec2(2.0));"
    " gl_FragColor = vec4(m, s, sign(p.x - 0.5) + floor(p.y * 3.0) + ceil(p.x) + sqrt(p.y)); }",
    "varying vec4 c; void main() { vec3 a = vec3(0.0); for (int i = 0; i < 5; i++) { float f = float(i) * 0.3;"
    " a += vec3(sin(f), cos(f), tan(f * 0.2)) * c.x; if (i == 2) continue; a = mix(a, clamp(a, -0.5, 0.5), 0.25);"
    " if (a.y > 1.5) break; } gl_FragColor = vec4(clamp(a, vec3(0.1), vec3(0.9)), exp(a.x) + log(abs(a.z) + 1.0)); }",
    "uniform sampler2D t0; varying vec2 uv; void main() { vec4 t = texture2D(t0, uv * 2.0);"
    " vec4 u = texture2D(t0, 0.5);"
    " gl_FragColor = mix(t, u, uv.y) + vec4(dot(t.xyz, u.xyz), length(uv), normalize(uv)); }",
    "varying vec2 uv; void main() { float x = 0.0; int n = 0; while (n < 20) { n++; if (x > 3.0) { break; }"
    " x += uv.x; if (n > 10) continue; x -= 0.05; } for (int i = 0; i < 3; i++) { for (int j = 0; j < i; j++) {"
    " x += float(i * j); } } gl_FragColor = vec4(x, 0.0, 0.0, 1.0); }",
    "varying vec2 uv; void main() { vec4 col; if (uv.x > 0.3) { col = vec4(1.0, 0.0, 0.0, 1.0); } else {"
    " col = vec4(uv, 0.0, 1.0); } float g = uv.y > 0.5 ? uv.x : -uv.x; bool b = uv.x > 0.1 && uv.y > 0.1;"
    " bool o = b || uv.x > 2.0; gl_FragColor = col * g + vec4(float(b), float(o), radians(g), degrees(g)); }",
    "uniform vec2 res; attribute vec3 c; void main() { vec2 q = res; q.y = 5.0; res.x = 1.0; float z; z.yx = vec2(2.0);"
    " c.xz = vec2(3.0); vec3 d = c; d.zyx = vec3(1.0, 2.0, 3.0); gl_Position = vec4(q, z, d.x) + vec4(res.x); }",
    "varying vec2 uv; void main() { float f = uv.x; f += 1.0; f *= 3.0; f /= 2.0; f -= 0.5; vec2 v = uv; v *= f;"
    " v += 1.0; v -= vec2(0.5); v /= 2.0; int i = 3; i += 2; i *= 4; i /= 3; i -= 1;"
    " gl_FragColor = vec4(v, f, float(i)); }",
    "void main() { float x = 0.0; for (int i = 0; i < 100000; i++) { x += 1.0; } gl_FragColor = vec4(x); }",
    "void main() { while (1 > 0) { } }",
    "varying vec2 uv; void main() { float n = 0.0 / 0.0; bool a = n < 1.0; bool b = n == n; bool c2 = -n != n;"
    " gl_FragColor = vec4(float(a), float(b), float(c2), clamp(n, 0.0, 1.0))"
    " + vec4(int(n), int(1e20), int(-1e20), 0); }",
    "varying float h; varying vec2 uv; void main() { vec2 a = h + uv; vec2 b = uv * h; float c = h * 2.0;"
    " vec4 d = vec4(h); vec3 e = vec3(h, uv);"
    " vec4 o = vec4(a + b, c, sin(h)) + d + vec4(e, min(h, 0.5)) + vec4(mix(h, 1.0, 0.5));"
    " o.x = clamp(h, 0.2, uv.y); o.y = -h; gl_FragColor = o; }",
};

// Everything two runs left behind when one ran typed: the general runner's
// state for the same shader, values and budget.
std::string run_pair_state(const glsl::Shader& shader, const glsl::ValMap& inputs, const glsl::ValMap& uniforms,
                           const glsl::Sampler* sampler, std::uint64_t budget, bool typed, bool export_locals,
                           glsl::Env& env) {
  // The environment belongs to the caller and may have been used before, so the fields set here
  // are reset for each run. It stores the addresses of the maps, which must therefore outlive the
  // run. The call depth and nesting are not reset but are printed, so a leftover from an earlier
  // run would show.
  env.inputs = &inputs;
  env.uniforms = &uniforms;
  env.sampler = sampler;
  env.locals.clear();
  env.varyings_out.clear();
  env.position.reset();
  env.frag_color.reset();
  // Needed because the next line assigns only when there is a sampler. A reused environment would
  // otherwise keep the coordinate of its previous run.
  env.frag_coord.reset();
  if (sampler) env.frag_coord = glsl::GlVal::vector({0.5f, 1.5f, 0.25f, 1}, 4);
  env.budget = budget;
  env.typed = typed;
  env.export_locals = export_locals;
  const glsl::Flow f = glsl::run_body(shader, shader.main, env);
  std::string out = "flow " + std::to_string(static_cast<int>(f.kind)) + " " + f.message + " " + dump(f.value);
  out += "\nposition " + (env.position ? dump(*env.position) : "none");
  out += "\ncolor " + (env.frag_color ? dump(*env.frag_color) : "none");
  out += "\nvaryings " + dump(env.varyings_out) + "\nlocals " + dump(env.locals);
  out += "\nbudget " + std::to_string(env.budget) + " depth " + std::to_string(env.call_depth) + " nesting " +
         std::to_string(env.nesting);
  return out;
}

}  // namespace

// The typed form of main against the general runner: every corpus shader and
// a seeded series of mutations, with and without a sampler and gl_FragCoord,
// with budgets that run out at different statements, leaving the variables
// of main behind or not, and a second run in the same environment with other
// input values (the typed registers are kept between runs), and in one
// environment kept across shaders.
TEST(WebglFuzz, TypedRunsMatchGeneralRunner) {
  Fuzz fuzz(9876);
  FixedSampler sampler;
  glsl::ValMap inputs, uniforms, inputs2;
  inputs["c"] = glsl::GlVal::vector({0.1f, 0.2f, 0.3f, 1}, 4);
  inputs["uv"] = glsl::GlVal::vector({0.5f, 0.5f, 0, 0}, 2);
  inputs["pos"] = glsl::GlVal::vector({0.25f, -0.5f, 0, 1}, 4);
  // A one-lane vector whose other lanes hold clearly different numbers, so code that reads past
  // the first lane gives a different result.
  inputs["h"] = glsl::GlVal::vector({0.75f, 9.0f, -3.0f, 2.0f}, 1);
  uniforms["res"] = glsl::GlVal::vector({8, 8, 0, 0}, 2);
  uniforms["t0"] = glsl::GlVal::of_int(0);
  uniforms["c"] = glsl::GlVal::of_float(3.0f);
  uniforms["mvp"] = glsl::GlVal::matrix(std::vector<float>(16, 0.5f), 4);
  uniforms["on"] = glsl::GlVal::of_bool(true);
  // The second set keeps the names and lane counts and changes the values of c, uv and h,
  // including 1e30 and -0. A typed register that kept a value from the first run would then show
  // as a mismatch.
  inputs2 = inputs;
  inputs2["c"] = glsl::GlVal::vector({-2.0f, 0.7f, 1e30f, -0.0f}, 4);
  inputs2["uv"] = glsl::GlVal::vector({0.05f, 0.95f, 7, 8}, 2);
  inputs2["h"] = glsl::GlVal::vector({-0.25f, 1.0f, 0.5f, 0}, 1);
  std::uint64_t typed_runs = 0, runs = 0;
  // These live outside the lambda so that they pass from one shader to the next, while general and
  // typed are created anew for each combination.
  glsl::Env kept_plain, kept_exporting;
  const auto check = [&](const std::string& src) {
    auto shader = glsl::compile(src);
    if (!shader) return;
    const glsl::Sampler* const samplers[] = {&sampler, nullptr};
    for (const glsl::Sampler* s : samplers)
      for (std::uint64_t steps : {std::uint64_t{20000}, std::uint64_t{37}, std::uint64_t{5}, std::uint64_t{1}})
        for (bool exported : {false, true}) {
          glsl::Env general, typed;
          const std::string want = run_pair_state(*shader, inputs, uniforms, s, steps, false, exported, general);
          const std::string got = run_pair_state(*shader, inputs, uniforms, s, steps, true, exported, typed);
          ASSERT_EQ(got, want) << src;
          // Runs again in the same two environments, so both sides carry over state from the first
          // run and must still agree.
          const std::string want2 = run_pair_state(*shader, inputs2, uniforms, s, steps, false, exported, general);
          const std::string got2 = run_pair_state(*shader, inputs2, uniforms, s, steps, true, exported, typed);
          ASSERT_EQ(got2, want2) << src;
          // One environment per export setting kept across all shaders: its
          // typed form is the running program's.
          glsl::Env& kept = exported ? kept_exporting : kept_plain;
          // Compared with the result from a fresh environment, so anything left behind by the
          // previous shader or setting counts as a mismatch.
          ASSERT_EQ(run_pair_state(*shader, inputs, uniforms, s, steps, true, exported, kept), want) << src;
          // Makes sure the reference came from the general runner. Otherwise the comparison could
          // be the typed form against itself.
          EXPECT_EQ(general.typed_runs, 0u);
          // The counter is not reset between the two runs of this environment, so it is read once,
          // after both. The run in the kept environment is left out of both totals.
          typed_runs += typed.typed_runs;
          runs += 2;
        }
  };
  for (const char* src : TYPED_CORPUS) check(src);
  // Each shader makes 2 samplers x 4 budgets x 2 export settings x 2 runs = 32 runs, so the 13
  // shaders make 416. A shader that failed to compile or stopped at an assertion would lower the
  // total. This has to come before the other corpora, which add to the same counters.
  EXPECT_EQ(runs, std::size(TYPED_CORPUS) * 2 * 4 * 2 * 2);
  // Every run of the typed corpus is typed but those of the gl_FragCoord
  // reader without a sampler (then without gl_FragCoord).
  EXPECT_EQ(typed_runs, runs - 4 * 2 * 2) << typed_runs << " of " << runs;
  // From here on only agreement between the runners is required. How many of these shaders run
  // typed is printed at the end but not checked.
  for (const char* src : EDGE_CORPUS) check(src);
  for (const char* src : CORPUS) check(src);
  // Created only now, so in timed mode the fixed corpora above do not use up the time meant for
  // mutations.
  Budget budget(600);
  while (budget.more()) {
    const int which = fuzz.range(0, 2);
    const char* base = which == 0   ? EDGE_CORPUS[fuzz.pick(std::size(EDGE_CORPUS))]
                       : which == 1 ? CORPUS[fuzz.pick(std::size(CORPUS))]
                                    : TYPED_CORPUS[fuzz.pick(std::size(TYPED_CORPUS))];
    check(fuzz.mutate(base));
  }
  std::printf("%llu of %llu runs typed\n", static_cast<unsigned long long>(typed_runs),
              static_cast<unsigned long long>(runs));
}
