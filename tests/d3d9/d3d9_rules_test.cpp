// Direct3D 9 rules at the edges of the software device: Clear's rectangle
// list, MIPFILTER NONE, texture transform flags, normals under singular and
// projective world matrices, and texture-stage values it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "soft_scene.h"

namespace {

class D3d9Rules : public ScreenTextureTest {
 protected:
  // A quad of pixels [x0, x1) x [y0, y1) with the same (u, v) at every corner.
  void drawConstantQuad(float x0, float y0, float x1, float y1, float u, float v) {
    Matrix4 world;
    world.setIdentity();
    device.SetTransform(D3DTS_WORLD, &world);
    TestVertex q[4] = {{x0 - 0.5f, y0 - 0.5f, 0},
                       {x1 - 0.5f, y0 - 0.5f, 0},
                       {x0 - 0.5f, y1 - 0.5f, 0},
                       {x1 - 0.5f, y1 - 0.5f, 0}};
    for (TestVertex& p : q) {
      p.u = u;
      p.v = v;
    }
    device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TestVertex));
  }
};

// ---- Clear --------------------------------------------------------------------------

TEST_F(D3d9Rules, ClearWithAnEmptyRectangleListClearsNothing) {
  const D3DRECT rect{10, 10, 20, 20};
  EXPECT_EQ(device.Clear(0, &rect, D3DCLEAR_TARGET, 0x00FFFFFF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(litPixelCount(device), 0);
  EXPECT_EQ(device.Clear(1, &rect, D3DCLEAR_TARGET, 0x00FFFFFF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(litPixelCount(device), 100);
  EXPECT_EQ(device.Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FFFFFF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(litPixelCount(device), 640 * 480);
}

// ---- MIPFILTER NONE ---------------------------------------------------------------------

TEST_F(D3d9Rules, NoMipFilterSamplesLevelZeroWhateverMaxMipLevel) {
  // 64x64 with a full chain, level k flat red 30 k.
  useTexture(makeTexture(device, 64, 64, 0, D3DFMT_A8R8G8B8, [](uint32_t k, uint32_t, uint32_t) {
    return 0xFF000000u | (30 * k) << 16;
  }));
  device.SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 2);
  struct Case {
    uint32_t mipFilter;
    float half;  // quad half size: 64 texels over 2 * half pixels
    int level;
  };
  const Case cases[] = {
      {D3DTEXF_NONE, 2, 0},    // minified to level 4 would be 4
      {D3DTEXF_NONE, 64, 0},   // magnified
      {D3DTEXF_POINT, 2, 4},   // with mipmaps: level 4, at or below MAXMIPLEVEL
      {D3DTEXF_POINT, 64, 2},  // magnified: the most detailed level allowed
  };
  for (const Case& c : cases) {
    device.SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
    drawQuad(device, 200, 200, c.half, c.half, 0);
    EXPECT_EQ(pixelAt(device, 200, 200).r, 30 * c.level) << c.mipFilter << " " << c.half;
  }
}

// ---- texture transform flags ------------------------------------------------------------

struct TransformCase {
  uint32_t flags;
  float u, v;  // the coordinates the rasterizer receives for vertex (0.3, 0.6)
};

void PrintTo(const TransformCase& c, std::ostream* os) {
  *os << "flags " << c.flags;
}

class TextureTransformRules : public D3d9Rules,
                              public ::testing::WithParamInterface<TransformCase> {};

TEST_P(TextureTransformRules, CoordinatesReachingTheRasterizer) {
  // 16x16, texel (i, j) red 16 i, green 16 j; point sampled.
  useTexture(makeTexture(device, 16, 16, 1, D3DFMT_A8R8G8B8, [](uint32_t, uint32_t i, uint32_t j) {
    return 0xFF000000u | (16 * i) << 16 | (16 * j) << 8;
  }));
  // (u, v, 1, 0) times this: u + 0.1, v, 2, 4.
  Matrix4 m;
  m.setIdentity();
  m.m[8] = 0.1f;
  m.m[10] = 2.0f;
  m.m[11] = 4.0f;
  device.SetTransform(D3DTS_TEXTURE0, &m);
  const TransformCase c = GetParam();
  ASSERT_EQ(device.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags), D3D_OK);
  drawConstantQuad(10, 10, 14, 14, 0.3f, 0.6f);
  auto texel = [](float t) { return 16 * (static_cast<int>(std::floor(t * 16)) % 16); };
  EXPECT_EQ(pixelAt(device, 12, 12), (Rgb{texel(c.u), texel(c.v), 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, TextureTransformRules,
    ::testing::Values(TransformCase{D3DTTFF_DISABLE, 0.3f, 0.6f},
                      TransformCase{D3DTTFF_COUNT2, 0.4f, 0.6f},
                      TransformCase{D3DTTFF_COUNT3, 0.4f, 0.6f},
                      TransformCase{D3DTTFF_COUNT4, 0.4f, 0.6f},
                      // The projective divide by the last coordinate, for every count.
                      TransformCase{D3DTTFF_COUNT2 | D3DTTFF_PROJECTED, 0.4f / 0.6f, 1.0f},
                      TransformCase{D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, 0.2f, 0.3f},
                      TransformCase{D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, 0.1f, 0.15f},
                      // PROJECTED alone: as many coordinates as the vertex supplies.
                      TransformCase{D3DTTFF_PROJECTED, 0.4f / 0.6f, 1.0f},
                      // COUNT1 on a 2-D texture: as if disabled, v kept.
                      TransformCase{D3DTTFF_COUNT1, 0.3f, 0.6f},
                      TransformCase{D3DTTFF_COUNT1 | D3DTTFF_PROJECTED, 0.3f, 0.6f},
                      // Undefined values: no transform.
                      TransformCase{5, 0.3f, 0.6f}, TransformCase{0x1002, 0.3f, 0.6f},
                      TransformCase{D3DTTFF_PROJECTED << 1 | D3DTTFF_COUNT3, 0.3f, 0.6f}),
    [](const auto& info) { return "flags_" + std::to_string(info.param.flags); });

// ---- normals --------------------------------------------------------------------------

// The upper 3x3 of the inverse transpose of `a` (row-major 4x4), by
// Gauss-Jordan elimination in double precision.
void inverseTranspose3(const float a[16], double out[9]) {
  double m[4][8];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      m[r][c] = a[4 * r + c];
      m[r][4 + c] = r == c ? 1.0 : 0.0;
    }
  }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    }
    std::swap(m[c], m[pivot]);
    const double p = m[c][c];
    for (double& x : m[c]) x /= p;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (int k = 0; k < 8; ++k) m[r][k] -= f * m[c][k];
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[3 * i + j] = m[j][4 + i];
  }
}

// The default light's colour for diffuse 0xFF8040C0 when N . L = dot.
Rgb litColour(double dot) {
  auto channel = [&](int c) {
    return static_cast<int>(std::floor(std::clamp(c * std::max(dot, 0.0), 0.0, 255.0) + 0.5));
  };
  return {channel(128), channel(64), channel(192)};
}

TEST_F(D3d9Rules, NormalsUseTheAdjugateOrTheFullInverse) {
  device.SetRenderState(D3DRS_LIGHTING, 1);
  device.LightEnable(0, true);
  Matrix4 projection;  // keeps clip z inside 0..w for every world below
  projection.setIdentity();
  projection.m[10] = 0.1f;
  device.SetTransform(D3DTS_PROJECTION, &projection);
  const float n[3] = {0.0f, 0.8f, -0.6f};
  struct Case {
    const char* name;
    float world[16];
    double expectedDot;  // N . L with L = (0, 0, -1): -Nz
  };
  double affine[9];
  const float projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.25f, 0, 0, 2, 1};
  inverseTranspose3(projective, affine);
  const Case cases[] = {
      // diag(2, 1, 0): cofactors diag(0, 0, 2), so N = (0, 0, -1.2).
      {"singular", {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1}, 1.2},
      // A projective world: the upper 3x3 of the full inverse is diag(1, 1, 2).
      {"projective",
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.25f, 0, 0, 2, 1},
       -(n[0] * affine[2] + n[1] * affine[5] + n[2] * affine[8])},
  };
  for (const Case& c : cases) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    Matrix4 world;
    std::copy(c.world, c.world + 16, world.m);
    device.SetTransform(D3DTS_WORLD, &world);
    TestVertex v[4] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}};
    for (TestVertex& p : v) {
      p.nx = n[0];
      p.ny = n[1];
      p.nz = n[2];
      p.diffuse = 0xFF8040C0;
    }
    device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TestVertex));
    const Rgb expected = litColour(c.expectedDot), p = pixelAt(device, 320, 240);
    EXPECT_NEAR(p.r, expected.r, 1) << c.name;
    EXPECT_NEAR(p.g, expected.g, 1) << c.name;
    EXPECT_NEAR(p.b, expected.b, 1) << c.name;
  }
  EXPECT_NEAR(cases[1].expectedDot, 1.2, 1e-6);  // the oracle's own sanity
}

