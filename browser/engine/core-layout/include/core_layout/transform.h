#pragma once
// CSS transform lists: parsing into a 2D affine matrix or a full 4x4 matrix,
// plus the two matrix operations the paint stage needs.
#include <array>
#include <optional>
#include <string_view>

namespace core_layout::transform {

// (a, b, c, d, e, f): x' = a*x + c*y + e, y' = b*x + d*y + f.
using Mat2D = std::array<float, 6>;
// Column-major: element k = column * 4 + row; 12, 13, 14 translate, 11 is the
// perspective term. The 2D matrix (a..f) sits in elements 0, 1, 4, 5, 12, 13.
using Mat4 = std::array<float, 16>;

inline constexpr Mat2D IDENTITY_2D{1, 0, 0, 1, 0, 0};
inline constexpr Mat4 IDENTITY_4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Parses a transform list into a 2D matrix; 3D functions are flattened onto
// their 2D projection. `em` resolves em arguments; `ref_w` and `ref_h`
// resolve translation percentages. Nothing when no known function was applied
// or a function's "(" has no ")".
std::optional<Mat2D> parse_transform(std::string_view text, float em, float ref_w, float ref_h);

// The same grammar producing a full 4x4 matrix, including perspective.
std::optional<Mat4> parse_transform_mat4(std::string_view text, float em, float ref_w, float ref_h);

// A x B (B applied first to points).
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

// T(x, y, z) x M x T(-x, -y, -z).
Mat4 about_origin(const Mat4& m, float x, float y, float z);

}  // namespace core_layout::transform
