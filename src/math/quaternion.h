// Quaternion: rotation value for the squiddly effect. Stored x, y, z, w;
// the four-float constructor takes the scalar first. Nothing normalises
// unless its name says so.
#pragma once

#include <cmath>

#include "math/matrix4.h"
#include "math/vec3.h"


struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quaternion() = default;
  // Scalar first in the argument list, stored last.
  constexpr Quaternion(float aw, float ax, float ay, float az) : x(ax), y(ay), z(az), w(aw) {}
  constexpr Quaternion(float aw, const Vec3& v) : x(v.x), y(v.y), z(v.z), w(aw) {}
  // The axis is not normalised: only a unit axis gives a unit quaternion.
  Quaternion(const Vec3& axis, float angle);

  constexpr Quaternion operator+(const Quaternion& q) const {
    return {w + q.w, x + q.x, y + q.y, z + q.z};
  }
  // Hamilton product this * q; as a rotation it turns first by q, then by this.
  Quaternion operator*(const Quaternion& q) const;
  constexpr Quaternion operator*(float s) const { return {w * s, x * s, y * s, z * s}; }
  Quaternion normalized() const;

  constexpr bool operator==(const Quaternion&) const = default;
};

constexpr float dot(const Quaternion& a, const Quaternion& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Sine weights only when the angle is at least one radian, linear weights
// otherwise (and when acos gives NaN); no flip to the nearer of b and -b.
Quaternion slerp(const Quaternion& a, const Quaternion& b, float t);

// slerp(a, b, t) for many t between the same two ends: the angle and its sine
// are taken once; at(t) gives exactly slerp(a, b, t).
class SlerpArc {
 public:
  SlerpArc(const Quaternion& a, const Quaternion& b);
  Quaternion at(float t) const;

 private:
  Quaternion a_, b_;
  float theta_;
  float sinTheta_ = 0.0f;
  bool sineWeights_;
};

// Inline, so that per-vertex loops in other units pay no call for them.
inline Quaternion Quaternion::normalized() const {
  const float inv = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
  return *this * inv;
}

inline Quaternion SlerpArc::at(float t) const {
  float s0 = 1.0f - t;
  float s1 = t;
  if (sineWeights_) {
    s0 = std::sin((1.0f - t) * theta_) / sinTheta_;
    s1 = std::sin(t * theta_) / sinTheta_;
  }
  return (a_ * s0 + b_ * s1).normalized();
}

inline void Matrix4::setFromQuaternion(const Quaternion& q) {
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

bool nearlyEqual(const Quaternion& a, const Quaternion& b, float eps);

