#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "effects/effects.h"
#include "effects/recipes.h"
#include "recording_fixture.h"
#include "screen_space.h"

namespace {

struct RectCase {
  int left, top, right, bottom;
  // Where vertex 0 (top-left of the picture) and vertex 3 (bottom-right) land.
  float x0, y0, x3, y3;
};

void PrintTo(const RectCase& c, std::ostream* os) {
  *os << "(" << c.left << ", " << c.top << ", " << c.right << ", " << c.bottom << ")";
}

class PutPicTest : public RecordingDeviceTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(PutPicTest, QuadCornersLandOnTheRectangle) {
  const RectCase c = GetParam();
  renderPutPic(0.5f, 3, 2.0f, c.left, c.top, c.right, c.bottom);
  ASSERT_EQ(device.draws().size(), 1u);
  const RecordedDraw& draw = device.draws()[0];
  EXPECT_EQ(draw.vertices, static_cast<const void*>(gPutPicQuad));
  EXPECT_EQ(draw.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(draw.primitiveCount, 2u);
  const auto* quad = static_cast<const MeshVertex*>(draw.vertices);
  const Vec3 v0 = toScreen(draw.state, quad[0].position);
  const Vec3 v3 = toScreen(draw.state, quad[3].position);
  EXPECT_NEAR(v0.x, c.x0, 1e-3);
  EXPECT_NEAR(v0.y, c.y0, 1e-3);
  EXPECT_NEAR(v3.x, c.x3, 1e-3);
  EXPECT_NEAR(v3.y, c.y3, 1e-3);
  EXPECT_FLOAT_EQ(v0.z, 1.0f);
}

// Half sizes truncate toward zero: odd sizes fall one pixel short, a
// negative size extends the other way and mirrors the picture.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, PutPicTest,
    ::testing::Values(RectCase{0, 0, 640, 480, 0, 0, 640, 480},
                      RectCase{10, 20, 111, 71, 10, 20, 110, 70},
                      RectCase{100, 50, 100, 90, 100, 50, 100, 90},  // w = 0: no area
                      RectCase{100, 50, 95, 90, 100, 50, 96, 90},    // w = -5: hw = -2
                      RectCase{100, 50, 140, 43, 100, 50, 140, 44},  // h = -7: hh = -3
                      RectCase{-30, -10, 31, 9, -30, -10, 30, 8}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(RecordingDeviceTest, PutPicCornersAnywhereInIntsRangeStillLandOnTheRectangle) {
  // The corners' differences overflow int; the halves and centres do not.
  // Expected corners are the halves' formula in 64 bits, compared to what a
  // float keeps of the centre and half size near 2^31 (a few ulps of 256).
  const RectCase cases[] = {
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, -2147483648.0f, -2147483648.0f, 2147483646.0f,
       2147483646.0f},
      {INT_MAX, INT_MAX, INT_MIN, INT_MIN, 2147483647.0f, 2147483647.0f, -2147483647.0f,
       -2147483647.0f},
      {-5, 7, INT_MAX, INT_MIN, -5.0f, 7.0f, 2147483647.0f, -2147483647.0f},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    device.clearRecording();
    renderPutPic(0.5f, 3, 2.0f, c.left, c.top, c.right, c.bottom);
    ASSERT_EQ(device.draws().size(), 1u);
    const RecordedDraw& draw = device.draws()[0];
    const auto* quad = static_cast<const MeshVertex*>(draw.vertices);
    const Vec3 v0 = toScreen(draw.state, quad[0].position);
    const Vec3 v3 = toScreen(draw.state, quad[3].position);
    const std::pair<float, float> corners[] = {
        {v0.x, c.x0}, {v0.y, c.y0}, {v3.x, c.x3}, {v3.y, c.y3}};
    for (const auto& [got, want] : corners) EXPECT_NEAR(got, want, 1024.0f);
  }
}

TEST(PutPicQuad, ShowsThePictureUprightWithAOnePercentInset) {
  EXPECT_EQ(gPutPicQuad[0].tex0.u, 0.01f);
  EXPECT_EQ(gPutPicQuad[0].tex0.v, 0.01f);
  EXPECT_EQ(gPutPicQuad[3].tex0.u, 0.99f);
  EXPECT_EQ(gPutPicQuad[3].tex0.v, 0.99f);
}

}  // namespace
