/*
 * Builds triangle meshes by appending parts to a ModelMesh, then gives them normals and turns them
 * into file bytes. Lathes and tubes both make a list of rings, which are stitched into triangles
 * and then turned outward as one part; ellipsoids are stretched lathes. Implicit surfaces instead
 * sample a field on a lattice, place one vertex in each crossed cell and take their winding from
 * the field's signs. Normals come last: they must be computed after the final change of positions
 * and before encoding, which reads one for each vertex.
 */
#include "meshkit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

double dot(const V3& a, const V3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const V3& a) {
  return std::sqrt(dot(a, a));
}
// A zero vector comes back as zero rather than NaN. addTube relies on this to notice a lost
// normal.
V3 normalize(const V3& a) {
  const double l = length(a);
  return l > 0.0 ? a * (1.0 / l) : V3{0, 0, 0};
}

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

// Makes the triangles from `firstIndex` on wind outward: a closed surface with
// outward winding has a positive signed volume.
void orientOutward(ModelMesh& mesh, size_t firstIndex) {
  // Each term is six times the signed volume of the tetrahedron between the origin and one
  // triangle. For a closed part the sum does not depend on where the origin lies, so its sign
  // alone tells the winding. Starting at firstIndex keeps earlier parts out of the sum.
  double volume = 0.0;
  for (size_t i = firstIndex; i + 2 < mesh.indices.size(); i += 3) {
    const V3& a = mesh.positions[mesh.indices[i]];
    const V3& b = mesh.positions[mesh.indices[i + 1]];
    const V3& c = mesh.positions[mesh.indices[i + 2]];
    volume += dot(a, cross(b, c));
  }
  if (volume < 0.0)
    for (size_t i = firstIndex; i + 2 < mesh.indices.size(); i += 3)
      std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
}

// Positions, u and v grow together, since encodeModel reads all three with one index. Normals are
// not added here.
uint32_t addVertex(ModelMesh& mesh, const V3& p, double u, double v) {
  mesh.positions.push_back(p);
  mesh.u.push_back(u);
  mesh.v.push_back(v);
  return static_cast<uint32_t>(mesh.positions.size() - 1);
}

void addTriangle(ModelMesh& mesh, uint32_t a, uint32_t b, uint32_t c) {
  mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

// Rings (each `segments` vertices, or one vertex for a pole) joined in order;
// with `loop` the last ring joins the first.
void stitchRings(ModelMesh& mesh, const std::vector<std::pair<uint32_t, bool>>& rings, int segments,
                 bool loop) {
  const size_t n = rings.size();
  // An open strip has one span fewer than rings. The count is unsigned, so `rings` must not be
  // empty: 0 - 1 would wrap to a huge number.
  const size_t spans = loop ? n : n - 1;
  for (size_t r = 0; r < spans; ++r) {
    const auto [a, aPole] = rings[r];
    const auto [b, bPole] = rings[(r + 1) % n];
    for (int s = 0; s < segments; ++s) {
      // The last segment wraps to vertex 0 of the ring, so the ring closes without a doubled
      // vertex and normals are shared across the join.
      const uint32_t s1 = static_cast<uint32_t>((s + 1) % segments);
      const uint32_t us = static_cast<uint32_t>(s);
      if (aPole && bPole) continue;
      if (aPole) {
        addTriangle(mesh, a, b + us, b + s1);
      } else if (bPole) {
        addTriangle(mesh, a + us, b, a + s1);
      } else {
        addTriangle(mesh, a + us, b + us, b + s1);
        addTriangle(mesh, a + us, b + s1, a + s1);
      }
    }
  }
}

// Central differences with step h.
V3 gradientOf(const std::function<double(const V3&)>& field, const V3& p, double h) {
  return V3{field(p + V3{h, 0, 0}) - field(p - V3{h, 0, 0}),
            field(p + V3{0, h, 0}) - field(p - V3{0, h, 0}),
            field(p + V3{0, 0, h}) - field(p - V3{0, 0, h})} *
         (0.5 / h);
}

// A few Newton steps onto field = 0, none longer than `reach`.
V3 projectOnto(const std::function<double(const V3&)>& field, V3 p, double reach) {
  for (int step = 0; step < 3; ++step) {
    const V3 g = gradientOf(field, p, reach * 0.25);
    const double g2 = dot(g, g);
    // With a gradient this short the direction means nothing and the division below would blow up,
    // so the point stays where it is.
    if (g2 < 1e-12) break;
    // Dividing by the squared gradient length turns a field value into a distance along the
    // gradient: a value of 0.2 with a gradient of length 2 moves the point 0.2 * 2 / 4 = 0.1
    // against it.
    const V3 move = g * (-field(p) / g2);
    // A step that is too long is dropped, not shortened; the point keeps what earlier steps
    // gained.
    if (length(move) > reach) break;
    p = p + move;
  }
  return p;
}

}  // namespace

