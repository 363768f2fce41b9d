#include <algorithm>
#include <cmath>
#include <iterator>

#include "effects/effects.h"
#include "effects/marching_cubes_tables.h"
#include "effects/metaballs_internal.h"
#include "effects/recipes.h"

Vec3 gBalls[kBallCount];
uint8_t gInside[kLatticeSize * kLatticeSize * kLatticeSize];
uint16_t gCubeIndex[kCellsPerAxis * kCellsPerAxis * kCellsPerAxis];
MeshVertex gBlobVertices[kBlobVertexCapacity];
uint32_t gBlobVertexCount = 0;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr int kPointCount = kLatticeSize * kLatticeSize * kLatticeSize;

// The field at every lattice point of the current frame. fieldValue gives
// exactly these values at lattice positions (same operands, same order), so
// the edge interpolation reads them instead of evaluating the field again.
double sLatticeField[kPointCount];

constexpr int pointIndex(int i, int j, int k) {
  return (i * kLatticeSize + j) * kLatticeSize + k;
}
constexpr int cellIndex(int i, int j, int k) {
  return (i * kCellsPerAxis + j) * kCellsPerAxis + k;
}

double ballTerm(double dx2, double dy2, double dz2) {
  return 100.0 / (dx2 + dy2 + dz2 + 1.0);
}

// Squared axis distances from every lattice coordinate to every ball, so the
// lattice loop only adds and divides.
void sampleLattice() {
  double dx2[kBallCount][kLatticeSize];
  double dy2[kBallCount][kLatticeSize];
  double dz2[kBallCount][kLatticeSize];
  for (int b = 0; b < kBallCount; ++b) {
    for (int n = 0; n < kLatticeSize; ++n) {
      const double c = latticeCoord(n);
      const double dx = c - gBalls[b].x;
      const double dy = c - gBalls[b].y;
      const double dz = c - gBalls[b].z;
      dx2[b][n] = dx * dx;
      dy2[b][n] = dy * dy;
      dz2[b][n] = dz * dz;
    }
  }
  const double iso = kIsoLevel;
  for (int i = 0; i < kLatticeSize; ++i) {
    for (int j = 0; j < kLatticeSize; ++j) {
      double* field = &sLatticeField[pointIndex(i, j, 0)];
      for (int k = 0; k < kLatticeSize; ++k) field[k] = 0.0;
      for (int b = 0; b < kBallCount; ++b) {
        for (int k = 0; k < kLatticeSize; ++k)
          field[k] += ballTerm(dx2[b][i], dy2[b][j], dz2[b][k]);
      }
      uint8_t* inside = &gInside[pointIndex(i, j, 0)];
      for (int k = 0; k < kLatticeSize; ++k) inside[k] = field[k] > iso ? 1 : 0;
    }
  }
}

// The case of every cell, as cubeIndexAt forms it but a row of cells at a
// time: the four points of a row's (i, j) corner column at each k give the
// corner bits of the cell face at dk = 0 for cell k and at dk = 1 for cell k - 1.
// All flags are from this frame's sampling, so the order of forming does not matter.
void formCases() {
  for (int i = 0; i < kCellsPerAxis; ++i) {
    for (int j = 0; j < kCellsPerAxis; ++j) {
      const uint8_t* in00 = &gInside[pointIndex(i, j, 0)];
      const uint8_t* in10 = &gInside[pointIndex(i + 1, j, 0)];
      const uint8_t* in01 = &gInside[pointIndex(i, j + 1, 0)];
      const uint8_t* in11 = &gInside[pointIndex(i + 1, j + 1, 0)];
      uint16_t near[kLatticeSize];  // corners 0, 1, 4, 5 of a cell at this k
      uint16_t far[kLatticeSize];   // corners 3, 2, 7, 6 of the cell before
      for (int k = 0; k < kLatticeSize; ++k) {
        const int out00 = in00[k] ^ 1, out10 = in10[k] ^ 1, out01 = in01[k] ^ 1,
                  out11 = in11[k] ^ 1;
        near[k] = static_cast<uint16_t>(out01 * 0x01 | out11 * 0x02 | out00 * 0x10 | out10 * 0x20);
        far[k] = static_cast<uint16_t>(out01 * 0x08 | out11 * 0x04 | out00 * 0x80 | out10 * 0x40);
      }
      uint16_t* cases = &gCubeIndex[cellIndex(i, j, 0)];
      for (int k = 0; k < kCellsPerAxis; ++k) cases[k] = near[k] | far[k + 1];
    }
  }
}

