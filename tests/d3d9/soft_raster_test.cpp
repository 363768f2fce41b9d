// Coverage, depth and blending of the software device, against values
// worked out from the Direct3D 9 rules by hand.
#include <gtest/gtest.h>

#include <random>

#include "soft_scene.h"

namespace {

// Draws small shapes in pixel coordinates on a software device and checks the number of lit pixels
// or single colours against values derived by hand. GoogleTest builds a new fixture for each test,
// so render states set in one do not reach the next. Within a test, later draws see the colour and
// depth left by earlier ones, which is why many loops clear before each case. Presenting is
// checked through a small sink that records what it is handed.
class SoftRaster : public ::testing::Test {
 protected:
  void SetUp() override {
    useScreenProjection(device);
    // Black everywhere, so any lit pixel comes from the test, and depth 1.0, the farthest value.
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  }
  SoftDevice device{1};
};

TEST_F(SoftRaster, ScreenQuadCoversExactlyTheFrame) {
  // The half sizes 320 and 240 reach all four borders. Depth 1 equals the cleared value and still
  // passes, because the default test is less or equal.
  drawQuad(device, 320, 240, 320, 240, 1);
  EXPECT_EQ(litPixelCount(device), 640 * 480);
}

TEST_F(SoftRaster, QuadCoversPixelCentresInsideIt) {
  // Corners (310, 230) and (330, 250): centres 310..329 and 230..249.
  drawQuad(device, 320, 240, 10, 10, 0.5f);
  // 20 columns by 20 rows. Pixel centres lie on whole coordinates, so the left and top edges at
  // 310 and 230 run through centres and count, while those at 330 and 250 do not.
  EXPECT_EQ(litPixelCount(device), 400);
  EXPECT_EQ(pixelAt(device, 310, 230), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixelAt(device, 329, 249), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixelAt(device, 330, 240), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixelAt(device, 320, 250), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixelAt(device, 309, 240), (Rgb{0, 0, 0}));
}

TEST_F(SoftRaster, TopLeftRuleSplitsTheDocumentedSquare) {
  struct Case {
    float v[6];
    int pixels;
  };
  // In the first triangle the diagonal is a left edge and keeps its centres: rows of 5, 4, 3, 2
  // and 1 make 15. In the second it is a right edge and loses them: 0, 1, 2, 3 and 4 make 10.
  const Case cases[] = {
      {{0, 0, 5, 0, 5, 5}, 15},  // top edge and diagonal inclusive
      {{0, 5, 0, 0, 5, 5}, 10},
      {{0, 0, 5, 5, 5, 0}, 15},  // the same triangle wound the other way
  };
  for (const Case& c : cases) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    drawScreenTriangle(device, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]);
    EXPECT_EQ(litPixelCount(device), c.pixels);
  }
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  // The full square from 0 to 5 has 25 pixels, the sum of the two halves, so the diagonal is drawn
  // exactly once.
  drawQuad(device, 2.5f, 2.5f, 2.5f, 2.5f, 0);
  EXPECT_EQ(litPixelCount(device), 25);
}

TEST_F(SoftRaster, TrianglesSharingEdgesTouchEveryPixelOnce) {
  // A jittered grid of triangles over more than the frame, drawn additively:
  // a pixel hit twice would read 0x80, a missed one 0. Vertices on whole and
  // half pixels put many edges exactly through pixel centres.
  device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  // With alpha 255 and a destination factor of one, each hit adds the full 0x40 to every channel.
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  constexpr int kCols = 13, kRows = 10;  // 52-pixel cells from -20 to 656 and 500
  std::mt19937 random(7);
  std::uniform_int_distribution<int> jitter(-30, 30);
  float px[kRows + 1][kCols + 1], py[kRows + 1][kCols + 1];
  for (int j = 0; j <= kRows; ++j) {
    for (int i = 0; i <= kCols; ++i) {
      // Border vertices are not moved, so the grid always reaches at least 16 pixels beyond the
      // frame. The inner ones shift by up to 15 pixels in half-pixel steps.
      const bool border = i == 0 || j == 0 || i == kCols || j == kRows;
      px[j][i] = -20.0f + i * 52.0f + (border ? 0 : jitter(random) * 0.5f);
      py[j][i] = -20.0f + j * 52.0f + (border ? 0 : jitter(random) * 0.5f);
    }
  }
  std::vector<TestVertex> list;
  for (int j = 0; j < kRows; ++j) {
    for (int i = 0; i < kCols; ++i) {
      auto v = [&](int a, int b) { return TestVertex{px[b][a], py[b][a], 0, 0, 0, 0, 0xFF404040}; };
      // Both triangles of a cell use the same two corner values for the diagonal, so the shared
      // edge matches bit for bit.
      list.insert(list.end(), {v(i, j), v(i + 1, j), v(i + 1, j + 1)});
      list.insert(list.end(), {v(i, j), v(i + 1, j + 1), v(i, j + 1)});
    }
  }
  Matrix4 world;
  // The vertices are already in pixels, so the world matrix must not move them.
  world.setIdentity();
  device.SetTransform(D3DTS_WORLD, &world);
  device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(list.size() / 3), list.data(),
                         sizeof(TestVertex));
  const FrameView f = device.backBuffer();
  int wrong = 0;
  for (int i = 0; i < f.width * f.height; ++i) wrong += (f.pixels[i] & 0xFFFFFF) != 0x404040;
  EXPECT_EQ(wrong, 0);
}

