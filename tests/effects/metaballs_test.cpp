/*
 * Tests the blob from the bottom up: the marching cubes tables, the balls and their field, the
 * mesh built from them, and the renderer that draws it. The stages share globals: placeBalls
 * writes gBalls, the field functions read it, and buildBlob leaves its cases in gCubeIndex and its
 * triangles in gBlobVertices with gBlobVertexCount. A test therefore sets the balls or builds a
 * blob before it reads anything, and copies what it wants to keep before the next build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "effects/effects.h"
#include "effects/marching_cubes_tables.h"
#include "effects/metaballs_internal.h"
#include "platform/d3d9/recording_device.h"

namespace {

// ---- the two tables -----------------------------------------------------------

std::vector<int> triRow(int c) {
  // A row lists edge numbers, three to a triangle, and ends at the first -1. The limit of 16 is
  // tested first, so a row without a terminator is not read past its end.
  std::vector<int> row;
  for (int n = 0; n < 16 && kTriTable[c][n] != -1; ++n) row.push_back(kTriTable[c][n]);
  return row;
}

bool cornerSet(int c, int corner) {
  return (c >> corner) & 1;
}

// An edge belongs to a case when exactly one of its two corners is set in the case number, since
// that is where the surface crosses it. The expected mask is rebuilt from kEdgeCorners, so the two
// tables are held to the same numbering.
TEST(MarchingCubesTables, EdgeTableMarksExactlyTheEdgesWhoseCornersDiffer) {
  for (int c = 0; c < 256; ++c) {
    uint16_t expected = 0;
    for (int e = 0; e < 12; ++e) {
      if (cornerSet(c, kEdgeCorners[e][0]) != cornerSet(c, kEdgeCorners[e][1])) {
        expected |= static_cast<uint16_t>(1u << e);
      }
    }
    EXPECT_EQ(kEdgeTable[c], expected) << "case " << c;
  }
  // Case 1 marks edges 0, 3 and 8, which is 0x109; case 2 marks 0, 1 and 9, which is 0x203. In
  // case 3 both ends of edge 0 are set, so it drops out and 1, 3, 8 and 9 remain, 0x30A.
  EXPECT_EQ(kEdgeTable[1], 0x109);
  EXPECT_EQ(kEdgeTable[2], 0x203);
  EXPECT_EQ(kEdgeTable[3], 0x30A);
  EXPECT_EQ(kEdgeTable[255], 0);
}

TEST(MarchingCubesTables, EveryRowUsesExactlyTheMarkedEdges) {
  int total = 0;
  for (int c = 0; c < 256; ++c) {
    const std::vector<int> row = triRow(c);
    ASSERT_EQ(row.size() % 3, 0u) << "case " << c;
    EXPECT_LE(row.size(), 15u) << "case " << c;
    // Everything after the first -1 must be -1 too, so no entries hide behind the terminator.
    for (size_t n = row.size(); n < 16; ++n) EXPECT_EQ(kTriTable[c][n], -1) << "case " << c;
    uint16_t used = 0;
    for (int e : row) {
      ASSERT_GE(e, 0);
      ASSERT_LT(e, 12);
      used |= static_cast<uint16_t>(1u << e);
    }
    EXPECT_EQ(used, kEdgeTable[c]) << "case " << c;
    total += static_cast<int>(row.size() / 3);
  }
  // The sum catches a triangle added to or lost from a row that still uses the right set of edges.
  EXPECT_EQ(total, 820);
}

TEST(MarchingCubesTables, NamedRows) {
  EXPECT_TRUE(triRow(0).empty());
  EXPECT_EQ(triRow(1), (std::vector<int>{0, 8, 3}));
  EXPECT_EQ(triRow(2), (std::vector<int>{0, 1, 9}));
  EXPECT_EQ(triRow(3), (std::vector<int>{1, 8, 3, 9, 8, 1}));
  // Case 254 is the complement of case 1: the same three edges in the opposite winding, because
  // inside and outside have changed places.
  EXPECT_EQ(triRow(254), (std::vector<int>{0, 3, 8}));
  EXPECT_TRUE(triRow(255).empty());
}

// Each row is a surface patch: every directed triangle side is either matched
// by the opposite side of another triangle of the row, or lies on a face of
// the cube (its two edges share a face). A mistyped entry breaks this.
TEST(MarchingCubesTables, EveryRowIsAPatchClosedInsideTheCube) {
  // Two edges share a face when all their corners agree in one coordinate. A set drops duplicates,
  // so one remaining value on an axis means agreement.
  auto onCommonFace = [](int e1, int e2) {
    std::set<int> corners = {kEdgeCorners[e1][0], kEdgeCorners[e1][1], kEdgeCorners[e2][0],
                             kEdgeCorners[e2][1]};
    for (int axis = 0; axis < 3; ++axis) {
      std::set<int> values;
      for (int c : corners) values.insert(kCornerOffsets[c][axis]);
      if (values.size() == 1) return true;
    }
    return false;
  };
  for (int c = 0; c < 256; ++c) {
    const std::vector<int> row = triRow(c);
    std::map<std::pair<int, int>, int> sides;
    for (size_t n = 0; n < row.size(); n += 3) {
      // The modulo closes the triangle: a row a, b, c gives the sides a-b, b-c and c-a. In case 3,
      // triangle 1, 8, 3 has side 1-8 and triangle 9, 8, 1 has 8-1, so that pair is interior and
      // the other four sides must lie on faces.
      for (int s = 0; s < 3; ++s) ++sides[{row[n + s], row[n + (s + 1) % 3]}];
    }
    for (const auto& [side, count] : sides) {
      // Two triangles running along a side in the same direction would overlap or have opposite
      // windings.
      EXPECT_EQ(count, 1) << "case " << c;
      if (!sides.contains({side.second, side.first})) {
        EXPECT_TRUE(onCommonFace(side.first, side.second))
            << "case " << c << " side " << side.first << "-" << side.second;
      }
    }
  }
}

// Pins the layout that the tables rely on: corners 0 to 3 form the upper face, 4 to 7 lie straight
// below them, and edges 8 to 11 join each pair.
TEST(MarchingCubesTables, CornerAndEdgeNumbering) {
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(kCornerOffsets[n][1], 1);  // upper face
    EXPECT_EQ(kCornerOffsets[n + 4][0], kCornerOffsets[n][0]);
    EXPECT_EQ(kCornerOffsets[n + 4][1], 0);  // one step lower in y
    EXPECT_EQ(kCornerOffsets[n + 4][2], kCornerOffsets[n][2]);
    EXPECT_EQ(kEdgeCorners[8 + n][0], n);
    EXPECT_EQ(kEdgeCorners[8 + n][1], n + 4);
  }
}

// ---- balls and field ----------------------------------------------------------

TEST(Metaballs, BallCentresAtTimeZero) {
  placeBalls(0.0f);
  const Vec3 expected[kBallCount] = {
      {-13.6224f, 15.1465f, 16.3674f}, {17.8084f, 2.5402f, -17.2606f},
      {-9.6583f, -17.2606f, 17.8084f}, {-5.1823f, 11.8258f, -17.9998f},
      {16.433f, 7.4181f, 17.8309f},    {-16.3004f, -17.9998f, -17.3052f},
  };
  for (int b = 0; b < kBallCount; ++b) {
    EXPECT_TRUE(nearlyEqual(gBalls[b], expected[b], 1e-3f)) << "ball " << b;
  }
}

TEST(Metaballs, BallPathsFollowTheirPhases) {
  placeBalls(1.0f);
  // For ball 0 at t = 1, q is 20, added to the starting phases 4, 1 and 2. At time zero those
  // alone give x = 18 sin 4 = -13.62, the first value of the test above.
  EXPECT_FLOAT_EQ(gBalls[0].x, static_cast<float>(18 * std::sin(24.0)));
  EXPECT_FLOAT_EQ(gBalls[0].y, static_cast<float>(18 * std::sin(21.0)));
  EXPECT_FLOAT_EQ(gBalls[0].z, static_cast<float>(18 * std::sin(22.0)));
  EXPECT_NEAR(gBalls[0].x, -16.3004f, 1e-3f);
  EXPECT_NEAR(gBalls[0].y, 15.0598f, 1e-3f);
  EXPECT_NEAR(gBalls[0].z, -0.1593f, 1e-3f);
  // Ball 3 at t = 1: q = 20 / 4 = 5, phases 12 + 5 + 4, 6 + 5 + 1, 9 + 5 + 2.
  EXPECT_FLOAT_EQ(gBalls[3].x, static_cast<float>(18 * std::sin(21.0)));
  EXPECT_FLOAT_EQ(gBalls[3].y, static_cast<float>(18 * std::sin(12.0)));
  EXPECT_FLOAT_EQ(gBalls[3].z, static_cast<float>(18 * std::sin(16.0)));
}

TEST(Metaballs, FieldSumsOneTermPerBall) {
  // The unused balls are parked so far off that each adds about 3e-11, which keeps the five
  // together below the tolerance of 1e-9. The field term is 100 / (d^2 + 1), so a point on a
  // ball's centre gets 100 from it.
  for (Vec3& b : gBalls) b = {1e6f, 1e6f, 1e6f};
  gBalls[2] = {1, 2, 3};
  EXPECT_NEAR(fieldValue(1, 2, 3), 100.0, 1e-9);
  EXPECT_NEAR(fieldValue(4, 6, 3), 100.0 / 26.0, 1e-9);  // d^2 = 25
  gBalls[4] = {4, 6, 3};
  EXPECT_NEAR(fieldValue(4, 6, 3), 100.0 + 100.0 / 26.0, 1e-9);
}

// The iso level is the float nearest 1.4, which lies below 1.4: a field value
// between the two is inside, one at or under the float is outside.
TEST(Metaballs, InsideTestUsesTheFloatIsoLevelStrictly) {
  // At this distance a ball adds about 3e-17, far less than the gap of about 2.4e-8 between the
  // float level and 1.4.
  for (Vec3& b : gBalls) b = {1e9f, 1e9f, 1e9f};
  gBalls[0] = {0, 0, 0};
  const double isoFloat = kIsoLevel;
  bool sawBetween = false;
  bool sawBelow = false;
  // Near x = 8.4 one float step changes the field by about 3e-7, over ten times the gap, so most
  // walks jump across it. Trying up to 50 heights shifts the samples until one lands between the
  // two levels.
  for (int y = 0; y < 50 && !(sawBetween && sawBelow); ++y) {
    const float yy = 0.01f * static_cast<float>(y);
    // Start a few dozen floats inside the sphere where the field is 1.4.
    float x = static_cast<float>(std::sqrt(100.0 / isoFloat - 1.0 - double{yy} * yy));
    for (int step = 0; step < 40; ++step) x = std::nextafter(x, 0.0f);
    // The walk goes outward and the field falls as it goes: 40 steps back and up to 80 forward
    // cross the surface, and the walk stops at the first point outside.
    for (int step = 0; step < 80; ++step, x = std::nextafter(x, 100.0f)) {
      const double f = fieldValue(x, yy, 0);
      if (f > isoFloat && f < 1.4) {
        EXPECT_EQ(isInside(x, yy, 0), 1);
        sawBetween = true;
      } else if (f <= isoFloat) {
        EXPECT_EQ(isInside(x, yy, 0), 0);
        sawBelow = true;
        break;
      }
    }
  }
  EXPECT_TRUE(sawBetween);
  EXPECT_TRUE(sawBelow);
}

TEST(Metaballs, InterpolationFindsTheIsoCrossing) {
  for (Vec3& b : gBalls) b = {1e9f, 1e9f, 1e9f};
  gBalls[0] = {0, 0, 0};
  const Vec3 p = interpolateEdge({7, 0, 0}, {10, 0, 0});
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.z, 0);
  EXPECT_GT(p.x, 7);
  EXPECT_LT(p.x, 10);
  // Linear interpolation of 100 / (x^2 + 1) between 7 and 10.
  const double f1 = static_cast<float>(100.0 / 50.0), f2 = 100.0 / 101.0;
  // The field is 2 at x = 7 and about 0.990 at x = 10, so the result is near 8.78. The true
  // crossing is near 8.39: what is asked for is the straight-line estimate, not the exact root.
  EXPECT_NEAR(p.x, 7 + 3 * (double{kIsoLevel} - f1) / (f2 - f1), 1e-5);
}

// ---- the blob -----------------------------------------------------------------

struct ReferenceBlob {
  // One case per cell, indexed (i * kCellsPerAxis + j) * kCellsPerAxis + k like the loops below;
  // positions hold three entries per triangle, with nothing shared.
  std::vector<uint16_t> cases;
  std::vector<Vec3> positions;
};

// The frame as the plain algorithm builds it: lattice walked from (25, 25, 25)
// down, each case formed right after its point's flag, then cells in
// ascending order, every crossing evaluated afresh with interpolateEdge.
ReferenceBlob referenceBlob() {
  // Works on the balls as the last buildBlob or placeBalls left them and overwrites gInside, so it
  // must run after the build it is compared with and before the next one.
  ReferenceBlob out;
  out.cases.assign(kCellsPerAxis * kCellsPerAxis * kCellsPerAxis, 0);
  for (int i = kLatticeSize - 1; i >= 0; --i) {
    for (int j = kLatticeSize - 1; j >= 0; --j) {
      for (int k = kLatticeSize - 1; k >= 0; --k) {
        gInside[(i * kLatticeSize + j) * kLatticeSize + k] =
            static_cast<uint8_t>(isInside(latticeCoord(i), latticeCoord(j), latticeCoord(k)));
        // Walking downward means the flags of the neighbours at higher indices are already those
        // of this frame when the case is formed; upward, they would be stale. The last point on
        // each axis starts no cell and gets no case.
        if (i < kCellsPerAxis && j < kCellsPerAxis && k < kCellsPerAxis) {
          out.cases[(i * kCellsPerAxis + j) * kCellsPerAxis + k] = cubeIndexAt(i, j, k);
        }
      }
    }
  }
  for (int i = 0; i < kCellsPerAxis; ++i) {
    for (int j = 0; j < kCellsPerAxis; ++j) {
      for (int k = 0; k < kCellsPerAxis; ++k) {
        const int c = out.cases[(i * kCellsPerAxis + j) * kCellsPerAxis + k];
        // No corner set or all corners set means that no surface passes through; both rows are
        // empty, so the skip just saves work.
        if (c == 0 || c == 255) continue;
        Vec3 corner[8];
        for (int n = 0; n < 8; ++n) {
          corner[n] = {latticeCoord(i + kCornerOffsets[n][0]),
                       latticeCoord(j + kCornerOffsets[n][1]),
                       latticeCoord(k + kCornerOffsets[n][2])};
        }
        for (int e : triRow(c)) {
          // The end points go in the order kEdgeCorners gives. Swapping them can round
          // differently, which would break a bit-for-bit comparison.
          out.positions.push_back(
              interpolateEdge(corner[kEdgeCorners[e][0]], corner[kEdgeCorners[e][1]]));
        }
      }
    }
  }
  return out;
}

TEST(Metaballs, TimeZeroHas2456Triangles) {
  buildBlob(0.0f);
  // Three vertices for each of the 2456 triangles.
  EXPECT_EQ(gBlobVertexCount, 7368u);
}

TEST(Metaballs, FrameMatchesThePlainAlgorithmBitForBit) {
  for (float t : {0.0f, 0.37f, 1.0f, 5.5f, 19.9f}) {
    buildBlob(t);
    // The results are copied out of the globals first, so that the reference run cannot affect
    // what is compared.
    const std::vector<uint16_t> cases(std::begin(gCubeIndex), std::end(gCubeIndex));
    std::vector<Vec3> positions;
    for (uint32_t v = 0; v < gBlobVertexCount; ++v) positions.push_back(gBlobVertices[v].position);

    const ReferenceBlob reference = referenceBlob();
    EXPECT_EQ(cases, reference.cases) << "t " << t;
    // Stops the test on a mismatch, because the loop below indexes both lists with one count.
    ASSERT_EQ(positions.size(), reference.positions.size()) << "t " << t;
    for (size_t v = 0; v < positions.size(); ++v) {
      // Comparing bytes also tells -0 from 0, which == would treat as equal.
      ASSERT_EQ(std::memcmp(&positions[v], &reference.positions[v], sizeof(Vec3)), 0)
          << "t " << t << " vertex " << v;
    }
  }
}

TEST(Metaballs, VerticesAreWhiteWithUnitNormalsPointingAwayFromTheBalls) {
  buildBlob(2.5f);
  ASSERT_GT(gBlobVertexCount, 0u);
  for (uint32_t v = 0; v < gBlobVertexCount; ++v) {
    const MeshVertex& vertex = gBlobVertices[v];
    EXPECT_EQ(vertex.diffuse, 0xFFFFFFFFu);
    EXPECT_NEAR(vertex.normal.length(), 1.0f, 1e-5f);
    // The nearest ball dominates the inverse-fourth-power weights.
    const Vec3* nearest = &gBalls[0];
    for (const Vec3& b : gBalls) {
      if ((vertex.position - b).length() < (vertex.position - *nearest).length()) nearest = &b;
    }
    // A positive dot product means that the normal leans away from the nearest ball; a flipped
    // sign would light the blob from the inside.
    EXPECT_GT(dot(vertex.normal, vertex.position - *nearest), 0.0f) << "vertex " << v;
  }
}

TEST(Metaballs, VertexCountsStayInTheExpectedRange) {
  for (float t : {0.0f, 0.5f, 1.0f, 2.0f, 3.3f, 7.0f, 12.5f, 20.0f}) {
    buildBlob(t);
    EXPECT_EQ(gBlobVertexCount % 3, 0u) << "t " << t;
    EXPECT_GT(gBlobVertexCount, 5000u) << "t " << t;
    EXPECT_LT(gBlobVertexCount, 9000u) << "t " << t;
  }
}

TEST(Metaballs, StopsAtTheLastWholeTriangleThatFits) {
  buildBlob(0.0f);
  // Kept as a copy because each build below writes into the same buffer.
  const std::vector<MeshVertex> full(gBlobVertices, gBlobVertices + gBlobVertexCount);
  for (uint32_t capacity : {0u, 2u, 100u, 7366u, 7367u, 7368u}) {
    buildBlob(0.0f, capacity);
    // A capacity of 100 leaves room for 33 triangles, 99 vertices; 7366 and 7367 both give 7365,
    // and 2 gives none. The vertices that fit must equal the start of the full blob, so a limit
    // cuts the list without reordering it.
    EXPECT_EQ(gBlobVertexCount, std::min(capacity / 3 * 3, 7368u)) << "capacity " << capacity;
    EXPECT_EQ(std::memcmp(gBlobVertices, full.data(), gBlobVertexCount * sizeof(MeshVertex)), 0);
  }
}

// ---- the renderer on the device -------------------------------------------------

class MetaballsRender : public ::testing::Test {
 protected:
  void SetUp() override { gDevice = &device_; }
  // The device is a member of the fixture, so the global pointer must not outlive it.
  void TearDown() override { gDevice = nullptr; }
  RecordingDevice device_;
};

TEST_F(MetaballsRender, DrawsTheWholeBlobOnceWithItsStates) {
  renderMetaballs(0.0f, 0, 1.0f, 0, 0, 640, 480);
  ASSERT_EQ(device_.draws().size(), 1u);
  // draw.state is the state recorded at the draw, while device_.state() at the end of the test is
  // what the renderer leaves behind.
  const RecordedDraw& draw = device_.draws()[0];
  EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draw.primitiveCount, 2456u);
  EXPECT_EQ(draw.vertices, static_cast<const void*>(gBlobVertices));
  EXPECT_EQ(draw.indices, nullptr);
  EXPECT_EQ(draw.stride, 44u);
  EXPECT_TRUE(draw.insideScene);
  EXPECT_EQ(draw.state.fvf, 0x252u);
  EXPECT_EQ(draw.state.renderState(D3DRS_LIGHTING), 1u);
  EXPECT_TRUE(draw.state.lightEnabled[0]);
  EXPECT_EQ(draw.state.renderState(D3DRS_ZENABLE), 1u);
  EXPECT_EQ(draw.state.stageState(0, D3DTSS_TEXCOORDINDEX), 0x30000u);
  EXPECT_EQ(draw.state.stageState(0, D3DTSS_TEXTURETRANSFORMFLAGS), 2u);
  const Matrix4& tex = draw.state.textureTransforms[0];
  EXPECT_EQ(tex.m[0], 0.2f);
  EXPECT_EQ(tex.m[5], -0.2f);
  EXPECT_EQ(tex.m[12], 0.5f);
  EXPECT_EQ(tex.m[13], 0.5f);
  // The two entries are f / (f - n) and -n f / (f - n); near 1 and far 1000 give 1000 / 999 =
  // 1.001001.
  EXPECT_NEAR(draw.state.projection.m[10], 1.001001f, 1e-6f);
  EXPECT_NEAR(draw.state.projection.m[14], -1.001001f, 1e-6f);
  // Camera at (0, 0, -100) looking at the origin: the origin is 100 ahead.
  EXPECT_TRUE(nearlyEqual(draw.state.view.transformPoint({0, 0, 0}), {0, 0, 100}, 1e-4f));
  EXPECT_TRUE(nearlyEqual(draw.state.view.transformPoint({0, 0, -100}), {0, 0, 0}, 1e-4f));

  EXPECT_EQ(device_.state().renderState(D3DRS_LIGHTING), 0u);
  EXPECT_FALSE(device_.state().lightEnabled[0]);
  // Unlike lighting and the light, the depth test is left on; later effects inherit this.
  EXPECT_EQ(device_.state().renderState(D3DRS_ZENABLE), 1u);
  EXPECT_EQ(device_.state().stageState(0, D3DTSS_TEXCOORDINDEX), 0u);
  EXPECT_EQ(device_.state().stageState(0, D3DTSS_TEXTURETRANSFORMFLAGS), 0u);
}

// World = scale 1.2, then about y by 2t, then about x by 5t.
TEST_F(MetaballsRender, WorldScalesThenTurnsAboutYThenX) {
  const float t = 0.3f;
  renderMetaballs(0.3f, 0, 1.0f, 0, 0, 0, 0);
  const Matrix4& world = device_.draws().at(0).state.world;
  const double a = 2.0 * t, b = 5.0 * t;
  // The three unit vectors pin each axis of the matrix, and the last point mixes them with
  // different signs.
  for (const Vec3& p : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{2, -3, 5}}) {
    const double x0 = 1.2 * p.x, y0 = 1.2 * p.y, z0 = 1.2 * p.z;
    // The order of the turns shows in the first point: after the turn about y it has a z part,
    // which the turn about x carries into y, about 0.68. With the turns swapped, its y would stay
    // 0.
    const double x1 = x0 * std::cos(a) + z0 * std::sin(a),
                 z1 = -x0 * std::sin(a) + z0 * std::cos(a);
    const double y2 = y0 * std::cos(b) - z1 * std::sin(b), z2 = y0 * std::sin(b) + z1 * std::cos(b);
    const Vec3 expected{static_cast<float>(x1), static_cast<float>(y2), static_cast<float>(z2)};
    EXPECT_TRUE(nearlyEqual(world.transformPoint(p), expected, 1e-5f));
  }
}

// Local time is speed times progress plus offset: 2 * 0.25 + 1 and 2 * 0.75 + 0 are both 1.5.
// Equal times must give equal blobs and world matrices, whatever the rectangle.
TEST_F(MetaballsRender, LocalTimeComesFromSpeedProgressAndOffset) {
  renderMetaballs(0.25f, 1, 2.0f, 0, 0, 0, 0);  // t = 1.5
  // Copied because the second render builds into the same array.
  const std::vector<MeshVertex> drawn(gBlobVertices, gBlobVertices + gBlobVertexCount);
  renderMetaballs(0.75f, 0, 2.0f, 10, 20, 300, 400);  // t = 1.5, another rectangle
  ASSERT_EQ(device_.draws().size(), 2u);
  EXPECT_EQ(device_.draws()[0].primitiveCount, device_.draws()[1].primitiveCount);
  ASSERT_EQ(drawn.size(), gBlobVertexCount);
  EXPECT_EQ(std::memcmp(drawn.data(), gBlobVertices, drawn.size() * sizeof(MeshVertex)), 0);
  EXPECT_EQ(device_.draws()[0].state.world, device_.draws()[1].state.world);
}

}  // namespace
