// GLSL run-time values: the four-lane view, reshaping, zero values, swizzle
// letters, truth, and the per-invocation environment's variable lookup.
#include <cmath>
#include <cstring>

#include "core_js/gl/glsl.h"

namespace core_js::gl::glsl {

// Holds shader values and finds them by name for one shader run. Scalars and vectors sit directly
// in a GlVal, while matrix and array elements sit in a shared block that is cloned before an array
// is edited if another value still holds it. The helpers turn type names, four-lane results and
// swizzle letters into values and indices. Env first tries the built-in slots picked by var_code,
// then goes through its name tables in a fixed order. A failed lookup or swizzle comes back as an
// error text rather than an exception.
struct GlVal::Heavy {
  std::vector<float> m;
  std::vector<GlVal> a;
};

GlVal GlVal::matrix(std::vector<float> elements, std::uint8_t dim) {
  GlVal g;
  g.kind = Kind::Matrix;
  g.heavy = std::make_shared<Heavy>();
  g.heavy->m = std::move(elements);
  g.n = dim;
  return g;
}

GlVal GlVal::array(std::vector<GlVal> elements) {
  GlVal g;
  g.kind = Kind::Array;
  g.heavy = std::make_shared<Heavy>();
  g.heavy->a = std::move(elements);
  return g;
}

// A value of another kind yields a shared empty vector, so callers can test for emptiness instead
// of checking the kind first.
const std::vector<float>& GlVal::mat() const {
  static const std::vector<float> NONE;
  return heavy && kind == Kind::Matrix ? heavy->m : NONE;
}

const std::vector<GlVal>& GlVal::elems() const {
  static const std::vector<GlVal> NONE;
  return heavy && kind == Kind::Array ? heavy->a : NONE;
}

// Copy on write: a block shared with another GlVal is cloned before its elements are handed out,
// so an edit stays in this value. The reference is good for writing only until the value is copied
// again, since the copy shares the block; call this again after that.
std::vector<GlVal>& GlVal::elems_mut() {
  if (!heavy) heavy = std::make_shared<Heavy>();
  else if (heavy.use_count() > 1) heavy = std::make_shared<Heavy>(*heavy);
  return heavy->a;
}

namespace {
template <class It>
It find_name(It begin, It end, std::string_view name) {
  // An empty name is handled apart because the loop below reads name[0] and key[0], which need at
  // least one character.
  if (name.empty()) {
    for (; begin != end; ++begin)
      if (begin->first.empty()) return begin;
    return end;
  }
  for (; begin != end; ++begin) {
    const std::string& key = begin->first;
    if (key.size() == name.size() && key[0] == name[0] && std::memcmp(key.data(), name.data(), name.size()) == 0)
      return begin;
  }
  return end;
}
}  // namespace

ValMap::iterator ValMap::find(std::string_view name) { return find_name(entries_.begin(), entries_.end(), name); }
ValMap::const_iterator ValMap::find(std::string_view name) const {
  return find_name(entries_.begin(), entries_.end(), name);
}

// A missing name gives a shared default value, which the caller cannot tell from a stored default;
// use find where the difference matters.
const GlVal& ValMap::at(std::string_view name) const {
  static const GlVal NONE;
  auto it = find(name);
  return it == end() ? NONE : it->second;
}

// Searching before appending keeps names unique, which matters because find stops at the first
// match.
GlVal& ValMap::operator[](std::string_view name) {
  auto it = find(name);
  if (it != end()) return it->second;
  return entries_.emplace_back(std::string(name), GlVal()).second;
}

// An array answers with its first element. A matrix gives its first four stored elements, so a
// mat2 fits whole and a mat3 loses the last five.
std::array<float, 4> GlVal::heavy_vec4() const {
  if (kind == Kind::Array) return elems().empty() ? std::array<float, 4>{} : elems().front().as_vec4();
  std::array<float, 4> out{};
  const std::vector<float>& e = mat();
  for (std::size_t k = 0; k < 4 && k < e.size(); ++k) out[k] = e[k];
  return out;
}

std::size_t GlVal::array_size() const { return elems().size(); }

std::int32_t sat_i32(float f) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(f)) return 0;
  // The bound is exactly 2^31, one above the largest int, so a float that passes both tests fits
  // the cast.
  if (f >= 2147483648.0f) return 2147483647;
  if (f <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(f);
}

// The template supplies the kind and width, the lanes the numbers: lanes {2.7, 0, 0, 0} become 2
// for an Int template and true for a Bool one. Matrix and array templates come back unchanged and
// the lanes are ignored.
GlVal reshape(const GlVal& tmpl, const std::array<float, 4>& lanes) {
  switch (tmpl.kind) {
    case GlVal::Kind::Float: return GlVal::of_float(lanes[0]);
    case GlVal::Kind::Vector: return GlVal::vector(lanes, tmpl.n);
    case GlVal::Kind::Int: return GlVal::of_int(sat_i32(lanes[0]));
    case GlVal::Kind::Bool: return GlVal::of_bool(lanes[0] != 0.0f);
    default: return tmpl;
  }
}

// For a matrix this is the side, not the element count: mat3 gives 3. A name not listed counts as
// one component.
std::uint8_t type_len(std::string_view t) {
  if (t == "vec2" || t == "mat2" || t == "ivec2" || t == "bvec2") return 2;
  if (t == "vec3" || t == "mat3" || t == "ivec3" || t == "bvec3") return 3;
  if (t == "vec4" || t == "mat4" || t == "ivec4" || t == "bvec4") return 4;
  return 1;
}

