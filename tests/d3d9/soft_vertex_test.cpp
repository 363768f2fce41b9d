// Vertex stages of the software device: default-light lighting with
// unnormalised normals, reflection-vector texture coordinates, near clipping.
#include <gtest/gtest.h>

#include "soft_scene.h"

namespace {

class SoftVertex : public ::testing::Test {
 protected:
  void SetUp() override {
    device.SetFVF(kTestFvf);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFF, 1.0f, 0);
  }
  void TearDown() override {
    device.SetTexture(0, nullptr);
    if (texture != nullptr) texture->Release();
  }
  // A quad of half size h at depth z, facing along `normal`.
  void drawFacing(float h, float z, const float normal[3], uint32_t diffuse) {
    TestVertex v[4] = {{-h, h, z}, {h, h, z}, {-h, -h, z}, {h, -h, z}};
    for (TestVertex& p : v) {
      p.nx = normal[0];
      p.ny = normal[1];
      p.nz = normal[2];
      p.diffuse = diffuse;
    }
    device.BeginScene();
    device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TestVertex));
    device.EndScene();
  }
  void usePerspective() {
    Matrix4 m;
    m.setPerspectiveFov(60, 4.0f / 3.0f, 1, 100);
    device.SetTransform(D3DTS_PROJECTION, &m);
  }
  SoftDevice device{1};
  Texture* texture = nullptr;
};

TEST_F(SoftVertex, DefaultLightWithVertexColourAsMaterial) {
  struct Case {
    float scale;
    float normal[3];
    bool lightOn;
    Rgb expected;  // diffuse 0xFF8040C0: r 128, g 64, b 192
  };
  const Case cases[] = {
      {1.0f, {0, 0, -1}, true, {128, 64, 192}},        // facing the light
      {1.0f, {0, 0, 1}, true, {0, 0, 0}},              // turned away
      {1.0f, {0, 0.6f, -0.8f}, true, {102, 51, 154}},  // N.L = 0.8
      {1.2f, {0, 0, -1}, true, {107, 53, 160}},        // |N| = 1/1.2, not renormalised
      {1.0f, {0, 0, -1}, false, {0, 0, 0}},            // lighting on, no light
  };
  device.SetRenderState(D3DRS_LIGHTING, 1);
  for (const Case& c : cases) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFF, 1.0f, 0);
    device.LightEnable(0, c.lightOn);
    Matrix4 world;
    world.setIdentity();
    world.scale({c.scale, c.scale, c.scale});
    device.SetTransform(D3DTS_WORLD, &world);
    drawFacing(0.1f, 0.5f, c.normal, 0xFF8040C0);
    EXPECT_EQ(pixelAt(device, 320, 240), c.expected) << c.scale << " " << c.normal[1];
  }
}

TEST_F(SoftVertex, LightStaysInWorldSpaceWhenTheViewTurns) {
  // The camera looks along world +x, so camera x is world -z. The light
  // travels along world +z whatever the view: a face whose world normal is
  // -z is fully lit, one facing the camera is edge-on to the light.
  usePerspective();
  device.SetRenderState(D3DRS_LIGHTING, 1);
  device.LightEnable(0, true);
  Matrix4 view;
  view.setLookAt({0, 0, 0}, {1, 0, 0});
  device.SetTransform(D3DTS_VIEW, &view);
  struct Case {
    float normal[3];
    Rgb expected;
  };
  const Case cases[] = {
      {{0, 0, -1}, {128, 64, 192}}, {{-1, 0, 0}, {0, 0, 0}}, {{0, 0, 1}, {0, 0, 0}}};
  for (const Case& c : cases) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFF, 1.0f, 0);
    TestVertex v[4] = {{5, 1, -1}, {5, 1, 1}, {5, -1, -1}, {5, -1, 1}};
    for (TestVertex& p : v) {
      p.nx = c.normal[0];
      p.ny = c.normal[1];
      p.nz = c.normal[2];
      p.diffuse = 0xFF8040C0;
    }
    device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TestVertex));
    EXPECT_EQ(pixelAt(device, 320, 240), c.expected) << c.normal[0] << c.normal[2];
  }
}

