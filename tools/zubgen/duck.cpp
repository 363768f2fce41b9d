// The rubber duck as one implicit surface: smooth unions of ellipsoids,
// meshed on a lattice, evened out and given the field's own
// normals, so every position has one vertex and one normal and the ripple
// that pushes vertices along their normals swells the skin without a seam.
#include <algorithm>
#include <cmath>

#include "models.h"

namespace {

// Polynomial smooth minimum: unions that melt into each other over about k.
double smoothMin(double a, double b, double k) {
  const double h = std::max(k - std::abs(a - b), 0.0) / k;
  return std::min(a, b) - h * h * k * 0.25;
}

// Turns q by `tilt` radians about z (positive lifts its +x end).
V3 tilted(const V3& q, double tilt) {
  const double c = std::cos(tilt), s = std::sin(tilt);
  return {q.x * c + q.y * s, -q.x * s + q.y * c, q.z};
}

// Approximate distance to an ellipsoid at c with radii r, tilted about z.
double ellipsoid(const V3& p, const V3& c, const V3& r, double tilt = 0.0) {
  const V3 q = tilted(p - c, tilt);
  const V3 a{q.x / r.x, q.y / r.y, q.z / r.z};
  const V3 b{q.x / (r.x * r.x), q.y / (r.y * r.y), q.z / (r.z * r.z)};
  const double k0 = length(a), k1 = length(b);
  return k1 > 0.0 ? k0 * (k0 - 1.0) / k1 : -std::min({r.x, r.y, r.z});
}

// The duck in its own units: about 2.2 from the tail's tip to the bill's,
// bill along +x, back up +y, symmetric in z. Negative inside.
double duckShape(const V3& p) {
  const V3 m{p.x, p.y, std::abs(p.z)};  // one side for the paired parts
  // Body: a broad egg, its chest fuller and higher than its rear.
  double d = ellipsoid(p, {-0.05, 0.0, 0}, {0.85, 0.5, 0.66});
  d = smoothMin(d, ellipsoid(p, {0.3, 0.08, 0}, {0.5, 0.48, 0.6}), 0.3);
  // Tail: the rear sweeps up into a flattened point.
  d = smoothMin(d, ellipsoid(p, {-0.66, 0.3, 0}, {0.38, 0.18, 0.32}, -0.7), 0.3);
  // Wings: raised, swept-back lobes on the flanks.
  d = smoothMin(d, ellipsoid(m, {-0.12, 0.16, 0.56}, {0.45, 0.24, 0.12}, -0.25), 0.15);
  // Bottom: flat where the duck floats, its edge rounded.
  d = -smoothMin(-d, p.y + 0.38, 0.2);
  // A big head on a short, thick neck, a little ahead of the middle.
  d = smoothMin(d, ellipsoid(p, {0.38, 0.92, 0}, {0.52, 0.5, 0.49}), 0.35);
  // Bill: wide and flat, tipped slightly up, from the lower front of the head.
  d = smoothMin(d, ellipsoid(p, {0.92, 0.78, 0}, {0.3, 0.12, 0.25}, 0.12), 0.1);
  // Eyes: small domes set into the head with a sharp rim, which the
  // reflection shows as a ring even while the ripple moves the skin.
  d = std::min(d, ellipsoid(m, {0.55, 1.03, 0.39}, {0.12, 0.13, 0.1}));
  return d;
}

constexpr double kScale = 35.0;  // units of the effect per unit of the shape
constexpr double kCell = 1.0;    // lattice spacing, in units of the effect
// The skin is drawn in a little: the ripple swells it by 3 on average.
constexpr double kErosion = 1.0;

double duckField(const V3& p) {
  return duckShape(p * (1.0 / kScale)) * kScale + kErosion;
}

}  // namespace

ModelMesh makeDuck() {
  ModelMesh mesh;
  addImplicit(mesh, duckField, V3{-1.35, -0.6, -0.9} * kScale, V3{1.45, 1.5, 0.9} * kScale, kCell);
  relaxOnSurface(mesh, duckField, kCell, 4);
  normalsFromField(mesh, duckField, kCell);
  // Centre it for the tumble, and turn the bill to +z: the first frame of the
  // tumble sees the duck side-on, facing right.
  V3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  for (const V3& p : mesh.positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const V3 centre = (lo + hi) * 0.5;
  for (V3& p : mesh.positions) {
    const V3 q = p - centre;
    p = {-q.z, q.y, q.x};
  }
  for (V3& n : mesh.normals) n = {-n.z, n.y, n.x};
  return mesh;
}
