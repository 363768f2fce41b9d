/*
 * Supplies the length that normalized divides by, and a tolerance comparison that any NaN
 * component makes false.
 */
#include "math/vec3.h"

#include <cmath>

float Vec3::length() const { return std::sqrt(x * x + y * y + z * z); }

Vec3 Vec3::normalized() const {
  const float len = length();
  return {x / len, y / len, z / len};
}

bool nearlyEqual(const Vec3& a, const Vec3& b, float eps) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}