// ---- texture-stage values -----------------------------------------------------------------

TEST_F(D3d9Rules, StageValuesTheDeviceDoesNotImplementAreRefusedAndLeaveTheState) {
  struct Case {
    uint32_t stage;
    D3DTEXTURESTAGESTATETYPE type;
    uint32_t value;
  };
  const Case refused[] = {
      {0, D3DTSS_COLOROP, 9},                // ADDSIGNED2X
      {0, D3DTSS_COLOROP, 13},               // BLENDDIFFUSEALPHA
      {0, D3DTSS_ALPHAOP, 24},               // DOTPRODUCT3
      {0, D3DTSS_COLOROP, 0},                // no operation at all
      {0, D3DTSS_COLORARG1, 4},              // SPECULAR
      {0, D3DTSS_ALPHAARG2, 5},              // TEMP
      {0, D3DTSS_COLORARG2, 6},              // CONSTANT
      {0, D3DTSS_COLORARG1, 0x42},           // an unknown modifier
      {0, D3DTSS_RESULTARG, 5},              // TEMP
      {0, D3DTSS_TEXCOORDINDEX, 0x40000},    // sphere map
      {1, D3DTSS_COLOROP, D3DTOP_MODULATE},  // only stage 0 draws
  };
  // Stage 0 passes the diffuse colour; a refused value must not change that.
  device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  useTexture(makeTexture(device, 2, 2, 1, D3DFMT_A8R8G8B8,
                         [](uint32_t, uint32_t, uint32_t) { return 0xFF00FF00u; }));
  for (const Case& c : refused) {
    EXPECT_EQ(device.SetTextureStageState(c.stage, c.type, c.value), D3DERR_INVALIDCALL)
        << c.stage << " " << c.type << " " << c.value;
    drawQuad(device, 100, 100, 4, 4, 0, 0xFF204080);
    EXPECT_EQ(pixelAt(device, 100, 100), (Rgb{0x20, 0x40, 0x80}))
        << c.stage << " " << c.type << " " << c.value;
  }
  const Case accepted[] = {
      {0, D3DTSS_COLOROP, D3DTOP_SUBTRACT},
      {0, D3DTSS_ALPHAOP, D3DTOP_ADDSIGNED},
      {0, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE},
      {0, D3DTSS_ALPHAARG1, D3DTA_CURRENT},
      {0, D3DTSS_RESULTARG, D3DTA_CURRENT},
      {0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1},
      {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
      {1, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
  };
  for (const Case& c : accepted) {
    EXPECT_EQ(device.SetTextureStageState(c.stage, c.type, c.value), D3D_OK)
        << c.stage << " " << c.type << " " << c.value;
  }
}

}  // namespace