// interpolateEdge between two lattice points, with their field values read
// from this frame's samples.
Vec3 interpolateLatticeEdge(const int a[3], const int b[3]) {
  const float f1 = static_cast<float>(sLatticeField[pointIndex(a[0], a[1], a[2])]);
  const double f2 = sLatticeField[pointIndex(b[0], b[1], b[2])];
  const double mu = (double{kIsoLevel} - f1) / (f2 - f1);
  const double x1 = latticeCoord(a[0]), y1 = latticeCoord(a[1]), z1 = latticeCoord(a[2]);
  const double x2 = latticeCoord(b[0]), y2 = latticeCoord(b[1]), z2 = latticeCoord(b[2]);
  return {static_cast<float>(x1 + mu * (x2 - x1)), static_cast<float>(y1 + mu * (y2 - y1)),
          static_cast<float>(z1 + mu * (z2 - z1))};
}

// Points away from the balls, each weighted by the inverse fourth power of its
// distance; not the field's gradient.
Vec3 blobNormal(const Vec3& p) {
  Vec3 sum;
  for (const Vec3& ball : gBalls) {
    const Vec3 o = p - ball;
    const double d2 = double{o.x} * o.x + double{o.y} * o.y + double{o.z} * o.z;
    const float w = static_cast<float>(1.0 / (d2 * d2));
    sum = sum + o * w;
  }
  const double len =
      std::sqrt(double{sum.x} * sum.x + double{sum.y} * sum.y + double{sum.z} * sum.z);
  return {static_cast<float>(sum.x / len), static_cast<float>(sum.y / len),
          static_cast<float>(sum.z / len)};
}

// A lattice edge crosses the surface for every cell around it, and two cells
// interpolate it in the same direction; cells are walked in (i, j, k) order,
// so the crossing one cell computes is handed on to the next in k, in j and
// in i through the slots below. A slot holds the directed edge (from, to) it
// was computed for in which frame, and serves only that edge in that frame.
struct SharedCrossing {
  uint64_t frame = 0;
  int from = -1;
  int to = -1;
  Vec3 position;
  Vec3 normal;
};
uint64_t sFrame = 0;
SharedCrossing sRowSlots[kCellsPerAxis][4];                   // edges 0-3 -> 4-7 of j + 1
SharedCrossing sPlaneSlots[kCellsPerAxis][kCellsPerAxis][2];  // edges 9, 10 -> 8, 11 of i + 1
SharedCrossing sCellSlot;                                     // edge 10 -> 9 of k + 1

// Where each edge of cell (i, j, k) may have been computed by an earlier
// cell, and where it is left for a later one; null for none.
struct EdgeSlots {
  SharedCrossing* read[12] = {};
  SharedCrossing* write[12] = {};
};

EdgeSlots edgeSlots(int j, int k) {
  EdgeSlots s;
  for (int e = 0; e < 4; ++e) {
    s.write[e] = &sRowSlots[k][e];
    s.read[e + 4] = &sRowSlots[k][e];
  }
  s.read[8] = &sPlaneSlots[j][k][0];
  s.write[9] = &sPlaneSlots[j][k][0];
  s.read[11] = &sPlaneSlots[j][k][1];
  s.write[10] = &sPlaneSlots[j][k][1];
  s.read[9] = &sCellSlot;
  return s;
}

// Appends the triangles of cell (i, j, k); false when the next triangle would
// not fit in `capacity` vertices.
bool polygoniseCell(int i, int j, int k, uint32_t capacity) {
  const uint16_t cubeCase = gCubeIndex[cellIndex(i, j, k)];
  const uint16_t edges = kEdgeTable[cubeCase];
  if (edges == 0) return true;

  int corner[8][3];
  for (int n = 0; n < 8; ++n) {
    corner[n][0] = i + kCornerOffsets[n][0];
    corner[n][1] = j + kCornerOffsets[n][1];
    corner[n][2] = k + kCornerOffsets[n][2];
  }
  // A crossing serves every triangle of the cell that uses its edge; its normal
  // depends on its position alone, so both are computed once per edge.
  Vec3 crossing[12];
  Vec3 normal[12];
  int from[12];
  int to[12];
  const EdgeSlots slots = edgeSlots(j, k);
  for (int e = 0; e < 12; ++e) {
    if ((edges & (1u << e)) == 0) continue;
    const int* a = corner[kEdgeCorners[e][0]];
    const int* b = corner[kEdgeCorners[e][1]];
    from[e] = pointIndex(a[0], a[1], a[2]);
    to[e] = pointIndex(b[0], b[1], b[2]);
    const SharedCrossing* known = slots.read[e];
    if (known != nullptr && known->frame == sFrame && known->from == from[e] &&
        known->to == to[e]) {
      crossing[e] = known->position;
      normal[e] = known->normal;
    } else {
      crossing[e] = interpolateLatticeEdge(a, b);
      normal[e] = blobNormal(crossing[e]);
    }
  }
  // Written after every read: a slot read here may be the one written.
  for (int e = 0; e < 12; ++e) {
    if ((edges & (1u << e)) == 0 || slots.write[e] == nullptr) continue;
    *slots.write[e] = {sFrame, from[e], to[e], crossing[e], normal[e]};
    if (e == 10) sCellSlot = *slots.write[e];
  }

  const int8_t* row = kTriTable[cubeCase];
  for (int n = 0; row[n] != -1; n += 3) {
    if (gBlobVertexCount + 3 > capacity) return false;
    for (int v = 0; v < 3; ++v) {
      MeshVertex& out = gBlobVertices[gBlobVertexCount++];
      out.position = crossing[row[n + v]];
      out.normal = normal[row[n + v]];
      out.diffuse = kWhite;
    }
  }
  return true;
}

}  // namespace

