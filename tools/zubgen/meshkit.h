// Mesh kit: builds closed triangle meshes from surfaces of revolution, swept
// tubes and implicit surfaces, derives smooth per-vertex normals, and writes
// the model file layout (N, N×(x,y,z,u,v), N normals, F, F×3 indices, LE).
// Owns nothing global; meshes are plain values. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct V3 {
  double x = 0.0, y = 0.0, z = 0.0;
  V3 operator+(const V3& b) const { return {x + b.x, y + b.y, z + b.z}; }
  V3 operator-(const V3& b) const { return {x - b.x, y - b.y, z - b.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
};
double dot(const V3& a, const V3& b);
V3 cross(const V3& a, const V3& b);
double length(const V3& a);
V3 normalize(const V3& a);

struct ModelMesh {
  std::vector<V3> positions;
  std::vector<V3> normals;  // filled by computeNormals
  std::vector<double> u, v;
  std::vector<uint32_t> indices;  // three per triangle
};

// An orthonormal frame: a lathe's axis runs along `axis` from `origin`.
struct Frame {
  V3 origin;
  V3 axis{1, 0, 0};
  V3 side{0, 1, 0};
  V3 up{0, 0, 1};
};

struct ProfilePoint {
  double along;   // distance along the axis
  double radius;  // 0 at a pole
};

// Surface of revolution. A profile that starts or ends at radius 0 closes with
// a pole; `loop` joins the last point back to the first (a hollow shell, like
// a bell with a wall). Each part is appended as its own closed surface.
void addLathe(ModelMesh& mesh, const std::vector<ProfilePoint>& profile, int segments,
              const Frame& frame, bool loop);

// Ellipsoid with radii along the frame's axis, side and up.
void addEllipsoid(ModelMesh& mesh, const Frame& frame, const V3& radii, int segments);

// Tube swept along a smooth path with parallel-transported rings; radius(s) is
// given for s in 0…1 along the path. Ends with radius > 0 get a rounded cap.
void addTube(ModelMesh& mesh, const std::vector<V3>& path,
             const std::function<double(double)>& radius, int segments);

// Catmull-Rom through the points, `perSpan` samples per span, ends included.
std::vector<V3> smoothPath(const std::vector<V3>& points, int perSpan);

// Surface where field(p) = 0 (negative inside) in the box lo…hi, by surface
// nets on a lattice of spacing `cell`, each vertex pulled onto the surface.
void addImplicit(ModelMesh& mesh, const std::function<double(const V3&)>& field, const V3& lo,
                 const V3& hi, double cell);

// Evens out a mesh of field = 0 (as addImplicit makes it): `rounds` times,
// each vertex moves halfway to the mean of its neighbours and back onto the
// surface. Positions change, the triangles stay.
void relaxOnSurface(ModelMesh& mesh, const std::function<double(const V3&)>& field, double cell,
                    int rounds);

// Unit normals along the field's gradient, one per vertex: smooth across
// the whole surface wherever the field is.
void normalsFromField(ModelMesh& mesh, const std::function<double(const V3&)>& field, double cell);

// Area-weighted vertex normals, unit length.
void computeNormals(ModelMesh& mesh);

// Model file bytes; positions multiplied by `fileScale` on the way out.
std::vector<uint8_t> encodeModel(const ModelMesh& mesh, double fileScale);
