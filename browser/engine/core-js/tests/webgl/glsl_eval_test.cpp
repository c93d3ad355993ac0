// The shader evaluator: values, lookups, operators, assignment, statements,
// calls, constructors, built-in functions and the step budget.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core_js/gl/glsl.h"

namespace {

namespace glsl = core_js::gl::glsl;
using glsl::GlVal;

// NaN is spelled out by hand because printf's own text for it may carry a sign or differ between
// platforms. Other values go through %g with six significant digits, which is why radians(180.0)
// is expected as 3.14159. Negative zero keeps its sign and prints as -0.
std::string num(float f) {
  if (std::isnan(f)) return "NaN";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

// Turns a value into a kind letter followed by its payload, so a comparison checks the kind as
// well as the number: "I 3" and "F 3" are different results. Expected strings in the tables below
// are written in this form.
std::string val_text(const GlVal& v) {
  switch (v.kind) {
    case GlVal::Kind::Float: return "F " + num(v.v[0]);
    case GlVal::Kind::Int: return "I " + std::to_string(v.i);
    case GlVal::Kind::Bool: return v.b ? "B true" : "B false";
    case GlVal::Kind::Vector: {
      std::string out = "V" + std::to_string(v.n);
      // Prints the four stored slots, not just the first n, so tests also see what an operation
      // leaves in the unused ones. For example vec2(1.0) gives "V2 1 1 1 1", while -vec2(1.0,
      // -2.0) gives "V2 -1 2 -0 -0".
      for (float f : v.v) out += " " + num(f);
      return out;
    }
    case GlVal::Kind::Matrix: {
      std::string out = "M" + std::to_string(v.n);
      // Entries come out column by column: mat2(vec2(1.0, 2.0), vec2(3.0, 4.0)) prints "M2 1 2 3
      // 4".
      for (float f : v.mat()) out += " " + num(f);
      return out;
    }
    // The size comes from elems() because len() stops at 255; an array of 300 has to print as
    // A300.
    case GlVal::Kind::Array: return "A" + std::to_string(v.elems().size());
  }
  return "?";
}

// Echoes its arguments as a colour: unit, s, t and a constant 0.5. A test can therefore read from
// the result which unit and coordinates the evaluator passed on, with no texture data involved.
struct CountingSampler final : glsl::Sampler {
  std::array<float, 4> sample(std::int32_t unit, float s, float t) const override {
    return {static_cast<float>(unit), s, t, 0.5f};
  }
};

// Runs `decls` then `void main() { body }` and prints the local `result`
// (or the error). Inputs: a = 2.0, p = vec3(1, 2, 3); uniform u = 5.0.
std::string run(std::string_view body, std::string_view decls = "", bool with_sampler = false) {
  // The declarations go in front of main so that its body can use them, and the space keeps their
  // last token apart from "void".
  auto shader = glsl::compile(std::string(decls) + " void main() {" + std::string(body) + "}");
  // The prefix tells a shader that failed to compile from one that compiled and then stopped with
  // a run-time error, which is returned bare.
  if (!shader) return "compile: " + shader.error();
  glsl::ValMap inputs, uniforms;
  inputs["a"] = GlVal::of_float(2.0f);
  inputs["p"] = GlVal::vector({1, 2, 3, 0}, 3);
  // This name is in both maps with different values, so "result = shared" shows the lookup order:
  // it gives 1, the input, and not 7, the uniform.
  inputs["shared"] = GlVal::of_float(1.0f);
  uniforms["u"] = GlVal::of_float(5.0f);
  uniforms["shared"] = GlVal::of_float(7.0f);
  CountingSampler sampler;
  // The maps and the sampler are declared before env, so they are destroyed after it and outlive
  // the pointer set below.
  glsl::Env env = glsl::Env::make(inputs, uniforms);
  if (with_sampler) env.sampler = &sampler;
  glsl::Flow f = glsl::run_body(*shader, shader->main, env);
  // Only an error is returned here. The other ways for main to end, such as return or discard,
  // fall through to the lookup of result, so "result = 1.0; return; result = 2.0;" yields F 1.
  if (f.kind == glsl::Flow::Kind::Error) return f.message;
  // Most bodies assign to result without declaring it; such an assignment creates a local, and the
  // run leaves it in env.locals for this lookup.
  if (auto it = env.locals.find("result"); it != env.locals.end()) return val_text(it->second);
  return "no result";
}

// Each row is compiled and run with a new environment, so no row depends on one before it.
TEST(GlslEval, OperatorsAndValues) {
  // The views point at string literals, which live for the whole program, so nothing dangles.
  struct Case {
    std::string_view body, want;
  };
  // In the matrix product the first column is 1*(1,2) + 2*(3,4) = (7,10) and the second 3*(1,2) +
  // 4*(3,4) = (15,22). Two ints divide as ints, 7 / 2 = 3, but i++ adds a float 1, so i = 3
  // becomes 4.0 and i / 2 is F 2. A vector index is clamped, v[7] reading the last component,
  // while an array index out of range is an error. With operands of different length the longer
  // one sets the size and the missing slot counts as 0: p * vec2(2.0, 3.0) is (2, 6, 0).
  const Case cases[] = {
      {"result = vec3(1.0, 2.0, 3.0) == vec3(1.0, 5.0, 9.0);", "B true"},
      {"result = 1e-10 == 0.0;", "B true"},
      {"result = 1e-8 == 0.0;", "B false"},
      {"result = 0.0 / 0.0 != 1.0;", "B false"},
      {"result = 0.0 / 0.0 < 1.0;", "B false"},
      {"result = 7 / 2;", "I 3"},
      {"result = 7.0 / 2;", "F 3.5"},
      {"result = 1 / 0;", "I 2147483647"},
      {"result = -1 / 0;", "I -2147483648"},
      {"result = 0 / 0;", "I 0"},
      {"int i = 3; i++; result = i / 2;", "F 2"},
      {"result = mat2(vec2(1.0, 2.0), vec2(3.0, 4.0)) * mat2(vec2(1.0, 2.0), vec2(3.0, 4.0));", "M2 7 10 15 22"},
      {"result = mat2(vec2(1.0, 2.0), vec2(3.0, 4.0)) * vec2(1.0, 0.0);", "V2 1 2 0 0"},
      {"result = 2.0 * mat2(vec2(1.0, 2.0), vec2(3.0, 4.0));", "V2 2 4 0 0"},
      {"result = -vec2(1.0, -2.0);", "V2 -1 2 -0 -0"},
      {"int i = 5; result = -i;", "I -5"},
      {"vec3 v = vec3(1.0, 2.0, 3.0); result = v[7];", "F 3"},
      {"vec3 v = vec3(1.0, 2.0, 3.0); result = v[-1];", "F 1"},
      {"float arr[3]; result = arr[3];", "array index 3 out of bounds (len 3)"},
      {"vec4 v = vec4(1.0); result = v.xyzwx;", "swizzle too long"},
      {"float f = 1.5; result = f.xx;", "V2 1.5 1.5 0 0"},
      {"vec2 v = vec2(1.0, 2.0); result = v.z;", "F 0"},
      {"result = p.xc;", "bad swizzle component 'c'"},
      {"result = p.XY;", "bad swizzle component 'X'"},
      {"result = p.xg;", "V2 1 2 0 0"},
      {"result = true;", "undefined variable 'true'"},
      {"result = a;", "F 2"},
      {"float a = 9.0; result = a;", "F 9"},
      {"result = shared;", "F 1"},
      {"result = u;", "F 5"},
      {"result = gl_FragColor;", "gl_FragColor read before write"},
      {"result = gl_FragCoord;", "gl_FragCoord unavailable"},
      {"result = gl_Position;", "gl_Position read before write"},
      {"gl_FragColor.rgb = vec3(1.0);", "gl_FragColor read before write"},
      {"gl_FragColor = vec4(0.0); gl_FragColor.rgb = vec3(1.0); result = gl_FragColor;", "V4 1 1 1 0"},
      {"float x; x.y = 2.0; result = x;", "V1 0 2 0 0"},
      {"result = 1.0; result.x.y = 2.0;", "only simple swizzle writes are supported"},
      {"float arr[2]; arr[1] = 3.0; result = arr[1];", "F 3"},
      {"float x; x[0] = 1.0;", "'x' is not a local array"},
      {"float arr[2]; arr[2] = 1.0;", "array index 2 out of bounds (len 2)"},
      {"1.0 = 2.0;", "invalid assignment target"},
      {"float x = 1.0; x += 2; result = x;", "F 3"},
      {"int x = 1; x += 2; result = x;", "I 3"},
      {"result = a > 1.0 ? 10.0 : 20.0;", "F 10"},
      {"result = 0.0 / 0.0 ? 1.0 : 2.0;", "F 1"},
      {"result = 1.0 && 0.0;", "B false"},
      {"result = (0.0 / 0.0) || 0.0;", "B true"},
      {"result = p + 1.0;", "V3 2 3 4 0"},
      {"result = p * vec2(2.0, 3.0);", "V3 2 6 0 0"},
      {"float arr[3]; result = arr + 1.0;", "V3 1 1 1 0"},
      {"float arr[300]; result = arr;", "A300"},
      {"float arr[100000];", "array 'arr' of 100000 elements is larger than 65536"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed source shows which
  // row failed.
  for (const Case& c : cases) EXPECT_EQ(run(c.body), c.want) << c.body;
}

// Covers control flow, scoping, user functions and varyings. The endless loops and the endless
// recursion end with an error because the evaluator counts steps, so these rows finish instead of
// hanging or exhausting the stack.
TEST(GlslEval, StatementsAndBudget) {
  struct Case {
    std::string_view decls, body, want;
  };
  // Locals are flat: a loop variable or a block's variable is still readable afterwards. In the
  // f(q) row the missing second argument reads as 0 and q keeps its 1, giving 0 + 1 = 1. In the
  // row with five varyings, v0 + g() is 2 + 1 = 3, then v0, now 7, brings it to 10. A user
  // function replaces the built-in sin but not texture2D. The right side of && is evaluated even
  // when the left is false, so f() still sets seen to 3.
  const Case cases[] = {
      {"", "for (int i = 0; i < 3; i++) { } result = i;", "F 3"},
      {"", "while (true) { }", "undefined variable 'true'"},
      {"", "while (1 > 0) { }", "shader step budget exceeded (runaway loop?)"},
      {"", "for (int i = 0; i > -1; i++) { }", "shader step budget exceeded (runaway loop?)"},
      {"", "result = 0.0; for (int i = 0; i < 10; i++) { if (i == 5) break; result += 1.0; }", "F 5"},
      {"", "result = 0.0; for (int i = 0; i < 4; i++) { if (i < 2) continue; result += 1.0; }", "F 2"},
      {"", "result = 0.0; float k = 0.0; while (k < 3.0) { k += 1.0; result += 2.0; }", "F 6"},
      {"", "result = 1.0; if (a > 0.0) { break; result = 2.0; } result = 3.0;", "F 3"},
      {"", "result = 1.0; return; result = 2.0;", "F 1"},
      {"", "result = 1.0; discard; result = 2.0;", "F 1"},
      {"", "result = 1.0; { float inner = 4.0; } result = inner;", "F 4"},
      {"float f(float x, float y) { x = 10.0; return y; }", "float q = 1.0; result = f(q); result += q;", "F 1"},
      {"float sin(float x) { return 42.0; }", "result = sin(0.0);", "F 42"},
      // A written varying reads back the input of that name first (the interpolated one in a fragment).
      {"varying float a; varying float w;", "a = 9.0; w = 3.0; result = a + w;", "F 5"},
      {"uniform float u; varying float u;", "u = 1.0; result = u;", "F 5"},
      {"varying float u2; uniform float u;", "u2 = 4.0; result = u2 + u;", "F 9"},
      // A call on the right that adds varyings leaves the left operand's value intact.
      {"varying float v0; varying float v1; varying float v2; varying float v3; varying float v4;"
       " float g() { v1 = 1.0; v2 = 1.0; v3 = 1.0; v4 = 1.0; v0 = 7.0; return 1.0; }",
       "v0 = 2.0; result = v0 + g(); result += v0;", "F 10"},
      {"vec4 texture2D(float s, vec2 c) { return vec4(9.0); }", "result = texture2D(0, vec2(0.5));", "V4 1 1 1 1"},
      {"float f(float x) { return f(x); }", "result = f(1.0);", "shader step budget exceeded (deep recursion?)"},
      {"float g() { }", "result = g();", "F 0"},
      {"", "result = smoothstep(0.0, 1.0, undefinedThing);", "undefined variable 'undefinedThing'"},
      {"", "result = smoothstep(0.0, 1.0, 0.5);", "unsupported GLSL function 'smoothstep'"},
      {"varying float seen; float f() { seen = 3.0; return 1.0; }", "seen = 0.0; float k = 0.0 && f(); result = seen;",
       "F 3"},
  };
  // The table lists declarations first, as in the source text, but run takes the body first, so
  // the two are swapped here.
  for (const Case& c : cases) EXPECT_EQ(run(c.body, c.decls), c.want) << c.body;
}

// Covers how constructors combine or convert their arguments, and which result kind, value or
// message each built-in gives, including calls with too few arguments.
TEST(GlslEval, ConstructorsAndBuiltins) {
  struct Case {
    std::string_view body, want;
  };
  // One scalar fills a vector but only the diagonal of a matrix. int() truncates toward zero,
  // turns NaN into 0 and saturates at 2147483647. mod(-1.0, 3.0) is -1 - 3*floor(-1/3) = 2, and
  // fract(-0.25) is -0.25 + 1 = 0.75. Crossed bounds in clamp(0.5, 1.0, 0.0) give the upper one,
  // 0. For reflect the dot product is -1, so (1,-1) + 2*(0,1) = (1,1). exp also runs on unused
  // slots, so .z of a vec2 reads e^0 = 1. Normalizing a zero vector gives zeros, not NaN.
  const Case cases[] = {
      {"result = vec4(p, 1.0);", "V4 1 2 3 1"},
      {"result = vec4(1.0);", "V4 1 1 1 1"},
      {"result = vec3(vec4(1.0, 2.0, 3.0, 4.0));", "V3 1 2 3 0"},
      {"result = vec2();", "V2 0 0 0 0"},
      {"result = vec2(1 > 0);", "V2 1 1 1 1"},
      {"result = ivec2(1.5, 2.5);", "V2 1.5 2.5 0 0"},
      {"result = float(3);", "F 3"},
      {"result = float();", "F 0"},
      {"result = int(-3.7);", "I -3"},
      {"result = int(0.0 / 0.0);", "I 0"},
      {"result = int(1e10);", "I 2147483647"},
      {"result = mat2(1.0);", "M2 1 0 0 1"},
      {"result = mat2(vec2(1.0, 2.0), vec2(3.0, 4.0));", "M2 1 2 3 4"},
      {"result = mat2(1.0, 2.0, 3.0, 4.0);", "cannot construct mat2 from given args"},
      {"result = mat3();", "cannot construct mat3 from given args"},
      {"result = bool(1.0);", "unsupported GLSL function 'bool'"},
      {"result = sign(0.0);", "F 0"},
      {"result = sign(-2.0);", "F -1"},
      {"result = floor(3);", "I 3"},
      {"result = exp(vec2(0.0, 1.0)).z;", "F 1"},
      {"result = min(1, 2);", "F 1"},
      {"result = max(vec3(-1.0, 0.5, 2.0), 0.0);", "V3 0 0.5 2 0"},
      {"result = max(0.0, vec2(-1.0, 3.0));", "V2 0 3 0 0"},
      {"result = step(0.5, 0.5);", "F 1"},
      {"result = step(0.6, 0.5);", "F 0"},
      {"result = mod(-1.0, 3.0);", "F 2"},
      {"result = length(vec3(3.0, 4.0, 0.0));", "F 5"},
      {"result = normalize(vec2(0.0, 0.0));", "V2 0 0 0 0"},
      {"result = normalize(vec2(3.0, 4.0));", "V2 0.6 0.8 0 0"},
      {"result = dot(vec3(1.0), vec3(1.0));", "F 3"},
      {"result = mix(vec3(0.0), vec3(4.0), 0.25);", "V3 1 1 1 0"},
      {"result = mix(vec2(0.0), vec2(4.0), vec2(0.25, 0.5));", "V2 1 2 0 0"},
      {"result = clamp(vec3(2.0), 0.0, 1.0);", "V3 1 1 1 0"},
      {"result = clamp(0.5, 1.0, 0.0);", "F 0"},
      {"result = clamp(0.5, 0.0 / 0.0, 0.0 / 0.0);", "F 0.5"},
      {"float arr[9]; result = clamp(arr, 0.0, 1.0);", "A9"},
      {"float arr[9]; result = length(arr);", "F 0"},
      {"result = cross(vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0));", "V3 0 0 1 0"},
      {"result = reflect(vec2(1.0, -1.0), vec2(0.0, 1.0));", "V2 1 1 0 0"},
      {"result = radians(180.0);", "F 3.14159"},
      {"result = degrees(3.1415927);", "F 180"},
      {"result = pow(2.0, 3.0);", "F 8"},
      {"result = fract(-0.25);", "F 0.75"},
      {"result = sin();", "missing arg"},
      {"result = length();", "length needs an arg"},
      {"result = normalize();", "normalize needs an arg"},
      {"result = mix(1.0, 2.0);", "mix"},
      {"result = clamp(1.0);", "clamp"},
      {"result = pow(1.0);", "pow"},
      {"result = step(1.0);", "step"},
      {"result = dot(1.0);", "dot"},
      {"result = cross(p);", "cross"},
      {"result = reflect(p);", "reflect"},
      {"result = texture2D(0, vec2(0.5));", "V4 1 1 1 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.body), c.want) << c.body;
  // These calls stand outside the table because they need the sampler; without one, the texture2D
  // row above expects opaque white.
  EXPECT_EQ(run("result = texture2D(2, vec2(0.25, 0.75));", "", true), "V4 2 0.25 0.75 0.5");
  // With the coordinate left out, the sampler is called with s and t at 0.
  EXPECT_EQ(run("result = texture2D(3);", "", true), "V4 3 0 0 0.5");
  // Only the first two components of the direction reach the sampler; the 9.0 has no effect on the
  // result.
  EXPECT_EQ(run("result = textureCube(1, vec3(0.5, 0.125, 9.0));", "", true), "V4 1 0.5 0.125 0.5");
}

// Tests the value helpers directly, without compiling a shader, so conversions and limits are
// checked apart from the evaluator.
TEST(GlslValues, HelpersTable) {
  // len() is capped at 255, so it can't be used to count or walk the elements of a larger array.
  EXPECT_EQ(GlVal::array(std::vector<GlVal>(300)).len(), 255);
  EXPECT_EQ(glsl::zero_value("mat3").len(), 3);
  EXPECT_EQ(val_text(GlVal::of_float(0) ), "F 0");
  const auto m = GlVal::matrix({1, 2, 3, 4}, 2).as_vec4();
  // The extra parentheses are needed: without them the macro would split its arguments at the
  // commas in the template and brace lists.
  EXPECT_EQ(m, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(GlVal::array({}).as_vec4(), (std::array<float, 4>{}));
  // The first argument supplies the kind and the four floats supply the value. An Int target
  // truncates -3.7 to -3, and the next two lines show NaN becoming 0 and 1e10 saturating.
  EXPECT_EQ(val_text(glsl::reshape(GlVal::of_int(0), {-3.7f, 0, 0, 0})), "I -3");
  EXPECT_EQ(val_text(glsl::reshape(GlVal::of_int(0), {NAN, 0, 0, 0})), "I 0");
  EXPECT_EQ(val_text(glsl::reshape(GlVal::of_int(0), {1e10f, 0, 0, 0})), "I 2147483647");
  // NaN is not equal to zero, so it converts to true. This agrees with truthy below and with the
  // conditional 0.0 / 0.0 ? 1.0 : 2.0, which picks 1.0.
  EXPECT_EQ(val_text(glsl::reshape(GlVal::of_bool(false), {NAN, 0, 0, 0})), "B true");
  EXPECT_EQ(glsl::type_len("bvec3"), 3);
  EXPECT_EQ(glsl::type_len("sampler2D"), 1);
  // The zero of an integer vector type is a plain float 0, not a vector of three.
  EXPECT_EQ(val_text(glsl::zero_value("ivec3")), "F 0");
  EXPECT_TRUE(glsl::truthy(GlVal::of_float(NAN)));
  EXPECT_FALSE(glsl::truthy(GlVal::array({})));
}

}  // namespace

// The single-node entry points (eval, call, assign_to, exec_stmt) work on the
// env's `locals` like a run of main does, and a whole run keeps reading the
// locals it was given.
TEST(GlslEval, SingleNodeEntryPoints) {
  // The indices used later rely on this source: main[0] declares k, main[1] writes v and main[2]
  // is the loop.
  auto shader = glsl::compile(
      "varying vec2 v; float twice(float x) { return 2.0 * x; }"
      " void main() { float k = 1.0; v = vec2(k); for (int i = 0; i < 2; i++) { k += twice(k); } }");
  ASSERT_TRUE(shader);
  glsl::ValMap inputs, uniforms;
  inputs["a"] = GlVal::of_float(2.0f);
  glsl::Env env = glsl::Env::make(inputs, uniforms);
  // Statements of main one by one: the declaration lands in locals, the
  // varying in varyings_out, the loop reads and writes the local.
  for (const glsl::Stmt& s : shader->main) EXPECT_EQ(glsl::exec_stmt(*shader, s, env).kind, glsl::Flow::Kind::Next);
  // k starts at 1 and grows by twice itself in two passes: 1 + 2 = 3, then 3 + 6 = 9.
  EXPECT_EQ(val_text(env.locals.at("k")), "F 9");
  EXPECT_EQ(val_text(env.locals.at("i")), "F 2");
  // v was written while k was still 1, and a single scalar fills the four slots.
  EXPECT_EQ(val_text(env.varyings_out.at("v")), "V2 1 1 1 1");
  // Pins the cost of the three statements, including the loop's passes and both calls of twice. It
  // is checked before env is used again, so nothing else is counted; a change in what is charged
  // as a step changes the 12.
  EXPECT_EQ(env.budget, glsl::STEP_BUDGET - 12);

  // The loop body holds one assignment, with the target in exprs[0] and the right side in
  // exprs[1]. The reference points into the shader's own tree, so main must stay unchanged while
  // it is used.
  const glsl::Expr& loop_step = shader->main[2].body[0].exprs[1];  // twice(k)
  auto called = glsl::call(*shader, loop_step, env);
  ASSERT_TRUE(called);
  // k is 9 after the loop, so twice(k) is 18; the call does not change k.
  EXPECT_EQ(val_text(*called), "F 18");
  auto sum = glsl::eval(*shader, shader->main[2].exprs[0], env);  // i < 2
  ASSERT_TRUE(sum);
  // The loop left i at 2, so 2 < 2 is false.
  EXPECT_EQ(val_text(*sum), "B false");

  // Builds the target k.y by hand: a Member node keeps the swizzle in text and the expression it
  // applies to as its first child.
  glsl::Expr target;
  target.kind = glsl::Expr::Kind::Member;
  target.text = "y";
  glsl::Expr base;
  base.kind = glsl::Expr::Kind::Var;
  base.text = "k";
  target.kids.push_back(base);
  ASSERT_TRUE(glsl::assign_to(*shader, target, GlVal::of_float(5.0f), env));
  // Writing a component of a float first spreads it over four slots, 9 9 9 9, and then replaces
  // the second. The length stays 1, hence V1.
  EXPECT_EQ(val_text(env.locals.at("k")), "V1 9 5 9 9");
  // The first letter is a valid component, so the error has to name the second character.
  target.text = "q1";
  auto bad = glsl::assign_to(*shader, target, GlVal::of_float(5.0f), env);
  // Must stop the test on success, since error() may only be read when the call failed.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad swizzle component '1'");

  glsl::Stmt brk;
  brk.kind = glsl::Stmt::Kind::Break;
  // Outside a loop the break is handed back to the caller as a flow kind; acting on it is left to
  // whoever runs the statement.
  EXPECT_EQ(glsl::exec_stmt(*shader, brk, env).kind, glsl::Flow::Kind::Break);

  // A run of main starts from the locals it finds: k is read before main
  // declares it again.
  auto reads = glsl::compile("void main() { float r = k + a; }");
  ASSERT_TRUE(reads);
  // env is reused on purpose: k comes from the locals left by the other shader and a from the
  // inputs.
  glsl::Flow f = glsl::run_body(*reads, reads->main, env);
  EXPECT_EQ(f.kind, glsl::Flow::Kind::Next);
  // k is V1 9 5 9 9 by now, and declaring r as float keeps the first component of the sum: 9 + 2 =
  // 11.
  EXPECT_EQ(val_text(env.locals.at("r")), "F 11");
}
