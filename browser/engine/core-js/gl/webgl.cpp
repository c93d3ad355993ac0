// The WebGL context object and its natives: state setters, fixed answers,
// buffers, attributes, uniforms, shaders and programs. Textures, framebuffers,
// clear and readPixels are in webgl_textures.cpp.
#include "core_js/gl/webgl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "core_js/builtins/member_access.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/gl/context.h"
#include "webgl_internal.h"

namespace core_js::webgl {

using gl::GlContext;

// Saturates instead of wrapping: -1 gives 0, 3.9 gives 3 and 5000000000 gives 4294967295. The test
// is written as !(d > 0) so that NaN also lands on 0. Both limits come before the cast because
// casting an out-of-range double is undefined behaviour.
std::uint32_t to_u32(const Value& v) {
  const double d = v.to_number();
  if (!(d > 0)) return 0;
  if (d >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(d);
}

// Signed counterpart of to_u32: it truncates toward zero and pins at both ends, so -2.7 gives -2
// and 1e12 gives 2147483647. NaN needs its own test here, since it would pass both range checks
// and reach the cast.
std::int32_t to_i32(const Value& v) {
  const double d = v.to_number();
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(d);
}

std::uint64_t to_u64(const Value& v) {
  const double d = v.to_number();
  if (!(d > 0)) return 0;
  // This literal rounds to 2^64 as a double, so the >= test catches every value that the cast
  // below could not represent.
  if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// An argument the script left out reads as a default Value, so natives can index past the end of a
// short call.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The script object carries only a numeric id; the state itself lives in the registry. The result
// points at the registry's own entry, so writes through it change the context. It is null for an
// unknown id, and callers must test for that.
GlContext* context_of(const Value& self) {
  const std::uint32_t id = to_u32(vm::get_member(self, "__glid"));
  auto& contexts = gl::registry().contexts;
  auto it = contexts.find(id);
  return it == contexts.end() ? nullptr : &it->second;
}

namespace {

using vm::NativeResult;
using gl::glsl::GlVal;

Value undefined() { return Value(); }
Value number(double d) { return Value::number(d); }

// ---- state setters ----

NativeResult viewport(const Value& self, std::span<const Value> args) {
  const std::array<std::int32_t, 4> v{to_i32(arg(args, 0)), to_i32(arg(args, 1)), to_i32(arg(args, 2)),
                                      to_i32(arg(args, 3))};
  if (GlContext* c = context_of(self)) c->viewport = v;
  return undefined();
}

NativeResult scissor(const Value& self, std::span<const Value> args) {
  // The size is read first so that a rejected call returns before x or y is touched.
  const std::int32_t w = to_i32(arg(args, 2)), h = to_i32(arg(args, 3));
  GlContext* c = context_of(self);
  if (!c) return undefined();
  // A negative size is INVALID_VALUE and leaves the box as it was.
  if (w < 0 || h < 0) {
    // A pending error is kept: a later one is dropped until getError has read and reset the first.
    if (c->error == 0) c->error = 1281;
    return undefined();
  }
  c->scissor.x = to_i32(arg(args, 0)), c->scissor.y = to_i32(arg(args, 1));
  c->scissor.width = w, c->scissor.height = h;
  return undefined();
}

NativeResult clear_color(const Value& self, std::span<const Value> args) {
  std::array<float, 4> v{};
  // Components are stored as given, without the 0 to 1 clamp that clear_depth applies.
  for (std::size_t k = 0; k < 4; ++k) v[k] = static_cast<float>(arg(args, k).to_number());
  if (GlContext* c = context_of(self)) c->clear_color = v;
  return undefined();
}

NativeResult clear_depth(const Value& self, std::span<const Value> args) {
  const float d = static_cast<float>(arg(args, 0).to_number());
  // 1.5 is stored as 1 and -2 as 0. NaN is kept as it is and held back from std::clamp, which
  // needs values that can be ordered.
  if (GlContext* c = context_of(self)) c->clear_depth = std::isnan(d) ? d : std::clamp(d, 0.0f, 1.0f);
  return undefined();
}

// One body serves both directions: the table binds enable<true> to "enable" and enable<false> to
// "disable". A capability other than the three tested, such as CULL_FACE (2884), is ignored
// without raising an error.
template <bool On>
NativeResult enable(const Value& self, std::span<const Value> args) {
  const std::uint32_t cap = to_u32(arg(args, 0));
  if (GlContext* c = context_of(self)) {
    if (cap == 2929) c->depth_test = On;
    else if (cap == 3042) c->blend = On;
    else if (cap == 3089) c->scissor.test = On;
  }
  return undefined();
}

NativeResult depth_func(const Value& self, std::span<const Value> args) {
  // The value is stored unchecked; nothing here limits it to the comparison constants 512 to 519.
  const std::uint32_t f = to_u32(arg(args, 0));
  if (GlContext* c = context_of(self)) c->depth_func = f;
  return undefined();
}

NativeResult depth_mask(const Value& self, std::span<const Value> args) {
  const bool on = arg(args, 0).truthy();
  if (GlContext* c = context_of(self)) c->depth_mask = on;
  return undefined();
}

// ---- fixed answers ----

NativeResult get_error(const Value& self, std::span<const Value>) {
  GlContext* c = context_of(self);
  if (!c) return number(0);
  // Reading resets the flag, so after one rejected scissor call the first getError returns 1281
  // and the next returns 0.
  const std::uint32_t e = c->error;
  c->error = 0;
  return number(e);
}

NativeResult get_parameter(const Value&, std::span<const Value> args) {
  // The answers are constants and do not depend on the context, which is why self is unnamed. Any
  // key without a case answers the number 0.
  switch (to_u32(arg(args, 0))) {
    case 7936:
    case 37445: return Value::string("Tolvar");
    case 7937:
    case 37446: return Value::string("Tolvar Software WebGL");
    case 7938: return Value::string("WebGL 1.0 (Tolvar software renderer)");
    case 35724: return Value::string("WebGL GLSL ES 1.0 (Tolvar)");
    case 3379: return number(4096);
    case 34921: return number(16);
    default: return number(0);
  }
}

// Null here and the empty list below must agree: a script is told of no extensions and is given
// none if it asks for one by name.
NativeResult get_extension(const Value&, std::span<const Value>) { return Value::null(); }
NativeResult get_supported_extensions(const Value&, std::span<const Value>) { return Value::array({}); }
NativeResult is_context_lost(const Value&, std::span<const Value>) { return Value::boolean(false); }
// Shared target for the methods in the table that scripts may call but that change no state.
// Calling one returns undefined and raises no error.
NativeResult nothing(const Value&, std::span<const Value>) { return undefined(); }

NativeResult get_context_attributes(const Value&, std::span<const Value>) {
  return vm::make_object(vm::BorrowedPairs{{"alpha", Value::boolean(true)},
                                           {"depth", Value::boolean(true)},
                                           {"stencil", Value::boolean(false)},
                                           {"antialias", Value::boolean(false)},
                                           {"premultipliedAlpha", Value::boolean(true)},
                                           {"preserveDrawingBuffer", Value::boolean(false)}});
}

// ---- buffers and attributes ----

NativeResult create_buffer(const Value& self, std::span<const Value>) {
  GlContext* c = context_of(self);
  if (!c) return number(0);
  const std::uint32_t id = c->next_buffer++;
  // The entry has to exist from creation on, because buffer_data fills only ids it finds in this
  // map and does not add any.
  c->buffers[id] = {};
  return number(id);
}

NativeResult bind_buffer(const Value& self, std::span<const Value> args) {
  const std::uint32_t target = to_u32(arg(args, 0)), id = to_u32(arg(args, 1));
  // Only 34963 (ELEMENT_ARRAY_BUFFER) selects the element binding; any other target falls to the
  // array binding. The id is not checked against the buffer map, so binding an unknown one makes a
  // later buffer_data a no-op.
  if (GlContext* c = context_of(self)) (target == 34963 ? c->element_array_buffer : c->array_buffer) = id;
  return undefined();
}

NativeResult buffer_data(const Value& self, std::span<const Value> args) {
  const std::uint32_t target = to_u32(arg(args, 0));
  const Value data = arg(args, 1);
  std::vector<std::uint8_t> bytes;
  // The second argument is either binary data, whose bytes become the contents, or a size in bytes
  // for a zero-filled buffer.
  if (auto in = typed_arrays::input_bytes(data)) {
    bytes = std::move(*in);
  } else {
    const double n = data.to_number();
    // A size of 16 gives 16 zero bytes. Zero, a negative number, NaN or infinity leaves the vector
    // empty, and the bound buffer is then replaced by an empty one.
    if (n > 0 && std::isfinite(n)) {
      // The limit is compared as a double, before the cast and the allocation, so an enormous size
      // is refused without reserving memory. The buffer keeps its previous contents.
      if (n > static_cast<double>(gl::MAX_BUFFER_BYTES)) return undefined();
      bytes.assign(static_cast<std::uint64_t>(n), 0);
    }
  }
  // Repeats the limit for the binary-data path, which has not been checked yet.
  if (bytes.size() > gl::MAX_BUFFER_BYTES) return undefined();
  GlContext* c = context_of(self);
  if (!c) return undefined();
  // Data goes to whichever buffer is bound to the target at this moment, so bindBuffer has to come
  // first.
  auto it = c->buffers.find(target == 34963 ? c->element_array_buffer : c->array_buffer);
  if (it != c->buffers.end()) it->second = std::move(bytes);
  return undefined();
}

template <bool On>
NativeResult vertex_attrib_array(const Value& self, std::span<const Value> args) {
  const std::uint32_t index = to_u32(arg(args, 0));
  // Changes only the flag; the pointer settings of the attribute stay, so it can be switched off
  // and on without a new vertexAttribPointer call.
  if (GlContext* c = context_of(self)) c->attribs[index].enabled = On;
  return undefined();
}

NativeResult vertex_attrib_pointer(const Value& self, std::span<const Value> args) {
  const std::uint32_t index = to_u32(arg(args, 0));
  const std::int32_t size = to_i32(arg(args, 1));
  const std::uint32_t type = to_u32(arg(args, 2));
  const bool normalized = args.size() >= 4 && args[3].truthy();
  const std::int32_t stride = to_i32(arg(args, 4)), offset = to_i32(arg(args, 5));
  GlContext* c = context_of(self);
  if (!c) return undefined();
  gl::AttribPointer& p = c->attribs[index];
  // The attribute remembers the array buffer bound now. With buffer 1 bound here and buffer 2
  // bound afterwards, the attribute still refers to buffer 1, which lets each attribute have its
  // own buffer. The enabled flag is left alone.
  p.buffer = c->array_buffer;
  p.size = size;
  p.type = type;
  p.normalized = normalized;
  p.stride = stride;
  p.offset = offset;
  return undefined();
}

// ---- uniforms ----

NativeResult get_uniform_location(const Value&, std::span<const Value> args) {
  // The location is simply the uniform's name as a string. No program is consulted, so a name that
  // no shader declares also gets a location. store_uniform later uses the same string as its key.
  return Value::string(arg(args, 1).display_string());
}

// The shape is chosen from the number of floats alone: 3 floats become a three-lane vector, 9 a
// 3x3 matrix and 16 a 4x4 matrix. An empty list becomes 0.0, and any other count, such as 1 or 5,
// keeps just the first float. The empty case must stay separate because the default reads f[0].
GlVal value_of_floats(const std::vector<float>& f) {
  switch (f.size()) {
    case 0: return GlVal::of_float(0.0f);
    case 2:
    case 3:
    case 4: {
      // Lanes past the given count stay zero: two floats fill lanes 0 and 1 and leave 2 and 3 at
      // 0.
      std::array<float, 4> lanes{};
      for (std::size_t k = 0; k < f.size(); ++k) lanes[k] = f[k];
      return GlVal::vector(lanes, static_cast<std::uint8_t>(f.size()));
    }
    case 9: return GlVal::matrix(f, 3);
    case 16: return GlVal::matrix(f, 4);
    default: return GlVal::of_float(f[0]);
  }
}

// Common end of the uniform setters. Values sit in the context under their name rather than in a
// program, so they outlast a useProgram call. Setting a name again replaces the old value, even
// one of another shape.
void store_uniform(const Value& self, const Value& location, GlVal value) {
  std::string name = location.display_string();
  if (GlContext* c = context_of(self)) c->uniforms.insert_or_assign(std::move(name), std::move(value));
}

template <std::size_t N>
NativeResult uniform_nf(const Value& self, std::span<const Value> args) {
  std::vector<float> f(N);
  // The values start at argument 1, since argument 0 is the location.
  for (std::size_t k = 0; k < N; ++k) f[k] = static_cast<float>(arg(args, k + 1).to_number());
  store_uniform(self, arg(args, 0), value_of_floats(f));
  return undefined();
}

NativeResult uniform1i(const Value& self, std::span<const Value> args) {
  // Kept as an integer value, truncated by to_i32, whereas uniform_nf would store a float.
  store_uniform(self, arg(args, 0), GlVal::of_int(to_i32(arg(args, 1))));
  return undefined();
}

NativeResult uniform_fv(const Value& self, std::span<const Value> args) {
  store_uniform(self, arg(args, 0), value_of_floats(read_f32_list(arg(args, 1))));
  return undefined();
}

NativeResult uniform_matrix_fv(const Value& self, std::span<const Value> args) {
  // The matrix data is argument 2. Argument 1 is the transpose flag, which WebGL 1 requires to be
  // false, and it is not read.
  store_uniform(self, arg(args, 0), value_of_floats(read_f32_list(arg(args, 2))));
  return undefined();
}

// ---- shaders and programs ----

NativeResult create_shader(const Value& self, std::span<const Value> args) {
  const std::uint32_t kind = to_u32(arg(args, 0));
  GlContext* c = context_of(self);
  if (!c) return number(0);
  const std::uint32_t id = c->next_shader++;
  // Indexing creates the shader entry. The kind is stored unchecked here; attach_shader is where
  // it decides the stage.
  c->shaders[id].kind = kind;
  return number(id);
}

// Accepts a null context so that callers can pass the result of context_of straight in; a missing
// context and an unknown id both come back as null.
gl::GlShader* shader_of(GlContext* c, const Value& id) {
  if (!c) return nullptr;
  auto it = c->shaders.find(to_u32(id));
  return it == c->shaders.end() ? nullptr : &it->second;
}

// Same contract as shader_of. A non-null result therefore also proves that the context is
// non-null, which link_program relies on.
gl::GlProgram* program_of(GlContext* c, const Value& id) {
  if (!c) return nullptr;
  auto it = c->programs.find(to_u32(id));
  return it == c->programs.end() ? nullptr : &it->second;
}

NativeResult shader_source(const Value& self, std::span<const Value> args) {
  std::string source = arg(args, 1).display_string();
  // Only the text changes. A result from an earlier compile stays in place, and keeps reporting
  // success, until compileShader runs again.
  if (gl::GlShader* s = shader_of(context_of(self), arg(args, 0))) s->source = std::move(source);
  return undefined();
}

NativeResult compile_shader(const Value& self, std::span<const Value> args) {
  gl::GlShader* s = shader_of(context_of(self), arg(args, 0));
  if (!s) return undefined();
  // Gives either a compiled shader or an error text. Each outcome clears the other's field, so a
  // shader never holds a result together with a log from a failed compile.
  auto compiled = gl::glsl::compile(s->source);
  if (compiled) {
    s->compiled = std::move(*compiled);
    s->log.clear();
  } else {
    // Drops the result of an earlier successful compile; otherwise linking would quietly use code
    // that no longer matches the source.
    s->compiled.reset();
    s->log = std::move(compiled.error());
  }
  return undefined();
}

NativeResult get_shader_parameter(const Value& self, std::span<const Value> args) {
  gl::GlShader* s = shader_of(context_of(self), arg(args, 0));
  // False for an unknown id, for a shader not compiled yet and after a failed compile alike.
  return Value::boolean(s && s->compiled.has_value());
}

NativeResult get_shader_info_log(const Value& self, std::span<const Value> args) {
  gl::GlShader* s = shader_of(context_of(self), arg(args, 0));
  // Both branches are string views so the conditional has a single type and needs no temporary
  // copy of the log.
  return Value::string(s ? std::string_view(s->log) : std::string_view());
}

NativeResult create_program(const Value& self, std::span<const Value>) {
  GlContext* c = context_of(self);
  if (!c) return number(0);
  const std::uint32_t id = c->next_program++;
  c->programs[id] = {};
  return number(id);
}

NativeResult attach_shader(const Value& self, std::span<const Value> args) {
  GlContext* c = context_of(self);
  gl::GlProgram* p = program_of(c, arg(args, 0));
  gl::GlShader* s = shader_of(c, arg(args, 1));
  if (!p || !s) return undefined();
  // The program stores the shader's id, not a pointer or its code. A shader may thus be attached
  // first and compiled later, because link_program looks it up again.
  const std::uint32_t id = to_u32(arg(args, 1));
  // Each stage has one slot, so attaching a second vertex shader replaces the first. A shader of
  // any other kind is ignored.
  if (s->kind == 35633) p->vertex_id = id;
  else if (s->kind == 35632) p->fragment_id = id;
  return undefined();
}

// Yields nothing if the slot is empty, the id is unknown or the shader has no compiled result.
// Returning a copy separates the program from the shader: recompiling the shader does not affect a
// program until it is linked again. The context must not be null whenever an id is given.
std::optional<gl::glsl::Shader> compiled_copy(GlContext* c, const std::optional<std::uint32_t>& id) {
  if (!id) return std::nullopt;
  auto it = c->shaders.find(*id);
  if (it == c->shaders.end() || !it->second.compiled) return std::nullopt;
  return it->second.compiled;
}

NativeResult link_program(const Value& self, std::span<const Value> args) {
  GlContext* c = context_of(self);
  gl::GlProgram* p = program_of(c, arg(args, 0));
  if (!p) return undefined();
  auto vertex = compiled_copy(c, p->vertex_id);
  auto fragment = compiled_copy(c, p->fragment_id);
  // Only the flag and the log change on failure. Stages and attribute names from an earlier link
  // are still stored, so the linked flag, not their presence, tells whether the last link
  // succeeded.
  if (!vertex || !fragment) {
    p->linked = false;
    p->log = "link failed: both a compiled vertex and fragment shader are required";
    return undefined();
  }
  // The names are collected before the vertex shader is moved into the program, since the loop
  // reads them from it. Clearing first keeps a relink from appending to the old list. A name's
  // position becomes its location: attributes declared as a, then b, get 0 and 1.
  p->attrib_names.clear();
  for (const auto& [type, name] : vertex->attributes) p->attrib_names.push_back(name);
  p->vertex = std::move(vertex);
  p->fragment = std::move(fragment);
  p->linked = true;
  p->log.clear();
  return undefined();
}

NativeResult get_program_parameter(const Value& self, std::span<const Value> args) {
  gl::GlProgram* p = program_of(context_of(self), arg(args, 0));
  return Value::boolean(p && p->linked);
}

NativeResult get_program_info_log(const Value& self, std::span<const Value> args) {
  gl::GlProgram* p = program_of(context_of(self), arg(args, 0));
  return Value::string(p ? std::string_view(p->log) : std::string_view());
}

NativeResult use_program(const Value& self, std::span<const Value> args) {
  const std::uint32_t id = to_u32(arg(args, 0));
  // The id is stored without checking that such a program exists.
  if (GlContext* c = context_of(self)) c->current_program = id;
  return undefined();
}

NativeResult get_attrib_location(const Value& self, std::span<const Value> args) {
  const std::string name = arg(args, 1).display_string();
  gl::GlProgram* p = program_of(context_of(self), arg(args, 0));
  if (!p) return number(-1);
  // Searches the list built by the last successful link, where the index is the location. An
  // unknown program, a name that is not declared or a program never linked gives -1.
  for (std::size_t k = 0; k < p->attrib_names.size(); ++k)
    if (p->attrib_names[k] == name) return number(static_cast<double>(k));
  return number(-1);
}

// ---- draws ----

NativeResult draw_arrays(const Value& self, std::span<const Value> args) {
  // The draw functions take the context id rather than a pointer, so the id is read from the
  // object directly and no context lookup happens here.
  const std::uint32_t id = to_u32(vm::get_member(self, "__glid"));
  gl::draw_arrays(id, to_u32(arg(args, 0)), to_i32(arg(args, 1)), to_i32(arg(args, 2)));
  return undefined();
}

NativeResult draw_elements(const Value& self, std::span<const Value> args) {
  const std::uint32_t id = to_u32(vm::get_member(self, "__glid"));
  gl::draw_elements(id, to_u32(arg(args, 0)), to_i32(arg(args, 1)), to_u32(arg(args, 2)), to_i32(arg(args, 3)));
  return undefined();
}

struct Method {
  std::string_view name;
  value_repr::NativeFn fn;
};

// Every row becomes a property of the context object, so a native is invisible to scripts until it
// is listed here. Several names may share one function, as the uniform*fv setters do. Rows
// pointing at nothing let common calls go through without effect; giving one real behaviour means
// replacing its pointer.
constexpr Method METHODS[] = {
    {"viewport", &viewport},
    {"scissor", &scissor},
    {"clearColor", &clear_color},
    {"clear", &clear},
    {"enable", &enable<true>},
    {"disable", &enable<false>},
    {"depthFunc", &depth_func},
    {"depthMask", &depth_mask},
    {"clearDepth", &clear_depth},
    {"createBuffer", &create_buffer},
    {"bindBuffer", &bind_buffer},
    {"bufferData", &buffer_data},
    {"createShader", &create_shader},
    {"shaderSource", &shader_source},
    {"compileShader", &compile_shader},
    {"getShaderParameter", &get_shader_parameter},
    {"getShaderInfoLog", &get_shader_info_log},
    {"createProgram", &create_program},
    {"attachShader", &attach_shader},
    {"linkProgram", &link_program},
    {"getProgramParameter", &get_program_parameter},
    {"getProgramInfoLog", &get_program_info_log},
    {"useProgram", &use_program},
    {"getAttribLocation", &get_attrib_location},
    {"getUniformLocation", &get_uniform_location},
    {"enableVertexAttribArray", &vertex_attrib_array<true>},
    {"disableVertexAttribArray", &vertex_attrib_array<false>},
    {"vertexAttribPointer", &vertex_attrib_pointer},
    {"uniform1f", &uniform_nf<1>},
    {"uniform2f", &uniform_nf<2>},
    {"uniform3f", &uniform_nf<3>},
    {"uniform4f", &uniform_nf<4>},
    {"uniform1i", &uniform1i},
    {"uniform2i", &uniform_nf<2>},
    {"uniform1fv", &uniform_fv},
    {"uniform2fv", &uniform_fv},
    {"uniform3fv", &uniform_fv},
    {"uniform4fv", &uniform_fv},
    {"uniformMatrix2fv", &uniform_matrix_fv},
    {"uniformMatrix3fv", &uniform_matrix_fv},
    {"uniformMatrix4fv", &uniform_matrix_fv},
    {"drawArrays", &draw_arrays},
    {"drawElements", &draw_elements},
    {"createTexture", &create_texture},
    {"activeTexture", &active_texture},
    {"bindTexture", &bind_texture},
    {"texParameteri", &tex_parameteri},
    {"texImage2D", &tex_image_2d},
    {"createFramebuffer", &create_framebuffer},
    {"bindFramebuffer", &bind_framebuffer},
    {"framebufferTexture2D", &framebuffer_texture_2d},
    {"deleteFramebuffer", &delete_framebuffer},
    {"checkFramebufferStatus", &check_framebuffer_status},
    {"readPixels", &read_pixels},
    {"getError", &get_error},
    {"getParameter", &get_parameter},
    {"getExtension", &get_extension},
    {"getSupportedExtensions", &get_supported_extensions},
    {"getContextAttributes", &get_context_attributes},
    {"isContextLost", &is_context_lost},
    {"deleteBuffer", &nothing},
    {"deleteShader", &nothing},
    {"deleteProgram", &nothing},
    {"deleteTexture", &nothing},
    {"deleteRenderbuffer", &nothing},
    {"blendFunc", &nothing},
    {"blendFuncSeparate", &nothing},
    {"blendEquation", &nothing},
    {"depthRange", &nothing},
    {"clearStencil", &nothing},
    {"colorMask", &nothing},
    {"cullFace", &nothing},
    {"frontFace", &nothing},
    {"lineWidth", &nothing},
    {"pixelStorei", &nothing},
    {"flush", &nothing},
    {"finish", &nothing},
    {"texParameterf", &nothing},
    {"generateMipmap", &nothing},
    {"hint", &nothing},
    {"polygonOffset", &nothing},
    {"sampleCoverage", &nothing},
    {"stencilFunc", &nothing},
    {"stencilOp", &nothing},
    {"stencilMask", &nothing},
    {"validateProgram", &nothing},
    {"bindAttribLocation", &nothing},
    {"bindRenderbuffer", &nothing},
    {"vertexAttrib1f", &nothing},
    {"vertexAttrib2f", &nothing},
    {"vertexAttrib3f", &nothing},
    {"vertexAttrib4f", &nothing},
    {"createRenderbuffer", &create_renderbuffer},
    {"texSubImage2D", &nothing},
    {"copyTexImage2D", &nothing},
    {"renderbufferStorage", &nothing},
};

struct Constant {
  std::string_view name;
  std::uint32_t value;
};

// These are the numbers scripts read from the context and pass back into the natives. The natives
// compare against literals such as 34963 or 35633 instead of this table, so a value changed here
// must be changed there too.
constexpr Constant CONSTANTS[] = {
    {"DEPTH_BUFFER_BIT", 256}, {"STENCIL_BUFFER_BIT", 1024}, {"COLOR_BUFFER_BIT", 16384},
    {"POINTS", 0}, {"LINES", 1}, {"LINE_LOOP", 2}, {"LINE_STRIP", 3}, {"TRIANGLES", 4},
    {"TRIANGLE_STRIP", 5}, {"TRIANGLE_FAN", 6},
    {"ARRAY_BUFFER", 34962}, {"ELEMENT_ARRAY_BUFFER", 34963}, {"STATIC_DRAW", 35044},
    {"DYNAMIC_DRAW", 35048}, {"STREAM_DRAW", 35040},
    {"BYTE", 5120}, {"UNSIGNED_BYTE", 5121}, {"SHORT", 5122}, {"UNSIGNED_SHORT", 5123}, {"INT", 5124},
    {"UNSIGNED_INT", 5125}, {"FLOAT", 5126},
    {"RGB", 6407}, {"RGBA", 6408}, {"LUMINANCE", 6409},
    {"FRAGMENT_SHADER", 35632}, {"VERTEX_SHADER", 35633}, {"COMPILE_STATUS", 35713}, {"LINK_STATUS", 35714},
    {"VALIDATE_STATUS", 35715}, {"DELETE_STATUS", 35712},
    {"BLEND", 3042}, {"DEPTH_TEST", 2929}, {"CULL_FACE", 2884}, {"SCISSOR_TEST", 3089}, {"STENCIL_TEST", 2960},
    {"DITHER", 3024},
    {"SRC_ALPHA", 770}, {"ONE_MINUS_SRC_ALPHA", 771}, {"ONE", 1}, {"ZERO", 0},
    {"NEVER", 512}, {"LESS", 513}, {"EQUAL", 514}, {"LEQUAL", 515}, {"GREATER", 516}, {"NOTEQUAL", 517},
    {"GEQUAL", 518}, {"ALWAYS", 519},
    {"BACK", 1029}, {"FRONT", 1028}, {"CCW", 2305}, {"CW", 2304},
    {"TEXTURE_2D", 3553}, {"TEXTURE0", 33984}, {"NEAREST", 9728}, {"LINEAR", 9729},
    {"TEXTURE_MIN_FILTER", 10241}, {"TEXTURE_MAG_FILTER", 10240}, {"TEXTURE_WRAP_S", 10242},
    {"TEXTURE_WRAP_T", 10243}, {"CLAMP_TO_EDGE", 33071},
    {"NO_ERROR", 0}, {"INVALID_ENUM", 1280}, {"INVALID_VALUE", 1281}, {"INVALID_OPERATION", 1282},
    {"VERSION", 7938}, {"RENDERER", 7937}, {"VENDOR", 7936}, {"SHADING_LANGUAGE_VERSION", 35724},
    {"MAX_TEXTURE_SIZE", 3379}, {"MAX_VERTEX_ATTRIBS", 34921}, {"MAX_VIEWPORT_DIMS", 3386},
    {"UNPACK_FLIP_Y_WEBGL", 37440}, {"UNPACK_PREMULTIPLY_ALPHA_WEBGL", 37441},
    {"FRAMEBUFFER", 36160}, {"RENDERBUFFER", 36161}, {"COLOR_ATTACHMENT0", 36064}, {"DEPTH_ATTACHMENT", 36096},
    {"DEPTH_COMPONENT16", 33189}, {"FRAMEBUFFER_COMPLETE", 36053},
    {"REPEAT", 10497}, {"MIRRORED_REPEAT", 33648},
};

}  // namespace

// Both counts are taken from the tables themselves, so they follow along when a row is added or
// removed.
std::size_t constant_count() { return std::size(CONSTANTS); }
std::size_t method_count() { return std::size(METHODS); }

// Returns a new script object on each call, but the state behind it is shared: a second call for
// the same canvas finds the existing context and hands out the same __glid. The size passed on
// such a call does not alter the context that is already there.
Value make_context(std::uint64_t width, std::uint64_t height, std::uint64_t canvas) {
  gl::Registry& reg = gl::registry();
  std::uint32_t id = 0;
  // A plain scan, since the registry is keyed by context id and not by canvas.
  for (const auto& [key, c] : reg.contexts)
    if (c.canvas == canvas) {
      id = key;
      break;
    }
  // Zero stands for "not found", so the id counter must never hand out 0 for a real context.
  if (id == 0) {
    id = reg.next_ctx++;
    // Each side is raised to at least 1, so a canvas of 0 by 150 gets a context of 1 by 150.
    reg.contexts.insert_or_assign(id, GlContext::make(std::max<std::uint64_t>(width, 1),
                                                      std::max<std::uint64_t>(height, 1), canvas));
  }
  vm::BorrowedPairs pairs;
  // The 4 counts the fixed entries added just below; keep it in step with them so the vector does
  // not have to grow while filling.
  pairs.reserve(4 + std::size(CONSTANTS) + std::size(METHODS));
  pairs.emplace_back("__glid", number(id));
  pairs.emplace_back("__class__", Value::string("WebGLRenderingContext"));
  pairs.emplace_back("drawingBufferWidth", number(static_cast<double>(width)));
  pairs.emplace_back("drawingBufferHeight", number(static_cast<double>(height)));
  for (const Constant& k : CONSTANTS) pairs.emplace_back(k.name, number(k.value));
  for (const Method& m : METHODS) pairs.emplace_back(m.name, Value::native(m.fn));
  return vm::make_object(std::move(pairs));
}

// Binary input is reinterpreted as packed 32-bit floats, while a plain array is converted element
// by element. Anything else gives an empty list, which value_of_floats turns into 0.0.
std::vector<float> read_f32_list(const Value& value) {
  std::vector<float> out;
  if (auto bytes = typed_arrays::input_bytes(value)) {
    // Integer division drops an incomplete tail: 10 bytes give 2 floats and the last 2 bytes are
    // ignored.
    out.resize(bytes->size() / 4);
    // Copying with memcpy avoids reading floats through a byte pointer, which would break aliasing
    // and alignment rules. The empty test keeps possibly null pointers away from it.
    if (!out.empty()) std::memcpy(out.data(), bytes->data(), out.size() * 4);
    return out;
  }
  if (value.is_array()) {
    const Value len = vm::get_member(value, "length");
    const double n = len.to_number();
    // The index is a double like the length, so a NaN length fails the first comparison and the
    // loop does not run.
    for (double k = 0; k < n; ++k)
      out.push_back(static_cast<float>(vm::get_index(value, Value::number(k)).to_number()));
  }
  return out;
}

}  // namespace core_js::webgl

namespace core_js {

// Gives one entry per context in the registry, in the registry's own order. Each carries the
// canvas it was made for, so the caller can match the pixels to a canvas.
std::vector<WebglFramebuffer> webgl_framebuffers() {
  std::vector<WebglFramebuffer> out;
  for (const auto& [id, c] : gl::registry().contexts)
    out.push_back(WebglFramebuffer{c.canvas, static_cast<std::uint32_t>(c.fb.width),
                                   static_cast<std::uint32_t>(c.fb.height), c.fb.color});
  return out;
}

}  // namespace core_js
