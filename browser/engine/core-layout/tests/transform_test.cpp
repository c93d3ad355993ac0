/*
 * Exercises the parser that turns CSS transform text into matrices: parse_transform gives an
 * optional six-float 2D matrix, parse_transform_mat4 an optional 4x4 one. The 2D tests go through
 * p2 for a fixed font size and reference box and through expect_mat for a tolerant comparison,
 * while the 4x4 tests index the result directly. The six floats are a, b, c, d, tx, ty, with x' =
 * a*x + c*y + tx. The 4x4 form is column-major, so its translation sits at indices 12 to 14.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core_layout/transform.h"

using namespace core_layout::transform;

namespace {

// The ASSERT leaves only this helper, not the calling test. It keeps the loop from dereferencing
// an empty optional.
void expect_mat(const std::optional<Mat2D>& m, const Mat2D& want, float tol = 1e-5f) {
  ASSERT_TRUE(m.has_value());
  for (int i = 0; i < 6; ++i) EXPECT_NEAR((*m)[i], want[i], tol) << "element " << i;
}

// With these defaults 1em is 16px, and 50% is 50px along x but 100px along y.
std::optional<Mat2D> p2(std::string_view t, float em = 16, float w = 100, float h = 200) {
  return parse_transform(t, em, w, h);
}

}  // namespace

TEST(TransformParse, TranslatePercentUsesReferenceBox) {
  expect_mat(p2("translate(10px, 50%)"), {1, 0, 0, 1, 10, 100});
  expect_mat(p2("translateX(50%)"), {1, 0, 0, 1, 50, 0});
  // 2em * 16 = 32, and the missing y argument counts as 0.
  expect_mat(p2("translate(2em)"), {1, 0, 0, 1, 32, 0});
}

TEST(TransformParse, AngleUnitsAgree) {
  auto base = p2("rotate(90deg)");
  ASSERT_TRUE(base);
  // Each spelling is a quarter turn: 0.25 * 360, a bare number read as degrees, 100 * 0.9, and pi
  // / 2.
  for (const char* t : {"rotate(0.25turn)", "rotate(90)", "rotate(100grad)", "rotate(1.5707964rad)"}) {
    SCOPED_TRACE(t);
    expect_mat(p2(t), *base, 1e-6f);
  }
  // Single-precision sine and cosine: cos(90deg) is not exactly zero.
  EXPECT_NE((*base)[0], 0.0f);
  EXPECT_NEAR((*base)[0], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ((*base)[1], 1.0f);
}

TEST(TransformParse, NamesCaseInsensitiveUnitsNot) {
  expect_mat(p2("ROTATE(1rad)"), {std::cos(1.0f), std::sin(1.0f), -std::sin(1.0f), std::cos(1.0f), 0, 0});
  // The upper-case unit makes the argument unusable, so it is dropped. The function itself still
  // counts, which gives an identity matrix and not an empty result.
  expect_mat(p2("translate(10PX)"), {1, 0, 0, 1, 0, 0});
  // The dropped first argument shifts 5px into tx.
  expect_mat(p2("translate(1rem, 5px)"), {1, 0, 0, 1, 5, 0});
}

TEST(TransformParse, UnknownAndUnterminated) {
  // An unknown function is skipped, but text in which no function is recognised gives no matrix at
  // all.
  expect_mat(p2("foo(1) scale(2)"), {2, 0, 0, 2, 0, 0});
  EXPECT_FALSE(p2("foo(1)"));
  // A missing ")" fails the whole list, including the valid scale before it.
  EXPECT_FALSE(p2("scale(2) translate(3px"));
  EXPECT_FALSE(p2("none"));
  EXPECT_FALSE(p2(""));
  EXPECT_FALSE(p2("   "));
  EXPECT_FALSE(p2("matrix3d(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)"));
  EXPECT_FALSE(p2("scaleZ(2)"));
}

TEST(TransformParse, OrderFirstFunctionOutermost) {
  expect_mat(p2("translateX(10px) scale(2)"), {2, 0, 0, 2, 10, 0});
  // The scale is outermost here and also acts on the offset: 2 * 10 = 20. In the order above, the
  // offset stays 10.
  expect_mat(p2("scale(2) translateX(10px)"), {2, 0, 0, 2, 20, 0});
  // A comma and a space before the next name leave the name; a glued comma spoils it.
  expect_mat(p2("scale(2), translateX(10px)"), {2, 0, 0, 2, 20, 0});
  expect_mat(p2("scale(2),translateX(10px)"), {2, 0, 0, 2, 0, 0});
}

TEST(TransformParse, CalcSpoilsArgumentAndLeavesRest) {
  // The argument text ends at the first ")": "calc(10px + 5px" is dropped, then
  // ")" is read as further input containing no function.
  expect_mat(p2("translate(calc(10px + 5px))"), {1, 0, 0, 1, 0, 0});
}

TEST(TransformParse, ScaleAndScale3d) {
  expect_mat(p2("scale(2)"), {2, 0, 0, 2, 0, 0});
  expect_mat(p2("scale(2, 3)"), {2, 0, 0, 3, 0, 0});
  // A missing y factor is 1 in scale3d, whereas scale copies x into y.
  expect_mat(p2("scale3d(2)"), {2, 0, 0, 1, 0, 0});
  expect_mat(p2("scale()"), {1, 0, 0, 1, 0, 0});
  expect_mat(p2("scaleY(4)"), {1, 0, 0, 4, 0, 0});
  auto m = parse_transform_mat4("scale3d(2)", 16, 0, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[0], 2);
  EXPECT_EQ((*m)[5], 1);
  EXPECT_EQ((*m)[10], 1);
}

TEST(TransformParse, ThreeDProjections) {
  float c60 = std::cos(60.0f * 0.017453292f);
  // The flat projection of a turn about x only shortens y, by cos 60deg = 0.5.
  expect_mat(p2("rotate3d(1, 0, 0, 60deg)"), {1, 0, 0, c60, 0, 0});
  expect_mat(p2("rotate3d(1, 1, 0, 60deg)"), {c60, 0, 0, 1, 0, 0});
  expect_mat(p2("rotate3d(0, 0, 1)"), {1, 0, 0, 1, 0, 0});
  // Perspective and z offsets have no 2D effect, yet they are recognised and so yield identity,
  // unlike the empty result for scaleZ.
  expect_mat(p2("perspective(100px)"), {1, 0, 0, 1, 0, 0});
  expect_mat(p2("translate3d(1px, 2px, 3px)"), {1, 0, 0, 1, 1, 2});
  expect_mat(p2("translateZ(5px)"), {1, 0, 0, 1, 0, 0});
  expect_mat(p2("rotateX(60deg)"), {1, 0, 0, c60, 0, 0});
  expect_mat(p2("rotateY(60deg)"), {c60, 0, 0, 1, 0, 0});
}

TEST(TransformParse, SkewAndMatrix) {
  float t30 = std::tan(30.0f * 0.017453292f);
  expect_mat(p2("skew(30deg)"), {1, 0, t30, 1, 0, 0});
  expect_mat(p2("skew(0, 30deg)"), {1, t30, 0, 1, 0, 0});
  expect_mat(p2("skewX(30deg)"), {1, 0, t30, 1, 0, 0});
  expect_mat(p2("skewY(30deg)"), {1, t30, 0, 1, 0, 0});
  expect_mat(p2("matrix(1, 2, 3, 4, 5, 6)"), {1, 2, 3, 4, 5, 6});
  // Missing entries come from the identity matrix, hence d = 1.
  expect_mat(p2("matrix(2)"), {2, 0, 0, 1, 0, 0});
}

TEST(TransformMat4, Perspective) {
  auto m = parse_transform_mat4("perspective(100px)", 16, 0, 0);
  ASSERT_TRUE(m);
  // Index 11 holds -1 / distance, here -1 / 100. A distance of 0 has no such value and leaves
  // identity.
  EXPECT_FLOAT_EQ((*m)[11], -0.01f);
  m = parse_transform_mat4("perspective(0)", 16, 0, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, IDENTITY_4);
  // A zero-length axis has no direction to normalise, so the result is identity.
  m = parse_transform_mat4("rotate3d(0, 0, 0, 45deg)", 16, 0, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, IDENTITY_4);
}

TEST(TransformMat4, MatrixAndMatrix3d) {
  auto m = parse_transform_mat4("matrix(2, 0, 0, 2, 5, 6)", 16, 0, 0);
  ASSERT_TRUE(m);
  Mat4 want = IDENTITY_4;
  want[0] = 2, want[5] = 2, want[12] = 5, want[13] = 6;
  EXPECT_EQ(*m, want);
  // Only 15 values are given; the last entry stays 1 as in identity.
  m = parse_transform_mat4("matrix3d(1,0,0,0, 0,1,0,0, 0,0,1,0, 7,8,9)", 16, 0, 0);
  ASSERT_TRUE(m);
  want = IDENTITY_4;
  want[12] = 7, want[13] = 8, want[14] = 9;
  EXPECT_EQ(*m, want);
}

TEST(TransformMat4, TranslateAndRotate) {
  // The reference width is 40, so 50% is 20, and the two z offsets add up to 5.
  auto m = parse_transform_mat4("translate3d(50%, 10px, 3px) translateZ(2px)", 16, 40, 0);
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ((*m)[12], 20);
  EXPECT_FLOAT_EQ((*m)[13], 10);
  EXPECT_FLOAT_EQ((*m)[14], 5);
  m = parse_transform_mat4("rotateX(90deg)", 16, 0, 0);
  ASSERT_TRUE(m);
  EXPECT_NEAR((*m)[6], 1, 1e-6);
  EXPECT_NEAR((*m)[9], -1, 1e-6);
  // rotate3d about z matches rotateZ.
  auto a = parse_transform_mat4("rotate3d(0, 0, 2, 30deg)", 16, 0, 0);
  auto b = parse_transform_mat4("rotateZ(30deg)", 16, 0, 0);
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((*a)[i], (*b)[i], 1e-6) << i;
}

TEST(TransformMat4, AboutOriginAndMul) {
  Mat4 s = IDENTITY_4;
  s[0] = 2, s[5] = 2;
  // Scaling about (10, 10) leaves that point fixed: the x offset becomes 10 - 2 * 10 = -10, so x =
  // 11 maps to 22 - 10 = 12.
  Mat4 m = about_origin(s, 10, 10, 0);
  auto apply = [&](float x, float y) {
    return std::pair{m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
  };
  EXPECT_EQ(apply(10, 10), std::pair(10.0f, 10.0f));
  EXPECT_EQ(apply(11, 10), std::pair(12.0f, 10.0f));
  Mat4 t = IDENTITY_4;
  t[12] = 3;
  Mat4 st = mat4_mul(s, t);  // translate first, then scale
  EXPECT_EQ(st[12], 6);
  Mat4 ts = mat4_mul(t, s);
  EXPECT_EQ(ts[12], 3);
}
