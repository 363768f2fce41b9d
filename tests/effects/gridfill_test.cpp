/*
 * Checks the wave function, then the grid whose texture coordinates come from it. The fixture runs
 * initGridFill before each test, and the tests read the shared gGridVertices array either directly
 * after that or after renderGridFill has filled in the coordinates. Most coordinate checks call
 * gridWave for their expected values, so the fixed numbers in the first test are what anchors
 * them.
 */
#include "effects/gridfill.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "recording_fixture.h"

namespace {

TEST(GridWave, KnownValues) {
  struct Case {
    int column, row, phase;
    float expected;
  };
  for (const Case& c :
       {Case{0, 0, 0, 0.87695944f}, Case{0, 0, 500, 0.70108491f}, Case{40, 30, 0, 0.53409922f}}) {
    EXPECT_FLOAT_EQ(gridWave(c.column, c.row, c.phase), c.expected)
        << c.column << "," << c.row << "," << c.phase;
  }
}

// Steps of 5 include both ends, 40 and 30, because a grid of 40 by 30 cells has 41 by 31 corners.
// Negative and large phases are covered as well.
TEST(GridWave, StaysInUnitRange) {
  for (int phase : {-100000, -7, 0, 499, 123456, 2000000}) {
    for (int i = 0; i <= 40; i += 5) {
      for (int j = 0; j <= 30; j += 5) {
        const float w = gridWave(i, j, phase);
        EXPECT_TRUE(w >= 0.0f && w <= 1.0f) << i << "," << j << "," << phase;
      }
    }
  }
}

class GridFillTest : public RecordingDeviceTest {
 protected:
  void SetUp() override {
    RecordingDeviceTest::SetUp();
    initGridFill();
  }
  // Cells are stored row by row, 40 to a row, with six vertices each: cell (17, 11) starts at (11
  // * 40 + 17) * 6 = 2742. Nothing checks the range, so cx must stay below 40, cy below 30 and k
  // below 6.
  const MeshVertex& vertex(int cx, int cy, int k) { return gGridVertices[(cy * 40 + cx) * 6 + k]; }
};

TEST_F(GridFillTest, CellsCoverTheFrameInSixteenPixelSquares) {
  struct Case {
    int cx, cy;
  };
  // Corner order of a cell: (x0,y0) (x1,y0) (x0,y1) (x1,y0) (x0,y1) (x1,y1).
  const int dx[6] = {0, 1, 0, 1, 0, 1};
  const int dy[6] = {0, 0, 1, 0, 1, 1};
  for (const Case& c : {Case{0, 0}, Case{39, 0}, Case{0, 29}, Case{39, 29}, Case{17, 11}}) {
    for (int k = 0; k < 6; ++k) {
      const MeshVertex& v = vertex(c.cx, c.cy, k);
      EXPECT_EQ(v.position, (Vec3{16.0f * (c.cx + dx[k]), 16.0f * (c.cy + dy[k]), 0.0f}));
      EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
      EXPECT_EQ(v.normal, Vec3{});
      EXPECT_EQ(v.tex1.u, 0.0f);
      EXPECT_EQ(v.tex1.v, 0.0f);
    }
  }
  // This is the last vertex of the array, index 7199, and it must reach the far corner of the
  // frame exactly.
  EXPECT_EQ(vertex(39, 29, 5).position, (Vec3{640, 480, 0}));
}

// Local time t through speed, with progress 1 and offset 0.
struct PhaseCase {
  // The expected phases follow 800 t for u and 800 t + 500 for v, cut toward zero: t = 0.5 gives
  // 400 and 900.
  float t;
  int phaseU, phaseV;
};

// GoogleTest finds this by argument-dependent lookup and prints the time instead of the raw bytes
// of the struct.
void PrintTo(const PhaseCase& c, std::ostream* os) {
  *os << "t = " << c.t;
}

// The fixture already derives from ::testing::Test, so just the parameter interface is added.
class GridFillPhaseTest : public GridFillTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(GridFillPhaseTest, TexCoordsComeFromTheTruncatedPhases) {
  const PhaseCase c = GetParam();
  renderGridFill(1.0f, 0, c.t, 0, 0, 640, 480);
  for (int cx : {0, 13, 39}) {
    for (int cy : {0, 7, 29}) {
      const int dx[6] = {0, 1, 0, 1, 0, 1};
      const int dy[6] = {0, 0, 1, 0, 1, 1};
      for (int k = 0; k < 6; ++k) {
        const MeshVertex& v = vertex(cx, cy, k);
        // Exact equality is fair because both sides come from the same function with the same
        // integers; a phase off by one would show.
        ASSERT_EQ(v.tex0.u, gridWave(cx + dx[k], cy + dy[k], c.phaseU)) << cx << "," << cy;
        ASSERT_EQ(v.tex0.v, gridWave(cx + dx[k], cy + dy[k], c.phaseV)) << cx << "," << cy;
      }
    }
  }
}

// t = -0.0001 tells truncation from rounding down: -0.08 becomes 0, not -1, and 499.92 becomes
// 499. At t = 2684354.5 u still fits, but adding 500 passes INT_MAX. NaN gives 0 for both. The
// names use the index because a test name cannot hold a sign or a decimal point.
INSTANTIATE_TEST_SUITE_P(
    Phases, GridFillPhaseTest,
    ::testing::Values(PhaseCase{0.0f, 0, 500}, PhaseCase{0.5f, 400, 900},
                      PhaseCase{-0.0001f, 0, 499}, PhaseCase{-1.0f, -800, -300},
                      PhaseCase{0.00124f, 0, 500},
                      // Past int's range the phases are held at its ends.
                      PhaseCase{2684354.5f, 2147483600, INT_MAX},
                      PhaseCase{1e30f, INT_MAX, INT_MAX}, PhaseCase{-1e30f, INT_MIN, INT_MIN},
                      PhaseCase{INFINITY, INT_MAX, INT_MAX}, PhaseCase{-INFINITY, INT_MIN, INT_MIN},
                      PhaseCase{NAN, 0, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Speed 0 makes the local time 0 whatever the progress, so the phases are 0 and 500, as in the
// first two known values.
TEST_F(GridFillTest, TopLeftVertexAtTimeZeroSamplesTheKnownPoint) {
  renderGridFill(0.25f, 0, 0.0f, 100, 100, 200, 200);
  EXPECT_FLOAT_EQ(vertex(0, 0, 0).tex0.u, 0.87695944f);
  EXPECT_FLOAT_EQ(vertex(0, 0, 0).tex0.v, 0.70108491f);
}

// 40 * 30 cells of two triangles make 2400 primitives. The projection must span 640 by 480
// although the call passes a much smaller rectangle.
TEST_F(GridFillTest, DrawsTheWholeGridOnceWithoutDepthTest) {
  renderGridFill(0.5f, 3, 1.0f, 10, 10, 20, 20);
  ASSERT_EQ(device.draws().size(), 1u);
  const RecordedDraw& draw = device.draws()[0];
  EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draw.primitiveCount, 2400u);
  EXPECT_EQ(draw.vertices, static_cast<const void*>(gGridVertices));
  EXPECT_EQ(draw.stride, 44u);
  EXPECT_EQ(draw.state.fvf, 0x252u);
  EXPECT_TRUE(draw.insideScene);
  EXPECT_EQ(draw.state.renderState(D3DRS_ZENABLE), 0u);
  Matrix4 ortho;
  ortho.setOrthoOffCenter(0, 640, 0, 480, 0, 1);
  Matrix4 identity;
  identity.setIdentity();
  EXPECT_EQ(draw.state.projection, ortho);
  EXPECT_EQ(draw.state.view, identity);
  EXPECT_EQ(draw.state.world, identity);
  // The draw's own snapshot has the depth test off; this reads the device after the call, where it
  // must be on again.
  EXPECT_EQ(device.state().renderState(D3DRS_ZENABLE), 1u);
}

}  // namespace