void addLathe(ModelMesh& mesh, const std::vector<ProfilePoint>& profile, int segments,
              const Frame& f, bool loop) {
  const size_t firstIndex = mesh.indices.size();
  std::vector<std::pair<uint32_t, bool>> rings;
  for (size_t i = 0; i < profile.size(); ++i) {
    const ProfilePoint& p = profile[i];
    const V3 centre = f.origin + f.axis * p.along;
    // v runs from 0 to 1 by point number, not by distance, so the profile needs at least two
    // points.
    const double v = static_cast<double>(i) / (profile.size() - 1);
    if (p.radius <= 0.0) {
      rings.push_back({addVertex(mesh, centre, 0.5, v), true});
      continue;
    }
    uint32_t first = 0;
    for (int s = 0; s < segments; ++s) {
      const double a = kTau * s / segments;
      const V3 pos = centre + f.side * (std::cos(a) * p.radius) + f.up * (std::sin(a) * p.radius);
      const uint32_t k = addVertex(mesh, pos, static_cast<double>(s) / segments, v);
      if (s == 0) first = k;
    }
    rings.push_back({first, false});
  }
  stitchRings(mesh, rings, segments, loop);
  // The winding out of stitchRings depends on which way the profile runs, so it is settled only
  // once the whole part is there.
  orientOutward(mesh, firstIndex);
}

void addEllipsoid(ModelMesh& mesh, const Frame& f, const V3& radii, int segments) {
  const int rings = std::max(4, segments / 2);
  std::vector<ProfilePoint> profile;
  for (int i = 0; i <= rings; ++i) {
    const double a = std::numbers::pi * i / rings;
    // The ends are set to exactly 0 because sin(pi) comes out slightly above 0 in floating point,
    // and addLathe would then make a ring of coinciding vertices instead of a pole.
    profile.push_back({-std::cos(a), (i == 0 || i == rings) ? 0.0 : std::sin(a)});
  }
  // A unit-sphere lathe, then stretched along the frame's three directions.
  const size_t first = mesh.positions.size();
  addLathe(mesh, profile, segments, Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false);
  for (size_t i = first; i < mesh.positions.size(); ++i) {
    const V3 p = mesh.positions[i];
    mesh.positions[i] =
        f.origin + f.axis * (p.x * radii.x) + f.side * (p.y * radii.y) + f.up * (p.z * radii.z);
  }
}

