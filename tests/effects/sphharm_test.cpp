#include "effects/sphharm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "recording_fixture.h"

namespace {

class SphHarmTest : public RecordingDeviceTest {
 protected:
  void SetUp() override {
    RecordingDeviceTest::SetUp();
    initSphHarm();
  }
};

// The wave offset d of a rest vertex at local time t, from the surface
// parameters held in its second texture pair.
double waveOffset(const MeshVertex& rest, float t) {
  const double u = rest.tex1.u;
  const double v = rest.tex1.v;
  const float inner = static_cast<float>(std::sin(8 * u) + std::cos(2 * v) + 32.0f * t);
  const double wave = std::sin(std::sin(6 * v) + std::cos(3 * u) + 16.0f * t + inner);
  return (wave + 1) * 5;
}

TEST_F(SphHarmTest, RingZeroIsOnePoleWithSixtyFourParameters) {
  for (int i = 0; i < 64; ++i) {
    const MeshVertex& v = gSphHarmRest[i];
    EXPECT_EQ(v.position, (Vec3{0, 1, 0}));
    EXPECT_EQ(v.normal, v.position);
    EXPECT_EQ(v.tex1.u, 3.14f);
    EXPECT_EQ(v.tex0.u, 2.0f);
    EXPECT_FLOAT_EQ(v.tex1.v, 3.14f * i / 62.0f);
  }
  // The last ring stops short of the far pole: radius sin 3.14.
  const Vec3 p = gSphHarmRest[64 * 64].position;
  EXPECT_NEAR(std::hypot(p.x, p.z), std::sin(3.14), 1e-6);
  EXPECT_NEAR(p.y, std::cos(3.14), 1e-6);
}

TEST_F(SphHarmTest, RestVerticesLieOnTheUnitSphere) {
  for (int k = 0; k < kSphHarmVertexCount; k += 37) {
    const MeshVertex& v = gSphHarmRest[k];
    const double phi = (k / 64) * (3.14 / 64);
    const double theta = (k % 64) * (3.1557 / 31);
    EXPECT_NEAR(v.position.x, std::sin(phi) * std::sin(theta), 1e-6);
    EXPECT_NEAR(v.position.y, std::cos(phi), 1e-6);
    EXPECT_NEAR(v.position.z, std::sin(phi) * std::cos(theta), 1e-6);
    EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
    EXPECT_NEAR(v.tex0.u, std::cos(phi) + 1, 1e-6);
    EXPECT_NEAR(v.tex0.v, 4.0 * (k % 64) / 62, 1e-5);
  }
}

TEST_F(SphHarmTest, IndexListBandsAndQuads) {
  EXPECT_EQ(kSphHarmTriangleCount, 7936);
  EXPECT_EQ(*std::max_element(gSphHarmIndices, gSphHarmIndices + 3 * 7936), 4158);
  const uint16_t first[6] = {0, 1, 64, 1, 65, 64};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(gSphHarmIndices[k], first[k]);
  // Band 1, quad 0 follows the 62 quads of band 0.
  const uint16_t band1[6] = {64, 65, 128, 65, 129, 128};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(gSphHarmIndices[62 * 6 + k], band1[k]);
  // Band 63, quad 61: A = 63 * 64 + 61.
  const uint16_t last[6] = {4093, 4094, 4157, 4094, 4158, 4157};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(gSphHarmIndices[3 * 7936 - 6 + k], last[k]) << k;
}

TEST_F(SphHarmTest, WorkingVerticesSitAtRadiusFifteenPlusTheWave) {
  const float t = 0.731f;
  renderSphHarm(1.0f, 0, t, 0, 0, 0, 0);
  for (int k = 0; k < kSphHarmVertexCount; k += 13) {
    const MeshVertex& rest = gSphHarmRest[k];
    const MeshVertex& work = gSphHarmWorking[k];
    const double r = 15 + waveOffset(rest, t);
    ASSERT_NEAR(work.position.x, r * rest.position.x, 1e-4) << k;
    ASSERT_NEAR(work.position.y, r * rest.position.y, 1e-4) << k;
    ASSERT_NEAR(work.position.z, r * rest.position.z, 1e-4) << k;
    ASSERT_TRUE(r >= 15 && r <= 25);
    // Everything else keeps its rest value.
    ASSERT_EQ(work.normal, rest.normal);
    ASSERT_EQ(work.tex0.u, rest.tex0.u);
    ASSERT_EQ(work.tex1.v, rest.tex1.v);
  }
  // The pole vertices spread along the y axis, one radius each.
  EXPECT_NE(gSphHarmWorking[0].position.y, gSphHarmWorking[20].position.y);
}

TEST_F(SphHarmTest, DrawsTheIndexedSphereThroughTheTumblingCamera) {
  const float t = 0.4f;
  renderSphHarm(0.5f, 0, 2 * t, 7, 7, 9, 9);
  ASSERT_EQ(device.draws().size(), 1u);
  const RecordedDraw& draw = device.draws()[0];
  EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draw.primitiveCount, 7936u);
  EXPECT_EQ(draw.vertexCount, 4160u);
  EXPECT_EQ(draw.indices, gSphHarmIndices);
  EXPECT_EQ(draw.vertices, static_cast<const void*>(gSphHarmWorking));
  EXPECT_TRUE(draw.insideScene);
  EXPECT_EQ(std::bit_cast<uint32_t>(draw.state.projection.m[10]), 0x3F8020CDu);
  // The eye maps to the origin of camera space.
  EXPECT_TRUE(nearlyEqual(draw.state.view.transformPoint(Vec3{20, 100, -100}), Vec3{}, 1e-4f));
  // World: scale 1.5, then about y by 2t, then about x by 5t.
  const Vec3 p{0, 0, 1};
  const double ay = 2 * t, ax = 5 * t;
  const double x1 = 1.5 * std::sin(ay), z1 = 1.5 * std::cos(ay);
  const Vec3 expected{static_cast<float>(x1), static_cast<float>(-z1 * std::sin(ax)),
                      static_cast<float>(z1 * std::cos(ax))};
  EXPECT_TRUE(nearlyEqual(draw.state.world.transformPoint(p), expected, 1e-5f));
}

}  // namespace