double fieldValue(float x, float y, float z) {
  double sum = 0.0;
  for (const Vec3& ball : gBalls) {
    const double dx = double{x} - ball.x;
    const double dy = double{y} - ball.y;
    const double dz = double{z} - ball.z;
    sum += ballTerm(dx * dx, dy * dy, dz * dz);
  }
  return sum;
}

int isInside(float x, float y, float z) {
  return fieldValue(x, y, z) > double{kIsoLevel} ? 1 : 0;
}

Vec3 interpolateEdge(const Vec3& p1, const Vec3& p2) {
  const float f1 = static_cast<float>(fieldValue(p1.x, p1.y, p1.z));
  const double f2 = fieldValue(p2.x, p2.y, p2.z);
  const double mu = (double{kIsoLevel} - f1) / (f2 - f1);
  return {static_cast<float>(p1.x + mu * (double{p2.x} - p1.x)),
          static_cast<float>(p1.y + mu * (double{p2.y} - p1.y)),
          static_cast<float>(p1.z + mu * (double{p2.z} - p1.z))};
}

uint16_t cubeIndexAt(int i, int j, int k) {
  uint16_t cubeCase = 0;
  for (int n = 0; n < 8; ++n) {
    const int p =
        pointIndex(i + kCornerOffsets[n][0], j + kCornerOffsets[n][1], k + kCornerOffsets[n][2]);
    if (gInside[p] == 0) cubeCase |= static_cast<uint16_t>(1u << n);
  }
  return cubeCase;
}

void placeBalls(float t) {
  const float bigT = 20.0f * t;
  for (int b = 0; b < kBallCount; ++b) {
    const float q = bigT / static_cast<float>(b + 1);
    // The ball's integer phase goes onto q before the constant.
    gBalls[b].x = static_cast<float>(18.0 * std::sin(static_cast<double>(4 * b) + q + 4.0));
    gBalls[b].y = static_cast<float>(18.0 * std::sin(static_cast<double>(2 * b) + q + 1.0));
    gBalls[b].z = static_cast<float>(18.0 * std::sin(static_cast<double>(3 * b) + q + 2.0));
  }
}

void buildBlob(float t, uint32_t capacity) {
  placeBalls(t);
  ++sFrame;
  gBlobVertexCount = 0;
  sampleLattice();
  formCases();
  for (int i = 0; i < kCellsPerAxis; ++i) {
    for (int j = 0; j < kCellsPerAxis; ++j) {
      for (int k = 0; k < kCellsPerAxis; ++k) {
        const uint16_t cubeCase = gCubeIndex[cellIndex(i, j, k)];
        if (cubeCase == 0 || cubeCase == 255) continue;
        if (!polygoniseCell(i, j, k, capacity)) return;
      }
    }
  }
}

void prepareMetaballs() {
  std::fill(std::begin(gBlobVertices), std::end(gBlobVertices), MeshVertex{});
  std::fill(std::begin(gInside), std::end(gInside), uint8_t{0});
  std::fill(std::begin(gCubeIndex), std::end(gCubeIndex), uint16_t{0});
  std::fill_n(&sPlaneSlots[0][0][0], sizeof sPlaneSlots / sizeof(SharedCrossing), SharedCrossing{});
}

void renderMetaballs(float progress, int offset, float speed, int, int, int, int) {
  const float t = effectTime(progress, offset, speed);

  setEffectProjection(1000.0f);
  Matrix4 m;
  m.setIdentity();
  m.setLookAt({0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 0.0f});
  gDevice->SetTransform(D3DTS_VIEW, &m);
  m.setIdentity();
  m.scale({1.2f, 1.2f, 1.2f});
  m.rotate({5.0f * t, 2.0f * t, 0.0f});
  gDevice->SetTransform(D3DTS_WORLD, &m);

  buildBlob(t);

  gDevice->SetRenderState(D3DRS_LIGHTING, 1);
  gDevice->LightEnable(0, true);
  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  beginReflectionMap(0.2f);
  gDevice->BeginScene();
  gDevice->SetFVF(kMeshFvf);
  gDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, gBlobVertexCount / 3, gBlobVertices, kMeshStride);
  gDevice->EndScene();

  endReflectionMap();
  gDevice->LightEnable(0, false);
  gDevice->SetRenderState(D3DRS_LIGHTING, 0);
}