GlVal zero_value(std::string_view t) {
  if (t == "int") return GlVal::of_int(0);
  if (t == "bool") return GlVal::of_bool(false);
  if (t == "vec2" || t == "vec3" || t == "vec4") return GlVal::vector({}, type_len(t));
  if (t == "mat2" || t == "mat3" || t == "mat4") {
    const std::uint8_t d = type_len(t);
    // A square matrix needs d * d elements, so mat3 gets nine zeros with dimension 3.
    return GlVal::matrix(std::vector<float>(std::size_t{d} * d, 0.0f), d);
  }
  return GlVal::of_float(0.0f);
}

// Letters from the three naming sets may be mixed or repeated: "bgr" gives 2, 1, 0 and "xxg" gives
// 0, 0, 1. The width of the vector being swizzled is not known here, so checking an index against
// it is left to the caller.
std::expected<std::vector<std::uint8_t>, std::string> swizzle_indices(std::string_view field) {
  std::vector<std::uint8_t> out;
  out.reserve(field.size());
  for (std::size_t k = 0; k < field.size(); ++k) {
    switch (field[k]) {
      case 'x': case 'r': case 's': out.push_back(0); break;
      case 'y': case 'g': case 't': out.push_back(1); break;
      case 'z': case 'b': case 'p': out.push_back(2); break;
      case 'w': case 'a': case 'q': out.push_back(3); break;
      default: {
        // The whole UTF-8 character, for the message.
        const unsigned char c = static_cast<unsigned char>(field[k]);
        // The lead byte tells the character's length, for example 0xC3 means two bytes. If the
        // text ends early, substr stops at its end.
        std::size_t n = 1;
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        return std::unexpected("bad swizzle component '" + std::string(field.substr(k, n)) + "'");
      }
    }
  }
  return out;
}

// A vector or matrix is judged by its first component alone, so (0, 1, 1) is false. An array
// defers to its first element, and an empty one is false.
bool truthy(const GlVal& v) {
  switch (v.kind) {
    case GlVal::Kind::Int: return v.i != 0;
    case GlVal::Kind::Bool: return v.b;
    case GlVal::Kind::Float:
    case GlVal::Kind::Vector: return v.v[0] != 0.0f;
    case GlVal::Kind::Matrix: return !v.mat().empty() && v.mat()[0] != 0.0f;
    case GlVal::Kind::Array: return !v.elems().empty() && truthy(v.elems().front());
  }
  return false;
}

// Keeps pointers to both maps, not copies, so they must outlive the environment; do not pass
// temporaries.
Env Env::make(const ValMap& inputs, const ValMap& uniforms) {
  Env env;
  env.inputs = &inputs;
  env.uniforms = &uniforms;
  return env;
}

std::uint8_t var_code(std::string_view name) {
  // The shortest built-in name, gl_Position, has 11 characters, so most ordinary names leave here
  // without a full comparison.
  if (name.size() < 11 || name[0] != 'g' || name[1] != 'l' || name[2] != '_') return 0;
  if (name == "gl_FragColor") return 1;
  if (name == "gl_FragCoord") return 2;
  if (name == "gl_Position") return 3;
  return 0;
}

// Returns a pointer into the environment's own storage or the linked maps, so it holds only while
// that entry stays in place. On failure it returns null and sets error; success does not clear an
// older error.
const GlVal* Env::find_var(std::uint8_t code, std::string_view name) {
  if (code != 0) {
    const std::optional<GlVal>& slot = code == 1 ? frag_color : code == 2 ? frag_coord : position;
    if (slot) return &*slot;
    error = code == 1 ? "gl_FragColor read before write"
                      : code == 2 ? "gl_FragCoord unavailable" : "gl_Position read before write";
    return nullptr;
  }
  // Locals come first and so hide an input, uniform or written varying of the same name.
  if (auto it = locals.find(name); it != locals.end()) return &it->second;
  if (inputs)
    if (auto it = inputs->find(name); it != inputs->end()) return &it->second;
  if (uniforms)
    if (auto it = uniforms->find(name); it != uniforms->end()) return &it->second;
  if (auto it = varyings_out.find(name); it != varyings_out.end()) return &it->second;
  error = "undefined variable '" + std::string(name) + "'";
  return nullptr;
}

// The copying counterpart of find_var, with the same search order. Being const, it carries the
// failure in its result and leaves the error field alone.
Parsed<GlVal> Env::lookup_code(std::uint8_t code, std::string_view name) const {
  if (code == 1) {
    if (frag_color) return *frag_color;
    return std::unexpected("gl_FragColor read before write");
  }
  if (code == 2) {
    if (frag_coord) return *frag_coord;
    return std::unexpected("gl_FragCoord unavailable");
  }
  if (code == 3) {
    if (position) return *position;
    return std::unexpected("gl_Position read before write");
  }
  if (auto it = locals.find(name); it != locals.end()) return it->second;
  if (inputs)
    if (auto it = inputs->find(name); it != inputs->end()) return it->second;
  if (uniforms)
    if (auto it = uniforms->find(name); it != uniforms->end()) return it->second;
  if (auto it = varyings_out.find(name); it != varyings_out.end()) return it->second;
  return std::unexpected("undefined variable '" + std::string(name) + "'");
}

}  // namespace core_js::gl::glsl
