// The metaball blob behind renderMetaballs, exposed for its tests and
// benchmark: six balls, the field they make, the 26^3 lattice of inside flags,
// the case of each 25^3 cell and the triangle list built from them.
// Owns all of it as static arrays rewritten by every buildBlob; no allocation.
// One thread.
#pragma once

#include <cstdint>

#include "math/vec3.h"
#include "mesh/mesh.h"

inline constexpr int kBallCount = 6;
inline constexpr int kLatticeSize = 26;  // points per axis
inline constexpr int kCellsPerAxis = kLatticeSize - 1;
inline constexpr uint32_t kBlobVertexCapacity = 60000;
// The float nearest 1.4, for the inside test and the edge interpolation.
inline constexpr float kIsoLevel = 1.4f;

extern Vec3 gBalls[kBallCount];
// 1 where the field at lattice point (i, j, k) is above the iso level; index (i * 26 + j) * 26 + k.
extern uint8_t gInside[kLatticeSize * kLatticeSize * kLatticeSize];
// Case of cell (i, j, k); index (i * 25 + j) * 25 + k.
extern uint16_t gCubeIndex[kCellsPerAxis * kCellsPerAxis * kCellsPerAxis];
extern MeshVertex gBlobVertices[kBlobVertexCapacity];
extern uint32_t gBlobVertexCount;

// Position of lattice index n on any axis: 3n - 40.
constexpr float latticeCoord(int n) {
  return static_cast<float>(3 * n - 40);
}

// Sum of 100 / (d^2 + 1) over the balls, in ball order, in double precision:
// wider than float and the same on every platform (unlike long double).
double fieldValue(float x, float y, float z);
// Strictly above the iso level.
int isInside(float x, float y, float z);
// Where the field crosses the iso level on p1-p2; both ends evaluated afresh,
// the value at p1 rounded to a float, the one at p2 not.
Vec3 interpolateEdge(const Vec3& p1, const Vec3& p2);
// Case of cell (i, j, k) from gInside: bit n set when corner n is not inside.
uint16_t cubeIndexAt(int i, int j, int k);
// Moves the balls to local time t.
void placeBalls(float t);
// Balls, flags, cases and the triangle list for local time t. Emits whole
// triangles only, stopping at the last one that fits in `capacity` vertices.
void buildBlob(float t, uint32_t capacity = kBlobVertexCapacity);
