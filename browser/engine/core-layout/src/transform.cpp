/*
 * Turns a transform's function list into one matrix, either a six-number 2D one or a column-major
 * 4x4. read_functions splits the text and hands each name with its arguments, in text order, to a
 * callback; the callback asks function_2d or function_4 for a matrix and multiplies it onto the
 * right of the result so far. A name that the chosen function does not know leaves the result
 * unchanged. Angles are held in degrees until a function needs radians, and percentages stay
 * unresolved until a translation supplies its reference length.
 */
#include "core_layout/transform.h"

#include <cmath>
#include <string>
#include <vector>

#include "core_base/text.h"
#include "vector_num.h"

namespace core_layout::transform {

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;

struct Arg {
  float value;
  // When set, value is the number as written, so 50% is held as 50 and offset_arg divides by 100.
  bool percent;
};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// One argument; the units are case-sensitive and tried in this order.
std::optional<Arg> parse_arg(std::string_view text, float em) {
  struct Unit {
    std::string_view suffix;
    float factor;
    bool percent;
  };
  // The order matters: text ending in "grad" also ends in "rad", so grad must be tried first.
  // Angles are brought to degrees, so 0.25turn becomes 90. The factor 0 of em is not used, as that
  // unit is multiplied by the em parameter below.
  static constexpr Unit UNITS[] = {
      {"%", 1.0f, true},      {"px", 1.0f, false},  {"em", 0.0f, false},       {"deg", 1.0f, false},
      {"turn", 360.0f, false}, {"grad", 0.9f, false}, {"rad", 57.29578f, false},
  };
  for (const Unit& u : UNITS) {
    if (!ends_with(text, u.suffix)) continue;
    auto n = vec_detail::parse_f32(text.substr(0, text.size() - u.suffix.size()));
    // A matching suffix ends the search even when its number fails: 2rem matches em, leaves "2r"
    // and yields no argument.
    if (!n) return std::nullopt;
    if (u.suffix == "em") return Arg{*n * em, false};
    if (u.factor == 1.0f) return Arg{*n, u.percent};
    return Arg{*n * u.factor, false};
  }
  auto n = vec_detail::parse_f32(text);
  if (!n) return std::nullopt;
  return Arg{*n, false};
}

struct Function {
  std::string name;
  std::vector<Arg> args;
};

// Walks the function list, calling `apply` for every function read. Returns
// false when a "(" has no matching ")".
template <typename Apply>
bool read_functions(std::string_view text, float em, Apply&& apply) {
  std::string_view rest = core_base::trim_white_space(text);
  while (true) {
    std::size_t open = rest.find('(');
    if (open == std::string_view::npos) return true;
    std::string_view name_text = core_base::trim_white_space(rest.substr(0, open));
    // Keeps the last word before the parenthesis, so stray words between functions do not become
    // part of the name.
    name_text = name_text.substr(vec_detail::after_last_white_space(name_text));
    std::size_t close = rest.find(')', open + 1);
    // Functions before this point have already been applied, so the callers must discard their
    // matrix on false.
    if (close == std::string_view::npos) return false;
    Function fn;
    fn.name = core_base::to_ascii_lower(name_text);
    std::string_view inner = rest.substr(open + 1, close - open - 1);
    std::size_t start = 0;
    // Runs at least once: empty parentheses give one empty piece, which is no number, so args
    // stays empty and the defaults apply.
    while (true) {
      std::size_t comma = inner.find(',', start);
      std::string_view piece = inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (auto a = parse_arg(core_base::trim_white_space(piece), em)) fn.args.push_back(*a);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    apply(fn);
    rest = core_base::trim_white_space_start(rest.substr(close + 1));
  }
}

float arg_or(const std::vector<Arg>& args, std::size_t i, float fallback) {
  return i < args.size() ? args[i].value : fallback;
}

// A translation argument: percentages resolve against the reference length.
float offset_arg(const std::vector<Arg>& args, std::size_t i, float ref) {
  if (i >= args.size()) return 0.0f;
  return args[i].percent ? args[i].value / 100.0f * ref : args[i].value;
}

float angle_arg(const std::vector<Arg>& args, std::size_t i) { return arg_or(args, i, 0.0f) * DEG_TO_RAD; }

// The product m * f, where f acts on a point first. translate(10px) then scale(2) gives {2, 0, 0,
// 2, 10, 0}, which takes x = 1 to 12.
Mat2D mul2d(const Mat2D& m, const Mat2D& f) {
  return {m[0] * f[0] + m[2] * f[1],        m[1] * f[0] + m[3] * f[1],
          m[0] * f[2] + m[2] * f[3],        m[1] * f[2] + m[3] * f[3],
          m[0] * f[4] + m[2] * f[5] + m[4], m[1] * f[4] + m[3] * f[5] + m[5]};
}

// Flattens one function to 2D. The z parts of translate3d and scale3d are dropped, while
// translatez and perspective give the identity, which still counts as applied. Names without a
// case here, such as matrix3d and scalez, give nothing.
std::optional<Mat2D> function_2d(const Function& fn, float ref_w, float ref_h) {
  const auto& a = fn.args;
  const std::string& n = fn.name;
  if (n == "matrix")
    return Mat2D{arg_or(a, 0, 1), arg_or(a, 1, 0), arg_or(a, 2, 0), arg_or(a, 3, 1), arg_or(a, 4, 0), arg_or(a, 5, 0)};
  if (n == "translate" || n == "translate3d") return Mat2D{1, 0, 0, 1, offset_arg(a, 0, ref_w), offset_arg(a, 1, ref_h)};
  if (n == "translatex") return Mat2D{1, 0, 0, 1, offset_arg(a, 0, ref_w), 0};
  if (n == "translatey") return Mat2D{1, 0, 0, 1, 0, offset_arg(a, 0, ref_h)};
  if (n == "translatez" || n == "perspective") return IDENTITY_2D;
  if (n == "scale") {
    if (a.empty()) return IDENTITY_2D;
    return Mat2D{a[0].value, 0, 0, arg_or(a, 1, a[0].value), 0, 0};
  }
  if (n == "scale3d") return Mat2D{arg_or(a, 0, 1), 0, 0, arg_or(a, 1, 1), 0, 0};
  if (n == "scalex") return Mat2D{arg_or(a, 0, 1), 0, 0, 1, 0, 0};
  if (n == "scaley") return Mat2D{1, 0, 0, arg_or(a, 0, 1), 0, 0};
  auto rotate_z = [](float t) { return Mat2D{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0}; };
  // Seen flat, a turn about x or y is a squeeze of the other axis by the cosine: rotatex(60deg)
  // halves the height.
  auto rotate_x = [](float t) { return Mat2D{1, 0, 0, std::cos(t), 0, 0}; };
  auto rotate_y = [](float t) { return Mat2D{std::cos(t), 0, 0, 1, 0, 0}; };
  if (n == "rotate" || n == "rotatez") return rotate_z(angle_arg(a, 0));
  if (n == "rotatex") return rotate_x(angle_arg(a, 0));
  if (n == "rotatey") return rotate_y(angle_arg(a, 0));
  if (n == "rotate3d") {
    float t = a.size() >= 4 ? a[3].value * DEG_TO_RAD : 0.0f;
    // Approximates the turn by the axis with the largest component. Ties go to the later axis, so
    // (1, 1, 0) turns about y, and missing components end at z.
    float x = std::fabs(arg_or(a, 0, 0)), y = std::fabs(arg_or(a, 1, 0)), z = std::fabs(arg_or(a, 2, 0));
    if (x > std::fmax(y, z)) return rotate_x(t);
    if (y > z) return rotate_y(t);
    return rotate_z(t);
  }
  if (n == "skew") return Mat2D{1, std::tan(angle_arg(a, 1)), std::tan(angle_arg(a, 0)), 1, 0, 0};
  if (n == "skewx") return Mat2D{1, 0, std::tan(angle_arg(a, 0)), 1, 0, 0};
  if (n == "skewy") return Mat2D{1, std::tan(angle_arg(a, 0)), 0, 1, 0, 0};
  return std::nullopt;
}

// Entries are indexed column * 4 + row, so 12 to 14 hold the translation. Each case writes just
// the entries that differ from the identity, and missing arguments keep the identity's values.
std::optional<Mat4> function_4(const Function& fn, float ref_w, float ref_h) {
  const auto& a = fn.args;
  const std::string& n = fn.name;
  Mat4 m = IDENTITY_4;
  if (n == "matrix") {
    m[0] = arg_or(a, 0, 1);
    m[1] = arg_or(a, 1, 0);
    m[4] = arg_or(a, 2, 0);
    m[5] = arg_or(a, 3, 1);
    m[12] = arg_or(a, 4, 0);
    m[13] = arg_or(a, 5, 0);
  } else if (n == "matrix3d") {
    for (std::size_t k = 0; k < 16 && k < a.size(); ++k) m[k] = a[k].value;
  } else if (n == "translate") {
    m[12] = offset_arg(a, 0, ref_w);
    m[13] = offset_arg(a, 1, ref_h);
  } else if (n == "translatex") {
    m[12] = offset_arg(a, 0, ref_w);
  } else if (n == "translatey") {
    m[13] = offset_arg(a, 0, ref_h);
  } else if (n == "translatez") {
    m[14] = arg_or(a, 0, 0);
  } else if (n == "translate3d") {
    m[12] = offset_arg(a, 0, ref_w);
    m[13] = offset_arg(a, 1, ref_h);
    m[14] = arg_or(a, 2, 0);
  } else if (n == "scale") {
    if (!a.empty()) {
      m[0] = a[0].value;
      m[5] = arg_or(a, 1, a[0].value);
    }
  } else if (n == "scalex") {
    m[0] = arg_or(a, 0, 1);
  } else if (n == "scaley") {
    m[5] = arg_or(a, 0, 1);
  } else if (n == "scalez") {
    m[10] = arg_or(a, 0, 1);
  } else if (n == "scale3d") {
    m[0] = arg_or(a, 0, 1);
    m[5] = arg_or(a, 1, 1);
    m[10] = arg_or(a, 2, 1);
  } else if (n == "rotate" || n == "rotatez") {
    float t = angle_arg(a, 0), s = std::sin(t), c = std::cos(t);
    m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
  } else if (n == "rotatex") {
    float t = angle_arg(a, 0), s = std::sin(t), c = std::cos(t);
    m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
  } else if (n == "rotatey") {
    float t = angle_arg(a, 0), s = std::sin(t), c = std::cos(t);
    m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
  } else if (n == "rotate3d") {
    float t = a.size() >= 4 ? a[3].value * DEG_TO_RAD : 0.0f;
    float x = arg_or(a, 0, 0), y = arg_or(a, 1, 0), z = arg_or(a, 2, 0);
    float len = std::sqrt(x * x + y * y + z * z);
    // An axis of almost no length has no direction and would divide by zero, so the function
    // counts as the identity.
    if (len < 0.000000001f) return m;
    x /= len, y /= len, z /= len;
    // Axis-angle rotation, which needs the unit axis made above. For the axis (0, 0, 1) it reduces
    // to the rotate case.
    float s = std::sin(t), c = std::cos(t), k = 1.0f - c;
    m[0] = k * x * x + c;
    m[1] = k * x * y + s * z;
    m[2] = k * x * z - s * y;
    m[4] = k * x * y - s * z;
    m[5] = k * y * y + c;
    m[6] = k * y * z + s * x;
    m[8] = k * x * z + s * y;
    m[9] = k * y * z - s * x;
    m[10] = k * z * z + c;
  } else if (n == "skew") {
    m[4] = std::tan(angle_arg(a, 0));
    m[1] = std::tan(angle_arg(a, 1));
  } else if (n == "skewx") {
    m[4] = std::tan(angle_arg(a, 0));
  } else if (n == "skewy") {
    m[1] = std::tan(angle_arg(a, 0));
  } else if (n == "perspective") {
    // Makes w equal 1 - z / d: with d = 100, a point at z = 50 gets w = 0.5 and doubles in size
    // after the divide. Zero or negative d keeps the identity.
    if (!a.empty() && a[0].value > 0.0f) m[11] = -1.0f / a[0].value;
  } else {
    return std::nullopt;
  }
  return m;
}

}  // namespace

std::optional<Mat2D> parse_transform(std::string_view text, float em, float ref_w, float ref_h) {
  Mat2D m = IDENTITY_2D;
  bool applied = false;
  bool complete = read_functions(text, em, [&](const Function& fn) {
    if (auto f = function_2d(fn, ref_w, ref_h)) {
      m = mul2d(m, *f);
      applied = true;
    }
  });
  // Text without any known function, such as "none", gives no matrix rather than the identity.
  if (!complete || !applied) return std::nullopt;
  return m;
}

std::optional<Mat4> parse_transform_mat4(std::string_view text, float em, float ref_w, float ref_h) {
  Mat4 m = IDENTITY_4;
  bool applied = false;
  bool complete = read_functions(text, em, [&](const Function& fn) {
    if (auto f = function_4(fn, ref_w, ref_h)) {
      m = mat4_mul(m, *f);
      applied = true;
    }
  });
  if (!complete || !applied) return std::nullopt;
  return m;
}

// Column-major a * b, so b acts on a point first.
Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int j = 0; j < 4; ++j)
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[j * 4 + k];
      r[j * 4 + row] = sum;
    }
  return r;
}

// Moves the origin to zero, applies m, then moves it back, so the origin stays put under a scale
// or rotation. Scaling by 2 about x = 10 leaves a translation of 10 - 20 = -10.
Mat4 about_origin(const Mat4& m, float x, float y, float z) {
  Mat4 to = IDENTITY_4, back = IDENTITY_4;
  to[12] = x, to[13] = y, to[14] = z;
  back[12] = -x, back[13] = -y, back[14] = -z;
  return mat4_mul(mat4_mul(to, m), back);
}

}  // namespace core_layout::transform
