/*
 * Checks quaternion construction, products and slerp against matrices, known angles and components
 * worked out by hand. Rotations are judged through Matrix4, either beside Matrix4::rotate or by
 * moving a point, so a wrong sign or operand order shows up as a wrong coordinate. The slerp tests
 * rebuild the expected weights themselves and cover both sides of the switch at one radian.
 */
#include "math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

TEST(Quaternion, ConstructorsTakeTheScalarFirst) {
  const Quaternion q(1, 0, 0, 0);
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 0);
  EXPECT_EQ(q.z, 0);
  EXPECT_EQ(q.w, 1);
  const Quaternion v(2, Vec3{3, 4, 5});
  EXPECT_EQ(v, Quaternion(2, 3, 4, 5));
  const Quaternion a(Vec3{0, 2, 0}, 1.0f);  // the axis is not normalised
  EXPECT_FLOAT_EQ(a.w, std::cos(0.5f));
  EXPECT_FLOAT_EQ(a.y, 2 * std::sin(0.5f));
}

TEST(Quaternion, AxisAngleMatchesRotateAboutZ) {
  const float alpha = 0.8f;
  Matrix4 fromQ;
  fromQ.setFromQuaternion(Quaternion(Vec3{0, 0, 1}, alpha));
  Matrix4 fromRotate;
  fromRotate.setIdentity();
  fromRotate.rotate({0, 0, alpha});
  EXPECT_TRUE(nearlyEqual(fromQ, fromRotate, 1e-6f));
}

TEST(Quaternion, ProductAddsAnglesAndTurnsRightOperandFirst) {
  const Vec3 axis = Vec3{1, 2, 2}.normalized();
  EXPECT_TRUE(
      nearlyEqual(Quaternion(axis, 0.4f) * Quaternion(axis, 0.9f), Quaternion(axis, 1.3f), 1e-6f));

  const Quaternion p(Vec3{1, 0, 0}, kPi / 2);
  const Quaternion q(Vec3{0, 1, 0}, kPi / 2);
  Matrix4 m;
  m.setFromQuaternion(p * q);
  // q first turns +x about y to -z, then p turns -z about x to +y. With the operands swapped, p
  // would leave +x alone and q would give (0, 0, -1).
  EXPECT_TRUE(nearlyEqual(m.transformPoint({1, 0, 0}), Vec3{0, 1, 0}, 1e-6f));
  m.setFromQuaternion(q);
  EXPECT_TRUE(nearlyEqual(m.transformPoint({1, 0, 0}), Vec3{0, 0, -1}, 1e-6f));
}

TEST(Quaternion, SetFromQuaternionDoesNotNormalise) {
  Matrix4 m;
  m.setFromQuaternion(Quaternion(0, 2, 0, 0));  // x = 2
  EXPECT_EQ(m.m[0], 1);
  // The diagonal uses the squares without dividing by the norm: 1 - 2 * (2 * 2) = -7. With w alone
  // those squares are zero, which is why w = 2 still gives the identity.
  EXPECT_EQ(m.m[5], -7);
  EXPECT_EQ(m.m[10], -7);
  m.setFromQuaternion(Quaternion(2, 0, 0, 0));  // w = 2
  Matrix4 id;
  id.setIdentity();
  EXPECT_EQ(m, id);
}

// Two unit quaternions with a chosen dot product d: a = identity, b turned about z.
Quaternion withDot(float d) { return {d, 0, 0, std::sqrt(1 - d * d)}; }

TEST(Quaternion, SlerpUsesLinearWeightsBelowOneRadian) {
  const Quaternion a(1, 0, 0, 0);
  const Quaternion b = withDot(0.8f);  // theta = 0.6435
  const Quaternion got = slerp(a, b, 0.25f);
  EXPECT_TRUE(nearlyEqual(got, (a * 0.75f + b * 0.25f).normalized(), 1e-7f));
  // The true spherical result differs.
  const float theta = std::acos(0.8f);
  const Quaternion spherical =
      a * (std::sin(0.75f * theta) / std::sin(theta)) + b * (std::sin(0.25f * theta) / std::sin(theta));
  EXPECT_FALSE(nearlyEqual(got, spherical, 1e-5f));
}

TEST(Quaternion, SlerpUsesSineWeightsFromOneRadian) {
  const Quaternion a(1, 0, 0, 0);
  const Quaternion b = withDot(0.0f);  // theta = pi/2
  const float s = std::sin(kPi / 4);
  EXPECT_TRUE(nearlyEqual(slerp(a, b, 0.5f), (a * s + b * s).normalized(), 1e-6f));
}

TEST(Quaternion, SlerpEndsAndDegenerateCases) {
  const Quaternion a = Quaternion(Vec3{0, 1, 0}, 0.3f);
  const Quaternion b = Quaternion(Vec3{1, 0, 0}, 2.5f);
  EXPECT_TRUE(nearlyEqual(slerp(a, b, 0), a.normalized(), 1e-6f));
  EXPECT_TRUE(nearlyEqual(slerp(a, b, 1), b.normalized(), 1e-6f));
  // Equal inputs have an angle of zero, where sine weights would divide by sin 0. The linear
  // weights 1 - t and t still add up to 1 outside 0 to 1, as -1 and 2 do for t = 2.
  for (float t : {-0.5f, 0.0f, 0.3f, 1.0f, 2.0f}) {
    EXPECT_TRUE(nearlyEqual(slerp(a, a, t), a, 1e-6f)) << t;
  }
  // No sign flip: with d < 0 the long way is taken, not the nearer -b.
  const Quaternion minusB = b * -1.0f;
  const Quaternion mid = slerp(a, minusB, 0.5f);
  // The dot product is about -0.31, so theta is about 1.89 and the sine weights apply.
  const float theta = std::acos(dot(a, minusB));
  ASSERT_GE(theta, 1.0f);
  const float w = std::sin(0.5f * theta) / std::sin(theta);
  EXPECT_TRUE(nearlyEqual(mid, (a * w + minusB * w).normalized(), 1e-6f));
}

}  // namespace
