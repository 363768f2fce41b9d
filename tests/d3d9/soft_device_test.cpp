// Whole-device behaviour: the picture does not depend on the thread count,
// indexed draws, texture lifetime and texture updates between draws.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "soft_scene.h"

namespace {

// Depth-tested, trilinear-textured, perspective and blended triangles, some
// through the near plane, some indexed: everything the rasterizer does.
std::vector<uint32_t> renderBusyScene(int threads) {
  SoftDevice device(threads);
  device.SetFVF(kTestFvf);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  // The three filter states together make sampling trilinear.
  for (auto filter : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
    device.SetSamplerState(0, filter, D3DTEXF_LINEAR);
  }
  Texture* texture =
      makeTexture(device, 64, 64, 0, D3DFMT_A8R8G8B8, [](uint32_t l, uint32_t x, uint32_t y) {
        return (((x ^ y) * 37u + l * 50u) & 0xFF) * 0x01010101u ^ (x * 0x00030507u);
      });
  device.SetTexture(0, texture);
  // From here on the device's binding holds the only reference, which is enough for all three
  // draws.
  texture->Release();
  Matrix4 m;
  m.setPerspectiveFov(60, 4.0f / 3.0f, 1, 100);
  device.SetTransform(D3DTS_PROJECTION, &m);
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00102030, 1.0f, 0);

  // The fixed seed gives every call the same vertices and indices, so the thread count is the only
  // thing that varies.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> xy(-30, 30), z(-5, 60), uv(-2, 3);
  std::vector<TestVertex> v(900);
  for (TestVertex& p : v) {
    p = {xy(random), xy(random), z(random)};
    p.diffuse = static_cast<uint32_t>(random());
    p.u = uv(random);
    p.v = uv(random);
  }
  // The first 150 triangles use vertices 0 to 449 and are drawn without blending.
  device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 150, v.data(), sizeof(TestVertex));
  // Blended results depend on the order in which triangles reach a pixel, so the draws from here
  // on show whether several threads keep that order.
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  std::vector<uint16_t> indices(300);
  // Random indices from 450 to 899, matching the first vertex and count of 450 passed to the draw.
  // They count from the start of v, not from vertex 450.
  for (uint16_t& i : indices) i = static_cast<uint16_t>(450 + random() % 450);
  device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 450, 450, 100, indices.data(), D3DFMT_INDEX16,
                                v.data(), sizeof(TestVertex));
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // A strip of 200 triangles needs 202 vertices, here 600 to 801 of the 900.
  device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 200, v.data() + 600, sizeof(TestVertex));
  const FrameView f = device.backBuffer();
  return {f.pixels, f.pixels + f.width * f.height};
}

TEST(SoftDevice, PictureDoesNotDependOnTheThreadCount) {
  const std::vector<uint32_t> one = renderBusyScene(1);
  int distinct = 0;
  // Counts pixels that differ from the top left one, not the number of different colours.
  for (uint32_t p : one) distinct += p != one[0];
  EXPECT_GT(distinct, 100000);  // the scene really covers the frame
  // Whole frames are compared, so one differing pixel, alpha included, fails the test.
  EXPECT_EQ(one, renderBusyScene(2));
  EXPECT_EQ(one, renderBusyScene(3));
}

TEST(SoftDevice, IndexedDrawsUseAbsoluteIndicesAndSkipOutOfRangeOnes) {
  SoftDevice device(1);
  useScreenProjection(device);
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  // The first three vertices coincide. If the draw subtracted the minimum index 3 from each index,
  // it would pick these and light nothing.
  const TestVertex v[6] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {10, 10, 0}, {20, 10, 0}, {10, 20, 0}};
  const uint16_t good[3] = {3, 4, 5};
  device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 3, 3, 1, good, D3DFMT_INDEX16, v,
                                sizeof(TestVertex));
  EXPECT_GT(litPixelCount(device), 0);
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  const uint16_t outside[3] = {3, 4, 6};  // 6 breaks the promised range [3, 6)
  // The array has six vertices, so index 6 would also read past its end. The triangle has to be
  // dropped as a whole although its other two corners are valid.
  device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 3, 3, 1, outside, D3DFMT_INDEX16, v,
                                sizeof(TestVertex));
  EXPECT_EQ(litPixelCount(device), 0);
}

TEST(SoftDevice, DrawsSampleTheTexelsTheyWereGiven) {
  // A texture rewritten between two draws of one frame: each draw shows the
  // texels it saw, and a texture released while set stays alive until unset.
  SoftDevice device(2);
  useScreenProjection(device);
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  Texture* t = makeTexture(device, 1, 1, 1, D3DFMT_X8R8G8B8,
                           [](uint32_t, uint32_t, uint32_t) { return 0x00FF0000u; });
  device.SetTexture(0, t);
  // Pixels are read only after Present, so a draw that looked up its texels late would show green
  // here instead of red.
  drawQuad(device, 100, 100, 4, 4, 0);
  D3DLOCKED_RECT r;
  t->LockRect(0, &r, nullptr, 0);
  *static_cast<uint32_t*>(r.pBits) = 0x0000FF00u;
  t->UnlockRect(0);
  drawQuad(device, 200, 100, 4, 4, 0);
  // Gives up the test's own reference; the binding alone keeps the texture usable for the third
  // quad.
  t->Release();
  drawQuad(device, 300, 100, 4, 4, 0);
  // Drops the binding too, before the frame is presented, and the third quad must still come out
  // green.
  device.SetTexture(0, nullptr);
  device.Present();
  EXPECT_EQ(pixelAt(device, 100, 100), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixelAt(device, 200, 100), (Rgb{0, 255, 0}));
  EXPECT_EQ(pixelAt(device, 300, 100), (Rgb{0, 255, 0}));
}

TEST(SoftDevice, RejectsBadCalls) {
  SoftDevice device(1);
  Texture* t = nullptr;
  EXPECT_EQ(device.CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
            D3DERR_INVALIDCALL);
  // D16 is a depth format, refused here as a texture format.
  EXPECT_EQ(device.CreateTexture(4, 4, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED, &t), D3DERR_INVALIDCALL);
  EXPECT_EQ(device.CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
            D3DERR_INVALIDCALL);  // a 4x4 chain has 3 levels
  // Zero levels asks for the full chain, here 4x4, 2x2 and 1x1.
  EXPECT_EQ(device.CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  EXPECT_EQ(t->levelCount(), 3u);
  t->Release();
  // No scene is open yet, so there is nothing to end; a second BeginScene inside an open scene is
  // refused in the same way.
  EXPECT_EQ(device.EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device.BeginScene(), D3D_OK);
  EXPECT_EQ(device.BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 44), D3DERR_INVALIDCALL);
  // The cast makes a state number outside the known ones, which must be reported rather than
  // stored.
  EXPECT_EQ(device.SetRenderState(static_cast<D3DRENDERSTATETYPE>(999), 0), D3DERR_INVALIDCALL);
}

}  // namespace