void addTube(ModelMesh& mesh, const std::vector<V3>& path,
             const std::function<double(double)>& radius, int segments) {
  const size_t firstIndex = mesh.indices.size();
  const size_t n = path.size();
  // Distance along the path up to each point. The radius is looked up by this, not by point
  // number: with spans of length 1 and 3 the middle point has s = 0.25. The path needs a total
  // length above 0, as it is a divisor below.
  std::vector<double> arc(n, 0.0);
  for (size_t i = 1; i < n; ++i) arc[i] = arc[i - 1] + length(path[i] - path[i - 1]);
  const auto tangentAt = [&](size_t i) {
    const V3 d = path[std::min(i + 1, n - 1)] - path[i == 0 ? 0 : i - 1];
    return normalize(d);
  };
  // Parallel transport: carry a normal along, removing its tangent part each step.
  V3 t0 = tangentAt(0);
  // The helper must not be nearly parallel to the tangent, or the cross product would vanish; a
  // path starting along z takes x instead. The double cross product leaves the helper's part at
  // right angles to the tangent.
  V3 helper = std::abs(t0.z) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
  V3 normal = normalize(cross(cross(t0, helper), t0));
  std::vector<std::pair<uint32_t, bool>> rings;
  const auto ring = [&](const V3& centre, const V3& t, const V3& nrm, double r, double v) {
    if (r <= 1e-9) return std::pair<uint32_t, bool>{addVertex(mesh, centre, 0.5, v), true};
    const V3 b = cross(t, nrm);
    uint32_t first = 0;
    for (int s = 0; s < segments; ++s) {
      const double a = kTau * s / segments;
      const V3 p = centre + nrm * (std::cos(a) * r) + b * (std::sin(a) * r);
      const uint32_t k = addVertex(mesh, p, static_cast<double>(s) / segments, v);
      if (s == 0) first = k;
    }
    return std::pair<uint32_t, bool>{first, false};
  };
  // Quarter circle from the tube's rim to a pole on the axis; the rings keep
  // the tube's own basis (tangent t) so they line up with its last ring.
  const auto cap = [&](const V3& centre, const V3& t, double outward, const V3& nrm, double r,
                       double v) {
    std::vector<std::pair<uint32_t, bool>> capRings;
    for (int k = 1; k <= 3; ++k) {
      // The steps are 30, 60 and 90 degrees: radii of about 0.87r, 0.5r and 0 at distances 0.5r,
      // 0.87r and r beyond the end. The rim itself, at 0 degrees, is the tube's own ring and is
      // not repeated.
      const double a = (std::numbers::pi / 2) * k / 3;
      capRings.push_back(ring(centre + t * (outward * std::sin(a) * r), t, nrm,
                              k == 3 ? 0.0 : std::cos(a) * r, v));
    }
    return capRings;
  };
  const double r0 = radius(0.0), r1 = radius(1.0);
  if (r0 > 1e-9) {
    auto c = cap(path[0], t0, -1.0, normal, r0, 0.0);
    // The cap is built from the rim to the pole, but rings must follow the tube's direction, so at
    // the start it goes in reversed, pole first.
    rings.insert(rings.end(), c.rbegin(), c.rend());
  }
  V3 prevT = t0;
  for (size_t i = 0; i < n; ++i) {
    const V3 t = tangentAt(i);
    normal = normalize(normal - t * dot(normal, t));
    // normalize gives length 1 or 0, so this catches a normal that ran along the new tangent and
    // vanished; it is rebuilt from the helper.
    if (length(normal) < 0.5) normal = normalize(cross(cross(t, helper), t));
    prevT = t;
    rings.push_back(ring(path[i], t, normal, radius(arc[i] / arc[n - 1]), arc[i] / arc[n - 1]));
  }
  if (r1 > 1e-9) {
    // After the loop, prevT and normal belong to the last ring, so the cap's vertices line up with
    // it.
    auto c = cap(path[n - 1], prevT, 1.0, normal, r1, 1.0);
    rings.insert(rings.end(), c.begin(), c.end());
  }
  stitchRings(mesh, rings, segments, false);
  orientOutward(mesh, firstIndex);
}

std::vector<V3> smoothPath(const std::vector<V3>& pts, int perSpan) {
  std::vector<V3> out;
  const size_t n = pts.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    // The end points stand in for their missing neighbours, so the curve still reaches them.
    const V3 p0 = pts[i == 0 ? 0 : i - 1], p1 = pts[i], p2 = pts[i + 1];
    const V3 p3 = pts[std::min(i + 2, n - 1)];
    // t stops short of 1 because the next span begins with that point; the very last one is added
    // after the loop. Seven points with perSpan 8 give 6 * 8 + 1 = 49.
    for (int s = 0; s < perSpan; ++s) {
      const double t = static_cast<double>(s) / perSpan, t2 = t * t, t3 = t2 * t;
      out.push_back((p1 * 2.0 + (p2 - p0) * t + (p0 * 2.0 - p1 * 5.0 + p2 * 4.0 - p3) * t2 +
                     (p1 * 3.0 - p0 - p2 * 3.0 + p3) * t3) *
                    0.5);
    }
  }
  out.push_back(pts[n - 1]);
  return out;
}