class SoftReflection : public SoftVertex {
 protected:
  void SetUp() override {
    SoftVertex::SetUp();
    usePerspective();
    device.SetRenderState(D3DRS_LIGHTING, 0);
    // 16x16: red 16 i, green 16 j, so a pixel tells where it sampled.
    texture = makeTexture(device, 16, 16, 1, D3DFMT_A8R8G8B8, [](uint32_t, uint32_t i, uint32_t j) {
      return 0xFF000000u | ((16 * i) << 16) | ((16 * j) << 8);
    });
    device.SetTexture(0, texture);
    device.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Matrix4 m;
    m.setIdentity();
    m.m[0] = 0.2f;
    m.m[5] = -0.2f;
    m.m[12] = 0.5f;
    m.m[13] = 0.5f;
    device.SetTransform(D3DTS_TEXTURE0, &m);
    device.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    device.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  }
};

TEST_F(SoftReflection, NormalFacingTheCameraSamplesTheCentre) {
  // R = (0, 0, -1) at the screen centre: u = v = 0.5, texel space 7.5, the
  // mean of texels 7 and 8: 16 * 7.5 = 120.
  const float normal[3] = {0, 0, -1};
  drawFacing(0.5f, 5, normal, 0xFFFFFFFF);
  const Rgb p = pixelAt(device, 320, 240);
  EXPECT_NEAR(p.r, 120, 1);
  EXPECT_NEAR(p.g, 120, 1);
}

TEST_F(SoftReflection, TiltedNormalsMoveTheSampleUprightAndUnmirrored) {
  struct Case {
    float normal[3];
    int r, g;
  };
  // E at the centre is (0, 0, 0.995) (mean of the corners' unit vectors);
  // R = E - 2 (N.E) N. Tilt right: Rx = 0.955, u = 0.691, red 16 * 10.56.
  // Tilt up: Ry = 0.955, v = 0.309, green 16 * 4.44.
  const Case cases[] = {{{0.6f, 0, -0.8f}, 169, 120}, {{0, 0.6f, -0.8f}, 120, 71}};
  for (const Case& c : cases) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    drawFacing(0.5f, 5, c.normal, 0xFFFFFFFF);
    const Rgb p = pixelAt(device, 320, 240);
    EXPECT_NEAR(p.r, c.r, 2);
    EXPECT_NEAR(p.g, c.g, 2);
  }
}

TEST_F(SoftVertex, TriangleThroughTheNearPlaneIsClipped) {
  // A floor triangle at y = -1 from z = 4 to z = -4 (behind the camera).
  usePerspective();
  device.SetRenderState(D3DRS_LIGHTING, 0);
  const TestVertex v[3] = {{-1, -1, 4}, {1, -1, 4}, {0, -1, -4}};
  device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TestVertex));
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TestVertex));
  // Row 400 sees the floor at z = 2.6, row 350 at z = 3.78: inside.
  EXPECT_EQ(pixelAt(device, 320, 400), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixelAt(device, 320, 350), (Rgb{255, 255, 255}));
  // Row 300 looks at z = 6.9, beyond the triangle; the far corner projected
  // without clipping would land at (320, 136) and cover the centre.
  EXPECT_EQ(pixelAt(device, 320, 300), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixelAt(device, 320, 240), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixelAt(device, 320, 136), (Rgb{0, 0, 0}));
  // At row 400 the floor spans x = +-0.825 at z = 2.6: pixels 188..452.
  EXPECT_EQ(pixelAt(device, 150, 400), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixelAt(device, 195, 400), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixelAt(device, 445, 400), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixelAt(device, 490, 400), (Rgb{0, 0, 0}));
}

TEST_F(SoftVertex, TrianglesBeyondTheFarPlaneAreDropped) {
  usePerspective();
  device.SetRenderState(D3DRS_LIGHTING, 0);
  const float normal[3] = {0, 0, -1};
  drawFacing(50, 150, normal, 0xFF000000);
  EXPECT_EQ(pixelAt(device, 320, 240), (Rgb{255, 255, 255}));
  drawFacing(50, 50, normal, 0xFF000000);
  EXPECT_EQ(pixelAt(device, 320, 240), (Rgb{0, 0, 0}));
}

}  // namespace