TEST_F(SoftRaster, DepthLessEqualAtSixteenBits) {
  // One step of a 16-bit depth buffer. With halves rounded up, 0.5 is 32767.5 and is stored as
  // 32768; 0.4 steps more gives 32767.9, the same value, and 1.2 steps more gives 32768.7, stored
  // as 32769, which fails.
  constexpr float kStep = 1.0f / 65535.0f;
  struct Case {
    float z;
    uint32_t color;
    Rgb expected;  // after drawing this quad over a red one at z 0.5
  };
  const Case cases[] = {
      {0.5f, 0xFF00FF00, {0, 255, 0}},                 // equal depth passes
      {0.5f + 0.4f * kStep, 0xFF00FF00, {0, 255, 0}},  // rounds to the same value
      {0.5f + 1.2f * kStep, 0xFF00FF00, {255, 0, 0}},  // one step behind fails
      {0.25f, 0xFF0000FF, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    drawQuad(device, 320, 240, 8, 8, 0.5f, 0xFFFF0000);
    drawQuad(device, 320, 240, 8, 8, c.z, c.color);
    EXPECT_EQ(pixelAt(device, 320, 240), c.expected) << c.z;
  }
}

TEST_F(SoftRaster, DepthWriteAndEnableSwitches) {
  device.SetRenderState(D3DRS_ZWRITEENABLE, 0);
  drawQuad(device, 320, 240, 8, 8, 0.5f, 0xFFFF0000);  // tested but not written
  // The buffer still holds 1.0, so the farther quad covers the nearer one.
  drawQuad(device, 320, 240, 8, 8, 0.75f, 0xFF00FF00);
  EXPECT_EQ(pixelAt(device, 320, 240), (Rgb{0, 255, 0}));
  device.SetRenderState(D3DRS_ZWRITEENABLE, 1);
  drawQuad(device, 320, 240, 8, 8, 0.5f, 0xFFFF0000);
  // Now 0.5 is stored by the red quad, so the one at 0.75 is rejected.
  drawQuad(device, 320, 240, 8, 8, 0.75f, 0xFF00FF00);
  EXPECT_EQ(pixelAt(device, 320, 240), (Rgb{255, 0, 0}));
  device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  // Drawn over the nearer red quad, because no depth test takes place at all.
  drawQuad(device, 320, 240, 8, 8, 0.75f, 0xFF0000FF);
  EXPECT_EQ(pixelAt(device, 320, 240), (Rgb{0, 0, 255}));
}

TEST_F(SoftRaster, BlendEquationsRoundToNearest) {
  // Background R 50, G 100, B 200; source R 255, G 3, B 100 at alpha 51 (0.2).
  struct Case {
    uint32_t enable, src, dest;
    Rgb expected;
  };
  const Case cases[] = {
      // 255*.2 + 50*.8 = 91; 3*.2 + 100*.8 = 80.6; 100*.2 + 200*.8 = 180
      {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, {91, 81, 180}},
      // 255*.2 + 50 = 101; 3*.2 + 100 = 100.6; 100*.2 + 200 = 220
      {1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, {101, 101, 220}},
      {1, D3DBLEND_ONE, D3DBLEND_ZERO, {255, 3, 100}},
      {0, D3DBLEND_SRCALPHA, D3DBLEND_ONE, {255, 3, 100}},
  };
  device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  for (const Case& c : cases) {
    // 0x32, 0x64 and 0xC8 are the background's 50, 100 and 200; the alpha of 0x33 in the quad's
    // colour is 51, and 51 / 255 = 0.2.
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0x003264C8, 1.0f, 0);
    device.SetRenderState(D3DRS_ALPHABLENDENABLE, c.enable);
    device.SetRenderState(D3DRS_SRCBLEND, c.src);
    device.SetRenderState(D3DRS_DESTBLEND, c.dest);
    drawQuad(device, 100, 100, 4, 4, 0, 0x33FF0364);
    EXPECT_EQ(pixelAt(device, 100, 100), c.expected) << c.dest;
  }
}

