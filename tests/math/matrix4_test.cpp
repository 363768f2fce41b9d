/*
 * Pins down the arithmetic of Vec3 and Matrix4 with small inputs whose results can be worked out
 * by hand. Expected matrices are written as 16 numbers in storage order, row after row, and points
 * are treated as row vectors, so a product applies its left factor first and a translation sits in
 * elements 12 to 14. Results are compared exactly where the numbers allow it, by bit pattern where
 * the last digit matters, and within a tolerance where sines, cosines or square roots come in.
 */
#include "math/matrix4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kPi = 3.14159265358979f;

Matrix4 identity() {
  Matrix4 m;
  m.setIdentity();
  return m;
}

// Takes the numbers in the order of m.m, four to a row. A shorter list would still compile, with
// the missing elements set to zero.
Matrix4 fromRows(const float (&v)[16]) {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = v[i];
  return m;
}

TEST(Vec3, ArithmeticFollowsTheFormulas) {
  const Vec3 a{1, 2, 3}, b{4, -5, 6};
  EXPECT_EQ(a + b, (Vec3{5, -3, 9}));
  EXPECT_EQ(a - b, (Vec3{-3, 7, -3}));
  EXPECT_EQ(a * 2.0f, (Vec3{2, 4, 6}));
  EXPECT_EQ(dot(a, b), 1 * 4 - 2 * 5 + 3 * 6);
  // Works out to (27, 6, -13).
  EXPECT_EQ(cross(a, b), (Vec3{2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4}));
  EXPECT_FLOAT_EQ((Vec3{3, 4, 12}).length(), 13.0f);
  const Vec3 n = Vec3{3, 4, 12}.normalized();
  EXPECT_TRUE(nearlyEqual(n, Vec3{3 / 13.f, 4 / 13.f, 12 / 13.f}, 1e-7f));
  EXPECT_EQ(Vec3{}, (Vec3{0, 0, 0}));
}

TEST(Matrix4, TranslateAndScaleTouchOnlyTheirOwnElements) {
  Matrix4 a = identity();
  // Translate and scale are called in both orders and must give the same matrix. In a full
  // product, scaling after the translation would turn 3, 4, 5 into 6, 8, 10 in one of the orders.
  a.translate({3, 4, 5});
  a.scale({2, 2, 2});
  Matrix4 b = identity();
  b.scale({2, 2, 2});
  b.translate({3, 4, 5});
  const Matrix4 expected = fromRows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1});
  EXPECT_EQ(a, expected);  // the translation is not doubled
  EXPECT_EQ(b, expected);

  Matrix4 c = identity();
  // Marks two elements outside the diagonal; scale must leave both alone and change only 0, 5 and
  // 10.
  c.m[1] = 7;
  c.m[12] = 9;
  c.scale({2, 3, 4});
  EXPECT_EQ(c.m[1], 7);
  EXPECT_EQ(c.m[12], 9);
  EXPECT_EQ(c.m[0], 2);
  EXPECT_EQ(c.m[5], 3);
  EXPECT_EQ(c.m[10], 4);
}

TEST(Matrix4, ProductIsRowTimesColumnAndIdentityIsNeutral) {
  Matrix4 a;
  Matrix4 b;
  for (int i = 0; i < 16; ++i) {
    a.m[i] = static_cast<float>(i + 1);
    // Whole numbers from -2 to 2, so the float sums are exact and can be compared with EXPECT_EQ.
    b.m[i] = static_cast<float>((i * 7) % 5 - 2);
  }
  const Matrix4 r = a * b;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * i + k] * b.m[4 * k + j];
      EXPECT_EQ(r.m[4 * i + j], sum) << i << "," << j;
    }
  }
  EXPECT_EQ(a * identity(), a);
  EXPECT_EQ(identity() * a, a);
  Matrix4 self = a;
  self = self * b;  // a matrix may be multiplied into itself
  EXPECT_EQ(self, r);
}

TEST(Matrix4, TransformPointIgnoresTheFourthColumn) {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i);
  // Gives (44, 51, 58). The fourth column would yield 3 + 14 + 33 + 15 = 65, and the result is not
  // divided by it.
  const Vec3 p = m.transformPoint({1, 2, 3});
  EXPECT_EQ(p, (Vec3{1 * 0 + 2 * 4 + 3 * 8 + 12, 1 * 1 + 2 * 5 + 3 * 9 + 13,
                     1 * 2 + 2 * 6 + 3 * 10 + 14}));
}