void addImplicit(ModelMesh& mesh, const std::function<double(const V3&)>& field, const V3& lo,
                 const V3& hi, double cell) {
  // Rounding up makes the lattice reach hi or pass it: a width of 10 with cell 3 gives 5 points,
  // the last at 12.
  const int nx = static_cast<int>(std::ceil((hi.x - lo.x) / cell)) + 1;
  const int ny = static_cast<int>(std::ceil((hi.y - lo.y) / cell)) + 1;
  const int nz = static_cast<int>(std::ceil((hi.z - lo.z) / cell)) + 1;
  const auto at = [&](int i, int j, int k) { return lo + V3{i * cell, j * cell, k * cell}; };
  const auto idx = [&](int i, int j, int k) { return (static_cast<size_t>(k) * ny + j) * nx + i; };
  std::vector<double> values(static_cast<size_t>(nx) * ny * nz);
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) values[idx(i, j, k)] = field(at(i, j, k));
  // One vertex per cell that the surface crosses: the mean of its edge crossings.
  std::vector<int32_t> cellVertex(static_cast<size_t>(nx) * ny * nz, -1);
  // Bits 0, 1 and 2 of a corner's number are its x, y and z offsets. Each edge below joins two
  // corners that differ in one bit.
  static constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                        {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  static constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                        {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int k = 0; k + 1 < nz; ++k)
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i + 1 < nx; ++i) {
        double f[8];
        for (int c = 0; c < 8; ++c)
          f[c] = values[idx(i + kCorner[c][0], j + kCorner[c][1], k + kCorner[c][2])];
        V3 sum;
        int count = 0;
        for (const auto& e : kEdges) {
          const double a = f[e[0]], b = f[e[1]];
          // Exactly 0 counts as outside. The quad pass uses the same test, so the cells around a
          // crossed edge have their vertices by then.
          if ((a < 0.0) == (b < 0.0)) continue;
          // Linear interpolation to the zero: a = -1 and b = 3 give t = 0.25. The signs differ, so
          // a - b cannot be 0.
          const double t = a / (a - b);
          const V3 pa = at(i + kCorner[e[0]][0], j + kCorner[e[0]][1], k + kCorner[e[0]][2]);
          const V3 pb = at(i + kCorner[e[1]][0], j + kCorner[e[1]][1], k + kCorner[e[1]][2]);
          sum = sum + pa + (pb - pa) * t;
          ++count;
        }
        if (count == 0) continue;
        const V3 p = projectOnto(field, sum * (1.0 / count), cell);
        cellVertex[idx(i, j, k)] = static_cast<int32_t>(
            addVertex(mesh, p, (p.x - lo.x) / (hi.x - lo.x), (p.y - lo.y) / (hi.y - lo.y)));
      }
  // One quad per lattice edge with a sign change, joining the four cells around it.
  for (int k = 1; k + 1 < nz; ++k)
    for (int j = 1; j + 1 < ny; ++j)
      for (int i = 1; i + 1 < nx; ++i) {
        // The loops start at 1 because a quad reaches back to the cells at i-1, j-1 and k-1. Edges
        // on the lattice's border get no quad, so a surface that reaches the border is left open
        // there.
        const double f0 = values[idx(i, j, k)];
        const std::array<std::array<int, 3>, 3> axes = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        for (int a = 0; a < 3; ++a) {
          const int di = axes[a][0], dj = axes[a][1], dk = axes[a][2];
          const double f1 = values[idx(i + di, j + dj, k + dk)];
          if ((f0 < 0.0) == (f1 < 0.0)) continue;
          // The four cells sharing this edge, in a cycle around it.
          int cells[4][3];
          const int b = (a + 1) % 3, c = (a + 2) % 3;
          // Offsets along the two other axes. For an x edge at (i, j, k) the cells are (i, j, k),
          // (i, j-1, k), (i, j-1, k-1) and (i, j, k-1).
          const int offs[4][2] = {{0, 0}, {-1, 0}, {-1, -1}, {0, -1}};
          for (int q = 0; q < 4; ++q) {
            int o[3] = {i, j, k};
            o[b] += offs[q][0];
            o[c] += offs[q][1];
            cells[q][0] = o[0], cells[q][1] = o[1], cells[q][2] = o[2];
          }
          uint32_t v[4];
          bool ok = true;
          for (int q = 0; q < 4; ++q) {
            const int32_t cv = cellVertex[idx(cells[q][0], cells[q][1], cells[q][2])];
            if (cv < 0) ok = false;
            v[q] = static_cast<uint32_t>(cv);
          }
          if (!ok) continue;
          // The cells go counterclockwise round the edge seen from its +a
          // end, so the quad faces +a; turn it when the outside (f >= 0) lies
          // at the edge's lower end. Decided by the lattice, not by the
          // vertices, so a twisted quad cannot face the wrong way.
          if (f0 >= 0.0) std::swap(v[1], v[3]);
          // Both triangles share the diagonal from v[0] to v[2], so swapping v[1] and v[3]
          // reverses the two together.
          addTriangle(mesh, v[0], v[1], v[2]);
          addTriangle(mesh, v[0], v[2], v[3]);
        }
      }
}

