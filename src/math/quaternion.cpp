#include "math/quaternion.h"

#include <cmath>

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

Quaternion Quaternion::normalized() const {
  const float inv = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
  return *this * inv;
}

SlerpArc::SlerpArc(const Quaternion& a, const Quaternion& b)
    : a_(a), b_(b), theta_(std::acos(dot(a, b))), sineWeights_(theta_ >= 1.0f) {
  // NaN fails the test too, so acos of a rounded-out dot takes the linear path.
  if (sineWeights_) sinTheta_ = std::sin(theta_);
}

Quaternion SlerpArc::at(float t) const {
  float s0 = 1.0f - t;
  float s1 = t;
  if (sineWeights_) {
    s0 = std::sin((1.0f - t) * theta_) / sinTheta_;
    s1 = std::sin(t * theta_) / sinTheta_;
  }
  return (a_ * s0 + b_ * s1).normalized();
}

Quaternion slerp(const Quaternion& a, const Quaternion& b, float t) {
  return SlerpArc(a, b).at(t);
}

void Matrix4::setFromQuaternion(const Quaternion& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  setIdentity();
  m[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
  m[1] = 2.0f * (x * y + w * z);
  m[2] = 2.0f * x * z - 2.0f * w * y;
  m[4] = 2.0f * x * y - 2.0f * w * z;
  m[5] = 1.0f - 2.0f * x * x - 2.0f * z * z;
  m[6] = 2.0f * (y * z + w * x);
  m[8] = 2.0f * (x * z + w * y);
  m[9] = 2.0f * y * z - 2.0f * w * x;
  m[10] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

bool nearlyEqual(const Quaternion& a, const Quaternion& b, float eps) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps &&
         std::fabs(a.z - b.z) <= eps && std::fabs(a.w - b.w) <= eps;
}