TEST(Matrix4, RotateMultipliesRyRxRzOntoTheRight) {
  Matrix4 m = identity();
  m.rotate({0, kPi / 2, 0});
  // A quarter turn about y takes +x to -z, which fixes the direction of rotation.
  EXPECT_TRUE(nearlyEqual(m.transformPoint({1, 0, 0}), Vec3{0, 0, -1}, 1e-6f));

  // rotate((x, y, z)) equals M * Ry * Rx * Rz built from the table.
  const float ax = 0.3f, ay = -1.1f, az = 2.0f;
  const Matrix4 rx = fromRows({1, 0, 0, 0, 0, std::cos(ax), std::sin(ax), 0, 0, -std::sin(ax),
                               std::cos(ax), 0, 0, 0, 0, 1});
  const Matrix4 ry = fromRows({std::cos(ay), 0, -std::sin(ay), 0, 0, 1, 0, 0, std::sin(ay), 0,
                               std::cos(ay), 0, 0, 0, 0, 1});
  const Matrix4 rz = fromRows({std::cos(az), std::sin(az), 0, 0, -std::sin(az), std::cos(az), 0,
                               0, 0, 0, 1, 0, 0, 0, 0, 1});
  // Starting from a matrix other than the identity shows on which side the rotation is multiplied.
  Matrix4 start = identity();
  start.translate({5, 6, 7});
  start.scale({2, 3, 4});
  Matrix4 rotated = start;
  rotated.rotate({ax, ay, az});
  EXPECT_TRUE(nearlyEqual(rotated, ((start * ry) * rx) * rz, 1e-5f));

  // Two calls compose left to right and differ from one combined call.
  Matrix4 twice = identity();
  // Two calls give Rx * Ry, while the single call gives Ry * Rx.
  twice.rotate({0.5f, 0, 0});
  twice.rotate({0, 0.7f, 0});
  Matrix4 once = identity();
  once.rotate({0.5f, 0.7f, 0});
  EXPECT_FALSE(nearlyEqual(twice, once, 1e-3f));
  EXPECT_TRUE(nearlyEqual(twice, identity() * fromRows({1, 0, 0, 0, 0, std::cos(0.5f),
                                                        std::sin(0.5f), 0, 0, -std::sin(0.5f),
                                                        std::cos(0.5f), 0, 0, 0, 0, 1}) *
                                     fromRows({std::cos(0.7f), 0, -std::sin(0.7f), 0, 0, 1, 0, 0,
                                               std::sin(0.7f), 0, std::cos(0.7f), 0, 0, 0, 0, 1}),
                          1e-6f));
}

TEST(Matrix4, OrthoOffCenterTakesTopBeforeBottom) {
  Matrix4 m;
  // With 0 before 480, y = 0 maps to 1 and y = 480 to 480 * (-2 / 480) + 1 = -1, so y points down
  // the screen.
  m.setOrthoOffCenter(0, 640, 0, 480, 0, 1);
  EXPECT_EQ(m, fromRows({2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}));
  // EXPECT_EQ treats 0 and -0 as equal, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(m.m[14]));  // 0 / (0 - 1) is a negative zero
  EXPECT_TRUE(nearlyEqual(m.transformPoint({0, 0, 0}), Vec3{-1, 1, 0}, 0));
  EXPECT_TRUE(nearlyEqual(m.transformPoint({640, 480, 0.5f}), Vec3{1, -1, 0.5f}, 1e-7f));
}

TEST(Matrix4, PerspectiveUsesTheSystemsDegreeFactor) {
  // The factor is slightly smaller than pi / 180, which makes the cotangent of half of 60 degrees
  // slightly larger than sqrt(3).
  EXPECT_EQ(std::bit_cast<uint32_t>(kDegToRad), 0x3C8EF921u);
  const float aspect = 4.0f / 3.0f;
  ASSERT_EQ(std::bit_cast<uint32_t>(aspect), 0x3FAAAAABu);
  struct Case {
    float zFar;
    uint32_t m10Bits;
  };
  // Element 10 is zFar / (zFar - 1) for a near plane at 1: 5000 / 4999 is about 1.0002 and 1000 /
  // 999 about 1.001.
  for (const Case c : {Case{5000, 0x3F80068Eu}, Case{1000, 0x3F8020CDu}}) {
    Matrix4 m;
    m.setPerspectiveFov(60, aspect, 1, c.zFar);
    const double h = 60.0 * double{kDegToRad} * 0.5;
    EXPECT_NEAR(m.m[5], 1.0 / std::tan(h), 1e-6);
    EXPECT_NEAR(m.m[5], 1.7321125, 1e-6);  // not sqrt(3) = 1.7320508
    // Element 5 divided by the aspect: 1.7321125 / (4 / 3).
    EXPECT_NEAR(m.m[0], 1.2990843, 1e-6);
    EXPECT_EQ(std::bit_cast<uint32_t>(m.m[10]), c.m10Bits);
    EXPECT_FLOAT_EQ(m.m[14], -c.zFar / (c.zFar - 1));
    EXPECT_EQ(m.m[11], 1);
    EXPECT_EQ(m.m[15], 0);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13}) EXPECT_EQ(m.m[i], 0) << i;
  }
}

TEST(Matrix4, LookAtIsLeftHandedWithUpY) {
  Matrix4 m;
  // Here z = (-1, 0, 0), x = (0, 0, 1) and y = (0, 1, 0); the axes form the columns of the matrix.
  m.setLookAt({100, 0, 0}, {0, 0, 0});
  EXPECT_TRUE(nearlyEqual(m, fromRows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 100, 1}), 1e-6f));
  EXPECT_TRUE(nearlyEqual(m.transformPoint({100, 0, 0}), Vec3{}, 1e-5f));
  // The target lands on the positive z axis at its distance from the eye.
  EXPECT_TRUE(nearlyEqual(m.transformPoint({0, 0, 0}), Vec3{0, 0, 100}, 1e-5f));

  // A general eye: rows follow the axis formulas, y not renormalised.
  const Vec3 eye{20, 100, -100};
  m.setLookAt(eye, {0, 0, 0});
  const Vec3 z = (Vec3{} - eye).normalized();
  const Vec3 x = cross({0, 1, 0}, z).normalized();
  const Vec3 y = cross(z, x);
  // The last row holds the negated dot products, which move the eye to the origin.
  EXPECT_TRUE(nearlyEqual(m, fromRows({x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0,
                                       -dot(x, eye), -dot(y, eye), -dot(z, eye), 1}),
                          1e-6f));
}

}  // namespace
