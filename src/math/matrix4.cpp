/*
 * Builds the row-vector matrices the effects hand to the device. The setters replace all sixteen
 * elements, translate and scale edit three in place, and rotate multiplies on the right, so its
 * turn acts after whatever the matrix already holds. Call order therefore matters once rotate is
 * involved.
 */
#include "math/matrix4.h"

#include <cmath>

Matrix4 Matrix4::operator*(const Matrix4& b) const {
  Matrix4 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[4 * i + j] = m[4 * i + 0] * b.m[0 + j] + m[4 * i + 1] * b.m[4 + j] +
                       m[4 * i + 2] * b.m[8 + j] + m[4 * i + 3] * b.m[12 + j];
    }
  }
  return r;
}

void Matrix4::translate(const Vec3& t) {
  m[12] += t.x;
  m[13] += t.y;
  m[14] += t.z;
}

// A true scaling only while the upper 3x3 part is diagonal; after a rotation the off-diagonal
// elements would keep their old size.
void Matrix4::scale(const Vec3& s) {
  m[0] *= s.x;
  m[5] *= s.y;
  m[10] *= s.z;
}

// A point turns about y, then x, then z. Turning about x before y takes two calls, as in
// renderModel3d.
void Matrix4::rotate(const Vec3& a) {
  Matrix4 rx, ry, rz;
  rx.setIdentity();
  ry.setIdentity();
  rz.setIdentity();
  const float cx = static_cast<float>(std::cos(double{a.x}));
  const float sx = static_cast<float>(std::sin(double{a.x}));
  const float cy = static_cast<float>(std::cos(double{a.y}));
  const float sy = static_cast<float>(std::sin(double{a.y}));
  const float cz = static_cast<float>(std::cos(double{a.z}));
  const float sz = static_cast<float>(std::sin(double{a.z}));
  rx.m[5] = cx, rx.m[6] = sx, rx.m[9] = -sx, rx.m[10] = cx;
  ry.m[0] = cy, ry.m[2] = -sy, ry.m[8] = sy, ry.m[10] = cy;
  rz.m[0] = cz, rz.m[1] = sz, rz.m[4] = -sz, rz.m[5] = cz;
  *this = ((*this * ry) * rx) * rz;
}

// Maps left..right and bottom..top to -1..1 and zNear..zFar to 0..1. With left 0 and right 640, x
// = 640 gives 2 - 1 = 1. Equal bounds divide by zero.
void Matrix4::setOrthoOffCenter(float left, float right, float top, float bottom, float zNear,
                                float zFar) {
  *this = Matrix4{};
  m[0] = 2.0f / (right - left);
  m[5] = 2.0f / (top - bottom);
  m[10] = 1.0f / (zFar - zNear);
  m[12] = (left + right) / (left - right);
  m[13] = (top + bottom) / (bottom - top);
  m[14] = zNear / (zNear - zFar);
  m[15] = 1.0f;
}

void Matrix4::setPerspectiveFov(float fovYDegrees, float aspect, float zNear, float zFar) {
  const float h = fovYDegrees * kDegToRad * 0.5f;
  const float yScale = static_cast<float>(1.0 / std::tan(double{h}));
  const float xScale = yScale / aspect;
  *this = Matrix4{};
  m[0] = xScale;
  m[5] = yScale;
  m[10] = zFar / (zFar - zNear);
  // Copies z into w, so the device's divide by w shrinks distant points.
  m[11] = 1.0f;
  m[14] = -(zNear * zFar) / (zFar - zNear);
}

// An eye on the target, or straight above or below it, leaves a zero vector to normalise and so
// non-finite elements. From (200, 0, 0) to the origin, zAxis is (-1, 0, 0), xAxis (0, 0, 1), and
// the origin lands at depth 200.
void Matrix4::setLookAt(const Vec3& eye, const Vec3& target) {
  const Vec3 zAxis = (target - eye).normalized();
  const Vec3 xAxis = cross(Vec3{0.0f, 1.0f, 0.0f}, zAxis).normalized();
  const Vec3 yAxis = cross(zAxis, xAxis);
  const float rows[16] = {xAxis.x,           yAxis.x,           zAxis.x,           0.0f,
                          xAxis.y,           yAxis.y,           zAxis.y,           0.0f,
                          xAxis.z,           yAxis.z,           zAxis.z,           0.0f,
                          -dot(xAxis, eye),  -dot(yAxis, eye),  -dot(zAxis, eye),  1.0f};
  for (int i = 0; i < 16; ++i) m[i] = rows[i];
}

bool nearlyEqual(const Matrix4& a, const Matrix4& b, float eps) {
  for (int i = 0; i < 16; ++i) {
    if (std::fabs(a.m[i] - b.m[i]) > eps) return false;
  }
  return true;
}
