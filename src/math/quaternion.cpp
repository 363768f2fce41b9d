/*
 * Implements the rotation arithmetic behind the squiddly's trailing turn: axis-angle construction,
 * composition and the arc set-up that SlerpArc::at reuses per vertex.
 */
#include "math/quaternion.h"

#include <cmath>

// Stores half the angle, since a quaternion acts on a vector from both sides.
Quaternion::Quaternion(const Vec3& axis, float angle) {
  const float half = angle * 0.5f;
  const float s = static_cast<float>(std::sin(double{half}));
  w = static_cast<float>(std::cos(double{half}));
  x = axis.x * s;
  y = axis.y * s;
  z = axis.z * s;
}

Quaternion Quaternion::operator*(const Quaternion& q) const {
  return {w * q.w - x * q.x - y * q.y - z * q.z,  //
          w * q.x + x * q.w + y * q.z - z * q.y,  //
          w * q.y - x * q.z + y * q.w + z * q.x,  //
          w * q.z + x * q.y - y * q.x + z * q.w};
}

// Both ends must be unit length for acos to give their angle. A dot of 0.5 gives 1.047 and sine
// weights; 0.6 gives 0.927 and linear ones.
SlerpArc::SlerpArc(const Quaternion& a, const Quaternion& b)
    : a_(a), b_(b), theta_(std::acos(dot(a, b))), sineWeights_(theta_ >= 1.0f) {
  // NaN fails the test too, so acos of a rounded-out dot takes the linear path.
  if (sineWeights_) sinTheta_ = std::sin(theta_);
}

Quaternion slerp(const Quaternion& a, const Quaternion& b, float t) {
  return SlerpArc(a, b).at(t);
}

bool nearlyEqual(const Quaternion& a, const Quaternion& b, float eps) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps &&
         std::fabs(a.z - b.z) <= eps && std::fabs(a.w - b.w) <= eps;
}
