// Quaternion: rotation value for the squiddly effect. Stored x, y, z, w;
// the four-float constructor takes the scalar first. Nothing normalises
// unless its name says so.
#pragma once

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

bool nearlyEqual(const Quaternion& a, const Quaternion& b, float eps);

