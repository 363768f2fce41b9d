// Matrix4: 4x4 floats in Direct3D memory order (m[4*row + col]), row vectors
// (p' = p * M), translation in m[12..14]. Handed to SetTransform as it is.
// A plain value; operations touch exactly the elements their comment names,
// because the effects rely on it (translate and scale commute, for instance).
#pragma once

#include "math/vec3.h"

struct Quaternion;


// The degree-to-radian factor of this system: 3.1415 / 180 as a float, not pi / 180.
inline constexpr float kDegToRad = 3.1415f / 180.0f;

struct Matrix4 {
  // Zero-initialised; every user starts with setIdentity or a whole-matrix setter.
  float m[16] = {};

  void setIdentity();
  Matrix4 operator*(const Matrix4& b) const;
  // (p, 1) * M without the divide by w; the fourth column is ignored.
  Vec3 transformPoint(const Vec3& p) const;

  // m[12..14] += t; nothing else changes.
  void translate(const Vec3& t);
  // m[0], m[5], m[10] *= s; nothing else changes.
  void scale(const Vec3& s);
  // M <- M * Ry(a.y) * Rx(a.x) * Rz(a.z).
  void rotate(const Vec3& angles);

  // Note the order: top before bottom.
  void setOrthoOffCenter(float left, float right, float top, float bottom, float zNear,
                         float zFar);
  // Left-handed; fovY in degrees, converted with kDegToRad.
  void setPerspectiveFov(float fovYDegrees, float aspect, float zNear, float zFar);
  // Left-handed view with the fixed up vector (0, 1, 0).
  void setLookAt(const Vec3& eye, const Vec3& target);
  // Identity, then the nine rotation elements of q taken without normalising.
  void setFromQuaternion(const Quaternion& q);

  bool operator==(const Matrix4&) const = default;
};

// Inline, so that per-vertex loops in other units pay no call for them.
inline void Matrix4::setIdentity() {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

inline Vec3 Matrix4::transformPoint(const Vec3& p) const {
  return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
          p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
          p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

bool nearlyEqual(const Matrix4& a, const Matrix4& b, float eps);