void relaxOnSurface(ModelMesh& mesh, const std::function<double(const V3&)>& field, double cell,
                    int rounds) {
  std::vector<std::vector<uint32_t>> neighbours(mesh.positions.size());
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = mesh.indices[i + k], b = mesh.indices[i + (k + 1) % 3];
      neighbours[a].push_back(b);
      neighbours[b].push_back(a);
    }
  // Each edge was noted once from each of its two triangles; the mean is the same.
  std::vector<V3> next(mesh.positions.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
      V3 mean;
      for (uint32_t k : neighbours[i]) mean = mean + mesh.positions[k];
      const V3 p = mesh.positions[i];
      next[i] = neighbours[i].empty()
                    ? p
                    : projectOnto(field, p + (mean * (1.0 / neighbours[i].size()) - p) * 0.5, cell);
    }
    mesh.positions.swap(next);
  }
}

void normalsFromField(ModelMesh& mesh, const std::function<double(const V3&)>& field, double cell) {
  computeNormals(mesh);  // the fallback where the field is flat
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    // The field is negative inside, so its gradient points outward, as the normals must.
    const V3 g = gradientOf(field, mesh.positions[i], cell * 0.1);
    if (length(g) > 1e-9) mesh.normals[i] = normalize(g);
  }
}

void computeNormals(ModelMesh& mesh) {
  mesh.normals.assign(mesh.positions.size(), V3{});
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
    // Left unnormalized on purpose: its length is twice the triangle's area, which gives larger
    // triangles more weight in the sum. Its direction follows the winding, so triangles must
    // already face outward.
    const V3 n =
        cross(mesh.positions[b] - mesh.positions[a], mesh.positions[c] - mesh.positions[a]);
    mesh.normals[a] = mesh.normals[a] + n;
    mesh.normals[b] = mesh.normals[b] + n;
    mesh.normals[c] = mesh.normals[c] + n;
  }
  for (V3& n : mesh.normals) n = normalize(n);
}

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  // Shifting gives the low byte first on any machine: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putF32(std::vector<uint8_t>& out, double d) {
  const float f = static_cast<float>(d);
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  putU32(out, bits);
}

}  // namespace

// Needs a normal for each position, so computeNormals or normalsFromField must have run. The size
// is 4 + 32N + 4 + 12F bytes: one triangle with 3 vertices takes 116. Normals are not scaled, as
// they are directions.
std::vector<uint8_t> encodeModel(const ModelMesh& mesh, double fileScale) {
  std::vector<uint8_t> out;
  const uint32_t n = static_cast<uint32_t>(mesh.positions.size());
  putU32(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    const V3 p = mesh.positions[i] * fileScale;
    putF32(out, p.x), putF32(out, p.y), putF32(out, p.z);
    putF32(out, mesh.u[i]), putF32(out, mesh.v[i]);
  }
  for (uint32_t i = 0; i < n; ++i)
    putF32(out, mesh.normals[i].x), putF32(out, mesh.normals[i].y), putF32(out, mesh.normals[i].z);
  putU32(out, static_cast<uint32_t>(mesh.indices.size() / 3));
  for (uint32_t k : mesh.indices) putU32(out, k);
  return out;
}