TEST_F(SoftRaster, AdditiveBlendSaturates) {
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0x00C8C8C8, 1.0f, 0);
  drawQuad(device, 100, 100, 4, 4, 0, 0xFF808080);
  // 200 + 128 = 328 is held at 255; wrapping around would give 72.
  EXPECT_EQ(pixelAt(device, 100, 100), (Rgb{255, 255, 255}));
}

TEST_F(SoftRaster, ClearFillsRectanglesClippedToTheTarget) {
  // Right and bottom are exclusive, so the first rectangle is 20x20. The second is cut at 640 and
  // 480, leaving 10x10.
  const D3DRECT rects[] = {{10, 20, 30, 40}, {630, 470, 700, 500}};
  device.Clear(2, rects, D3DCLEAR_TARGET, 0x00FFFFFF, 1.0f, 0);
  EXPECT_EQ(litPixelCount(device), 20 * 20 + 10 * 10);
  EXPECT_EQ(pixelAt(device, 10, 20), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixelAt(device, 30, 40), (Rgb{0, 0, 0}));
  // The target has no stencil buffer, so asking to clear one is an error.
  EXPECT_EQ(device.Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(SoftRaster, ClearOfDepthAlone) {
  drawQuad(device, 320, 240, 8, 8, 0.25f, 0xFFFF0000);
  device.Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  // Passes although a quad at 0.25 was drawn here before, since the clear put depth back to 1.0.
  drawQuad(device, 320, 240, 8, 8, 0.75f, 0xFF00FF00);
  EXPECT_EQ(pixelAt(device, 320, 240), (Rgb{0, 255, 0}));
  device.Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
  drawQuad(device, 320, 240, 8, 8, 0.75f, 0xFF0000FF);
  // The blue quad lies behind the cleared 0.5 and is rejected; green is still there because the
  // clear left the colours alone.
  EXPECT_EQ(pixelAt(device, 320, 240), (Rgb{0, 255, 0}));
}

TEST_F(SoftRaster, StripKeepsTheWindingOfItsFirstTriangle) {
  // Default culling removes counter-clockwise triangles; the odd triangle of a
  // strip is taken as (t, t+2, t+1), so both halves of the quad stay.
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  drawQuad(device, 320, 240, 10, 10, 0.5f);
  EXPECT_EQ(litPixelCount(device), 400);
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  // The opposite mode must remove both halves. Without the swapped order of odd triangles, each
  // mode would leave one half standing.
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  drawQuad(device, 320, 240, 10, 10, 0.5f);
  EXPECT_EQ(litPixelCount(device), 0);
}

// Copies what it needs during the call and keeps no pointer to the frame.
struct CountingSink : FrameSink {
  void presentFrame(const FrameView& frame) override {
    ++frames;
    first = frame.pixels[0];
    width = frame.width;
  }
  int frames = 0;
  uint32_t first = 0;
  int width = 0;
};

TEST_F(SoftRaster, PresentHandsTheFinishedFrameToTheSink) {
  CountingSink sink;
  device.Present();  // no sink: nothing happens
  // The device keeps the address of a local object, so it must not present again once this test
  // body has ended.
  device.setFrameSink(&sink);
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456, 1.0f, 0);
  device.Present();
  // Exactly one: the earlier Present without a sink is not delivered later.
  EXPECT_EQ(sink.frames, 1);
  EXPECT_EQ(sink.width, 640);
  EXPECT_EQ(sink.first & 0xFFFFFF, 0x123456u);
}

}  // namespace
